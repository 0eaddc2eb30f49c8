// The saver application driver on the offscreen display with the platform's
// own DirectDraw and Direct3D: the fall-back ladder under adapter profiles
// and injected failures, the frame ticks, the swallowed mouse moves and the
// tear-down. Each test ends with nothing of DirectDraw left alive.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <windows.h>

#include "court_scene.h"
#include "device_framework.h"
#include "driver.h"
#include "options.h"
#include "saver_start.h"
#include "shell_state.h"
#include "testing/directx_testing.h"
#include "testing/platform_testing.h"

namespace dxt = directx_testing;

namespace {

class DriverTest : public ::testing::Test {
protected:
    // The ladder is walked on the software stand-in under adapter profiles;
    // a GL renderer that PLONKADE_GL would let in answers for itself.
    void SetUp() override {
        setenv("PLONKADE_GL", "off", 1);
        StartSaverTest();
    }

    // The window goes first, because the driver lets go of its framework and scene while it is
    // destroyed; the checks below would fail before that. This also runs after a failed ASSERT,
    // when a test could not reach its own DestroyWindow.
    void TearDown() override {
        if (window && IsWindow(window)) DestroyWindow(window);
        EXPECT_EQ(g_driver.framework, nullptr);
        EXPECT_EQ(g_driver.sceneReady, 0);
        dxt::LiveCounts live = dxt::Live();
        // A failure here gives the total, not the kind of object that was left.
        EXPECT_EQ(live.directDraws + live.surfaces + live.devices + live.clippers, 0);
        EXPECT_EQ(g_scene.sphereVertices, nullptr);
        dxt::Reset();
        TestResetPlatform();
    }

    void UseProfile(const dxt::AdapterProfile& p) { dxt::SetProfile(p); }

    // 64u << 20 is 67,108,864 bytes. Three 800 x 600 x 32 surfaces take 5,760,000, so video memory
    // does not decide any of these cases.
    dxt::AdapterProfile Hardware() {
        dxt::AdapterProfile p = dxt::DefaultProfile();
        p.hardware = true;
        p.videoMemoryBytes = 64u << 20;
        return p;
    }

