// Deferred, tiled drawing: a frame drawn deferred has the pixels of the same
// frame drawn at once, whatever crosses the tiles, whoever looks at the
// target and however full the bins get.
#include <stdlib.h>
#include <windows.h>

#include <functional>

#include "directx/software/tiles.h"
#include "dx_fixture.h"
#include "testing/platform_testing.h"

namespace dxtest {
namespace {

using directx::DeferPolicy;

// The field order is the memory layout that kTLFvf announces: four floats for the position, then
// the packed colour. DrawPrimitive reads the array by that code, so the two must change together.
struct TLVertex {
    float x, y, z, rhw;
    D3DCOLOR diffuse;
};
constexpr DWORD kTLFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE;

// 3 x 4 tiles, the last column and row partial.
constexpr int kW = 2 * directx::kTileWidth + 44, kH = 3 * directx::kTileHeight + 8;

// A fixed start value gives the same numbers on each run, so the immediate and the deferred pass
// draw the same triangles. The 32-bit product wraps, which is well defined for unsigned values.
struct Lcg {
    uint32_t s = 12345;
    uint32_t Next() { return s = s * 1664525u + 1013904223u; }
    // Dropping the low 8 bits leaves 24, which a float holds exactly; divided by 2^24 they give a
    // fraction from 0 to just under 1.
    float Range(float lo, float hi) { return lo + (hi - lo) * static_cast<float>(Next() >> 8) / 16777216.0f; }
};

class DeferredTest : public DxTest {
public:  // the cases' lambdas use the helpers
    void SetUp() override {
        DxTest::SetUp();
        directx::g_deferPolicy = DeferPolicy::Always;
    }
    // The policy is a global and would outlive the test, so it goes back to BySize here even when
    // a test has left it at Never.
    void TearDown() override {
        directx::g_deferPolicy = DeferPolicy::BySize;
        DxTest::TearDown();
        TestResetPlatform();
    }

    // An ASSERT in here leaves only this helper, not the test that called it. The depth buffer is
    // attached before the device is made, because a Direct3D 7 device takes its z-buffer from the
    // render target.
    void Open(int bpp, bool withDepth = false) {
        dd = MakeDirectDraw();
        target = MakeTarget(dd, kW, kH, bpp);
        if (withDepth) {
            depth = MakeDepth(dd, kW, kH);
            ASSERT_EQ(target->AddAttachedSurface(depth), DD_OK);
        }
        device = MakeDevice(dd, target);
        // With dithering on, the 16-bit comparisons also cover the dither pattern, not just the
        // colours.
        device->SetRenderState(D3DRENDERSTATE_DITHERENABLE, TRUE);
        // Depth testing starts off even when a depth buffer is attached; a case that wants it
        // turns it on itself.
        device->SetRenderState(D3DRENDERSTATE_ZENABLE, FALSE);
    }
    // Users go before what they use: device, surfaces, then the DirectDraw object. Release returns
    // the references left, so the zeros also show that nothing kept a hidden hold on the target.
    // The device may already be null, when a case has released it itself.
    void Close() {
        if (device) {
            EXPECT_EQ(device->Release(), 0u);
        }
        if (depth) depth->Release();
        EXPECT_EQ(target->Release(), 0u);
        EXPECT_EQ(dd->Release(), 0u);
        // Open sets depth only when asked to, so a stale pointer left here would be released a
        // second time by the next Close.
        device = nullptr;
        depth = target = nullptr;
        dd = nullptr;
    }
    // The last count is in vertices, not triangles: 3 for a single triangle in a list.
    void Draw(const std::vector<TLVertex>& v, D3DPRIMITIVETYPE type = D3DPT_TRIANGLELIST) {
        EXPECT_EQ(device->DrawPrimitive(type, kTLFvf, const_cast<TLVertex*>(v.data()), static_cast<DWORD>(v.size()), 0),
                  D3D_OK);
    }
    // A triangle covering (x, y) in one colour.
    void Mark(int x, int y, D3DCOLOR c, float z = 0.5f) {
        // The long side runs where the offsets from (x, y) add up to 1, so the point itself, at
        // offset 0, lies inside. The corners go clockwise on the screen, which Direct3D's default
        // culling keeps.
        const float fx = static_cast<float>(x), fy = static_cast<float>(y);
        Draw({{fx - 3, fy - 3, z, 1, c}, {fx + 4, fy - 3, z, 1, c}, {fx - 3, fy + 4, z, 1, c}});
    }
    // Reads the whole surface for one pixel, and the index is right only for surfaces kW pixels
    // wide.
    uint32_t At(IDirectDrawSurface7* s, int x, int y) { return ReadPixels(s)[y * kW + x]; }

