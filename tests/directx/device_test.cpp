// The software device's state: defaults of a new device, state kept and
// returned, viewport checks, Clear, scenes and caps; and a lit draw that
// gives the same pixels on the vector light loops as on the portable one.
#include <cmath>

#include "dx_fixture.h"

namespace dxtest {
namespace {

// Runs a software device against one small offscreen target and checks what it stores, refuses and
// draws. The fixture builds the DirectDraw object, then the 32x16 target, then the device, and
// lets them go in reverse order. Each last Release must return 0, so a test has to give up every
// reference it takes. Pixel tests clear or draw and then read the target back as raw values. The
// last two tests draw the same geometry twice by different routes and compare the two images
// whole.
class DeviceTest : public DxTest {
protected:
    // The base set-up runs first, so the objects are made under the known adapter profile.
    void SetUp() override {
        DxTest::SetUp();
        dd = MakeDirectDraw();
        target = MakeTarget(dd, 32, 16, 32);
        device = MakeDevice(dd, target);
    }
    // The base tear-down runs last because it counts the live objects, which must all be gone by
    // then.
    void TearDown() override {
        EXPECT_EQ(device->Release(), 0u);
        EXPECT_EQ(target->Release(), 0u);
        EXPECT_EQ(dd->Release(), 0u);
        DxTest::TearDown();
    }
    IDirectDraw7* dd = nullptr;
    IDirectDrawSurface7* target = nullptr;
    IDirect3DDevice7* device = nullptr;
};

TEST_F(DeviceTest, NewDeviceDefaults) {
    const struct {
        D3DRENDERSTATETYPE state;
        DWORD value;
    } states[] = {
        {D3DRENDERSTATE_ZENABLE, D3DZB_FALSE},
        {D3DRENDERSTATE_FILLMODE, D3DFILL_SOLID},
        {D3DRENDERSTATE_SHADEMODE, D3DSHADE_GOURAUD},
        {D3DRENDERSTATE_ZWRITEENABLE, TRUE},
        {D3DRENDERSTATE_ZFUNC, D3DCMP_LESSEQUAL},
        {D3DRENDERSTATE_ALPHABLENDENABLE, FALSE},
        {D3DRENDERSTATE_SRCBLEND, D3DBLEND_ONE},
        {D3DRENDERSTATE_DESTBLEND, D3DBLEND_ZERO},
        {D3DRENDERSTATE_CULLMODE, D3DCULL_CCW},
        {D3DRENDERSTATE_DITHERENABLE, FALSE},
        {D3DRENDERSTATE_SPECULARENABLE, FALSE},
        {D3DRENDERSTATE_FOGENABLE, FALSE},
        {D3DRENDERSTATE_CLIPPING, TRUE},
        {D3DRENDERSTATE_LIGHTING, TRUE},
        {D3DRENDERSTATE_AMBIENT, 0},
        {D3DRENDERSTATE_COLORVERTEX, TRUE},
        {D3DRENDERSTATE_LOCALVIEWER, TRUE},
        {D3DRENDERSTATE_NORMALIZENORMALS, FALSE},
        {D3DRENDERSTATE_DIFFUSEMATERIALSOURCE, D3DMCS_COLOR1},
        {D3DRENDERSTATE_AMBIENTMATERIALSOURCE, D3DMCS_MATERIAL},
        {D3DRENDERSTATE_TEXTUREFACTOR, 0xFFFFFFFF},
    };
    for (const auto& s : states) {
        // A filler that matches no expected value in the table, so a getter that returns D3D_OK
        // without writing is caught.
        DWORD v = 12345;
        ASSERT_EQ(device->GetRenderState(s.state, &v), D3D_OK);
        EXPECT_EQ(v, s.value) << "state " << s.state;
    }
    const struct {
        DWORD stage;
        D3DTEXTURESTAGESTATETYPE state;
        DWORD value;
    } stages[] = {
        {0, D3DTSS_COLOROP, D3DTOP_MODULATE},     {0, D3DTSS_COLORARG1, D3DTA_TEXTURE},
        {0, D3DTSS_COLORARG2, D3DTA_CURRENT},     {0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1},
        {0, D3DTSS_MINFILTER, D3DTFN_POINT},      {0, D3DTSS_MAGFILTER, D3DTFG_POINT},
        {1, D3DTSS_COLOROP, D3DTOP_DISABLE},      {1, D3DTSS_TEXCOORDINDEX, 1},
    };
    for (const auto& s : stages) {
        DWORD v = 12345;
        ASSERT_EQ(device->GetTextureStageState(s.stage, s.state, &v), D3D_OK);
        EXPECT_EQ(v, s.value);
    }
    for (auto t : {D3DTRANSFORMSTATE_WORLD, D3DTRANSFORMSTATE_VIEW, D3DTRANSFORMSTATE_PROJECTION}) {
        D3DMATRIX m;
        ASSERT_EQ(device->GetTransform(t, &m), D3D_OK);
        const float* f = &m._11;
        // The matrix is read as 16 floats in a row. Indices 0, 5, 10 and 15 are the diagonal, so
        // this asks for an exact identity.
        for (int i = 0; i < 16; ++i) EXPECT_EQ(f[i], i % 5 == 0 ? 1.0f : 0.0f);
    }
    D3DVIEWPORT7 vp;
    device->GetViewport(&vp);
    EXPECT_EQ(vp.dwX, 0u);
    EXPECT_EQ(vp.dwWidth, 32u);
    EXPECT_EQ(vp.dwHeight, 16u);
    EXPECT_EQ(vp.dvMaxZ, 1.0f);
    D3DMATERIAL7 m;
    device->GetMaterial(&m);
    const D3DMATERIAL7 zero{};
    // A comparison of bytes, stricter than one of values: a field holding -0.0f would fail here.
    EXPECT_EQ(std::memcmp(&m, &zero, sizeof(m)), 0);
    D3DLIGHT7 l;
    // A light that was neither set nor enabled has nothing to return. Enabling one is enough to
    // create it, as the next test shows.
    EXPECT_EQ(device->GetLight(0, &l), DDERR_INVALIDPARAMS);
    // Starts as a non-null marker that is never dereferenced, so the check proves that GetTexture
    // writes null for an empty stage.
    IDirectDrawSurface7* tex = reinterpret_cast<IDirectDrawSurface7*>(1);
    device->GetTexture(0, &tex);
    EXPECT_EQ(tex, nullptr);
}

// Sets one item of each kind of state, runs two empty scenes and reads everything back, so a
// BeginScene or EndScene that resets state would show up here.
TEST_F(DeviceTest, StateIsKeptAcrossCallsAndFrames) {
    D3DMATRIX m{};
    m._11 = 2.0f;
    m._42 = -3.0f;
    m._44 = 1.0f;
    ASSERT_EQ(device->SetTransform(D3DTRANSFORMSTATE_VIEW, &m), D3D_OK);
    D3DMATERIAL7 mat{};
    mat.dcvDiffuse = {0.25f, 0.5f, 0.75f, 1.0f};
    device->SetMaterial(&mat);
    // Zero-filled before the few fields are set, so the byte comparison further down has no
    // undefined bytes on this side.
    D3DLIGHT7 light{};
    light.dltType = D3DLIGHT_POINT;
    light.dcvDiffuse = {1, 0, 0, 0};
    light.dvAttenuation1 = 0.5f;
    // Index 39 is the fortieth light, the highest index that the minimum of 40 active lights in
    // the caps test calls for.
    ASSERT_EQ(device->SetLight(39, &light), D3D_OK);
    ASSERT_EQ(device->LightEnable(39, TRUE), D3D_OK);
    device->SetRenderState(D3DRENDERSTATE_DITHERENABLE, TRUE);
    device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    for (int frame = 0; frame < 2; ++frame) {
        ASSERT_EQ(device->BeginScene(), D3D_OK);
        ASSERT_EQ(device->EndScene(), D3D_OK);
    }
    D3DMATRIX got;
    device->GetTransform(D3DTRANSFORMSTATE_VIEW, &got);
    EXPECT_EQ(std::memcmp(&got, &m, sizeof(m)), 0);
    D3DMATERIAL7 gotMat;
    device->GetMaterial(&gotMat);
    EXPECT_EQ(std::memcmp(&gotMat, &mat, sizeof(mat)), 0);
    D3DLIGHT7 gotLight;
    ASSERT_EQ(device->GetLight(39, &gotLight), D3D_OK);
    EXPECT_EQ(std::memcmp(&gotLight, &light, sizeof(light)), 0);
    BOOL on = FALSE;
    device->GetLightEnable(39, &on);
    EXPECT_TRUE(on);
    DWORD v = 0;
    device->GetRenderState(D3DRENDERSTATE_DITHERENABLE, &v);
    EXPECT_EQ(v, static_cast<DWORD>(TRUE));
    device->GetTextureStageState(0, D3DTSS_COLORARG2, &v);
    EXPECT_EQ(v, static_cast<DWORD>(D3DTA_DIFFUSE));

    // An index enabled without SetLight gets the default white directional light.
    ASSERT_EQ(device->LightEnable(5, TRUE), D3D_OK);
    ASSERT_EQ(device->GetLight(5, &gotLight), D3D_OK);
    EXPECT_EQ(gotLight.dltType, D3DLIGHT_DIRECTIONAL);
    EXPECT_EQ(gotLight.dcvDiffuse.r, 1.0f);
    EXPECT_EQ(gotLight.dvDirection.z, 1.0f);

    // Values outside the accepted set are refused with an error. Zero and D3DRENDERSTATE_COUNT
    // probe the two ends of the render state numbers.
    EXPECT_EQ(device->SetRenderState(static_cast<D3DRENDERSTATETYPE>(0), 1), DDERR_INVALIDPARAMS);
    EXPECT_EQ(device->SetRenderState(static_cast<D3DRENDERSTATETYPE>(D3DRENDERSTATE_COUNT), 1), DDERR_INVALIDPARAMS);
    EXPECT_EQ(device->SetTransform(static_cast<D3DTRANSFORMSTATETYPE>(9), &m), DDERR_INVALIDPARAMS);
    EXPECT_EQ(device->SetLight(100000, &light), DDERR_INVALIDPARAMS);
}

TEST_F(DeviceTest, ViewportMustLieInsideTheTarget) {
    // Fits with room to spare: 4 + 20 = 24 of 32 columns and 2 + 10 = 12 of 16 rows.
    D3DVIEWPORT7 good{4, 2, 20, 10, 0.0f, 1.0f};
    ASSERT_EQ(device->SetViewport(&good), D3D_OK);
    // In order: wider than the target, right edge at 30 + 4 = 34, zero width, negative minimum
    // depth, and an x that wraps. In the last, 0xFFFFFFF0 + 0x20 is 0x10 in 32 bits, so a test of
    // the plain sum against 32 would let it through.
    const D3DVIEWPORT7 bad[] = {{0, 0, 33, 16, 0, 1}, {30, 0, 4, 4, 0, 1}, {0, 0, 0, 4, 0, 1},
                                {0, 0, 4, 4, -1.0f, 1.0f}, {0xFFFFFFF0u, 0, 0x20, 4, 0, 1}};
    // The hexadecimal literal is unsigned, and the cast makes it the signed HRESULT that the call
    // returns.
    for (D3DVIEWPORT7 vp : bad) EXPECT_EQ(device->SetViewport(&vp), static_cast<HRESULT>(0x80070057));
    D3DVIEWPORT7 now;
    // A refused viewport must leave the last accepted one in force, not a partly copied one.
    device->GetViewport(&now);
    EXPECT_EQ(std::memcmp(&now, &good, sizeof(now)), 0);
}

TEST_F(DeviceTest, ClearCoversTheViewportOnly) {
    // Covers columns 4 to 11 and rows 2 to 5; the right and bottom edges are exclusive.
    D3DVIEWPORT7 vp{4, 2, 8, 4, 0.0f, 1.0f};
    device->SetViewport(&vp);
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF123456, 1.0f, 0), D3D_OK);
    std::vector<uint32_t> px = ReadPixels(target);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 32; ++x) {
            bool inside = x >= 4 && x < 12 && y >= 2 && y < 6;
            // The target has no alpha mask, and the 0xFF of the clear colour reads back as zero in
            // the top byte. Pixels outside still hold the zero of a new surface.
            EXPECT_EQ(px[y * 32 + x], inside ? 0x123456u : 0u) << x << "," << y;
        }
    // A rectangle is clipped to the viewport.
    D3DRECT r{0, 0, 6, 3};
    // The rectangle spans x 0 to 5 and y 0 to 2, which leaves just pixels (4,2) and (5,2) inside
    // the viewport. The three checks below take one changed pixel, one right of the rectangle and
    // one above the viewport.
    ASSERT_EQ(device->Clear(1, &r, D3DCLEAR_TARGET, 0x00ABCDEF, 1.0f, 0), D3D_OK);
    px = ReadPixels(target);
    EXPECT_EQ(px[2 * 32 + 4], 0xABCDEFu);
    EXPECT_EQ(px[2 * 32 + 6], 0x123456u);
    EXPECT_EQ(px[1 * 32 + 4], 0u);
    // Without a depth buffer a depth clear fails as a whole.
    EXPECT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFFFFFFFF, 1.0f, 0),
              static_cast<HRESULT>(0x8876086C));
    // The colour part was valid on its own, yet it must not have been carried out: the old colour
    // is still there, not white.
    EXPECT_EQ(ReadPixels(target)[2 * 32 + 6], 0x123456u);
}

