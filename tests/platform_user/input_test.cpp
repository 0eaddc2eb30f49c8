// Input as the program reads it: the synchronous key state a window
// procedure sees for the message in hand, and activation by a click.
#include <algorithm>

#include "user_fixture.h"

namespace {

using InputTest = UserTest;

// The top bit of the returned SHORT says down; the low bit is the toggle, which Caps Lock needs
// and this leaves out.
bool Down(int vk) { return (GetKeyState(vk) & 0x8000) != 0; }

// The state as it was while one message was being handled. shift, lbutton and caps come from
// GetKeyState, which follows the messages; asyncShift comes from GetAsyncKeyState, which follows
// the keys themselves.
struct Seen {
    UINT msg;
    WPARAM wParam;
    bool shift, lbutton, caps, asyncShift;
};

// Records GetKeyState as each key and button message is handled.
std::vector<Seen>& Record() {
    // Static, so the hook can reach it without a capture and the returned reference stays good
    // after the call. Each call empties it, as the tests share it.
    static std::vector<Seen> seen;
    seen.clear();
    Hook() = [](HWND, UINT msg, WPARAM wParam, LPARAM, LRESULT*) {
        // WM_CHAR lies between WM_KEYFIRST and WM_KEYLAST, so it has to be taken out by name.
        if ((msg >= WM_KEYFIRST && msg <= WM_KEYLAST && msg != WM_CHAR) || msg == WM_LBUTTONDOWN || msg == WM_LBUTTONUP)
            seen.push_back(Seen{msg, wParam, Down(VK_SHIFT), Down(VK_LBUTTON), (GetKeyState(VK_CAPITAL) & 1) != 0,
                                (GetAsyncKeyState(VK_SHIFT) & 0x8000) != 0});
        return false;
    };
    return seen;
}

TEST_F(InputTest, EachKeySeesTheShiftStateOfItsOwnMoment) {
    HWND h = Popup();
    Drain();
    std::vector<Seen>& seen = Record();
    // All the keys are played before the one Drain, so the physical Shift is already up while the
    // messages still wait. Only a state kept in step with the queue can give End a held Shift and
    // Home and Left none.
    TestKeyPress(VK_HOME);
    TestKeyDown(VK_SHIFT);
    TestKeyPress(VK_END);
    TestKeyUp(VK_SHIFT);
    TestKeyPress(VK_LEFT);
    Drain();
    struct Want {
        UINT msg;
        WPARAM vk;
        bool shift;
    };
    // Shift's own messages show that the state changes before the handler runs: its WM_KEYDOWN
    // already sees it down, its WM_KEYUP already sees it up.
    const Want want[] = {{WM_KEYDOWN, VK_HOME, false}, {WM_KEYUP, VK_HOME, false},   {WM_KEYDOWN, VK_SHIFT, true},
                         {WM_KEYDOWN, VK_END, true},   {WM_KEYUP, VK_END, true},     {WM_KEYUP, VK_SHIFT, false},
                         {WM_KEYDOWN, VK_LEFT, false}, {WM_KEYUP, VK_LEFT, false}};
    ASSERT_EQ(seen.size(), std::size(want));
    for (size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i].msg, want[i].msg) << i;
        EXPECT_EQ(seen[i].wParam, want[i].vk) << i;
        EXPECT_EQ(seen[i].shift, want[i].shift) << "message " << i;
        EXPECT_FALSE(seen[i].asyncShift) << "the physical state: Shift is up by the time anything is handled";
    }
    EXPECT_FALSE(Down(VK_SHIFT));
    (void)h;
}

TEST_F(InputTest, PeekingDoesNotMoveTheStateAndCharactersFollowIt) {
    HWND h = Popup();
    Drain();
    TestKeyDown(VK_SHIFT);
    TestKeyDown('Q');
    TestKeyUp(VK_SHIFT);
    MSG m;
    ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_FALSE(Down(VK_SHIFT)) << "nothing retrieved yet";
    EXPECT_TRUE(GetAsyncKeyState('Q') & 0x8000);
    // The filter passes over Shift's WM_KEYUP, which stays queued, so after both key-downs the
    // retrieved state has Shift held although the physical key is up.
    ASSERT_TRUE(PeekMessageA(&m, nullptr, WM_KEYDOWN, WM_KEYDOWN, PM_REMOVE));  // Shift
    ASSERT_TRUE(PeekMessageA(&m, nullptr, WM_KEYDOWN, WM_KEYDOWN, PM_REMOVE));  // Q
    EXPECT_EQ(m.wParam, (WPARAM)'Q');
    EXPECT_TRUE(Down(VK_SHIFT));
    MSG copy = m;
    copy.time += 1;  // not the message retrieved last: the character comes from the state
    TranslateMessage(&copy);
    ASSERT_TRUE(PeekMessageA(&m, nullptr, WM_CHAR, WM_CHAR, PM_REMOVE));
    EXPECT_EQ(m.wParam, (WPARAM)'Q') << "Shift was down as of the key";
    Drain();
    EXPECT_FALSE(Down(VK_SHIFT));
    (void)h;
}

