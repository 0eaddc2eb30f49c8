// GL side of the court's device; see the header for what is reproduced.
//
// Mapping to GL: a D3DMATRIX's memory handed to GLSL untransposed is the
// transpose of the D3D matrix, so M * v in GLSL is the D3D v * M. D3D's
// clip depth runs 0..w, GL's -w..w: the shader maps z to 2z - w so both
// clip at the same near and far planes. Both APIs put NDC y up on the
// visual top of the image, so "clockwise on screen" is the same winding in
// GL window coordinates: front face GL_CW, cull GL_BACK.
#include "gl_court_device.h"

// Makes glext.h declare the functions beyond GL 1.1 (glCreateShader, glUniform3fv and so on) as
// callable prototypes, so it must stand before the GL includes.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>

#include <stdio.h>
#include <string.h>

#include "math3d.h"

namespace {

// Lights each vertex in world space. The transformed normal is not renormalised, so a scale in the
// world matrix also scales the brightness. A light straight above a surface at distance 2 with
// attenuation (0, 0, 1) adds a quarter of its colour. The sum is clamped only after all lights are
// added, and u_coverage = 1 replaces the lit colour with white but leaves alpha alone. The array
// sizes and the loop bound of 40 must stay equal to kLightSlots.
const char kVertexShader[] = R"(#version 120
uniform mat4 u_world;
uniform mat4 u_viewProjection;
uniform vec4 u_diffuse;
uniform float u_coverage;
uniform vec3 u_lightPosition[40];
uniform vec3 u_lightColor[40];
uniform vec3 u_lightAttenuation[40];
varying vec4 v_color;

void main()
{
    vec4 world = u_world * gl_Vertex;
    vec3 normal = mat3(u_world) * gl_Normal;
    vec3 sum = vec3(0.0);
    for (int k = 0; k < 40; ++k) {
        vec3 toLight = u_lightPosition[k] - world.xyz;
        float d = length(toLight);
        float facing = max(dot(normal, toLight) / d, 0.0);
        vec3 a = u_lightAttenuation[k];
        sum += u_lightColor[k] * (facing / (a.x + a.y * d + a.z * d * d));
    }
    vec3 lit = clamp(sum * u_diffuse.rgb, 0.0, 1.0);
    v_color = vec4(mix(lit, vec3(1.0), u_coverage), u_diffuse.a);
    vec4 clip = u_viewProjection * world;
    gl_Position = vec4(clip.x, clip.y, 2.0 * clip.z - clip.w, clip.w);
}
)";

const char kFragmentShader[] = R"(#version 120
varying vec4 v_color;
void main() { gl_FragColor = v_color; }
)";

// Returns 0 after printing the log when compilation fails; otherwise the caller owns the shader
// and must delete it.
GLuint CompileShader(GLenum kind, const char* source)
{
    GLuint shader = glCreateShader(kind);
    glShaderSource(shader, 1, &source, NULL);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[2048];
        glGetShaderInfoLog(shader, sizeof log, NULL, log);
        fprintf(stderr, "shader does not compile: %s\n", log);
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

}  // namespace

bool GlCourtDevice::Open(int width, int height)
{
    // Both stages are compiled before either result is tested, so one run prints the errors of
    // both.
    GLuint vs = CompileShader(GL_VERTEX_SHADER, kVertexShader);
    GLuint fs = CompileShader(GL_FRAGMENT_SHADER, kFragmentShader);
    if (!vs || !fs)
        return false;
    program = glCreateProgram();
    glAttachShader(program, vs);
    glAttachShader(program, fs);
    glLinkProgram(program);
    // An attached shader is only marked for deletion here; it lives on until the program is
    // deleted, so Close has just the program to release.
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint ok = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (!ok) {
        char log[2048];
        glGetProgramInfoLog(program, sizeof log, NULL, log);
        fprintf(stderr, "shader program does not link: %s\n", log);
        Close();
        return false;
    }
    // The program stays bound until Close, which lets the later glUniform calls reach it without
    // binding it again.
    glUseProgram(program);
    uWorld = glGetUniformLocation(program, "u_world");
    uViewProjection = glGetUniformLocation(program, "u_viewProjection");
    uDiffuse = glGetUniformLocation(program, "u_diffuse");
    uCoverage = glGetUniformLocation(program, "u_coverage");
    uLightPosition = glGetUniformLocation(program, "u_lightPosition");
    uLightColor = glGetUniformLocation(program, "u_lightColor");
    uLightAttenuation = glGetUniformLocation(program, "u_lightAttenuation");

    glViewport(0, 0, width, height);
    // With no depth test, later draws paint over earlier ones, so the order of the scene's calls
    // decides what is visible.
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    glEnable(GL_CULL_FACE);
    glFrontFace(GL_CW);
    glCullFace(GL_BACK);
    // The arrays are enabled once here; a draw then only has to move the pointers.
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_NORMAL_ARRAY);

    // A new device: identity transforms, no lights switched on.
    MakeIdentity(world);
    MakeIdentity(view);
    MakeIdentity(projection);
    memset(&material, 0, sizeof material);
    memset(lights, 0, sizeof lights);
    for (int k = 0; k < kLightSlots; ++k) {
        lights[k].dltType = D3DLIGHT_POINT;
        // A constant attenuation of 1 keeps the shader's divisor at 1 for a slot that was never
        // set. With all three terms zero it would divide by zero, and even a black light would
        // turn the sum into NaN.
        lights[k].dvAttenuation0 = 1.0f;
        lightEnabled[k] = FALSE;
    }
    // A freshly linked program has zeroed uniforms, so both groups must be sent by the first draw
    // even if the scene sets nothing.
    viewProjectionDirty = true;
    lightsDirty = true;
    coverageMode = false;
    return true;
}