TEST_F(DeviceTest, ClearOf16BitTargetKeepsTheTopBits) {
    IDirectDrawSurface7* t16 = MakeTarget(dd, 4, 4, 16);
    ASSERT_EQ(device->SetRenderTarget(t16, 0), D3D_OK);
    // Set explicitly so that the clear covers the whole 4x4 surface, whatever viewport was in
    // force before.
    D3DVIEWPORT7 vp{0, 0, 4, 4, 0.0f, 1.0f};
    device->SetViewport(&vp);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF8FC7E3, 1.0f, 0);
    // r 0x8F -> 10001, g 0xC7 -> 110001, b 0xE3 -> 11100
    EXPECT_EQ(ReadPixels(t16)[5], static_cast<uint32_t>((0x11 << 11) | (0x31 << 5) | 0x1C));
    // The first target goes back before the release, so the device no longer uses t16 and its
    // count can reach zero.
    device->SetRenderTarget(target, 0);
    EXPECT_EQ(t16->Release(), 0u);
}

TEST_F(DeviceTest, ScenesNestOnlyOnce) {
    EXPECT_EQ(device->EndScene(), D3DERR_SCENE_NOT_IN_SCENE);
    // All three vertices are zero, so the triangle has no area. The draw calls are tested for
    // their return codes alone.
    D3DVERTEX v[3] = {};
    EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLELIST, D3DFVF_VERTEX, v, 3, 0), D3DERR_SCENE_NOT_IN_SCENE);
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    // The refused second BeginScene leaves the first scene open, which the successful draw after
    // it relies on.
    EXPECT_EQ(device->BeginScene(), D3DERR_SCENE_IN_SCENE);
    EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLELIST, D3DFVF_VERTEX, v, 3, 0), D3D_OK);
    // Index 3 is one past the last of the three vertices. The bad calls are made inside the scene,
    // so the error for drawing outside one cannot hide theirs.
    WORD bad[3] = {0, 1, 3};
    EXPECT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, D3DFVF_VERTEX, v, 3, bad, 3, 0), DDERR_INVALIDPARAMS);
    // Two vertices do make a valid line, so it is the primitive type itself that is refused.
    EXPECT_EQ(device->DrawPrimitive(D3DPT_LINELIST, D3DFVF_VERTEX, v, 2, 0), D3DERR_INVALIDPRIMITIVETYPE);
    // This format has no position bits, without which a vertex cannot be placed.
    EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLELIST, 0x1, v, 3, 0), D3DERR_INVALIDVERTEXFORMAT);
    EXPECT_EQ(device->EndScene(), D3D_OK);
}

