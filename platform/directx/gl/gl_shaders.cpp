// The shaders follow the software device's rules, so both draw the same
// picture (draw.cpp, lighting.h, raster.h):
// - Positions: D3DMATRIX records are row-major and act on row vectors; given
//   to GLSL untransposed they read as their transposes, so M * v in GLSL is
//   the D3D v * M. D3D clip depth runs 0..w, GL's -w..w (z' = 2z - w).
// - Rows: the framebuffer holds D3D's top row at GL's row 0 (y is negated),
//   so reading back needs no flip and GL's winding in window coordinates is
//   D3D's on the screen. Pixel centres sit at integers as in D3D: positions
//   move half a pixel right and down.
// - Lighting per vertex in camera space, every active light in order:
//   diffuse += Ld max(N.L, 0) / (d den), ambient += La / den,
//   den = a0 + a1 d + a2 d^2, nothing beyond the range; at the light, or
//   with an unusable denominator, the guarded values of lighting.cpp.
//   Colour = clamp(E + A (Ga + ambient) + D diffuse).
// - Gouraud in screen space, as the rasteriser's planes: the colour goes
//   out multiplied by w with w beside it, so perspective-correct
//   interpolation of both gives the screen-linear colour.
// - RGB565 with DITHERENABLE: the same 4 x 4 ordered dither, (2b + 1) / 32
//   of a step added before truncating; the written value is exact, so the
//   driver's own conversion changes nothing.
#include "directx/gl/gl_shaders.h"

#include <cstdio>

