// The message queue: retrieval order, WM_QUIT, WM_PAINT, timers,
// registered messages.
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "user/suspend_watch.h"
#include "user_fixture.h"

namespace {

using QueueTest = UserTest;

TEST_F(QueueTest, RetrievesPostedThenInputThenPaintThenTimer) {
    HWND h = Popup();
    ASSERT_TRUE(h);
    Drain();
    // The key press below goes to the focus window, so the expected sequence depends on this.
    ASSERT_EQ(GetFocus(), h);
    // Timer, paint, key and posted message are set up in the reverse of the order expected from
    // the queue, so plain arrival order can't pass the test.
    SetTimer(h, 1, 0, nullptr);
    TestAdvanceTickCount(50);
    InvalidateRect(h, nullptr, TRUE);
    TestKeyDown('A', 'a');
    PostMessageA(h, WM_USER, 0, 0);
    Log().clear();
    SendMessageA(h, WM_USER + 1, 0, 0);  // sent: a direct call, before anything queued
    ASSERT_EQ(Messages(), std::vector<UINT>{WM_USER + 1});
    std::vector<UINT> got = Drain();
    // WM_CHAR is posted by TranslateMessage, so it overtakes the paint.
    EXPECT_EQ(got, (std::vector<UINT>{WM_USER, WM_KEYDOWN, WM_CHAR, WM_PAINT, WM_TIMER}));
}

TEST_F(QueueTest, PaintStaysUntilValidated) {
    HWND h = Popup();
    MSG m;
    // PM_REMOVE does not take WM_PAINT away: it is produced as long as the window has an area to
    // update, and only ValidateRect ends it.
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(PeekMessageA(&m, h, WM_PAINT, WM_PAINT, PM_REMOVE));
        EXPECT_EQ(m.message, (UINT)WM_PAINT);
    }
    ValidateRect(h, nullptr);
    EXPECT_FALSE(PeekMessageA(&m, h, WM_PAINT, WM_PAINT, PM_REMOVE));
    ShowWindow(h, SW_HIDE);
    InvalidateRect(h, nullptr, TRUE);
    EXPECT_FALSE(PeekMessageA(&m, h, WM_PAINT, WM_PAINT, PM_REMOVE)) << "hidden windows are not painted";
}

TEST_F(QueueTest, QuitComesAfterPostedMessagesWhateverTheFilter) {
    HWND h = Popup();
    Drain();
    // Posted before WM_USER but retrieved after it, since quitting waits until the posted messages
    // are gone.
    PostQuitMessage(3);
    PostMessageA(h, WM_USER, 0, 0);
    MSG m;
    ASSERT_EQ(GetMessageA(&m, nullptr, 0, 0), TRUE);
    EXPECT_EQ(m.message, (UINT)WM_USER);
    // The filter covers neither WM_QUIT nor anything queued, yet the quit comes through and makes
    // the call return FALSE, with the exit code in wParam.
    EXPECT_EQ(GetMessageA(&m, nullptr, WM_USER + 5, WM_USER + 6), FALSE);
    EXPECT_EQ(m.message, (UINT)WM_QUIT);
    EXPECT_EQ(m.wParam, 3u);
    EXPECT_FALSE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) << "retrieved once";
    // A handle that names no window gives -1, not FALSE, which is why message loops here test for
    // > 0.
    EXPECT_EQ(GetMessageA(&m, (HWND)(uintptr_t)0x7777777, 0, 0), -1);
}