    IDirectDraw7* dd = nullptr;
    IDirectDrawSurface7* target = nullptr;
    IDirectDrawSurface7* depth = nullptr;
    IDirect3DDevice7* device = nullptr;
};

// Many triangles of every size, crossing tile edges and corners, in several
// viewports and cull modes, between full and partial clears.
void DrawBusyFrame(IDirect3DDevice7* dev, int frame) {
    // The frame number shifts the seed: frames differ from each other, but frame 1 is the same
    // under both policies.
    Lcg rng;
    rng.s += frame;
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0x203040, 1.0f, 0);
    EXPECT_EQ(dev->BeginScene(), D3D_OK);
    std::vector<TLVertex> v;
    auto colour = [&] { return rng.Next() | 0xFF000000u; };
    for (int i = 0; i < 1500; ++i) {
        // Centres near the tile corners half the time.
        float cx = rng.Range(0, kW), cy = rng.Range(0, kH);
        if (i & 1) {
            // The top bit gives 0 or 1, so cx lies within 6 pixels of the first or second vertical
            // tile edge. The top two bits below give 0 to 3, so rows 1 to 4; row edge 4 lies below
            // the target, and those triangles test clipping at the bottom.
            cx = directx::kTileWidth * static_cast<float>(1 + (rng.Next() >> 31)) + rng.Range(-6, 6);
            cy = directx::kTileHeight * static_cast<float>(1 + (rng.Next() >> 30)) + rng.Range(-6, 6);
        }
        // One triangle in 50 reaches up to 400 pixels from its centre, and one in 7 of the others
        // up to 90. Multiples of 50 are even, so the huge ones never get a centre near a tile
        // corner.
        const float size = i % 50 == 0 ? 400.0f : rng.Range(1, i % 7 == 0 ? 90.0f : 20.0f);
        // Initialisers in braces are evaluated left to right, so x, y and colour take their random
        // numbers in a fixed order.
        for (int k = 0; k < 3; ++k)
            v.push_back({cx + rng.Range(-size, size), cy + rng.Range(-size, size), 0.5f, 1.0f, colour()});
    }
    dev->SetRenderState(D3DRENDERSTATE_CULLMODE, D3DCULL_NONE);
    // 1500 counts vertices, so this draws the first 500 of the triangles built above. Their
    // winding is random, hence no culling.
    EXPECT_EQ(dev->DrawPrimitive(D3DPT_TRIANGLELIST, kTLFvf, v.data(), 1500, 0), D3D_OK);
    // The band takes the last 28 pixel columns of the first tile column, the full width of the
    // second and 4 columns of the third.
    D3DRECT band{directx::kTileWidth - 28, 50, 2 * directx::kTileWidth + 4, 140};
    dev->Clear(1, &band, D3DCLEAR_TARGET, 0x808000, 1.0f, 0);
    // Vertices given in screen coordinates are not moved by a viewport, only clipped to it. This
    // one starts 58 pixels before the first vertical tile edge and ends 92 past it, so the clip
    // box itself is split between tiles.
    D3DVIEWPORT7 vp{directx::kTileWidth - 58, 30, 150, 120, 0.0f, 1.0f};
    dev->SetViewport(&vp);
    dev->SetRenderState(D3DRENDERSTATE_CULLMODE, D3DCULL_CCW);
    // As a strip, 900 vertices make 898 triangles whose winding alternates; the fan below makes
    // 598 from 600, all sharing vertex 1200.
    EXPECT_EQ(dev->DrawPrimitive(D3DPT_TRIANGLESTRIP, kTLFvf, v.data() + 300, 900, 0), D3D_OK);
    // The full viewport must be back before the function returns: a Clear without rectangles
    // reaches only as far as the viewport, and the next frame begins with one.
    vp = {0, 0, kW, kH, 0.0f, 1.0f};
    dev->SetViewport(&vp);
    dev->SetRenderState(D3DRENDERSTATE_CULLMODE, D3DCULL_CW);
    EXPECT_EQ(dev->DrawPrimitive(D3DPT_TRIANGLEFAN, kTLFvf, v.data() + 1200, 600, 0), D3D_OK);
    EXPECT_EQ(dev->EndScene(), D3D_OK);
}

// Flat triangles show coverage and order alone; Gouraud ones also that a
// triangle cut by tile edges keeps the colours of the whole one.
TEST_F(DeferredTest, DeferredFramesHaveThePixelsOfImmediateOnes) {
    for (DWORD shade : {D3DSHADE_FLAT, D3DSHADE_GOURAUD})
        for (int bpp : {16, 32}) {
            // Index 0 holds the immediate frame, the reference, and index 1 the deferred one.
            std::vector<uint32_t> frames[2];
            for (int deferred = 0; deferred < 2; ++deferred) {
                directx::g_deferPolicy = deferred ? DeferPolicy::Always : DeferPolicy::Never;
                Open(bpp);
                device->SetRenderState(D3DRENDERSTATE_SHADEMODE, shade);
                // Nothing reads the target between the frames. Each begins with a whole clear, so
                // the pixels compared are those of the last.
                for (int f = 0; f < 3; ++f) DrawBusyFrame(device, f);
                frames[deferred] = ReadPixels(target);
                Close();
            }
            int differ = 0;
            // Counting the differing pixels gives one failure with a total instead of one for each
            // pixel.
            for (size_t i = 0; i < frames[0].size(); ++i) differ += frames[0][i] != frames[1][i];
            EXPECT_EQ(differ, 0) << bpp << "-bit, " << (shade == D3DSHADE_FLAT ? "flat" : "Gouraud");
        }
}

TEST_F(DeferredTest, FullBinsFlushEarlyAndLoseNothing) {
    // More triangles than the command buffer holds in one draw, slivers
    // whose boxes cover every tile until the references run out, and more
    // viewports than the state table holds.
    auto frame = [&] {
        // The lambda leaves a small viewport behind, so this clear covers the whole target only
        // because each run opens a new device.
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
        ASSERT_EQ(device->BeginScene(), D3D_OK);
        device->SetRenderState(D3DRENDERSTATE_CULLMODE, D3DCULL_NONE);
        Lcg rng;
        std::vector<TLVertex> v;
        for (int i = 0; i < directx::kMaxBinCommands + 5000; ++i) {
            float x = rng.Range(0, kW), y = rng.Range(0, kH);
            D3DCOLOR c = rng.Next();
            v.push_back({x, y, 0.5f, 1, c});
            v.push_back({x + 2, y, 0.5f, 1, c});
            v.push_back({x, y + 2, 0.5f, 1, c});
        }
        // 60000 is a multiple of 3, so no triangle is split between two draws, and it stays below
        // Direct3D 7's limit of 65535 vertices a call.
        for (size_t first = 0; first < v.size(); first += 60000)
            Draw(std::vector<TLVertex>(v.begin() + first, v.begin() + std::min(v.size(), first + 60000)));
        v.clear();
        // A sliver takes one reference in each of the 3 x 4 = 12 tiles. The 100 extra ones
        // therefore ask for at least 1189 references more than fit, even after the division rounds
        // down.
        const int slivers = directx::kMaxBinRefs / 12 + 100;
        for (int i = 0; i < slivers; ++i) {
            float o = static_cast<float>(i % 200);
            D3DCOLOR c = rng.Next();
            v.push_back({o, 0, 0.5f, 1, c});
            v.push_back({o + 1.5f, 0, 0.5f, 1, c});
            // The far corner moves back by at most 39 pixels and the last tile column is 44 wide,
            // so the box still ends in that column. At kH it reaches the last row too.
            v.push_back({kW - static_cast<float>(i % 40), kH, 0.5f, 1, c});
        }
        Draw(v);
        // Each viewport differs from the one before; the pairs repeat only after 300 passes. The
        // mark around (150, 100) touches all of them: the first ends at column 149 and row 99, but
        // the triangle starts at (147, 97).
        for (int i = 0; i < directx::kMaxBinStates + 20; ++i) {
            D3DVIEWPORT7 vp{static_cast<DWORD>(i % 150), static_cast<DWORD>(i % 100), 150, 100, 0.0f, 1.0f};
            device->SetViewport(&vp);
            Mark(150, 100, rng.Next() & 0xFFFFFF);
        }
        device->EndScene();
    };
    std::vector<uint32_t> frames[2];
    for (int deferred = 0; deferred < 2; ++deferred) {
        directx::g_deferPolicy = deferred ? DeferPolicy::Always : DeferPolicy::Never;
        Open(32);
        frame();
        frames[deferred] = ReadPixels(target);
        Close();
    }
    int differ = 0;
    for (size_t i = 0; i < frames[0].size(); ++i) differ += frames[0][i] != frames[1][i];
    EXPECT_EQ(differ, 0);
}

// A tile is drawn from its clear colour when a clear covers it whole (the
// last such clear wins, what came before it never shows) and from its old
// pixels otherwise; targets whose rows end inside a tile and off the vector
// width too.
TEST_F(DeferredTest, TilesStartFromTheirLastWholeClearOrTheirOldPixels) {
    // The seed alone fixes the triangles for a given size, so both policies get the same five
    // layers. One triangle in 30 is large enough to cross many pixels of the target.
    auto scatter = [](IDirect3DDevice7* dev, uint32_t seed, int w, int h) {
        Lcg rng;
        rng.s = seed;
        std::vector<TLVertex> v;
        for (int i = 0; i < 300; ++i) {
            const float cx = rng.Range(0, static_cast<float>(w)), cy = rng.Range(0, static_cast<float>(h));
            const float size = i % 30 == 0 ? 200.0f : rng.Range(2, 30);
            for (int k = 0; k < 3; ++k)
                v.push_back({cx + rng.Range(-size, size), cy + rng.Range(-size, size), 0.5f, 1.0f, rng.Next()});
        }
        EXPECT_EQ(dev->DrawPrimitive(D3DPT_TRIANGLELIST, kTLFvf, v.data(), static_cast<DWORD>(v.size()), 0), D3D_OK);
    };
    struct Size {
        int w, h;
    };
    // The second size makes the last tile column 45 pixels wide and the last row 7 high; the third
    // is smaller than a single tile.
    for (Size size : {Size{kW, kH}, Size{kW + 1, kH - 1}, Size{7, 3}})
        for (int bpp : {16, 32}) {
            std::vector<uint32_t> frames[2];
            for (int deferred = 0; deferred < 2; ++deferred) {
                directx::g_deferPolicy = deferred ? DeferPolicy::Always : DeferPolicy::Never;
                // Built by hand because Open knows only the kW x kH size. No depth buffer is made,
                // so depth stays null and Close still fits.
                dd = MakeDirectDraw();
                target = MakeTarget(dd, size.w, size.h, bpp);
                device = MakeDevice(dd, target);
                device->SetRenderState(D3DRENDERSTATE_DITHERENABLE, TRUE);
                device->SetRenderState(D3DRENDERSTATE_ZENABLE, FALSE);
                device->SetRenderState(D3DRENDERSTATE_CULLMODE, D3DCULL_NONE);
                // A whole clear is bounded by the viewport, so it has to span the target at each
                // of the sizes.
                D3DVIEWPORT7 vp{0, 0, static_cast<DWORD>(size.w), static_cast<DWORD>(size.h), 0.0f, 1.0f};
                device->SetViewport(&vp);
                // One scene: old pixels, two whole clears, then clears that
                // cover some tiles whole and others in part.
                device->Clear(0, nullptr, D3DCLEAR_TARGET, 0x102030, 1.0f, 0);
                ASSERT_EQ(device->BeginScene(), D3D_OK);
                scatter(device, 1, size.w, size.h);
                device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000, 1.0f, 0);
                scatter(device, 2, size.w, size.h);
                device->Clear(0, nullptr, D3DCLEAR_TARGET, 0x00FF00, 1.0f, 0);
                scatter(device, 3, size.w, size.h);
                // The first rectangle spans the second tile column's full width and parts of its
                // neighbours; the second stays inside the first tile. On the 7 x 3 target both
                // begin below the last row, so this clear must change nothing there.
                D3DRECT rects[] = {{directx::kTileWidth - 28, 40, 2 * directx::kTileWidth + 34, 150}, {5, 5, 20, 20}};
                device->Clear(2, rects, D3DCLEAR_TARGET, 0x0000FF, 1.0f, 0);
                scatter(device, 4, size.w, size.h);
                ASSERT_EQ(device->EndScene(), D3D_OK);
                // The next scene has no clear: every tile keeps its pixels.
                ASSERT_EQ(device->BeginScene(), D3D_OK);
                // This layer goes over what the first scene left, so pixels lost between the two
                // scenes would show up in the comparison.
                scatter(device, 5, size.w, size.h);
                ASSERT_EQ(device->EndScene(), D3D_OK);
                frames[deferred] = ReadPixels(target);
                Close();
            }
            int differ = 0;
            for (size_t i = 0; i < frames[0].size(); ++i) differ += frames[0][i] != frames[1][i];
            EXPECT_EQ(differ, 0) << size.w << " x " << size.h << ", " << bpp << "-bit";
        }
}