void GlCourtDevice::Close()
{
    // Zeroing the handle makes a second Close do nothing. Open also comes through here when
    // linking fails.
    if (program) {
        glUseProgram(0);
        glDeleteProgram(program);
        program = 0;
    }
}

HRESULT GlCourtDevice::Clear(DWORD count, LPD3DRECT rects, DWORD flags, D3DCOLOR color, D3DVALUE, DWORD)
{
    // The scene clears the whole target only; anything else is outside what
    // this stand-in reproduces.
    if (count != 0 || rects != NULL || flags != D3DCLEAR_TARGET)
        return E_NOTIMPL;
    // D3DCOLOR is packed as ARGB: 0xFF804000 gives red 128/255, green 64/255, blue 0 and alpha 1.
    glClearColor((float)((color >> 16) & 0xFF) / 255.0f, (float)((color >> 8) & 0xFF) / 255.0f,
                 (float)(color & 0xFF) / 255.0f, (float)(color >> 24) / 255.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    ++clears;
    return D3D_OK;
}

HRESULT GlCourtDevice::SetTransform(D3DTRANSFORMSTATETYPE state, LPD3DMATRIX matrix)
{
    if (!matrix)
        return E_INVALIDARG;
    switch (state) {
    // The world matrix returns early because each draw uploads it anyway; only view and projection
    // make the cached product stale.
    case D3DTRANSFORMSTATE_WORLD: world = *matrix; return D3D_OK;
    case D3DTRANSFORMSTATE_VIEW: view = *matrix; break;
    case D3DTRANSFORMSTATE_PROJECTION: projection = *matrix; break;
    default: return E_INVALIDARG;
    }
    viewProjectionDirty = true;
    return D3D_OK;
}

HRESULT GlCourtDevice::GetTransform(D3DTRANSFORMSTATETYPE state, LPD3DMATRIX matrix)
{
    if (!matrix)
        return E_INVALIDARG;
    switch (state) {
    case D3DTRANSFORMSTATE_WORLD: *matrix = world; return D3D_OK;
    case D3DTRANSFORMSTATE_VIEW: *matrix = view; return D3D_OK;
    case D3DTRANSFORMSTATE_PROJECTION: *matrix = projection; return D3D_OK;
    default: return E_INVALIDARG;
    }
}

HRESULT GlCourtDevice::SetMaterial(LPD3DMATERIAL7 m)
{
    if (!m)
        return E_INVALIDARG;
    // Only stored here; the next draw sends the diffuse colour, the one part of the material the
    // shader uses.
    material = *m;
    return D3D_OK;
}

HRESULT GlCourtDevice::GetMaterial(LPD3DMATERIAL7 m)
{
    if (!m)
        return E_INVALIDARG;
    *m = material;
    return D3D_OK;
}

HRESULT GlCourtDevice::SetLight(DWORD index, LPD3DLIGHT7 light)
{
    // Only point lights are reproduced; the scene sets nothing else.
    if (index >= (DWORD)kLightSlots || !light || light->dltType != D3DLIGHT_POINT)
        return E_INVALIDARG;
    // Replaces the slot's parameters without switching it on or off; that is left to LightEnable.
    lights[index] = *light;
    lightsDirty = true;
    return D3D_OK;
}

HRESULT GlCourtDevice::GetLight(DWORD index, LPD3DLIGHT7 light)
{
    if (index >= (DWORD)kLightSlots || !light)
        return E_INVALIDARG;
    *light = lights[index];
    return D3D_OK;
}

HRESULT GlCourtDevice::LightEnable(DWORD index, BOOL enable)
{
    if (index >= (DWORD)kLightSlots)
        return E_INVALIDARG;
    // Any nonzero value is stored as TRUE. The lights become dirty because the on/off state
    // reaches the shader only as a factor on the colour.
    lightEnabled[index] = enable ? TRUE : FALSE;
    lightsDirty = true;
    return D3D_OK;
}

HRESULT GlCourtDevice::GetLightEnable(DWORD index, BOOL* enable)
{
    if (index >= (DWORD)kLightSlots || !enable)
        return E_INVALIDARG;
    *enable = lightEnabled[index];
    return D3D_OK;
}

void GlCourtDevice::UploadLights()
{
    // Repacks the light records into tight arrays of three floats per slot, the layout
    // glUniform3fv expects for a whole vec3 array.
    GLfloat position[kLightSlots][3], color[kLightSlots][3], attenuation[kLightSlots][3];
    for (int k = 0; k < kLightSlots; ++k) {
        const D3DLIGHT7& l = lights[k];
        // A switched-off slot still runs through the shader's loop, adding
        // nothing: the loop count stays fixed as in a device that lights
        // every enabled slot of a full pool.
        const float on = lightEnabled[k] ? 1.0f : 0.0f;
        position[k][0] = l.dvPosition.x;
        position[k][1] = l.dvPosition.y;
        position[k][2] = l.dvPosition.z;
        color[k][0] = l.dcvDiffuse.r * on;
        color[k][1] = l.dcvDiffuse.g * on;
        color[k][2] = l.dcvDiffuse.b * on;
        attenuation[k][0] = l.dvAttenuation0;
        attenuation[k][1] = l.dvAttenuation1;
        attenuation[k][2] = l.dvAttenuation2;
    }
    glUniform3fv(uLightPosition, kLightSlots, &position[0][0]);
    glUniform3fv(uLightColor, kLightSlots, &color[0][0]);
    glUniform3fv(uLightAttenuation, kLightSlots, &attenuation[0][0]);
    lightsDirty = false;
}

HRESULT GlCourtDevice::DrawIndexedPrimitive(D3DPRIMITIVETYPE type, DWORD fvf, LPVOID vertices, DWORD vertexCount,
                                            LPWORD indices, DWORD indexCount, DWORD)
{
    // WORD indices reach 65535 at most, hence the limit of 65536 vertices. An index count of 0
    // passes and still counts as a draw.
    if (type != D3DPT_TRIANGLELIST || fvf != D3DFVF_VERTEX || !vertices || !indices || vertexCount == 0 ||
        vertexCount > 65536 || indexCount % 3 != 0)
        return E_INVALIDARG;

    // State is sent lazily, so a run of SetLight or SetTransform calls between two draws costs a
    // single upload.
    if (viewProjectionDirty) {
        D3DMATRIX viewProjection;
        MatrixProduct(viewProjection, view, projection);
        glUniformMatrix4fv(uViewProjection, 1, GL_FALSE, &viewProjection._11);
        viewProjectionDirty = false;
    }
    if (lightsDirty)
        UploadLights();
    // World matrix and material go up on every draw without a dirty flag, since they are what
    // tells one object from the next.
    glUniformMatrix4fv(uWorld, 1, GL_FALSE, &world._11);
    glUniform4f(uDiffuse, material.dcvDiffuse.r, material.dcvDiffuse.g, material.dcvDiffuse.b, material.dcvDiffuse.a);
    glUniform1f(uCoverage, coverageMode ? 1.0f : 0.0f);

    const D3DVERTEX* v = (const D3DVERTEX*)vertices;
    // With no buffer object bound, these are plain client addresses that GL reads during the draw
    // call. The stride of a full D3DVERTEX steps over the texture coordinates.
    glVertexPointer(3, GL_FLOAT, sizeof(D3DVERTEX), &v->x);
    glNormalPointer(GL_FLOAT, sizeof(D3DVERTEX), &v->nx);
    // The range end is inclusive: 4 vertices give 0..3. A count of 0 would wrap around here, which
    // is why it is refused above.
    glDrawRangeElements(GL_TRIANGLES, 0, vertexCount - 1, (GLsizei)indexCount, GL_UNSIGNED_SHORT, indices);
    ++draws;
    return D3D_OK;
}
