// Pixels drawn by the software device on small targets: the fill rule,
// culling, Gouraud colours, point lighting, near-plane clipping, the 16-bit
// dither, draw order without depth, and bad numbers staying inside the
// viewport.
#include <cmath>
#include <limits>

#include "dx_fixture.h"

namespace dxtest {
namespace {

// The member order is the contract: D3D reads these vertices by the layout kTLFvf implies,
// position with rhw first and then the diffuse colour, so a field added or moved here needs a
// matching flag there.
struct TLVertex {
    float x, y, z, rhw;
    D3DCOLOR diffuse;
};
constexpr DWORD kTLFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE;

// The default normal points to -z, back at an eye at the origin looking down +z, so a light at the
// eye strikes the vertex head on. Both texture coordinates stay zero.
D3DVERTEX V(float x, float y, float z, float nx = 0, float ny = 0, float nz = -1) {
    return {x, y, z, nx, ny, nz, 0, 0};
}

// A test calls Open once, before anything else; it fills the pointers that the draw and read
// helpers use unchecked. Positions in DrawTL are already in pixels, while those in Draw pass
// through transform, lighting and clipping.
class RasterTest : public DxTest {
protected:
    void Open(int w, int h, int bpp, bool depthFirst = false) {
        dd = MakeDirectDraw();
        target = MakeTarget(dd, w, h, bpp);
        // The depth surface has to be attached before the device is made, because the device's
        // initial D3DRENDERSTATE_ZENABLE depends on whether the target has one at that moment.
        if (depthFirst) {
            depth = MakeDepth(dd, w, h);
            ASSERT_EQ(target->AddAttachedSurface(depth), DD_OK);
        }
        device = MakeDevice(dd, target);
        width = w;
        height = h;
    }
    // Release runs from the device down to the DirectDraw object, since each may hold references
    // to what was made before it. The expected zero counts catch a leaked reference. The null
    // checks let a test that stopped halfway through Open still clean up.
    void TearDown() override {
        if (device) {
            EXPECT_EQ(device->Release(), 0u);
        }
        if (depth) depth->Release();
        if (target) {
            EXPECT_EQ(target->Release(), 0u);
        }
        if (dd) {
            EXPECT_EQ(dd->Release(), 0u);
        }
        DxTest::TearDown();
    }
    // The list is taken by value because DrawPrimitive wants a non-const pointer. A failed ASSERT
    // leaves only this helper, so the calling test carries on to its own pixel checks.
    void DrawTL(std::vector<TLVertex> verts) {
        ASSERT_EQ(device->BeginScene(), D3D_OK);
        EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLELIST, kTLFvf, verts.data(), static_cast<DWORD>(verts.size()), 0),
                  D3D_OK);
        device->EndScene();
    }
    void Draw(std::vector<D3DVERTEX> v) {
        ASSERT_EQ(device->BeginScene(), D3D_OK);
        EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLELIST, D3DFVF_VERTEX, v.data(), static_cast<DWORD>(v.size()), 0),
                  D3D_OK);
        device->EndScene();
    }
    // With no rectangles given the clear covers the whole viewport, and only its colour: a test
    // that uses depth must clear that itself.
    void Clear(D3DCOLOR c = 0) { device->Clear(0, nullptr, D3DCLEAR_TARGET, c, 1.0f, 0); }
    // Pixels are compared with a zero top byte, so a vertex colour of 0xFFFFFFFF is counted as
    // 0xFFFFFF.
    int Count(uint32_t value) {
        int n = 0;
        for (uint32_t p : ReadPixels(target)) n += p == value;
        return n;
    }
    // Each call reads the whole target again, so loops over many pixels take one ReadPixels copy
    // instead. The rows are packed at width pixels, without the surface's pitch.
    uint32_t At(int x, int y) { return ReadPixels(target)[y * width + x]; }
    // Row vectors: depth becomes z * _33 + _43 and w becomes z. With 1 and 100, z = 1 gives 1.0101
    // - 1.0101 = 0, and z = 100 gives 99.99 / 100, about 1 before rounding. farZ must differ from
    // nearZ.
    void SetPerspective(float nearZ, float farZ) {
        D3DMATRIX p{};
        p._11 = p._22 = 1.0f;  // 90 degrees
        p._33 = farZ / (farZ - nearZ);
        p._34 = 1.0f;
        p._43 = -nearZ * farZ / (farZ - nearZ);
        device->SetTransform(D3DTRANSFORMSTATE_PROJECTION, &p);
    }

    IDirectDraw7* dd = nullptr;
    IDirectDrawSurface7* target = nullptr;
    IDirectDrawSurface7* depth = nullptr;
    IDirect3DDevice7* device = nullptr;
    int width = 0, height = 0;
};

