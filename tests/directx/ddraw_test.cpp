// DirectDraw rules the device framework relies on: reference counts in its
// own open and release order, exclusive ownership and lost surfaces, the
// emulated display mode and its return, depth formats, flips, locks, blits,
// and every injected failure returning its chosen code.
#include <functional>

#include "dx_fixture.h"

namespace dxtest {
namespace {

using directx_testing::Call;

// The tests build DirectDraw objects, surfaces and devices on an emulated display and check result
// codes, reference counts and pixels. OpenFullScreen, OpenWindowed and Close replay a framework's
// sequence of calls, with a Framework carrying the pointers from opening to closing; the order
// matters because the count returned by Release is itself asserted. The display state behind
// directx_testing (profile, current mode, exclusive owner, injected failures) is shared by the
// objects of a test, so a test that needs another profile sets it before creating its DirectDraw
// object.
constexpr DWORD kFullScreenLevel = DDSCL_FULLSCREEN | DDSCL_ALLOWREBOOT | DDSCL_EXCLUSIVE | DDSCL_FPUSETUP;

// Raw pointers, each standing for a reference that Close gives back. A member left null, such as
// depth after an open without one, is skipped there.
struct Framework {
    IDirectDraw7* dd = nullptr;
    IDirect3D7* d3d = nullptr;
    IDirect3DDevice7* device = nullptr;
    IDirectDrawSurface7* primary = nullptr;
    IDirectDrawSurface7* back = nullptr;
    IDirectDrawSurface7* depth = nullptr;
};

// Picks the first format whose depth equals the bit count already in ctx, then stops the
// enumeration. The Z depth shares a union with the RGB bit count, so a colour format can serve as
// the search key: a 32-bit target finds the first 32-bit depth format. If nothing matches, ctx
// stays untouched.
HRESULT CALLBACK TakeMatching(LPDDPIXELFORMAT candidate, LPVOID ctx) {
    auto* want = static_cast<DDPIXELFORMAT*>(ctx);
    if (candidate->dwZBufferBitDepth == want->dwZBufferBitDepth) {
        *want = *candidate;
        return D3DENUMRET_CANCEL;
    }
    return D3DENUMRET_OK;
}

class DirectDrawTest : public DxTest {
protected:
    // The framework's full-screen open, step by step.
    void OpenFullScreen(Framework& f, int w, int h, int bpp, bool withDepth) {
        ASSERT_EQ(DirectDrawCreateEx(nullptr, reinterpret_cast<LPVOID*>(&f.dd), IID_IDirectDraw7, nullptr), DD_OK);
        // Exclusive mode has to be held before SetDisplayMode, which otherwise fails with
        // DDERR_NOEXCLUSIVEMODE.
        ASSERT_EQ(f.dd->SetCooperativeLevel(FakeWindow(), kFullScreenLevel), DD_OK);
        DDSURFACEDESC2 mode = Desc();
        ASSERT_EQ(f.dd->GetDisplayMode(&mode), DD_OK);
        ASSERT_EQ(f.dd->SetDisplayMode(w, h, bpp, 0, 0), DD_OK);
        DDSURFACEDESC2 d = Desc();
        // Only the fields named in dwFlags count. The size is left out because a primary surface
        // takes it from the display mode, so the mode must be set before this.
        d.dwFlags = DDSD_CAPS | DDSD_BACKBUFFERCOUNT;
        d.dwBackBufferCount = 1;
        d.ddsCaps.dwCaps = 0x2218;
        ASSERT_EQ(f.dd->CreateSurface(&d, &f.primary, nullptr), DD_OK);
        DDSCAPS2 caps{DDSCAPS_BACKBUFFER, 0, 0, {0}};
        ASSERT_EQ(f.primary->GetAttachedSurface(&caps, &f.back), DD_OK);
        // GetAttachedSurface has already added a reference, so the back buffer now carries one
        // more than Close will release. The counts expected in the release test include it.
        f.back->AddRef();
        ASSERT_EQ(f.dd->QueryInterface(IID_IDirect3D7, reinterpret_cast<LPVOID*>(&f.d3d)), DD_OK);
        ASSERT_EQ(f.d3d->CreateDevice(IID_IDirect3DRGBDevice, f.back, &f.device), D3D_OK);
        D3DVIEWPORT7 vp{0, 0, static_cast<DWORD>(w), static_cast<DWORD>(h), 0.0f, 1.0f};
        ASSERT_EQ(f.device->SetViewport(&vp), D3D_OK);
        if (withDepth) AttachDepth(f);
    }

    // Runs after CreateDevice, so the device starts without a depth buffer. The depth surface
    // takes its size and bit depth from the back buffer.
    void AttachDepth(Framework& f) {
        DDSURFACEDESC2 d = Desc();
        ASSERT_EQ(f.back->GetSurfaceDesc(&d), DD_OK);
        // The description read from the back buffer is reused for creating a surface. Flags and
        // caps are replaced, while width, height and the bit count stay.
        d.dwFlags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH | DDSD_PIXELFORMAT;
        d.ddsCaps.dwCaps = DDSCAPS_ZBUFFER | DDSCAPS_SYSTEMMEMORY;
        // Zero marks that no format has been found. TakeMatching overwrites the whole structure on
        // a match, so a size still zero after the enumeration means failure even though the call
        // returned D3D_OK. The bit count must be left alone here, as it is the search key.
        d.ddpfPixelFormat.dwSize = 0;
        ASSERT_EQ(f.d3d->EnumZBufferFormats(IID_IDirect3DRGBDevice, TakeMatching, &d.ddpfPixelFormat), D3D_OK);
        ASSERT_NE(d.ddpfPixelFormat.dwSize, 0u);
        ASSERT_EQ(f.dd->CreateSurface(&d, &f.depth, nullptr), DD_OK);
        ASSERT_EQ(f.back->AddAttachedSurface(f.depth), DD_OK);
        // The same target is set again after the attachment, so that the device is bound to it
        // with the depth buffer in place.
        ASSERT_EQ(f.device->SetRenderTarget(f.back, 0), D3D_OK);
    }

