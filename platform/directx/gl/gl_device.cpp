// The device's drawing on targets that live in GL: the hardware device.
//
// The device keeps one set of states (device.cpp) for both paths; a draw
// into a d.target with GL objects goes here instead of the software pipeline
// (draw.cpp), after the same checks. Vertices and indices are read from
// the caller's memory on every draw, as the interface requires, but copied
// into the stream buffers only when they changed: an array drawn again with
// the same bytes (a mesh drawn for each ball) is compared against the copy
// the stream keeps and reused, so a frame of the court uploads its meshes
// once.
//
// Draws of the same arrays with the same states, differing only in the
// world transform and the d.material (a ball after a ball), wait in one
// batch (GlBatch) and go as one instanced draw, each one's transform,
// normal matrix and d.material an instance; GL draws instances in order, so
// the picture is that of drawing them one by one. Anything else that
// touches GL draws the batch first (GlFlushDraws). GL state that costs a
// call is set only when it changes (GlCache). Nothing here allocates per
// frame; flat shading's index copy grows once.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "directx/ddraw/residency.h"
#include "directx/device/pipeline.h"
#include "directx/gl/gl_device.h"
#include "directx/software/lighting.h"
#include "directx/gl/gl_surface.h"

namespace directx {

namespace {

// The offset of a copy of `bytes` from `data` the stream still holds, or -1.
GLintptr Held(const GlStream& s, const void* data, size_t bytes) {
    for (const GlStreamSlot& slot : s.slots)
        if (slot.data == data && slot.bytes == bytes && std::memcmp(s.mirror.data() + slot.offset, data, bytes) == 0)
            return static_cast<GLintptr>(slot.offset);
    return -1;
}

// Copies `bytes` from `data` into the stream unless it still holds them;
// the offset of the copy, or -1 when it cannot take them. Only with no
// draws waiting: a fresh store would take what they read.
GLintptr Stream(GlRoot& g, GlStream& s, const void* data, size_t bytes) {
    if (const GLintptr held = Held(s, data, bytes); held >= 0) return held;
    if (bytes > s.mirror.size()) return -1;
    const GlApi& f = g.api;
    f.glBindBuffer(s.target, s.buffer);
    size_t at = (s.used + 31) & ~size_t{31};
    if (at + bytes > s.mirror.size()) {
        // A fresh store: the driver keeps the old one while draws still read it.
        f.glBufferData(s.target, static_cast<GLsizeiptr>(s.mirror.size()), nullptr, GL_STREAM_DRAW);
        for (GlStreamSlot& slot : s.slots) slot = GlStreamSlot{};
        at = 0;
    }
    f.glBufferSubData(s.target, static_cast<GLintptr>(at), static_cast<GLsizeiptr>(bytes), data);
    std::memcpy(s.mirror.data() + at, data, bytes);
    s.slots[s.nextSlot] = {data, bytes, at};
    s.nextSlot = (s.nextSlot + 1) % kGlStreamSlots;
    s.used = at + bytes;
    return static_cast<GLintptr>(at);
}

void SetEnabled(const GlApi& f, GLenum cap, bool on, int& cached) {
    if (cached == static_cast<int>(on)) return;
    if (on)
        f.glEnable(cap);
    else
        f.glDisable(cap);
    cached = on;
}

bool SameInts(int* cached, const int* v) {
    if (std::equal(v, v + 4, cached)) return true;
    std::copy(v, v + 4, cached);
    return false;
}

void SetScissor(GlRoot& g, GLint x, GLint y, GLint w, GLint h) {
    const int v[4] = {x, y, w, h};
    if (SameInts(g.cache.scissor, v)) return;
    g.api.glScissor(x, y, w, h);
}

void SetColour(float* o, const D3DCOLORVALUE& c) {
    o[0] = c.r;
    o[1] = c.g;
    o[2] = c.b;
    o[3] = c.a;
}

void BindTarget(DeviceState& d, bool withDepth) {
    GlRoot& g = Gl();
    const GlApi& f = g.api;
    if (g.cache.framebuffer != d.target->gl.framebuffer) {
        f.glBindFramebuffer(GL_FRAMEBUFFER, d.target->gl.framebuffer);
        g.cache.framebuffer = d.target->gl.framebuffer;
    }
    const bool usable = withDepth && d.depth && d.depth->OnGl() && d.depth->gl.generation == g.generation;
    const GLuint want = usable ? d.depth->gl.renderbuffer : 0;
    const uint64_t wantSerial = usable ? d.depth->gl.serial : 0;
    if (withDepth && d.target->gl.attachedDepth != wantSerial) {
        const bool stencil = want && (d.depth->format.dwFlags & DDPF_STENCILBUFFER);
        f.glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, 0);
        f.glFramebufferRenderbuffer(GL_FRAMEBUFFER, stencil ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT,
                                    GL_RENDERBUFFER, want);
        d.target->gl.attachedDepth = wantSerial;
    }
    const int v[4] = {static_cast<int>(d.viewport.dwX), static_cast<int>(d.viewport.dwY),
                      static_cast<int>(d.viewport.dwWidth), static_cast<int>(d.viewport.dwHeight)};
    if (!SameInts(g.cache.viewport, v)) f.glViewport(v[0], v[1], v[2], v[3]);
    if (g.cache.depthRange[0] != d.viewport.dvMinZ || g.cache.depthRange[1] != d.viewport.dvMaxZ) {
        f.glDepthRangef(d.viewport.dvMinZ, d.viewport.dvMaxZ);
        g.cache.depthRange[0] = d.viewport.dvMinZ;
        g.cache.depthRange[1] = d.viewport.dvMaxZ;
    }
}

void PrepareLights(DeviceState& d) {
    GlDeviceData& gd = *d.gl;
    if (gd.lightsGeneration == d.lightGeneration && gd.lightsMade) return;
    gd.lightsMade = true;
    gd.lightsGeneration = d.lightGeneration;
    gd.simpleLights = true;
    const D3DMATRIX& view = d.transforms[D3DTRANSFORMSTATE_VIEW];
    int n = 0;
    for (int a = 0; a < d.activeLightCount && n < kGlMaxLights; ++a) {
        const D3DLIGHT7& L = d.lights[d.activeLights[a]].light;
        const D3DCOLORVALUE &ld = L.dcvDiffuse, &la = L.dcvAmbient;
        // Black d.lights add nothing, as in the software pipeline.
        if (ld.r == 0.0f && ld.g == 0.0f && ld.b == 0.0f && la.r == 0.0f && la.g == 0.0f && la.b == 0.0f) continue;
        float* o = gd.lightBlock + n * kGlLightVectors * 4;
        Point(view, L.dvPosition.x, L.dvPosition.y, L.dvPosition.z, o);
        o[3] = L.dvRange;
        Vector(view, L.dvDirection.x, L.dvDirection.y, L.dvDirection.z, o + 4);
        Normalize(o + 4);
        o[7] = L.dltType == D3DLIGHT_POINT ? 0.0f : (L.dltType == D3DLIGHT_SPOT ? 1.0f : 2.0f);
        if (L.dltType == D3DLIGHT_POINT) {
            // The software pipeline's rule for a simple light, and its range on d^2.
            PointLight p{};
            p.range = L.dvRange;
            p.a0 = L.dvAttenuation0;
            p.a1 = L.dvAttenuation1;
            p.a2 = L.dvAttenuation2;
            p.dr = ld.r, p.dg = ld.g, p.db = ld.b;
            p.ambient = la.r != 0.0f || la.g != 0.0f || la.b != 0.0f;
            PreparePointLight(p);
            gd.simpleLights &= p.simple;
            o[19] = p.d2Max;
        } else {
            gd.simpleLights = false;
            o[19] = 0.0f;
        }
        SetColour(o + 8, ld);
        SetColour(o + 12, la);
        o[16] = L.dvAttenuation0;
        o[17] = L.dvAttenuation1;
        o[18] = L.dvAttenuation2;
        o[20] = std::cos(L.dvTheta * 0.5f);
        o[21] = std::cos(L.dvPhi * 0.5f);
        o[22] = L.dvFalloff;
        o[23] = 0.0f;
        ++n;
    }
    gd.lightCount = n;
}

void UploadLights(DeviceState& d) {
    GlDeviceData& gd = *d.gl;
    GlRoot& g = Gl();
    if (g.cache.lightOwner == &d && g.cache.lightGeneration == d.lightGeneration) return;
    g.cache.lightOwner = &d;
    g.cache.lightGeneration = d.lightGeneration;
    if (gd.lightCount == 0) return;
    const GlApi& f = g.api;
    f.glBindBuffer(GL_UNIFORM_BUFFER, g.lightBuffer);
    f.glBufferSubData(GL_UNIFORM_BUFFER, 0, gd.lightCount * kGlLightVectors * 16, gd.lightBlock);
}

template <size_t N, class T>
bool Keep(bool set, T (&cached)[N], const T* v) {
    if (set && std::equal(v, v + N, cached)) return true;
    std::copy(v, v + N, cached);
    return false;
}

// The program's uniforms as the batch's key has them.
void SetUniforms(GlRoot& g, const GlBatchKey& k) {
    const GlApi& f = g.api;
    GlDrawProgram& p = g.programs[k.program];
    if (g.cache.program != k.program) {
        f.glUseProgram(p.program);
        g.cache.program = k.program;
    }
    const bool set = p.valuesSet;
    p.valuesSet = true;
    if (!Keep(set, p.modeValue, k.mode)) f.glUniform4iv(p.mode, 1, k.mode);
    if (!Keep(set, p.sourceValue, k.source)) f.glUniform4iv(p.source, 1, k.source);
    if (!Keep(set, p.viewportValue, k.viewportUniform)) {
        f.glUniform4fv(p.viewport, 1, k.viewportUniform);
        f.glUniform4fv(p.depth, 1, k.viewportUniform + 4);
    }
    if (!Keep(set, p.ambientValue, k.ambient)) f.glUniform4fv(p.ambient, 1, k.ambient);
    if (!Keep(set, p.projectionValue, k.projection)) f.glUniformMatrix4fv(p.projection, 1, GL_FALSE, k.projection);
}

void PointArrays(GlRoot& g, const Fvf& fvf, GLintptr vo, DWORD fvfKey) {
    if (g.cache.attribOffset == vo && g.cache.attribFvf == fvfKey) return;
    const GlApi& f = g.api;
    g.cache.attribOffset = vo;
    g.cache.attribFvf = fvfKey;
    f.glBindBuffer(GL_ARRAY_BUFFER, g.vertices.buffer);
    auto at = [&](int offset) { return reinterpret_cast<const void*>(vo + offset); };
    const GLsizei stride = fvf.stride;
    f.glVertexAttribPointer(0, fvf.rhw ? 4 : 3, GL_FLOAT, GL_FALSE, stride, at(0));
    f.glEnableVertexAttribArray(0);
    // An attribute the format lacks reads as the constant D3D gives it.
    auto attrib = [&](GLuint index, bool present, GLint size, GLenum type, int offset, float fill) {
        if (present) {
            f.glVertexAttribPointer(index, size, type, type == GL_UNSIGNED_BYTE, stride, at(offset));
            f.glEnableVertexAttribArray(index);
        } else {
            f.glDisableVertexAttribArray(index);
            f.glVertexAttrib4f(index, fill, fill, fill, fill);
        }
    };
    attrib(1, fvf.normal, 3, GL_FLOAT, fvf.offNormal, 0.0f);
    attrib(2, fvf.diffuse, 4, GL_UNSIGNED_BYTE, fvf.offDiffuse, 1.0f);
    attrib(3, fvf.specular, 4, GL_UNSIGNED_BYTE, fvf.offSpecular, 0.0f);
}

}  // namespace

