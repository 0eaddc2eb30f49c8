// preview_host SAVER.SCR destroy|kill: the host side of a preview, as the
// Screen Saver settings page is one. Makes a window with a 400x300 client
// area, starts "SAVER.SCR /p <its handle>" and waits for the saver's child
// window, which must fill the client area.
//   destroy: destroys the host window; the saver must end with 0.
//   kill:    prints "ready", then only pumps messages until the test kills
//            this process from outside.
// Prints one line per step; exits 0 when every check held.
#include <windows.h>

#include <stdio.h>
#include <string.h>

static int Fail(const char* what) {
    printf("FAIL: %s\n", what);
    fflush(stdout);
    return 1;
}

// Pumps this thread's messages for up to `ms`, or until `process` ends.
static bool PumpUntil(HANDLE process, DWORD ms) {
    DWORD start = GetTickCount();
    for (;;) {
        MSG msg;
        while (PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
        DWORD spent = GetTickCount() - start;
        if (spent >= ms) return false;
        DWORD n = process ? 1 : 0;
        if (MsgWaitForMultipleObjects(n, &process, FALSE, ms - spent < 50 ? ms - spent : 50, QS_ALLINPUT) ==
            WAIT_OBJECT_0 && process)
            return true;
    }
}

int main(int argc, char** argv) {
    if (argc != 3 || (strcmp(argv[2], "destroy") != 0 && strcmp(argv[2], "kill") != 0))
        return Fail("usage: preview_host SAVER.SCR destroy|kill");
    WNDCLASSA cls = {};
    cls.lpfnWndProc = DefWindowProcA;
    cls.hInstance = GetModuleHandleA(NULL);
    cls.hbrBackground = (HBRUSH)GetStockObject(WHITE_BRUSH);
    cls.lpszClassName = "PreviewHost";
    RegisterClassA(&cls);
    RECT frame = {0, 0, 400, 300};
    AdjustWindowRect(&frame, WS_OVERLAPPEDWINDOW, FALSE);
    HWND host = CreateWindowExA(0, "PreviewHost", "Preview host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40, 40,
                                frame.right - frame.left, frame.bottom - frame.top, NULL, NULL, cls.hInstance, NULL);
    if (!host) return Fail("no host window");
    RECT client;
    GetClientRect(host, &client);

    char command[MAX_PATH + 64];
    snprintf(command, sizeof command, "\"%s\" /p %u", argv[1], (unsigned)(UINT_PTR)host);
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION saver;
    if (!CreateProcessA(NULL, command, NULL, NULL, FALSE, 0, NULL, NULL, &startup, &saver))
        return Fail("the saver does not start");
    printf("started %s\n", command);

    HWND child = NULL;
    for (int i = 0; i < 600 && !child; ++i) {
        if (PumpUntil(saver.hProcess, 50)) return Fail("the saver ended before it made its window");
        child = FindWindowExA(host, NULL, "WindowsScreenSaverClass", "Preview");
    }
    if (!child) return Fail("no preview window in the host within 30 s");
    // The saver runs on for a while: a preview does not close by itself.
    if (PumpUntil(saver.hProcess, 1500)) return Fail("the saver ended while its host lives");
    RECT inside;
    GetClientRect(child, &inside);
    LONG style = GetWindowLongA(child, GWL_STYLE);
    printf("child %ldx%ld in %ldx%ld, %s\n", inside.right, inside.bottom, client.right, client.bottom,
           (style & WS_CHILD) && IsWindowVisible(child) ? "a visible child" : "not a visible child");
    if (inside.right != client.right || inside.bottom != client.bottom || !(style & WS_CHILD) ||
        !IsWindowVisible(child))
        return Fail("the preview does not fill the host's client area as a visible child");

    if (argv[2][0] == 'k') {
        printf("ready\n");
        fflush(stdout);
        for (;;) PumpUntil(NULL, 1000);
    }
    DestroyWindow(host);
    if (!PumpUntil(saver.hProcess, 30000)) return Fail("the saver still runs 30 s after its host went");
    DWORD code = 1;
    GetExitCodeProcess(saver.hProcess, &code);
    printf("saver exit %lu\n", code);
    fflush(stdout);
    return code == 0 ? 0 : Fail("the saver did not end with 0");
}
