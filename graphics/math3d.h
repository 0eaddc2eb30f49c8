// Fillers for the platform's Direct3D 7 records: vectors, matrices and
// materials. Stateless, allocation-free and platform-free, so the scene can
// call them for every draw of every frame.
//
// Conventions: the record to fill comes first, records are passed by
// reference and numbers by value. Matrices are row-major and act on row
// vectors (p * M), so in A * B the transform A applies first. The two
// builders that can fail return E_INVALIDARG and leave the matrix exactly as
// it was; everything else always succeeds and checks nothing.
#pragma once

#include <d3dtypes.h>

D3DVECTOR& Vec3Set(D3DVECTOR& v, float x, float y, float z);
float Vec3LengthSquared(const D3DVECTOR& v);
float Vec3Dot(const D3DVECTOR& a, const D3DVECTOR& b);

D3DMATRIX& MakeIdentity(D3DMATRIX& m);

// Left-handed view matrix looking from eye towards target. When up is zero
// or along the viewing direction, the world Y axis and then the Z axis stand
// in for it. Fails when eye and target coincide or no up direction is left.
HRESULT MakeLookAtView(D3DMATRIX& m, const D3DVECTOR& eye, const D3DVECTOR& target, const D3DVECTOR& up);

// Perspective projection; aspect scales the horizontal axis. Fails when the
// depth range or the half field of view's sine is below 0.01.
HRESULT MakePerspective(D3DMATRIX& m, float fieldOfView, float aspect, float nearPlane, float farPlane);

// Turns (x, y, z) into (x cos t + z sin t, y, z cos t - x sin t).
void MakeRotationY(D3DMATRIX& m, float angle);

// result := a * b. result may be a or b itself.
void MatrixProduct(D3DMATRIX& result, const D3DMATRIX& a, const D3DMATRIX& b);

// Zeroes the material, then diffuse and ambient := (r, g, b, a).
void FillMaterial(D3DMATERIAL7& material, float r, float g, float b, float a);
