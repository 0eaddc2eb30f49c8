// One frame of the ball court on the software device, unpaced: a
// simulation step that uploads 40 lights, the scene's draws (balls below the
// floor, the floor grid, balls above it, then projection and camera), and a
// full-screen flip onto an offscreen screen of the mode's size.
//
// Cases court/<W>x<H>x<BPP>/<balls> report `fps`. The scene is this file's
// own stand-in for the court (same meshes, draw order, materials, lights and
// camera; a simpler ball motion) so the device can be measured on its own.
// After 300 warm-up steps the light pool is in its steady state: lit slots
// fading and free slots near black but not zero.
#include <benchmark/benchmark.h>
#include <d3d.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "directx/raster.h"
#include "testing/directx_testing.h"

namespace display {
void SetBenchDesktop(int w, int h);
}

namespace {

constexpr int kLights = 40;

struct Scene {
    std::vector<D3DVERTEX> floorVerts, sphereVerts;
    std::vector<WORD> floorIdx, sphereIdx;
    int balls = 0;
    std::vector<float> x, y, z, vx, vy, vz, r, g, b;
    D3DLIGHT7 lights[kLights];
    int inUse[kLights];
    float angle = 0;
    uint32_t seed = 1;

    float Random() {
        seed = seed * 214013u + 2531011u;
        return ((seed >> 16) & 0x7FFF) / 32767.0f;
    }
};

void BuildFloor(Scene& s) {
    const float u = 1.0f / 49.0f;
    for (int i = 0; i < 50; ++i)
        for (int j = 0; j < 50; ++j) s.floorVerts.push_back({i * u * 100, 0, j * u * 100, 0, 1, 0, i * u, j * u});
    for (int i = 1; i < 50; ++i)
        for (int j = 0; j < 49; ++j) {
            WORD a = static_cast<WORD>(50 * i + j);
            for (WORD k : {WORD(a - 50), WORD(a - 49), a, a, WORD(a - 49), WORD(a + 1)}) s.floorIdx.push_back(k);
        }
}

void BuildSphere(Scene& s, float radius, int bands, int segs) {
    const int n = (bands + 1) * segs;
    const float pi = 3.1415927f, dt = pi / (bands + 2), dp = 2 * pi / segs;
    s.sphereVerts.push_back({0, radius, 0, 0, 1, 0, 0, 0});
    float t = dt;
    for (int k = 0; k <= bands; ++k, t += dt) {
        float p = 0;
        for (int j = 0; j < segs; ++j, p += dp) {
            float sx = std::sin(t) * std::sin(p), sy = std::cos(t), sz = std::sin(t) * std::cos(p);
            s.sphereVerts.push_back({radius * sx, radius * sy, radius * sz, sx, sy, sz, 1 - p / (2 * pi), t / pi});
        }
    }
    s.sphereVerts.push_back({0, -radius, 0, 0, -1, 0, 0, 0});
    auto tri = [&](int a, int b, int c) {
        for (int v : {a, b, c}) s.sphereIdx.push_back(static_cast<WORD>(v));
    };
    for (int i = 0; i < segs; ++i) tri(0, i + 1, (i + 1) % segs + 1);
    for (int k = 0; k < bands; ++k) {
        int t0 = 1 + k * segs;
        for (int l = 0; l < segs; ++l) {
            int m = (l + 1) % segs;
            tri(t0 + l, t0 + segs + l, t0 + segs + m);
            tri(t0 + l, t0 + segs + m, t0 + m);
        }
    }
    for (int i = 0; i < segs; ++i) tri(n + 1, n - i, n - (i + 1) % segs);
}

void InitScene(Scene& s, int balls) {
    BuildFloor(s);
    BuildSphere(s, 1.5f, 3, 9);
    s.balls = balls;
    for (auto* v : {&s.x, &s.y, &s.z, &s.vx, &s.vy, &s.vz, &s.r, &s.g, &s.b}) v->assign(balls, 0.0f);
    for (int i = 0; i < balls; ++i) {
        s.x[i] = 20 + s.Random() * 60;
        s.z[i] = 20 + s.Random() * 60;
        s.y[i] = s.Random() * 60;
        s.r[i] = s.Random();
        s.g[i] = s.Random();
        s.b[i] = s.Random();
    }
    for (int k = 0; k < kLights; ++k) {
        std::memset(&s.lights[k], 0, sizeof(D3DLIGHT7));
        s.lights[k].dltType = D3DLIGHT_POINT;
        s.lights[k].dvRange = D3DLIGHT_RANGE_MAX;
        s.lights[k].dvAttenuation1 = 0.01f;
        s.inUse[k] = 0;
    }
}

void StepScene(Scene& s, IDirect3DDevice7* dev) {
    for (int i = 0; i < s.balls; ++i) {
        s.vy[i] -= 0.1f;
        s.x[i] += s.vx[i];
        s.y[i] += s.vy[i];
        s.z[i] += s.vz[i];
        bool over = s.x[i] >= 0 && s.x[i] <= 100 && s.z[i] >= 0 && s.z[i] <= 100;
        if (over && s.y[i] < 0 && s.y[i] > -3) {
            float up = -s.vy[i] * 0.7f - 0.07f;
            s.y[i] = 0;
            s.vy[i] = up;
            s.vx[i] += (s.Random() - 0.5f) * 0.2f;
            s.vz[i] += (s.Random() - 0.5f) * 0.2f;
            if (up > 0)
                for (int k = 0; k < kLights; ++k)
                    if (!s.inUse[k]) {
                        s.inUse[k] = 1;
                        D3DLIGHT7& l = s.lights[k];
                        std::memset(&l, 0, sizeof(l));
                        l.dltType = D3DLIGHT_POINT;
                        l.dcvDiffuse = {up * s.r[i] * 0.5f, up * s.g[i] * 0.5f, up * s.b[i] * 0.5f, 0};
                        l.dvPosition = {s.x[i] - 50, 2, s.z[i] - 50};
                        l.dvRange = D3DLIGHT_RANGE_MAX;
                        l.dvAttenuation1 = 0.008f;
                        break;
                    }
        }
        if (s.y[i] < -300) {
            s.x[i] = 30 + s.Random() * 40;
            s.z[i] = 30 + s.Random() * 40;
            s.y[i] = 60;
            s.vx[i] = s.vy[i] = s.vz[i] = 0;
        }
    }
    for (int k = 0; k < kLights; ++k) {
        D3DCOLORVALUE& c = s.lights[k].dcvDiffuse;
        c.r *= 0.98f;
        c.g *= 0.98f;
        c.b *= 0.98f;
        if (c.r + c.g + c.b < 0.01) {
            s.inUse[k] = 0;
            s.lights[k].dvAttenuation1 = 1.0f;
        }
        dev->SetLight(k, &s.lights[k]);
    }
}

D3DMATRIX Identity() {
    D3DMATRIX m{};
    m._11 = m._22 = m._33 = m._44 = 1;
    return m;
}

D3DMATRIX Translate(float x, float y, float z) {
    D3DMATRIX m = Identity();
    m._41 = x;
    m._42 = y;
    m._43 = z;
    return m;
}

D3DMATRIX Perspective(float fov, float nearZ, float farZ) {
    D3DMATRIX m{};
    float h = 1.0f / std::tan(fov * 0.5f), q = farZ / (farZ - nearZ);
    m._11 = h;
    m._22 = h;
    m._33 = q;
    m._34 = 1;
    m._43 = -q * nearZ;
    return m;
}

D3DMATRIX LookAt(const float* eye, const float* at) {
    float zx = at[0] - eye[0], zy = at[1] - eye[1], zz = at[2] - eye[2];
    float l = std::sqrt(zx * zx + zy * zy + zz * zz);
    zx /= l, zy /= l, zz /= l;
    float xx = zz, xy = 0, xz = -zx;  // up (0,1,0) x z
    l = std::sqrt(xx * xx + xz * xz);
    xx /= l, xz /= l;
    float yx = zy * xz - zz * xy, yy = zz * xx - zx * xz, yz = zx * xy - zy * xx;
    D3DMATRIX m = Identity();
    m._11 = xx, m._21 = xy, m._31 = xz;
    m._12 = yx, m._22 = yy, m._32 = yz;
    m._13 = zx, m._23 = zy, m._33 = zz;
    m._41 = -(xx * eye[0] + xy * eye[1] + xz * eye[2]);
    m._42 = -(yx * eye[0] + yy * eye[1] + yz * eye[2]);
    m._43 = -(zx * eye[0] + zy * eye[1] + zz * eye[2]);
    return m;
}

D3DMATRIX Mul(const D3DMATRIX& a, const D3DMATRIX& b) {
    D3DMATRIX r;
    const float* x = &a._11;
    const float* y = &b._11;
    float* o = &r._11;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            o[i * 4 + j] = x[i * 4] * y[j] + x[i * 4 + 1] * y[4 + j] + x[i * 4 + 2] * y[8 + j] + x[i * 4 + 3] * y[12 + j];
    return r;
}

void DrawBall(Scene& s, IDirect3DDevice7* dev, int i) {
    D3DMATERIAL7 m{};
    m.dcvDiffuse = {s.r[i], s.g[i], s.b[i], 1};
    m.dcvAmbient = {s.r[i], s.g[i], s.b[i], 0.5f};
    dev->SetMaterial(&m);
    D3DMATRIX w = Translate(s.x[i] - 50, s.y[i], s.z[i] - 50);
    dev->SetTransform(D3DTRANSFORMSTATE_WORLD, &w);
    dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, D3DFVF_VERTEX, s.sphereVerts.data(),
                              static_cast<DWORD>(s.sphereVerts.size()), s.sphereIdx.data(),
                              static_cast<DWORD>(s.sphereIdx.size()), 0);
}

