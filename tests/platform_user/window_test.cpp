// Windows: creation and destruction order, the default procedure, input
// routing, geometry, longs, the screen DC, preview hosts and the screen.
#include <algorithm>

#include "user_fixture.h"

namespace {

using WindowTest = UserTest;

// Gives v.size() when the message is absent, so "less than size" means present, and an absent
// message sorts after every present one.
size_t IndexOf(const std::vector<UINT>& v, UINT m) { return std::find(v.begin(), v.end(), m) - v.begin(); }

TEST_F(WindowTest, CreationSendsCreateBeforeReturningAndBeforeShowing) {
    // Starts true so that the test also fails if WM_CREATE never arrives.
    bool visibleInCreate = true;
    HWND seen = nullptr;
    // The hook refers to this test's locals. The fixture's TearDown clears it before resetting the
    // platform, so messages sent during the reset can't reach them.
    Hook() = [&](HWND h, UINT msg, WPARAM, LPARAM, LRESULT*) {
        if (msg == WM_CREATE) {
            visibleInCreate = IsWindowVisible(h);
            seen = h;
            char title[16];
            GetWindowTextA(h, title, sizeof title);
            EXPECT_STREQ(title, "Screen Saver");  // stored by WM_NCCREATE's default
        }
        // Returning false lets the message go on to DefWindowProcA, so the hook only watches.
        return false;
    };
    HWND h = Popup("Screen Saver");
    ASSERT_TRUE(h);
    EXPECT_EQ(seen, h);
    EXPECT_FALSE(visibleInCreate);
    std::vector<UINT> m = Messages(h);
    EXPECT_LT(IndexOf(m, WM_NCCREATE), IndexOf(m, WM_CREATE));
    EXPECT_LT(IndexOf(m, WM_CREATE), IndexOf(m, WM_SHOWWINDOW));
    EXPECT_LT(IndexOf(m, WM_SHOWWINDOW), IndexOf(m, WM_ACTIVATEAPP));
    EXPECT_LT(IndexOf(m, WM_ACTIVATEAPP), IndexOf(m, WM_SETFOCUS));
    EXPECT_LT(IndexOf(m, WM_SETFOCUS), IndexOf(m, WM_SIZE));
    // Closes the chain of comparisons above: each index is below the next and the last is below
    // the size, so all of these messages were really sent.
    EXPECT_LT(IndexOf(m, WM_SIZE), m.size());
    EXPECT_LT(IndexOf(m, WM_MOVE), m.size());
    EXPECT_EQ(GetForegroundWindow(), h);
}

TEST_F(WindowTest, CreateAnsweringMinusOneDestroysAndFails) {
    HWND made = nullptr;
    Hook() = [&](HWND h, UINT msg, WPARAM, LPARAM, LRESULT* r) {
        if (msg != WM_CREATE) return false;
        // Creation returns null in this case, so the hook is the only place to learn the handle.
        made = h;
        *r = -1;
        return true;
    };
    EXPECT_EQ(Popup(), nullptr);
    EXPECT_FALSE(IsWindow(made));
    // The half-made window still gets its full farewell, once each, but is never shown.
    EXPECT_EQ(Count(WM_DESTROY, made), 1);
    EXPECT_EQ(Count(WM_NCDESTROY, made), 1);
    EXPECT_EQ(Count(WM_SHOWWINDOW, made), 0);
}

TEST_F(WindowTest, DestroyOrderParentFirstThenChildrenThenNcDestroyUpwards) {
    HWND p = Popup();
    HWND c1 = Child(p), c2 = Child(p);
    HWND g = Child(c1);
    bool childrenAliveInParentDestroy = false;
    Hook() = [&](HWND h, UINT msg, WPARAM, LPARAM, LRESULT*) {
        // Sampled while the parent handles WM_DESTROY, when its children and grandchild must still
        // be valid windows.
        if (msg == WM_DESTROY && h == p) childrenAliveInParentDestroy = IsWindow(c1) && IsWindow(g) && IsWindow(c2);
        return false;
    };
    Log().clear();
    ASSERT_TRUE(DestroyWindow(p));
    std::vector<std::pair<UINT, HWND>> seq;
    for (auto& l : Log())
        if (l.msg == WM_DESTROY || l.msg == WM_NCDESTROY) seq.push_back({l.msg, l.hwnd});
    // WM_DESTROY goes down the tree, each window before its own children: p, c1, g, c2.
    // WM_NCDESTROY comes back up, children before their parent: g, c1, c2, p.
    std::vector<std::pair<UINT, HWND>> want = {{WM_DESTROY, p},    {WM_DESTROY, c1},   {WM_DESTROY, g},
                                               {WM_DESTROY, c2},   {WM_NCDESTROY, g},  {WM_NCDESTROY, c1},
                                               {WM_NCDESTROY, c2}, {WM_NCDESTROY, p}};
    EXPECT_EQ(seq, want);
    EXPECT_TRUE(childrenAliveInParentDestroy);
    for (HWND h : {p, c1, c2, g}) EXPECT_FALSE(IsWindow(h));
    EXPECT_FALSE(DestroyWindow(p));
}

TEST_F(WindowTest, OwnedWindowsGoWithTheirOwner) {
    HWND owner = Popup();
    // WS_POPUP without WS_CHILD makes the parent argument an owner, not a parent. GetParent still
    // reports it, and destroying the owner takes this window along.
    HWND owned = CreateWindowExA(0, "TestClass", "d", WS_POPUP | WS_VISIBLE, 0, 0, 10, 10, owner, nullptr, nullptr, nullptr);
    ASSERT_TRUE(owned);
    EXPECT_EQ(GetParent(owned), owner);
    EXPECT_EQ(GetForegroundWindow(), owned);
    DestroyWindow(owner);
    EXPECT_FALSE(IsWindow(owned));
}

TEST_F(WindowTest, DefaultProcedureClosesTheWindow) {
    struct Case {
        const char* name;
        std::function<void(HWND)> act;
    };
    // Each route must end in exactly one WM_CLOSE, whose default handling destroys the window. The
    // posted case sets low bits on SC_CLOSE because Windows keeps the low four bits of that wParam
    // for itself; they must be masked off before comparing.
    std::vector<Case> cases = {
        {"WM_CLOSE", [](HWND h) { SendMessageA(h, WM_CLOSE, 0, 0); }},
        {"SC_CLOSE", [](HWND h) { SendMessageA(h, WM_SYSCOMMAND, SC_CLOSE, 0); }},
        {"posted SC_CLOSE", [](HWND h) { PostMessageA(h, WM_SYSCOMMAND, SC_CLOSE | 3, 0); }},
        {"Alt+F4", [](HWND) {
             // Alt stays down while F4 is pressed; both are released after the checks so that no
             // key state is left over.
             TestKeyDown(VK_MENU);
             TestKeyDown(VK_F4);
         }},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        HWND p = Popup();
        HWND kid = Child(p);
        Drain();
        Log().clear();
        c.act(p);
        // The sent cases are finished by now, but the posted command and the keys take effect only
        // when the queue is run.
        Drain();
        EXPECT_FALSE(IsWindow(p));
        EXPECT_FALSE(IsWindow(kid));
        EXPECT_EQ(Count(WM_CLOSE, p), 1);
        TestKeyUp(VK_F4);
        TestKeyUp(VK_MENU);
        Drain();
    }
}

TEST_F(WindowTest, SwallowedSetTextKeepsTheTitle) {
    // Answers WM_SETTEXT with 0, so the default procedure never stores the text and SetWindowTextA
    // reports failure. The first title is unaffected, as it is stored during WM_NCCREATE.
    Hook() = [](HWND, UINT msg, WPARAM, LPARAM, LRESULT* r) {
        if (msg != WM_SETTEXT) return false;
        *r = 0;
        return true;
    };
    HWND h = Popup("Preview");
    EXPECT_FALSE(SetWindowTextA(h, "Other"));
    char buf[32];
    EXPECT_EQ(GetWindowTextA(h, buf, sizeof buf), 7);
    EXPECT_STREQ(buf, "Preview");
    // The buffer size counts the terminating null, so 4 leaves room for three characters.
    EXPECT_EQ(GetWindowTextA(h, buf, 4), 3);
    EXPECT_STREQ(buf, "Pre");
    EXPECT_EQ(GetClassNameA(h, buf, sizeof buf), 9);
    EXPECT_STREQ(buf, "TestClass");
}

TEST_F(WindowTest, FindWindowSearchesTopLevelWindowsWithoutCase) {
    HWND top = Popup("Screen Saver");
    HWND kid = CreateWindowExA(0, "TestClass", "Inner", WS_CHILD, 0, 0, 1, 1, top, nullptr, nullptr, nullptr);
    ASSERT_TRUE(kid);
    EXPECT_EQ(FindWindowA("testclass", "SCREEN SAVER"), top);
    EXPECT_EQ(FindWindowA(nullptr, "screen saver"), top);
    EXPECT_EQ(FindWindowA("TestClass", nullptr), top);
    // Title and class both match, but the window is a child and the search covers only top-level
    // ones.
    EXPECT_EQ(FindWindowA("TestClass", "Inner"), nullptr);
    EXPECT_EQ(FindWindowA("Nope", nullptr), nullptr);
}

TEST_F(WindowTest, WindowLongs) {
    WNDCLASSA wc{};
    wc.lpfnWndProc = RecordingProc;
    wc.lpszClassName = "Extra";
    wc.cbWndExtra = 16;
    ASSERT_TRUE(RegisterClassA(&wc));
    EXPECT_FALSE(RegisterClassA(&wc));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_CLASS_ALREADY_EXISTS);
    // The class is found in other letter case, and the 42 passed as the menu argument comes back
    // as GWL_ID.
    HWND h = CreateWindowExA(WS_EX_TOPMOST, "extra", "", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, 10, 10, nullptr,
                             (HMENU)42, nullptr, nullptr);
    ASSERT_TRUE(h);
    EXPECT_EQ((DWORD)GetWindowLongA(h, GWL_STYLE), (DWORD)(WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN));
    EXPECT_EQ(GetWindowLongA(h, GWL_EXSTYLE), WS_EX_TOPMOST);
    EXPECT_EQ(GetWindowLongA(h, GWL_ID), 42);
    // The setters return the previous value, and both this slot and the extra bytes start at zero,
    // so 0 is not a failure here.
    EXPECT_EQ(SetWindowLongA(h, GWL_USERDATA, 5), 0);
    EXPECT_EQ(GetWindowLongA(h, GWL_USERDATA), 5);
    EXPECT_EQ(GetWindowLongPtrA(h, GWL_WNDPROC), (LONG_PTR)RecordingProc);
    // A pointer-sized write at offset 8 fills bytes 8 to 15, the last of the 16 extra bytes.
    EXPECT_EQ(SetWindowLongPtrA(h, 8, (LONG_PTR)-2), 0);
    EXPECT_EQ(GetWindowLongPtrA(h, 8), (LONG_PTR)-2);
    // Reads the upper four bytes of the -2 stored at offset 8; they are all ones, hence -1. The
    // pointer-sized read after it would need bytes 12 to 19 and is refused.
    EXPECT_EQ(GetWindowLongA(h, 12), -1);
    EXPECT_EQ(GetWindowLongPtrA(h, 12), 0) << "reaches past the extra bytes";
    EXPECT_EQ(GetWindowLongA(nullptr, GWL_STYLE), 0);
}

