// Resource lookup and the user calls that read resources (LoadIconA,
// LoadStringA). An HICON is the address of its ResourceIcon record, which
// lives as long as the program; IconFromHandle accepts only records that
// this file handed out, so a stray handle is refused rather than followed.
#include "user/resources.h"

#include <string.h>

#include "user/user_internal.h"

namespace user {

namespace {

// Set by RegisterModuleResources. While it is null the lookups find nothing, and only the stock
// icon can be loaded.
const ModuleResources* g_module = nullptr;

// Ordinal from MAKEINTRESOURCE(id) or "#id"; -1 when the name is neither.
int ResourceOrdinal(LPCSTR name) {
    // A null pointer also counts as an integer resource here and gives ordinal 0.
    if (IS_INTRESOURCE(name)) return (int)(uintptr_t)name;
    if (!name || name[0] != '#' || name[1] == 0) return -1;
    int value = 0;
    for (const char* p = name + 1; *p; ++p) {
        // Testing the value before multiplying keeps it from overflowing on long digit strings: it
        // can reach at most 655359 before the next digit is refused. "#70000" ends the loop at
        // 70000 and is refused by the return below.
        if (*p < '0' || *p > '9' || value > 0xFFFF) return -1;
        value = value * 10 + (*p - '0');
    }
    return value <= 0xFFFF ? value : -1;
}

// The platform's own application icon (IDI_APPLICATION): a small window with
// a blue title bar, drawn once on first use.
constexpr int kStockSizes[2] = {16, 32};
uint32_t g_stockPixels16[16 * 16];
uint32_t g_stockPixels32[32 * 32];
ResourceIconImage g_stockImages[2] = {{16, 16, g_stockPixels16}, {32, 32, g_stockPixels32}};
ResourceIcon g_stockApplication = {32512, g_stockImages, 2};
bool g_stockDrawn = false;

// Everything scales with m, which is 1 for the 16 pixel image and 2 for the 32 pixel one. At 16
// the frame spans columns 1 to 14 and rows 2 to 13, with the title bar in rows 3 and 4.
void DrawStockApplicationIcon() {
    uint32_t* pixels[2] = {g_stockPixels16, g_stockPixels32};
    for (int k = 0; k < 2; ++k) {
        int n = kStockSizes[k], m = n / 16;
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) {
                // Pixels outside the frame keep alpha 0, so they are fully transparent.
                uint32_t c = 0;
                bool inside = x >= m && x < n - m && y >= 2 * m && y < n - 2 * m;
                if (inside) {
                    bool edge = x == m || x == n - m - 1 || y == 2 * m || y == n - 2 * m - 1;
                    bool title = y < 2 * m + 3 * m;
                    c = edge ? 0xFF000000u : title ? 0xFF000080u : 0xFFFFFFFFu;
                }
                pixels[k][y * n + x] = c;
            }
    }
    g_stockDrawn = true;
}

}  // namespace

namespace {

// The program's own icon, the one a shell shows for the program file: the
// icon resource of the lowest number.
const ResourceIcon* ProgramIcon() {
    const ResourceIcon* first = nullptr;
    for (int i = 0; g_module && i < g_module->iconCount; ++i)
        if (!first || g_module->icons[i].id < first->id) first = &g_module->icons[i];
    return first;
}

// A top-level window's icon on the desktop: its class icon, else the
// program's own, so that a dialog too is shown as the program's.
bool ProvideIconPixels(HICON icon, int* width, int* height, const uint32_t** argb) {
    const ResourceIconImage* image = PickIconImage(icon ? IconFromHandle(icon) : ProgramIcon(), 48);
    if (!image) return false;
    *width = image->width;
    *height = image->height;
    *argb = image->argb;
    return true;
}

}  // namespace

void RegisterModuleResources(const ModuleResources* resources) {
    g_module = resources;
    SetIconPixelsProvider(ProvideIconPixels);
}

const ResourceDialog* FindDialogResource(LPCSTR name) {
    int id = ResourceOrdinal(name);
    if (id < 0 || !g_module) return nullptr;
    for (int i = 0; i < g_module->dialogCount; ++i)
        if (g_module->dialogs[i].id == id) return &g_module->dialogs[i];
    return nullptr;
}

const ResourceIcon* FindIconResource(LPCSTR name) {
    int id = ResourceOrdinal(name);
    if (id < 0 || !g_module) return nullptr;
    for (int i = 0; i < g_module->iconCount; ++i)
        if (g_module->icons[i].id == id) return &g_module->icons[i];
    return nullptr;
}

const ResourceVersion* FindVersionResource() { return g_module ? g_module->version : nullptr; }

const char* FindManifestResource() { return g_module ? g_module->manifest : nullptr; }

const char* FindStringResource(UINT id) {
    if (!g_module) return nullptr;
    for (int i = 0; i < g_module->stringCount; ++i)
        if ((UINT)g_module->strings[i].id == id) return g_module->strings[i].text;
    return nullptr;
}

// The handle is only compared as an address until it matches the stock icon or falls within the
// registered icon table. Handles from a table that a later registration replaced are therefore
// refused.
const ResourceIcon* IconFromHandle(HICON icon) {
    const ResourceIcon* record = reinterpret_cast<const ResourceIcon*>(icon);
    if (!record) return nullptr;
    if (record == &g_stockApplication) return record;
    if (g_module && record >= g_module->icons && record < g_module->icons + g_module->iconCount) return record;
    return nullptr;
}

const ResourceIconImage* PickIconImage(const ResourceIcon* icon, int size) {
    if (!icon || icon->imageCount <= 0) return nullptr;
    const ResourceIconImage* larger = nullptr;
    const ResourceIconImage* largest = &icon->images[0];
    // After the exact match only widths count. With images of 16, 32 and 48, a size of 24 gives 32
    // and a size of 64 gives 48.
    for (int i = 0; i < icon->imageCount; ++i) {
        const ResourceIconImage* image = &icon->images[i];
        if (image->width == size && image->height == size) return image;
        if (image->width > size && (!larger || image->width < larger->width)) larger = image;
        if (image->width > largest->width) largest = image;
    }
    return larger ? larger : largest;
}

}  // namespace user

HICON WINAPI LoadIconA(HINSTANCE hInstance, LPCSTR lpIconName) {
    // A null instance asks for the platform's own icons, of which IDI_APPLICATION is the one
    // supplied. The program's table is not searched.
    if (!hInstance) {
        if (user::ResourceOrdinal(lpIconName) != 32512) return NULL;
        if (!user::g_stockDrawn) user::DrawStockApplicationIcon();
        return reinterpret_cast<HICON>(&user::g_stockApplication);
    }
    return reinterpret_cast<HICON>(const_cast<user::ResourceIcon*>(user::FindIconResource(lpIconName)));
}

int WINAPI LoadStringA(HINSTANCE, UINT uID, LPSTR lpBuffer, int cchBufferMax) {
    if (!lpBuffer || cchBufferMax <= 0) return 0;
    const char* text = user::FindStringResource(uID);
    if (!text) {
        lpBuffer[0] = 0;
        return 0;
    }
    int n = (int)strlen(text);
    // One byte is kept for the terminator: a buffer of 5 receives 4 characters of "Hello!" and the
    // call returns 4.
    if (n > cchBufferMax - 1) n = cchBufferMax - 1;
    memcpy(lpBuffer, text, (size_t)n);
    lpBuffer[n] = 0;
    return n;
}
