// DirectDraw 7 and Direct3D 7 stand-in: the objects behind the interfaces
// and the one root that holds all of their process-wide state.
//
// Design. Every interface is a final C++ class implementing the abstract
// interface of <ddraw.h>/<d3d.h>. The process-wide facts (the adapter
// profile, who owns the display exclusively, the emulated display mode,
// injected failures, the live objects) live in one record, g_dx, so the test
// reset reaches all of it.
//
// Reference counts follow the real platform where the system relies on them:
// - IDirect3D7 is a sub-object of the DirectDraw object and shares its count.
// - Every live surface holds one reference on its DirectDraw object; a device
//   holds one on the DirectDraw object and one on its render target and on
//   the depth buffer it bound.
// - GetAttachedSurface adds a reference; AddAttachedSurface adds one to the
//   depth buffer and the parent drops it when it is destroyed.
// - A flipping chain is destroyed only through its front buffer: when the
//   front reaches 0 the back buffers are destroyed with it, even if
//   references to them remain (as on the real platform, those references
//   dangle). Only a device's hold keeps such a back buffer as a dead shell (no
//   memory, no DirectDraw object, DDERR_SURFACELOST) until the device lets go.
//
// Invariants.
// - Surface memory is allocated at creation and freed at destruction; Flip
//   swaps the memory blocks of the chain, never reallocates.
// - A block the display scans out (a full-screen flip shown in place) is
//   released to it before it is freed, and whenever its object loses or
//   gives up the display or changes mode; the display keeps the last frame.
// - A surface's dd pointer is null exactly when it is dead.
// - g_dx.display.owner is a live DirectDraw object at exclusive level, or
//   null; the emulated mode is the desktop mode whenever owner is null.
#pragma once

#include <d3d.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace directx {

enum class PixelKind : uint8_t { None, RGB565, XRGB8888, Z16, Z24, Z32 };

// What a scaled present keeps between frames: the source column of every
// picture column (worked out again only when the widths change) and room
// for two rows.
struct StretchTables {
    std::vector<int32_t> columns;
    std::vector<uint32_t> rows;
    int srcWidth = 0, dstWidth = 0;  // what `columns` was worked out for
};

struct Mode {
    int width = 0;
    int height = 0;
    int bpp = 0;
};

inline bool operator==(const Mode& a, const Mode& b) {
    return a.width == b.width && a.height == b.height && a.bpp == b.bpp;
}

struct Profile {
    Mode desktop;
    int refreshHz = 0;
    std::vector<Mode> modes;
    bool hardware = false;
    bool hardwareTnL = false;
    bool gl = false;  // the hardware device draws through OpenGL ES (video memory holds GL objects)
    uint64_t videoMemoryBytes = 0;
    std::vector<DDPIXELFORMAT> depthFormats;
    DWORD rasterCaps = 0;
};

// Every call of the device framework that a test can make fail.
enum class Call : int {
    DirectDrawCreateEx,
    SetCooperativeLevel,
    GetDisplayMode,
    SetDisplayMode,
    CreateSurfacePrimaryChain,
    CreateSurfacePrimary,
    CreateSurfaceBackBuffer,
    CreateSurfaceDepth,
    GetAttachedSurface,
    CreateClipper,
    SetHWnd,
    SetClipper,
    QueryInterfaceDirect3D,
    CreateDevice,
    SetViewport,
    GetCaps,
    GetSurfaceDesc,
    EnumZBufferFormats,
    AddAttachedSurface,
    SetRenderTarget,
    Flip,
    Blt,
    BeginScene,
    EndScene,
    TestCooperativeLevel,
    RestoreAllSurfaces,
    // The hardware device over OpenGL ES: no EGL display, no context, a
    // framebuffer that cannot be made, the context lost (checked per frame).
    GlDisplay,
    GlContext,
    GlFramebuffer,
    GlContextLost,
    Count
};

struct Failure {
    HRESULT result = S_OK;
    int skip = 0;    // successful calls before the failures start
    int count = 0;   // failing calls; -1 = every call from then on
};

