// DirectDraw 7: the display object, surfaces and clippers, their records,
// flags and result codes. Interfaces are abstract classes with the
// platform's method names; AddRef and Release return the count left.
//
// DDSURFACEDESC2 carries a pointer (lpSurface), so on a 64-bit build it is
// larger than the 124 bytes of the 32-bit platform; the stand-in accepts
// both 124 and sizeof(DDSURFACEDESC2) as the current version in dwSize.
#pragma once

#include <windows.h>

// Declares the display and surface side of the graphics API: flags, records and abstract COM
// classes that share them. A program calls DirectDrawCreateEx, sets a cooperative level, may
// change the display mode, then describes a surface in a DDSURFACEDESC2 and has it created.
// Surfaces are filled by Blt or through Lock and Unlock, and shown by Flip or by a Blt to the
// primary surface. In the descriptor, dwFlags says which fields count and ddsCaps says what kind
// of surface it is. Surface memory can be lost, after which Restore is needed before further use.
#define _FACDD 0x876
// Severity 1 sets the top bit, the facility fills the bits from 16 up, and the code takes the low
// 16. MAKE_DDHRESULT(450) is therefore 0x887601C2, since 450 is 0x1C2.
#define MAKE_DDHRESULT(code) MAKE_HRESULT(1, _FACDD, code)

#define DD_OK S_OK
// A success code with the value 1: SUCCEEDED accepts it, so a caller that cares must compare with
// DD_OK.
#define DD_FALSE S_FALSE
// Cancel is zero, the same value as DD_OK, so an enumeration callback that returns DD_OK out of
// habit stops after its first item.
#define DDENUMRET_CANCEL 0
#define DDENUMRET_OK 1

// The next four are aliases of general COM codes, so they do not carry the DirectDraw facility and
// a test on the facility would miss them.
#define DDERR_GENERIC E_FAIL
#define DDERR_INVALIDPARAMS E_INVALIDARG
#define DDERR_OUTOFMEMORY E_OUTOFMEMORY
#define DDERR_UNSUPPORTED E_NOTIMPL
#define DDERR_CANNOTATTACHSURFACE MAKE_DDHRESULT(110)
#define DDERR_INVALIDMODE MAKE_DDHRESULT(120)
#define DDERR_INVALIDOBJECT MAKE_DDHRESULT(130)
#define DDERR_INVALIDPIXELFORMAT MAKE_DDHRESULT(145)
#define DDERR_INVALIDRECT MAKE_DDHRESULT(150)
#define DDERR_LOCKEDSURFACES MAKE_DDHRESULT(160)
#define DDERR_NOCLIPPERATTACHED MAKE_DDHRESULT(205)
#define DDERR_NOCOOPERATIVELEVELSET MAKE_DDHRESULT(212)
#define DDERR_NOEXCLUSIVEMODE MAKE_DDHRESULT(225)
#define DDERR_NOTFOUND MAKE_DDHRESULT(255)
#define DDERR_OUTOFVIDEOMEMORY MAKE_DDHRESULT(380)
#define DDERR_SURFACEALREADYATTACHED MAKE_DDHRESULT(410)
#define DDERR_SURFACEBUSY MAKE_DDHRESULT(430)
// Restore brings the memory back but not the picture, so the contents must be drawn again.
#define DDERR_SURFACELOST MAKE_DDHRESULT(450)
#define DDERR_SURFACENOTATTACHED MAKE_DDHRESULT(460)
// Means busy, not broken: the caller can retry, or pass the call's own wait flag to have it wait.
#define DDERR_WASSTILLDRAWING MAKE_DDHRESULT(540)
#define DDERR_PRIMARYSURFACEALREADYEXISTS MAKE_DDHRESULT(564)
#define DDERR_HWNDSUBCLASSED MAKE_DDHRESULT(560)
#define DDERR_HWNDALREADYSET MAKE_DDHRESULT(570)
#define DDERR_EXCLUSIVEMODEALREADYSET MAKE_DDHRESULT(581)
#define DDERR_NOTFLIPPABLE MAKE_DDHRESULT(582)
#define DDERR_NOTLOCKED MAKE_DDHRESULT(584)
#define DDERR_WRONGMODE MAKE_DDHRESULT(587)
#define DDERR_UNSUPPORTEDMODE MAKE_DDHRESULT(590)
// Uses a macro defined on the next line; this works because macros expand where they are used, not
// where they are defined.
#define DDERR_NOTINITIALIZED CO_E_NOTINITIALIZED
#define CO_E_NOTINITIALIZED ((HRESULT)0x800401F0L)

