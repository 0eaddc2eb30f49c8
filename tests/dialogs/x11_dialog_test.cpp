// Dialog 2003 on a real X server (Xvfb, no window manager): a top-level
// window whose client size follows the dialog font's base units, driven
// with XTest as a person would, with a screenshot of it written beside the
// build. The owner's timer runs the script, which also shows the modal
// loop dispatching other windows' messages.
// gtest and windows.h before Xlib, whose macros (None, Status) they would trip on.
#include <gtest/gtest.h>
#include <windows.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <stdio.h>
#include <stdlib.h>

#include <functional>
#include <string>
#include <vector>

#include "config_dialog.h"
#include "options.h"
#include "display/offscreen/offscreen.h"
#include "resource.h"
#include "testing/platform_testing.h"
#include "testing/registry_testing.h"
#include "user/dialog_layout.h"
#include "user/font.h"

namespace {

// The tests open the configuration dialog modally and drive it from inside its own modal loop.
// While DialogBoxParamA blocks in Run, a 25 ms timer on the owner window keeps firing, and
// OwnerProc takes the current script one step further whenever that step's condition holds. Input
// is injected through a second X connection, xt, so it passes through the server like real input,
// and window handles are cast straight to X window ids. What the dialog returned, stored and
// painted is checked mostly after the loop has ended.
const char* kSubkey = "Control Panel\\Desktop\\ScreenSaver.Quib";

// ready is polled once per timer tick and may run many times; act runs once, in the tick where
// ready first returns true. A step should therefore wait for the visible effect of the step before
// it.
struct Step {
    std::function<bool(HWND)> ready;
    std::function<void(HWND)> act;
};

// Lives on Run's stack. next is the index of the first step not yet done, so it equals
// steps.size() when the script is complete.
struct Script {
    std::vector<Step> steps;
    size_t next = 0;
    HWND dialog = nullptr;
    DWORD started = 0;
};
// Set only while Run is inside DialogBoxParamA. The owner's timer already ticks before that, and
// OwnerProc ignores those ticks because this is null.
Script* g_script = nullptr;

LRESULT CALLBACK OwnerProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    // The modal loop sends WM_ENTERIDLE to the owner with the dialog's handle in lParam. This is
    // how the script learns the handle, since DialogBoxParamA returns only after the dialog is
    // gone.
    if (msg == WM_ENTERIDLE && g_script) g_script->dialog = (HWND)lParam;
    if (msg == WM_TIMER && g_script && g_script->dialog) {
        Script& s = *g_script;
        // One step at most per tick, which leaves the loop time to dispatch the input a step
        // caused. next is advanced before act runs, so messages dispatched from within act cannot
        // start the same step again.
        if (s.next < s.steps.size() && s.steps[s.next].ready(s.dialog)) s.steps[s.next++].act(s.dialog);
        // The ten seconds cover the whole script, not one step. Ending the dialog with -2, which
        // is neither IDOK nor IDCANCEL, lets DialogBoxParamA return instead of hanging the test.
        if (GetTickCount() - s.started > 10000) {
            ADD_FAILURE() << "the script is stuck at step " << s.next;
            EndDialog(s.dialog, -2);
        }
        return 0;
    }
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

// present becomes true only if the value exists and is exactly 20 bytes long. Without the key the
// count is 0.
int StoredBallCount(bool* present) {
    SaverOptions o{};
    HKEY key;
    *present = false;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, kSubkey, 0, KEY_READ, &key) != ERROR_SUCCESS) return 0;
    DWORD type = 0, size = sizeof o;
    *present = RegQueryValueExA(key, "Options", nullptr, &type, (BYTE*)&o, &size) == ERROR_SUCCESS && size == 20;
    RegCloseKey(key);
    return o.numberOfBalls;
}

user::DialogUnits BaseUnits() {
    const user::Font* font = user::OpenFont("MS Sans Serif", 8, false);
    if (!font) return {0, 0};
    return {user::GetFontMetrics(font).averageWidth, user::GetFontMetrics(font).height};
}