class DirectDraw;
class Surface;
class TileBins;
struct GlRoot;

// A video-memory surface's GL objects (gl_surface.cpp): a texture with its
// framebuffer (colour) or a renderbuffer (depth), made in context
// `generation`. The surface's memory block is kept beside them: Lock and
// presentation on a display without EGL windows read the pixels back into
// it, and what the processor wrote there goes up before GL draws again.
struct GlPixels {
    uint32_t texture = 0, framebuffer = 0, renderbuffer = 0;
    // Drivers hand a deleted object's name out again, so a depth buffer made
    // anew can carry the old one's name: attachments go by this serial.
    uint64_t serial = 0;
    uint64_t attachedDepth = 0;  // colour: serial of the depth renderbuffer its framebuffer has
    uint64_t generation = 0;  // 0: no GL objects
    bool gpuNewer = false;    // GL drew since the block was read back
    bool cpuNewer = false;    // the block was written since GL last had it
};

struct DisplayState {
    Mode current;                      // the emulated mode
    DirectDraw* owner = nullptr;       // exclusive owner in this process
    DirectDraw* suspended = nullptr;   // owner that lost the display to another one
    bool otherOwner = false;           // another program holds the display
};

struct Root {
    bool profileSet = false;
    Profile profile;
    DisplayState display;
    Failure failures[static_cast<int>(Call::Count)];
    uint64_t videoMemoryUsed = 0;
    DirectDraw* objects = nullptr;     // live DirectDraw objects
    int liveObjects = 0;
    int liveSurfaces = 0;
    int liveDevices = 0;
    int liveClippers = 0;
    GlRoot* gl = nullptr;              // the OpenGL ES side (gl_context.h), made on first use
};

extern Root g_dx;

// The profile in effect: the test's, or the default built from the display.
const Profile& ActiveProfile();
Profile DefaultProfile();
// S_OK, or the injected result for this call.
HRESULT Injected(Call call);
void ResetRoot();

bool IsSizeOfSurfaceDesc(DWORD size);
void FillPixelFormat(PixelKind kind, DDPIXELFORMAT* pf);
PixelKind KindOfColourFormat(const DDPIXELFORMAT& pf);
int BytesPerPixel(PixelKind kind);
PixelKind KindOfBpp(int bpp);

class Direct3D final : public IDirect3D7 {
public:
    explicit Direct3D(DirectDraw* owner) : dd(owner) {}
    STDMETHOD(QueryInterface)(REFIID riid, LPVOID* ppvObj) override;
    STDMETHOD_(ULONG, AddRef)() override;
    STDMETHOD_(ULONG, Release)() override;
    STDMETHOD(EnumDevices)(LPD3DENUMDEVICESCALLBACK7 cb, LPVOID arg) override;
    STDMETHOD(CreateDevice)(REFCLSID rclsid, LPDIRECTDRAWSURFACE7 lpDDS, LPDIRECT3DDEVICE7* out) override;
    STDMETHOD(EnumZBufferFormats)(REFCLSID riidDevice, LPD3DENUMPIXELFORMATSCALLBACK cb, LPVOID ctx) override;
    STDMETHOD(EvictManagedTextures)() override { return D3D_OK; }

    DirectDraw* dd;
};

class Clipper final : public IDirectDrawClipper {
public:
    Clipper();
    ~Clipper() override;
    STDMETHOD(QueryInterface)(REFIID riid, LPVOID* ppvObj) override;
    STDMETHOD_(ULONG, AddRef)() override { return ++refs; }
    STDMETHOD_(ULONG, Release)() override;
    STDMETHOD(GetHWnd)(HWND* lphWnd) override;
    STDMETHOD(IsClipListChanged)(BOOL* lpbChanged) override;
    STDMETHOD(SetHWnd)(DWORD dwFlags, HWND hWnd) override;

    ULONG refs = 1;
    HWND window = nullptr;
};

class Surface final : public IDirectDrawSurface7 {
public:
    Surface(DirectDraw* owner, int w, int h, PixelKind k, DWORD caps, bool video);
    ~Surface() override;