    // The framework's windowed open.
    void OpenWindowed(Framework& f, int w, int h) {
        f.dd = MakeDirectDraw(DDSCL_NORMAL | DDSCL_FPUSETUP);
        DDSURFACEDESC2 d = Desc();
        d.dwFlags = DDSD_CAPS;
        d.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
        ASSERT_EQ(f.dd->CreateSurface(&d, &f.primary, nullptr), DD_OK);
        // The clipper ties the primary surface to the window, since in windowed mode the primary
        // covers the whole desktop.
        IDirectDrawClipper* clipper = nullptr;
        ASSERT_EQ(f.dd->CreateClipper(0, &clipper, nullptr), DD_OK);
        clipper->SetHWnd(0, FakeWindow());
        f.primary->SetClipper(clipper);
        // The primary holds its own reference, so one remains and the clipper lives as long as the
        // primary needs it.
        EXPECT_EQ(clipper->Release(), 1u);
        d.dwFlags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH;
        d.dwWidth = w;
        d.dwHeight = h;
        // The windowed back buffer is a separate surface, not part of a chain with the primary,
        // which is why its release counts differ from the full-screen ones.
        d.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_3DDEVICE;
        ASSERT_EQ(f.dd->CreateSurface(&d, &f.back, nullptr), DD_OK);
        ASSERT_EQ(f.dd->QueryInterface(IID_IDirect3D7, reinterpret_cast<LPVOID*>(&f.d3d)), DD_OK);
        ASSERT_EQ(f.d3d->CreateDevice(IID_IDirect3DRGBDevice, f.back, &f.device), D3D_OK);
        AttachDepth(f);
    }