// Each case ends with red at (130, 66) only if pending draws reach the target before something
// else reads it, writes to it or lets go of it. SetUp has chosen Always, so the marks are drawn
// deferred.
TEST_F(DeferredTest, WhatLooksAtTheTargetSeesWhatWasDrawn) {
    // The high byte is zero because the pixels read back are compared with these values whole.
    constexpr D3DCOLOR kRed = 0xFF0000, kBlue = 0x0000FF;
    struct Case {
        const char* name;
        // Draws and observes; returns the pixel at (130, 66) as seen.
        std::function<uint32_t(DeferredTest&)> run;
    };
    const Case cases[] = {
        {"Lock inside the scene",
         [](DeferredTest& t) {
             t.device->BeginScene();
             t.Mark(130, 66, kRed);
             // The read comes before EndScene, so the end of the scene cannot be what brings the
             // mark to the target.
             uint32_t seen = t.At(t.target, 130, 66);
             t.device->EndScene();
             return seen;
         }},
        {"a clear, then Lock",
         [](DeferredTest& t) {
             t.device->Clear(0, nullptr, D3DCLEAR_TARGET, kRed, 1.0f, 0);
             return t.At(t.target, 130, 66);
         }},
        {"Blt from the target",
         [](DeferredTest& t) {
             IDirectDrawSurface7* copy = MakeTarget(t.dd, kW, kH, 32);
             t.device->BeginScene();
             t.Mark(130, 66, kRed);
             // The copy is taken inside the scene, and the check reads the copy: a mark drawn only
             // at EndScene would be missing from it.
             EXPECT_EQ(copy->Blt(nullptr, t.target, nullptr, DDBLT_WAIT, nullptr), DD_OK);
             t.device->EndScene();
             uint32_t seen = t.At(copy, 130, 66);
             copy->Release();
             return seen;
         }},
        {"a colour fill Blt onto the target",
         [](DeferredTest& t) {
             t.device->BeginScene();
             t.Mark(130, 66, kBlue);
             DDBLTFX fx{};
             fx.dwSize = sizeof(fx);
             fx.dwFillColor = kRed;
             // Covers columns 120 to 139 and rows 60 to 69, so (130, 66) is in it. A blue mark
             // drawn after the fill would hide the red.
             RECT r{120, 60, 140, 70};
             EXPECT_EQ(t.target->Blt(&r, nullptr, nullptr, DDBLT_COLORFILL, &fx), DD_OK);
             t.device->EndScene();
             return t.At(t.target, 130, 66);
         }},
        {"another render target",
         [](DeferredTest& t) {
             IDirectDrawSurface7* other = MakeTarget(t.dd, kW, kH, 32);
             t.device->BeginScene();
             t.Mark(130, 66, kRed);
             EXPECT_EQ(t.device->SetRenderTarget(other, 0), D3D_OK);
             t.Mark(130, 66, kBlue);
             EXPECT_EQ(t.device->SetRenderTarget(t.target, 0), D3D_OK);
             t.device->EndScene();
             // One result checks both surfaces: without blue on the other target it is 0, which
             // can never equal red.
             uint32_t seen = t.At(other, 130, 66) == kBlue ? t.At(t.target, 130, 66) : 0;
             other->Release();
             return seen;
         }},
        {"a depth-tested draw between deferred ones",
         [](DeferredTest& t) {
             // With the depth at 1.0 everywhere, the green mark at 0.2 passes the test. The order
             // must stay blue, green, red; a late blue or green would cover the red.
             t.device->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
             t.device->BeginScene();
             t.Mark(130, 66, kBlue);
             t.device->SetRenderState(D3DRENDERSTATE_ZENABLE, TRUE);
             t.Mark(130, 66, 0x00FF00, 0.2f);
             t.device->SetRenderState(D3DRENDERSTATE_ZENABLE, FALSE);
             t.Mark(130, 66, kRed);
             t.device->EndScene();
             return t.At(t.target, 130, 66);
         }},
        {"a second device on the same target",
         [](DeferredTest& t) {
             IDirect3DDevice7* second = MakeDevice(t.dd, t.target);
             second->SetRenderState(D3DRENDERSTATE_ZENABLE, FALSE);
             t.device->BeginScene();
             second->BeginScene();
             t.Mark(130, 66, kBlue);
             // Mark draws through the fixture's device, so swapping the pointers makes the second
             // device draw the red one. They are swapped back so that the scenes end and the
             // releases happen on the right objects.
             std::swap(t.device, second);
             t.Mark(130, 66, kRed);
             std::swap(t.device, second);
             second->EndScene();
             t.device->EndScene();
             second->Release();
             return t.At(t.target, 130, 66);
         }},
        {"the device's release",
         [](DeferredTest& t) {
             t.device->BeginScene();
             t.Mark(130, 66, kRed);
             EXPECT_EQ(t.device->Release(), 0u);
             // Null tells Close that the device is gone, and the target outlives it for the read
             // below.
             t.device = nullptr;
             return t.At(t.target, 130, 66);
         }},
    };
    for (const Case& c : cases) {
        // Each case gets new objects, so no pixels or render states carry over. All get a depth
        // buffer, though only the depth-tested case draws with it.
        Open(32, true);
        EXPECT_EQ(c.run(*this), kRed) << c.name;
        Close();
    }
}