    STDMETHOD(QueryInterface)(REFIID riid, LPVOID* ppvObj) override;
    STDMETHOD_(ULONG, AddRef)() override { return ++refs; }
    STDMETHOD_(ULONG, Release)() override;
    STDMETHOD(AddAttachedSurface)(LPDIRECTDRAWSURFACE7 s) override;
    STDMETHOD(Blt)(LPRECT dst, LPDIRECTDRAWSURFACE7 src, LPRECT srcRect, DWORD flags, LPDDBLTFX fx) override;
    STDMETHOD(BltFast)(DWORD x, DWORD y, LPDIRECTDRAWSURFACE7 src, LPRECT srcRect, DWORD trans) override;
    STDMETHOD(DeleteAttachedSurface)(DWORD flags, LPDIRECTDRAWSURFACE7 s) override;
    STDMETHOD(EnumAttachedSurfaces)(LPVOID ctx, LPDDENUMSURFACESCALLBACK7 cb) override;
    STDMETHOD(Flip)(LPDIRECTDRAWSURFACE7 target, DWORD flags) override;
    STDMETHOD(GetAttachedSurface)(LPDDSCAPS2 caps, LPDIRECTDRAWSURFACE7* out) override;
    STDMETHOD(GetCaps)(LPDDSCAPS2 caps) override;
    STDMETHOD(GetClipper)(LPDIRECTDRAWCLIPPER* out) override;
    STDMETHOD(GetPixelFormat)(LPDDPIXELFORMAT pf) override;
    STDMETHOD(GetSurfaceDesc)(LPDDSURFACEDESC2 desc) override;
    STDMETHOD(IsLost)() override;
    STDMETHOD(Lock)(LPRECT rect, LPDDSURFACEDESC2 desc, DWORD flags, HANDLE event) override;
    STDMETHOD(Restore)() override;
    STDMETHOD(SetClipper)(LPDIRECTDRAWCLIPPER c) override;
    STDMETHOD(Unlock)(LPRECT rect) override;
    STDMETHOD(GetDDInterface)(LPVOID* out) override;

    bool Dead() const { return dd == nullptr; }
    // A reference that a device holds: counted in refs, and it also keeps a
    // back buffer destroyed with its chain alive until the device lets go.
    void Hold() {
        AddRef();
        ++holds;
    }
    void ReleaseHold();
    bool IsPrimary() const { return (caps & DDSCAPS_PRIMARYSURFACE) != 0; }
    bool IsFront() const { return chainNext != nullptr && chainRoot == nullptr; }
    bool InChain() const { return chainRoot != nullptr || chainNext != nullptr; }
    // Destroys the surface's contents and links; frees it when no reference remains.
    void Destroy();
    void FillDesc(DDSURFACEDESC2* desc) const;
    HRESULT RestoreOne();

    ULONG refs = 1;
    int holds = 0;
    bool orphan = false;              // destroyed with its chain while still referenced
    DirectDraw* dd;
    int width, height;
    PixelKind kind;
    DWORD caps;
    bool video;
    uint8_t* bits = nullptr;
    int pitch = 0;
    size_t bytes = 0;
    DDPIXELFORMAT format{};
    bool lost = false;
    int locks = 0;
    bool lockWrites = false;          // the lock may write (not DDLOCK_READONLY)
    Mode madeIn;                      // display mode when made (primaries)
    Surface* chainRoot = nullptr;     // back buffers: the front buffer
    Surface* chainNext = nullptr;     // next buffer in flip order
    Surface* depth = nullptr;         // attached depth buffer (reference held)
    Surface* depthParent = nullptr;   // depth buffers: the surface they are attached to
    Clipper* clipper = nullptr;       // reference held
    Surface* nextInDD = nullptr;
    GlPixels gl;
    bool glRefused = false;           // the software device draws here, so GL never holds it
    bool OnGl() const { return gl.generation != 0; }
};

class DirectDraw final : public IDirectDraw7 {
public:
    DirectDraw();
    ~DirectDraw() override;