TEST_F(WindowTest, GeometryAndTheScreenClipBox) {
    HWND p = Popup();
    HWND c = Child(p);
    RECT r;
    ASSERT_TRUE(GetClientRect(c, &r));
    EXPECT_EQ(r.right, 20);
    EXPECT_EQ(r.bottom, 20);
    // The popup sits at 10,10 and the child at 5,5 inside it, with no borders, so the child's
    // origin is 15,15 on the screen and 1,2 becomes 16,17. Its 20-pixel size puts the bottom edge
    // at 35.
    POINT pt{1, 2};
    ClientToScreen(c, &pt);
    EXPECT_EQ(pt.x, 16);
    EXPECT_EQ(pt.y, 17);
    ScreenToClient(c, &pt);
    EXPECT_EQ(pt.x, 1);
    ASSERT_TRUE(GetWindowRect(c, &r));
    EXPECT_EQ(r.left, 15);
    EXPECT_EQ(r.bottom, 35);
    EXPECT_EQ(GetParent(c), p);
    HDC dc = GetDC(nullptr);
    ASSERT_TRUE(dc);
    EXPECT_EQ(GetClipBox(dc, &r), SIMPLEREGION);
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.right, 320);
    EXPECT_EQ(r.bottom, 240);
    EXPECT_EQ(ReleaseDC(nullptr, dc), 1);
    // The address of a RECT is no device context, and the call must report ERROR for it instead of
    // using it.
    EXPECT_EQ(GetClipBox((HDC)&r, &r), ERROR);
    DEVMODEA dm{};
    dm.dmSize = sizeof dm;
    ASSERT_TRUE(EnumDisplaySettingsA(nullptr, ENUM_CURRENT_SETTINGS, &dm));
    EXPECT_EQ(dm.dmPelsWidth, 320u);
    EXPECT_EQ(dm.dmBitsPerPel, 32u);
    // The caller states the structure's size in dmSize; one that is too small makes the call fail.
    dm.dmSize = 100;
    EXPECT_FALSE(EnumDisplaySettingsA(nullptr, ENUM_CURRENT_SETTINGS, &dm));
}

