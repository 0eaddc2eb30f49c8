// The saver window and its message loop.
//
// RealSaverProc sits first in the window's message chain (RealSaverProc ->
// AppSaverProc -> DefaultSaverProc -> DefWindowProcA) and handles what every
// saver window needs whatever it draws: the input method detached for the
// run, the cursor hidden outside a preview, the title kept, help requests of
// a preview handed to its host, task switching and a second screen-saver
// start refused while full screen, a yield before each frame tick, and the
// end of the loop when the window goes.
//
// Once closeAllowed is set the window is on its way out: input and paint go
// straight to DefWindowProcA and timer ticks draw nothing more.
//
// A full-screen run is single-instance by class and title; a preview is not,
// so a preview can start while a full-screen saver runs.
//
// A preview looks for its host once a second. A host process that is
// killed takes its windows with it, and on some systems the saver's child
// too, without a message to the saver, whose frame timer then goes with its
// window; so the check runs on a timer of the thread's own. When the host
// is gone the preview ends as if it had been destroyed.
#include "saver_window.h"

#include "app_hooks.h"
#include "resource.h"
#include "saver_close.h"
#include "shell_state.h"

static const char kSaverClass[] = "WindowsScreenSaverClass";
static const char kFullScreenTitle[] = "Screen Saver";
static const char kPreviewTitle[] = "Preview";

static void HideCursor(void) { SetCursor(NULL); }

static void DetachInputMethod(HWND window) {
    // Only a library the process already has; the saver never loads it.
    g_shell.inputMethodModule = GetModuleHandleA("IMM32.DLL");
    if (!g_shell.inputMethodModule) return;
    g_shell.associateContext =
        (IMMASSOCIATECONTEXTPROC)(void (*)(void))GetProcAddress(g_shell.inputMethodModule, "ImmAssociateContext");
    if (g_shell.associateContext) g_shell.savedInputContext = g_shell.associateContext(window, NULL);
}

static void RestoreInputMethod(HWND window) {
    if (g_shell.inputMethodModule && g_shell.associateContext && g_shell.savedInputContext)
        g_shell.associateContext(window, g_shell.savedInputContext);
}

static const UINT kHostCheckMs = 1000;

// The host check's tick: true when the preview's host is gone; the preview
// then ends with 0. A window that is still there goes through its
// WM_DESTROY as usual. One that was taken with the host never had one, and
// is not torn down after the fact: its device is bound to a window that no
// longer exists (Wine's Direct3D waits for ever in such a release), and the
// process's end frees it.
static bool HostGone(HWND parent) {
    if (IsWindow(parent) && IsWindow(g_shell.saverWindow)) return false;
    if (IsWindow(g_shell.saverWindow)) DestroyWindow(g_shell.saverWindow);
    else PostQuitMessage(0);
    return true;
}

static LRESULT ForwardToHost(HWND window, UINT message, LPARAM lParam) {
    HWND host = GetParent(window);
    if (host && IsWindow(host)) PostMessageA(host, message, (WPARAM)host, lParam);
    return 1;
}

LRESULT CALLBACK RealSaverProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_CREATE:
        DetachInputMethod(window);
        GetCursorPos(&g_shell.lastCursorPos);
        if (!g_shell.isPreview) HideCursor();
        break;
    case WM_DESTROY:
        RestoreInputMethod(window);
        PostQuitMessage(0);
        break;
    case WM_SETTEXT:
        return 0;
    case WM_PAINT:
        if (g_shell.closeAllowed) return DefWindowProcA(window, message, wParam, lParam);
        if (!g_shell.isPreview) HideCursor();
        break;
    case WM_HELP:
    case WM_CONTEXTMENU:
        if (g_shell.isPreview) return ForwardToHost(window, message, lParam);
        break;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
        if (g_shell.closeAllowed) return DefWindowProcA(window, message, wParam, lParam);
        break;
    case WM_SYSCOMMAND:
        // The whole wParam: a secure screen-save request (low bit set) passes.
        if (!g_shell.isPreview && (wParam == SC_NEXTWINDOW || wParam == SC_PREVWINDOW || wParam == SC_SCREENSAVE))
            return 0;
        break;
    case WM_TIMER:
        if (g_shell.closeAllowed) return 0;
        Sleep(0);
        break;
    }
    return AppSaverProc(window, message, wParam, lParam);
}

int RunSaverWindow(HWND parent) {
    WNDCLASSA cls;
    cls.style = CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS | CS_OWNDC;
    cls.lpfnWndProc = RealSaverProc;
    cls.cbClsExtra = 0;
    cls.cbWndExtra = 0;
    cls.hInstance = g_shell.instance;
    cls.hIcon = LoadIconA(g_shell.instance, MAKEINTRESOURCE(IDI_SAVER));
    cls.hCursor = NULL;
    cls.hbrBackground = (HBRUSH)GetStockObject(BLACK_BRUSH);
    cls.lpszMenuName = NULL;
    cls.lpszClassName = kSaverClass;

    DWORD exStyle, style;
    LPCSTR title;
    int x, y, width, height;
    if (parent) {
        RECT client = {0, 0, 0, 0};
        GetClientRect(parent, &client);
        g_shell.isPreview = 1;
        exStyle = 0;
        title = kPreviewTitle;
        style = WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN;
        x = 0;
        y = 0;
        width = client.right;
        height = client.bottom;
    } else {
        RECT screen = {0, 0, 0, 0};
        HDC dc = GetDC(NULL);
        GetClipBox(dc, &screen);
        ReleaseDC(NULL, dc);
        exStyle = WS_EX_TOPMOST;
        title = kFullScreenTitle;
        style = WS_POPUP | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
        x = screen.left;
        y = screen.top;
        width = screen.right - screen.left;
        height = screen.bottom - screen.top;

        HWND running = FindWindowA(kSaverClass, kFullScreenTitle);
        if (running && IsWindow(running)) {
            SetForegroundWindow(running);
            return 0;
        }
        LoadPasswordVerifier();
    }

    g_shell.autoPlayMessage = g_shell.isWin9x ? RegisterWindowMessageA("QueryCancelAutoPlay") : 0;

    int result = -1;  // no window, no quit message
    if (RegisterClassA(&cls))
        g_shell.saverWindow = CreateWindowExA(exStyle, kSaverClass, title, style, x, y, width, height, parent, NULL,
                                              g_shell.instance, NULL);
    if (g_shell.saverWindow) {
        if (!parent) SetForegroundWindow(g_shell.saverWindow);
        UINT_PTR hostCheck = parent ? SetTimer(NULL, 0, kHostCheckMs, NULL) : 0;
        MSG msg;
        BOOL got;
        while ((got = GetMessageA(&msg, NULL, 0, 0)) != 0) {
            if (got == -1) break;  // the queue itself failed: no quit code
            if (hostCheck && !msg.hwnd && msg.message == WM_TIMER && msg.wParam == hostCheck) {
                if (HostGone(parent)) KillTimer(NULL, hostCheck), hostCheck = 0;
                continue;
            }
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        if (hostCheck) KillTimer(NULL, hostCheck);
        result = got == 0 ? (int)msg.wParam : -1;
    }
    UnloadPasswordVerifier();
    return result;
}
