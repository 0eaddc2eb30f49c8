// The ball court drawn deferred on a target of many tiles against the same
// court drawn at once: 50 balls, seed 1, 40 frames at 640 x 480, both pixel
// formats, pixel for pixel.
#include <gtest/gtest.h>

#include "court_frames.h"
#include "directx/software/tiles.h"
#include "dx_fixture.h"

namespace {

constexpr int kWidth = 640, kHeight = 480;

class DeferredCourtTest : public dxtest::DxTest {
protected:
    void TearDown() override {
        FreeSphereMesh();
        directx::g_deferPolicy = directx::DeferPolicy::BySize;
        DxTest::TearDown();
    }
    std::vector<uint32_t> Render(int bpp, directx::DeferPolicy policy) {
        directx::g_deferPolicy = policy;
        IDirectDraw7* dd = MakeDirectDraw();
        IDirectDrawSurface7* target = MakeTarget(dd, kWidth, kHeight, bpp);
        IDirect3DDevice7* dev = MakeDevice(dd, target);
        dxtest::DrawCourtFrames(dev, kWidth, kHeight, 40);
        std::vector<uint32_t> pixels = ReadPixels(target);
        dev->Release();
        target->Release();
        dd->Release();
        FreeSphereMesh();
        return pixels;
    }
};

TEST_F(DeferredCourtTest, DeferredCourtHasThePixelsOfTheImmediateOne) {
    for (int bpp : {16, 32}) {
        std::vector<uint32_t> now = Render(bpp, directx::DeferPolicy::Never);
        std::vector<uint32_t> later = Render(bpp, directx::DeferPolicy::Always);
        ASSERT_EQ(now.size(), later.size());
        int differ = 0;
        for (size_t i = 0; i < now.size(); ++i) differ += now[i] != later[i];
        EXPECT_EQ(differ, 0) << bpp << "-bit";
    }
}

}  // namespace