TEST_F(WindowTest, MouseInputGoesToTheWindowUnderThePointerInClientCoordinates) {
    HWND p = Popup();
    HWND c = Child(p);  // screen 15..35
    Drain();
    Log().clear();
    // The child's origin is 15,15, so screen 20,22 reaches it as client 5,7.
    TestMouseMove(20, 22);
    TestMouseButton(1, true);
    TestMouseButton(1, false);
    Drain();
    ASSERT_EQ(Count(WM_LBUTTONDOWN, c), 1);
    for (auto& l : Log())
        if (l.msg == WM_LBUTTONDOWN) {
            EXPECT_EQ(GET_X_LPARAM(l.lParam), 5);
            EXPECT_EQ(GET_Y_LPARAM(l.lParam), 7);
        }
    EXPECT_EQ(Count(WM_MOUSEMOVE, c), 1);
    EXPECT_GE(Count(WM_SETCURSOR, c), 1);
    EXPECT_GE(Count(WM_SETCURSOR, p), 1) << "the default procedure asks the parent first";

    EnableWindow(c, FALSE);
    Log().clear();
    TestMouseButton(3, true);
    Drain();
    EXPECT_EQ(Count(WM_RBUTTONDOWN, p), 1) << "a disabled child passes the click to its parent";
    // With parent and child both disabled, no window is left to take the click or the key.
    EnableWindow(p, FALSE);
    Log().clear();
    TestMouseButton(1, true);
    TestKeyDown('X');
    Drain();
    EXPECT_EQ(Count(WM_LBUTTONDOWN), 0);
    EXPECT_EQ(Count(WM_KEYDOWN), 0);
}

