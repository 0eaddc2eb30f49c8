// Scaled presentation against a plain reference kept here: for a table of
// source and screen (or window) sizes, in both source formats, every pixel
// the screen shows after a full-screen flip or a stretched windowed Blt
// must be what the nearest-sample rule and the black bars say. The
// reference is written the slow and obvious way (a 64-bit division per
// pixel, the layout from first principles), so a faster path that strays
// by one column, one row or one bit shows here.
#include <stdlib.h>
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "dx_fixture.h"
#include "testing/platform_testing.h"

namespace {

// Every source pixel different from its neighbours, in every channel.
uint32_t Source32(int x, int y) { return (static_cast<uint32_t>(x) * 2654435761u ^ static_cast<uint32_t>(y) * 40503u * 977u) & 0xFFFFFF; }
uint16_t Source16(int x, int y) { return static_cast<uint16_t>(x * 40503u ^ y * 2654435761u >> 7); }

uint32_t Shown(int bpp, int x, int y) {
    if (bpp == 32) return Source32(x, y);
    const uint32_t p = Source16(x, y);
    const uint32_t r = p >> 11, g = (p >> 5) & 63, b = p & 31;
    return (r << 3 | r >> 2) << 16 | (g << 2 | g >> 4) << 8 | (b << 3 | b >> 2);
}

// Nearest sample: destination i of n covers source (2i + 1) * m / (2n).
int Nearest(int i, int n, int m) {
    return static_cast<int>((2 * static_cast<int64_t>(i) + 1) * m / (2 * static_cast<int64_t>(n)));
}

// What the screen must show at (x, y) of a W x H frame that holds a w x h
// source stretched onto the picture (px, py, pw, ph), black around it.
uint32_t Reference(int bpp, int w, int h, int px, int py, int pw, int ph, int x, int y) {
    if (x < px || x >= px + pw || y < py || y >= py + ph) return 0;
    return Shown(bpp, Nearest(x - px, pw, w), Nearest(y - py, ph, h));
}

struct Layout {
    int x, y, w, h;
};

// The largest picture of the source's aspect that fits the screen,
// centred (at least one pixel each way).
Layout FitAspect(int w, int h, int W, int H) {
    int64_t pw = W, ph = static_cast<int64_t>(W) * h / w;
    if (ph > H) {
        ph = H;
        pw = static_cast<int64_t>(H) * w / h;
    }
    if (pw < 1) pw = 1;
    if (ph < 1) ph = 1;
    return Layout{static_cast<int>((W - pw) / 2), static_cast<int>((H - ph) / 2), static_cast<int>(pw),
                  static_cast<int>(ph)};
}

class StretchTableTest : public dxtest::ScreenDxTest {
protected:
    void Open(int W, int H, int modeW, int modeH) {
        OpenScreen(("offscreen:" + std::to_string(W) + "x" + std::to_string(H) + "x32").c_str());
        directx_testing::AdapterProfile p = directx_testing::MakeProfile(W, H, 32);
        for (int bpp : {16, 32}) p.modes.push_back({modeW, modeH, bpp});
        directx_testing::SetProfile(p);
    }
    static void Fill(IDirectDrawSurface7* s, int bpp) {
        DDSURFACEDESC2 d = Desc();
        ASSERT_EQ(s->Lock(nullptr, &d, DDLOCK_WAIT, nullptr), DD_OK);
        for (DWORD y = 0; y < d.dwHeight; ++y) {
            uint8_t* row = static_cast<uint8_t*>(d.lpSurface) + y * d.lPitch;
            for (DWORD x = 0; x < d.dwWidth; ++x) {
                if (bpp == 16) reinterpret_cast<uint16_t*>(row)[x] = Source16(x, y);
                else reinterpret_cast<uint32_t*>(row)[x] = Source32(x, y);
            }
        }
        s->Unlock(nullptr);
    }
    // Pixels of an fw x fh reference frame placed at (sx, sy) on the screen
    // that the screen shows otherwise (those off the screen are not
    // looked at); the first few are reported.
    static int Wrong(int bpp, int w, int h, int sx, int sy, int fw, int fh, const Layout& picture) {
        int W = 0, H = 0;
        std::vector<uint32_t> screen;
        EXPECT_TRUE(TestReadScreen(&W, &H, &screen));
        int wrong = 0;
        for (int y = 0; y < fh; ++y)
            for (int x = 0; x < fw; ++x) {
                if (sx + x < 0 || sx + x >= W || sy + y < 0 || sy + y >= H) continue;
                const uint32_t want = Reference(bpp, w, h, picture.x, picture.y, picture.w, picture.h, x, y);
                const uint32_t got = screen[static_cast<size_t>(sy + y) * W + sx + x] & 0xFFFFFF;
                if (got != want && ++wrong <= 3)
                    ADD_FAILURE() << "at (" << x << ", " << y << ") 0x" << std::hex << got << " not 0x" << want;
            }
        return wrong;
    }
};

struct Size {
    int w, h;
};

// Full-screen flips of a mode to a screen of another size.
TEST_F(StretchTableTest, AFlipToAnotherScreenSizeShowsTheReferencePicture) {
    const struct {
        Size mode, screen;
    } table[] = {
        {{1, 1}, {3, 2}},              // one pixel filling a picture
        {{640, 480}, {1, 1}},          // a screen of one pixel
        {{640, 480}, {1366, 768}},     // odd factor, bars of odd width
        {{640, 480}, {3840, 2160}},    // six times the pixels
        {{640, 480}, {1000, 1001}},    // narrower than 4:3: bars above and below
        {{800, 600}, {1920, 1080}},
        {{1920, 1080}, {1280, 1024}},  // smaller than the mode: every column not sampled
        {{1280, 720}, {1280, 1024}},   // same width, only rows stretched
    };
    for (const auto& t : table)
        for (int bpp : {16, 32}) {
            SCOPED_TRACE(std::to_string(t.mode.w) + "x" + std::to_string(t.mode.h) + "x" + std::to_string(bpp) + " on " +
                         std::to_string(t.screen.w) + "x" + std::to_string(t.screen.h));
            Open(t.screen.w, t.screen.h, t.mode.w, t.mode.h);
            HWND w = MakeWindow(WS_EX_TOPMOST, 0, 0, t.screen.w, t.screen.h);
            IDirectDraw7* dd = MakeDirectDraw(DDSCL_FULLSCREEN | DDSCL_EXCLUSIVE);
            ASSERT_EQ(dd->SetCooperativeLevel(w, DDSCL_FULLSCREEN | DDSCL_EXCLUSIVE), DD_OK);
            ASSERT_EQ(dd->SetDisplayMode(t.mode.w, t.mode.h, bpp, 0, 0), DD_OK);
            IDirectDrawSurface7 *primary = nullptr, *back = nullptr;
            ASSERT_TRUE(MakeFlipChain(dd, &primary, &back));
            // Twice: the second flip reuses the layout the first made.
            for (int flip = 0; flip < 2; ++flip) {
                Fill(back, bpp);
                ASSERT_EQ(primary->Flip(nullptr, DDFLIP_WAIT), DD_OK);
                EXPECT_EQ(Wrong(bpp, t.mode.w, t.mode.h, 0, 0, t.screen.w, t.screen.h,
                                FitAspect(t.mode.w, t.mode.h, t.screen.w, t.screen.h)),
                          0);
            }
            back->Release();
            primary->Release();
            dd->SetCooperativeLevel(w, DDSCL_NORMAL);
            dd->Release();
            DestroyWindow(w);
            window = nullptr;
        }
}

// Windowed Blts of a whole source stretched to a window of another size
// (no aspect kept, no bars), the window partly off the screen's left edge.
TEST_F(StretchTableTest, AStretchedWindowedBltShowsTheReferencePicture) {
    const struct {
        Size source, window;
    } table[] = {
        {{640, 480}, {100, 75}},    // a preview-sized window smaller than the source
        {{640, 480}, {1366, 768}},
        {{7, 3}, {1, 1}},
        {{1, 1}, {33, 17}},
        {{333, 111}, {1000, 37}},   // wider, but fewer rows
    };
    for (const auto& t : table)
        for (int bpp : {16, 32}) {
            SCOPED_TRACE(std::to_string(t.source.w) + "x" + std::to_string(t.source.h) + "x" + std::to_string(bpp) +
                         " into " + std::to_string(t.window.w) + "x" + std::to_string(t.window.h));
            const int W = t.window.w + 8, H = t.window.h + 4;
            Open(W, H, 640, 480);
            HWND w = MakeWindow(0, -3, 2, t.window.w, t.window.h);
            IDirectDraw7* dd = MakeDirectDraw();
            ASSERT_EQ(dd->SetCooperativeLevel(w, DDSCL_NORMAL), DD_OK);
            IDirectDrawSurface7* primary = MakeClippedPrimary(dd, w);
            ASSERT_NE(primary, nullptr);
            IDirectDrawSurface7* src = MakeTarget(dd, t.source.w, t.source.h, bpp);
            Fill(src, bpp);
            RECT to{-3, 2, -3 + t.window.w, 2 + t.window.h};
            ASSERT_EQ(primary->Blt(&to, src, nullptr, DDBLT_WAIT, nullptr), DD_OK);
            EXPECT_EQ(Wrong(bpp, t.source.w, t.source.h, -3, 2, t.window.w, t.window.h,
                            Layout{0, 0, t.window.w, t.window.h}),
                      0);
            src->Release();
            primary->Release();
            dd->Release();
            DestroyWindow(w);
            window = nullptr;
        }
}

// The Blt between two surfaces (no display involved) follows the same rule.
TEST_F(StretchTableTest, AStretchBetweenSurfacesFollowsTheReference) {
    const struct {
        Size from, to;
    } table[] = {{{640, 480}, {1366, 768}}, {{640, 480}, {100, 75}}, {{1, 1}, {5, 3}}, {{333, 111}, {1000, 37}}};
    for (const auto& t : table)
        for (int bpp : {16, 32}) {
            SCOPED_TRACE(std::to_string(t.from.w) + "x" + std::to_string(t.from.h) + " to " + std::to_string(t.to.w) +
                         "x" + std::to_string(t.to.h) + " at " + std::to_string(bpp));
            IDirectDraw7* dd = MakeDirectDraw();
            IDirectDrawSurface7* src = MakeTarget(dd, t.from.w, t.from.h, bpp);
            IDirectDrawSurface7* dst = MakeTarget(dd, t.to.w, t.to.h, 32);
            Fill(src, bpp);
            ASSERT_EQ(dst->Blt(nullptr, src, nullptr, DDBLT_WAIT, nullptr), DD_OK);
            DDSURFACEDESC2 d = Desc();
            ASSERT_EQ(dst->Lock(nullptr, &d, DDLOCK_WAIT, nullptr), DD_OK);
            int wrong = 0;
            for (int y = 0; y < t.to.h; ++y)
                for (int x = 0; x < t.to.w; ++x) {
                    const uint32_t got =
                        reinterpret_cast<const uint32_t*>(static_cast<uint8_t*>(d.lpSurface) + y * d.lPitch)[x];
                    const uint32_t want = Reference(bpp, t.from.w, t.from.h, 0, 0, t.to.w, t.to.h, x, y);
                    wrong += (got & 0xFFFFFF) != want;
                }
            dst->Unlock(nullptr);
            EXPECT_EQ(wrong, 0);
            dst->Release();
            src->Release();
            dd->Release();
        }
}

}  // namespace
