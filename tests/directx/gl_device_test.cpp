// The hardware device over OpenGL ES, on whatever GL this machine has (here
// Mesa's llvmpipe, which PLONKADE_GL=on accepts): the court it draws against
// the software device's, the fall-back ladder with the GL device present and
// with each GL failure, a lost context mid-run, and a frame's allocations.
//
// The two devices cannot match bit for bit (GL's fill rule and its float
// interpolation differ from the rasteriser's integer planes along edges), so
// the pictures are compared with a tolerance that the faults which matter
// break: at most 0.1 % of the pixels off by more than 24 in a channel, and a
// PSNR of at least 50 dB (llvmpipe gives 0 % and 68 - 77 dB). A half-pixel
// shift gives 1.4 % and 27 dB, a light sum clamped after interpolation
// instead of per vertex 0.3 % and 40 dB, back faces lit as front ones 1.1 %
// and 23 dB, the opposite winding culled 27 % and 11 dB.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <windows.h>

#include <cmath>
#include <vector>

#include "../driver/saver_start.h"
#include "../render/allocation_counter.h"
#include "court_frames.h"
#include "court_scene.h"
#include "device_framework.h"
#include "driver.h"
#include "dx_fixture.h"
#include "math3d.h"
#include "options.h"
#include "render.h"
#include "testing/platform_testing.h"

namespace dxt = directx_testing;

namespace {

struct Difference {
    double offShare;  // pixels off by more than 24 in some channel
    double psnr;
};

Difference Compare(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
    size_t off = 0;
    double squares = 0.0;
    for (size_t i = 0; i < a.size(); ++i) {
        int worst = 0;
        for (int shift : {0, 8, 16}) {
            const int d = static_cast<int>((a[i] >> shift) & 0xFF) - static_cast<int>((b[i] >> shift) & 0xFF);
            worst = std::max(worst, std::abs(d));
            squares += static_cast<double>(d) * d;
        }
        off += worst > 24;
    }
    const double mse = squares / (3.0 * static_cast<double>(a.size()));
    return {static_cast<double>(off) / static_cast<double>(a.size()),
            mse == 0.0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse)};
}

// XRGB8888 of a surface's pixels (RGB565 widened by bit replication).
std::vector<uint32_t> Widened(const std::vector<uint32_t>& raw, int bpp) {
    std::vector<uint32_t> out;
    out.reserve(raw.size());
    for (uint32_t p : raw) {
        if (bpp == 32) {
            out.push_back(p & 0xFFFFFF);
            continue;
        }
        const uint32_t r = (p >> 11) & 31, g = (p >> 5) & 63, b = p & 31;
        out.push_back(((r << 3 | r >> 2) << 16) | ((g << 2 | g >> 4) << 8) | (b << 3 | b >> 2));
    }
    return out;
}

class GlDeviceTest : public dxtest::DxTest {
protected:
    void SetUp() override {
        DxTest::SetUp();
        if (!dxt::GlDeviceAvailable()) GTEST_SKIP() << "no OpenGL ES 3 device can be made here";
    }
    void TearDown() override {
        FreeSphereMesh();
        DxTest::TearDown();
    }

    // The court after `frames` frames on the hardware or the software device.
    std::vector<uint32_t> Court(bool hardware, int w, int h, int bpp, int frames) {
        IDirectDraw7* dd = MakeDirectDraw();
        IDirectDrawSurface7* target =
            MakeTarget(dd, w, h, bpp, hardware ? DDSCAPS_VIDEOMEMORY : DDSCAPS_SYSTEMMEMORY);
        EXPECT_EQ(dxt::OnGl(target), hardware);
        IDirect3DDevice7* dev = MakeDevice(dd, target, hardware ? IID_IDirect3DHALDevice : IID_IDirect3DRGBDevice);
        if (!dev) return {};
        dxtest::DrawCourtFrames(dev, w, h, frames);
        std::vector<uint32_t> pixels = Widened(ReadPixels(target), bpp);
        FreeSphereMesh();
        dev->Release();
        target->Release();
        dd->Release();
        return pixels;
    }
};