TEST_F(DeviceTest, CapsComeFromTheProfile) {
    D3DDEVICEDESC7 d;
    ASSERT_EQ(device->GetCaps(&d), D3D_OK);
    EXPECT_GE(d.dwMaxActiveLights, 40u);
    // Checked as absent first, so that finding the bit at the end proves it came from the changed
    // profile.
    EXPECT_FALSE(d.dpcTriCaps.dwRasterCaps & D3DPRASTERCAPS_ZBUFFERLESSHSR);
    EXPECT_TRUE(d.dpcTriCaps.dwRasterCaps & D3DPRASTERCAPS_DITHER);
    EXPECT_TRUE(d.deviceGUID == IID_IDirect3DRGBDevice);
    EXPECT_FALSE(d.dwDevCaps & D3DDEVCAPS_HWRASTERIZATION);

    auto p = directx_testing::MakeProfile(640, 480, 32);
    p.rasterCaps |= D3DPRASTERCAPS_ZBUFFERLESSHSR;
    // The profile changes while the device is alive, so GetCaps must look at the current one
    // rather than at a copy made at creation. The fixture sets its own profile again before the
    // next test.
    directx_testing::SetProfile(p);
    ASSERT_EQ(device->GetCaps(&d), D3D_OK);
    EXPECT_TRUE(d.dpcTriCaps.dwRasterCaps & D3DPRASTERCAPS_ZBUFFERLESSHSR);
}

