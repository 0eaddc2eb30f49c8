// Floor grid and sphere builders; see geometry.h for the float rules.
#include "geometry.h"

#include <math.h>
#include <stdlib.h>

#include "court_scene.h"

void* (*g_meshAllocate)(size_t bytes) = malloc;

namespace {

const float kPi = 3.1415927f;
const float kTwoPi = 2.0f * kPi;

// The float nearest the true sine/cosine of a float angle; the double
// functions make this independent of the float library's accuracy.
float SinF(float a) { return (float)sin((double)a); }
float CosF(float a) { return (float)cos((double)a); }

D3DVERTEX MakeVertex(float x, float y, float z, float nx, float ny, float nz, float tu, float tv)
{
    D3DVERTEX v;
    v.x = x;
    v.y = y;
    v.z = z;
    v.nx = nx;
    v.ny = ny;
    v.nz = nz;
    v.tu = tu;
    v.tv = tv;
    return v;
}

}  // namespace

void BuildFloorGrid()
{
    // Fifty vertices span 49 cells, so index 49 maps to about 1 in texture space and about 100 in
    // the court.
    const float u = 1.0f / 49.0f;
    for (int i = 0; i < kFloorGridSize; ++i) {
        for (int j = 0; j < kFloorGridSize; ++j) {
            float fi = (float)i * u;
            float fj = (float)j * u;
            // The index i runs along x and j along z, so neighbours in z are 1 apart in the array
            // and neighbours in x are 50 apart.
            g_scene.floorVertices[kFloorGridSize * i + j] = MakeVertex(fi * 100.0f, 0.0f, fj * 100.0f, 0.0f, 1.0f, 0.0f, fi, fj);
        }
    }

    WORD* out = g_scene.floorIndices;
    // Starts at 1 because each cell reaches back to row i - 1: a - 50 and a - 49 are that row's
    // vertices at j and j + 1. For i = 1, j = 0, a is 50 and the triangles are 0, 1, 50 and 50, 1,
    // 51.
    for (int i = 1; i < kFloorGridSize; ++i) {
        for (int j = 0; j < kFloorGridSize - 1; ++j) {
            WORD a = (WORD)(kFloorGridSize * i + j);
            *out++ = (WORD)(a - 50);
            *out++ = (WORD)(a - 49);
            *out++ = a;
            *out++ = a;
            *out++ = (WORD)(a - 49);
            *out++ = (WORD)(a + 1);
        }
    }
}

// Vertices are laid out as top pole 0, then rings from top to bottom at 1 to n, then bottom pole n
// + 1. The index loops rely on this order.
HRESULT BuildSphereMesh(float radius, DWORD bands, DWORD segments, float scaleX, float scaleY, float scaleZ,
                        D3DVERTEX** vertices, int* vertexCount, WORD** indices, int* indexCount)
{
    *vertices = NULL;
    *vertexCount = 0;
    *indices = NULL;
    *indexCount = 0;

    // The bottom pole, index n + 1, must fit a 16-bit index.
    unsigned long long ringVertices = ((unsigned long long)bands + 1) * segments;
    // The product was widened to 64 bits, so huge arguments cannot wrap past this test. The
    // largest n allowed, 65534, puts the bottom pole at 65535.
    if (segments == 0 || ringVertices > 0xFFFEu)
        return E_INVALIDARG;
    const DWORD b = bands, s = segments, n = (DWORD)ringVertices;

    D3DVERTEX* v = (D3DVERTEX*)g_meshAllocate((n + 2) * sizeof(D3DVERTEX));
    // Two fans of s triangles plus 2 * s for each of b bands make 2 * n triangles, hence 6 * n
    // indices.
    WORD* x = (WORD*)g_meshAllocate(6 * (size_t)n * sizeof(WORD));
    // One branch serves either failure, since free accepts a null pointer.
    if (v == NULL || x == NULL) {
        free(v);
        free(x);
        return E_OUTOFMEMORY;
    }

    v[0] = MakeVertex(0.0f, radius * scaleY, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f);
    v[n + 1] = MakeVertex(0.0f, -(radius * scaleY), 0.0f, 0.0f, -1.0f, 0.0f, 0.0f, 0.0f);

    // The b + 1 rings leave b + 2 equal steps from pole to pole; with b = 0 the single ring lies
    // on the equator.
    const float dTheta = kPi / (float)(b + 2);
    const float dPhi = kTwoPi / (float)s;
    float theta = dTheta;
    for (DWORD k = 0; k <= b; ++k) {
        float sinTheta = SinF(theta), cosTheta = CosF(theta);
        float phi = 0.0f;
        for (DWORD j = 0; j < s; ++j) {
            float sinPhi = SinF(phi), cosPhi = CosF(phi);
            // The normal is the plain sphere direction, with neither radius nor scale applied.
            v[1 + k * s + j] = MakeVertex(radius * sinTheta * sinPhi * scaleX, radius * cosTheta * scaleY,
                                          radius * sinTheta * cosPhi * scaleZ, sinTheta * sinPhi, cosTheta,
                                          sinTheta * cosPhi, 1.0f - phi / kTwoPi, theta / kPi);
            phi += dPhi;
        }
        theta += dTheta;
    }

    WORD* out = x;
    // The modulo closes the fan: with s = 4 the last triangle is 0, 4, 1.
    for (DWORD i = 0; i < s; ++i) {
        *out++ = 0;
        *out++ = (WORD)(i + 1);
        *out++ = (WORD)((i + 1) % s + 1);
    }
    // Here t is the first vertex of ring k and t + s that of the ring below. With s = 4, k = 0, l
    // = 3, m wraps to 0 and the quad becomes 4, 8, 5 and 4, 5, 1.
    for (DWORD k = 0; k < b; ++k) {
        DWORD t = 1 + k * s;
        for (DWORD l = 0; l < s; ++l) {
            DWORD m = (l + 1) % s;
            *out++ = (WORD)(t + l);
            *out++ = (WORD)(t + s + l);
            *out++ = (WORD)(t + s + m);
            *out++ = (WORD)(t + l);
            *out++ = (WORD)(t + s + m);
            *out++ = (WORD)(t + m);
        }
    }
    // Walks the last ring backwards to keep the winding outward. With s = 4 and n = 8 it starts at
    // 9, 8, 7 and closes with 9, 5, 8.
    for (DWORD i = 0; i < s; ++i) {
        *out++ = (WORD)(n + 1);
        *out++ = (WORD)(n - i);
        *out++ = (WORD)(n - (i + 1) % s);
    }

    *vertices = v;
    *vertexCount = (int)(n + 2);
    *indices = x;
    *indexCount = (int)(6 * n);
    return S_OK;
}
