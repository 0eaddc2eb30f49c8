// The process-wide list of named textures. Each entry pairs a source image
// with the texture surface built from it for the current Direct3D device.
//
// Invariants: the list head is null at process start and nothing in the
// system adds an entry, so every lookup finds none and rebuilding and
// dropping surfaces touch nothing. The operations are nevertheless complete:
// an entry's surface is either null or holds the entry's own reference,
// and a rebuild either leaves a surface built from the entry's pixels or
// null, however often it is repeated.
#pragma once

#include <d3d.h>
#include <ddraw.h>

struct TextureEntry {
    TextureEntry* next;
    char name[80];  // the key, compared without regard to case

    // Description of the source image the surface is built from.
    DWORD width;
    DWORD height;
    DWORD stage;  // texture stage the surface is meant for
    DWORD bpp;    // bit depth of the source image
    DWORD flags;  // option bits of the source image

    IDirectDrawSurface7* surface;  // built for the current device, or null
    HBITMAP bitmap;                // GDI bitmap of the source image, or null
    DWORD* pixels;                 // width * height 0xAARRGGBB pixels, owned; or null
};

// First entry whose name equals name under lstrcmpiA, or null.
TextureEntry* LookupTexture(const char* name);

// Rebuilds every entry's surface for device. Always S_OK.
HRESULT ReloadTextures(IDirect3DDevice7* device);

// The surface registered under name, or null.
IDirectDrawSurface7* TextureSurface(const char* name);

// Releases every entry's surface; the entries stay. Always S_OK.
HRESULT DropTextureSurfaces();
