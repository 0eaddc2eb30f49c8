// The flexible vertex formats the device draws, as both pipelines read them.
#pragma once

#include <windows.h>

namespace directx {

// A flexible vertex format the device draws: where each part of a vertex is.
struct Fvf {
    bool rhw = false, normal = false, diffuse = false, specular = false;
    int stride = 0, offNormal = 0, offDiffuse = 0, offSpecular = 0;
};
bool ParseFvf(DWORD code, Fvf* f);

}  // namespace directx
