// Direct3D 7 device capabilities.
#pragma once

#include <d3dtypes.h>

// Describes what a Direct3D device can do, as plain records that GetCaps and device enumeration
// hand to the caller. D3DDEVICEDESC7 holds limits for the whole device and embeds one D3DPRIMCAPS
// for lines and another for triangles, so a raster or shading bit is tested in the record of the
// primitive being drawn. The macros are bit masks for particular fields, and the assertions at the
// end fix the byte layout.
typedef struct _D3DPrimCaps {
    DWORD dwSize;
    DWORD dwMiscCaps;
    DWORD dwRasterCaps;
    DWORD dwZCmpCaps;
    DWORD dwSrcBlendCaps;
    DWORD dwDestBlendCaps;
    DWORD dwAlphaCmpCaps;
    DWORD dwShadeCaps;
    DWORD dwTextureCaps;
    DWORD dwTextureFilterCaps;
    DWORD dwTextureBlendCaps;
    DWORD dwTextureAddressCaps;
    DWORD dwStippleWidth;
    DWORD dwStippleHeight;
} D3DPRIMCAPS, *LPD3DPRIMCAPS;

// Unlike the embedded D3DPRIMCAPS, this record has no dwSize of its own, so its layout cannot be
// versioned by the caller.
typedef struct _D3DDeviceDesc7 {
    DWORD dwDevCaps;
    D3DPRIMCAPS dpcLineCaps;
    D3DPRIMCAPS dpcTriCaps;
    DWORD dwDeviceRenderBitDepth;
    DWORD dwDeviceZBufferBitDepth;
    DWORD dwMinTextureWidth, dwMinTextureHeight;
    DWORD dwMaxTextureWidth, dwMaxTextureHeight;
    DWORD dwMaxTextureRepeat;
    DWORD dwMaxTextureAspectRatio;
    DWORD dwMaxAnisotropy;
    D3DVALUE dvGuardBandLeft;
    D3DVALUE dvGuardBandTop;
    D3DVALUE dvGuardBandRight;
    D3DVALUE dvGuardBandBottom;
    D3DVALUE dvExtentsAdjust;
    DWORD dwStencilCaps;
    DWORD dwFVFCaps;
    DWORD dwTextureOpCaps;
    WORD wMaxTextureBlendStages;
    WORD wMaxSimultaneousTextures;
    DWORD dwMaxActiveLights;
    D3DVALUE dvMaxVertexW;
    // Identifies the device kind described; an enumeration callback can save it and pass it to
    // CreateDevice later.
    GUID deviceGUID;
    WORD wMaxUserClipPlanes;
    WORD wMaxVertexBlendMatrices;
    DWORD dwVertexProcessingCaps;
    DWORD dwReserved1;
    DWORD dwReserved2;
    DWORD dwReserved3;
    DWORD dwReserved4;
} D3DDEVICEDESC7, *LPD3DDEVICEDESC7;

// Bits for dwRasterCaps. The same value means something else in another field: 0x10 is ZTEST here
// but CULLNONE in dwMiscCaps.
#define D3DPRASTERCAPS_DITHER 0x00000001L
#define D3DPRASTERCAPS_ROP2 0x00000002L
#define D3DPRASTERCAPS_XOR 0x00000004L
#define D3DPRASTERCAPS_PAT 0x00000008L
#define D3DPRASTERCAPS_ZTEST 0x00000010L
#define D3DPRASTERCAPS_SUBPIXEL 0x00000020L
#define D3DPRASTERCAPS_SUBPIXELX 0x00000040L
#define D3DPRASTERCAPS_FOGVERTEX 0x00000080L
#define D3DPRASTERCAPS_FOGTABLE 0x00000100L
#define D3DPRASTERCAPS_STIPPLE 0x00000200L
#define D3DPRASTERCAPS_ZBIAS 0x00004000L
#define D3DPRASTERCAPS_ZBUFFERLESSHSR 0x00008000L
#define D3DPRASTERCAPS_FOGRANGE 0x00010000L
#define D3DPRASTERCAPS_ANISOTROPY 0x00020000L
#define D3DPRASTERCAPS_WBUFFER 0x00040000L

#define D3DPSHADECAPS_COLORFLATRGB 0x00000002L
#define D3DPSHADECAPS_COLORGOURAUDRGB 0x00000008L
#define D3DPSHADECAPS_DITHERGOURAUD 0x00000200L

#define D3DPMISCCAPS_CULLNONE 0x00000010L
#define D3DPMISCCAPS_CULLCW 0x00000020L
#define D3DPMISCCAPS_CULLCCW 0x00000040L

// Bits for dwDevCaps, which applies to the device as a whole. Hardware rasterization and hardware
// transform are separate bits, so test the one you need.
#define D3DDEVCAPS_FLOATTLVERTEX 0x00000001L
#define D3DDEVCAPS_EXECUTESYSTEMMEMORY 0x00000010L
#define D3DDEVCAPS_TLVERTEXSYSTEMMEMORY 0x00000040L
#define D3DDEVCAPS_DRAWPRIMTLVERTEX 0x00000400L
#define D3DDEVCAPS_HWRASTERIZATION 0x00080000L
#define D3DDEVCAPS_HWTRANSFORMANDLIGHT 0x00010000L

#define D3DVTXPCAPS_DIRECTIONALLIGHTS 0x00000008L
#define D3DVTXPCAPS_POSITIONALLIGHTS 0x00000010L

// Fourteen 4-byte fields give 56, which holds only while DWORD stays 32 bits wide, also on hosts
// whose long is 64 bits.
static_assert(sizeof(D3DPRIMCAPS) == 56, "D3DPRIMCAPS layout");
static_assert(sizeof(D3DDEVICEDESC7) == 236, "D3DDEVICEDESC7 layout");
// dpcTriCaps starts at 4 + 56 = 60 and dwRasterCaps lies 8 bytes into it, giving 68.
static_assert(offsetof(D3DDEVICEDESC7, dpcTriCaps) + offsetof(D3DPRIMCAPS, dwRasterCaps) == 68,
              "D3DDEVICEDESC7 layout");
static_assert(offsetof(D3DDEVICEDESC7, deviceGUID) == 196, "D3DDEVICEDESC7 layout");
