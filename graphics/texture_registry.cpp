// The registry is a singly linked list from a static head. A rebuild throws
// the old surface away and makes a new one, so repeating it every frame can
// neither leak nor leave a surface from a lost device behind.
//
// The new surface is a DDSCAPS_TEXTURE surface made by the DirectDraw
// object behind the device's render target, in the render target's own
// pixel format: that format is one the device already draws in, which
// spares a search through texture formats. The entry's 32-bit pixels are
// packed into it channel by channel through the format's bit masks. An
// entry with no pixel buffer, or a target format that is not RGB of 16 or
// 32 bits, gets no surface.
#include "texture_registry.h"

struct TextureRegistry {
    TextureEntry* head;
};

static TextureRegistry s_textures;

TextureEntry* LookupTexture(const char* name) {
    for (TextureEntry* e = s_textures.head; e; e = e->next) {
        if (lstrcmpiA(e->name, name) == 0) return e;
    }
    return NULL;
}

static void ReleaseSurface(TextureEntry& entry) {
    if (entry.surface) {
        entry.surface->Release();
        entry.surface = NULL;
    }
}

// Where a channel of 8 bits goes under mask: its shift and kept width.
struct ChannelPlace {
    DWORD shift;
    DWORD bits;
};

static ChannelPlace PlaceOf(DWORD mask) {
    ChannelPlace place = {0, 0};
    if (mask == 0) return place;
    while (!(mask & 1)) {
        mask >>= 1;
        ++place.shift;
    }
    while (mask & 1) {
        mask >>= 1;
        ++place.bits;
    }
    if (place.bits > 8) place.bits = 8;
    return place;
}

static DWORD Pack(DWORD channel, ChannelPlace place) {
    if (place.bits == 0) return 0;
    return (channel >> (8 - place.bits)) << place.shift;
}

static void CopyPixels(const TextureEntry& entry, const DDSURFACEDESC2& locked, const DDPIXELFORMAT& format) {
    ChannelPlace red = PlaceOf(format.dwRBitMask), green = PlaceOf(format.dwGBitMask),
                 blue = PlaceOf(format.dwBBitMask);
    ChannelPlace alpha = {0, 0};
    if (format.dwFlags & DDPF_ALPHAPIXELS) alpha = PlaceOf(format.dwRGBAlphaBitMask);

    for (DWORD y = 0; y < entry.height; ++y) {
        BYTE* row = (BYTE*)locked.lpSurface + (size_t)y * locked.lPitch;
        const DWORD* source = entry.pixels + (size_t)y * entry.width;
        for (DWORD x = 0; x < entry.width; ++x) {
            DWORD p = source[x];
            DWORD packed = Pack((p >> 16) & 0xFF, red) | Pack((p >> 8) & 0xFF, green) | Pack(p & 0xFF, blue) |
                           Pack(p >> 24, alpha);
            if (format.dwRGBBitCount == 16) {
                ((WORD*)row)[x] = (WORD)packed;
            } else {
                ((DWORD*)row)[x] = packed;
            }
        }
    }
}

static IDirectDrawSurface7* CreateTextureSurface(const TextureEntry& entry, IDirect3DDevice7* device) {
    IDirectDrawSurface7* target = NULL;
    if (FAILED(device->GetRenderTarget(&target)) || !target) return NULL;

    DDPIXELFORMAT format = {};
    format.dwSize = sizeof(format);
    IDirectDraw7* directDraw = NULL;
    HRESULT hr = target->GetPixelFormat(&format);
    if (SUCCEEDED(hr)) hr = target->GetDDInterface((LPVOID*)&directDraw);
    target->Release();
    if (FAILED(hr) || !directDraw) return NULL;

    bool usable = (format.dwFlags & DDPF_RGB) && (format.dwRGBBitCount == 16 || format.dwRGBBitCount == 32);
    IDirectDrawSurface7* surface = NULL;
    if (usable) {
        DDSURFACEDESC2 desc = {};
        desc.dwSize = sizeof(desc);
        desc.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT | DDSD_TEXTURESTAGE;
        desc.dwWidth = entry.width;
        desc.dwHeight = entry.height;
        desc.ddpfPixelFormat = format;
        desc.ddsCaps.dwCaps = DDSCAPS_TEXTURE;
        desc.dwTextureStage = entry.stage;
        if (FAILED(directDraw->CreateSurface(&desc, &surface, NULL))) surface = NULL;
    }
    directDraw->Release();
    if (!surface) return NULL;

    DDSURFACEDESC2 locked = {};
    locked.dwSize = sizeof(locked);
    if (FAILED(surface->Lock(NULL, &locked, DDLOCK_WAIT | DDLOCK_WRITEONLY, NULL))) {
        surface->Release();
        return NULL;
    }
    bool fits = locked.lpSurface && locked.lPitch >= 0 &&
                (DWORD)locked.lPitch / (format.dwRGBBitCount / 8) >= entry.width &&
                (!(locked.dwFlags & DDSD_HEIGHT) || locked.dwHeight >= entry.height);
    if (fits) CopyPixels(entry, locked, format);
    surface->Unlock(NULL);
    if (!fits) {
        surface->Release();
        return NULL;
    }
    return surface;
}

static void RebuildSurface(TextureEntry& entry, IDirect3DDevice7* device) {
    ReleaseSurface(entry);
    if (!device || !entry.pixels || entry.width == 0 || entry.height == 0) return;
    entry.surface = CreateTextureSurface(entry, device);
}

HRESULT ReloadTextures(IDirect3DDevice7* device) {
    for (TextureEntry* e = s_textures.head; e; e = e->next) {
        TextureEntry* found = LookupTexture(e->name);
        if (found) RebuildSurface(*found, device);
    }
    return S_OK;
}

IDirectDrawSurface7* TextureSurface(const char* name) {
    TextureEntry* entry = LookupTexture(name);
    return entry ? entry->surface : NULL;
}

HRESULT DropTextureSurfaces() {
    for (TextureEntry* e = s_textures.head; e; e = e->next) ReleaseSurface(*e);
    return S_OK;
}