void RenderScene(Scene& s, IDirect3DDevice7* dev) {
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
    if (FAILED(dev->BeginScene())) return;
    for (int i = 0; i < s.balls; ++i)
        if (s.y[i] < -1) DrawBall(s, dev, i);
    D3DMATERIAL7 fm{};
    fm.dcvDiffuse = {0.4f, 0.4f, 0.4f, 1};
    fm.dcvAmbient = {0, 0, 0, 1};
    dev->SetMaterial(&fm);
    D3DMATRIX w = Translate(-50, -2, -50);
    dev->SetTransform(D3DTRANSFORMSTATE_WORLD, &w);
    dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, D3DFVF_VERTEX, s.floorVerts.data(), 2500, s.floorIdx.data(),
                              static_cast<DWORD>(s.floorIdx.size()), 0);
    for (int i = 0; i < s.balls; ++i)
        if (s.y[i] > -2) DrawBall(s, dev, i);
    D3DMATRIX p = Perspective(1.0f, 0.1f, 1000.0f);
    dev->SetTransform(D3DTRANSFORMSTATE_PROJECTION, &p);
    const float eye[3] = {0, 70, -120}, at[3] = {0, 1, 0};
    D3DMATRIX rot = Identity();
    rot._11 = std::cos(s.angle);
    rot._13 = -std::sin(s.angle);
    rot._31 = std::sin(s.angle);
    rot._33 = std::cos(s.angle);
    s.angle += 0.005f;
    D3DMATRIX v = Mul(rot, LookAt(eye, at));
    dev->SetTransform(D3DTRANSFORMSTATE_VIEW, &v);
    dev->EndScene();
}