TEST_F(InputTest, SidesOfAModifierButtonsAndCapsLock) {
    HWND h = Popup();
    Drain();
    std::vector<Seen>& seen = Record();
    // Both Shift keys down, one let go: Shift is still held.
    TestKeyDown(VK_LSHIFT);
    TestKeyDown(VK_RSHIFT);
    TestKeyUp(VK_LSHIFT);
    TestKeyPress(VK_END);
    TestKeyUp(VK_RSHIFT);
    TestKeyPress(VK_HOME);
    Drain();
    // In order: left down, right down, left up, End's pair, right up, Home's pair. So 3 and 4 are
    // End with only the right key held, and 6 is Home with neither.
    ASSERT_EQ(seen.size(), 8u);
    EXPECT_EQ(seen[0].wParam, (WPARAM)VK_SHIFT) << "messages carry the generic code";
    EXPECT_TRUE(seen[2].shift) << "the right Shift still holds it";
    EXPECT_TRUE(seen[3].shift && seen[4].shift);
    EXPECT_FALSE(seen[6].shift);
    EXPECT_FALSE(Down(VK_LSHIFT));

    seen.clear();
    TestMouseMove(20, 20);
    TestMouseButton(1, true);
    TestMouseButton(1, false);
    TestKeyPress(VK_CAPITAL);
    TestKeyPress('A');
    Drain();
    // The move is not recorded, so 0 and 1 are the button, 2 and 3 Caps Lock, 4 and 5 the A. At 4
    // Caps Lock is no longer pressed, and what remains is its toggle.
    ASSERT_EQ(seen.size(), 6u);
    EXPECT_TRUE(seen[0].lbutton);
    EXPECT_FALSE(seen[1].lbutton);
    EXPECT_FALSE(seen[1].caps);
    EXPECT_TRUE(seen[2].caps) << "toggled by the press";
    EXPECT_TRUE(seen[4].caps);
    EXPECT_TRUE(GetKeyState(VK_CAPITAL) & 1);
    (void)h;
}

TEST_F(InputTest, LettingAltGoIsASystemKeyUp) {
    HWND h = Popup();
    Drain();
    Log().clear();
    TestKeyDown(VK_MENU);
    TestKeyUp(VK_MENU);
    Drain();
    EXPECT_EQ(Messages(h), (std::vector<UINT>{WM_SYSKEYDOWN, WM_SYSKEYUP}));
}

class ClickTest : public UserTest {
protected:
    // With the default size a window at (0, 0) takes 0..99 across and one at (150, 0) takes
    // 150..249, so the two don't overlap and a click point picks one of them.
    HWND At(int x, int y, DWORD style = WS_POPUP | WS_VISIBLE, DWORD exStyle = 0, int w = 100, int h = 80) {
        return CreateWindowExA(exStyle, "TestClass", "w", style, x, y, w, h, nullptr, nullptr, nullptr, nullptr);
    }
    void Click(int x, int y, int button = 1) {
        TestMouseMove(x, y);
        TestMouseButton(button, true);
        TestMouseButton(button, false);
        Drain();
    }
    // The log from WM_MOUSEACTIVATE on, without moves and cursor queries.
    std::vector<UINT> Sequence() {
        std::vector<UINT> v;
        for (auto& l : Log())
            if (l.msg != WM_MOUSEMOVE && l.msg != WM_SETCURSOR && l.msg != WM_NCACTIVATE && l.msg != WM_KILLFOCUS &&
                l.msg != WM_ACTIVATEAPP)
                v.push_back(l.msg);
        return v;
    }
};