TEST_F(GlDeviceTest, CourtMatchesTheSoftwareDeviceAtBothDepths) {
    dxt::SetProfile(dxt::WithGlDevice(dxt::MakeProfile(640, 480, 32)));
    for (int bpp : {16, 32}) {
        SCOPED_TRACE(bpp);
        const std::vector<uint32_t> software = Court(false, 320, 240, bpp, 300);
        const std::vector<uint32_t> hardware = Court(true, 320, 240, bpp, 300);
        ASSERT_EQ(software.size(), hardware.size());
        const Difference d = Compare(software, hardware);
        printf("court on GL at %d bits: %.3f %% of pixels off by more than 24, PSNR %.1f dB\n", bpp,
               100.0 * d.offShare, d.psnr);
        EXPECT_LE(d.offShare, 0.001);
        EXPECT_GE(d.psnr, 50.0);
        // Something was drawn: a black picture would match a black one.
        int lit = 0;
        for (uint32_t p : hardware) lit += p != 0;
        EXPECT_GT(lit, static_cast<int>(hardware.size() / 10));
    }
}

// The hardware device draws a run of draws of one mesh as one instanced
// draw. Whatever happens between two of them that is not the world
// transform or the material (a light, a render state, the mesh's own bytes,
// a read of the target) must show as it does on the software device.
TEST_F(GlDeviceTest, DrawsOfOneMeshKeepWhatChangesBetweenThem) {
    dxt::SetProfile(dxt::WithGlDevice(dxt::MakeProfile(640, 480, 32)));
    enum Between { Nothing, LightColour, AmbientState, CullMode, MeshBytes, LockedRead, ShadeMode };
    const struct {
        const char* what;
        Between between;
    } cases[] = {
        {"nothing", Nothing},         {"a light's colour", LightColour}, {"the ambient render state", AmbientState},
        {"the cull mode", CullMode},  {"the mesh's bytes", MeshBytes},   {"a Lock of the target", LockedRead},
        {"the shade mode", ShadeMode},
    };
    auto draw = [](bool hardware, Between between) {
        IDirectDraw7* dd = MakeDirectDraw();
        IDirectDrawSurface7* target = MakeTarget(dd, 96, 64, 32, hardware ? DDSCAPS_VIDEOMEMORY : DDSCAPS_SYSTEMMEMORY);
        IDirect3DDevice7* dev = MakeDevice(dd, target, hardware ? IID_IDirect3DHALDevice : IID_IDirect3DRGBDevice);
        std::vector<uint32_t> pixels;
        if (!dev) return pixels;
        D3DMATRIX m;
        MakeIdentity(m);
        dev->SetTransform(D3DTRANSFORMSTATE_VIEW, &m);
        MakePerspective(m, 1.0f, 96.0f / 64.0f, 0.5f, 100.0f);
        dev->SetTransform(D3DTRANSFORMSTATE_PROJECTION, &m);
        D3DLIGHT7 light{};
        light.dltType = D3DLIGHT_POINT;
        light.dcvDiffuse = {1.0f, 1.0f, 1.0f, 1.0f};
        light.dvPosition = {0.0f, 0.0f, -2.0f};
        light.dvRange = D3DLIGHT_RANGE_MAX;
        light.dvAttenuation0 = 1.0f;
        dev->SetLight(0, &light);
        dev->LightEnable(0, TRUE);
        dev->SetRenderState(D3DRENDERSTATE_LIGHTING, TRUE);
        dev->SetRenderState(D3DRENDERSTATE_AMBIENT, 0x00202020);
        dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
        // A quad facing the camera, its two triangles wound opposite ways.
        D3DVERTEX quad[4] = {};
        const float corner[4][2] = {{-1, -1}, {-1, 1}, {1, -1}, {1, 1}};
        for (int i = 0; i < 4; ++i) {
            quad[i].x = corner[i][0];
            quad[i].y = corner[i][1];
            quad[i].nz = -1.0f;
        }
        WORD indices[6] = {0, 1, 2, 1, 2, 3};
        dev->SetRenderState(D3DRENDERSTATE_CULLMODE, D3DCULL_NONE);
        dev->BeginScene();
        for (int i = 0; i < 4; ++i) {
            if (i == 2) {
                switch (between) {
                    case Nothing: break;
                    case LightColour:
                        light.dcvDiffuse = {1.0f, 0.2f, 0.0f, 1.0f};
                        dev->SetLight(0, &light);
                        break;
                    case AmbientState: dev->SetRenderState(D3DRENDERSTATE_AMBIENT, 0x00006000); break;
                    case CullMode: dev->SetRenderState(D3DRENDERSTATE_CULLMODE, D3DCULL_CW); break;
                    case MeshBytes:
                        for (D3DVERTEX& v : quad) v.y *= 0.5f;
                        break;
                    case LockedRead: {
                        DDSURFACEDESC2 d = Desc();
                        target->Lock(nullptr, &d, DDLOCK_WAIT, nullptr);
                        target->Unlock(nullptr);
                        break;
                    }
                    case ShadeMode: dev->SetRenderState(D3DRENDERSTATE_SHADEMODE, D3DSHADE_FLAT); break;
                }
            }
            D3DMATERIAL7 mat{};
            mat.dcvDiffuse = {0.3f + 0.2f * i, 0.9f - 0.2f * i, 0.5f, 1.0f};
            mat.dcvAmbient = {1.0f, 1.0f, 1.0f, 1.0f};
            dev->SetMaterial(&mat);
            MakeIdentity(m);
            m._41 = -3.3f + 2.2f * i;
            m._42 = (i & 1) ? 0.6f : -0.6f;
            m._43 = 6.0f;
            dev->SetTransform(D3DTRANSFORMSTATE_WORLD, &m);
            dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, D3DFVF_VERTEX, quad, 4, indices, 6, 0);
        }
        dev->EndScene();
        pixels = Widened(ReadPixels(target), 32);
        dev->Release();
        target->Release();
        dd->Release();
        return pixels;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<uint32_t> software = draw(false, c.between);
        const std::vector<uint32_t> hardware = draw(true, c.between);
        ASSERT_EQ(software.size(), hardware.size());
        const Difference d = Compare(software, hardware);
        EXPECT_LE(d.offShare, 0.001) << d.psnr << " dB";
        EXPECT_GE(d.psnr, 50.0);
        int lit = 0;
        for (uint32_t p : software) lit += p != 0;
        EXPECT_GT(lit, static_cast<int>(software.size() / 5));
    }
}

