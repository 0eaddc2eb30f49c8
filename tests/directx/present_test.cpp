// Presentation as it reaches the screen: full-screen flips scaled to the
// desktop with black bars, RGB565 expanded to XRGB8888, and the windowed
// Blt into a clipped window placed through ScreenToClient. Pixels are read
// from the offscreen screen, so the whole path through the display is under
// test, not only the surfaces.
#include <stdlib.h>
#include <windows.h>

#include <string>
#include <vector>

#include "display/pixel_rows.h"
#include "dx_fixture.h"
#include "shot_image.h"
#include "testing/platform_testing.h"

namespace {

class PresentTest : public dxtest::ScreenDxTest {
protected:
    void OpenScreen(const char* mode) {
        ScreenDxTest::OpenScreen(mode);
        directx_testing::SetProfile(directx_testing::DefaultProfile());
    }
    void TearDown() override {
        unsetenv("PLONKADE_CAPTURE");
        ScreenDxTest::TearDown();
    }
    static std::vector<uint32_t> Screen(int* w, int* h) {
        std::vector<uint32_t> px;
        EXPECT_TRUE(TestReadScreen(w, h, &px));
        return px;
    }
};

// 640 x 480 at 16 bits on a 1280 x 720 desktop: a 960 x 720 picture between
// two black bars of 160 columns. Quadrants of the back buffer: red, blue,
// grey 0x8410, white; each must arrive bit-replicated and scaled by 1.5.
TEST_F(PresentTest, FullScreenFlipScalesWithBarsAndExpandsSixteenBits) {
    OpenScreen("offscreen:1280x720x32");
    HWND w = MakeWindow(WS_EX_TOPMOST, 0, 0, 1280, 720);
    IDirectDraw7* dd = MakeDirectDraw(DDSCL_FULLSCREEN | DDSCL_EXCLUSIVE | DDSCL_ALLOWREBOOT);
    ASSERT_EQ(dd->SetCooperativeLevel(w, DDSCL_FULLSCREEN | DDSCL_EXCLUSIVE | DDSCL_ALLOWREBOOT), DD_OK);
    ASSERT_EQ(dd->SetDisplayMode(640, 480, 16, 0, 0), DD_OK);
    IDirectDrawSurface7 *primary = nullptr, *back = nullptr;
    ASSERT_TRUE(MakeFlipChain(dd, &primary, &back));

    const uint16_t quad[2][2] = {{0xF800, 0x001F}, {0x8410, 0xFFFF}};
    const uint32_t wide[2][2] = {{0xFF0000, 0x0000FF}, {0x848284, 0xFFFFFF}};
    DDSURFACEDESC2 ld = Desc();
    ASSERT_EQ(back->Lock(nullptr, &ld, DDLOCK_WAIT, nullptr), DD_OK);
    for (int y = 0; y < 480; ++y) {
        uint16_t* row = reinterpret_cast<uint16_t*>(static_cast<uint8_t*>(ld.lpSurface) + y * ld.lPitch);
        for (int x = 0; x < 640; ++x) row[x] = quad[y >= 240][x >= 320];
    }
    back->Unlock(nullptr);
    ASSERT_EQ(primary->Flip(nullptr, DDFLIP_WAIT), DD_OK);

    int sw = 0, sh = 0;
    std::vector<uint32_t> screen = Screen(&sw, &sh);
    ASSERT_EQ(sw, 1280);
    ASSERT_EQ(sh, 720);
    int wrong = 0;
    for (int y = 0; y < sh; ++y)
        for (int x = 0; x < sw; ++x) {
            uint32_t want = 0;
            if (x >= 160 && x < 1120) want = wide[y >= 360][x - 160 >= 480];
            wrong += (screen[y * sw + x] & 0xFFFFFF) != want;
        }
    EXPECT_EQ(wrong, 0);

    back->Release();
    primary->Release();
    dd->SetCooperativeLevel(w, DDSCL_NORMAL);
    dd->Release();
}

// A windowed Blt goes to the clipper's window at the destination rectangle's
// screen position; whatever falls outside the window is cut off, and the
// desktop around it is left alone.
TEST_F(PresentTest, WindowedBltLandsInTheClippedWindow) {
    OpenScreen("offscreen:320x240x32");
    int sw = 0, sh = 0;
    const std::vector<uint32_t> desktop = Screen(&sw, &sh);
    HWND w = MakeWindow(0, 100, 50, 64, 32);
    IDirectDraw7* dd = MakeDirectDraw();
    ASSERT_EQ(dd->SetCooperativeLevel(w, DDSCL_NORMAL), DD_OK);
    IDirectDrawSurface7* primary = MakeClippedPrimary(dd, w);
    ASSERT_NE(primary, nullptr);

    // A 74 x 32 source whose left 10 columns fall left of the window.
    IDirectDrawSurface7* src = MakeTarget(dd, 74, 32, 32);
    DDSURFACEDESC2 ld = Desc();
    ASSERT_EQ(src->Lock(nullptr, &ld, DDLOCK_WAIT, nullptr), DD_OK);
    auto pattern = [](int x, int y) { return static_cast<uint32_t>(0x400000 | (x << 8) | y); };
    for (int y = 0; y < 32; ++y) {
        uint32_t* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(ld.lpSurface) + y * ld.lPitch);
        for (int x = 0; x < 74; ++x) row[x] = pattern(x, y);
    }
    src->Unlock(nullptr);
    RECT to{90, 50, 164, 82};
    ASSERT_EQ(primary->Blt(&to, src, nullptr, DDBLT_WAIT, nullptr), DD_OK);