// Surface capabilities.
#define DDSCAPS_RESERVED1 0x00000001l
#define DDSCAPS_ALPHA 0x00000002l
#define DDSCAPS_BACKBUFFER 0x00000004l
#define DDSCAPS_COMPLEX 0x00000008l
// A flipping chain combines this with DDSCAPS_COMPLEX on the primary surface, and the descriptor's
// back-buffer count gives the number of extra buffers.
#define DDSCAPS_FLIP 0x00000010l
#define DDSCAPS_FRONTBUFFER 0x00000020l
#define DDSCAPS_OFFSCREENPLAIN 0x00000040l
#define DDSCAPS_OVERLAY 0x00000080l
#define DDSCAPS_PALETTE 0x00000100l
#define DDSCAPS_PRIMARYSURFACE 0x00000200l
#define DDSCAPS_SYSTEMMEMORY 0x00000800l
#define DDSCAPS_TEXTURE 0x00001000l
#define DDSCAPS_3DDEVICE 0x00002000l
#define DDSCAPS_VIDEOMEMORY 0x00004000l
#define DDSCAPS_VISIBLE 0x00008000l
#define DDSCAPS_WRITEONLY 0x00010000l
#define DDSCAPS_ZBUFFER 0x00020000l
#define DDSCAPS_OWNDC 0x00040000l
#define DDSCAPS_MIPMAP 0x00400000l
#define DDSCAPS_LOCALVIDMEM 0x10000000l
#define DDSCAPS_NONLOCALVIDMEM 0x20000000l

// Surface-description flags.
#define DDSD_CAPS 0x00000001l
#define DDSD_HEIGHT 0x00000002l
#define DDSD_WIDTH 0x00000004l
#define DDSD_PITCH 0x00000008l
#define DDSD_BACKBUFFERCOUNT 0x00000020l
#define DDSD_ZBUFFERBITDEPTH 0x00000040l
#define DDSD_ALPHABITDEPTH 0x00000080l
#define DDSD_LPSURFACE 0x00000800l
#define DDSD_PIXELFORMAT 0x00001000l
#define DDSD_CKDESTOVERLAY 0x00002000l
#define DDSD_CKDESTBLT 0x00004000l
#define DDSD_CKSRCOVERLAY 0x00008000l
#define DDSD_CKSRCBLT 0x00010000l
// This and DDSD_REFRESHRATE refer to the same word of DDSURFACEDESC2, so the flag decides whether
// that word is a level count or a frequency.
#define DDSD_MIPMAPCOUNT 0x00020000l
#define DDSD_REFRESHRATE 0x00040000l
#define DDSD_LINEARSIZE 0x00080000l
#define DDSD_TEXTURESTAGE 0x00100000l

// Pixel-format flags.
#define DDPF_ALPHAPIXELS 0x00000001l
#define DDPF_ALPHA 0x00000002l
#define DDPF_FOURCC 0x00000004l
#define DDPF_PALETTEINDEXED4 0x00000008l
#define DDPF_PALETTEINDEXED8 0x00000020l
// May be combined with DDPF_ALPHAPIXELS, which makes the alpha mask meaningful as well.
#define DDPF_RGB 0x00000040l
#define DDPF_ZBUFFER 0x00000400l
#define DDPF_ZPIXELS 0x00002000l
#define DDPF_STENCILBUFFER 0x00004000l
#define DDPF_LUMINANCE 0x00020000l

// Cooperative levels.
#define DDSCL_FULLSCREEN 0x00000001l
#define DDSCL_ALLOWREBOOT 0x00000002l
#define DDSCL_NOWINDOWCHANGES 0x00000004l
#define DDSCL_NORMAL 0x00000008l
// Goes together with DDSCL_FULLSCREEN, giving 0x11; DDSCL_NORMAL is the windowed alternative to
// the pair.
#define DDSCL_EXCLUSIVE 0x00000010l
#define DDSCL_ALLOWMODEX 0x00000040l
#define DDSCL_SETFOCUSWINDOW 0x00000080l
#define DDSCL_SETDEVICEWINDOW 0x00000100l
#define DDSCL_CREATEDEVICEWINDOW 0x00000200l
#define DDSCL_MULTITHREADED 0x00000400l
#define DDSCL_FPUSETUP 0x00000800l
#define DDSCL_FPUPRESERVE 0x00001000l

