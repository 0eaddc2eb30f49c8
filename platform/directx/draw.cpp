// DrawPrimitive and DrawIndexedPrimitive: the fixed-function pipeline of the
// software device (transform, classify, light, clip, rasterise); the passes
// are described in device.h.
//
// Clipping is homogeneous, against -w <= x <= w, -w <= y <= w, 0 <= z <= w,
// and only for triangles that cross the volume; a crossing edge is always
// cut from its inside end, so two triangles sharing the edge get the same new
// vertex and no crack. Triangles with a coordinate that is not finite are
// dropped whole. Pre-transformed (XYZRHW) vertices are clipped the same way
// against the scissor rectangle widened by one pixel. Whatever comes out of
// clipping is clamped to within a pixel of the viewport before it reaches
// the rasteriser, so huge or degenerate input costs at most the viewport's
// area and never writes outside it.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "directx/device.h"

namespace directx {

namespace {

enum : uint8_t {
    kOutLeft = 1,
    kOutRight = 2,
    kOutBottom = 4,
    kOutTop = 8,
    kOutNear = 16,
    kOutFar = 32,
    kNonFinite = 128,
};

struct Fvf {
    bool rhw = false, normal = false, diffuse = false, specular = false;
    int stride = 0, offNormal = 0, offDiffuse = 0, offSpecular = 0;
};

bool ParseFvf(DWORD fvf, Fvf* f) {
    DWORD pos = fvf & D3DFVF_POSITION_MASK;
    if (pos != D3DFVF_XYZ && pos != D3DFVF_XYZRHW) return false;
    DWORD known = D3DFVF_POSITION_MASK | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEXCOUNT_MASK;
    if (fvf & ~known) return false;
    int tex = static_cast<int>((fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT);
    if (tex > 8) return false;
    f->rhw = pos == D3DFVF_XYZRHW;
    if (f->rhw && (fvf & D3DFVF_NORMAL)) return false;
    int off = f->rhw ? 16 : 12;
    if (fvf & D3DFVF_NORMAL) {
        f->normal = true;
        f->offNormal = off;
        off += 12;
    }
    if (fvf & D3DFVF_DIFFUSE) {
        f->diffuse = true;
        f->offDiffuse = off;
        off += 4;
    }
    if (fvf & D3DFVF_SPECULAR) {
        f->specular = true;
        f->offSpecular = off;
        off += 4;
    }
    f->stride = off + tex * 8;
    return true;
}

inline bool Finite(float v) { return std::fabs(v) <= FLT_MAX; }

inline void Load3(const uint8_t* p, float* out) { std::memcpy(out, p, 12); }

inline D3DCOLOR LoadColour(const uint8_t* p) {
    D3DCOLOR c;
    std::memcpy(&c, p, 4);
    return c;
}

struct Rgb {
    float r, g, b;
};

inline Rgb ColourOf(D3DCOLOR c) {
    return {((c >> 16) & 0xFF) / 255.0f, ((c >> 8) & 0xFF) / 255.0f, (c & 0xFF) / 255.0f};
}

inline float Clamp01(float v) { return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f; }

D3DMATRIX Mul(const D3DMATRIX& a, const D3DMATRIX& b) {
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

bool Affine(const D3DMATRIX& m) { return m._14 == 0.0f && m._24 == 0.0f && m._34 == 0.0f && m._44 == 1.0f; }

bool Orthonormal(const D3DMATRIX& m) {
    const float r[3][3] = {{m._11, m._12, m._13}, {m._21, m._22, m._23}, {m._31, m._32, m._33}};
    for (int i = 0; i < 3; ++i)
        for (int j = i; j < 3; ++j) {
            float d = r[i][0] * r[j][0] + r[i][1] * r[j][1] + r[i][2] * r[j][2];
            if (std::fabs(d - (i == j ? 1.0f : 0.0f)) > 1e-5f) return false;
        }
    return true;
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

// Model space coordinates of a camera-space point under a rigid world*view.
inline void ToModel(const D3DMATRIX& m, const float* c, float* o) {
    float x = c[0] - m._41, y = c[1] - m._42, z = c[2] - m._43;
    o[0] = x * m._11 + y * m._12 + z * m._13;
    o[1] = x * m._21 + y * m._22 + z * m._23;
    o[2] = x * m._31 + y * m._32 + z * m._33;
}

inline void ToModelVector(const D3DMATRIX& m, const float* c, float* o) {
    o[0] = c[0] * m._11 + c[1] * m._12 + c[2] * m._13;
    o[1] = c[0] * m._21 + c[1] * m._22 + c[2] * m._23;
    o[2] = c[0] * m._31 + c[1] * m._32 + c[2] * m._33;
}

inline void Normalize(float* v) {
    float l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (l > 0.0f && Finite(l)) {
        v[0] /= l;
        v[1] /= l;
        v[2] /= l;
    }
}

// Inverse transpose of the upper 3x3 of m, for normals; zero when singular.
D3DMATRIX NormalMatrix(const D3DMATRIX& m) {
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

struct ClipVertex {
    float x, y, z, w;
    float r, g, b;
};

constexpr int kMaxClip = 16;

// Signed distance of v to clip plane p (>= 0 inside). Screen mode uses the
// widened scissor rectangle and the first four planes only.
inline float PlaneDistance(int p, const ClipVertex& v, bool screen, const float* bounds) {
    if (screen) {
        switch (p) {
            case 0: return v.x - bounds[0];
            case 1: return bounds[1] - v.x;
            case 2: return v.y - bounds[2];
            default: return bounds[3] - v.y;
        }
    }
    switch (p) {
        case 0: return v.w + v.x;
        case 1: return v.w - v.x;
        case 2: return v.w + v.y;
        case 3: return v.w - v.y;
        case 4: return v.z;
        default: return v.w - v.z;
    }
}

inline ClipVertex Lerp(const ClipVertex& a, const ClipVertex& b, float t) {
    return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t, a.w + (b.w - a.w) * t,
            a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

// Clips a polygon in place against the planes in `planes`; returns the new
// vertex count (0 when nothing is left or the arithmetic broke down).
int ClipPolygon(ClipVertex* poly, int n, uint8_t planes, bool screen, const float* bounds) {
    ClipVertex tmp[kMaxClip];
    for (int p = 0; p < 6 && n >= 3; ++p) {
        if (!(planes & (1u << p))) continue;
        int m = 0;
        for (int i = 0; i < n; ++i) {
            const ClipVertex& a = poly[i];
            const ClipVertex& b = poly[i + 1 == n ? 0 : i + 1];
            float da = PlaneDistance(p, a, screen, bounds), db = PlaneDistance(p, b, screen, bounds);
            bool ina = da >= 0.0f, inb = db >= 0.0f;
            if (ina && m < kMaxClip) tmp[m++] = a;
            if (ina != inb && m < kMaxClip) {
                float t = ina ? da / (da - db) : db / (db - da);
                if (!(t >= 0.0f && t <= 1.0f)) return 0;
                tmp[m++] = ina ? Lerp(a, b, t) : Lerp(b, a, t);
            }
        }
        n = m;
        std::memcpy(poly, tmp, sizeof(ClipVertex) * n);
    }
    return n >= 3 ? n : 0;
}

struct Viewport {
    float x0, y0, hw, hh, minZ, zRange;
    float lo[2], hi[2];  // clamp box for projected vertices
};

inline bool Project(const Viewport& v, const ClipVertex& c, RasterVertex* o) {
    if (!(c.w > 1e-30f)) return false;
    float iw = 1.0f / c.w;
    float sx = v.x0 + c.x * iw * v.hw;
    float sy = v.y0 - c.y * iw * v.hh;
    float sz = v.minZ + c.z * iw * v.zRange;
    if (!Finite(sx) || !Finite(sy) || !Finite(sz)) return false;
    o->sx = Snap(sx < v.lo[0] ? v.lo[0] : (sx > v.hi[0] ? v.hi[0] : sx));
    o->sy = Snap(sy < v.lo[1] ? v.lo[1] : (sy > v.hi[1] ? v.hi[1] : sy));
    o->z = sz;
    o->r = c.r;
    o->g = c.g;
    o->b = c.b;
    return true;
}

}  // namespace

HRESULT Device::DrawPrimitive(D3DPRIMITIVETYPE type, DWORD fvf, LPVOID verts, DWORD count, DWORD flags) {
    return Draw(type, fvf, static_cast<const uint8_t*>(verts), count, nullptr, count, flags);
}

HRESULT Device::DrawIndexedPrimitive(D3DPRIMITIVETYPE type, DWORD fvf, LPVOID verts, DWORD vertCount,
                                     LPWORD indices, DWORD indexCount, DWORD flags) {
    if (!indices && indexCount > 0) return DDERR_INVALIDPARAMS;
    return Draw(type, fvf, static_cast<const uint8_t*>(verts), vertCount, indices, indexCount, flags);
}

HRESULT Device::Draw(D3DPRIMITIVETYPE type, DWORD fvfCode, const uint8_t* verts, DWORD vertCount,
                     const WORD* indices, DWORD indexCount, DWORD flags) {
    if (!inScene) return D3DERR_SCENE_NOT_IN_SCENE;
    if (!TargetUsable()) return DDERR_SURFACELOST;
    Fvf fvf;
    if (!ParseFvf(fvfCode, &fvf)) return D3DERR_INVALIDVERTEXFORMAT;
    if (type != D3DPT_TRIANGLELIST && type != D3DPT_TRIANGLESTRIP && type != D3DPT_TRIANGLEFAN)
        return D3DERR_INVALIDPRIMITIVETYPE;
    if (vertCount > static_cast<DWORD>(kMaxDrawVertices)) return DDERR_INVALIDPARAMS;
    if (vertCount == 0 || indexCount < 3) return D3D_OK;
    if (!verts) return DDERR_INVALIDPARAMS;
    if (indices)
        for (DWORD k = 0; k < indexCount; ++k)
            if (indices[k] >= vertCount) return DDERR_INVALIDPARAMS;
    const int n = static_cast<int>(vertCount);
    const DWORD triCount = type == D3DPT_TRIANGLELIST ? indexCount / 3 : indexCount - 2;
    auto corner = [&](DWORD k) -> int { return indices ? indices[k] : static_cast<int>(k); };
    auto triangle = [&](DWORD t, int* i) {
        if (type == D3DPT_TRIANGLELIST) {
            i[0] = corner(3 * t);
            i[1] = corner(3 * t + 1);
            i[2] = corner(3 * t + 2);
        } else if (type == D3DPT_TRIANGLESTRIP) {
            i[0] = corner(t + (t & 1));
            i[1] = corner(t + 1 - (t & 1));
            i[2] = corner(t + 2);
        } else {
            i[0] = corner(0);
            i[1] = corner(t + 1);
            i[2] = corner(t + 2);
        }
    };

    DrawScratch& s = *scratch;
    const DWORD* rs = renderStates;

    // Rasteriser state: the viewport inside the current target.
    RasterState st;
    st.bits = target->bits;
    st.pitch = target->pitch;
    st.kind = target->kind;
    st.clipX0 = std::min<int>(static_cast<int>(viewport.dwX), target->width);
    st.clipY0 = std::min<int>(static_cast<int>(viewport.dwY), target->height);
    st.clipX1 = std::min<int64_t>(static_cast<int64_t>(viewport.dwX) + viewport.dwWidth, target->width);
    st.clipY1 = std::min<int64_t>(static_cast<int64_t>(viewport.dwY) + viewport.dwHeight, target->height);
    if (st.clipX0 >= st.clipX1 || st.clipY0 >= st.clipY1) return D3D_OK;
    if (rs[D3DRENDERSTATE_ZENABLE] != D3DZB_FALSE && depth && !depth->Dead() && !depth->lost && depth->bits &&
        depth->width >= st.clipX1 && depth->height >= st.clipY1) {
        st.zbits = depth->bits;
        st.zpitch = depth->pitch;
        st.zkind = depth->kind;
        st.zmax = depth->format.dwZBitMask ? depth->format.dwZBitMask : 0xFFFF;
        st.zwrite = rs[D3DRENDERSTATE_ZWRITEENABLE] != FALSE;
        st.zfunc = rs[D3DRENDERSTATE_ZFUNC];
    }
    st.dither = rs[D3DRENDERSTATE_DITHERENABLE] != FALSE && target->kind == PixelKind::RGB565;
    st.cull = rs[D3DRENDERSTATE_CULLMODE];
    const TriangleFn drawTriangle = TriangleFnFor(st);
    const float unitR = target->kind == PixelKind::RGB565 ? 31.0f : 255.0f;
    const float unitG = target->kind == PixelKind::RGB565 ? 63.0f : 255.0f;
    const bool flat = rs[D3DRENDERSTATE_SHADEMODE] == D3DSHADE_FLAT;

    Viewport vp;
    vp.hw = viewport.dwWidth * 0.5f;
    vp.hh = viewport.dwHeight * 0.5f;
    vp.x0 = static_cast<float>(viewport.dwX) + vp.hw;
    vp.y0 = static_cast<float>(viewport.dwY) + vp.hh;
    vp.minZ = viewport.dvMinZ;
    vp.zRange = viewport.dvMaxZ - viewport.dvMinZ;
    vp.lo[0] = static_cast<float>(st.clipX0) - 1.0f;
    vp.lo[1] = static_cast<float>(st.clipY0) - 1.0f;
    vp.hi[0] = static_cast<float>(st.clipX1) + 1.0f;
    vp.hi[1] = static_cast<float>(st.clipY1) + 1.0f;
    const float bounds[4] = {vp.lo[0], vp.hi[0], vp.lo[1], vp.hi[1]};

    // Pass 1: transform and classify.
    if (!fvf.rhw) {
        const D3DMATRIX m = Mul(Mul(transforms[D3DTRANSFORMSTATE_WORLD], transforms[D3DTRANSFORMSTATE_VIEW]),
                                transforms[D3DTRANSFORMSTATE_PROJECTION]);
        for (int i = 0; i < n; ++i) {
            float p[3];
            Load3(verts + static_cast<size_t>(i) * fvf.stride, p);
            float x = p[0] * m._11 + p[1] * m._21 + p[2] * m._31 + m._41;
            float y = p[0] * m._12 + p[1] * m._22 + p[2] * m._32 + m._42;
            float z = p[0] * m._13 + p[1] * m._23 + p[2] * m._33 + m._43;
            float w = p[0] * m._14 + p[1] * m._24 + p[2] * m._34 + m._44;
            s.cx[i] = x;
            s.cy[i] = y;
            s.cz[i] = z;
            s.cw[i] = w;
            uint8_t c = 0;
            if (!(Finite(x) && Finite(y) && Finite(z) && Finite(w))) {
                c = kNonFinite;
            } else {
                c |= x < -w ? kOutLeft : 0;
                c |= x > w ? kOutRight : 0;
                c |= y < -w ? kOutBottom : 0;
                c |= y > w ? kOutTop : 0;
                c |= z < 0.0f ? kOutNear : 0;
                c |= z > w ? kOutFar : 0;
                if (c == 0 && !(w > 1e-30f)) c = kNonFinite;
            }
            s.code[i] = c;
            s.used[i] = 0;
            if (c == 0) {
                float iw = 1.0f / w;
                float sx = vp.x0 + x * iw * vp.hw, sy = vp.y0 - y * iw * vp.hh;
                s.sx[i] = sx < vp.lo[0] ? vp.lo[0] : (sx > vp.hi[0] ? vp.hi[0] : sx);
                s.sy[i] = sy < vp.lo[1] ? vp.lo[1] : (sy > vp.hi[1] ? vp.hi[1] : sy);
                s.sz[i] = vp.minZ + z * iw * vp.zRange;
                s.fx[i] = Snap(s.sx[i]);
                s.fy[i] = Snap(s.sy[i]);
            }
        }
    } else {
        for (int i = 0; i < n; ++i) {
            float p[4];
            std::memcpy(p, verts + static_cast<size_t>(i) * fvf.stride, 16);
            s.cx[i] = p[0];
            s.cy[i] = p[1];
            s.cz[i] = p[2];
            s.cw[i] = 1.0f;
            uint8_t c = 0;
            if (!(Finite(p[0]) && Finite(p[1]) && Finite(p[2]))) {
                c = kNonFinite;
            } else {
                c |= p[0] < bounds[0] ? kOutLeft : 0;
                c |= p[0] > bounds[1] ? kOutRight : 0;
                c |= p[1] < bounds[2] ? kOutBottom : 0;
                c |= p[1] > bounds[3] ? kOutTop : 0;
            }
            s.code[i] = c;
            s.used[i] = 0;
            if (c == 0) {
                s.sx[i] = p[0];
                s.sy[i] = p[1];
                s.sz[i] = p[2];
                s.fx[i] = Snap(p[0]);
                s.fy[i] = Snap(p[1]);
            }
        }
    }

    // Pass 2: which vertices do surviving triangles use?
    int usedCount = 0;
    const bool keepList = triCount <= s.kept.size();
    size_t keptCount = 0;
    for (DWORD t = 0; t < triCount; ++t) {
        int i[3];
        triangle(t, i);
        uint8_t c0 = s.code[i[0]], c1 = s.code[i[1]], c2 = s.code[i[2]];
        if ((c0 | c1 | c2) & kNonFinite) continue;
        if (c0 & c1 & c2) continue;
        if ((c0 | c1 | c2) == 0 &&
            Culled(st.cull, SnappedArea(s.fx[i[0]], s.fy[i[0]], s.fx[i[1]], s.fy[i[1]], s.fx[i[2]], s.fy[i[2]])))
            continue;
        if (keepList) s.kept[keptCount++] = t << 1 | ((c0 | c1 | c2) != 0);
        for (int k = 0; k < 3; ++k)
            if (!s.used[i[k]]) {
                s.used[i[k]] = 1;
                s.light.list[usedCount++] = i[k];
            }
    }
    if (usedCount == 0) return D3D_OK;

    // Pass 3: colours of the used vertices.
    const bool lit = !fvf.rhw && fvf.normal && rs[D3DRENDERSTATE_LIGHTING] != FALSE && !(flags & D3DDP_DONOTLIGHT);
    if (lit) {
        LightScratch& ls = s.light;
        const D3DMATRIX& view = transforms[D3DTRANSFORMSTATE_VIEW];
        const D3DMATRIX wv = Mul(transforms[D3DTRANSFORMSTATE_WORLD], view);
        const bool modelSpace = Affine(wv) && Affine(view) && Orthonormal(wv);
        const bool normalize = rs[D3DRENDERSTATE_NORMALIZENORMALS] != FALSE;
        const D3DMATRIX nm = modelSpace ? D3DMATRIX{} : NormalMatrix(wv);
        for (int k = 0; k < usedCount; ++k) {
            const uint8_t* v = verts + static_cast<size_t>(ls.list[k]) * fvf.stride;
            float p[3], q[3];
            Load3(v, p);
            Load3(v + fvf.offNormal, q);
            if (!modelSpace) {
                float pc[3], nc[3];
                Point(wv, p[0], p[1], p[2], pc);
                Vector(nm, q[0], q[1], q[2], nc);
                std::memcpy(p, pc, 12);
                std::memcpy(q, nc, 12);
            }
            if (normalize) Normalize(q);
            ls.px[k] = p[0];
            ls.py[k] = p[1];
            ls.pz[k] = p[2];
            ls.nx[k] = q[0];
            ls.ny[k] = q[1];
            ls.nz[k] = q[2];
        }
        int padded = (usedCount + 3) & ~3;
        for (int k = usedCount; k < padded; ++k) {
            ls.px[k] = ls.px[usedCount - 1];
            ls.py[k] = ls.py[usedCount - 1];
            ls.pz[k] = ls.pz[usedCount - 1];
            ls.nx[k] = ls.nx[usedCount - 1];
            ls.ny[k] = ls.ny[usedCount - 1];
            ls.nz[k] = ls.nz[usedCount - 1];
        }
        ls.Zero(padded);
        // The draw's bounding sphere in lighting space, to bound what a point
        // light can add to any of its vertices.
        float lo[3] = {ls.px[0], ls.py[0], ls.pz[0]}, hi[3] = {lo[0], lo[1], lo[2]};
        for (int k = 1; k < usedCount; ++k) {
            lo[0] = std::min(lo[0], ls.px[k]), hi[0] = std::max(hi[0], ls.px[k]);
            lo[1] = std::min(lo[1], ls.py[k]), hi[1] = std::max(hi[1], ls.py[k]);
            lo[2] = std::min(lo[2], ls.pz[k]), hi[2] = std::max(hi[2], ls.pz[k]);
        }
        const float centre[3] = {(lo[0] + hi[0]) * 0.5f, (lo[1] + hi[1]) * 0.5f, (lo[2] + hi[2]) * 0.5f};
        const float radius = 0.5f * std::sqrt((hi[0] - lo[0]) * (hi[0] - lo[0]) + (hi[1] - lo[1]) * (hi[1] - lo[1]) +
                                              (hi[2] - lo[2]) * (hi[2] - lo[2]));
        const bool vertexMaterial = rs[D3DRENDERSTATE_COLORVERTEX] != FALSE && (fvf.diffuse || fvf.specular);
        auto largest = [](const D3DCOLORVALUE& c) {
            return std::max({std::fabs(c.r), std::fabs(c.g), std::fabs(c.b)});
        };
        const float matD = vertexMaterial ? std::max(1.0f, largest(material.dcvDiffuse)) : largest(material.dcvDiffuse);
        const float matA = vertexMaterial ? std::max(1.0f, largest(material.dcvAmbient)) : largest(material.dcvAmbient);
        // Lights whose largest possible share of a channel, summed over all
        // lights left out, stays below half a step of an 8-bit channel are
        // left out: faded lights never reach zero (they decay towards
        // subnormals, which are slow as well as invisible).
        constexpr double kInvisible = 1.0 / 512.0;
        double leftOut = 0.0;
        PointLight pointBatch[kMaxLights];
        int batched = 0;
        for (int a = 0; a < activeLightCount; ++a) {
            const D3DLIGHT7& L = lights[activeLights[a]].light;
            const D3DCOLORVALUE& ld = L.dcvDiffuse;
            const D3DCOLORVALUE& la = L.dcvAmbient;
            if (ld.r == 0.0f && ld.g == 0.0f && ld.b == 0.0f && la.r == 0.0f && la.g == 0.0f && la.b == 0.0f)
                continue;
            float pos[3], dir[3];
            Point(view, L.dvPosition.x, L.dvPosition.y, L.dvPosition.z, pos);
            Vector(view, L.dvDirection.x, L.dvDirection.y, L.dvDirection.z, dir);
            if (modelSpace) {
                float pm[3], dm[3];
                ToModel(wv, pos, pm);
                ToModelVector(wv, dir, dm);
                std::memcpy(pos, pm, 12);
                std::memcpy(dir, dm, 12);
            }
            if (L.dltType == D3DLIGHT_POINT) {
                const double cx = pos[0] - centre[0], cy = pos[1] - centre[1], cz = pos[2] - centre[2];
                const double dmin = std::max(0.0, std::sqrt(cx * cx + cy * cy + cz * cz) - radius);
                if (dmin > L.dvRange * 1.0001 + 1e-3) continue;  // out of range for every vertex
                const double den = L.dvAttenuation0 + L.dvAttenuation1 * dmin + L.dvAttenuation2 * dmin * dmin;
                if (den > 0.0 && L.dvAttenuation0 >= 0.0f && L.dvAttenuation1 >= 0.0f && L.dvAttenuation2 >= 0.0f) {
                    const double most = (largest(ld) * matD + largest(la) * matA) / den;
                    if (leftOut + most < kInvisible) {
                        leftOut += most;
                        continue;
                    }
                }
                pointBatch[batched++] = {pos[0], pos[1], pos[2], L.dvRange, L.dvAttenuation0, L.dvAttenuation1,
                                         L.dvAttenuation2, ld.r, ld.g, ld.b, la.r, la.g, la.b,
                                         la.r != 0.0f || la.g != 0.0f || la.b != 0.0f};
            } else {
                // Sums stay in light order: the point lights before this one go first.
                AccumulatePointLights(pointBatch, batched, padded, ls);
                batched = 0;
                Normalize(dir);
                SpotLight sl{};
                sl.directional = L.dltType == D3DLIGHT_DIRECTIONAL;
                sl.x = pos[0];
                sl.y = pos[1];
                sl.z = pos[2];
                sl.dx = dir[0];
                sl.dy = dir[1];
                sl.dz = dir[2];
                sl.range = L.dvRange;
                sl.a0 = L.dvAttenuation0;
                sl.a1 = L.dvAttenuation1;
                sl.a2 = L.dvAttenuation2;
                sl.cosHalfTheta = std::cos(L.dvTheta * 0.5f);
                sl.cosHalfPhi = std::cos(L.dvPhi * 0.5f);
                sl.falloff = L.dvFalloff;
                sl.dr = ld.r;
                sl.dg = ld.g;
                sl.db = ld.b;
                sl.ar = la.r;
                sl.ag = la.g;
                sl.ab = la.b;
                AccumulateSpotLight(sl, usedCount, ls);
            }
        }
        AccumulatePointLights(pointBatch, batched, padded, ls);
        // Material colours, from the vertex where the states and format say so.
        const bool colourVertex = rs[D3DRENDERSTATE_COLORVERTEX] != FALSE;
        auto source = [&](D3DRENDERSTATETYPE state, const D3DCOLORVALUE& m, int& off) {
            off = -1;
            if (colourVertex) {
                if (rs[state] == D3DMCS_COLOR1 && fvf.diffuse) off = fvf.offDiffuse;
                if (rs[state] == D3DMCS_COLOR2 && fvf.specular) off = fvf.offSpecular;
            }
            return Rgb{m.r, m.g, m.b};
        };
        int offD, offA, offE;
        const Rgb md = source(D3DRENDERSTATE_DIFFUSEMATERIALSOURCE, material.dcvDiffuse, offD);
        const Rgb ma = source(D3DRENDERSTATE_AMBIENTMATERIALSOURCE, material.dcvAmbient, offA);
        const Rgb me = source(D3DRENDERSTATE_EMISSIVEMATERIALSOURCE, material.dcvEmissive, offE);
        const Rgb ga = ColourOf(rs[D3DRENDERSTATE_AMBIENT]);
        for (int k = 0; k < usedCount; ++k) {
            const int i = ls.list[k];
            const uint8_t* v = verts + static_cast<size_t>(i) * fvf.stride;
            Rgb cd = offD < 0 ? md : ColourOf(LoadColour(v + offD));
            Rgb ca = offA < 0 ? ma : ColourOf(LoadColour(v + offA));
            Rgb ce = offE < 0 ? me : ColourOf(LoadColour(v + offE));
            s.r[i] = Clamp01(ce.r + ca.r * (ga.r + ls.sar[k]) + cd.r * ls.sdr[k]) * unitR;
            s.g[i] = Clamp01(ce.g + ca.g * (ga.g + ls.sag[k]) + cd.g * ls.sdg[k]) * unitG;
            s.b[i] = Clamp01(ce.b + ca.b * (ga.b + ls.sab[k]) + cd.b * ls.sdb[k]) * unitR;
        }
    } else {
        for (int k = 0; k < usedCount; ++k) {
            const int i = s.light.list[k];
            Rgb c{1.0f, 1.0f, 1.0f};
            if (fvf.diffuse) c = ColourOf(LoadColour(verts + static_cast<size_t>(i) * fvf.stride + fvf.offDiffuse));
            s.r[i] = c.r * unitR;
            s.g[i] = c.g * unitG;
            s.b[i] = c.b * unitR;
        }
    }

    // Pass 4: rasterise.
    auto inside = [&](const int* i) {
        const int f = i[0];
        RasterVertex rv[3];
        for (int k = 0; k < 3; ++k) {
            const int j = flat ? f : i[k];
            rv[k] = {s.fx[i[k]], s.fy[i[k]], s.sz[i[k]], s.r[j], s.g[j], s.b[j]};
        }
        drawTriangle(st, rv[0], rv[1], rv[2]);
    };
    auto crossing = [&](const int* i) {
        const int f = i[0];
        const uint8_t c0 = s.code[i[0]], c1 = s.code[i[1]], c2 = s.code[i[2]];
        ClipVertex poly[kMaxClip];
        for (int k = 0; k < 3; ++k) {
            const int j = flat ? f : i[k];
            poly[k] = {s.cx[i[k]], s.cy[i[k]], s.cz[i[k]], s.cw[i[k]], s.r[j], s.g[j], s.b[j]};
        }
        int m = ClipPolygon(poly, 3, c0 | c1 | c2, fvf.rhw, bounds);
        if (m < 3) return;
        RasterVertex rv[kMaxClip];
        bool ok = true;
        for (int k = 0; k < m && ok; ++k) {
            if (fvf.rhw) {
                const ClipVertex& c = poly[k];
                ok = Finite(c.x) && Finite(c.y) && Finite(c.z);
                rv[k] = {Snap(std::clamp(c.x, vp.lo[0], vp.hi[0])), Snap(std::clamp(c.y, vp.lo[1], vp.hi[1])), c.z, c.r,
                         c.g, c.b};
            } else {
                ok = Project(vp, poly[k], &rv[k]);
            }
        }
        if (!ok) return;
        for (int k = 1; k + 1 < m; ++k) drawTriangle(st, rv[0], rv[k], rv[k + 1]);
    };
    if (keepList) {
        for (size_t k = 0; k < keptCount; ++k) {
            int i[3];
            triangle(s.kept[k] >> 1, i);
            if (s.kept[k] & 1)
                crossing(i);
            else
                inside(i);
        }
        return D3D_OK;
    }
    for (DWORD t = 0; t < triCount; ++t) {
        int i[3];
        triangle(t, i);
        uint8_t c0 = s.code[i[0]], c1 = s.code[i[1]], c2 = s.code[i[2]];
        if ((c0 | c1 | c2) & kNonFinite) continue;
        if (c0 & c1 & c2) continue;
        if ((c0 | c1 | c2) == 0) {
            if (!Culled(st.cull, SnappedArea(s.fx[i[0]], s.fy[i[0]], s.fx[i[1]], s.fy[i[1]], s.fx[i[2]], s.fy[i[2]])))
                inside(i);
        } else {
            crossing(i);
        }
    }
    return D3D_OK;
}

}  // namespace directx