// A grid facing the camera under point lights placed around its box: one in
// front (every vertex in range: the vector loop's plain case), one whose
// range ends inside the grid, one on a vertex in the grid's own plane, one
// general light, and a faint far one that drops out. Then the same grid with
// a world * view so large that its camera-space positions overflow while
// its clip-space ones do not. The vector paths must give the portable
// path's pixels in both.
TEST_F(DeviceTest, LitGridDrawsTheSameOnEveryLightPath) {
    constexpr int kSide = 9;
    D3DVERTEX v[kSide * kSide];
    for (int r = 0; r < kSide; ++r)
        for (int c = 0; c < kSide; ++c) {
            D3DVERTEX& p = v[r * kSide + c];
            p = {};
            // Steps of 0.5 from -2 to 2 in both directions, all at z = 5, with normals pointing
            // back at the camera.
            p.x = -2.0f + c * 0.5f;
            p.y = -2.0f + r * 0.5f;
            p.z = 5.0f;
            p.nz = -1.0f;
        }
    std::vector<WORD> ix;
    for (int r = 0; r + 1 < kSide; ++r)
        for (int c = 0; c + 1 < kSide; ++c) {
            // Each cell becomes the triangles a, b, d and b, d + 1, d, which wind the same way.
            // The 8x8 cells give 128 triangles and 384 indices.
            const WORD a = static_cast<WORD>(r * kSide + c), b = static_cast<WORD>(a + 1), d = static_cast<WORD>(a + kSide);
            ix.insert(ix.end(), {a, b, d, b, static_cast<WORD>(d + 1), d});
        }
    D3DMATRIX proj{};
    // Clip x is 2x, clip z is z - 0.5 and w is z. A corner at x = 2, z = 5 lands at 4 / 5 = 0.8,
    // so the grid stays inside the view and needs no clipping.
    proj._11 = proj._22 = 2.0f;
    proj._33 = 1.0f;
    proj._34 = 1.0f;
    proj._43 = -0.5f;
    D3DMATERIAL7 mat{};
    mat.dcvDiffuse = {1.0f, 1.0f, 1.0f, 1.0f};
    device->SetMaterial(&mat);
    device->SetRenderState(D3DRENDERSTATE_CULLMODE, D3DCULL_NONE);
    // The second light reaches the vertex one step of 1.0 away in x (distance 1.118) but not the
    // one a further 0.5 up (1.225), as its range is 1.2. The third sits exactly on the vertex in
    // row 5, column 2, where the distance is zero.
    const struct {
        float x, y, z, range, a0, a1, a2;
    } lights[] = {
        {0.0f, 0.0f, 4.0f, D3DLIGHT_RANGE_MAX, 0.0f, 0.5f, 0.0f},
        {1.0f, 1.0f, 4.5f, 1.2f, 0.0f, 0.3f, 0.0f},
        {-1.0f, 0.5f, 5.0f, D3DLIGHT_RANGE_MAX, 0.0f, 0.4f, 0.0f},
        {0.5f, -1.5f, 4.0f, 3.0f, 0.2f, 0.1f, 0.05f},
        {0.0f, 0.0f, -500.0f, D3DLIGHT_RANGE_MAX, 0.0f, 1.0f, 0.0f},
    };
    for (DWORD k = 0; k < 5; ++k) {
        D3DLIGHT7 L{};
        L.dltType = D3DLIGHT_POINT;
        // Each light gets its own mix, red rising from 0.3 to 0.7 and green falling from 0.8 to
        // 0.4, so a mixed-up light changes the sums.
        L.dcvDiffuse = {0.3f + 0.1f * k, 0.8f - 0.1f * k, 0.5f, 1.0f};
        L.dvPosition = {lights[k].x, lights[k].y, lights[k].z};
        L.dvRange = lights[k].range;
        L.dvAttenuation0 = lights[k].a0;
        L.dvAttenuation1 = lights[k].a1;
        L.dvAttenuation2 = lights[k].a2;
        ASSERT_EQ(device->SetLight(k, &L), D3D_OK);
        ASSERT_EQ(device->LightEnable(k, TRUE), D3D_OK);
    }
    // At z = 5 the world matrix gives 5e38, beyond the largest float, so camera-space z is
    // infinite. The product of the two matrices is about 2 and 1 on the diagonal, so clip space
    // matches the plain scene as long as the matrices are multiplied before the vertex.
    D3DMATRIX huge{}, tiny = proj;
    huge._11 = huge._22 = huge._33 = 1e38f;
    huge._44 = 1.0f;
    tiny._11 = tiny._22 = 2e-38f;
    tiny._33 = tiny._34 = 1e-38f;
    const struct {
        const D3DMATRIX* world;
        const D3DMATRIX* projection;
    } scenes[] = {{nullptr, &proj}, {&huge, &tiny}};
    for (const auto& scene : scenes) {
        D3DMATRIX identity{};
        identity._11 = identity._22 = identity._33 = identity._44 = 1.0f;
        // A null world stands for the identity. It is set each time round, so neither scene
        // depends on the order of the table.
        device->SetTransform(D3DTRANSFORMSTATE_WORLD, scene.world ? const_cast<D3DMATRIX*>(scene.world) : &identity);
        device->SetTransform(D3DTRANSFORMSTATE_PROJECTION, const_cast<D3DMATRIX*>(scene.projection));
        std::vector<uint32_t> drawn[2];
        for (int scalar = 0; scalar < 2; ++scalar) {
            // The switch is global to the library: pass 0 draws with the vector loops, pass 1 with
            // the portable ones.
            directx_testing::UseScalarRaster(scalar != 0);
            device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
            ASSERT_EQ(device->BeginScene(), D3D_OK);
            ASSERT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, D3DFVF_VERTEX, v, kSide * kSide, ix.data(),
                                                   static_cast<DWORD>(ix.size()), 0),
                      D3D_OK);
            ASSERT_EQ(device->EndScene(), D3D_OK);
            drawn[scalar] = ReadPixels(target);
        }
        // Back to the vector loops before comparing, so the next scene and later tests do not
        // inherit the portable path.
        directx_testing::UseScalarRaster(false);
        EXPECT_EQ(drawn[0], drawn[1]) << (scene.world ? "overflowing camera space" : "plain scene");
        // Two black images would also be equal. The grid covers about 0.8 x 0.8 of 512 pixels,
        // some 328, so more than 100 lit ones show that it was really drawn. The overflowing scene
        // is held to equality alone.
        if (!scene.world) {
            int lit = 0;
            for (uint32_t p : drawn[0]) lit += (p & 0xFFFFFF) != 0;
            EXPECT_GT(lit, 100);
        }
    }
}

