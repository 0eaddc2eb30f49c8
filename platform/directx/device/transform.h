// Row-vector matrix helpers shared by the two pipelines and the device's
// state methods, in D3D's convention (v * M).
#pragma once

#include <d3dtypes.h>

#include <cfloat>
#include <cmath>

namespace directx {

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

}  // namespace directx