TEST_F(QueueTest, AnOverdueTimerYieldsOneMessageAndOnlyWhenIdle) {
    HWND h = Popup();
    Drain();
    SetTimer(h, 7, 0, nullptr);
    for (int i = 0; i < 20; ++i) PostMessageA(h, WM_USER, i, 0);
    TestAdvanceTickCount(1000);  // a hundred periods overdue
    std::vector<UINT> got = Drain();
    // Twenty posted messages and a single WM_TIMER; the missed periods are not made up for.
    ASSERT_EQ(got.size(), 21u);
    EXPECT_EQ(got.back(), (UINT)WM_TIMER);
    for (size_t i = 0; i + 1 < got.size(); ++i) EXPECT_EQ(got[i], (UINT)WM_USER);
    MSG m;
    EXPECT_FALSE(PeekMessageA(&m, h, WM_TIMER, WM_TIMER, PM_REMOVE | PM_NOYIELD));
    // The next period counts from the late retrieval, so nothing is due until another 10 ms have
    // passed.
    TestAdvanceTickCount(10);
    // Peeking with PM_NOREMOVE leaves the timer message pending, so the next call finds it again;
    // once that one removes it, the third finds none.
    EXPECT_TRUE(PeekMessageA(&m, h, WM_TIMER, WM_TIMER, PM_NOREMOVE));
    EXPECT_TRUE(PeekMessageA(&m, h, WM_TIMER, WM_TIMER, PM_REMOVE));
    EXPECT_EQ(m.wParam, 7u);
    EXPECT_FALSE(PeekMessageA(&m, h, WM_TIMER, WM_TIMER, PM_REMOVE));
}

TEST_F(QueueTest, ZeroIntervalTimerFiresAtMostEveryTenMilliseconds) {
    HWND h = Popup();
    Drain();
    SetTimer(h, 1, 0, nullptr);
    std::vector<DWORD> ticks;
    DWORD start = GetTickCount();
    MSG m;
    while (GetTickCount() - start < 150 && GetMessageA(&m, nullptr, 0, 0) > 0) {
        if (m.message == WM_TIMER) ticks.push_back(m.time);
        DispatchMessageA(&m);
    }
    ASSERT_GE(ticks.size(), 5u) << "GetMessageA wakes up for the timer";
    // 150 ms at 10 ms a period gives 15 messages, with one more allowed. The lower bound of 5
    // leaves room for a slow machine.
    EXPECT_LE(ticks.size(), 16u);
    for (size_t i = 1; i < ticks.size(); ++i) EXPECT_GE(ticks[i] - ticks[i - 1], 10u);
}

TEST_F(QueueTest, KillTimerAndTimerCallbacks) {
    HWND h = Popup();
    EXPECT_FALSE(KillTimer(h, 1));
    EXPECT_EQ(SetTimer(h, 1, 50, nullptr), 1u);
    EXPECT_EQ(SetTimer(h, 1, 20, nullptr), 1u);  // replaces, no second timer
    EXPECT_TRUE(KillTimer(h, 1));
    // The second SetTimer with id 1 replaced the first, so one KillTimer has removed everything
    // and this one finds nothing.
    EXPECT_FALSE(KillTimer(h, 1));
    EXPECT_EQ(SetTimer((HWND)(uintptr_t)0x7777777, 1, 10, nullptr), 0u);

    // Static so that the lambda can count without a capture; a lambda that captures does not
    // convert to TIMERPROC. It is zeroed on the next line because it keeps its value if the test
    // is repeated in one process.
    static int calls;
    calls = 0;
    TIMERPROC proc = [](HWND, UINT, UINT_PTR, DWORD) { ++calls; };
    // Without a window the passed id of 0 is not used as it stands: the call picks a nonzero one
    // and returns it.
    UINT_PTR id = SetTimer(nullptr, 0, 10, proc);
    ASSERT_NE(id, 0u);
    TestAdvanceTickCount(20);
    Drain();
    EXPECT_EQ(calls, 1);
    // Carries the real callback in lParam but an id that was never set, so dispatching must look
    // the timer up and not just call the pointer.
    MSG forged{nullptr, WM_TIMER, 999, (LPARAM)proc, 0, {0, 0}};
    DispatchMessageA(&forged);
    EXPECT_EQ(calls, 1) << "a callback no live timer names is not called";
}