    // CreateWindowExA delivers WM_CREATE before it returns, so options, profile and injected
    // failures must be in place before this call.
    void CreateSaverWindow() {
        window = CreateWindowExA(WS_EX_TOPMOST, "WindowsScreenSaverClass", "Screen Saver", WS_POPUP | WS_VISIBLE, 0,
                                 0, 800, 600, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(window, nullptr);
    }

    // The ASSERTs guard the pointers used below, but they leave just this helper: the calling test
    // goes on. The placement tells which kind of device was opened, as the mode alone can be the
    // same for hardware and software.
    void ExpectRunningAt(int width, int height, int bpp, DWORD placement) {
        ASSERT_EQ(g_driver.sceneReady, 1);
        ASSERT_NE(g_driver.framework, nullptr);
        EXPECT_NE(g_driver.framework->device, nullptr);
        EXPECT_NE(g_driver.framework->depthBuffer, nullptr);
        EXPECT_EQ(g_driver.framework->fullScreen, 1);
        EXPECT_EQ(g_driver.framework->memoryPlacement, placement);
        // The extra parentheses keep the commas inside the braces from splitting the macro's
        // argument.
        EXPECT_TRUE((dxt::CurrentMode() == dxt::Mode{width, height, bpp}));
    }

    // Null when there is nothing for TearDown to destroy; a test that destroys the window itself
    // sets it back.
    HWND window = nullptr;
};

TEST_F(DriverTest, SoftwareOnlyRunsAtTheDesktopMode) {
    // Both values must choose software, so a driver that tested useHardware for nonzero would fail
    // at 2.
    for (int useHardware : {0, 2}) {
        SCOPED_TRACE(useHardware);
        g_options.useHardware = useHardware;
        // A hardware device that would work is not tried.
        UseProfile(Hardware());
        CreateSaverWindow();
        ExpectRunningAt(800, 600, 32, DDSCAPS_SYSTEMMEMORY);
        DestroyWindow(window);
        window = nullptr;
    }
}

// The ladder goes from the desktop mode to the desktop size at 16 bits, then 640 x 480 x 16, then
// software at that last mode. Each armed failure uses up one rung: with two, the first two mode
// changes fail and the third, 640 x 480 x 16, succeeds on hardware.
TEST_F(DriverTest, HardwareLadder) {
    struct Case {
        const char* what;
        int use640x480;
        bool hardware;
        int failingModeChanges;  // SetDisplayMode failures before one succeeds
        int width, height, bpp;
        DWORD placement;
    } cases[] = {
        {"hardware at the desktop mode", 0, true, 0, 800, 600, 32, DDSCAPS_VIDEOMEMORY},
        {"hardware at 16 bits", 0, true, 1, 800, 600, 16, DDSCAPS_VIDEOMEMORY},
        {"hardware at 640 x 480 x 16", 0, true, 2, 640, 480, 16, DDSCAPS_VIDEOMEMORY},
        {"software at 640 x 480 x 16 after three hardware failures", 0, true, 3, 640, 480, 16,
         DDSCAPS_SYSTEMMEMORY},
        {"no hardware: software at 640 x 480 x 16, not the desktop", 0, false, 0, 640, 480, 16,
         DDSCAPS_SYSTEMMEMORY},
        {"640 x 480 asked for", 1, true, 0, 640, 480, 16, DDSCAPS_VIDEOMEMORY},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_options.use640x480 = c.use640x480;
        UseProfile(c.hardware ? Hardware() : dxt::DefaultProfile());
        if (c.failingModeChanges) dxt::InjectFailure(dxt::Call::SetDisplayMode, DDERR_INVALIDMODE, 0, c.failingModeChanges);
        CreateSaverWindow();
        ExpectRunningAt(c.width, c.height, c.bpp, c.placement);
        DestroyWindow(window);
        window = nullptr;
        // Each case begins with the DirectX test state as SetUp left it.
        dxt::Reset();
    }
}

// The framework object stays although its Open failed, and TearDown still expects it to be gone
// after the window is.
TEST_F(DriverTest, PalettisedDesktopLeavesABlackWindowWithoutTimer) {
    UseProfile(dxt::MakeProfile(800, 600, 8));
    CreateSaverWindow();
    EXPECT_EQ(g_driver.sceneReady, 0);
    ASSERT_NE(g_driver.framework, nullptr);
    EXPECT_EQ(g_driver.framework->directDraw, nullptr);
    EXPECT_TRUE((dxt::CurrentMode() == dxt::Mode{800, 600, 8}));
    float angle = g_scene.viewTurnAngle;
    // The message is sent by hand since no timer runs; without a ready scene it must be answered
    // with 0 and move nothing.
    EXPECT_EQ(AppSaverProc(window, WM_TIMER, 1, 0), 0);
    EXPECT_EQ(g_scene.viewTurnAngle, angle);
    // KillTimer returns FALSE when the window has no timer of that number.
    EXPECT_FALSE(KillTimer(window, 1));
}

TEST_F(DriverTest, PreviewOpensWindowedWithDepthBuffer) {
    // Set to show that a preview ignores it: the target below stays 200 wide.
    g_options.use640x480 = 1;
    HWND host = TestCreateHostWindow(10, 10, 200, 150);
    window = CreateWindowExA(0, "WindowsScreenSaverClass", "Preview", WS_CHILD | WS_VISIBLE, 0, 0, 200, 150, host,
                             nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    ASSERT_EQ(g_driver.sceneReady, 1);
    EXPECT_EQ(g_driver.framework->fullScreen, 0);
    EXPECT_EQ(g_driver.framework->targetWidth, 200);
    EXPECT_NE(g_driver.framework->depthBuffer, nullptr);
    EXPECT_FALSE(dxt::DisplayOwned());
    DestroyWindow(window);
    window = nullptr;
    TestDestroyHostWindow(host);
}

TEST_F(DriverTest, EachTimerMessageRunsSixTicks) {
    CreateSaverWindow();
    ASSERT_EQ(g_driver.sceneReady, 1);
    // The first frame keeps the angle; each later one turns the view.
    AppSaverProc(window, WM_TIMER, 1, 0);
    float afterFirst = g_scene.viewTurnAngle;
    // The timer number 77 shows that the number is not looked at. Six ticks of 0.005 turn the view
    // by 0.03.
    AppSaverProc(window, WM_TIMER, 77, 0);
    EXPECT_NEAR(g_scene.viewTurnAngle - afterFirst, 6 * 0.005f, 1e-5f);
}

TEST_F(DriverTest, TicksAreSkippedWhileAnotherProgramHoldsTheDisplay) {
    CreateSaverWindow();
    AppSaverProc(window, WM_TIMER, 1, 0);
    float angle = g_scene.viewTurnAngle;
    float firstBallY = g_scene.ballY[0];
    dxt::TakeDisplay();
    AppSaverProc(window, WM_TIMER, 1, 0);
    EXPECT_EQ(g_scene.viewTurnAngle, angle);
    // The balls are compared as well as the view, so a tick that moved just one of them is caught.
    EXPECT_EQ(g_scene.ballY[0], firstBallY);
    dxt::ReturnDisplay();
    // Presenting finds the surfaces lost, restores them and goes on.
    AppSaverProc(window, WM_TIMER, 1, 0);
    EXPECT_NE(g_scene.viewTurnAngle, angle);
    EXPECT_EQ(g_driver.framework->PresentFrame(), DD_OK);
}

TEST_F(DriverTest, FirstFiveMouseMovesNeverReachTheCloseTest) {
    CreateSaverWindow();
    g_shell.isPreview = 0;
    g_shell.closeAllowed = 0;
    // The cursor is put 400 and 300 away from the last position, far over the threshold of 4. The
    // count of moves to ignore is then all that holds the close back.
    g_shell.mouseMoveThreshold = 4;
    g_shell.lastCursorPos = POINT{0, 0};
    TestSetCursorPos(400, 300);
    MSG m;
    for (int move = 1; move <= 5; ++move) {
        EXPECT_EQ(AppSaverProc(window, WM_MOUSEMOVE, 0, MAKELPARAM(400, 300)), 0);
        // The close is posted to the queue, not sent, so it has to be looked for there after each
        // move.
        EXPECT_FALSE(PeekMessageA(&m, window, WM_CLOSE, WM_CLOSE, PM_REMOVE)) << "move " << move;
    }
    EXPECT_EQ(g_driver.mouseMovesToIgnore, 0);
    AppSaverProc(window, WM_MOUSEMOVE, 0, MAKELPARAM(400, 300));
    EXPECT_TRUE(PeekMessageA(&m, window, WM_CLOSE, WM_CLOSE, PM_REMOVE));
    // The count stops at 0 and does not go below it on the sixth move.
    EXPECT_EQ(g_driver.mouseMovesToIgnore, 0);
}

TEST_F(DriverTest, DestroyTearsDownWhatWasAllocated) {
    CreateSaverWindow();
    ASSERT_NE(g_scene.sphereVertices, nullptr);
    DestroyWindow(window);
    window = nullptr;
    EXPECT_TRUE(dxt::CurrentMode() == dxt::DefaultProfile().desktop);
}

}  // namespace
