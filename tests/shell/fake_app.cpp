/*
 * Plays a test's script inside the saver's message loop and records what the window procedure
 * sees. AppSaverProc logs a message, offers it to the hook, and on a script timer tick lets
 * RunScriptStep run the current step. Steps, counters and log share the one FakeApp behind App(),
 * so ResetApp has to come before a new run or the old step index and log carry over.
 */
#include "fake_app.h"

#include <gtest/gtest.h>

#include "saver_close.h"

namespace {
const UINT_PTR kScriptTimer = 0x5C;
const int kIdleTickLimit = 300;
}  // namespace

FakeApp& App() {
    static FakeApp app;
    return app;
}

void ResetApp() { App() = FakeApp(); }

int SeenCount(UINT msg) {
    int n = 0;
    for (const SeenMessage& m : App().seen) n += m.msg == msg;
    return n;
}

std::function<bool(HWND)> Do(std::function<void(HWND)> action) {
    return [action](HWND w) {
        action(w);
        return true;
    };
}

std::function<bool(HWND)> WaitUntil(std::function<bool(HWND)> condition) { return condition; }

std::function<bool(HWND)> EndRun() {
    return [](HWND w) {
        EXPECT_TRUE(IsWindow(w)) << "the saver closed before the script ended it";
        App().endedByScript = true;
        DestroyWindow(w);
        return true;
    };
}

static void RunScriptStep(HWND window) {
    FakeApp& app = App();
    if (app.next < app.steps.size()) {
        app.idleTicks = 0;
        app.inStep = true;
        bool done = app.steps[app.next](window);
        app.inStep = false;
        if (done) ++app.next;
        return;
    }
    // With no step left, the 301st tick ends the run, about three seconds at 10 ms a tick.
    if (++app.idleTicks > kIdleTickLimit) {
        app.timedOut = true;
        DestroyWindow(window);
    }
}

LRESULT CALLBACK AppSaverProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    FakeApp& app = App();
    app.seen.push_back(SeenMessage{window, message, wParam, lParam});
    LRESULT r = 0;
    if (app.hook && app.hook(window, message, wParam, lParam, &r)) return r;
    switch (message) {
    case WM_CREATE:
        app.window = window;
        SetTimer(window, kScriptTimer, 10, NULL);
        break;
    case WM_DESTROY:
        KillTimer(window, kScriptTimer);
        // The index moves on only after a step returns: a window destroyed inside step 0 gives 0 +
        // 1 = 1.
        if (app.closedAfterStep < 0) app.closedAfterStep = (long)app.next + (app.inStep ? 1 : 0);
        break;
    case WM_TIMER:
        if (wParam == kScriptTimer) {
            RunScriptStep(window);
            return 0;
        }
        break;
    }
    return DefaultSaverProc(window, message, wParam, lParam);
}
