// Start-up and the command line.
//
// The screen-saver machinery starts the program with one short command:
// "s" full screen, "p" or "l" and a host window for a preview, "c" with an
// optional ":" and owner for the configuration dialog, "a" and an owner for
// the password change (9x only), nothing for the dialog on its own. The
// first byte of the tail that is not a space, "-" or "/" decides; the rest is
// read only as that command's argument. Window handles come in decimal.
//
// A command that ends with -1 says why on the debugger's channel
// (OutputDebugStringA), the one a program without a console has: an unknown
// command, "a" on the NT family, a preview with no window to live in.
//
// The family (9x or NT) is found once, before anything else runs, and only
// read afterwards. Everything from the first byte of the dispatch to its
// return, the saver's whole message loop included, runs under a fault guard:
// a fault that escapes clears the system's screen-saver-running state
// before the process ends with the fault's code.
#include "saver_main.h"

#include "app_hooks.h"
#include "resource.h"
#include "saver_close.h"
#include "saver_window.h"
#include "shell_state.h"

#include <excpt.h>

typedef DWORD(WINAPI* PWDCHANGEPASSWORDA)(LPCSTR provider, HWND owner, DWORD reserved1, LPVOID reserved2);

static HWND AsWindow(DWORD handle) { return (HWND)(UINT_PTR)handle; }

static HWND OwnerOrForeground(HWND owner) {
    if (!owner || !IsWindow(owner)) owner = GetForegroundWindow();
    return owner;
}

static LPCSTR SkipSpaces(LPCSTR text) {
    while (*text == ' ') ++text;
    return text;
}

LPCSTR FindCommandTail(LPCSTR p) {
    if (*p == '"') {
        do
            p = CharNextA(p);
        while (*p && *p != '"');
        if (*p == '"') ++p;
    } else if ((BYTE)*p > 0x20) {
        while ((BYTE)*p > 0x20) p = CharNextA(p);
    }
    while (*p && (BYTE)*p <= 0x20) p = CharNextA(p);
    return p;
}

void SaverEntry(void) {
    LPCSTR tail = FindCommandTail(GetCommandLineA());
    ExitProcess((UINT)SaverMain(GetModuleHandleA(NULL), tail));
}

DWORD ParseWindowHandle(LPCSTR text) {
    DWORD value = 0;
    for (; (signed char)*text >= '0' && (signed char)*text <= '9'; ++text) value = value * 10 + (DWORD)(*text - '0');
    return value;
}

// The argument is shown as given, cut short.
static int Refuse(LPCSTR format, LPCSTR argument) {
    char shown[48], text[160];
    lstrcpynA(shown, argument, sizeof shown);
    wsprintfA(text, format, shown);
    OutputDebugStringA(text);
    return -1;
}

INT_PTR ShowConfigDialog(HWND owner) {
    return DialogBoxParamA(g_shell.instance, MAKEINTRESOURCE(IDD_CONFIGURE), owner, ConfigDialogProc, 0);
}

int RunPreview(LPCSTR text) {
    HWND parent = AsWindow(ParseWindowHandle(text));
    if (!parent) return Refuse("the preview needs the decimal id of a window to draw in, not \"%s\"\n", text);
    if (!IsWindow(parent)) {
        char id[12];
        wsprintfA(id, "%u", (UINT)(UINT_PTR)parent);
        return Refuse("there is no window %s to draw the preview in\n", id);
    }
    return RunSaverWindow(parent);
}

int RunChangePassword(LPCSTR text) {
    ChangePassword(OwnerOrForeground(AsWindow(ParseWindowHandle(text))));
    return 0;
}

void ChangePassword(HWND owner) {
    HMODULE mpr = LoadLibraryA("MPR.DLL");
    if (!mpr) return;
    PWDCHANGEPASSWORDA change = (PWDCHANGEPASSWORDA)(void (*)(void))GetProcAddress(mpr, "PwdChangePasswordA");
    if (change) change("SCRSAVE", owner, 0, 0);
    FreeLibrary(mpr);
}

static int DispatchCommand(LPCSTR commandTail) {
    for (LPCSTR text = commandTail;; ++text) {
        // Signed, so bytes of 0x80 and above are no command.
        signed char c = (signed char)*text;
        switch (c) {
        case 0:
            return (int)ShowConfigDialog(NULL);
        case ' ':
        case '-':
        case '/':
            continue;
        case 's':
        case 'S':
            return RunSaverWindow(NULL);
        case 'p':
        case 'P':
        case 'l':
        case 'L':
            return RunPreview(SkipSpaces(text + 1));
        case 'c':
        case 'C': {
            HWND owner = NULL;
            ++text;
            if (*text == ':') owner = AsWindow(ParseWindowHandle(text + 1));
            return (int)ShowConfigDialog(OwnerOrForeground(owner));
        }
        case 'a':
        case 'A':
            if (!g_shell.isWin9x)
                return Refuse("\"%s\" changes the screen-saver password, which only the 9x family has\n", commandTail);
            return RunChangePassword(SkipSpaces(text + 1));
        default:
            return Refuse("\"%s\" is not a screen-saver command (/s, /p ID, /c or /a)\n", commandTail);
        }
    }
}

#if defined(__MINGW32__) && defined(__i386__)
// The compiler makes no 32-bit structured exception frames for this target,
// so the 32-bit program guards where a fault nothing handles arrives: the
// top-level filter, which UnhandledExceptionFilter consults before it ends
// the process with the fault's code.
static LONG WINAPI FaultGuardFilter(EXCEPTION_POINTERS*) {
    SetScreenSaverRunning(0);
    return EXCEPTION_CONTINUE_SEARCH;
}
#endif

int SaverMain(HINSTANCE instance, LPCSTR commandTail) {
    g_shell.instance = instance;
    OSVERSIONINFOA version;
    version.dwOSVersionInfoSize = sizeof(version);
    g_shell.isWin9x = GetVersionExA(&version) && version.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS;

#if defined(__MINGW32__) && defined(__i386__)
    SetUnhandledExceptionFilter(FaultGuardFilter);
    return DispatchCommand(commandTail);
#else
    int result = -1;
    __try {
        result = DispatchCommand(commandTail);
    } __except (UnhandledExceptionFilter(GetExceptionInformation())) {
        SetScreenSaverRunning(0);
        result = (int)GetExceptionCode();
    }
    return result;
#endif
}
