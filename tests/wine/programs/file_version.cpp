// file_version FILE: what a file's properties show, read as Explorer reads
// it: the fixed version and the strings of the version record (US English,
// Unicode), then the manifest resource's size and its DPI awareness entry.
// One "name: value" line each; exits 1 when the file has no version record.
#include <windows.h>

#include <stdio.h>
#include <string.h>

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    DWORD ignored;
    DWORD size = GetFileVersionInfoSizeA(argv[1], &ignored);
    static char data[65536];
    if (!size || size > sizeof data || !GetFileVersionInfoA(argv[1], 0, size, data)) {
        printf("no version record\n");
        return 1;
    }
    VS_FIXEDFILEINFO* fixed;
    UINT length;
    if (VerQueryValueA(data, "\\", (void**)&fixed, &length) && length >= sizeof *fixed)
        printf("fixed: %lu.%lu.%lu.%lu type %lu\n", fixed->dwFileVersionMS >> 16, fixed->dwFileVersionMS & 0xFFFF,
               fixed->dwFileVersionLS >> 16, fixed->dwFileVersionLS & 0xFFFF, fixed->dwFileType);
    const char* names[] = {"FileDescription", "ProductName", "FileVersion", "ProductVersion", "OriginalFilename",
                           "CompanyName"};
    for (const char* name : names) {
        char path[128];
        snprintf(path, sizeof path, "\\StringFileInfo\\040904B0\\%s", name);
        char* text;
        if (VerQueryValueA(data, path, (void**)&text, &length)) printf("%s: %s\n", name, text);
    }
    HMODULE module = LoadLibraryExA(argv[1], NULL, LOAD_LIBRARY_AS_DATAFILE);
    HRSRC manifest = module ? FindResourceA(module, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(24)) : NULL;
    if (manifest) {
        DWORD bytes = SizeofResource(module, manifest);
        const char* text = (const char*)LockResource(LoadResource(module, manifest));
        char copy[8192] = {};
        memcpy(copy, text, bytes < sizeof copy - 1 ? bytes : sizeof copy - 1);
        const char* dpi = strstr(copy, "<dpiAwareness");
        const char* end = dpi ? strstr(dpi, "</dpiAwareness>") : NULL;
        const char* value = dpi ? strchr(dpi, '>') : NULL;
        printf("manifest: %lu bytes, dpiAwareness %.*s\n", bytes, value && end ? (int)(end - value - 1) : 0,
               value ? value + 1 : "");
    }
    return 0;
}
