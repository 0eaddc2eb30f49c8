// The ball court as the device draws it, against a stored picture: 50 balls,
// seed 1, the static view, 300 frames of StepScene and RenderScene on a
// 320 x 240 RGB565 target with dithering, as the saver sets the device up.
//
// The device is exact: the rasteriser works in integers from corners snapped
// to 1/256 pixel and planes set up in IEEE double, lighting performs the same
// IEEE single operations in its SIMD and portable loops, and the build
// forbids contraction. So on one toolchain the picture matches bit for bit,
// and the SIMD and portable raster loops must match each other exactly. The
// one input not pinned down by IEEE is the C library's sinf/cosf/tanf (the
// sphere mesh and the camera), which may differ by an ulp elsewhere and move
// an edge across a pixel centre; so against the stored picture at most 0.2 %
// of the pixels may differ, by any amount (an edge pixel changes surface).
//
// PLONKADE_REGENERATE_REFERENCE=1 writes the picture instead of comparing.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "court_frames.h"
#include "dx_fixture.h"
#include "shot_image.h"
#include "testing/platform_testing.h"

namespace {

constexpr int kWidth = 320, kHeight = 240;
const char* const kReference = PLONKADE_REFERENCE_DIR "/court_320x240.png";

class CourtReferenceTest : public dxtest::DxTest {
protected:
    void TearDown() override {
        FreeSphereMesh();
        DxTest::TearDown();
    }

    // The court after `frames` frames, as XRGB8888 (RGB565 bit-replicated).
    ShotImage Render(bool scalar, int frames) {
        directx_testing::UseScalarRaster(scalar);
        IDirectDraw7* dd = MakeDirectDraw();
        IDirectDrawSurface7* target = MakeTarget(dd, kWidth, kHeight, 16);
        IDirect3DDevice7* dev = MakeDevice(dd, target);
        dxtest::DrawCourtFrames(dev, kWidth, kHeight, frames);
        std::vector<uint32_t> raw = ReadPixels(target);
        ShotImage image;
        image.width = kWidth;
        image.height = kHeight;
        for (uint32_t p : raw) {
            uint32_t r = (p >> 11) & 31, g = (p >> 5) & 63, b = p & 31;
            image.pixels.push_back(((r << 3 | r >> 2) << 16) | ((g << 2 | g >> 4) << 8) | (b << 3 | b >> 2));
        }
        dev->Release();
        target->Release();
        dd->Release();
        directx_testing::UseScalarRaster(false);
        return image;
    }
};

TEST_F(CourtReferenceTest, SimdAndPortableRasterLoopsDrawTheSameCourt) {
    ShotImage simd = Render(false, 100);
    ShotImage scalar = Render(true, 100);
    ASSERT_EQ(simd.pixels.size(), scalar.pixels.size());
    int differ = 0;
    for (size_t i = 0; i < simd.pixels.size(); ++i) differ += simd.pixels[i] != scalar.pixels[i];
    EXPECT_EQ(differ, 0);
}

TEST_F(CourtReferenceTest, CourtAfterThreeHundredStepsMatchesTheStoredPicture) {
    ShotImage simd = Render(false, 300);

    const char* regenerate = getenv("PLONKADE_REGENERATE_REFERENCE");
    if (regenerate && std::string(regenerate) == "1") {
        std::string error;
        ASSERT_TRUE(WritePng(kReference, simd, &error)) << error;
        GTEST_SKIP() << "wrote " << kReference;
    }
    ShotImage reference;
    std::string error;
    ASSERT_TRUE(ReadShot(kReference, &reference, &error)) << error;
    ASSERT_EQ(reference.width, kWidth);
    ASSERT_EQ(reference.height, kHeight);
    int differ = 0;
    for (size_t i = 0; i < simd.pixels.size(); ++i) differ += (simd.pixels[i] & 0xFFFFFF) != (reference.pixels[i] & 0xFFFFFF);
    printf("court reference: %d of %d pixels differ\n", differ, kWidth * kHeight);
    EXPECT_LE(differ, kWidth * kHeight / 500);
    // Something was drawn: the picture is not one colour.
    int lit = 0;
    for (uint32_t p : simd.pixels) lit += (p & 0xFFFFFF) != 0;
    EXPECT_GT(lit, kWidth * kHeight / 10);
}

}  // namespace