namespace directx {

namespace {

// Each program is built for one kind of draw (pretransformed, unlit, lit
// with any lights, lit with simple point lights only) and one way of filling
// (flat or not, dithered or not), chosen by #defines in front of the one
// source: a choice made per draw with uniforms would run every branch on
// a renderer that shades in SIMD lanes, as llvmpipe does.
//
// The world * view transform, its normal matrix and the material are
// per-instance attributes: a run of draws of the same arrays that differ
// only in those is one instanced draw (gl_device.cpp).
const char kVertexShader[] = R"(
layout(location = 0) in vec4 aPosition;
layout(location = 1) in vec3 aNormal;
layout(location = 2) in vec4 aColour1;
layout(location = 3) in vec4 aColour2;
layout(location = 4) in mat4 aWorldView;
layout(location = 8) in mat3 aNormalMatrix;
layout(location = 11) in vec3 aDiffuse;
layout(location = 12) in vec3 aAmbient;
layout(location = 13) in vec3 aEmissive;
uniform mat4 uProjection;
uniform vec4 uViewport;   // centre x, y and half width, height in pixels
uniform vec4 uDepth;      // minZ, maxZ - minZ
uniform ivec4 uMode;      // light count, normalise normals
uniform ivec4 uSource;    // diffuse, ambient, emissive: 0 material, 1 colour 1, 2 colour 2; colour 1 given
uniform vec4 uGlobalAmbient;
layout(std140) uniform Lights { vec4 uLights[6 * 128]; };
#if NOPERSP
noperspective out vec3 vColour;
#else
out vec4 vColourW;
out float vW;
#endif
#if FLAT
flat out vec3 vFlat;
#endif

const float kCap = 1e30;
const float kMax = 3.402823e38;

vec3 Pick(int source, vec3 material) {
    vec3 c1 = aColour1.zyx, c2 = aColour2.zyx;
    return source == 1 ? c1 : (source == 2 ? c2 : material);
}

vec3 Lit(vec3 p, vec3 n) {
    vec3 sd = vec3(0.0), sa = vec3(0.0);
    for (int i = 0; i < uMode.x; ++i) {
        vec4 pos = uLights[i * 6 + 0];    // position, range
        vec3 ld = uLights[i * 6 + 2].xyz;
        vec4 att = uLights[i * 6 + 4];    // a0, a1, a2, the largest d^2 in range
        vec3 v = pos.xyz - p;
        float d2 = dot(v, v);
        float ndl = dot(n, v);
#if KIND == 3
        // Every light simple (lighting.h): max(N.L, 0) / (a1 d^2), the
        // range tested on d^2, full light at the light's position.
        float q = att.y * d2;
        float f = q > 0.0 ? min(max(ndl, 0.0) / q, kCap) : 1.0;
        sd += (d2 <= att.w ? f : 0.0) * ld;
#else
        vec4 dir = uLights[i * 6 + 1];    // unit direction, kind (0 point, 1 spot, 2 directional)
        vec3 la = uLights[i * 6 + 3].xyz;
        float f, a = 1.0;
        if (dir.w == 2.0) {
            f = max(dot(n, -dir.xyz), 0.0);
        } else {
            float d = sqrt(d2);
            if (!(d <= pos.w)) continue;
            float den = att.x + att.y * d + att.z * d2;
            float q = d * den;
            if (q > 0.0 && q <= kMax) {
                f = min(max(ndl, 0.0) / q, kCap);
                a = 1.0 / den;
            } else {
                a = (den > 0.0 && den <= kMax) ? 1.0 / den : (den > kMax ? 0.0 : 1.0);
                float c = d > 0.0 ? clamp(ndl / d, 0.0, 1.0) : 1.0;
                f = min(c * a, kCap);
                a = min(a, kCap);
            }
            vec4 spot = uLights[i * 6 + 5];   // cos(theta / 2), cos(phi / 2), falloff
            if (dir.w == 1.0 && d > 0.0) {
                float rho = -dot(v, dir.xyz) / d;
                float s = 1.0;
                if (rho <= spot.y) s = 0.0;
                else if (rho < spot.x) s = pow((rho - spot.y) / (spot.x - spot.y), spot.z);
                if (!(s >= 0.0)) s = 0.0;
                f *= s;
                a *= s;
            }
        }
        sd += f * ld;
        sa += a * la;
#endif
    }
    vec3 md = Pick(uSource.x, aDiffuse);
    vec3 ma = Pick(uSource.y, aAmbient);
    vec3 me = Pick(uSource.z, aEmissive);
    return clamp(me + ma * (uGlobalAmbient.xyz + sa) + md * sd, 0.0, 1.0);
}

void main() {
    vec4 clip;
    vec3 colour;
#if KIND == 0
    float w = aPosition.w != 0.0 ? 1.0 / aPosition.w : 1.0;
    vec3 ndc = vec3((aPosition.x - uViewport.x) / uViewport.z, (uViewport.y - aPosition.y) / uViewport.w,
                    (aPosition.z - uDepth.x) / max(uDepth.y, 1e-30));
    clip = vec4(ndc * w, w);
    colour = uSource.w != 0 ? aColour1.zyx : vec3(1.0);
#else
    vec4 p = aWorldView * vec4(aPosition.xyz, 1.0);
    clip = uProjection * p;
#if KIND >= 2
    vec3 n = aNormalMatrix * aNormal;
    if (uMode.y != 0) n = normalize(n);
    colour = Lit(p.xyz, n);
#else
    colour = uSource.w != 0 ? aColour1.zyx : vec3(1.0);
#endif
#endif
#if NOPERSP
    vColour = colour;
#else
    vColourW = vec4(colour * clip.w, 0.0);
    vW = clip.w;
#endif
#if FLAT
    vFlat = colour;
#endif
    gl_Position = vec4(clip.x + clip.w * 0.5 / uViewport.z, -clip.y + clip.w * 0.5 / uViewport.w,
                       2.0 * clip.z - clip.w, clip.w);
}
)";

const char kFragmentShader[] = R"(
precision highp float;
precision highp int;
#if NOPERSP
noperspective in vec3 vColour;
#else
in vec4 vColourW;
in float vW;
#endif
#if FLAT
flat in vec3 vFlat;
#endif
out vec4 oColour;
void main() {
#if FLAT
    vec3 c = vFlat;
#elif NOPERSP
    vec3 c = clamp(vColour, 0.0, 1.0);
#else
    vec3 c = clamp(vColourW.rgb / vW, 0.0, 1.0);
#endif
#if DITHER
    // The 4 x 4 ordered matrix by bits (a table read per pixel is a
    // gather on a SIMD renderer): 4 M2(p & 1) + M2(p >> 1), M2 = 2 (x ^ y) + y.
    ivec2 p = ivec2(gl_FragCoord.xy) & 3;
    ivec2 lo = p & 1, hi = p >> 1;
    int m = ((lo.x ^ lo.y) << 3) | (lo.y << 2) | ((hi.x ^ hi.y) << 1) | hi.y;
    float t = (2.0 * float(m) + 1.0) / 32.0;
    vec3 unit = vec3(31.0, 63.0, 31.0);
    c = clamp(floor(c * unit + t), vec3(0.0), unit) / unit;
#endif
    oColour = vec4(c, 0.0);
}
)";