TEST_F(WindowTest, KeysGoToTheFocusWindowAndTranslateToCharacters) {
    HWND p = Popup();
    HWND c = Child(p);
    Drain();
    // SetFocus returns the window that had the focus before, here the popup.
    EXPECT_EQ(SetFocus(c), p);
    Log().clear();
    TestKeyDown(VK_SHIFT);
    // Shift is held down around this press, so the character expected is a capital Q.
    TestKeyPress('Q', 0);
    TestKeyUp(VK_SHIFT);
    Drain();
    // The checks in the loop would pass on an empty log, so the arrival of a WM_CHAR is tracked
    // separately.
    bool sawChar = false;
    for (auto& l : Log())
        if (l.msg == WM_CHAR) {
            EXPECT_EQ(l.hwnd, c);
            EXPECT_EQ(l.wParam, (WPARAM)'Q');
            sawChar = true;
        }
    EXPECT_TRUE(sawChar);
    EXPECT_EQ(Count(WM_KEYDOWN, p), 0);
}

TEST_F(WindowTest, ActivationAndPowerEvents) {
    HWND h = Popup();
    Drain();
    Log().clear();
    TestActivateApp(false);
    Drain();
    ASSERT_EQ(Count(WM_ACTIVATEAPP, h), 1);
    // Messages() without a window lists the entire log in order, so its index also fits Log(). A
    // wParam of 0 means the application is being deactivated.
    EXPECT_EQ(Log()[IndexOf(Messages(), WM_ACTIVATEAPP)].wParam, 0u);
    TestActivateApp(true);
    TestPowerEvent(WM_POWERBROADCAST, PBT_APMSUSPEND);
    Drain();
    // The log was not cleared after the first check, so this counts the deactivation and the
    // activation together.
    EXPECT_EQ(Count(WM_ACTIVATEAPP, h), 2);
    EXPECT_EQ(Count(WM_POWERBROADCAST, h), 1);
}