TEST_F(QueueTest, PostToAGoneWindowFailsAndDestroyDiscardsPosted) {
    HWND h = Popup();
    Drain();
    PostMessageA(h, WM_USER, 0, 0);
    SetTimer(h, 1, 10, nullptr);
    DestroyWindow(h);
    // Long enough for the 10 ms timer to be due had it outlived its window. The empty Drain shows
    // that both the timer and the posted message went with it.
    TestAdvanceTickCount(100);
    EXPECT_TRUE(Drain().empty());
    EXPECT_FALSE(PostMessageA(h, WM_USER, 0, 0));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_WINDOW_HANDLE);
}

TEST_F(QueueTest, RegisteredMessagesAgreeAcrossProcesses) {
    UINT a = RegisterWindowMessageA("QueryCancelAutoPlay");
    EXPECT_EQ(RegisterWindowMessageA("querycancelautoplay"), a);
    // 0xC000 to 0xFFFF is the range Windows reserves for registered messages. An empty name gets
    // 0, the failure value.
    EXPECT_GE(a, 0xC000u);
    EXPECT_LE(a, 0xFFFFu);
    UINT b = RegisterWindowMessageA("SomethingElse");
    EXPECT_NE(a, b);
    EXPECT_EQ(RegisterWindowMessageA(""), 0u);

    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t pid = fork();
    if (pid == 0) {
        // Fork copies the parent's memory, so the platform is reset before the names are
        // registered again.
        TestResetPlatform();
        UINT nums[2];
        // Registered in the opposite order and in other letter case: numbers handed out first
        // come, first served would arrive swapped.
        nums[1] = RegisterWindowMessageA("SOMETHINGELSE");
        nums[0] = RegisterWindowMessageA("QUERYCANCELAUTOPLAY");
        ssize_t n = write(fds[1], nums, sizeof nums);
        _exit(n == sizeof nums ? 0 : 1);
    }
    UINT nums[2] = {0, 0};
    ASSERT_EQ(read(fds[0], nums, sizeof nums), (ssize_t)sizeof nums);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_EQ(nums[0], a);
    EXPECT_EQ(nums[1], b);
    close(fds[0]);
    close(fds[1]);
}

TEST_F(QueueTest, CloseAfterDeliversOneKeyAfterThatManyTimerMessages) {
    // The fixture's SetUp clears this variable and resets, so it is set here and followed by a
    // second reset. That reset also drops the window class, which is why it is registered again
    // below.
    setenv("PLONKADE_CLOSE_AFTER", "3", 1);
    TestResetPlatform();
    WNDCLASSA wc{};
    wc.lpfnWndProc = RecordingProc;
    wc.lpszClassName = "TestClass";
    RegisterClassA(&wc);
    HWND h = Popup();
    SetTimer(h, 1, 0, nullptr);
    Log().clear();
    MSG m;
    int timers = 0, keys = 0;
    // Stops at the first key, so the timer count holds exactly the messages retrieved before it.
    while (keys == 0 && GetMessageA(&m, nullptr, 0, 0) > 0) {
        if (m.message == WM_TIMER) ++timers;
        if (m.message == WM_KEYDOWN) {
            ++keys;
            EXPECT_EQ(m.wParam, (WPARAM)VK_SPACE);
            EXPECT_EQ(m.hwnd, h);
        }
        DispatchMessageA(&m);
    }
    EXPECT_EQ(timers, 3);
    unsetenv("PLONKADE_CLOSE_AFTER");
}