void GlFlushDraws() {
    if (!g_dx.gl) return;
    GlRoot& g = *g_dx.gl;
    GlBatch& b = g.batch;
    if (b.count == 0) return;
    const int n = b.count;
    b.count = 0;
    if (g.context == EGL_NO_CONTEXT) return;
    const GlApi& f = g.api;
    const size_t bytes = static_cast<size_t>(n) * kGlInstanceFloats * 4;
    f.glBindBuffer(GL_ARRAY_BUFFER, g.instanceBuffer);
    if (g.instanceUsed + bytes > static_cast<size_t>(kGlInstanceBytes)) {
        f.glBufferData(GL_ARRAY_BUFFER, kGlInstanceBytes, nullptr, GL_STREAM_DRAW);
        g.instanceUsed = 0;
    }
    const size_t at = g.instanceUsed;
    f.glBufferSubData(GL_ARRAY_BUFFER, static_cast<GLintptr>(at), static_cast<GLsizeiptr>(bytes), b.instances);
    g.instanceUsed += bytes;
    // World * view (4 columns), the normal matrix (3), the d.material (3).
    for (GLuint i = 0; i < 10; ++i) {
        f.glVertexAttribPointer(4 + i, i < 4 ? 4 : 3, GL_FLOAT, GL_FALSE, kGlInstanceFloats * 4,
                                reinterpret_cast<const void*>(at + i * 16));
        f.glEnableVertexAttribArray(4 + i);
        f.glVertexAttribDivisor(4 + i, 1);
    }
    const GlBatchKey& k = b.key;
    if (k.indexed)
        f.glDrawElementsInstanced(k.primitive, static_cast<GLsizei>(k.count), GL_UNSIGNED_SHORT,
                                  reinterpret_cast<const void*>(k.indexOffset), n);
    else
        f.glDrawArraysInstanced(k.primitive, 0, static_cast<GLsizei>(k.count), n);
}