// Blt and Flip.
#define DDBLT_COLORFILL 0x00000400l
#define DDBLT_DDFX 0x00000800l
#define DDBLT_KEYDEST 0x00002000l
#define DDBLT_KEYSRC 0x00008000l
#define DDBLT_ROP 0x00020000l
#define DDBLT_WAIT 0x01000000l
#define DDBLT_DEPTHFILL 0x02000000l
#define DDBLT_DONOTWAIT 0x08000000l

// Zero, so it cannot be found with a bit test; it is simply the absence of the colour-key flags.
#define DDBLTFAST_NOCOLORKEY 0x00000000
// Wait flags differ by call: BltFast uses 0x10, Blt 0x01000000, Flip and Lock 1. Passing the wrong
// family's flag selects another option, as 0x10 in Flip is DDFLIP_STEREO.
#define DDBLTFAST_WAIT 0x00000010

#define DDFLIP_WAIT 0x00000001L
#define DDFLIP_EVEN 0x00000002L
#define DDFLIP_ODD 0x00000004L
#define DDFLIP_NOVSYNC 0x00000008L
#define DDFLIP_STEREO 0x00000010L
#define DDFLIP_DONOTWAIT 0x00000020L
// The intervals are a number in the top byte, not independent bits. INTERVAL3 contains INTERVAL2's
// bit, so mask the byte and compare instead of testing with a single AND.
#define DDFLIP_INTERVAL2 0x02000000L
#define DDFLIP_INTERVAL3 0x03000000L
#define DDFLIP_INTERVAL4 0x04000000L

// Lock.
#define DDLOCK_SURFACEMEMORYPTR 0x00000000L
#define DDLOCK_WAIT 0x00000001L
#define DDLOCK_READONLY 0x00000010L
#define DDLOCK_WRITEONLY 0x00000020L
#define DDLOCK_NOSYSLOCK 0x00000800L
#define DDLOCK_DONOTWAIT 0x00004000L

#define DDWAITVB_BLOCKBEGIN 0x00000001l

// Bit depths (device render and depth-buffer depths).
#define DDBD_1 0x00004000l
#define DDBD_2 0x00002000l
#define DDBD_4 0x00001000l
#define DDBD_8 0x00000800l
#define DDBD_16 0x00000400l
#define DDBD_24 0x00000200l
#define DDBD_32 0x00000100l

// A range with both ends included, in the surface's own pixel format; for a single transparent
// colour both fields hold the same value.
typedef struct _DDCOLORKEY {
    DWORD dwColorSpaceLowValue;
    DWORD dwColorSpaceHighValue;
} DDCOLORKEY, *LPDDCOLORKEY;

// The DDSCAPS_ masks in this header belong in dwCaps; clear the other words before use so that
// stray bits are not taken as requests.
typedef struct _DDSCAPS2 {
    DWORD dwCaps;
    DWORD dwCaps2;
    DWORD dwCaps3;
    union {
        DWORD dwCaps4;
        DWORD dwVolumeDepth;
    };
} DDSCAPS2, *LPDDSCAPS2;

// Describes one pixel; dwFlags decides which name of each union applies. For 5-6-5 colour the flag
// is DDPF_RGB, the bit count 16, and the masks 0xF800, 0x07E0 and 0x001F. With DDPF_ZBUFFER the
// same words hold the depth size, stencil size and depth mask.
typedef struct _DDPIXELFORMAT {
    DWORD dwSize;
    DWORD dwFlags;
    DWORD dwFourCC;
    union {
        DWORD dwRGBBitCount;
        DWORD dwYUVBitCount;
        DWORD dwZBufferBitDepth;
        DWORD dwAlphaBitDepth;
        DWORD dwLuminanceBitCount;
        DWORD dwBumpBitCount;
    };
    union {
        DWORD dwRBitMask;
        DWORD dwYBitMask;
        DWORD dwStencilBitDepth;
        DWORD dwLuminanceBitMask;
        DWORD dwBumpDuBitMask;
    };
    union {
        DWORD dwGBitMask;
        DWORD dwUBitMask;
        DWORD dwZBitMask;
        DWORD dwBumpDvBitMask;
    };
    union {
        DWORD dwBBitMask;
        DWORD dwVBitMask;
        DWORD dwStencilBitMask;
        DWORD dwBumpLuminanceBitMask;
    };
    union {
        DWORD dwRGBAlphaBitMask;
        DWORD dwYUVAlphaBitMask;
        DWORD dwLuminanceAlphaBitMask;
        DWORD dwRGBZBitMask;
        DWORD dwYUVZBitMask;
    };
} DDPIXELFORMAT, *LPDDPIXELFORMAT;

