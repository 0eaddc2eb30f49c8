// The floor grid and the sphere builder: the figures the scene relies on,
// pinned bit for bit where an independent float model gave them, plus the
// winding and index-range properties over whole meshes.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include "court_scene.h"
#include "geometry.h"

namespace {

// Runs the builder once and owns both arrays it hands out, so a copied Sphere would free them
// twice. The counts start at -1 and hr at E_FAIL, values no test expects: a zero count after a
// refused shape therefore proves that the builder wrote it.
struct Sphere {
    D3DVERTEX* vertices = NULL;
    int vertexCount = -1;
    WORD* indices = NULL;
    int indexCount = -1;
    HRESULT hr = E_FAIL;

    Sphere(float r, DWORD bands, DWORD segments, float sx = 1.0f, float sy = 1.0f, float sz = 1.0f)
    {
        // A constructor has no return value, so the result is kept in hr; tests check it before
        // they read the arrays.
        hr = BuildSphereMesh(r, bands, segments, sx, sy, sz, &vertices, &vertexCount, &indices, &indexCount);
    }
    ~Sphere()
    {
        // A refused shape leaves both pointers NULL, which free accepts.
        free(vertices);
        free(indices);
    }
};

struct Vec {
    double x, y, z;
};

Vec Position(const D3DVERTEX& v) { return {v.x, v.y, v.z}; }
Vec Minus(Vec a, Vec b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
// The order of the operands sets the sign. With z = (0,0,1) and x = (1,0,0), Cross(z, x) is
// (0,1,0), which is why a floor triangle going first along z and then along x faces up.
Vec Cross(Vec a, Vec b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
double Dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// Compares with exact equality, not a tolerance, so a change in the builder's order of float
// operations can fail here even when the shape looks the same.
void ExpectVertex(const D3DVERTEX& v, const float (&want)[8])
{
    const float got[8] = {v.x, v.y, v.z, v.nx, v.ny, v.nz, v.tu, v.tv};
    for (int m = 0; m < 8; ++m)
        EXPECT_EQ(got[m], want[m]) << "member " << m;
}

TEST(SphereMesh, SceneBallMatchesItsFiguresBitForBit)
{
    // Three bands lie between four rings of 9 vertices; with the two poles that is 4 * 9 + 2 = 38
    // vertices. Two caps of 9 triangles and 3 * 9 * 2 in the bands make 72 triangles, or 216
    // indices.
    Sphere s(1.5f, 3, 9);
    ASSERT_EQ(s.hr, S_OK);
    ASSERT_EQ(s.vertexCount, 38);
    ASSERT_EQ(s.indexCount, 216);

    // x, y, z, nx, ny, nz, tu, tv from a float model of the builder.
    struct {
        // Ring vertices are numbered 1 + 9 * ring + segment. The cases take both poles (0 and 37),
        // the first ring vertex (1), ring 2 segment 1 (20) and the last vertex of the last ring
        // (36).
        int index;
        float want[8];
    } const cases[] = {
        {0, {0.0f, 1.5f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f}},
        {1, {0x0p+0f, 0x1.36a99cp+0f, 0x1.c36b48p-1f, 0x0p+0f, 0x1.9e377ap-1f, 0x1.2cf23p-1f, 0x1p+0f, 0x1.99999ap-3f}},
        {20, {0x1.d57fd8p-1f, -0x1.daa67p-2f, 0x1.17c388p+0f, 0x1.38ffe6p-1f, -0x1.3c6ef6p-2f, 0x1.7504b4p-1f,
              0x1.c71c72p-1f, 0x1.333334p-1f}},
        {36, {-0x1.222aa6p-1f, -0x1.36a99cp+0f, 0x1.59ce96p-1f, -0x1.82e38ap-2f, -0x1.9e377cp-1f, 0x1.cd1372p-2f,
              0x1.c71c8p-4f, 0x1.99999ap-1f}},
        {37, {0.0f, -1.5f, 0.0f, 0.0f, -1.0f, 0.0f, 0.0f, 0.0f}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        ExpectVertex(s.vertices[c.index], c.want);
    }
    // The same vertex 1 in round figures.
    EXPECT_NEAR(s.vertices[1].y, 1.21353, 1e-5);
    // The first ring lies a fifth of the way from pole to pole, at 36 degrees: 1.5 * cos 36 is
    // 1.21353 and 1.5 * sin 36 is 0.881678.
    EXPECT_NEAR(s.vertices[1].z, 0.881678, 1e-6);

    // The rings divide the height of the texture into five equal parts, so ring k has tv (k + 1) /
    // 5.
    const float ringTv[4] = {0.2f, 0.4f, 0.6f, 0.8f};
    for (int k = 0; k < 4; ++k)
        for (int j = 0; j < 9; ++j)
            EXPECT_NEAR(s.vertices[1 + 9 * k + j].tv, ringTv[k], 1e-6) << k << "," << j;

    const WORD head[6] = {0, 1, 2, 0, 2, 3};
    // The bottom cap ends the index list. Its last triangle closes the circle: 28 is the first
    // vertex of the last ring and 36 the last. The six indices start at 216 - 6 = 210.
    const WORD tail[6] = {37, 29, 28, 37, 28, 36};
    EXPECT_EQ(memcmp(s.indices, head, sizeof head), 0);
    EXPECT_EQ(memcmp(s.indices + 210, tail, sizeof tail), 0);
}

// Every triangle in range and wound clockwise seen from outside, for the
// scene's ball and a few other shapes.
TEST(SphereMesh, TrianglesFaceOutwardAndStayInRange)
{
    struct {
        DWORD bands, segments;
        float sy;
    } const cases[] = {{3, 9, 1.0f}, {0, 9, 1.0f}, {5, 16, 2.0f}, {1, 3, 0.5f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bands << " bands, " << c.segments << " segments");
        Sphere s(1.5f, c.bands, c.segments, 1.0f, c.sy, 1.0f);
        ASSERT_EQ(s.hr, S_OK);
        for (int t = 0; t < s.indexCount; t += 3) {
            const WORD a = s.indices[t], b = s.indices[t + 1], d = s.indices[t + 2];
            // These stop the test before an index outside the array is used to read a vertex.
            ASSERT_LT(a, s.vertexCount);
            ASSERT_LT(b, s.vertexCount);
            ASSERT_LT(d, s.vertexCount);
            Vec A = Position(s.vertices[a]), B = Position(s.vertices[b]), C = Position(s.vertices[d]);
            Vec centroid = {(A.x + B.x + C.x) / 3, (A.y + B.y + C.y) / 3, (A.z + B.z + C.z) / 3};
            // The ball surrounds the origin, so the centroid itself points outward and a positive
            // dot product means the triangle's normal does too. The strict comparison also rejects
            // triangles without area.
            EXPECT_GT(Dot(Cross(Minus(B, A), Minus(C, A)), centroid), 0.0) << "triangle " << t / 3;
        }
    }
}

TEST(SphereMesh, ScalesStretchPositionsButNotNormals)
{
    Sphere plain(1.5f, 3, 9), tall(1.5f, 3, 9, 1.0f, 2.0f, 1.0f);
    ASSERT_EQ(tall.hr, S_OK);
    ASSERT_EQ(tall.vertexCount, plain.vertexCount);
    EXPECT_EQ(tall.vertices[0].y, 3.0f);
    EXPECT_EQ(tall.vertices[37].y, -3.0f);
    for (int i = 0; i < plain.vertexCount; ++i) {
        const D3DVERTEX &p = plain.vertices[i], &t = tall.vertices[i];
        // Doubling a float changes only its exponent, so exact equality is a fair demand even
        // after the scaling.
        EXPECT_EQ(t.y, 2.0f * p.y) << i;
        EXPECT_EQ(t.x, p.x) << i;
        EXPECT_EQ(t.z, p.z) << i;
        // Normals stay those of the round ball, whatever the scales.
        EXPECT_EQ(t.nx, p.nx) << i;
        EXPECT_EQ(t.ny, p.ny) << i;
        EXPECT_EQ(t.nz, p.nz) << i;
        EXPECT_EQ(t.tu, p.tu) << i;
        EXPECT_EQ(t.tv, p.tv) << i;
    }
    EXPECT_EQ(memcmp(tall.indices, plain.indices, plain.indexCount * sizeof(WORD)), 0);
}

TEST(SphereMesh, NoBandsGivesOneRingAndTwoCaps)
{
    // With no bands the single ring joins the two caps directly: 9 + 2 = 11 vertices and 2 * 9 * 3
    // = 54 indices.
    Sphere s(1.5f, 0, 9);
    ASSERT_EQ(s.hr, S_OK);
    EXPECT_EQ(s.vertexCount, 11);
    EXPECT_EQ(s.indexCount, 54);
    for (int j = 1; j <= 9; ++j)
        EXPECT_FLOAT_EQ(s.vertices[j].tv, 0.5f);
    // In each cap the last triangle wraps round to vertex 1. The bottom cap names its ring
    // vertices in the opposite order, because seen from below the same order would face inward.
    const WORD firstTop[3] = {0, 1, 2}, lastTop[3] = {0, 9, 1};
    const WORD firstBottom[3] = {10, 9, 8}, lastBottom[3] = {10, 1, 9};
    EXPECT_EQ(memcmp(s.indices, firstTop, sizeof firstTop), 0);
    EXPECT_EQ(memcmp(s.indices + 24, lastTop, sizeof lastTop), 0);
    EXPECT_EQ(memcmp(s.indices + 27, firstBottom, sizeof firstBottom), 0);
    EXPECT_EQ(memcmp(s.indices + 51, lastBottom, sizeof lastBottom), 0);
}

// Shapes whose indices would not fit 16 bits (or whose sizes overflow) are
// refused instead of wrapping into out-of-range triangles.
TEST(SphereMesh, RefusesShapesBeyondSixteenBitIndices)
{
    // The vertex count is (bands + 1) * segments + 2. With 0xFFFFFFFF bands, bands + 1 wraps to 0
    // in 32 bits, so unchecked arithmetic would arrive at a harmless-looking 2 vertices.
    struct {
        DWORD bands, segments;
        HRESULT want;
    } const cases[] = {
        {3, 0, E_INVALIDARG},
        {0xFFFFFFFFu, 9, E_INVALIDARG},
        {0xFFFFFFFFu, 0xFFFFFFFFu, E_INVALIDARG},
        {0, 65535, E_INVALIDARG},  // bottom pole would be index 65536
        {0, 65534, S_OK},          // bottom pole is index 65535
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bands << " bands, " << c.segments << " segments");
        Sphere s(1.5f, c.bands, c.segments);
        EXPECT_EQ(s.hr, c.want);
        if (c.want == S_OK) {
            EXPECT_EQ(s.vertexCount, 65536);
            // The last triangle begins with the bottom pole, here the largest value a WORD can
            // hold.
            EXPECT_EQ(s.indices[s.indexCount - 3], 65535);
        } else {
            EXPECT_EQ(s.vertices, nullptr);
            EXPECT_EQ(s.indices, nullptr);
            EXPECT_EQ(s.vertexCount, 0);
            EXPECT_EQ(s.indexCount, 0);
        }
    }
}

// Number of allocations that still succeed; set it before installing FailingAllocate.
int g_allocationsBeforeFailure;

void* FailingAllocate(size_t bytes)
{
    // The test reads the counter before lowering it: 0 fails the first call, 1 lets one through
    // and fails the second. Once used up, it goes on failing.
    if (g_allocationsBeforeFailure-- <= 0)
        return NULL;
    return malloc(bytes);
}

// Either array failing leaves nothing allocated (the sanitizer build checks
// for the leak) and nothing handed out.
TEST(SphereMesh, AllocationFailureHandsOutNothing)
{
    for (int okBefore = 0; okBefore < 2; ++okBefore) {
        SCOPED_TRACE(okBefore);
        g_allocationsBeforeFailure = okBefore;
        g_meshAllocate = FailingAllocate;
        Sphere s(1.5f, 3, 9);
        // The hook is global, so it is put back before anything else can allocate a mesh.
        g_meshAllocate = malloc;
        EXPECT_EQ(s.hr, E_OUTOFMEMORY);
        EXPECT_EQ(s.vertices, nullptr);
        EXPECT_EQ(s.indices, nullptr);
        EXPECT_EQ(s.vertexCount, 0);
        EXPECT_EQ(s.indexCount, 0);
    }
}

TEST(FloorGrid, VerticesCoverTheCourt)
{
    // Bytes of 0xFF make every float a NaN, which equals nothing, so a member the builder skips
    // fails the comparison.
    memset(g_scene.floorVertices, 0xFF, sizeof g_scene.floorVertices);
    BuildFloorGrid();
    // Fifty vertices a side leave 49 steps. Vertex 50 * i + j lies i steps along x and j along z,
    // each 100 / 49 = 2.0408163 long; 2499 is i = j = 49, the far corner.
    const float step = 1.0f / 49.0f;
    struct {
        int index;
        float want[8];
    } const cases[] = {
        {0, {0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f}},
        {1, {0.0f, 0.0f, 2.0408163f, 0.0f, 1.0f, 0.0f, 0.0f, step}},
        {50, {2.0408163f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, step, 0.0f}},
        {2499, {100.0f, 0.0f, 100.0f, 0.0f, 1.0f, 0.0f, 1.0f, 1.0f}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        ExpectVertex(g_scene.floorVertices[c.index], c.want);
    }
    EXPECT_NEAR(step, 0.020408163, 1e-9);
}

TEST(FloorGrid, TrianglesFaceUpAndCoverEveryCell)
{
    // An index left unwritten stays 0xFFFF, far above the last vertex 2499, and fails the range
    // checks below.
    memset(g_scene.floorIndices, 0xFF, sizeof g_scene.floorIndices);
    BuildFloorGrid();
    const WORD* idx = g_scene.floorIndices;
    const WORD first[6] = {0, 1, 50, 50, 1, 51};
    const WORD last[6] = {2448, 2449, 2498, 2498, 2449, 2499};
    EXPECT_EQ(memcmp(idx, first, sizeof first), 0);
    EXPECT_EQ(memcmp(idx + kFloorIndexCount - 6, last, sizeof last), 0);

    double area = 0.0;
    for (int t = 0; t < kFloorIndexCount; t += 3) {
        ASSERT_LT(idx[t], kFloorVertexCount);
        ASSERT_LT(idx[t + 1], kFloorVertexCount);
        ASSERT_LT(idx[t + 2], kFloorVertexCount);
        Vec A = Position(g_scene.floorVertices[idx[t]]);
        Vec B = Position(g_scene.floorVertices[idx[t + 1]]);
        Vec C = Position(g_scene.floorVertices[idx[t + 2]]);
        Vec n = Cross(Minus(B, A), Minus(C, A));
        ASSERT_GT(n.y, 0.0) << "triangle " << t / 3;
        // For these flat triangles n.y is twice the area. Each of the 49 * 49 cells adds about
        // 4.165, so a single missing or doubled cell would move the sum far beyond the tolerance.
        area += n.y / 2;
    }
    EXPECT_NEAR(area, 100.0 * 100.0, 1e-2);
}

}  // namespace