TEST_F(GlDeviceTest, LockReadsBackAndUnlockWritesBack) {
    dxt::SetProfile(dxt::WithGlDevice(dxt::MakeProfile(640, 480, 32)));
    IDirectDraw7* dd = MakeDirectDraw();
    IDirectDrawSurface7* target = MakeTarget(dd, 64, 32, 32, DDSCAPS_VIDEOMEMORY);
    IDirect3DDevice7* dev = MakeDevice(dd, target, IID_IDirect3DHALDevice);
    ASSERT_NE(dev, nullptr);
    // GL clears; the processor reads it, writes one pixel, and GL draws over
    // only part of the target: the written pixel must survive the upload.
    ASSERT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0x00336699, 1.0f, 0), D3D_OK);
    std::vector<uint32_t> px = ReadPixels(target);
    EXPECT_EQ(px[0] & 0xFFFFFF, 0x336699u);
    EXPECT_EQ(px.back() & 0xFFFFFF, 0x336699u);
    DDSURFACEDESC2 d = Desc();
    ASSERT_EQ(target->Lock(nullptr, &d, DDLOCK_WAIT, nullptr), DD_OK);
    static_cast<uint32_t*>(d.lpSurface)[5] = 0x00FF0000;
    target->Unlock(nullptr);
    D3DRECT right{32, 0, 64, 32};
    ASSERT_EQ(dev->Clear(1, &right, D3DCLEAR_TARGET, 0x0000FF00, 1.0f, 0), D3D_OK);
    px = ReadPixels(target);
    EXPECT_EQ(px[5] & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(px[4] & 0xFFFFFF, 0x336699u);
    EXPECT_EQ(px[40] & 0xFFFFFF, 0x00FF00u);
    dev->Release();
    target->Release();
    dd->Release();
}