    std::vector<uint32_t> screen = Screen(&sw, &sh);
    int wrong = 0;
    for (int y = 0; y < sh; ++y)
        for (int x = 0; x < sw; ++x) {
            bool inWindow = x >= 100 && x < 164 && y >= 50 && y < 82;
            uint32_t want = inWindow ? pattern(x - 90, y - 50) : desktop[y * sw + x];
            wrong += (screen[y * sw + x] & 0xFFFFFF) != (want & 0xFFFFFF);
        }
    EXPECT_EQ(wrong, 0);

    src->Release();
    primary->Release();
    dd->Release();
}

// A flip of a chain of the screen's own size, at either depth: the screen
// shows the new front buffer, drawing the next frame into the back buffer
// leaves it alone, writing into the primary shows at once, and the last
// frame outlives the surfaces, the DirectDraw object and the window, up to
// the capture at exit.
TEST_F(PresentTest, AScreenSizedFlipShowsTheFrontBufferThroughToTheCaptureAtExit) {
    constexpr int kW = 64, kH = 48;
    for (int bpp : {32, 16}) {
        SCOPED_TRACE(bpp);
        const std::string png = ::testing::TempDir() + "present_flip_" + std::to_string(bpp) + ".png";
        setenv("PLONKADE_CAPTURE", png.c_str(), 1);
        OpenScreen("offscreen:64x48x32");
        HWND w = MakeWindow(WS_EX_TOPMOST, 0, 0, kW, kH);
        IDirectDraw7* dd = MakeDirectDraw(DDSCL_FULLSCREEN | DDSCL_EXCLUSIVE);
        ASSERT_EQ(dd->SetCooperativeLevel(w, DDSCL_FULLSCREEN | DDSCL_EXCLUSIVE), DD_OK);
        ASSERT_EQ(dd->SetDisplayMode(kW, kH, bpp, 0, 0), DD_OK);
        IDirectDrawSurface7 *primary = nullptr, *back = nullptr;
        ASSERT_TRUE(MakeFlipChain(dd, &primary, &back));

        // Frame n's pixel as stored in the surface, and as the screen shows it.
        auto stored = [bpp](int x, int y, int n) -> uint32_t {
            if (bpp == 16) return static_cast<uint32_t>((x & 31) << 11 | (y & 63) << 5 | ((n * 7) & 31));
            return static_cast<uint32_t>(x * 4 << 16 | y * 5 << 8 | n * 40);
        };
        auto shown = [&](int x, int y, int n) {
            return bpp == 16 ? display::Widen565(stored(x, y, n)) : stored(x, y, n);
        };
        auto draw = [&](IDirectDrawSurface7* s, int n) {
            DDSURFACEDESC2 ld = Desc();
            ASSERT_EQ(s->Lock(nullptr, &ld, DDLOCK_WAIT, nullptr), DD_OK);
            for (int y = 0; y < kH; ++y) {
                uint8_t* row = static_cast<uint8_t*>(ld.lpSurface) + y * ld.lPitch;
                for (int x = 0; x < kW; ++x) {
                    if (bpp == 16) reinterpret_cast<uint16_t*>(row)[x] = static_cast<uint16_t>(stored(x, y, n));
                    else reinterpret_cast<uint32_t*>(row)[x] = stored(x, y, n);
                }
            }
            s->Unlock(nullptr);
        };
        auto wrongOnScreen = [&](int n) {
            int sw = 0, sh = 0;
            std::vector<uint32_t> screen = Screen(&sw, &sh);
            int wrong = 0;
            for (int y = 0; y < kH; ++y)
                for (int x = 0; x < kW; ++x) wrong += (screen[y * sw + x] & 0xFFFFFF) != shown(x, y, n);
            return wrong;
        };

        draw(back, 1);
        ASSERT_EQ(primary->Flip(nullptr, DDFLIP_WAIT), DD_OK);
        EXPECT_EQ(wrongOnScreen(1), 0);
        draw(back, 2);
        EXPECT_EQ(wrongOnScreen(1), 0) << "drawing the next frame changed the shown one";
        ASSERT_EQ(primary->Flip(nullptr, DDFLIP_WAIT), DD_OK);
        EXPECT_EQ(wrongOnScreen(2), 0);
        draw(primary, 3);
        EXPECT_EQ(wrongOnScreen(3), 0) << "the screen shows the primary's own pixels";

        back->Release();
        primary->Release();
        EXPECT_EQ(wrongOnScreen(3), 0) << "after the surfaces went";
        dd->SetCooperativeLevel(w, DDSCL_NORMAL);
        dd->Release();
        EXPECT_EQ(wrongOnScreen(3), 0) << "after DirectDraw went";
        DestroyWindow(w);
        window = nullptr;
        TestResetPlatform();  // closes the display: the capture at exit

        ShotImage shot;
        std::string error;
        ASSERT_TRUE(ReadShot(png, &shot, &error)) << error;
        ASSERT_EQ(shot.width, kW);
        int wrong = 0;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) wrong += (shot.At(x, y) & 0xFFFFFF) != shown(x, y, 3);
        EXPECT_EQ(wrong, 0);
        unsetenv("PLONKADE_CAPTURE");
        remove(png.c_str());
    }
}

}  // namespace