struct Court {
    IDirectDraw7* dd = nullptr;
    IDirect3D7* d3d = nullptr;
    IDirect3DDevice7* dev = nullptr;
    IDirectDrawSurface7 *primary = nullptr, *back = nullptr;

    bool Open(int w, int h, int bpp) {
        display::SetBenchDesktop(w, h);
        directx_testing::Reset();
        directx_testing::SetProfile(directx_testing::MakeProfile(w, h, 32));
        if (FAILED(DirectDrawCreateEx(nullptr, reinterpret_cast<LPVOID*>(&dd), IID_IDirectDraw7, nullptr))) return false;
        HWND window = reinterpret_cast<HWND>(static_cast<uintptr_t>(1));
        if (FAILED(dd->SetCooperativeLevel(window, 0x813)) || FAILED(dd->SetDisplayMode(w, h, bpp, 0, 0))) return false;
        DDSURFACEDESC2 d;
        std::memset(&d, 0, sizeof(d));
        d.dwSize = 124;
        d.dwFlags = DDSD_CAPS | DDSD_BACKBUFFERCOUNT;
        d.dwBackBufferCount = 1;
        d.ddsCaps.dwCaps = 0x2218;
        if (FAILED(dd->CreateSurface(&d, &primary, nullptr))) return false;
        DDSCAPS2 caps{DDSCAPS_BACKBUFFER, 0, 0, {0}};
        if (FAILED(primary->GetAttachedSurface(&caps, &back))) return false;
        if (FAILED(dd->QueryInterface(IID_IDirect3D7, reinterpret_cast<LPVOID*>(&d3d)))) return false;
        if (FAILED(d3d->CreateDevice(IID_IDirect3DRGBDevice, back, &dev))) return false;
        D3DVIEWPORT7 vp{0, 0, static_cast<DWORD>(w), static_cast<DWORD>(h), 0, 1};
        dev->SetViewport(&vp);
        D3DMATERIAL7 m{};
        m.dcvDiffuse = m.dcvAmbient = {1, 1, 1, 1};
        dev->SetMaterial(&m);
        dev->SetTexture(0, nullptr);
        dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        dev->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
        dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
        dev->SetRenderState(D3DRENDERSTATE_DITHERENABLE, TRUE);
        D3DMATRIX id = Identity(), p = Perspective(1.57f, 1.0f, 100.0f);
        dev->SetTransform(D3DTRANSFORMSTATE_WORLD, &id);
        dev->SetTransform(D3DTRANSFORMSTATE_PROJECTION, &p);
        for (int k = 0; k < kLights; ++k) dev->LightEnable(k, TRUE);
        dev->SetRenderState(D3DRENDERSTATE_LIGHTING, TRUE);
        dev->SetRenderState(D3DRENDERSTATE_AMBIENT, 0);
        dev->SetRenderState(D3DRENDERSTATE_SHADEMODE, D3DSHADE_GOURAUD);
        return true;
    }
    void Close() {
        if (dd) dd->SetCooperativeLevel(nullptr, DDSCL_NORMAL);
        for (IUnknown* u : std::initializer_list<IUnknown*>{dev, back, primary, d3d, dd})
            if (u) u->Release();
        directx_testing::Reset();
    }
};