class X11Dialog : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("PLONKADE_DISPLAY", "x11", 1);
        TestResetPlatform();
        registry_testing::ResetRegistry();
        // The cancel test expects no stored options, so a hive file left by an earlier run must
        // not survive into this one.
        remove(registry_testing::HivePath().c_str());
        xt = XOpenDisplay(nullptr);
        // A failed assertion here skips the test body but still runs TearDown, which is why that
        // checks xt for null.
        ASSERT_NE(xt, nullptr) << "no X server";
        WNDCLASSA wc{};
        wc.lpfnWndProc = OwnerProc;
        wc.lpszClassName = "DialogOwner";
        wc.hbrBackground = (HBRUSH)GetStockObject(BLACK_BRUSH);
        ASSERT_NE(RegisterClassA(&wc), 0);
        owner = CreateWindowExA(0, "DialogOwner", "owner", WS_OVERLAPPED | WS_VISIBLE, 30, 30, 120, 80, nullptr,
                                nullptr, nullptr, nullptr);
        ASSERT_NE(owner, nullptr);
        SetTimer(owner, 1, 25, nullptr);
    }
    void TearDown() override {
        g_script = nullptr;
        if (xt) XCloseDisplay(xt);
        TestResetPlatform();
    }
    // Blocks until the dialog closes and returns the value given to EndDialog. The step count is
    // checked too, because a dialog that closes early could still return the expected code.
    INT_PTR Run(std::vector<Step> steps) {
        Script script;
        script.steps = std::move(steps);
        script.started = GetTickCount();
        g_script = &script;
        INT_PTR result =
            DialogBoxParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDD_CONFIGURE), owner, ConfigDialogProc, 0);
        EXPECT_EQ(script.next, script.steps.size()) << "steps left undone";
        g_script = nullptr;
        return result;
    }

    bool Viewable(HWND h) {
        XWindowAttributes a;
        return XGetWindowAttributes(xt, (Window)(uintptr_t)h, &a) && a.map_state == IsViewable;
    }
    bool HasXFocus(HWND h) {
        Window focus;
        int revert;
        XGetInputFocus(xt, &focus, &revert);
        return focus == (Window)(uintptr_t)h;
    }
    // Takes screen coordinates. XSync waits until the server has processed the events, not until
    // the dialog has handled them; the next step's ready has to wait for that.
    void Click(int x, int y) {
        XTestFakeMotionEvent(xt, -1, x, y, 0);
        XTestFakeButtonEvent(xt, 1, True, 0);
        XTestFakeButtonEvent(xt, 1, False, 0);
        XSync(xt, False);
    }
    // Sends the key's code without adding modifiers, so a symbol that needs Shift must have Shift
    // pressed separately.
    void Key(KeySym sym, int press = 2) {  // 1 down, 0 up, 2 both
        KeyCode code = XKeysymToKeycode(xt, sym);
        if (press != 0) XTestFakeKeyEvent(xt, code, True, 0);
        if (press != 1) XTestFakeKeyEvent(xt, code, False, 0);
        XSync(xt, False);
    }
    void ClickControl(HWND dialog, int id) {
        RECT r;
        GetWindowRect(GetDlgItem(dialog, id), &r);
        Click((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    }

    Display* xt = nullptr;
    HWND owner = nullptr;
};

// The dialog's pixels as the server shows them, 0xRRGGBB.
std::vector<uint32_t> Grab(Display* dpy, int x, int y, int w, int h) {
    std::vector<uint32_t> out;
    // Reading the root window yields what is visible on screen, child windows and overlapping
    // windows included. A failed read gives an empty vector, so callers must check its size before
    // indexing.
    XImage* image = XGetImage(dpy, DefaultRootWindow(dpy), x, y, (unsigned)w, (unsigned)h, AllPlanes, ZPixmap);
    if (!image) return out;
    out.resize((size_t)w * h);
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i) out[(size_t)j * w + i] = (uint32_t)XGetPixel(image, i, j) & 0xFFFFFF;
    XDestroyImage(image);
    return out;
}