TEST_F(GlDeviceTest, BltBetweenMemoriesUploadsAndReadsBack) {
    dxt::SetProfile(dxt::WithGlDevice(dxt::MakeProfile(640, 480, 32)));
    IDirectDraw7* dd = MakeDirectDraw();
    IDirectDrawSurface7* system = MakeTarget(dd, 64, 32, 32);
    IDirectDrawSurface7* video = MakeTarget(dd, 64, 32, 32, DDSCAPS_VIDEOMEMORY);
    IDirect3DDevice7* dev = MakeDevice(dd, video, IID_IDirect3DHALDevice);
    ASSERT_NE(dev, nullptr);
    DDBLTFX fx{};
    fx.dwSize = sizeof(fx);
    fx.dwFillColor = 0x00AA5500;
    ASSERT_EQ(system->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx), DD_OK);
    // Up: GL then draws over half of it and must keep the other half.
    ASSERT_EQ(video->Blt(nullptr, system, nullptr, DDBLT_WAIT, nullptr), DD_OK);
    D3DRECT right{32, 0, 64, 32};
    ASSERT_EQ(dev->Clear(1, &right, D3DCLEAR_TARGET, 0x000000FF, 1.0f, 0), D3D_OK);
    // Down: what GL drew reaches system memory.
    ASSERT_EQ(system->Blt(nullptr, video, nullptr, DDBLT_WAIT, nullptr), DD_OK);
    const std::vector<uint32_t> px = ReadPixels(system);
    EXPECT_EQ(px[0] & 0xFFFFFF, 0xAA5500u);
    EXPECT_EQ(px[31 * 64 + 31] & 0xFFFFFF, 0xAA5500u);
    EXPECT_EQ(px[32] & 0xFFFFFF, 0x0000FFu);
    EXPECT_EQ(px.back() & 0xFFFFFF, 0x0000FFu);
    dev->Release();
    video->Release();
    system->Release();
    dd->Release();
}

// A depth fill Blt must reach the depth GL tests against, as it reaches the
// software device's: a quad behind the filled depths is hidden there and
// drawn where the fill did not go.
TEST_F(GlDeviceTest, DepthFillBltHidesWhatIsBehindOnBothDevices) {
    dxt::SetProfile(dxt::WithGlDevice(dxt::MakeProfile(640, 480, 32)));
    for (bool hardware : {false, true}) {
        SCOPED_TRACE(hardware ? "hardware" : "software");
        IDirectDraw7* dd = MakeDirectDraw();
        const DWORD memory = hardware ? DDSCAPS_VIDEOMEMORY : DDSCAPS_SYSTEMMEMORY;
        IDirectDrawSurface7* target = MakeTarget(dd, 64, 32, 32, memory);
        DDSURFACEDESC2 zd = Desc();
        zd.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
        zd.dwWidth = 64;
        zd.dwHeight = 32;
        zd.ddsCaps.dwCaps = DDSCAPS_ZBUFFER | memory;
        zd.ddpfPixelFormat = dxt::DepthFormat(16, 0xFFFF);
        IDirectDrawSurface7* depth = nullptr;
        ASSERT_EQ(dd->CreateSurface(&zd, &depth, nullptr), DD_OK);
        ASSERT_EQ(target->AddAttachedSurface(depth), DD_OK);
        EXPECT_EQ(dxt::OnGl(depth), hardware);
        IDirect3DDevice7* dev = MakeDevice(dd, target, hardware ? IID_IDirect3DHALDevice : IID_IDirect3DRGBDevice);
        ASSERT_NE(dev, nullptr);
        ASSERT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0), D3D_OK);
        DDBLTFX fx{};
        fx.dwSize = sizeof(fx);
        fx.dwFillColor = 0;  // the nearest depth
        RECT left{0, 0, 32, 32};
        ASSERT_EQ(depth->Blt(&left, nullptr, nullptr, DDBLT_DEPTHFILL | DDBLT_WAIT, &fx), DD_OK);
        struct Vertex {
            float x, y, z, rhw;
            DWORD colour;
        };
        Vertex quad[4] = {{-1, -1, 0.5f, 1, 0xFFFFFF}, {65, -1, 0.5f, 1, 0xFFFFFF}, {-1, 33, 0.5f, 1, 0xFFFFFF},
                          {65, 33, 0.5f, 1, 0xFFFFFF}};
        dev->SetRenderState(D3DRENDERSTATE_ZENABLE, D3DZB_TRUE);
        dev->SetRenderState(D3DRENDERSTATE_ZFUNC, D3DCMP_LESSEQUAL);
        dev->SetRenderState(D3DRENDERSTATE_CULLMODE, D3DCULL_NONE);
        ASSERT_EQ(dev->BeginScene(), D3D_OK);
        ASSERT_EQ(dev->DrawPrimitive(D3DPT_TRIANGLESTRIP, D3DFVF_XYZRHW | D3DFVF_DIFFUSE, quad, 4, 0), D3D_OK);
        ASSERT_EQ(dev->EndScene(), D3D_OK);
        const std::vector<uint32_t> px = ReadPixels(target);
        EXPECT_EQ(px[5 * 64 + 3] & 0xFFFFFF, 0u);
        EXPECT_EQ(px[20 * 64 + 30] & 0xFFFFFF, 0u);
        EXPECT_EQ(px[5 * 64 + 40] & 0xFFFFFF, 0xFFFFFFu);
        EXPECT_EQ(px[20 * 64 + 60] & 0xFFFFFF, 0xFFFFFFu);
        dev->Release();
        depth->Release();
        target->Release();
        dd->Release();
    }
}