    // The framework's Close; returns the counts each Release reported.
    std::vector<ULONG> Close(Framework& f) {
        std::vector<ULONG> counts;
        // Leaving exclusive mode comes first, while all the objects are still alive. The mode test
        // relies on this path bringing back the desktop mode.
        f.dd->SetCooperativeLevel(FakeWindow(), DDSCL_NORMAL);
        // The counts come back in this order: device, back, depth, primary, Direct3D, DirectDraw.
        // Null members add no entry, so positions shift when there is no depth buffer.
        for (IUnknown* u : std::initializer_list<IUnknown*>{f.device, f.back, f.depth, f.primary, f.d3d, f.dd})
            if (u) counts.push_back(u->Release());
        // Clearing the pointers lets the same Framework be opened again. A test that still needs
        // one of them has to copy it before calling Close.
        f = Framework{};
        return counts;
    }
};

TEST_F(DirectDrawTest, FrameworkReleaseOrderGivesTheRealCounts) {
    Framework f;
    OpenFullScreen(f, 640, 480, 16, true);
    // The back buffer reports 2 because the chain's reference and the extra AddRef remain after
    // one release. The depth buffer reports 1 because the back buffer it is attached to still
    // holds it. Direct3D reports 1 and DirectDraw then 0, as the two interfaces share one count.
    EXPECT_EQ(Close(f), (std::vector<ULONG>{0, 2, 1, 0, 1, 0}));

    OpenWindowed(f, 320, 240);
    // Windowed: the back buffer is the framework's own surface and drops the
    // depth buffer it holds when it goes, before the framework releases that.
    EXPECT_EQ(Close(f), (std::vector<ULONG>{0, 0, 0, 0, 1, 0}));
}

TEST_F(DirectDrawTest, DeviceStillHeldKeepsTheDirectDrawObjectAndItsTarget) {
    Framework f;
    OpenFullScreen(f, 640, 480, 32, true);
    // With this second reference, the release in Close reports 1 instead of 0, and the device
    // outlives the framework that made it.
    f.device->AddRef();
    IDirect3DDevice7* device = f.device;
    std::vector<ULONG> counts = Close(f);
    EXPECT_EQ(counts.front(), 1u);
    EXPECT_NE(counts.back(), 0u);  // the device's reference on the DirectDraw object
    // The chain is gone; the device's target reports lost and nothing crashes.
    EXPECT_EQ(device->BeginScene(), DDERR_SURFACELOST);
    EXPECT_EQ(device->Release(), 0u);
}

TEST_F(DirectDrawTest, DepthEnableFollowsTheDepthBufferAtCreation) {
    Framework f;
    OpenFullScreen(f, 640, 480, 32, true);
    // Neither D3DZB_FALSE nor D3DZB_TRUE, so the check also fails if GetRenderState writes
    // nothing.
    DWORD z = 99;
    f.device->GetRenderState(D3DRENDERSTATE_ZENABLE, &z);
    EXPECT_EQ(z, static_cast<DWORD>(D3DZB_FALSE));  // attached after CreateDevice; SetRenderTarget keeps it
    D3DVIEWPORT7 vp{};
    // The viewport was set before AttachDepth called SetRenderTarget, so a width of 640 here shows
    // that the call did not clear it.
    f.device->GetViewport(&vp);
    EXPECT_EQ(vp.dwWidth, 640u);

    // This device is created when the back buffer already has its depth buffer, so depth testing
    // starts enabled. The first one was created before the attachment.
    IDirect3DDevice7* second = nullptr;
    ASSERT_EQ(f.d3d->CreateDevice(IID_IDirect3DRGBDevice, f.back, &second), D3D_OK);
    second->GetRenderState(D3DRENDERSTATE_ZENABLE, &z);
    EXPECT_EQ(z, static_cast<DWORD>(D3DZB_TRUE));
    second->Release();
    Close(f);
}

TEST_F(DirectDrawTest, OneExclusiveOwnerAndTestCooperativeLevelCodes) {
    IDirectDraw7* owner = MakeDirectDraw(kFullScreenLevel);
    IDirectDraw7* other = nullptr;
    ASSERT_EQ(DirectDrawCreateEx(nullptr, reinterpret_cast<LPVOID*>(&other), IID_IDirectDraw7, nullptr), DD_OK);
    // Only one object can hold exclusive mode. Normal mode is still granted to the second one, but
    // its TestCooperativeLevel reports the owner's presence for as long as that lasts.
    EXPECT_EQ(other->SetCooperativeLevel(FakeWindow(), kFullScreenLevel), DDERR_EXCLUSIVEMODEALREADYSET);
    EXPECT_EQ(other->SetCooperativeLevel(FakeWindow(), DDSCL_NORMAL), DD_OK);
    EXPECT_EQ(owner->TestCooperativeLevel(), DD_OK);
    EXPECT_EQ(other->TestCooperativeLevel(), DDERR_EXCLUSIVEMODEALREADYSET);

    // Exclusive mode passes to an owner outside this test. The former owner now sees that it has
    // lost the mode, while the other object sees no change, since somebody still owns it.
    directx_testing::TakeDisplay();
    EXPECT_EQ(owner->TestCooperativeLevel(), DDERR_NOEXCLUSIVEMODE);
    EXPECT_EQ(other->TestCooperativeLevel(), DDERR_EXCLUSIVEMODEALREADYSET);
    directx_testing::ReturnDisplay();
    EXPECT_EQ(owner->TestCooperativeLevel(), DD_OK);

    EXPECT_EQ(owner->Release(), 0u);
    // Releasing the owner was enough to free exclusive mode, without a switch to normal mode
    // first.
    EXPECT_EQ(other->TestCooperativeLevel(), DD_OK);
    EXPECT_EQ(other->Release(), 0u);
}

TEST_F(DirectDrawTest, BadCooperativeLevelsAreRefused) {
    IDirectDraw7* dd = nullptr;
    ASSERT_EQ(DirectDrawCreateEx(nullptr, reinterpret_cast<LPVOID*>(&dd), IID_IDirectDraw7, nullptr), DD_OK);
    // Exclusive needs full screen with it, normal excludes full screen, exclusive needs a window,
    // and an empty level is no level at all.
    EXPECT_EQ(dd->SetCooperativeLevel(FakeWindow(), DDSCL_EXCLUSIVE), DDERR_INVALIDPARAMS);
    EXPECT_EQ(dd->SetCooperativeLevel(FakeWindow(), DDSCL_NORMAL | DDSCL_FULLSCREEN), DDERR_INVALIDPARAMS);
    EXPECT_EQ(dd->SetCooperativeLevel(nullptr, kFullScreenLevel), DDERR_INVALIDPARAMS);
    EXPECT_EQ(dd->SetCooperativeLevel(FakeWindow(), 0), DDERR_INVALIDPARAMS);
    DDSURFACEDESC2 d = Desc();
    d.dwFlags = DDSD_CAPS;
    d.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
    IDirectDrawSurface7* s = nullptr;
    // The refused calls above left no level behind, so creating a surface still fails for want of
    // one.
    EXPECT_EQ(dd->CreateSurface(&d, &s, nullptr), DDERR_NOCOOPERATIVELEVELSET);
    EXPECT_EQ(dd->SetDisplayMode(640, 480, 16, 0, 0), DDERR_NOEXCLUSIVEMODE);
    dd->Release();
}

TEST_F(DirectDrawTest, LostSurfacesUntilRestoredAfterAnotherOwner) {
    Framework f;
    OpenFullScreen(f, 640, 480, 16, true);
    // Losing the display loses the primary and back buffers, and with them flips, locks and scenes
    // on the device, since its target is the back buffer.
    directx_testing::TakeDisplay();
    EXPECT_EQ(f.primary->IsLost(), DDERR_SURFACELOST);
    EXPECT_EQ(f.back->IsLost(), DDERR_SURFACELOST);
    EXPECT_EQ(f.depth->IsLost(), DD_OK);  // system memory stays
    EXPECT_EQ(f.primary->Flip(nullptr, DDFLIP_WAIT), DDERR_SURFACELOST);
    DDSURFACEDESC2 d = Desc();
    EXPECT_EQ(f.back->Lock(nullptr, &d, DDLOCK_WAIT, nullptr), DDERR_SURFACELOST);
    EXPECT_EQ(f.device->BeginScene(), DDERR_SURFACELOST);
    // Restoring is refused while another owner holds the display, and the surfaces stay lost. A
    // caller has to wait for TestCooperativeLevel to return DD_OK first.
    EXPECT_EQ(f.dd->RestoreAllSurfaces(), DDERR_EXCLUSIVEMODEALREADYSET);
    EXPECT_EQ(f.primary->IsLost(), DDERR_SURFACELOST);

    directx_testing::ReturnDisplay();
    EXPECT_EQ(f.dd->TestCooperativeLevel(), DD_OK);
    EXPECT_EQ(f.primary->IsLost(), DDERR_SURFACELOST);  // still lost until restored
    // One call on the DirectDraw object brings back the whole chain, after which flips and scenes
    // work again with the same pointers and the same device.
    EXPECT_EQ(f.dd->RestoreAllSurfaces(), DD_OK);
    EXPECT_EQ(f.primary->IsLost(), DD_OK);
    EXPECT_EQ(f.back->IsLost(), DD_OK);
    EXPECT_EQ(f.primary->Flip(nullptr, DDFLIP_WAIT), DD_OK);
    EXPECT_EQ(f.device->BeginScene(), D3D_OK);
    EXPECT_EQ(f.device->EndScene(), D3D_OK);
    Close(f);
}

TEST_F(DirectDrawTest, ModeIsEmulatedAndGivenBack) {
    const directx_testing::Mode desktop{640, 480, 32};
    // The two passes cover both ways out of the emulated mode: releasing everything while still
    // exclusive, and leaving exclusive mode before the releases. Both must end on the desktop mode
    // with nobody owning the display.
    for (bool leaveFirst : {false, true}) {
        Framework f;
        OpenFullScreen(f, 800, 600, 16, false);
        auto m = directx_testing::CurrentMode();
        EXPECT_EQ(m.width, 800);
        EXPECT_EQ(m.bpp, 16);
        DDSURFACEDESC2 d = Desc();
        ASSERT_EQ(f.primary->GetSurfaceDesc(&d), DD_OK);
        EXPECT_EQ(d.dwWidth, 800u);
        EXPECT_EQ(d.dwHeight, 600u);
        EXPECT_EQ(d.ddpfPixelFormat.dwRGBBitCount, 16u);
        // In RGB565 red takes the top five bits, 0xF800. The surface thus follows the 16-bit mode
        // that was set, not the 32-bit desktop.
        EXPECT_EQ(d.ddpfPixelFormat.dwRBitMask, 0xF800u);
        EXPECT_EQ(d.dwBackBufferCount, 1u);
        EXPECT_TRUE(d.ddsCaps.dwCaps & DDSCAPS_FRONTBUFFER);
        DDSURFACEDESC2 cur = Desc();
        f.dd->GetDisplayMode(&cur);
        EXPECT_EQ(cur.dwWidth, 800u);
        if (leaveFirst) {
            Close(f);  // leaves exclusive mode first, as the framework does
        } else {
            // The DirectDraw object is left out on purpose, to show that the mode belongs to it:
            // the width stays 800 until its own last release.
            for (IUnknown* u : std::initializer_list<IUnknown*>{f.device, f.back, f.primary, f.d3d}) u->Release();
            EXPECT_EQ(directx_testing::CurrentMode().width, 800);
            EXPECT_EQ(f.dd->Release(), 0u);
        }
        m = directx_testing::CurrentMode();
        EXPECT_TRUE(m == desktop) << m.width << "x" << m.height << "x" << m.bpp;
        EXPECT_FALSE(directx_testing::DisplayOwned());
    }
}

TEST_F(DirectDrawTest, SetDisplayModeChecksTheProfile) {
    IDirectDraw7* dd = MakeDirectDraw(kFullScreenLevel);
    // Each refused call departs in one respect from a mode that other tests set successfully: a
    // width of 641, 8 bits per pixel, or a refresh rate of 75. A refresh rate of 0 leaves the
    // choice to the driver.
    EXPECT_EQ(dd->SetDisplayMode(641, 480, 16, 0, 0), DDERR_INVALIDMODE);
    EXPECT_EQ(dd->SetDisplayMode(640, 480, 8, 0, 0), DDERR_INVALIDMODE);
    EXPECT_EQ(dd->SetDisplayMode(640, 480, 16, 75, 0), DDERR_INVALIDMODE);
    EXPECT_EQ(dd->SetDisplayMode(1920, 1080, 32, 0, 0), DD_OK);
    dd->Release();
}

TEST_F(DirectDrawTest, GetDisplayModeReportsTheDesktop) {
    struct Case {
        int bpp;
        // r is the expected red mask. It is 0 for the 8-bit desktop, where a pixel is a palette
        // index and has no colour fields.
        DWORD flags, r;
    } cases[] = {{32, DDPF_RGB, 0xFF0000}, {16, DDPF_RGB, 0xF800}, {8, DDPF_RGB | DDPF_PALETTEINDEXED8, 0}};
    for (const Case& c : cases) {
        directx_testing::SetProfile(directx_testing::MakeProfile(1280, 720, c.bpp));
        IDirectDraw7* dd = MakeDirectDraw();
        // Either structure size is accepted and must come back unchanged in dwSize, while the size
        // of 100 tried below is refused.
        for (DWORD size : {DWORD{124}, static_cast<DWORD>(sizeof(DDSURFACEDESC2))}) {
            DDSURFACEDESC2 d = Desc();
            d.dwSize = size;
            ASSERT_EQ(dd->GetDisplayMode(&d), DD_OK);
            EXPECT_EQ(d.dwSize, size);
            EXPECT_EQ(d.dwWidth, 1280u);
            EXPECT_EQ(d.dwHeight, 720u);
            // The pitch is in bytes: 1280 pixels take 5120 at 32 bits, 2560 at 16 and 1280 at 8.
            EXPECT_EQ(d.lPitch, 1280 * c.bpp / 8);
            EXPECT_EQ(d.ddpfPixelFormat.dwRGBBitCount, static_cast<DWORD>(c.bpp));
            EXPECT_EQ(d.ddpfPixelFormat.dwFlags, c.flags);
            EXPECT_EQ(d.ddpfPixelFormat.dwRBitMask, c.r);
            EXPECT_TRUE(d.dwFlags & DDSD_REFRESHRATE);
        }
        DDSURFACEDESC2 bad = Desc();
        bad.dwSize = 100;
        EXPECT_EQ(dd->GetDisplayMode(&bad), DDERR_INVALIDPARAMS);
        dd->Release();
    }
}

struct Listing {
    std::vector<DDPIXELFORMAT> seen;
    // More than any list used here holds, so by default the enumeration runs to its end.
    size_t cancelAfter = 100;
};

// Stores a copy of the format, then decides. The entry is counted before the comparison, so
// cancelAfter = 1 leaves exactly one entry.
HRESULT CALLBACK Record(LPDDPIXELFORMAT pf, LPVOID ctx) {
    auto* l = static_cast<Listing*>(ctx);
    l->seen.push_back(*pf);
    return l->seen.size() >= l->cancelAfter ? D3DENUMRET_CANCEL : D3DENUMRET_OK;
}

TEST_F(DirectDrawTest, EnumZBufferFormatsInProfileOrderWithCancel) {
    IDirectDraw7* dd = MakeDirectDraw();
    IDirect3D7* d3d = nullptr;
    ASSERT_EQ(dd->QueryInterface(IID_IDirect3D7, reinterpret_cast<LPVOID*>(&d3d)), DD_OK);
    Listing all;
    ASSERT_EQ(d3d->EnumZBufferFormats(IID_IDirect3DRGBDevice, Record, &all), D3D_OK);
    ASSERT_EQ(all.seen.size(), 4u);
    // A format's bit depth can exceed its depth mask: both 32-bit formats have 24 depth bits. The
    // third entry uses the other eight for stencil, and only its flags and stencil depth tell it
    // from the second.
    const DWORD bits[] = {16, 32, 32, 24}, masks[] = {0xFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(all.seen[i].dwZBufferBitDepth, bits[i]);
        EXPECT_EQ(all.seen[i].dwZBitMask, masks[i]);
        EXPECT_TRUE(all.seen[i].dwFlags & DDPF_ZBUFFER);
    }
    EXPECT_EQ(all.seen[2].dwFlags, static_cast<DWORD>(DDPF_ZBUFFER | DDPF_STENCILBUFFER));
    EXPECT_EQ(all.seen[2].dwStencilBitDepth, 8u);

    Listing one;
    one.cancelAfter = 1;
    // Cancelling from the callback is a normal end, so the call still returns D3D_OK.
    EXPECT_EQ(d3d->EnumZBufferFormats(IID_IDirect3DRGBDevice, Record, &one), D3D_OK);
    EXPECT_EQ(one.seen.size(), 1u);
    // The device is checked against the profile, which has no hardware here, although the same
    // call works for the RGB device.
    EXPECT_EQ(d3d->EnumZBufferFormats(IID_IDirect3DHALDevice, Record, &one), D3DERR_INVALID_DEVICE);
    d3d->Release();
    dd->Release();

    auto p = directx_testing::MakeProfile(640, 480, 32);
    // The order is 24 before 32, unlike the default list, so finding 24 first shows that the
    // profile's order is kept rather than sorted.
    p.depthFormats = {directx_testing::DepthFormat(24, 0xFFFFFF), directx_testing::DepthFormat(32, 0xFFFFFF)};
    directx_testing::SetProfile(p);
    dd = MakeDirectDraw();
    dd->QueryInterface(IID_IDirect3D7, reinterpret_cast<LPVOID*>(&d3d));
    Listing custom;
    d3d->EnumZBufferFormats(IID_IDirect3DRGBDevice, Record, &custom);
    ASSERT_EQ(custom.seen.size(), 2u);
    EXPECT_EQ(custom.seen[0].dwZBufferBitDepth, 24u);
    // The Direct3D interface reports the reference still held through dd, because both count on
    // the same object.
    EXPECT_EQ(d3d->Release(), 1u);
    EXPECT_EQ(dd->Release(), 0u);
}

TEST_F(DirectDrawTest, HardwareDevicesOnlyWithHardwareAndVideoMemory) {
    IDirectDraw7* dd = MakeDirectDraw();
    IDirectDrawSurface7* t = MakeTarget(dd, 64, 64, 32);
    IDirect3D7* d3d = nullptr;
    dd->QueryInterface(IID_IDirect3D7, reinterpret_cast<LPVOID*>(&d3d));
    IDirect3DDevice7* dev = nullptr;
    // Without hardware in the profile both hardware device types are refused, and dev keeps its
    // null.
    EXPECT_EQ(d3d->CreateDevice(IID_IDirect3DHALDevice, t, &dev), D3DERR_INVALID_DEVICE);
    EXPECT_EQ(d3d->CreateDevice(IID_IDirect3DTnLHalDevice, t, &dev), D3DERR_INVALID_DEVICE);
    EXPECT_EQ(dev, nullptr);
    t->Release();
    d3d->Release();
    dd->Release();

    auto p = directx_testing::MakeProfile(640, 480, 32);
    p.hardware = true;
    p.videoMemoryBytes = 8u << 20;
    directx_testing::SetProfile(p);
    dd = MakeDirectDraw();
    dd->QueryInterface(IID_IDirect3D7, reinterpret_cast<LPVOID*>(&d3d));
    t = MakeTarget(dd, 64, 64, 32);  // asked for system memory
    // Having hardware is not enough: the target must also lie in video memory.
    EXPECT_EQ(d3d->CreateDevice(IID_IDirect3DHALDevice, t, &dev), D3DERR_SURFACENOTINVIDMEM);
    t->Release();
    DDSURFACEDESC2 d = Desc();
    d.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT;
    d.dwWidth = d.dwHeight = 64;
    // No memory type is requested, and 64 x 64 pixels at 32 bits need only 16 KiB of the 8 MiB, so
    // the surface lands in video memory. GetCaps reports where it was placed.
    d.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_3DDEVICE;
    ASSERT_EQ(dd->CreateSurface(&d, &t, nullptr), DD_OK);
    DDSCAPS2 caps{};
    t->GetCaps(&caps);
    EXPECT_TRUE(caps.dwCaps & DDSCAPS_VIDEOMEMORY);
    ASSERT_EQ(d3d->CreateDevice(IID_IDirect3DHALDevice, t, &dev), D3D_OK);
    // Starts out non-null so that the check below proves that a failed CreateDevice clears the
    // pointer.
    IDirect3DDevice7* tnl = dev;
    EXPECT_EQ(d3d->CreateDevice(IID_IDirect3DTnLHalDevice, t, &tnl), D3DERR_INVALID_DEVICE);
    EXPECT_EQ(tnl, nullptr);
    dev->Release();
    t->Release();
    // Too little video memory left for a demanded surface.
    d.dwWidth = d.dwHeight = 4096;
    // 4096 x 4096 pixels at 32 bits need 64 MiB against the 8 MiB of the profile. Since video
    // memory is demanded explicitly, creation fails instead of falling back to system memory.
    d.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_VIDEOMEMORY;
    EXPECT_EQ(dd->CreateSurface(&d, &t, nullptr), DDERR_OUTOFVIDEOMEMORY);
    d3d->Release();
    dd->Release();
}

TEST_F(DirectDrawTest, FlipSwapsMemoryAndTheInterfacesKeepTheirRoles) {
    Framework f;
    OpenFullScreen(f, 640, 480, 32, false);
    // Writes v into the top left pixel, which is enough to tell the two buffers apart after the
    // flip.
    auto poke = [](IDirectDrawSurface7* s, uint32_t v) {
        DDSURFACEDESC2 d = Desc();
        ASSERT_EQ(s->Lock(nullptr, &d, DDLOCK_WAIT, nullptr), DD_OK);
        *static_cast<uint32_t*>(d.lpSurface) = v;
        s->Unlock(nullptr);
    };
    poke(f.primary, 0x111111);
    poke(f.back, 0x222222);
    ASSERT_EQ(f.primary->Flip(nullptr, DDFLIP_WAIT), DD_OK);
    // The pointers stay the same while the memory behind them is exchanged: the value written
    // through the back buffer is now read through the primary, and the other way round.
    EXPECT_EQ(ReadPixels(f.primary)[0], 0x222222u);
    EXPECT_EQ(ReadPixels(f.back)[0], 0x111111u);
    DDSCAPS2 caps{};
    f.back->GetCaps(&caps);
    EXPECT_TRUE(caps.dwCaps & DDSCAPS_BACKBUFFER);
    // A flip has to be started from the front of the chain, even though the back buffer belongs to
    // it.
    EXPECT_EQ(f.back->Flip(nullptr, DDFLIP_WAIT), DDERR_NOTFLIPPABLE);
    Close(f);
}

TEST_F(DirectDrawTest, LockBltAndDescriptions) {
    IDirectDraw7* dd = MakeDirectDraw();
    IDirectDrawSurface7* a = MakeTarget(dd, 8, 4, 16);
    IDirectDrawSurface7* b = MakeTarget(dd, 16, 8, 32);
    DDSURFACEDESC2 d = Desc();
    ASSERT_EQ(a->Lock(nullptr, &d, DDLOCK_WAIT, nullptr), DD_OK);
    EXPECT_EQ(d.dwWidth, 8u);
    // Eight 16-bit pixels fill 16 bytes, but a row may be longer. Code that walks a locked surface
    // has to step by lPitch rather than by the width.
    EXPECT_GE(d.lPitch, 16);
    EXPECT_EQ(a->Lock(nullptr, &d, DDLOCK_WAIT, nullptr), DDERR_SURFACEBUSY);
    EXPECT_EQ(a->Unlock(nullptr), DD_OK);
    EXPECT_EQ(a->Unlock(nullptr), DDERR_NOTLOCKED);
    // One pixel beyond the width of 8. The refused lock leaves the surface unlocked, so the fill
    // that follows can go ahead.
    RECT outside{0, 0, 9, 4};
    EXPECT_EQ(a->Lock(&outside, &d, DDLOCK_WAIT, nullptr), DDERR_INVALIDRECT);

    DDBLTFX fx{};
    fx.dwSize = sizeof(fx);
    fx.dwFillColor = 0xF800;  // pure red in RGB565
    ASSERT_EQ(a->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx), DD_OK);
    ASSERT_EQ(b->Blt(nullptr, a, nullptr, DDBLT_WAIT, nullptr), DD_OK);  // stretched 2x, converted
    for (uint32_t p : ReadPixels(b)) EXPECT_EQ(p, 0xFF0000u);

