// The ball court's meshes: the floor grid and the ball's coarse sphere.
//
// Both builders compute in 32-bit floats only, so a mesh comes out the same
// bit for bit on every build: pi is the float 3.1415927, angles advance by
// adding their float step, each sine and cosine is the float nearest the
// true value for the float angle, and products run left to right.
//
// The floor lives in the scene record's fixed arrays. The sphere's two
// arrays come from the heap through g_meshAllocate (malloc unless a test
// replaces it) and must be released with free(). BuildSphereMesh hands out
// both arrays or neither.
#pragma once

#include <stddef.h>

#include <windows.h>
#include <d3d.h>

// Fills g_scene.floorVertices and g_scene.floorIndices: 50 x 50 vertices
// over the court's 0..100 square, 4802 triangles wound clockwise from above.
void BuildFloorGrid();

// An ellipsoid of (bands + 1) rings of `segments` vertices between two
// poles, triangles wound clockwise seen from outside. On success returns
// S_OK and the arrays with their counts. Returns E_INVALIDARG when
// segments is 0 or the mesh would need indices beyond 16 bits, and
// E_OUTOFMEMORY when an array cannot be allocated; on failure both arrays
// are null and both counts 0.
HRESULT BuildSphereMesh(float radius, DWORD bands, DWORD segments, float scaleX, float scaleY, float scaleZ,
                        D3DVERTEX** vertices, int* vertexCount, WORD** indices, int* indexCount);

// The sphere arrays' allocator: malloc-compatible, since the arrays are
// released with free(). Tests point it at one that fails.
extern void* (*g_meshAllocate)(size_t bytes);