TEST_F(X11Dialog, ShowsAtTheBaseUnitsSizeAndStoresTheCountTypedIntoIt) {
    user::DialogUnits units = BaseUnits();
    ASSERT_GT(units.baseX, 0);
    RECT expected = user::DialogUnitsToPixels(units, 0, 0, 306, 202);

    unsigned width = 0, height = 0;
    int left = 0, top = 0;
    std::vector<uint32_t> shot;
    HWND edit = nullptr;
    INT_PTR result = Run({
        {[&](HWND d) { return Viewable(d) && HasXFocus(d); },
         [&](HWND d) {
             Window root, child;
             int x, y;
             unsigned border, depth;
             XGetGeometry(xt, (Window)(uintptr_t)d, &root, &x, &y, &width, &height, &border, &depth);
             XTranslateCoordinates(xt, (Window)(uintptr_t)d, root, 0, 0, &left, &top, &child);
             edit = GetDlgItem(d, IDC_NUMBER_OF_BALLS);
             ClickControl(d, IDC_NUMBER_OF_BALLS);
         }},
        // One key at a time: the window layer's key state is the input's latest, not the
        // state as of the message being handled, so Shift must not overtake Home.
        {[&](HWND) { return GetFocus() == edit; }, [&](HWND) { Key(XK_Home); }},
        {[&](HWND) { return SendMessageA(edit, EM_GETSEL, 0, 0) == 0; }, [&](HWND) { Key(XK_Shift_L, 1); }},
        {[&](HWND) { return GetKeyState(VK_SHIFT) < 0; }, [&](HWND) { Key(XK_End); }},
        {[&](HWND) { return SendMessageA(edit, EM_GETSEL, 0, 0) == MAKELRESULT(0, 2); },
         [&](HWND) {
             Key(XK_Shift_L, 0);
             for (KeySym k : {XK_1, XK_2, XK_3}) Key(k);
         }},
        {[&](HWND) { return SendMessageA(edit, WM_GETTEXTLENGTH, 0, 0) == 3; }, [](HWND) {}},  // a tick for the paint
        {[](HWND) { return true; },
         [&](HWND) {
             shot = Grab(xt, left, top, (int)width, (int)height);
             Key(XK_Return);
         }},
    });
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ((int)width, expected.right);
    EXPECT_EQ((int)height, expected.bottom);
    printf("base units %dx%d, client %ux%u\n", units.baseX, units.baseY, width, height);
    bool present;
    EXPECT_EQ(StoredBallCount(&present), 123);
    EXPECT_TRUE(present);
    EXPECT_TRUE(IsWindowEnabled(owner));

    ASSERT_EQ(shot.size(), (size_t)width * height);
    std::string why;
    EXPECT_TRUE(offscreen::WritePng(SCREENSHOT, (int)width, (int)height, shot.data(), &why)) << SCREENSHOT << ": " << why;
    // The face where no control is, white inside the field, and its text in black.
    RECT empty = user::DialogUnitsToPixels(units, 250, 150, 1, 1);
    EXPECT_EQ(shot[(size_t)empty.top * width + empty.left], 0xC0C0C0u);
    RECT field = user::DialogUnitsToPixels(units, 101, 17, 44, 12);
    int white = 0, black = 0;
    for (int y = field.top + 3; y < field.bottom - 3; ++y)
        for (int x = field.left + 3; x < field.right - 3; ++x) {
            uint32_t p = shot[(size_t)y * width + x];
            white += p == 0xFFFFFF;
            black += p == 0x000000;
        }
    EXPECT_GT(white, 100);
    EXPECT_GT(black, 5);
}

TEST_F(X11Dialog, TheWindowManagersCloseRequestCancels) {
    INT_PTR result = Run({{[&](HWND d) { return Viewable(d); },
                           [&](HWND d) {
                               XEvent ev{};
                               ev.xclient.type = ClientMessage;
                               ev.xclient.window = (Window)(uintptr_t)d;
                               ev.xclient.message_type = XInternAtom(xt, "WM_PROTOCOLS", False);
                               ev.xclient.format = 32;
                               ev.xclient.data.l[0] = (long)XInternAtom(xt, "WM_DELETE_WINDOW", False);
                               ev.xclient.data.l[1] = CurrentTime;
                               // With no event mask the server delivers the message to the client
                               // that created the window, as a window manager's request would be.
                               XSendEvent(xt, (Window)(uintptr_t)d, False, NoEventMask, &ev);
                               XSync(xt, False);
                           }}});
    EXPECT_EQ(result, IDCANCEL);
    bool present;
    StoredBallCount(&present);
    EXPECT_FALSE(present);
}

TEST_F(X11Dialog, WithoutAWindowManagerAClickTakesTheKeyboardBack) {
    Window other = 0;
    INT_PTR result = Run({
        {[&](HWND d) { return Viewable(d) && HasXFocus(d); },
         [&](HWND) {
             // Another program takes the keyboard, as it can with nobody managing windows.
             other = XCreateSimpleWindow(xt, DefaultRootWindow(xt), 600, 400, 80, 60, 0, 0, 0);
             XMapWindow(xt, other);
             XSync(xt, False);
         }},
        {[&](HWND) {
             XWindowAttributes a;
             if (!XGetWindowAttributes(xt, other, &a) || a.map_state != IsViewable) return false;
             // Setting the focus to a window that is not yet viewable is an X error, hence the map
             // state check first. This condition acts as well as tests, which works because its
             // first true result ends the step.
             XSetInputFocus(xt, other, RevertToParent, CurrentTime);
             XSync(xt, False);
             return true;
         },
         [](HWND) {}},
        {[&](HWND d) { return GetForegroundWindow() != d; },
         [&](HWND d) {
             RECT r, face = user::DialogUnitsToPixels(BaseUnits(), 250, 150, 1, 1);
             GetWindowRect(d, &r);
             Click(r.left + face.left, r.top + face.top);  // the dialog's face, below the View box
         }},
        {[&](HWND d) { return HasXFocus(d); }, [&](HWND) { Key(XK_Escape); }},
    });
    // The Escape key goes to whichever window has the X focus, so this result shows that the click
    // brought the keyboard back.
    EXPECT_EQ(result, IDCANCEL);
    if (other) XDestroyWindow(xt, other);
}

}  // namespace