    // Same-size conversion of every channel value (the presentation path).
    IDirectDrawSurface7* c = MakeTarget(dd, 64, 4, 16);
    IDirectDrawSurface7* e = MakeTarget(dd, 64, 4, 32);
    ASSERT_EQ(c->Lock(nullptr, &d, DDLOCK_WAIT, nullptr), DD_OK);
    // Each row runs through all 64 green values and twice through the 32 red and blue ones, blue
    // descending. The shift by 16 per row pairs the greens with different reds and blues.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 64; ++x)
            reinterpret_cast<uint16_t*>(static_cast<uint8_t*>(d.lpSurface) + y * d.lPitch)[x] =
                static_cast<uint16_t>(((x & 31) << 11) | ((x + y * 16) & 63) << 5 | ((31 - x) & 31));
    c->Unlock(nullptr);
    ASSERT_EQ(e->Blt(nullptr, c, nullptr, DDBLT_WAIT, nullptr), DD_OK);
    std::vector<uint32_t> got = ReadPixels(e);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 64; ++x) {
            uint32_t r = x & 31, g = (x + y * 16) & 63, bl = (31 - x) & 31;
            // The top bits of each channel are repeated below it, so that full intensity becomes
            // 255. For x = 1, y = 1 the channels 1, 17 and 30 become 8, 69 and 247, which is
            // 0x0845F7.
            uint32_t want = ((r << 3 | r >> 2) << 16) | ((g << 2 | g >> 4) << 8) | (bl << 3 | bl >> 2);
            EXPECT_EQ(got[y * 64 + x], want) << x << "," << y;
        }
    c->Release();
    e->Release();
    a->Release();
    b->Release();
    dd->Release();
}