// Used both to request a surface and to report one. Zero it, set dwSize, and set a DDSD_ flag for
// each optional field filled in, since a value without its flag is not taken into account.
typedef struct _DDSURFACEDESC2 {
    DWORD dwSize;
    DWORD dwFlags;
    DWORD dwHeight;
    DWORD dwWidth;
    union {
        // Bytes from one row to the next, which may exceed the visible width. Row y starts at
        // lpSurface + y * lPitch; a 640-pixel, 16-bit row needs 1280 bytes, but the pitch can be
        // larger.
        LONG lPitch;
        DWORD dwLinearSize;
    };
    union {
        DWORD dwBackBufferCount;
        DWORD dwDepth;
    };
    union {
        DWORD dwMipMapCount;
        DWORD dwRefreshRate;
        DWORD dwSrcVBHandle;
    };
    DWORD dwAlphaBitDepth;
    DWORD dwReserved;
    // On a 32-bit build this lies at offset 36. With 8-byte pointers it moves to 40 after padding
    // and the later fields shift by 8, so the record grows from 124 to 136 bytes.
    LPVOID lpSurface;
    union {
        DDCOLORKEY ddckCKDestOverlay;
        DWORD dwEmptyFaceColor;
    };
    DDCOLORKEY ddckCKDestBlt;
    DDCOLORKEY ddckCKSrcOverlay;
    DDCOLORKEY ddckCKSrcBlt;
    union {
        DDPIXELFORMAT ddpfPixelFormat;
        DWORD dwFVF;
    };
    DDSCAPS2 ddsCaps;
    DWORD dwTextureStage;
} DDSURFACEDESC2, *LPDDSURFACEDESC2;

// The size the 32-bit platform's callers write into dwSize.
#define DDSURFACEDESC2_SIZE_32BIT 124

// IDirectDraw7::GetCaps takes two of these, one for the hardware driver and one for software
// emulation; set dwSize in each one passed.
typedef struct _DDCAPS_DX7 {
    DWORD dwSize;
    DWORD dwCaps;
    DWORD dwCaps2;
    DWORD dwCKeyCaps;
    DWORD dwFXCaps;
    DWORD dwFXAlphaCaps;
    DWORD dwPalCaps;
    DWORD dwSVCaps;
    DWORD dwVidMemTotal;
    DWORD dwVidMemFree;
    DWORD dwReserved[16];
    DDSCAPS2 ddsCaps;
} DDCAPS, *LPDDCAPS;

// Extra parameters for Blt, consulted according to the DDBLT_ flags. It has no pointers, so its
// 100 bytes are the same on 32-bit and 64-bit builds.
typedef struct _DDBLTFX {
    DWORD dwSize;
    DWORD dwDDFX;
    DWORD dwROP;
    DWORD dwDDROP;
    DWORD dwRotationAngle;
    DWORD dwZBufferOpCode;
    DWORD dwZBufferLow;
    DWORD dwZBufferHigh;
    DWORD dwZBufferBaseDest;
    DWORD dwZDestConstBitDepth;
    DWORD dwZDestConst;
    DWORD dwZSrcConstBitDepth;
    DWORD dwZSrcConst;
    DWORD dwAlphaEdgeBlendBitDepth;
    DWORD dwAlphaEdgeBlend;
    DWORD dwReserved;
    DWORD dwAlphaDestConstBitDepth;
    DWORD dwAlphaDestConst;
    DWORD dwAlphaSrcConstBitDepth;
    DWORD dwAlphaSrcConst;
    DWORD dwFillColor;
    DDCOLORKEY ddckDestColorkey;
    DDCOLORKEY ddckSrcColorkey;
} DDBLTFX, *LPDDBLTFX;