TEST_F(RasterTest, FillRuleExamples) {
    Open(8, 8, 32);
    const D3DCOLOR W = 0xFFFFFFFF;
    // Pixel centres lie on whole coordinates, and left and top edges are included while right and
    // bottom ones are not. The diagonal is a left edge here, so rows 0 to 4 hold 5 + 4 + 3 + 2 + 1
    // = 15 pixels.
    DrawTL({{0, 0, 0, 1, W}, {5, 0, 0, 1, W}, {5, 5, 0, 1, W}});
    EXPECT_EQ(Count(0xFFFFFF), 15);
    Clear();
    // The other half of the square has the same diagonal as a right edge and loses it: 0 + 1 + 2 +
    // 3 + 4 = 10 pixels.
    DrawTL({{0, 5, 0, 1, W}, {0, 0, 0, 1, W}, {5, 5, 0, 1, W}});
    EXPECT_EQ(Count(0xFFFFFF), 10);
    Clear();
    // The square as two triangles: 25 pixels, each exactly once.
    DrawTL({{0, 0, 0, 1, 0xFF0000}, {5, 0, 0, 1, 0xFF0000}, {5, 5, 0, 1, 0xFF0000}});
    DrawTL({{0, 5, 0, 1, 0x00FF00}, {0, 0, 0, 1, 0x00FF00}, {5, 5, 0, 1, 0x00FF00}});
    std::vector<uint32_t> px = ReadPixels(target);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            // Pixels on the diagonal, x == y, must stay red: the green triangle drawn second would
            // overwrite them if both triangles owned the shared edge.
            uint32_t want = x >= 5 || y >= 5 ? 0 : (x >= y ? 0xFF0000 : 0x00FF00);
            EXPECT_EQ(px[y * 8 + x], want) << x << "," << y;
        }
    // Sub-pixel positions: a 2x2 square shifted by a quarter pixel covers 4 pixels.
    Clear();
    // From 0.25 to 2.25 the whole coordinates inside are 1 and 2 on each axis, hence 2 x 2 pixels.
    DrawTL({{0.25f, 0.25f, 0, 1, W}, {2.25f, 0.25f, 0, 1, W}, {2.25f, 2.25f, 0, 1, W},
            {0.25f, 0.25f, 0, 1, W}, {2.25f, 2.25f, 0, 1, W}, {0.25f, 2.25f, 0, 1, W}});
    EXPECT_EQ(Count(0xFFFFFF), 4);
    EXPECT_EQ(At(1, 1), 0xFFFFFFu);
    EXPECT_EQ(At(2, 2), 0xFFFFFFu);
}

TEST_F(RasterTest, CullingOfEachWinding) {
    Open(8, 8, 32);
    const D3DCOLOR W = 0xFFFFFFFF;
    // Screen y grows downwards, so right and then down-left is clockwise. Swapping the last two
    // vertices below turns the same triangle the other way.
    const TLVertex cw[3] = {{0, 0, 0, 1, W}, {8, 0, 0, 1, W}, {0, 8, 0, 1, W}};
    const struct {
        DWORD mode;
        bool drawsClockwise, drawsCounter;
    } cases[] = {{D3DCULL_CCW, true, false}, {D3DCULL_CW, false, true}, {D3DCULL_NONE, true, true}};
    for (const auto& c : cases) {
        device->SetRenderState(D3DRENDERSTATE_CULLMODE, c.mode);
        Clear();
        DrawTL({cw[0], cw[1], cw[2]});
        EXPECT_EQ(Count(0xFFFFFF) > 0, c.drawsClockwise) << c.mode;
        Clear();
        DrawTL({cw[0], cw[2], cw[1]});
        EXPECT_EQ(Count(0xFFFFFF) > 0, c.drawsCounter) << c.mode;
    }
    // Degenerate triangles draw nothing in any mode.
    Clear();
    // D3DCULL_NONE is still set from the last case, so it is the zero area and not culling that
    // must keep these collinear points off the target.
    DrawTL({{0, 0, 0, 1, W}, {4, 4, 0, 1, W}, {8, 8, 0, 1, W}});
    EXPECT_EQ(Count(0xFFFFFF), 0);
}