// Whether a shader compiled or a program linked; the driver's log on
// standard error when not.
bool Built(const GlApi& f, GLuint object, bool program) {
    GLint ok = 0;
    (program ? f.glGetProgramiv : f.glGetShaderiv)(object, program ? GL_LINK_STATUS : GL_COMPILE_STATUS, &ok);
    if (ok) return true;
    char log[1024] = "";
    (program ? f.glGetProgramInfoLog : f.glGetShaderInfoLog)(object, sizeof log, nullptr, log);
    std::fprintf(stderr, "plonkade: the hardware device's shaders do not %s: %s\n", program ? "link" : "build", log);
    return false;
}

GLuint Compile(const GlApi& f, GLenum kind, const char* prefix, const char* source) {
    GLuint s = f.glCreateShader(kind);
    if (!s) return 0;
    const char* parts[] = {prefix, source};
    f.glShaderSource(s, 2, parts, nullptr);
    f.glCompileShader(s);
    if (!Built(f, s, false)) {
        f.glDeleteShader(s);
        return 0;
    }
    return s;
}

bool BuildProgram(GlRoot& g, int key, GlDrawProgram* d) {
    const GlApi& f = g.api;
    char prefix[256];
    std::snprintf(prefix, sizeof prefix, "#version 300 es\n%s#define NOPERSP %d\n#define KIND %d\n#define FLAT %d\n#define DITHER %d\n",
                  g.noPerspective ? "#extension GL_NV_shader_noperspective_interpolation : require\n" : "",
                  g.noPerspective ? 1 : 0, key & 3, (key >> 2) & 1, (key >> 3) & 1);
    GLuint vs = Compile(f, GL_VERTEX_SHADER, prefix, kVertexShader);
    GLuint fs = vs ? Compile(f, GL_FRAGMENT_SHADER, prefix, kFragmentShader) : 0;
    if (!fs) {
        if (vs) f.glDeleteShader(vs);
        return false;
    }
    GLuint p = f.glCreateProgram();
    f.glAttachShader(p, vs);
    f.glAttachShader(p, fs);
    f.glLinkProgram(p);
    f.glDeleteShader(vs);
    f.glDeleteShader(fs);
    if (!Built(f, p, true)) {
        f.glDeleteProgram(p);
        return false;
    }
    *d = GlDrawProgram{};
    d->program = p;
    d->projection = f.glGetUniformLocation(p, "uProjection");
    d->viewport = f.glGetUniformLocation(p, "uViewport");
    d->depth = f.glGetUniformLocation(p, "uDepth");
    d->mode = f.glGetUniformLocation(p, "uMode");
    d->source = f.glGetUniformLocation(p, "uSource");
    d->ambient = f.glGetUniformLocation(p, "uGlobalAmbient");
    GLuint block = f.glGetUniformBlockIndex(p, "Lights");
    if (block != GL_INVALID_INDEX) f.glUniformBlockBinding(p, block, 0);
    return true;
}

}  // namespace

bool GlBuildPrograms(GlRoot& g) {
    for (int key = 0; key < kGlPrograms; ++key)
        if (!BuildProgram(g, key, &g.programs[key])) {
            // Without the extension's qualifier the programs still build.
            for (int k = 0; k < key; ++k) g.api.glDeleteProgram(g.programs[k].program);
            if (!g.noPerspective) return false;
            g.noPerspective = false;
            return GlBuildPrograms(g);
        }
    return true;
}

}  // namespace directx
