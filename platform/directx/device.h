// The software Direct3D 7 device: its state and the fixed-function pipeline.
//
// Design. One Device per CreateDevice. It keeps every render state, texture
// stage state, transform, the material, the lights and the viewport between
// calls and frames, and answers the Get* methods from the same records. A
// draw runs in four passes over preallocated scratch (sized once for the
// largest vertex count a draw may have, so a draw never allocates):
//   1. transform every vertex to clip space, classify it against the view
//      volume and project the ones inside;
//   2. walk the triangles: drop the ones outside, culled or degenerate, mark
//      the vertices the rest use;
//   3. light only the marked vertices (lighting.cpp);
//   4. rasterise the triangles pass 2 kept: those inside go straight to the
//      rasteriser, those that cross the volume are clipped in homogeneous
//      space first. (A draw with more triangles than the kept list holds
//      walks them all again with the same tests.)
// So back faces and off-screen geometry cost a transform, not a lighting.
// Pass 1 writes one raster record per vertex inside (snapped position and
// depth), pass 3 adds its colour, and pass 4 hands a triangle's three
// records over as they are. The active lights are kept in camera space
// across draws and redone only when lightGeneration moves (SetLight,
// LightEnable, a new view).
//
// Invariants. ZENABLE starts TRUE only when the target had a depth buffer
// attached at CreateDevice; SetRenderTarget binds the new target's depth
// buffer and changes no state and not the viewport (drawing is scissored to
// the viewport inside the current target). The device holds one reference on
// its DirectDraw object, its target and its bound depth buffer. Drawing into
// a large target is deferred and tiled (tiles.h); the device flushes before
// its own state can no longer replay it (EndScene, SetRenderTarget, a
// depth-tested draw, release).
#pragma once

#include <algorithm>

#include <cfloat>
#include <cmath>
#include <memory>
#include <vector>

#include "directx/dx_internal.h"
#include "directx/gl_context.h"
#include "directx/lighting.h"
#include "directx/raster.h"
#include "directx/tiles.h"