TEST_F(ClickTest, APressActivatesAnInactiveWindowBeforeItArrives) {
    HWND a = At(0, 0);
    HWND b = At(150, 0);
    HWND child = Child(a);  // screen 5..25
    Drain();
    ASSERT_EQ(GetForegroundWindow(), b);
    Log().clear();
    Click(50, 50);
    EXPECT_EQ(GetForegroundWindow(), a);
    EXPECT_EQ(GetFocus(), a);
    std::vector<UINT> got;
    for (auto& l : Log())
        if (l.hwnd == a && l.msg != WM_MOUSEMOVE && l.msg != WM_SETCURSOR && l.msg != WM_NCACTIVATE) got.push_back(l.msg);
    EXPECT_EQ(got, (std::vector<UINT>{WM_MOUSEACTIVATE, WM_ACTIVATE, WM_SETFOCUS, WM_LBUTTONDOWN, WM_LBUTTONUP}));
    for (auto& l : Log())
        if (l.msg == WM_MOUSEACTIVATE) {
            EXPECT_EQ(l.wParam, (WPARAM)a);
            EXPECT_EQ(HIWORD(l.lParam), (WORD)WM_LBUTTONDOWN);
        }
    EXPECT_EQ(Count(WM_ACTIVATE, b), 1) << "b was told it lost";

    Log().clear();
    Click(50, 50);
    EXPECT_EQ(Count(WM_MOUSEACTIVATE), 0) << "a press in the active window just arrives";
    EXPECT_EQ(Count(WM_LBUTTONDOWN, a), 1);

    // A child asks its parent (the default procedure); the press then reaches the child.
    Click(160, 10);
    ASSERT_EQ(GetForegroundWindow(), b);
    Log().clear();
    // (10, 10) is inside the child, and button 3 is the right one. Child and parent log one
    // WM_MOUSEACTIVATE each, because the default procedure passes the question up before the press
    // goes to the child.
    Click(10, 10, 3);
    EXPECT_EQ(GetForegroundWindow(), a);
    EXPECT_EQ(Count(WM_MOUSEACTIVATE, child), 1);
    EXPECT_EQ(Count(WM_MOUSEACTIVATE, a), 1);
    EXPECT_EQ(Count(WM_RBUTTONDOWN, child), 1);
}

TEST_F(ClickTest, TheAnswerDecides) {
    struct Case {
        LRESULT answer;
        bool activates, arrives;
    } cases[] = {{MA_ACTIVATE, true, true},
                 {MA_ACTIVATEANDEAT, true, false},
                 {MA_NOACTIVATE, false, true},
                 {MA_NOACTIVATEANDEAT, false, false}};
    for (const Case& c : cases) {
        // Both windows are made anew for each answer, b last, so b is the active one when a is
        // clicked.
        HWND a = At(0, 0);
        HWND b = At(150, 0);
        Drain();
        Hook() = [&](HWND, UINT msg, WPARAM, LPARAM, LRESULT* r) {
            if (msg != WM_MOUSEACTIVATE) return false;
            *r = c.answer;
            return true;
        };
        Log().clear();
        Click(50, 50);
        // The hook refers to this round's c, so it is taken off before the round ends.
        Hook() = nullptr;
        EXPECT_EQ(GetForegroundWindow(), c.activates ? a : b) << c.answer;
        EXPECT_EQ(Count(WM_LBUTTONDOWN, a), c.arrives ? 1 : 0) << c.answer;
        // Eating concerns just the press: the release reaches a whatever the answer.
        EXPECT_EQ(Count(WM_LBUTTONUP, a), 1) << c.answer;
        DestroyWindow(a);
        DestroyWindow(b);
    }
}

TEST_F(ClickTest, DisabledWindowsAndTheFullScreenSaver) {
    HWND a = At(0, 0);
    HWND b = At(150, 0);
    Drain();
    // A click on the disabled window must neither activate it nor log anything that Sequence
    // keeps, not even the WM_MOUSEACTIVATE question.
    EnableWindow(a, FALSE);
    Log().clear();
    Click(50, 50);
    EXPECT_EQ(GetForegroundWindow(), b);
    EXPECT_TRUE(Sequence().empty());
    DestroyWindow(a);
    DestroyWindow(b);

    HWND saver = At(0, 0, WS_POPUP | WS_VISIBLE, WS_EX_TOPMOST, 320, 240);
    Drain();
    ASSERT_EQ(GetForegroundWindow(), saver);
    Log().clear();
    Click(100, 100);
    EXPECT_EQ(Sequence(), (std::vector<UINT>{WM_LBUTTONDOWN, WM_LBUTTONUP})) << "the active saver just gets the press";
    // Takes the program out of the foreground, so the next click has to activate the saver again
    // and still deliver its press.
    TestActivateApp(false);
    Drain();
    Log().clear();
    Click(100, 100);
    EXPECT_EQ(GetForegroundWindow(), saver);
    EXPECT_EQ(Count(WM_LBUTTONDOWN, saver), 1) << "activating does not swallow the press";
}

}  // namespace
