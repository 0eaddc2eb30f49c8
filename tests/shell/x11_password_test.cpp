// A 9x full-screen saver on a real X server (Xvfb, no window manager): the
// saver window grabs keyboard and pointer, a key asks for the password in
// PASSWORD.CPL's dialog, which must take the keyboard over the saver. Keys
// come from XTest, as from a person; the fake application's timer runs
// the script.
// gtest and windows.h before Xlib, whose macros (None, Status) they would trip on.
#include <gtest/gtest.h>
#include <windows.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <stdlib.h>
#include <unistd.h>

#include "fake_app.h"
#include "modules/screensave_password.h"
#include "shell_state.h"
#include "saver_window.h"
#include "testing/platform_testing.h"
#include "testing/registry_testing.h"

namespace {

Display* g_x = nullptr;

void Key(KeySym sym) {
    KeyCode code = XKeysymToKeycode(g_x, sym);
    XTestFakeKeyEvent(g_x, code, True, 0);
    XTestFakeKeyEvent(g_x, code, False, 0);
    XSync(g_x, False);
}

void Type(const char* text) {
    for (const char* p = text; *p; ++p) {
        bool upper = *p >= 'A' && *p <= 'Z';
        KeyCode shift = XKeysymToKeycode(g_x, XK_Shift_L);
        if (upper) XTestFakeKeyEvent(g_x, shift, True, 0);
        Key(upper ? (KeySym)(*p - 'A' + 'a') : (KeySym)*p);
        if (upper) XTestFakeKeyEvent(g_x, shift, False, 0);
    }
    XSync(g_x, False);
}

// The dialog that has the X input focus, if it is not the saver.
HWND FocusedDialog(HWND saver) {
    Window focus;
    int revert;
    XGetInputFocus(g_x, &focus, &revert);
    HWND h = (HWND)(uintptr_t)focus;
    if (!focus || h == saver || !IsWindow(h)) return nullptr;
    return h;
}

class X11PasswordTest : public ::testing::Test {
protected:
    void SetUp() override {
        alarm(60);
        setenv("PLONKADE_DISPLAY", "x11", 1);
        TestResetPlatform();
        registry_testing::ResetRegistry();
        remove(registry_testing::HivePath().c_str());
        g_x = XOpenDisplay(nullptr);
        ASSERT_NE(g_x, nullptr) << "no X server";
        TestSetFamily("9x");
        g_shell = SaverShellState{};
        g_shell.mouseMoveThreshold = 4;
        g_shell.lastVerifyTick = 0xFFFFFFFF;
        g_shell.isWin9x = 1;
        g_shell.instance = GetModuleHandleA(NULL);
        ResetApp();
        ASSERT_TRUE(modules::StoreScreenSavePassword("Secret42"));
    }
    void TearDown() override {
        alarm(0);
        if (g_x) XCloseDisplay(g_x);
        TestResetPlatform();
        remove(registry_testing::HivePath().c_str());
    }
};

TEST_F(X11PasswordTest, TheCheckTakesTheKeyboardOverTheGrabbingSaver) {
    DWORD dialogGone = 0;
    App().steps = {
        WaitUntil([](HWND w) { return GetForegroundWindow() == w; }),
        Do([](HWND) { Key(XK_space); }),
        WaitUntil([](HWND w) { return FocusedDialog(w) != nullptr; }),
        Do([](HWND) {
            Type("nope1");
            Key(XK_Return);
        }),
        WaitUntil([&](HWND w) {
            if (!IsWindowEnabled(w)) return false;  // the dialog still runs
            dialogGone = GetTickCount();
            return true;
        }),
        WaitUntil([&](HWND w) {
            EXPECT_TRUE(IsWindow(w)) << "a wrong password keeps the saver";
            return GetTickCount() - dialogGone > 250;
        }),
        Do([](HWND) { Key(XK_space); }),
        WaitUntil([](HWND w) { return FocusedDialog(w) != nullptr; }),
        Do([](HWND) {
            Type("Secret42");
            Key(XK_Return);
        }),
    };
    EXPECT_EQ(RunSaverWindow(NULL), 0);
    EXPECT_FALSE(App().timedOut);
    EXPECT_EQ(App().next, App().steps.size());
    EXPECT_EQ(g_shell.closeAllowed, 1);
}

}  // namespace
