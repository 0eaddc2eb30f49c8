// The offscreen display: presenting into windows, compositing, pacing.
#include <gtest/gtest.h>
#include <stdlib.h>

#include "display/backend.h"
#include "display/offscreen/offscreen.h"
#include "testing/platform_testing.h"

namespace {

class OffscreenDisplay : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("PLONKADE_DISPLAY", "offscreen:64x48x16", 1);
        TestResetPlatform();
    }
    void TearDown() override {
        setenv("PLONKADE_DISPLAY", "offscreen", 1);
        TestResetPlatform();
    }
    uint32_t Pixel(int x, int y) {
        int w, h;
        std::vector<uint32_t> px;
        EXPECT_TRUE(TestReadScreen(&w, &h, &px));
        return px[(size_t)y * w + x];
    }
};

TEST_F(OffscreenDisplay, ReportsTheConfiguredMode) {
    ASSERT_TRUE(display::Ensure());
    display::DesktopMode m = display::GetDesktopMode();
    EXPECT_EQ(m.width, 64);
    EXPECT_EQ(m.height, 48);
    EXPECT_EQ(m.bitsPerPixel, 16);
    EXPECT_EQ(display::RefreshHz(), 0);
    EXPECT_STREQ(display::BackendName(), "offscreen");
}

TEST_F(OffscreenDisplay, BadSpecFailsCleanly) {
    setenv("PLONKADE_DISPLAY", "offscreen:huge", 1);
    TestResetPlatform();
    EXPECT_FALSE(display::Ensure());
    EXPECT_EQ(display::GetDesktopMode().width, 0);
    display::PresentToWindow(1, 0, 0, 1, 1, nullptr, 4);  // no backend: nothing happens
}

TEST_F(OffscreenDisplay, PresentIsClippedToTheWindowAndItsParent) {
    ASSERT_TRUE(display::Ensure());
    const display::Backend* b = display::Active();
    display::WindowDesc top;
    top.x = 10, top.y = 10, top.width = 20, top.height = 20, top.hasBackground = true, top.background = 0;
    display::WindowId parent = b->createWindow(top);
    display::WindowDesc child;
    child.parent = parent, child.x = 15, child.y = 15, child.width = 10, child.height = 10;
    display::WindowId kid = b->createWindow(child);
    b->mapWindow(parent, true);
    b->mapWindow(kid, true);
    EXPECT_EQ(Pixel(12, 12), 0u);           // black background of the parent
    EXPECT_EQ(Pixel(27, 27), 0u);           // child has nothing yet: transparent
    EXPECT_EQ(Pixel(5, 5), 0x00008080u);    // desktop
    std::vector<uint32_t> red(10 * 10, 0x00FF0000);
    display::PresentToWindow(kid, 0, 0, 10, 10, red.data(), 40);
    EXPECT_EQ(Pixel(25, 25), 0x00FF0000u);
    EXPECT_EQ(Pixel(29, 29), 0x00FF0000u);  // inside the parent
    EXPECT_EQ(Pixel(31, 31), 0x00008080u);  // outside the parent: clipped away
    EXPECT_EQ(b->windowAt(26, 26), kid);
    EXPECT_EQ(b->windowAt(12, 12), parent);
    b->destroyWindow(parent);
    EXPECT_EQ(Pixel(25, 25), 0x00008080u);
    EXPECT_FALSE(b->windowExists(kid));
}

TEST_F(OffscreenDisplay, DestroyingAForeignHostReportsOurWindowsInside) {
    ASSERT_TRUE(display::Ensure());
    const display::Backend* b = display::Active();
    display::WindowId host = offscreen::CreateForeignWindow(0, 0, 30, 30, 0x00C0C0C0);
    display::WindowDesc child;
    child.parent = host, child.width = 30, child.height = 30;
    display::WindowId kid = b->createWindow(child);
    ASSERT_NE(kid, 0u);
    offscreen::DestroyForeignWindow(host);
    display::Event e;
    ASSERT_TRUE(display::NextEvent(&e));
    EXPECT_EQ(e.type, display::EventType::Destroyed);
    EXPECT_EQ(e.window, kid);
    EXPECT_FALSE(display::NextEvent(&e));
}

}  // namespace