// The screen after a Flip, read from the offscreen display.
TEST_F(DeferredTest, FlipShowsWhatWasDrawnIntoTheBackBuffer) {
    setenv("PLONKADE_DISPLAY", "offscreen:640x480x32", 1);
    TestResetPlatform();
    directx_testing::Reset();
    directx_testing::SetProfile(directx_testing::DefaultProfile());
    WNDCLASSA wc{};
    wc.lpfnWndProc = DefWindowProcA;
    wc.lpszClassName = "DeferredTest";
    RegisterClassA(&wc);
    HWND w = CreateWindowExA(WS_EX_TOPMOST, "DeferredTest", "Screen Saver", WS_POPUP | WS_VISIBLE, 0, 0, 640, 480,
                             nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(w, nullptr);
    dd = MakeDirectDraw(DDSCL_FULLSCREEN | DDSCL_EXCLUSIVE | DDSCL_ALLOWREBOOT);
    // Exclusive mode needs the window, and must be set before the display mode and the flip chain,
    // which depend on it.
    ASSERT_EQ(dd->SetCooperativeLevel(w, DDSCL_FULLSCREEN | DDSCL_EXCLUSIVE | DDSCL_ALLOWREBOOT), DD_OK);
    ASSERT_EQ(dd->SetDisplayMode(640, 480, 32, 0, 0), DD_OK);
    IDirectDrawSurface7* primary = nullptr;
    // target becomes the back buffer, so Mark and the clear draw off screen until the flip.
    ASSERT_TRUE(MakeFlipChain(dd, &primary, &target));
    device = MakeDevice(dd, target);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0x000080, 1.0f, 0);
    device->BeginScene();
    Mark(130, 66, 0xFF0000);
    // Flipping inside the scene: the flip itself must show the draw.
    ASSERT_EQ(primary->Flip(nullptr, DDFLIP_WAIT), DD_OK);
    int sw = 0, sh = 0;
    std::vector<uint32_t> screen;
    ASSERT_TRUE(TestReadScreen(&sw, &sh, &screen));
    // Has to stop the test on failure, since the index below assumes rows of 640 pixels.
    ASSERT_EQ(sw, 640);
    // The top byte is masked off, as it carries no colour. The pixel at (0, 0) lies outside the
    // mark and must show the clear.
    EXPECT_EQ(screen[66 * 640 + 130] & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(screen[0] & 0xFFFFFF, 0x000080u);
    device->EndScene();
    // Taken down by hand instead of with Close, because the primary surface has to go as well
    // before the DirectDraw object can reach a count of 0. Exclusive mode is left while the window
    // still exists.
    EXPECT_EQ(device->Release(), 0u);
    target->Release();
    primary->Release();
    dd->SetCooperativeLevel(w, DDSCL_NORMAL);
    EXPECT_EQ(dd->Release(), 0u);
    device = nullptr;
    target = nullptr;
    dd = nullptr;
    DestroyWindow(w);
}

}  // namespace
}  // namespace dxtest