// The saver's own set-up and frames with the GL device in the adapter.
class GlLadderTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("PLONKADE_GL", "on", 1);
        StartSaverTest();
        if (!dxt::GlDeviceAvailable()) GTEST_SKIP() << "no OpenGL ES 3 device can be made here";
    }
    void TearDown() override {
        if (window && IsWindow(window)) DestroyWindow(window);
        dxt::LiveCounts live = dxt::Live();
        EXPECT_EQ(live.directDraws + live.surfaces + live.devices + live.clippers, 0);
        unsetenv("PLONKADE_GL");
        dxt::Reset();
        dxt::DropGlContext();
        TestResetPlatform();
    }

    void Run() {
        window = CreateWindowExA(WS_EX_TOPMOST, "WindowsScreenSaverClass", "Screen Saver", WS_POPUP | WS_VISIBLE, 0,
                                 0, 800, 600, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(window, nullptr);
        ASSERT_EQ(g_driver.sceneReady, 1);
    }
    // The court is dark for its first frames.
    void Frames(int n) {
        for (int i = 0; i < n; ++i) AppSaverProc(window, WM_TIMER, 1, 0);
    }
    void Stop() {
        DestroyWindow(window);
        window = nullptr;
    }

    // Share of the screen that is not black.
    static double LitShare() {
        int w = 0, h = 0;
        std::vector<uint32_t> px;
        if (!TestReadScreen(&w, &h, &px) || px.empty()) return 0.0;
        size_t lit = 0;
        for (uint32_t p : px) lit += (p & 0xFFFFFF) != 0;
        return static_cast<double>(lit) / static_cast<double>(px.size());
    }

    bool OnHardware() const {
        return g_driver.framework && g_driver.framework->memoryPlacement == DDSCAPS_VIDEOMEMORY &&
               dxt::OnGl(g_driver.framework->backBuffer);
    }

    HWND window = nullptr;
};

TEST_F(GlLadderTest, DefaultSettingsDrawOnTheHardwareDeviceAtTheDesktopMode) {
    Run();
    EXPECT_TRUE(OnHardware());
    EXPECT_TRUE((dxt::CurrentMode() == dxt::Mode{800, 600, 32}));
    Frames(40);
    EXPECT_EQ(g_driver.framework->PresentFrame(), DD_OK);
    EXPECT_GT(LitShare(), 0.1) << "the court reaches the screen";
    Stop();
}