    STDMETHOD(QueryInterface)(REFIID riid, LPVOID* ppvObj) override;
    STDMETHOD_(ULONG, AddRef)() override { return ++refs; }
    STDMETHOD_(ULONG, Release)() override;
    STDMETHOD(Compact)() override { return DD_OK; }
    STDMETHOD(CreateClipper)(DWORD flags, LPDIRECTDRAWCLIPPER* out, IUnknown* outer) override;
    STDMETHOD(CreateSurface)(LPDDSURFACEDESC2 desc, LPDIRECTDRAWSURFACE7* out, IUnknown* outer) override;
    STDMETHOD(EnumDisplayModes)(DWORD flags, LPDDSURFACEDESC2 desc, LPVOID ctx, LPDDENUMMODESCALLBACK2 cb) override;
    STDMETHOD(FlipToGDISurface)() override { return DD_OK; }
    STDMETHOD(GetCaps)(LPDDCAPS driverCaps, LPDDCAPS helCaps) override;
    STDMETHOD(GetDisplayMode)(LPDDSURFACEDESC2 desc) override;
    STDMETHOD(GetMonitorFrequency)(LPDWORD freq) override;
    STDMETHOD(RestoreDisplayMode)() override;
    STDMETHOD(SetCooperativeLevel)(HWND hWnd, DWORD flags) override;
    STDMETHOD(SetDisplayMode)(DWORD w, DWORD h, DWORD bpp, DWORD refresh, DWORD flags) override;
    STDMETHOD(WaitForVerticalBlank)(DWORD flags, HANDLE event) override;
    STDMETHOD(GetAvailableVidMem)(LPDDSCAPS2 caps, LPDWORD total, LPDWORD free) override;
    STDMETHOD(RestoreAllSurfaces)() override;
    STDMETHOD(TestCooperativeLevel)() override;

    bool Exclusive() const { return (level & DDSCL_EXCLUSIVE) != 0; }
    bool OwnsDisplay() const { return g_dx.display.owner == this; }
    void LinkSurface(Surface* s);
    void UnlinkSurface(Surface* s);
    // Gives up the display: the desktop mode comes back.
    void LeaveExclusive();
    // Shows a rectangle of a surface in an area of a window's client area,
    // stretched to the area.
    void Present(HWND window, int x, int y, int w, int h, const Surface& src, const RECT& srcRect);
    // Shows a full-screen front buffer on the whole screen: scaled to it,
    // keeping its aspect, with black bars.
    void PresentFullScreen(const Surface& front);
    // Shows srcRect stretched onto `picture` in a w x h frame at (x, y),
    // black around it.
    void PresentStretched(HWND window, int x, int y, int w, int h, const Surface& src, const RECT& srcRect,
                          const RECT& picture);
    // Takes back the block the display scans out for this object, if any.
    void ReleaseScanOut();

    ULONG refs = 1;
    Direct3D d3d{this};
    HWND window = nullptr;
    DWORD level = 0;
    bool modeSet = false;
    Mode mode;                        // the mode this object set
    Surface* primary = nullptr;       // the one primary of this object
    Surface* surfaces = nullptr;
    DirectDraw* next = nullptr;
    StretchTables stretch;                 // for presents that scale; grows once, then reused
    const void* scanOut = nullptr;         // the block lent to the display, or null
};

// Marks primaries and video-memory surfaces of every object but `keep` lost.
void LoseSurfaces(DirectDraw* keep);
// Sets the emulated mode; surfaces made in another mode are lost.
void ChangeMode(const Mode& m, DirectDraw* by);

// Draws what devices deferred into s (their target or depth buffer), or
// everything deferred; before anything reads, writes, moves or frees pixels.
// `except` keeps its own commands waiting.
void FlushDrawingOn(const Surface* s, const TileBins* except = nullptr);
void FlushAllDrawing();

inline Surface* AsSurface(IDirectDrawSurface7* s) { return static_cast<Surface*>(s); }

}  // namespace directx
