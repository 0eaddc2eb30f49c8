// All arithmetic is in 32-bit floats (sinf, cosf, sqrtf and float
// constants), so results are the same on every build. Threshold tests are
// written as "not at least the threshold", so that a NaN length or range
// counts as too small and is rejected rather than filling the matrix with
// NaNs.
#include "math3d.h"

#include <math.h>
#include <string.h>

static const float kShortestLength = 1e-6f;
static const float kSmallestPerspectiveValue = 0.01f;

D3DVECTOR& Vec3Set(D3DVECTOR& v, float x, float y, float z) {
    v.x = x;
    v.y = y;
    v.z = z;
    return v;
}

float Vec3LengthSquared(const D3DVECTOR& v) { return v.x * v.x + v.y * v.y + v.z * v.z; }

float Vec3Dot(const D3DVECTOR& a, const D3DVECTOR& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

D3DMATRIX& MakeIdentity(D3DMATRIX& m) {
    memset(&m, 0, sizeof(m));
    m._11 = 1.0f;
    m._22 = 1.0f;
    m._33 = 1.0f;
    m._44 = 1.0f;
    return m;
}

static bool LongEnough(float length) { return length >= kShortestLength; }

// v := axis - (f . axis) f: the part of axis across the unit direction f.
static void Across(D3DVECTOR& v, const D3DVECTOR& axis, const D3DVECTOR& f) {
    float along = Vec3Dot(f, axis);
    Vec3Set(v, axis.x - along * f.x, axis.y - along * f.y, axis.z - along * f.z);
}

HRESULT MakeLookAtView(D3DMATRIX& m, const D3DVECTOR& eye, const D3DVECTOR& target, const D3DVECTOR& up) {
    D3DVECTOR f;
    Vec3Set(f, target.x - eye.x, target.y - eye.y, target.z - eye.z);
    float length = sqrtf(Vec3LengthSquared(f));
    if (!LongEnough(length)) return E_INVALIDARG;
    Vec3Set(f, f.x / length, f.y / length, f.z / length);

    D3DVECTOR u, axis;
    Across(u, up, f);
    length = sqrtf(Vec3LengthSquared(u));
    if (!LongEnough(length)) {
        Across(u, Vec3Set(axis, 0.0f, 1.0f, 0.0f), f);
        length = sqrtf(Vec3LengthSquared(u));
    }
    if (!LongEnough(length)) {
        Across(u, Vec3Set(axis, 0.0f, 0.0f, 1.0f), f);
        length = sqrtf(Vec3LengthSquared(u));
        if (!LongEnough(length)) return E_INVALIDARG;
    }
    Vec3Set(u, u.x / length, u.y / length, u.z / length);

    // U and F are unit and orthogonal, so R needs no normalising.
    D3DVECTOR r;
    Vec3Set(r, u.y * f.z - u.z * f.y, u.z * f.x - u.x * f.z, u.x * f.y - u.y * f.x);

    MakeIdentity(m);
    m._11 = r.x;
    m._12 = u.x;
    m._13 = f.x;
    m._21 = r.y;
    m._22 = u.y;
    m._23 = f.y;
    m._31 = r.z;
    m._32 = u.z;
    m._33 = f.z;
    m._41 = -Vec3Dot(r, eye);
    m._42 = -Vec3Dot(u, eye);
    m._43 = -Vec3Dot(f, eye);
    return S_OK;
}

HRESULT MakePerspective(D3DMATRIX& m, float fieldOfView, float aspect, float nearPlane, float farPlane) {
    if (!(fabsf(farPlane - nearPlane) >= kSmallestPerspectiveValue)) return E_INVALIDARG;
    float s = sinf(fieldOfView / 2.0f);
    if (!(fabsf(s) >= kSmallestPerspectiveValue)) return E_INVALIDARG;

    float k = cosf(fieldOfView / 2.0f) / s;
    float q = farPlane / (farPlane - nearPlane);
    memset(&m, 0, sizeof(m));
    m._11 = aspect * k;
    m._22 = k;
    m._33 = q;
    m._34 = 1.0f;
    m._43 = -q * nearPlane;
    return S_OK;
}

void MakeRotationY(D3DMATRIX& m, float angle) {
    float c = cosf(angle), s = sinf(angle);
    MakeIdentity(m);
    m._11 = c;
    m._13 = -s;
    m._31 = s;
    m._33 = c;
}

void MatrixProduct(D3DMATRIX& result, const D3DMATRIX& a, const D3DMATRIX& b) {
    static_assert(sizeof(D3DMATRIX) == sizeof(float[4][4]), "D3DMATRIX is 16 packed floats");
    float x[4][4], y[4][4], t[4][4];
    memcpy(x, &a, sizeof(x));
    memcpy(y, &b, sizeof(y));
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            t[i][j] = x[i][0] * y[0][j] + x[i][1] * y[1][j] + x[i][2] * y[2][j] + x[i][3] * y[3][j];
        }
    }
    memcpy(&result, t, sizeof(t));
}

void FillMaterial(D3DMATERIAL7& material, float r, float g, float b, float a) {
    memset(&material, 0, sizeof(material));
    material.dcvDiffuse.r = r;
    material.dcvDiffuse.g = g;
    material.dcvDiffuse.b = b;
    material.dcvDiffuse.a = a;
    material.dcvAmbient = material.dcvDiffuse;
}