TEST_F(WindowTest, PreviewChildLivesAndDiesWithItsForeignHost) {
    HWND host = TestCreateHostWindow(40, 30, 200, 150);
    ASSERT_TRUE(host);
    EXPECT_TRUE(IsWindow(host));
    RECT r;
    ASSERT_TRUE(GetClientRect(host, &r));
    EXPECT_EQ(r.right, 200);
    HWND kid = CreateWindowExA(0, "TestClass", "Preview", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, r.right,
                               r.bottom, host, nullptr, nullptr, nullptr);
    ASSERT_TRUE(kid);
    EXPECT_EQ(GetParent(kid), host);
    POINT pt{0, 0};
    ClientToScreen(kid, &pt);
    EXPECT_EQ(pt.x, 40);
    EXPECT_TRUE(PostMessageA(host, WM_CONTEXTMENU, (WPARAM)host, 0)) << "dropped, reported as posted";
    // The host stands for another program's window: it can be queried and used as a parent, but
    // not destroyed through this call.
    EXPECT_FALSE(DestroyWindow(host));
    Drain();
    TestDestroyHostWindow(host);
    Drain();
    EXPECT_FALSE(IsWindow(kid));
    EXPECT_FALSE(IsWindow(host));
    // Losing the host destroys the child in the ordinary way, with a single WM_DESTROY. The dead
    // handle is then refused as a parent.
    EXPECT_EQ(Count(WM_DESTROY, kid), 1);
    EXPECT_EQ(CreateWindowExA(0, "TestClass", "", WS_CHILD, 0, 0, 1, 1, host, nullptr, nullptr, nullptr), nullptr);
}

TEST_F(WindowTest, TheScreenShowsTheClassBrushOfAPaintedWindow) {
    // Covers the left half of the 320-pixel screen, so column 10 lies inside the window and column
    // 300 on the desktop.
    HWND h = CreateWindowExA(WS_EX_TOPMOST, "TestClass", "Screen Saver", WS_POPUP | WS_VISIBLE, 0, 0, 160, 240, nullptr,
                             nullptr, nullptr, nullptr);
    ASSERT_TRUE(h);
    // Runs the pending paint, where the default procedure fills the window with the black brush of
    // the fixture's class.
    Drain();
    int w, ht;
    std::vector<uint32_t> px;
    ASSERT_TRUE(TestReadScreen(&w, &ht, &px));
    EXPECT_EQ(px[(size_t)100 * w + 10], 0u);
    EXPECT_EQ(px[(size_t)100 * w + 300], 0x00008080u) << "desktop beside the window";
    DestroyWindow(h);
    ASSERT_TRUE(TestReadScreen(&w, &ht, &px));
    EXPECT_EQ(px[(size_t)100 * w + 10], 0x00008080u);
}

TEST_F(WindowTest, CursorCountAndPosition) {
    // The display count starts at 0 and each call returns the new value; the second call restores
    // the balance.
    EXPECT_EQ(ShowCursor(FALSE), -1);
    EXPECT_EQ(ShowCursor(TRUE), 0);
    HCURSOR arrow = LoadCursorA(nullptr, IDC_ARROW);
    EXPECT_TRUE(arrow);
    // SetCursor returns the cursor it replaces, so this shows that the arrow was the initial one;
    // the next call returns the null set here.
    EXPECT_EQ(SetCursor(nullptr), arrow);
    EXPECT_EQ(SetCursor(nullptr), nullptr);
    TestSetCursorPos(33, 44);
    POINT p;
    ASSERT_TRUE(GetCursorPos(&p));
    EXPECT_EQ(p.x, 33);
    EXPECT_EQ(p.y, 44);
}

}  // namespace