TEST_F(RasterTest, GouraudInterpolatesVertexColours) {
    Open(16, 16, 32);
    DrawTL({{0, 0, 0, 1, 0xFFFF0000}, {15, 0, 0, 1, 0xFF00FF00}, {0, 15, 0, 1, 0xFF0000FF}});
    EXPECT_EQ(At(0, 0), 0xFF0000u);
    // A third of the way along both axes each vertex weighs 1/3, and 255 / 3 = 85 = 0x55 in every
    // channel.
    EXPECT_EQ(At(5, 5), 0x555555u);
    EXPECT_EQ(At(0, 14) & 0xFF, 0xEEu);  // 14/15 of blue
    device->SetRenderState(D3DRENDERSTATE_SHADEMODE, D3DSHADE_FLAT);
    DrawTL({{0, 0, 0, 1, 0xFF00FF00}, {15, 0, 0, 1, 0xFFFF0000}, {0, 15, 0, 1, 0xFF0000FF}});
    // The hypotenuse x + y = 15 is excluded, leaving 15 + 14 + ... + 1 = 120 pixels. No clear is
    // needed, as this triangle covers the same pixels as the one before.
    EXPECT_EQ(Count(0x00FF00), 120);  // flat: the first vertex's colour everywhere
}

TEST_F(RasterTest, PointLightAtAKnownDistance) {
    Open(32, 32, 32);
    SetPerspective(1.0f, 100.0f);
    // The scene's stage-0 set-up, with no texture bound, must not change the colour.
    device->SetTexture(0, nullptr);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    device->SetRenderState(D3DRENDERSTATE_SHADEMODE, D3DSHADE_FLAT);
    D3DMATERIAL7 m{};
    m.dcvDiffuse = {0.2f, 0.4f, 0.6f, 1.0f};
    m.dcvAmbient = {0.5f, 0.5f, 0.5f, 1.0f};
    m.dcvEmissive = {0.0f, 0.0f, 0.2f, 0.0f};
    device->SetMaterial(&m);
    auto light = [](float z, float range, float ambient, float diffuse) {
        D3DLIGHT7 l{};
        l.dltType = D3DLIGHT_POINT;
        l.dcvDiffuse = {diffuse, diffuse, diffuse, 0};
        l.dcvAmbient = {ambient, ambient, ambient, 0};
        l.dvPosition = {0, 0, z};
        l.dvRange = range;
        l.dvAttenuation1 = 0.05f;
        return l;
    };
    // First vertex on the axis at distance 10, facing the light; flat shading shows its colour.
    const std::vector<D3DVERTEX> tri = {V(0, 0, 10), V(5, 0, 10), V(0, -5, 10)};
    struct Case {
        const char* what;
        D3DLIGHT7 l;
        int lights;
        uint32_t want;
    } cases[] = {
        // att = 1 / (0.05 * 10) = 2: diffuse 2 * Cd, ambient 0.5 * 2 * 0.2, emissive on blue.
        {"distance 10", light(0, D3DLIGHT_RANGE_MAX, 0.2f, 1.0f), 1, 0x99FFFF},
        {"beyond range", light(0, 5.0f, 0.2f, 1.0f), 1, 0x000033},
        // At the light's position the guard gives full diffuse colour, N.L 1.
        {"at the light", light(10, D3DLIGHT_RANGE_MAX, 0.0f, 1.0f), 1, 0x3366CC},
        // Forty lights of 1/40 each at the light's position add up to one.
        {"forty lights", light(10, D3DLIGHT_RANGE_MAX, 0.0f, 1.0f / 40), 40, 0x3366CC},
    };
    // The first case sums to red 0.4 + 0.2 = 0.6, or 153 = 0x99, green 0.8 + 0.2 = 1, and blue 1.2
    // + 0.2 + 0.2, which clamps to 0xFF. Beyond the range only emissive blue is left, 0.2 * 255 =
    // 51 = 0x33.
    for (const Case& c : cases) {
        for (int i = 0; i < c.lights; ++i) {
            D3DLIGHT7 l = c.l;
            device->SetLight(i, &l);
            device->LightEnable(i, TRUE);
        }
        Clear();
        Draw(tri);
        EXPECT_EQ(At(18, 18), c.want) << c.what;
        // Every light is switched off again, so no case adds to the next and the ambient check
        // after the loop starts with none enabled.
        for (int i = 0; i < 40; ++i) device->LightEnable(i, FALSE);
    }
    // Lighting on and no light enabled: only emissive and global ambient.
    device->SetRenderState(D3DRENDERSTATE_AMBIENT, 0x00666666);  // 0.4 * ambient 0.5 = 0.2
    Clear();
    Draw(tri);
    // Ambient gives 0.2 in each channel and emissive adds 0.2 to blue: 0x33, 0x33, 0x66.
    EXPECT_EQ(At(18, 18), 0x333366u);
}