namespace directx {

enum class DeviceKind { Software, Hal, TnLHal };

constexpr int kMaxLights = 256;
constexpr int kMaxDrawVertices = 65536;
constexpr int kTransformSlots = 24;

struct LightSlot {
    D3DLIGHT7 light{};
    bool set = false;
    bool enabled = false;
};

// An active light in camera space, kept across draws until a light or the
// view changes (Device::lightGeneration).
struct CameraLight {
    const D3DLIGHT7* light;
    float pos[3], dir[3];   // camera space
    float peakD, peakA;     // largest diffuse and ambient channel
    double reach;           // range with a margin
    bool attPositive;       // no attenuation factor negative
    PointLight point;       // prepared (point lights); x, y, z: the last draw's lighting space
};

// The cached lights as columns, for the per-draw arithmetic several lights
// at a time (padded to a multiple of 4).
struct LightTable {
    float cx[kMaxLights + 4], cy[kMaxLights + 4], cz[kMaxLights + 4];  // camera space
    float a0[kMaxLights + 4], a1[kMaxLights + 4], a2[kMaxLights + 4];
    float d2Max[kMaxLights + 4];  // PointLight::d2Max; -1 for other lights
    float peakD[kMaxLights + 4], peakA[kMaxLights + 4];  // CameraLight::peakD, peakA
    double reach[kMaxLights + 4];                          // CameraLight::reach
    int64_t attPositive[kMaxLights + 4];                   // -1: CameraLight::attPositive
    int32_t simple[kMaxLights + 4];                        // -1: a simple point light
    bool point[kMaxLights + 4];                            // a point light
    // Per draw: lighting-space position, the bounding sphere's least distance
    // and the attenuation denominator there.
    float px[kMaxLights + 4], py[kMaxLights + 4], pz[kMaxLights + 4];
    double dmin[kMaxLights + 4], den[kMaxLights + 4];
    int32_t plain[kMaxLights + 4];  // -1: simple, every vertex in range with a usable a1 d^2
    // What leaving the light out adds to the draw's invisible share: -0 when
    // it is out of range for every vertex, +inf (or NaN) when it may not be
    // left out.
    double most[kMaxLights + 4];
};

// A clear's rectangle: the viewport's, cut to `rect` when one is given;
// false when nothing is left.
inline bool ClearRect(const RECT& view, const D3DRECT* rect, RECT* out) {
    *out = view;
    if (rect) {
        out->left = std::max<LONG>(out->left, rect->x1);
        out->top = std::max<LONG>(out->top, rect->y1);
        out->right = std::min<LONG>(out->right, rect->x2);
        out->bottom = std::min<LONG>(out->bottom, rect->y2);
    }
    return out->left < out->right && out->top < out->bottom;
}

// Row-vector matrix helpers shared by the two drawing paths (draw.cpp).
inline D3DMATRIX Mul(const D3DMATRIX& a, const D3DMATRIX& b) {
    const float* x = &a._11;
    const float* y = &b._11;
    D3DMATRIX r;
    float* o = &r._11;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            o[i * 4 + j] = x[i * 4 + 0] * y[j] + x[i * 4 + 1] * y[4 + j] + x[i * 4 + 2] * y[8 + j] +
                           x[i * 4 + 3] * y[12 + j];
    return r;
}

inline void Point(const D3DMATRIX& m, float x, float y, float z, float* o) {
    o[0] = x * m._11 + y * m._21 + z * m._31 + m._41;
    o[1] = x * m._12 + y * m._22 + z * m._32 + m._42;
    o[2] = x * m._13 + y * m._23 + z * m._33 + m._43;
}

inline void Vector(const D3DMATRIX& m, float x, float y, float z, float* o) {
    o[0] = x * m._11 + y * m._21 + z * m._31;
    o[1] = x * m._12 + y * m._22 + z * m._32;
    o[2] = x * m._13 + y * m._23 + z * m._33;
}

inline void Normalize(float* v) {
    float l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (l > 0.0f && std::fabs(l) <= FLT_MAX) {
        v[0] /= l;
        v[1] /= l;
        v[2] /= l;
    }
}

// Inverse transpose of the upper 3x3 of m, for normals; zero when singular.
inline D3DMATRIX NormalMatrix(const D3DMATRIX& m) {
    double a = m._11, b = m._12, c = m._13, d = m._21, e = m._22, f = m._23, g = m._31, h = m._32, i = m._33;
    double A = e * i - f * h, B = -(d * i - f * g), C = d * h - e * g;
    double det = a * A + b * B + c * C;
    D3DMATRIX r{};
    if (!(std::fabs(det) > 1e-30)) return r;
    double k = 1.0 / det;
    // (M^-1)^T: cofactor matrix divided by the determinant.
    r._11 = static_cast<float>(A * k);
    r._12 = static_cast<float>(B * k);
    r._13 = static_cast<float>(C * k);
    r._21 = static_cast<float>(-(b * i - c * h) * k);
    r._22 = static_cast<float>((a * i - c * g) * k);
    r._23 = static_cast<float>(-(a * h - b * g) * k);
    r._31 = static_cast<float>((b * f - c * e) * k);
    r._32 = static_cast<float>(-(a * f - c * d) * k);
    r._33 = static_cast<float>((a * e - b * d) * k);
    r._44 = 1.0f;
    return r;
}

// A flexible vertex format the device draws: where each part of a vertex is.
struct Fvf {
    bool rhw = false, normal = false, diffuse = false, specular = false;
    int stride = 0, offNormal = 0, offDiffuse = 0, offSpecular = 0;
};
bool ParseFvf(DWORD code, Fvf* f);

struct ClipPos {
    float x, y, z, w;
};

// A triangle pass 2 keeps: its corners and whether it crosses the volume.
struct KeptTriangle {
    uint16_t i0, i1, i2, crosses;
};

// Per-vertex working arrays, one entry per vertex of a draw.
struct DrawScratch {
    explicit DrawScratch(int n);
    std::vector<ClipPos> clip;           // clip space
    std::vector<RasterVertex> raster;    // snapped screen position, depth and colour (vertices inside)
    std::vector<uint8_t> code;           // outside bits; kNonFinite for unusable
    std::vector<uint8_t> used;
    std::vector<KeptTriangle> kept;
    LightScratch light;
    CameraLight cameraLights[kMaxLights];
    LightTable lightTable{};
    int cameraLightCount = 0;
    uint64_t cameraLightGeneration = ~uint64_t{0};
};

class Device final : public IDirect3DDevice7 {
public:
    Device(DirectDraw* dd, DeviceKind kind, const GUID& guid, Surface* target);
    ~Device() override;

