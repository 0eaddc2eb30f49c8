// The math helpers against hand-worked matrices and the thresholds' edges.
#include "math3d.h"

#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

namespace {

// Takes the values in row order, _11, _12 and so on to _44. The list must hold exactly sixteen of
// them, since the length is not checked and v is copied whole into the matrix.
D3DMATRIX Rows(std::initializer_list<float> values) {
    D3DMATRIX m;
    float v[16];
    int i = 0;
    for (float x : values) v[i++] = x;
    memcpy(&m, v, sizeof(m));
    return m;
}

// Walks both matrices as flat arrays of sixteen floats from _11. A failure names the element by
// row and column: i = 6 prints "element 23". A tolerance of 0 demands equal values, though -0
// still passes for 0.
void ExpectMatrixNear(const D3DMATRIX& actual, const D3DMATRIX& expected, float tolerance) {
    const float* a = &actual._11;
    const float* e = &expected._11;
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(a[i], e[i], tolerance) << "element " << i / 4 + 1 << i % 4 + 1;
}

// Fills every byte with 0x5A, so that any write a helper makes shows up in ExpectUntouched, which
// compares with the same pattern.
D3DMATRIX Sentinel() {
    D3DMATRIX m;
    memset(&m, 0x5A, sizeof(m));
    return m;
}

void ExpectUntouched(const D3DMATRIX& m) {
    D3DMATRIX s = Sentinel();
    EXPECT_EQ(memcmp(&m, &s, sizeof(m)), 0);
}

D3DVECTOR V(float x, float y, float z) {
    D3DVECTOR v;
    return Vec3Set(v, x, y, z);
}

TEST(Math3d, VectorAndMaterialFillers) {
    // Small values that floats hold exactly, so plain equality works: 1 + 4 + 9 = 14, and -4 + 10
    // + 1.5 = 7.5.
    D3DVECTOR a = V(1, 2, 3), b = V(-4, 5, 0.5f);
    EXPECT_EQ(a.x, 1.0f);
    EXPECT_EQ(a.z, 3.0f);
    EXPECT_EQ(Vec3LengthSquared(a), 14.0f);
    EXPECT_EQ(Vec3Dot(a, b), 7.5f);

    D3DMATERIAL7 m;
    // Starts from a nonzero pattern, so the zero check below passes only if FillMaterial clears
    // the rest of the structure itself.
    memset(&m, 0x7F, sizeof(m));
    FillMaterial(m, 0.1f, 0.2f, 0.3f, 0.4f);
    const D3DCOLORVALUE expected = {0.1f, 0.2f, 0.3f, 0.4f};
    EXPECT_EQ(memcmp(&m.dcvDiffuse, &expected, sizeof(expected)), 0);
    EXPECT_EQ(memcmp(&m.dcvAmbient, &expected, sizeof(expected)), 0);
    D3DMATERIAL7 zero = {};
    // One compare spans three neighbouring members from dcvSpecular on: two colours and the float
    // for power.
    EXPECT_EQ(memcmp(&m.dcvSpecular, &zero.dcvSpecular, sizeof(D3DCOLORVALUE) * 2 + sizeof(float)), 0)
        << "specular, emissive and power stay 0";
}

TEST(Math3d, LookingStraightDownFallsBackToTheZAxis) {
    D3DMATRIX m = Sentinel();
    ASSERT_EQ(MakeLookAtView(m, V(0, 10, 0), V(0, 0, 0), V(0, 1, 0)), S_OK);
    // The view direction is (0, -1, 0), parallel to the given up vector, so z takes the place of
    // up in column two. The 10 in the last row is the eye's distance along the view direction.
    ExpectMatrixNear(m, Rows({1, 0, 0, 0, 0, 0, -1, 0, 0, 1, 0, 0, 0, 0, 10, 1}), 0.0f);

    D3DMATRIX zeroUp = Sentinel();
    ASSERT_EQ(MakeLookAtView(zeroUp, V(0, 10, 0), V(0, 0, 0), V(0, 0, 0)), S_OK);
    // A zero up vector has no direction either and must give the same matrix, bit for bit.
    EXPECT_EQ(memcmp(&zeroUp, &m, sizeof(m)), 0);
}

TEST(Math3d, LookAtIsAnOrthonormalLeftHandedView) {
    // The static camera of the court: a point straight ahead lands on +z at
    // its distance, world up stays up on screen.
    D3DVECTOR eye = V(0, 70, -120), target = V(0, 1, 0);
    D3DMATRIX m;
    ASSERT_EQ(MakeLookAtView(m, eye, target, V(0, 1, 0)), S_OK);
    // The direction is target minus eye, (0, -69, 120), with length about 138.42. Up is the
    // perpendicular (0, 120, 69) over the same length, which is why _32 is -dy / d.
    double dy = -69, dz = 120, d = sqrt(dy * dy + dz * dz);
    EXPECT_NEAR(m._11, 1, 1e-6);
    EXPECT_NEAR(m._23, dy / d, 1e-6);
    EXPECT_NEAR(m._33, dz / d, 1e-6);
    EXPECT_NEAR(m._22, dz / d, 1e-6);
    EXPECT_NEAR(m._32, -dy / d, 1e-6);
    // target * M = (0, 0, distance)
    float x = target.x * m._11 + target.y * m._21 + target.z * m._31 + m._41;
    float y = target.x * m._12 + target.y * m._22 + target.z * m._32 + m._42;
    float z = target.x * m._13 + target.y * m._23 + target.z * m._33 + m._43;
    EXPECT_NEAR(x, 0, 1e-4);
    EXPECT_NEAR(y, 0, 1e-4);
    // The tolerance is wider here because z is near 138, where a float's rounding error is larger
    // than near 0.
    EXPECT_NEAR(z, d, 1e-3);
}

// Each case starts from the sentinel, so both the error code and the absence of a partial write
// are checked. NaN needs its own case because ordered comparisons with it are false, so a plain
// "too short" test lets it through.
TEST(Math3d, LookAtRejectsDegenerateInputAndLeavesTheMatrix) {
    const float nan = NAN;
    struct Case {
        const char* what;
        D3DVECTOR eye, target;
    } cases[] = {
        {"eye on target", V(1, 2, 3), V(1, 2, 3)},
        {"within 1e-6", V(0, 0, 0), V(5e-7f, 0, 0)},
        {"NaN direction", V(0, 0, 0), V(nan, 0, 0)},
    };
    for (const Case& c : cases) {
        D3DMATRIX m = Sentinel();
        EXPECT_EQ(MakeLookAtView(m, c.eye, c.target, V(0, 1, 0)), E_INVALIDARG) << c.what;
        ExpectUntouched(m);
    }
}

TEST(Math3d, PerspectiveValues) {
    D3DMATRIX m = Sentinel();
    ASSERT_EQ(MakePerspective(m, 1.0f, 1.0f, 0.1f, 1000.0f), S_OK);
    // Half the field of view of 1 radian is 0.5, so the scale is cot 0.5, about 1.83. The depth
    // factor is far / (far - near) = 1000 / 999.9.
    float k = (float)(cos(0.5) / sin(0.5));
    float q = (float)(1000.0 / 999.9);
    EXPECT_FLOAT_EQ(m._11, k);
    EXPECT_FLOAT_EQ(m._22, k);
    EXPECT_FLOAT_EQ(m._33, q);
    EXPECT_EQ(m._34, 1.0f);
    EXPECT_FLOAT_EQ(m._43, (float)(-0.1 * 1000.0 / 999.9));
    const float* v = &m._11;
    // These are all the elements other than _11, _22, _33, _34 and _43. Index 15 is _44, which
    // must be 0 for a perspective divide by z.
    for (int i : {1, 2, 3, 4, 6, 7, 8, 9, 12, 13, 15}) EXPECT_EQ(v[i], 0.0f) << "element " << i;

    D3DMATRIX wide;
    ASSERT_EQ(MakePerspective(wide, 1.0f, 2.0f, 0.1f, 1000.0f), S_OK);
    EXPECT_FLOAT_EQ(wide._11, 2.0f * k) << "aspect scales the horizontal axis";
    EXPECT_FLOAT_EQ(wide._22, k);
}

// Rejected cases must also leave the matrix alone. The reversed range has far - near = -99 and is
// accepted, so the range check has to go by size and not by sign.
TEST(Math3d, PerspectiveThresholds) {
    struct Case {
        float fov, nearPlane, farPlane;
        HRESULT result;
    } cases[] = {
        {1.0f, 5.0f, 5.0f, E_INVALIDARG},    // near = far
        {1.0f, 1.0f, 1.005f, E_INVALIDARG},  // far - near = 0.005
        {1.0f, 1.0f, NAN, E_INVALIDARG},
        {0.0f, 1.0f, 100.0f, E_INVALIDARG},
        {0.02f, 1.0f, 100.0f, E_INVALIDARG},  // sin 0.01 is just under 0.01
        {0.03f, 1.0f, 100.0f, S_OK},
        {1.0f, 100.0f, 1.0f, S_OK},  // reversed range is still a range
    };
    for (const Case& c : cases) {
        D3DMATRIX m = Sentinel();
        EXPECT_EQ(MakePerspective(m, c.fov, 1.0f, c.nearPlane, c.farPlane), c.result)
            << "fov " << c.fov << " near " << c.nearPlane << " far " << c.farPlane;
        if (c.result != S_OK) ExpectUntouched(m);
    }
}

TEST(Math3d, RotationYTurnsXTowardsMinusZ) {
    D3DMATRIX m = Sentinel();
    // The float nearest to pi / 2 is slightly off, so its cosine is tiny but not 0. The elements
    // that no sine or cosine enters are still compared exactly.
    MakeRotationY(m, 3.14159265f / 2);
    // (1, 0, 0) * M is the first row.
    EXPECT_NEAR(m._11, 0, 1e-6);
    EXPECT_EQ(m._12, 0.0f);
    EXPECT_NEAR(m._13, -1, 1e-6);
    EXPECT_EQ(m._14, 0.0f);
    ExpectMatrixNear(m, Rows({0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1}), 1e-6f);
}

TEST(Math3d, ProductAppliesTheLeftMatrixFirstAndMayAliasEitherInput) {
    D3DMATRIX a = Rows({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});
    D3DMATRIX b = Rows({2, 0, 1, 0, 0, 1, 0, 3, -1, 0, 2, 0, 0.5f, 4, 0, 1});
    // Worked by hand: row i of a times b.
    D3DMATRIX expected = Rows({1, 18, 7, 10, 7, 38, 19, 26, 13, 58, 31, 42, 19, 78, 43, 58});

    D3DMATRIX separate = Sentinel();
    MatrixProduct(separate, a, b);
    ExpectMatrixNear(separate, expected, 0.0f);

    D3DMATRIX left = a;
    // The output is also an input here, so a product that wrote elements while still reading that
    // input would spoil later sums.
    MatrixProduct(left, left, b);
    EXPECT_EQ(memcmp(&left, &separate, sizeof(left)), 0);

    D3DMATRIX right = b;
    MatrixProduct(right, a, right);
    EXPECT_EQ(memcmp(&right, &separate, sizeof(right)), 0);

    D3DMATRIX square = a, squareExpected;
    // The reference goes to a separate matrix first, since the next call overwrites both of its
    // inputs at once.
    MatrixProduct(squareExpected, a, a);
    MatrixProduct(square, square, square);
    EXPECT_EQ(memcmp(&square, &squareExpected, sizeof(square)), 0);

    // Translation then rotation: T(1, 0, 0) * R(pi/2) sends the origin to (0, 0, -1).
    D3DMATRIX t, r, tr;
    // The order matters: rotation first and translation second would leave the origin at (1, 0,
    // 0).
    MakeIdentity(t)._41 = 1;
    MakeRotationY(r, 3.14159265f / 2);
    MatrixProduct(tr, t, r);
    EXPECT_NEAR(tr._41, 0, 1e-6);
    EXPECT_NEAR(tr._43, -1, 1e-6);
}

}  // namespace