TEST_F(RasterTest, FloorCrossingTheNearPlaneIsClipped) {
    Open(32, 32, 32);
    SetPerspective(1.0f, 100.0f);
    device->SetRenderState(D3DRENDERSTATE_LIGHTING, FALSE);
    // Two corners lie behind the eye. Divided by their negative w without clipping, they would
    // land at row 16 + 16 / -5 = 12.8, above the horizon.
    const D3DVERTEX p0 = V(-10, -1, -5), p1 = V(10, -1, -5), p2 = V(10, -1, 20), p3 = V(-10, -1, 20);
    Draw({p0, p3, p1, p1, p3, p2});  // wound clockwise seen from above, as the court's floor
    std::vector<uint32_t> px = ReadPixels(target);
    for (int y = 0; y <= 16; ++y)
        for (int x = 0; x < 32; ++x) EXPECT_EQ(px[y * 32 + x], 0u) << "above the horizon " << x << "," << y;
    // Row 24 shows the floor at z = 2, where its half width of 10 far exceeds the 2 in view, so
    // whole rows are covered. Rows 17 to 23 are left unchecked, because the far edge does not fill
    // the width.
    for (int y = 24; y < 32; ++y)
        for (int x = 0; x < 32; ++x) EXPECT_EQ(px[y * 32 + x], 0xFFFFFFu) << "near floor " << x << "," << y;
}

TEST_F(RasterTest, SixteenBitDitherPattern) {
    Open(8, 8, 16);
    D3DMATERIAL7 m{};
    m.dcvEmissive = {0.5f, 0.5f, 0.5f, 1.0f};  // 15.5 of 31, 31.5 of 63
    device->SetMaterial(&m);
    // No projection is set, so these are clip coordinates and the quad fills the target exactly.
    const std::vector<D3DVERTEX> quad = {V(-1, 1, 0.5f), V(1, 1, 0.5f), V(1, -1, 0.5f),
                                         V(-1, 1, 0.5f), V(1, -1, 0.5f), V(-1, -1, 0.5f)};
    Draw(quad);
    for (uint32_t p : ReadPixels(target)) EXPECT_EQ(p, (16u << 11) | (32u << 5) | 16u);  // rounded
    device->SetRenderState(D3DRENDERSTATE_DITHERENABLE, TRUE);
    Draw(quad);
    static const int bayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
    std::vector<uint32_t> px = ReadPixels(target);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            // The fraction is one half in all three channels, so the eight cells of 8 or more
            // round up and the other eight round down. Pixel (0,0) has 0 and stores 15, 31, 15;
            // pixel (1,0) has 8 and stores 16, 32, 16.
            uint32_t up = bayer[y & 3][x & 3] >= 8;
            EXPECT_EQ(px[y * 8 + x], ((15 + up) << 11) | ((31 + up) << 5) | (15 + up)) << x << "," << y;
        }
}

TEST_F(RasterTest, DrawOrderDecidesWithDepthOff) {
    Open(8, 8, 32, /*depthFirst=*/true);
    DWORD z = 0;
    device->GetRenderState(D3DRENDERSTATE_ZENABLE, &z);
    // Without depth testing on at the start, the first half of the test would prove nothing.
    ASSERT_EQ(z, static_cast<DWORD>(D3DZB_TRUE));
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
    const D3DCOLOR R = 0xFFFF0000, G = 0xFF00FF00;
    auto square = [](float zv, D3DCOLOR c) {
        return std::vector<TLVertex>{{0, 0, zv, 1, c}, {8, 0, zv, 1, c}, {8, 8, zv, 1, c},
                                               {0, 0, zv, 1, c}, {8, 8, zv, 1, c}, {0, 8, zv, 1, c}};
    };
    DrawTL(square(0.2f, R));
    DrawTL(square(0.6f, G));  // behind: the depth test keeps red
    EXPECT_EQ(Count(0xFF0000), 64);
    device->SetRenderState(D3DRENDERSTATE_ZENABLE, D3DZB_FALSE);
    DrawTL(square(0.9f, G));  // order alone decides now
    EXPECT_EQ(Count(0x00FF00), 64);
    // Nearer after farther, following farther after nearer: the later square wins both ways.
    DrawTL(square(0.1f, R));
    EXPECT_EQ(Count(0xFF0000), 64);
}