// Declared ahead because the callback types and the interfaces refer to each other before the full
// definitions appear.
struct IDirectDraw7;
struct IDirectDrawSurface7;
struct IDirectDrawClipper;
struct IDirectDrawPalette;
typedef IDirectDraw7* LPDIRECTDRAW7;
typedef IDirectDrawSurface7* LPDIRECTDRAWSURFACE7;
typedef IDirectDrawClipper* LPDIRECTDRAWCLIPPER;
typedef IDirectDrawPalette* LPDIRECTDRAWPALETTE;

typedef HRESULT(CALLBACK* LPDDENUMMODESCALLBACK2)(LPDDSURFACEDESC2, LPVOID);
typedef HRESULT(CALLBACK* LPDDENUMSURFACESCALLBACK7)(LPDIRECTDRAWSURFACE7, LPDDSURFACEDESC2, LPVOID);

PLATFORM_EXTERN_C const GUID IID_IDirectDraw7;
PLATFORM_EXTERN_C const GUID IID_IDirectDrawSurface7;
PLATFORM_EXTERN_C const GUID IID_IDirectDrawClipper;

// Ties blits to a window's visible area: SetHWnd names the window and the surface's SetClipper
// attaches the clipper, so windowed drawing to the primary surface stays inside it.
struct IDirectDrawClipper : public IUnknown {
    STDMETHOD(GetHWnd)(HWND* lphWnd) PURE;
    STDMETHOD(IsClipListChanged)(BOOL* lpbChanged) PURE;
    STDMETHOD(SetHWnd)(DWORD dwFlags, HWND hWnd) PURE;
};

// Virtual slots follow declaration order, so callers and implementers must be built against the
// same order; insert or reorder methods only with both rebuilt.
struct IDirectDrawSurface7 : public IUnknown {
    STDMETHOD(AddAttachedSurface)(LPDIRECTDRAWSURFACE7 lpDDSAttachedSurface) PURE;
    // A null rectangle means the whole surface. Rectangles of different sizes stretch the image,
    // and BltFast cannot do that because it takes a destination point.
    STDMETHOD(Blt)(LPRECT lpDestRect, LPDIRECTDRAWSURFACE7 lpDDSrcSurface, LPRECT lpSrcRect, DWORD dwFlags,
                   LPDDBLTFX lpDDBltFx) PURE;
    STDMETHOD(BltFast)(DWORD dwX, DWORD dwY, LPDIRECTDRAWSURFACE7 lpDDSrcSurface, LPRECT lpSrcRect,
                       DWORD dwTrans) PURE;
    STDMETHOD(DeleteAttachedSurface)(DWORD dwFlags, LPDIRECTDRAWSURFACE7 lpDDSAttachedSurface) PURE;
    STDMETHOD(EnumAttachedSurfaces)(LPVOID lpContext, LPDDENUMSURFACESCALLBACK7 lpEnumSurfacesCallback) PURE;
    // Exchanges the memory behind the chain's surfaces, not the interface pointers, so the caller
    // keeps drawing to the same back-buffer pointer afterwards.
    STDMETHOD(Flip)(LPDIRECTDRAWSURFACE7 lpDDSurfaceTargetOverride, DWORD dwFlags) PURE;
    // Finds an attachment by capability, for example DDSCAPS_BACKBUFFER for the buffer behind the
    // primary; the result carries a reference to release.
    STDMETHOD(GetAttachedSurface)(LPDDSCAPS2 lpDDSCaps, LPDIRECTDRAWSURFACE7* lplpDDAttachedSurface) PURE;
    STDMETHOD(GetCaps)(LPDDSCAPS2 lpDDSCaps) PURE;
    STDMETHOD(GetClipper)(LPDIRECTDRAWCLIPPER* lplpDDClipper) PURE;
    STDMETHOD(GetPixelFormat)(LPDDPIXELFORMAT lpDDPixelFormat) PURE;
    // The caller sets dwSize before the call, since that is how the record's version is
    // recognised.
    STDMETHOD(GetSurfaceDesc)(LPDDSURFACEDESC2 lpDDSurfaceDesc) PURE;
    STDMETHOD(IsLost)() PURE;
    // Fills in the address and pitch, which are valid until Unlock. Read both again after each
    // Lock, as neither is guaranteed to stay the same.
    STDMETHOD(Lock)(LPRECT lpDestRect, LPDDSURFACEDESC2 lpDDSurfaceDesc, DWORD dwFlags, HANDLE hEvent) PURE;
    STDMETHOD(Restore)() PURE;
    STDMETHOD(SetClipper)(LPDIRECTDRAWCLIPPER lpDDClipper) PURE;
    // Takes the same rectangle as the matching Lock, or null if the whole surface was locked.
    STDMETHOD(Unlock)(LPRECT lpRect) PURE;
    STDMETHOD(GetDDInterface)(LPVOID* lplpDD) PURE;
};