namespace {

HRESULT GlDraw(DeviceState& d, const DrawCall& c) {
    const D3DPRIMITIVETYPE type = c.type;
    const Fvf& fvf = c.fvf;
    const uint8_t* verts = c.verts;
    const WORD* indices = c.indices;
    const DWORD vertCount = c.vertCount, indexCount = c.indexCount, flags = c.flags;
    if (!d.gl) d.gl.reset(new (std::nothrow) GlDeviceData);
    if (!d.gl) return DDERR_OUTOFMEMORY;
    GlDeviceData& gd = *d.gl;
    GlRoot& g = Gl();
    if (!GlReady() || d.target->gl.generation != g.generation) return DDERR_SURFACELOST;
    const DWORD* rs = d.renderStates;
    ForGl(d.target);

    // Flat shading takes the first corner's colour; GL takes the last's.
    const bool flat = rs[D3DRENDERSTATE_SHADEMODE] == D3DSHADE_FLAT;
    const DWORD triCount = type == D3DPT_TRIANGLELIST ? indexCount / 3 : indexCount - 2;
    const WORD* drawIndices = indices;
    DWORD drawCount = type == D3DPT_TRIANGLELIST ? triCount * 3 : indexCount;
    GLenum primitive = type == D3DPT_TRIANGLELIST ? GL_TRIANGLES
                       : type == D3DPT_TRIANGLESTRIP ? GL_TRIANGLE_STRIP
                                                     : GL_TRIANGLE_FAN;
    if (flat) {
        if (gd.flatIndices.size() < triCount * 3) gd.flatIndices.resize(triCount * 3);
        WORD* o = gd.flatIndices.data();
        auto at = [&](DWORD k) { return indices ? indices[k] : static_cast<WORD>(k); };
        for (DWORD t = 0; t < triCount; ++t, o += 3) {
            DWORD c[3];
            if (type == D3DPT_TRIANGLELIST)
                c[0] = 3 * t, c[1] = 3 * t + 1, c[2] = 3 * t + 2;
            else if (type == D3DPT_TRIANGLESTRIP)
                c[0] = t + (t & 1), c[1] = t + 1 - (t & 1), c[2] = t + 2;
            else
                c[0] = 0, c[1] = t + 1, c[2] = t + 2;
            o[0] = at(c[1]);
            o[1] = at(c[2]);
            o[2] = at(c[0]);
        }
        drawIndices = gd.flatIndices.data();
        drawCount = triCount * 3;
        primitive = GL_TRIANGLES;
    }
    const size_t vertexBytes = static_cast<size_t>(vertCount) * fvf.stride;
    const size_t indexBytes = static_cast<size_t>(drawCount) * 2;

    // The key: every state the draw needs, worked out without a GL call.
    GlBatchKey k;
    std::memset(&k, 0, sizeof k);
    k.framebuffer = d.target->gl.framebuffer;
    k.zTest = rs[D3DRENDERSTATE_ZENABLE] != D3DZB_FALSE && d.depth && d.depth->OnGl();
    const bool usableDepth = k.zTest && d.depth->gl.generation == g.generation;
    k.depthSerial = usableDepth ? d.depth->gl.serial : 0;
    if (k.zTest) {
        k.zWrite = rs[D3DRENDERSTATE_ZWRITEENABLE] != FALSE;
        const DWORD fn = std::clamp<DWORD>(rs[D3DRENDERSTATE_ZFUNC], D3DCMP_NEVER, D3DCMP_ALWAYS);
        k.zFunc = GL_NEVER + (fn - D3DCMP_NEVER);
    }
    k.cull = static_cast<int>(rs[D3DRENDERSTATE_CULLMODE]);
    k.viewport[0] = static_cast<int>(d.viewport.dwX);
    k.viewport[1] = static_cast<int>(d.viewport.dwY);
    k.viewport[2] = static_cast<int>(d.viewport.dwWidth);
    k.viewport[3] = static_cast<int>(d.viewport.dwHeight);
    k.scissor[0] = k.viewport[0];
    k.scissor[1] = k.viewport[1];
    k.scissor[2] = static_cast<int>(std::min<int64_t>(d.viewport.dwWidth, d.target->width - static_cast<int64_t>(d.viewport.dwX)));
    k.scissor[3] = static_cast<int>(std::min<int64_t>(d.viewport.dwHeight, d.target->height - static_cast<int64_t>(d.viewport.dwY)));
    k.depthRange[0] = d.viewport.dvMinZ;
    k.depthRange[1] = d.viewport.dvMaxZ;
    const bool lit = !fvf.rhw && fvf.normal && rs[D3DRENDERSTATE_LIGHTING] != FALSE && !(flags & D3DDP_DONOTLIGHT);
    if (lit) {
        PrepareLights(d);
        k.lightOwner = &d;
        k.lightGeneration = d.lightGeneration;
    }
    const int kind = fvf.rhw ? 0 : !lit ? 1 : gd.simpleLights ? 3 : 2;
    const bool dither = rs[D3DRENDERSTATE_DITHERENABLE] != FALSE && d.target->kind == PixelKind::RGB565;
    k.program = kind | flat << 2 | dither << 3;
    k.mode[0] = lit ? gd.lightCount : 0;
    k.mode[1] = rs[D3DRENDERSTATE_NORMALIZENORMALS] != FALSE;
    const bool colourVertex = rs[D3DRENDERSTATE_COLORVERTEX] != FALSE;
    auto source = [&](D3DRENDERSTATETYPE state) {
        if (!colourVertex) return 0;
        if (rs[state] == D3DMCS_COLOR1 && fvf.diffuse) return 1;
        if (rs[state] == D3DMCS_COLOR2 && fvf.specular) return 2;
        return 0;
    };
    k.source[0] = source(D3DRENDERSTATE_DIFFUSEMATERIALSOURCE);
    k.source[1] = source(D3DRENDERSTATE_AMBIENTMATERIALSOURCE);
    k.source[2] = source(D3DRENDERSTATE_EMISSIVEMATERIALSOURCE);
    k.source[3] = fvf.diffuse;
    const float hw = d.viewport.dwWidth * 0.5f, hh = d.viewport.dwHeight * 0.5f;
    const float vp[8] = {static_cast<float>(d.viewport.dwX) + hw, static_cast<float>(d.viewport.dwY) + hh, hw, hh,
                         d.viewport.dvMinZ, d.viewport.dvMaxZ - d.viewport.dvMinZ, 0.0f, 0.0f};
    std::copy(vp, vp + 8, k.viewportUniform);
    const D3DCOLOR ga = rs[D3DRENDERSTATE_AMBIENT];
    k.ambient[0] = ((ga >> 16) & 0xFF) / 255.0f;
    k.ambient[1] = ((ga >> 8) & 0xFF) / 255.0f;
    k.ambient[2] = (ga & 0xFF) / 255.0f;
    if (!fvf.rhw) std::memcpy(k.projection, &d.transforms[D3DTRANSFORMSTATE_PROJECTION]._11, sizeof k.projection);
    k.vertexOffset = Held(g.vertices, verts, vertexBytes);
    k.indexOffset = drawIndices ? Held(g.indices, drawIndices, indexBytes) : 0;
    k.fvf = static_cast<DWORD>(fvf.stride) << 8 | fvf.rhw | fvf.normal << 1 | fvf.diffuse << 2 | fvf.specular << 3;
    k.primitive = primitive;
    k.count = drawCount;
    k.indexed = drawIndices != nullptr;

    GlBatch& b = g.batch;
    const bool joins = b.count > 0 && b.count < kGlMaxBatch && k.vertexOffset >= 0 && k.indexOffset >= 0 &&
                       std::memcmp(&k, &b.key, sizeof k) == 0;
    if (!joins) {
        GlFlushDraws();
        const GlApi& f = g.api;
        k.vertexOffset = Stream(g, g.vertices, verts, vertexBytes);
        k.indexOffset = drawIndices ? Stream(g, g.indices, drawIndices, indexBytes) : 0;
        if (k.vertexOffset < 0 || k.indexOffset < 0) return DDERR_INVALIDPARAMS;
        BindTarget(d, k.zTest);
        SetScissor(g, k.scissor[0], k.scissor[1], k.scissor[2], k.scissor[3]);
        SetEnabled(f, GL_DEPTH_TEST, k.zTest, g.cache.depthTest);
        if (k.zTest) {
            if (g.cache.depthWrite != k.zWrite) f.glDepthMask(k.zWrite ? GL_TRUE : GL_FALSE);
            g.cache.depthWrite = k.zWrite;
            if (g.cache.depthFunc != k.zFunc) f.glDepthFunc(k.zFunc);
            g.cache.depthFunc = k.zFunc;
        }
        if (g.cache.cull != k.cull) {
            // Rows are stored top first, so GL's counter-clockwise is D3D's
            // clockwise on the screen.
            if (k.cull == D3DCULL_CW || k.cull == D3DCULL_CCW) {
                f.glEnable(GL_CULL_FACE);
                f.glCullFace(k.cull == D3DCULL_CCW ? GL_BACK : GL_FRONT);
            } else {
                f.glDisable(GL_CULL_FACE);
            }
            g.cache.cull = k.cull;
        }
        if (lit) UploadLights(d);
        SetUniforms(g, k);
        PointArrays(g, fvf, k.vertexOffset, k.fvf);
        b.key = k;
    }

    float* o = b.instances[b.count++];
    if (!fvf.rhw) {
        const D3DMATRIX wv = Mul(d.transforms[D3DTRANSFORMSTATE_WORLD], d.transforms[D3DTRANSFORMSTATE_VIEW]);
        std::memcpy(o, &wv._11, 16 * sizeof(float));
        if (lit) {
            // The software device's normal matrix; untransposed, GLSL reads
            // it as the inverse of world * view's 3 x 3 part, for column vectors.
            const D3DMATRIX nm = NormalMatrix(wv);
            std::memcpy(o + 16, &nm._11, 12 * sizeof(float));
        }
    }
    SetColour(o + 28, d.material.dcvDiffuse);
    SetColour(o + 32, d.material.dcvAmbient);
    SetColour(o + 36, d.material.dcvEmissive);
    GlWrote(d.target);
    return D3D_OK;
}

HRESULT GlClear(DeviceState& d, const ClearCall& c) {
    const RECT& view = c.view;
    const DWORD count = c.count, flags = c.flags, stencil = c.stencil;
    const D3DRECT* rects = c.rects;
    const D3DCOLOR colour = c.colour;
    const D3DVALUE z = c.z;
    GlRoot& g = Gl();
    if (!GlReady() || d.target->gl.generation != g.generation) return DDERR_SURFACELOST;
    GlFlushDraws();
    const GlApi& f = g.api;
    ForGl(d.target);
    const bool wantZ = (flags & D3DCLEAR_ZBUFFER) != 0, wantStencil = (flags & D3DCLEAR_STENCIL) != 0;
    BindTarget(d, wantZ || wantStencil);
    GLbitfield mask = 0;
    if (flags & D3DCLEAR_TARGET) {
        // RGB565 keeps the top bits of each channel, exactly.
        float r, gr, b;
        if (d.target->kind == PixelKind::RGB565) {
            r = ((colour >> 19) & 31) / 31.0f;
            gr = ((colour >> 10) & 63) / 63.0f;
            b = ((colour >> 3) & 31) / 31.0f;
        } else {
            r = ((colour >> 16) & 0xFF) / 255.0f;
            gr = ((colour >> 8) & 0xFF) / 255.0f;
            b = (colour & 0xFF) / 255.0f;
        }
        f.glClearColor(r, gr, b, 0.0f);
        mask |= GL_COLOR_BUFFER_BIT;
    }
    if (wantZ && d.depth && d.depth->OnGl()) {
        f.glClearDepthf(std::clamp(z, 0.0f, 1.0f));
        f.glDepthMask(GL_TRUE);
        g.cache.depthWrite = 1;
        mask |= GL_DEPTH_BUFFER_BIT;
    }
    if (wantStencil && d.depth && d.depth->OnGl()) {
        f.glClearStencil(static_cast<GLint>(stencil & 0xFF));
        f.glStencilMask(0xFF);
        mask |= GL_STENCIL_BUFFER_BIT;
    }
    if (!mask) return D3D_OK;
    for (DWORD i = 0, n = count ? count : 1; i < n; ++i) {
        RECT r;
        if (!ClearRect(view, count ? &rects[i] : nullptr, &r)) continue;
        SetScissor(g, r.left, r.top, r.right - r.left, r.bottom - r.top);
        f.glClear(mask);
    }
    if (mask & GL_COLOR_BUFFER_BIT) GlWrote(d.target);
    return D3D_OK;
}

void Flush(DeviceState&) { GlFlushDraws(); }

void Forget(DeviceState& d) {
    if (g_dx.gl && g_dx.gl->cache.lightOwner == &d) g_dx.gl->cache.lightOwner = nullptr;
}

}  // namespace

const Pipeline kGlPipeline = {GlDraw, GlClear, Flush, Forget};

}  // namespace directx