TEST_F(RasterTest, BadNumbersStayInsideTheViewport) {
    Open(32, 32, 32);
    DDSURFACEDESC2 d = Desc();
    ASSERT_EQ(target->Lock(nullptr, &d, DDLOCK_WAIT, nullptr), DD_OK);
    // A known fill makes any stray write outside the viewport visible.
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(d.lpSurface) + y * d.lPitch)[x] = 0xDEADBE;
    target->Unlock(nullptr);
    D3DVIEWPORT7 vp{8, 8, 16, 16, 0.0f, 1.0f};
    device->SetViewport(&vp);
    // Neither winding may be culled, so that every bad triangle gets as far as it can.
    device->SetRenderState(D3DRENDERSTATE_CULLMODE, D3DCULL_NONE);
    SetPerspective(0.5f, 1000.0f);
    // All attenuation factors stay zero, so the attenuation divisor is zero at every distance, not
    // only at the light.
    D3DLIGHT7 l{};
    l.dltType = D3DLIGHT_POINT;
    l.dcvDiffuse = {1, 1, 1, 0};
    l.dvRange = D3DLIGHT_RANGE_MAX;
    l.dvPosition = {1, 1, 5};  // exactly at a vertex below
    device->SetLight(0, &l);
    device->LightEnable(0, TRUE);
    D3DMATERIAL7 m{};
    m.dcvDiffuse = {1, 1, 1, 1};
    device->SetMaterial(&m);
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    Draw({V(nan, 0, 5), V(1, 0, 5), V(0, 1, 5),        // not a number
          V(inf, 0, 5), V(1, 0, 5), V(0, -inf, 5),     // infinities
          V(1e30f, 1e30f, 5), V(-1e30f, 3, 5), V(0, -1e30f, 1e30f),
          V(1, 1, 5), V(1, 1, 5), V(1, 1, 5),          // a point, at the light
          V(0, 0, 0), V(0, 0, 0), V(1, 0, 0),          // on the eye
          V(1, 1, 5), V(2, 1, 5), V(1, 2, 5),          // vertex at the light
          V(-1e6f, -1e6f, 2), V(1e6f, -1e6f, 2), V(0, 1e6f, 2)});  // huge, covers the viewport
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    TLVertex huge[3] = {{-1e9f, -1e9f, 0.5f, 1, 0xFF00FF00}, {1e9f, -1e9f, 0.5f, 1, 0xFF00FF00},
                        {0, 1e9f, 0.5f, 1, 0xFF00FF00}};
    TLVertex bad[3] = {{nan, 0, 0, 1, 0}, {inf, inf, 0, 1, 0}, {0, 1e38f, 0, 1, 0}};
    device->DrawPrimitive(D3DPT_TRIANGLELIST, kTLFvf, bad, 3, 0);
    // Slivers with opposite colours at the corners: huge colour gradients.
    TLVertex sliver[6] = {{8, 8, 0, 1, 0xFFFF0000}, {24, 8.01f, 0, 1, 0xFF00FF00}, {8, 8.02f, 0, 1, 0xFF0000FF},
                          {8, 9, 0, 1, 0xFFFFFFFF}, {23.99f, 23.99f, 0, 1, 0}, {8.01f, 9.01f, 0, 1, 0xFFFF00FF}};
    // The first sliver goes from full red to full blue over 0.02 of a pixel, a slope of 255 / 0.02
    // = 12750 per row.
    device->DrawPrimitive(D3DPT_TRIANGLELIST, kTLFvf, sliver, 6, 0);
    // Drawn last to cover the whole viewport, so the expected inside is plain green whatever the
    // bad triangles left there.
    device->DrawPrimitive(D3DPT_TRIANGLELIST, kTLFvf, huge, 3, 0);
    device->EndScene();
    std::vector<uint32_t> px = ReadPixels(target);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            bool inside = x >= 8 && x < 24 && y >= 8 && y < 24;
            if (inside)
                EXPECT_EQ(px[y * 32 + x], 0x00FF00u) << x << "," << y;
            else
                EXPECT_EQ(px[y * 32 + x], 0xDEADBEu) << x << "," << y;
        }
}

}  // namespace
}  // namespace dxtest