struct IDirectDraw7 : public IUnknown {
    STDMETHOD(Compact)() PURE;
    STDMETHOD(CreateClipper)(DWORD dwFlags, LPDIRECTDRAWCLIPPER* lplpDDClipper, IUnknown* pUnkOuter) PURE;
    // pUnkOuter is for COM aggregation and is passed as null in ordinary use.
    STDMETHOD(CreateSurface)(LPDDSURFACEDESC2 lpDDSurfaceDesc2, LPDIRECTDRAWSURFACE7* lplpDDSurface,
                             IUnknown* pUnkOuter) PURE;
    STDMETHOD(EnumDisplayModes)(DWORD dwFlags, LPDDSURFACEDESC2 lpDDSurfaceDesc2, LPVOID lpContext,
                                LPDDENUMMODESCALLBACK2 lpEnumModesCallback) PURE;
    STDMETHOD(FlipToGDISurface)() PURE;
    STDMETHOD(GetCaps)(LPDDCAPS lpDDDriverCaps, LPDDCAPS lpDDHELCaps) PURE;
    STDMETHOD(GetDisplayMode)(LPDDSURFACEDESC2 lpDDSurfaceDesc2) PURE;
    STDMETHOD(GetMonitorFrequency)(LPDWORD lpdwFrequency) PURE;
    STDMETHOD(RestoreDisplayMode)() PURE;
    // Comes before surface creation and mode changes; skipping it is what
    // DDERR_NOCOOPERATIVELEVELSET reports.
    STDMETHOD(SetCooperativeLevel)(HWND hWnd, DWORD dwFlags) PURE;
    // Needs the exclusive full-screen level. A refresh rate of zero leaves the choice to the
    // driver, and RestoreDisplayMode undoes the change.
    STDMETHOD(SetDisplayMode)(DWORD dwWidth, DWORD dwHeight, DWORD dwBPP, DWORD dwRefreshRate, DWORD dwFlags) PURE;
    STDMETHOD(WaitForVerticalBlank)(DWORD dwFlags, HANDLE hEvent) PURE;
    STDMETHOD(GetAvailableVidMem)(LPDDSCAPS2 lpDDSCaps2, LPDWORD lpdwTotal, LPDWORD lpdwFree) PURE;
    STDMETHOD(RestoreAllSurfaces)() PURE;
    STDMETHOD(TestCooperativeLevel)() PURE;
};

// A null lpGuid selects the active display driver, and iid must be IID_IDirectDraw7. The result
// arrives through an untyped pointer, so the variable behind lplpDD must be an LPDIRECTDRAW7.
PLATFORM_EXTERN_C HRESULT WINAPI DirectDrawCreateEx(GUID* lpGuid, LPVOID* lplpDD, REFIID iid, IUnknown* pUnkOuter);

static_assert(sizeof(DDPIXELFORMAT) == 32, "DDPIXELFORMAT layout");
static_assert(sizeof(DDSCAPS2) == 16, "DDSCAPS2 layout");
static_assert(sizeof(DDCOLORKEY) == 8, "DDCOLORKEY layout");
// Checks the size only where pointers are 4 bytes; with wider pointers the first half is true and
// the assertion passes.
static_assert(sizeof(void*) != 4 || sizeof(DDSURFACEDESC2) == 124, "DDSURFACEDESC2 layout");
// Six 4-byte fields precede this union, giving 24 at either pointer width, because the pointer
// comes later.
static_assert(offsetof(DDSURFACEDESC2, dwRefreshRate) == 24, "DDSURFACEDESC2 layout");