TEST_F(DirectDrawTest, AttachmentsAreChecked) {
    IDirectDraw7* dd = MakeDirectDraw();
    IDirectDrawSurface7* t = MakeTarget(dd, 32, 32, 32);
    IDirectDrawSurface7* z = MakeDepth(dd, 32, 32);
    IDirectDrawSurface7* small = MakeDepth(dd, 16, 16);
    // A depth buffer must match the target's size, and a surface cannot be attached to itself. A
    // refused attachment takes no reference, as the release of small to 0 shows further down.
    EXPECT_EQ(t->AddAttachedSurface(small), DDERR_CANNOTATTACHSURFACE);
    EXPECT_EQ(t->AddAttachedSurface(t), DDERR_CANNOTATTACHSURFACE);
    EXPECT_EQ(t->AddAttachedSurface(z), DD_OK);
    EXPECT_EQ(t->AddAttachedSurface(z), DDERR_SURFACEALREADYATTACHED);
    DDSCAPS2 caps{DDSCAPS_ZBUFFER, 0, 0, {0}};
    IDirectDrawSurface7* got = nullptr;
    EXPECT_EQ(t->GetAttachedSurface(&caps, &got), DD_OK);
    EXPECT_EQ(got, z);
    // Three references existed: from creation, from the attachment, and from GetAttachedSurface.
    EXPECT_EQ(got->Release(), 2u);
    caps.dwCaps = DDSCAPS_BACKBUFFER;
    EXPECT_EQ(t->GetAttachedSurface(&caps, &got), DDERR_NOTFOUND);
    EXPECT_EQ(small->Release(), 0u);
    EXPECT_EQ(z->Release(), 1u);  // the attachment keeps it
    // Destroying the target drops the last reference to its depth buffer, so the DirectDraw object
    // can reach 0 below.
    EXPECT_EQ(t->Release(), 0u);
    EXPECT_EQ(dd->Release(), 0u);
}