TEST_F(GlLadderTest, EachGlFailureAtSetUpFallsBack) {
    struct Case {
        const char* what;
        dxt::Call call;
        int count;
        bool hardware;
        int width, height, bpp;
    } cases[] = {
        {"no EGL display: software at 640 x 480 x 16", dxt::Call::GlDisplay, -1, false, 640, 480, 16},
        {"no context: software at 640 x 480 x 16", dxt::Call::GlContext, -1, false, 640, 480, 16},
        {"no framebuffer ever: software at 640 x 480 x 16", dxt::Call::GlFramebuffer, -1, false, 640, 480, 16},
        {"the first chain's framebuffer fails: hardware at 16 bits", dxt::Call::GlFramebuffer, 1, true, 800, 600, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dxt::Reset();
        dxt::DropGlContext();
        dxt::InjectFailure(c.call, E_FAIL, 0, c.count);
        Run();
        EXPECT_EQ(OnHardware(), c.hardware);
        EXPECT_TRUE((dxt::CurrentMode() == dxt::Mode{c.width, c.height, c.bpp}));
        Frames(40);
        EXPECT_GT(LitShare(), 0.05);
        Stop();
    }
}

TEST_F(GlLadderTest, SoftwareOnlySettingRasterisesInSoftwareWhereGlIs) {
    g_options.useHardware = 0;
    Run();
    // The desktop mode's chain sits in video memory, but not in GL.
    EXPECT_EQ(g_driver.framework->memoryPlacement, static_cast<DWORD>(DDSCAPS_SYSTEMMEMORY));
    EXPECT_FALSE(dxt::OnGl(g_driver.framework->backBuffer));
    EXPECT_FALSE(dxt::OnGl(g_driver.framework->primarySurface));
    EXPECT_TRUE((dxt::CurrentMode() == dxt::Mode{800, 600, 32}));
    Frames(40);
    EXPECT_GT(LitShare(), 0.1);
    Stop();
}

TEST_F(GlLadderTest, AutoOffersNoSoftwareRenderer) {
    if (!dxt::GlRendererIsSoftware()) GTEST_SKIP() << "this machine's GL is a hardware one";
    setenv("PLONKADE_GL", "auto", 1);
    dxt::Reset();
    EXPECT_FALSE(dxt::DefaultProfile().hardware);
    // llvmpipe's threads and memory would otherwise stay for the whole run.
    EXPECT_FALSE(dxt::GlContextHeld()) << "a renderer that is turned down is let go";
    Run();
    EXPECT_FALSE(OnHardware());
    EXPECT_TRUE((dxt::CurrentMode() == dxt::Mode{640, 480, 16})) << "the ladder as on a machine without a GPU";
    Stop();
    setenv("PLONKADE_GL", "off", 1);
    dxt::Reset();
    EXPECT_FALSE(dxt::DefaultProfile().hardware);
}

TEST_F(GlLadderTest, ALostContextRecoversOrGoesOnInSystemMemory) {
    for (bool newContext : {true, false}) {
        SCOPED_TRACE(newContext ? "a new context is made" : "no new context can be made");
        dxt::Reset();
        Run();
        ASSERT_TRUE(OnHardware());
        AppSaverProc(window, WM_TIMER, 1, 0);
        dxt::InjectFailure(dxt::Call::GlContextLost, E_FAIL, 0, 1);
        if (!newContext) dxt::InjectFailure(dxt::Call::GlContext, E_FAIL, 0, -1);
        // The loss shows as lost surfaces; the driver restores them.
        EXPECT_EQ(g_driver.framework->PresentFrame(), DDERR_SURFACELOST);
        g_driver.framework->RecoverSurfaces();
        Frames(40);
        EXPECT_EQ(g_driver.framework->PresentFrame(), DD_OK);
        EXPECT_EQ(dxt::OnGl(g_driver.framework->backBuffer), newContext);
        EXPECT_GT(LitShare(), 0.1) << "never a black screen";
        Stop();
    }
}

TEST_F(GlLadderTest, AFrameAllocatesNothing) {
    g_options.numberOfBalls = 500;
    Run();
    ASSERT_TRUE(OnHardware());
    for (int i = 0; i < 3; ++i) AppSaverProc(window, WM_TIMER, 1, 0);  // first uses grow what they need
    const long before = AllocationCount();
    AppSaverProc(window, WM_TIMER, 1, 0);
    EXPECT_EQ(AllocationCount(), before);
    Stop();
}

}  // namespace