    STDMETHOD(QueryInterface)(REFIID riid, LPVOID* ppvObj) override;
    STDMETHOD_(ULONG, AddRef)() override { return ++refs; }
    STDMETHOD_(ULONG, Release)() override;
    STDMETHOD(GetCaps)(LPD3DDEVICEDESC7 desc) override;
    STDMETHOD(BeginScene)() override;
    STDMETHOD(EndScene)() override;
    STDMETHOD(GetDirect3D)(LPDIRECT3D7* out) override;
    STDMETHOD(SetRenderTarget)(LPDIRECTDRAWSURFACE7 surface, DWORD flags) override;
    STDMETHOD(GetRenderTarget)(LPDIRECTDRAWSURFACE7* out) override;
    STDMETHOD(Clear)(DWORD count, LPD3DRECT rects, DWORD flags, D3DCOLOR colour, D3DVALUE z, DWORD stencil) override;
    STDMETHOD(SetTransform)(D3DTRANSFORMSTATETYPE type, LPD3DMATRIX m) override;
    STDMETHOD(GetTransform)(D3DTRANSFORMSTATETYPE type, LPD3DMATRIX m) override;
    STDMETHOD(SetViewport)(LPD3DVIEWPORT7 vp) override;
    STDMETHOD(MultiplyTransform)(D3DTRANSFORMSTATETYPE type, LPD3DMATRIX m) override;
    STDMETHOD(GetViewport)(LPD3DVIEWPORT7 vp) override;
    STDMETHOD(SetMaterial)(LPD3DMATERIAL7 m) override;
    STDMETHOD(GetMaterial)(LPD3DMATERIAL7 m) override;
    STDMETHOD(SetLight)(DWORD index, LPD3DLIGHT7 light) override;
    STDMETHOD(GetLight)(DWORD index, LPD3DLIGHT7 light) override;
    STDMETHOD(SetRenderState)(D3DRENDERSTATETYPE state, DWORD value) override;
    STDMETHOD(GetRenderState)(D3DRENDERSTATETYPE state, LPDWORD value) override;
    STDMETHOD(DrawPrimitive)(D3DPRIMITIVETYPE type, DWORD fvf, LPVOID verts, DWORD count, DWORD flags) override;
    STDMETHOD(DrawIndexedPrimitive)(D3DPRIMITIVETYPE type, DWORD fvf, LPVOID verts, DWORD vertCount, LPWORD indices,
                                    DWORD indexCount, DWORD flags) override;
    STDMETHOD(GetTexture)(DWORD stage, LPDIRECTDRAWSURFACE7* out) override;
    STDMETHOD(SetTexture)(DWORD stage, LPDIRECTDRAWSURFACE7 texture) override;
    STDMETHOD(GetTextureStageState)(DWORD stage, D3DTEXTURESTAGESTATETYPE state, LPDWORD value) override;
    STDMETHOD(SetTextureStageState)(DWORD stage, D3DTEXTURESTAGESTATETYPE state, DWORD value) override;
    STDMETHOD(LightEnable)(DWORD index, BOOL enable) override;
    STDMETHOD(GetLightEnable)(DWORD index, BOOL* enable) override;

    static bool TransformSlot(D3DTRANSFORMSTATETYPE type, int* slot);

private:
    HRESULT Draw(D3DPRIMITIVETYPE type, DWORD fvf, const uint8_t* verts, DWORD vertCount, const WORD* indices,
                 DWORD indexCount, DWORD flags);
    // The same operations on a target that lives in GL (gl_device.cpp).
    HRESULT GlDraw(D3DPRIMITIVETYPE type, const Fvf& fvf, const uint8_t* verts, DWORD vertCount, const WORD* indices,
                   DWORD indexCount, DWORD flags);
    // view: the viewport cut to the target, as Clear worked it out.
    HRESULT GlClear(const RECT& view, DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR colour, D3DVALUE z,
                    DWORD stencil);
    void GlBindTarget(bool withDepth);
    void GlPrepareLights();
    void GlUploadLights();
    bool TargetUsable() const;
    // The bins when drawing into the current target defers (made on first
    // use), else null after flushing what was deferred.
    TileBins* Deferring();
    void FlushDeferred();
    // Every device's deferred drawing into the current target.
    void FlushDeferredOnTarget();
    // What a draw hands its triangles to: the bins when it defers.
    TriangleFn TriangleFnFor(RasterState& st);
    void BindDepth(Surface* z);
    void RebuildActiveLights();

    ULONG refs = 1;
    DirectDraw* dd;
    DeviceKind kind;
    GUID guid;
    Surface* target;
    Surface* depth = nullptr;
    bool inScene = false;
    DWORD renderStates[D3DRENDERSTATE_COUNT];
    DWORD stageStates[D3DMAX_TEXTURESTAGES][D3DTSS_COUNT];
    IDirectDrawSurface7* textures[D3DMAX_TEXTURESTAGES] = {};
    D3DMATRIX transforms[kTransformSlots];
    D3DVIEWPORT7 viewport{};
    D3DMATERIAL7 material{};
    LightSlot lights[kMaxLights];
    int activeLights[kMaxLights];
    int activeLightCount = 0;
    uint64_t lightGeneration = 0;  // bumped by every change of a light or of the view
    std::unique_ptr<DrawScratch> scratch;
    std::unique_ptr<TileBins> bins;
    // The active lights as the GL light block holds them, in camera space,
    // worked out again when lightGeneration moves.
    struct GlLights {
        bool made = false;
        bool simple = true;  // every light a simple point light (lighting.h)
        uint64_t generation = 0;
        int count = 0;
        float block[kGlMaxLights * kGlLightVectors * 4];
    } glLights;
    std::vector<WORD> glFlatIndices;  // flat-shaded draws: the first corner moved last (GL's provoking vertex)
};

}  // namespace directx