// Vertices transformed together (several to a batch) must come out as they
// do one triangle at a time: the same triangles drawn from one indexed list
// and as separate three-vertex draws give the same pixels, with vertices
// outside every plane, behind the eye, at w = 0 and not finite among them,
// for positions alone (12-byte vertices, the last read with care) and with
// a colour.
TEST_F(DeviceTest, BatchedVerticesTransformAsSingleOnes) {
    struct ColouredVertex {
        float x, y, z;
        DWORD colour;
    };
    // With the projection below, w equals z and the near plane is at z = 0.5. So z = 0.1 to 0.45
    // falls before the near plane, -1 is behind the eye and 0 gives w = 0.
    const float inf = INFINITY, nan = NAN;
    const float pos[][3] = {{-1.5f, -1.0f, 3.0f}, {1.8f, -0.7f, 2.5f},  {0.2f, 1.6f, 4.0f},  {-3.0f, 0.5f, 2.0f},
                            {2.5f, 2.5f, 1.5f},   {0.0f, -4.0f, 3.0f},  {0.5f, 0.5f, 0.1f},  {-0.5f, 0.3f, -1.0f},
                            {0.3f, -0.2f, 0.0f},  {1.0f, 0.0f, 200.0f}, {nan, 0.0f, 3.0f},   {0.0f, inf, 3.0f},
                            {-0.8f, 0.9f, 1.2f},  {0.9f, 0.8f, 5.0f},   {-0.2f, -0.9f, 2.2f}, {1.2f, 1.1f, 0.7f},
                            {-1.1f, -1.2f, 6.0f}, {0.6f, -0.4f, 1.9f},  {0.02f, -0.03f, 0.3f}, {-0.05f, 0.05f, 0.45f},
                            {0.1f, 0.1f, 0.2f},   {-2.1f, 0.1f, 4.0f},  {0.1f, 2.2f, 4.0f}};
    constexpr int kCount = sizeof(pos) / sizeof(pos[0]);
    std::vector<WORD> ix;
    uint32_t seed = 7;
    for (int t = 0; t < 60; ++t)
        for (int k = 0; k < 3; ++k) {
            // A fixed seed gives the same 60 triangles on every run. The upper bits are used
            // because the low bits of such a generator repeat quickly. An index may occur twice in
            // one triangle, which then has no area.
            seed = seed * 1664525u + 1013904223u;
            ix.push_back(static_cast<WORD>((seed >> 16) % kCount));
        }
    D3DMATRIX proj{};
    proj._11 = proj._22 = 2.0f;
    proj._33 = 1.0f;
    proj._34 = 1.0f;
    proj._43 = -0.5f;
    device->SetTransform(D3DTRANSFORMSTATE_PROJECTION, &proj);
    // Neither format carries a normal, so lighting is off and the vertex colour is used as it is,
    // white where the format has none.
    device->SetRenderState(D3DRENDERSTATE_LIGHTING, FALSE);
    device->SetRenderState(D3DRENDERSTATE_CULLMODE, D3DCULL_NONE);
    // Exactly 23 x 12 = 276 bytes. A four-float load of the last vertex would start at byte 264
    // and end at 280, past the array, which is why this format is tested apart.
    float plain[kCount][3];
    ColouredVertex coloured[kCount];
    for (int i = 0; i < kCount; ++i) {
        std::memcpy(plain[i], pos[i], sizeof plain[i]);
        // The mask keeps the product out of the alpha byte: for i = 8 it is 0x1190D33, cut to
        // 0x190D33. Distinct colours make a swapped vertex visible.
        coloured[i] = {pos[i][0], pos[i][1], pos[i][2], 0xFF000000u | (0x1F3A5Bu * (i + 1) & 0xFFFFFF)};
    }
    const struct {
        DWORD fvf;
        const uint8_t* verts;
        size_t stride;
    } formats[] = {{D3DFVF_XYZ, reinterpret_cast<const uint8_t*>(plain), sizeof plain[0]},
                   {D3DFVF_XYZ | D3DFVF_DIFFUSE, reinterpret_cast<const uint8_t*>(coloured), sizeof coloured[0]}};
    for (const auto& f : formats) {
        std::vector<uint32_t> drawn[2];
        // Pass 0 makes one indexed call with all 180 indices, pass 1 makes 60 calls of three
        // vertices.
        for (int single = 0; single < 2; ++single) {
            device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
            ASSERT_EQ(device->BeginScene(), D3D_OK);
            if (!single) {
                ASSERT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, f.fvf, const_cast<uint8_t*>(f.verts), kCount,
                                                       ix.data(), static_cast<DWORD>(ix.size()), 0),
                          D3D_OK);
            } else {
                // The triangles go in list order. There is no depth test, so later ones paint over
                // earlier ones and another order would change the image.
                for (size_t t = 0; t < ix.size(); t += 3) {
                    // Sized for the larger format. Vertices are packed by the stride of the
                    // current one, so the 12-byte format fills just the first 36 of 48 bytes.
                    uint8_t tri[3 * sizeof(ColouredVertex)];
                    for (int k = 0; k < 3; ++k) std::memcpy(tri + k * f.stride, f.verts + ix[t + k] * f.stride, f.stride);
                    ASSERT_EQ(device->DrawPrimitive(D3DPT_TRIANGLELIST, f.fvf, tri, 3, 0), D3D_OK);
                }
            }
            ASSERT_EQ(device->EndScene(), D3D_OK);
            drawn[single] = ReadPixels(target);
        }
        EXPECT_EQ(drawn[0], drawn[1]) << "vertex format " << f.fvf;
        // Guards against two equal but empty images, as in the grid test.
        int lit = 0;
        for (uint32_t p : drawn[0]) lit += (p & 0xFFFFFF) != 0;
        EXPECT_GT(lit, 50) << "vertex format " << f.fvf;
    }
}

}  // namespace
}  // namespace dxtest