// The bound holds when no timer runs (a device that failed to come up
// starts none), and waiting is what counts, not working: a frame that
// takes longer than the bound does not cut the count of timer messages.
TEST_F(QueueTest, CloseAfterComesWithoutATimerAndNotEarlyWhileOneRuns) {
    setenv("PLONKADE_CLOSE_AFTER", "3", 1);
    WNDCLASSA wc{};
    wc.lpfnWndProc = RecordingProc;
    wc.lpszClassName = "TestClass";
    for (bool timer : {false, true}) {
        SCOPED_TRACE(timer ? "a timer whose frames are slow" : "no timer");
        TestResetPlatform();
        RegisterClassA(&wc);
        HWND h = Popup();
        if (timer) SetTimer(h, 1, 0, nullptr);
        MSG m;
        int timers = 0;
        timespec start, end;
        clock_gettime(CLOCK_MONOTONIC, &start);
        while (GetMessageA(&m, nullptr, 0, 0) > 0 && m.message != WM_KEYDOWN) {
            if (m.message == WM_TIMER) {
                ++timers;
                usleep(150 * 1000);  // longer than any bound on waiting
            }
            DispatchMessageA(&m);
        }
        clock_gettime(CLOCK_MONOTONIC, &end);
        ASSERT_EQ(m.message, (UINT)WM_KEYDOWN);
        EXPECT_EQ(timers, timer ? 3 : 0);
        if (!timer) {
            double ms = (double)(end.tv_sec - start.tv_sec) * 1e3 + (double)(end.tv_nsec - start.tv_nsec) / 1e6;
            EXPECT_GE(ms, 295.0) << "100 ms of waiting for each timer message";
        }
    }
    unsetenv("PLONKADE_CLOSE_AFTER");
}

TEST_F(QueueTest, CloseAfterIsReadWhole) {
    for (const char* value : {"99999999999999999999", "2147483648", "-1", "3 ", "1e3", "0x10"}) {
        SCOPED_TRACE(value);
        setenv("PLONKADE_CLOSE_AFTER", value, 1);
        testing::internal::CaptureStderr();
        TestResetPlatform();
        HWND h = Popup();
        std::string said = testing::internal::GetCapturedStderr();
        EXPECT_NE(said.find("PLONKADE_CLOSE_AFTER"), std::string::npos) << said;
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
        SetTimer(h, 1, 0, nullptr);
        MSG m;
        for (int i = 0; i < 8 && GetMessageA(&m, nullptr, 0, 0) > 0; ++i) {
            EXPECT_NE(m.message, (UINT)WM_KEYDOWN) << "refused: no key";
            DispatchMessageA(&m);
        }
    }
    unsetenv("PLONKADE_CLOSE_AFTER");
}

}  // namespace

TEST(SuspendWatch, OnlyAJumpInTheClocksDifferenceIsASuspend) {
    const int64_t ms = 1000000;
    // One reading in nanoseconds: before and after are the same clock read on either side of boot.
    // The true difference between the clocks therefore lies between boot - after and boot -
    // before, and a wide bracket makes it uncertain.
    struct Reading {
        int64_t before, boot, after;
        bool resumed;
    };
    struct Case {
        const char* name;
        std::vector<Reading> readings;
    };
    // The descheduled reader's second reading has boot 2500 ms past before but level with after,
    // so it proves no sleep. In the slow first reading the difference may be anything from 0 to 40
    // ms until the second pins it to 0. Then 2070 - 60 = 2010 ms counts as a suspend; measured
    // from 40 it would be 1970 and miss the two-second mark.
    const Case cases[] = {
        // Clocks that agree, read a few microseconds apart across a
        // millisecond boundary: no gap may come out negative.
        {"never slept", {{999'999'000, 999'999'500, 1'000'000'100, false}, {1'000'000'200, 1'000'000'300, 1'000'000'400, false}}},
        {"a descheduled reader", {{0, 10 * ms, 1900 * ms, false}, {2000 * ms, 4500 * ms, 4500 * ms, false}}},
        {"slept 3 s", {{0, 0, 0, false}, {10 * ms, 3010 * ms, 10 * ms, true}, {20 * ms, 3020 * ms, 20 * ms, false}}},
        {"slept under 2 s", {{0, 0, 0, false}, {10 * ms, 1900 * ms, 10 * ms, false}}},
        {"a slow first reading", {{0, 40 * ms, 40 * ms, false}, {50 * ms, 50 * ms, 50 * ms, false}, {60 * ms, 2070 * ms, 60 * ms, true}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A watch carries state between readings, so each case gets its own and feeds it in order.
        // In "slept 3 s" the third reading still shows a 3000 ms difference but must not report it
        // a second time.
        user::SuspendWatch w;
        for (const Reading& r : c.readings) EXPECT_EQ(user::SuspendWatchResumed(w, r.before, r.boot, r.after), r.resumed);
    }
}