// Every call the device framework makes, with a failure injected into it.
TEST_F(DirectDrawTest, EveryInjectedFailureReturnsItsCode) {
    // call names the place where the failure is injected; run makes that one call on an open
    // framework and returns its result unchanged.
    struct Case {
        Call call;
        std::function<HRESULT(Framework&)> run;
    };
    // Fills in size and back buffer count regardless, because flags decides which fields
    // CreateSurface looks at.
    auto desc = [](DWORD flags, DWORD caps) {
        DDSURFACEDESC2 d = Desc();
        d.dwFlags = flags;
        d.ddsCaps.dwCaps = caps;
        d.dwWidth = d.dwHeight = 64;
        d.dwBackBufferCount = 1;
        return d;
    };
    const std::vector<Case> cases = {
        {Call::DirectDrawCreateEx,
         [](Framework&) {
             IDirectDraw7* dd = nullptr;
             HRESULT hr = DirectDrawCreateEx(nullptr, reinterpret_cast<LPVOID*>(&dd), IID_IDirectDraw7, nullptr);
             // A failed creation must not hand out an object.
             EXPECT_EQ(dd, nullptr);
             return hr;
         }},
        {Call::SetCooperativeLevel, [](Framework& f) { return f.dd->SetCooperativeLevel(FakeWindow(), DDSCL_NORMAL); }},
        {Call::GetDisplayMode,
         [](Framework& f) {
             DDSURFACEDESC2 d = Desc();
             return f.dd->GetDisplayMode(&d);
         }},
        {Call::SetDisplayMode, [](Framework& f) { return f.dd->SetDisplayMode(640, 480, 16, 0, 0); }},
        {Call::CreateSurfacePrimaryChain,
         [&](Framework& f) {
             // CreateSurface has several injection points, told apart by the description: a
             // primary with a back buffer, a plain primary, an off-screen back buffer and a depth
             // surface. Each case must therefore describe exactly the kind it names.
             DDSURFACEDESC2 d = desc(DDSD_CAPS | DDSD_BACKBUFFERCOUNT, 0x2218);
             IDirectDrawSurface7* s = nullptr;
             return f.dd->CreateSurface(&d, &s, nullptr);
         }},
        {Call::CreateSurfacePrimary,
         [&](Framework& f) {
             DDSURFACEDESC2 d = desc(DDSD_CAPS, DDSCAPS_PRIMARYSURFACE);
             IDirectDrawSurface7* s = nullptr;
             return f.dd->CreateSurface(&d, &s, nullptr);
         }},
        {Call::CreateSurfaceBackBuffer,
         [&](Framework& f) {
             DDSURFACEDESC2 d = desc(DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT, 0x2040);
             IDirectDrawSurface7* s = nullptr;
             return f.dd->CreateSurface(&d, &s, nullptr);
         }},
        {Call::CreateSurfaceDepth,
         [&](Framework& f) {
             DDSURFACEDESC2 d = desc(DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT, DDSCAPS_ZBUFFER);
             d.ddpfPixelFormat = directx_testing::DepthFormat(16, 0xFFFF);
             IDirectDrawSurface7* s = nullptr;
             return f.dd->CreateSurface(&d, &s, nullptr);
         }},
        {Call::GetAttachedSurface,
         [](Framework& f) {
             DDSCAPS2 caps{DDSCAPS_BACKBUFFER, 0, 0, {0}};
             IDirectDrawSurface7* s = nullptr;
             return f.primary->GetAttachedSurface(&caps, &s);
         }},
        {Call::CreateClipper,
         [](Framework& f) {
             IDirectDrawClipper* c = nullptr;
             return f.dd->CreateClipper(0, &c, nullptr);
         }},
        {Call::QueryInterfaceDirect3D,
         [](Framework& f) {
             IDirect3D7* d = nullptr;
             return f.dd->QueryInterface(IID_IDirect3D7, reinterpret_cast<LPVOID*>(&d));
         }},
        {Call::CreateDevice,
         [](Framework& f) {
             IDirect3DDevice7* d = nullptr;
             return f.d3d->CreateDevice(IID_IDirect3DRGBDevice, f.back, &d);
         }},
        {Call::SetViewport,
         [](Framework& f) {
             D3DVIEWPORT7 vp{0, 0, 10, 10, 0.0f, 1.0f};
             return f.device->SetViewport(&vp);
         }},
        {Call::GetCaps,
         [](Framework& f) {
             D3DDEVICEDESC7 d;
             return f.device->GetCaps(&d);
         }},
        {Call::GetSurfaceDesc,
         [](Framework& f) {
             DDSURFACEDESC2 d = Desc();
             return f.back->GetSurfaceDesc(&d);
         }},
        {Call::EnumZBufferFormats,
         [](Framework& f) {
             Listing l;
             HRESULT hr = f.d3d->EnumZBufferFormats(IID_IDirect3DRGBDevice, Record, &l);
             // The failure has to come before the first callback, so that a caller never acts on
             // formats from a failed enumeration.
             EXPECT_TRUE(l.seen.empty());
             return hr;
         }},
        {Call::AddAttachedSurface, [](Framework& f) { return f.back->AddAttachedSurface(f.depth); }},
        {Call::SetRenderTarget, [](Framework& f) { return f.device->SetRenderTarget(f.back, 0); }},
        {Call::Flip, [](Framework& f) { return f.primary->Flip(nullptr, DDFLIP_WAIT); }},
        {Call::Blt, [](Framework& f) { return f.primary->Blt(nullptr, f.back, nullptr, DDBLT_WAIT, nullptr); }},
        {Call::BeginScene, [](Framework& f) { return f.device->BeginScene(); }},
        {Call::TestCooperativeLevel, [](Framework& f) { return f.dd->TestCooperativeLevel(); }},
        {Call::RestoreAllSurfaces, [](Framework& f) { return f.dd->RestoreAllSurfaces(); }},
    };
    // The codes rotate over the cases: the first gets DDERR_OUTOFVIDEOMEMORY, the second E_FAIL,
    // the third DDERR_SURFACELOST, the fourth the first code again. This shows that the injected
    // code is passed on, not one fixed per call.
    const HRESULT chosen[] = {DDERR_OUTOFVIDEOMEMORY, E_FAIL, DDERR_SURFACELOST};
    int k = 0;
    for (const Case& c : cases) {
        Framework f;
        // Opened without depth because the depth surface made below has to stay unattached: the
        // AddAttachedSurface case needs one that it can attach.
        OpenFullScreen(f, 640, 480, 16, false);
        DDSURFACEDESC2 d = desc(DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT, DDSCAPS_ZBUFFER);
        d.dwWidth = 640;
        d.dwHeight = 480;
        d.ddpfPixelFormat = directx_testing::DepthFormat(16, 0xFFFF);
        ASSERT_EQ(f.dd->CreateSurface(&d, &f.depth, nullptr), DD_OK);
        HRESULT want = chosen[k++ % 3];
        // Injected only after the framework is open, since opening makes many of the same calls.
        // With nothing skipped and a count of one, the failure is used up by run and does not
        // reach Close.
        directx_testing::InjectFailure(c.call, want, 0, 1);
        EXPECT_EQ(c.run(f), want) << "call " << static_cast<int>(c.call);
        Close(f);
        // Each case starts from a fresh state, so the 640 x 480 x 32 desktop has to be chosen
        // again after the reset.
        directx_testing::Reset();
        directx_testing::SetProfile(directx_testing::MakeProfile(640, 480, 32));
    }
    // Skip and count: two successes, then two failures, then normal again.
    IDirectDraw7* dd = MakeDirectDraw();
    // The last two arguments are the number of calls to let through and the number to fail, so
    // calls 0 and 1 succeed, 2 and 3 fail, and 4 succeeds again.
    directx_testing::InjectFailure(Call::TestCooperativeLevel, DDERR_NOEXCLUSIVEMODE, 2, 2);
    HRESULT seen[5];
    for (HRESULT& h : seen) h = dd->TestCooperativeLevel();
    EXPECT_EQ(seen[0], DD_OK);
    EXPECT_EQ(seen[1], DD_OK);
    EXPECT_EQ(seen[2], DDERR_NOEXCLUSIVEMODE);
    EXPECT_EQ(seen[3], DDERR_NOEXCLUSIVEMODE);
    EXPECT_EQ(seen[4], DD_OK);
    dd->Release();
}

}  // namespace
}  // namespace dxtest