// One court per case, opened and warmed up once: Google Benchmark calls the
// function several times while it settles the iteration count.
struct CaseState {
    Court court;
    Scene scene;
    bool ready = false, failed = false;
};

CaseState* g_open = nullptr;

void RunCourt(benchmark::State& state, CaseState* cs, int w, int h, int bpp, int balls) {
    if (g_open && g_open != cs) {  // one exclusive owner of the display at a time
        g_open->court.Close();
        g_open->court = Court{};
        g_open->scene = Scene{};
        g_open->ready = false;
    }
    g_open = cs;
    if (!cs->ready && !cs->failed) {
        if (!cs->court.Open(w, h, bpp)) {
            cs->failed = true;
        } else {
            InitScene(cs->scene, balls);
            for (int i = 0; i < 300; ++i) {
                StepScene(cs->scene, cs->court.dev);
                RenderScene(cs->scene, cs->court.dev);
                cs->court.primary->Flip(nullptr, DDFLIP_WAIT);
            }
            cs->ready = true;
        }
    }
    if (cs->failed) {
        state.SkipWithError("device did not open");
        return;
    }
    Court& c = cs->court;
    Scene& s = cs->scene;
    directx::g_rasterStats = {};
    for (auto _ : state) {
        StepScene(s, c.dev);
        RenderScene(s, c.dev);
        c.primary->Flip(nullptr, DDFLIP_WAIT);
    }
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    if constexpr (directx::kRasterStats) {
        double f = static_cast<double>(state.iterations());
        state.counters["tris"] = directx::g_rasterStats.triangles / f;
        state.counters["rows"] = directx::g_rasterStats.rows / f;
        state.counters["px"] = directx::g_rasterStats.pixels / f;
    }
}

}  // namespace

int main(int argc, char** argv) {
    const int cases[][4] = {{640, 480, 16, 50},   {640, 480, 16, 500},  {640, 480, 32, 50},
                            {1920, 1080, 32, 50}, {1920, 1080, 32, 500}, {1920, 1080, 16, 500}};
    static CaseState states[sizeof(cases) / sizeof(cases[0])];
    int i = 0;
    for (const auto& c : cases) {
        char name[64];
        std::snprintf(name, sizeof(name), "court/%dx%dx%d/%d", c[0], c[1], c[2], c[3]);
        benchmark::RegisterBenchmark(name, RunCourt, &states[i++], c[0], c[1], c[2], c[3])
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
