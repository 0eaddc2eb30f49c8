// The device framework against the platform's own DirectDraw and Direct3D
// on the offscreen display: adapter profiles stand for the machines the
// saver meets, injected failures for the ways a step can fail. Every test
// ends with the framework closed and no DirectDraw object, surface, device
// or clipper left alive, so a leaked reference fails the test that made it.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

#include <vector>

#include "device_framework.h"
#include "testing/directx_testing.h"
#include "testing/platform_testing.h"

namespace dxt = directx_testing;

namespace {

// Windowed is the absence of the full-screen bit; the name is there to make the calls below
// readable.
constexpr DWORD Windowed = 0;
constexpr DWORD FullScreen = OpenFlagFullScreen;
constexpr DWORD Depth = OpenFlagDepthBuffer;

// What the saver's driver hands to Open: only size and bit depth set.
DDSURFACEDESC2 ModeDesc(DWORD width, DWORD height, DWORD bpp) {
    DDSURFACEDESC2 mode;
    // dwSize and dwFlags stay 0, so Open has to take the three values below without being told by
    // flags that they are valid.
    memset(&mode, 0, sizeof(mode));
    mode.dwWidth = width;
    mode.dwHeight = height;
    mode.ddpfPixelFormat.dwRGBBitCount = bpp;
    return mode;
}

// A copy of the framework's fields, so that one comparison can show that a call changed none of
// them.
struct Fields {
    HWND window;
    int fullScreen;
    LONG targetWidth, targetHeight;
    RECT presentRect;
    // Held as plain addresses without AddRef: they serve for comparison, and a snapshot must not
    // keep an object alive or upset the leak counts.
    void *directDraw, *direct3D, *device, *primarySurface, *backBuffer, *depthBuffer;
    DWORD memoryPlacement;

    bool operator==(const Fields& o) const {
        // A RECT is four LONGs without padding, so comparing its bytes is the same as comparing
        // its members.
        return window == o.window && fullScreen == o.fullScreen && targetWidth == o.targetWidth &&
               targetHeight == o.targetHeight && memcmp(&presentRect, &o.presentRect, sizeof(RECT)) == 0 &&
               directDraw == o.directDraw && direct3D == o.direct3D && device == o.device &&
               primarySurface == o.primarySurface && backBuffer == o.backBuffer && depthBuffer == o.depthBuffer &&
               memoryPlacement == o.memoryPlacement;
    }
};

Fields Snapshot(const DeviceFramework& f) {
    return Fields{f.window,         f.fullScreen,     f.targetWidth, f.targetHeight, f.presentRect,
                  f.directDraw,     f.direct3D,       f.device,      f.primarySurface, f.backBuffer,
                  f.depthBuffer,    f.memoryPlacement};
}

// Just the six interface pointers are checked. Window, size, rectangle and placement describe the
// last attempt and outlive a close, so they may hold values here.
void ExpectClosed(const DeviceFramework& f) {
    EXPECT_EQ(f.directDraw, nullptr);
    EXPECT_EQ(f.direct3D, nullptr);
    EXPECT_EQ(f.device, nullptr);
    EXPECT_EQ(f.primarySurface, nullptr);
    EXPECT_EQ(f.backBuffer, nullptr);
    EXPECT_EQ(f.depthBuffer, nullptr);
}

// The counts cover all DirectDraw objects, not those of one framework, so a second instance or a
// reference held by the test shows up too. Separate checks name the kind that leaked.
void ExpectNothingAlive() {
    dxt::LiveCounts live = dxt::Live();
    EXPECT_EQ(live.directDraws, 0);
    EXPECT_EQ(live.surfaces, 0);
    EXPECT_EQ(live.devices, 0);
    EXPECT_EQ(live.clippers, 0);
}

DDSURFACEDESC2 DescOf(IDirectDrawSurface7* surface) {
    DDSURFACEDESC2 desc;
    memset(&desc, 0, sizeof(desc));
    // GetSurfaceDesc rejects a structure whose dwSize is not set. If the call fails, the test is
    // marked as failed and the caller gets a description that is zero but for this size.
    desc.dwSize = sizeof(desc);
    EXPECT_EQ(surface->GetSurfaceDesc(&desc), DD_OK);
    return desc;
}

// One framework and one plain window for each test. The window procedure is DefWindowProcA, so
// nothing but the test itself opens, presents or closes.
class FrameworkTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("PLONKADE_DISPLAY", "offscreen:640x480x32", 1);
        TestResetPlatform();
        dxt::Reset();
        // The desktop differs from mode640x480x16 in size and in depth, so both a mode change and
        // its undoing are visible in CurrentMode.
        UseProfile(dxt::MakeProfile(800, 600, 32));
        WNDCLASSA wc{};
        wc.lpfnWndProc = DefWindowProcA;
        wc.lpszClassName = "FrameworkTest";
        ASSERT_NE(RegisterClassA(&wc), 0);
        // A popup without a border: its client area is the whole 100 x 80 at 30, 20. The target
        // sizes and present rectangles expected below rest on these numbers.
        window = CreateWindowExA(0, "FrameworkTest", "Screen Saver", WS_POPUP | WS_VISIBLE, 30, 20, 100, 80, nullptr,
                                 nullptr, nullptr, nullptr);
        ASSERT_NE(window, nullptr);
    }

    // S_OK from Close also says that no reference was held elsewhere. A test may have closed the
    // framework already, since closing twice is allowed. The counts are read after the close and
    // before the reset.
    void TearDown() override {
        EXPECT_EQ(fw.Close(), S_OK);
        ExpectNothingAlive();
        EXPECT_FALSE(dxt::DisplayOwned());
        dxt::Reset();
        TestResetPlatform();
    }

    // The profile is kept so that tests can compare the current mode with profile.desktop,
    // whichever profile is in force.
    void UseProfile(const dxt::AdapterProfile& p) {
        profile = p;
        dxt::SetProfile(profile);
    }

    // Both hardware flags are set, so that the HAL and the TnLHal device can each be created. 64u
    // << 20 is 67,108,864 bytes, far more than the surfaces of these tests take.
    dxt::AdapterProfile HardwareProfile(int width, int height, int bpp) {
        dxt::AdapterProfile p = dxt::MakeProfile(width, height, bpp);
        p.hardware = true;
        p.hardwareTnL = true;
        p.videoMemoryBytes = 64u << 20;
        return p;
    }

    // A null mode is replaced by mode640x480x16 and so does not reach Open. Tests of a missing
    // mode have to call fw.Open themselves.
    HRESULT OpenSoftware(DWORD flags, DDSURFACEDESC2* mode = nullptr) {
        return fw.Open(window, nullptr, &IID_IDirect3DRGBDevice, mode ? mode : &mode640x480x16, flags);
    }

    // Reused for several opens within a test; it is destroyed after TearDown has already closed
    // it.
    DeviceFramework fw;
    HWND window = nullptr;
    dxt::AdapterProfile profile;
    DDSURFACEDESC2 mode640x480x16 = ModeDesc(640, 480, 16);
};

// ---------------------------------------------------------------------------
// Opening

TEST_F(FrameworkTest, ConstructionLeavesEverythingZero) {
    DeviceFramework fresh;
    // Value initialisation gives null pointers and zeros, the state expected of a framework before
    // its first Open.
    Fields zero{};
    EXPECT_TRUE(Snapshot(fresh) == zero);
}

TEST_F(FrameworkTest, WindowedOpenBuildsClippedPrimaryAndClientSizedBackBuffer) {
    // The null becomes the 640 x 480 x 16 mode in OpenSoftware. The 100 x 80 target below thus
    // also shows that a windowed open does not use the mode it is given.
    ASSERT_EQ(OpenSoftware(Windowed | Depth, nullptr), S_OK);
    EXPECT_EQ(fw.window, window);
    EXPECT_EQ(fw.fullScreen, 0);
    EXPECT_EQ(fw.memoryPlacement, (DWORD)DDSCAPS_SYSTEMMEMORY);
    ASSERT_NE(fw.directDraw, nullptr);
    ASSERT_NE(fw.direct3D, nullptr);
    ASSERT_NE(fw.device, nullptr);
    ASSERT_NE(fw.primarySurface, nullptr);
    ASSERT_NE(fw.backBuffer, nullptr);
    ASSERT_NE(fw.depthBuffer, nullptr);
    EXPECT_EQ(fw.targetWidth, 100);
    EXPECT_EQ(fw.targetHeight, 80);

    // The framework's own clipper reference is gone; the primary holds it.
    LPDIRECTDRAWCLIPPER clipper = nullptr;
    // GetClipper adds a reference for the caller. Once that is released below, 1 must be left, the
    // primary's; a framework that had kept its own would leave 2.
    ASSERT_EQ(fw.primarySurface->GetClipper(&clipper), DD_OK);
    HWND clipped = nullptr;
    clipper->GetHWnd(&clipped);
    EXPECT_EQ(clipped, window);
    EXPECT_EQ(clipper->Release(), 1u);

    DDSURFACEDESC2 back = DescOf(fw.backBuffer);
    EXPECT_EQ(back.dwWidth, 100u);
    EXPECT_EQ(back.dwHeight, 80u);
    EXPECT_TRUE(back.ddsCaps.dwCaps & DDSCAPS_OFFSCREENPLAIN);
    // DDSCAPS_3DDEVICE must be asked for when the surface is created, or no Direct3D device can
    // render to it.
    EXPECT_TRUE(back.ddsCaps.dwCaps & DDSCAPS_3DDEVICE);

    // The viewport has to be set by Open itself and to cover the whole target, with the full depth
    // range from 0 to 1.
    D3DVIEWPORT7 vp{};
    ASSERT_EQ(fw.device->GetViewport(&vp), D3D_OK);
    EXPECT_EQ(vp.dwX, 0u);
    EXPECT_EQ(vp.dwY, 0u);
    EXPECT_EQ(vp.dwWidth, 100u);
    EXPECT_EQ(vp.dwHeight, 80u);
    EXPECT_EQ(vp.dvMinZ, 0.0f);
    EXPECT_EQ(vp.dvMaxZ, 1.0f);

    // Windowed never changes the display.
    EXPECT_TRUE(dxt::CurrentMode() == profile.desktop);
    EXPECT_FALSE(dxt::DisplayOwned());
}

TEST_F(FrameworkTest, FullScreenOpenSetsTheModeAndCloseGivesTheDesktopBack) {
    ASSERT_EQ(OpenSoftware(FullScreen | Depth), S_OK);
    EXPECT_EQ(fw.fullScreen, 1);
    EXPECT_TRUE(dxt::DisplayOwned());
    EXPECT_TRUE((dxt::CurrentMode() == dxt::Mode{640, 480, 16}));
    EXPECT_EQ(fw.presentRect.left, 0);
    EXPECT_EQ(fw.presentRect.top, 0);
    EXPECT_EQ(fw.presentRect.right, 640);
    EXPECT_EQ(fw.presentRect.bottom, 480);
    EXPECT_EQ(fw.targetWidth, 640);
    EXPECT_EQ(fw.targetHeight, 480);

    DDSURFACEDESC2 back = DescOf(fw.backBuffer);
    EXPECT_TRUE(back.ddsCaps.dwCaps & DDSCAPS_BACKBUFFER);
    // The back buffer takes the depth of the new mode, 16, and not the desktop's 32.
    EXPECT_EQ(back.ddpfPixelFormat.dwRGBBitCount, 16u);
    EXPECT_NE(fw.depthBuffer, nullptr);
    // The chain's own, GetAttachedSurface's, the framework's extra one, the
    // device's, and this AddRef's.
    ULONG backRefs = fw.backBuffer->AddRef();
    // The reference taken for counting is given back at once; kept, it would leave the back buffer
    // alive after Close.
    fw.backBuffer->Release();
    EXPECT_EQ(backRefs, 5u);

    // Closing here, and not in TearDown, lets the test look at the fields that remain.
    EXPECT_EQ(fw.Close(), S_OK);
    EXPECT_TRUE(dxt::CurrentMode() == profile.desktop);
    EXPECT_FALSE(dxt::DisplayOwned());
    // What describes the last attempt survives the close.
    EXPECT_EQ(fw.window, window);
    EXPECT_EQ(fw.fullScreen, 1);
    EXPECT_EQ(fw.targetWidth, 640);
    EXPECT_EQ(fw.presentRect.right, 640);
    EXPECT_EQ(fw.memoryPlacement, (DWORD)DDSCAPS_SYSTEMMEMORY);
}

TEST_F(FrameworkTest, ArgumentErrorsChangeNoField) {
    // Give every kept field a value first, so "unchanged" means something.
    ASSERT_EQ(OpenSoftware(Windowed | Depth), S_OK);
    // After this close the pointers are null while window, sizes, rectangle and placement keep
    // their values, which is the state the snapshot records.
    ASSERT_EQ(fw.Close(), S_OK);
    const Fields before = Snapshot(fw);

    // A different window from the one opened before: if Open stored its arguments before checking
    // them, the snapshot would differ.
    HWND other = CreateWindowExA(0, "FrameworkTest", "other", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                                 nullptr);
    struct Case {
        const char* what;
        HWND window;
        const GUID* device;
        DDSURFACEDESC2* mode;
        DWORD flags;
    } cases[] = {
        {"null window", nullptr, &IID_IDirect3DHALDevice, &mode640x480x16, Windowed | Depth},
        {"null window, full screen", nullptr, &IID_IDirect3DHALDevice, &mode640x480x16, FullScreen},
        {"null device GUID", other, nullptr, &mode640x480x16, Windowed | Depth},
        {"null device GUID, full screen", other, nullptr, &mode640x480x16, FullScreen | Depth},
        {"full screen without a mode", other, &IID_IDirect3DHALDevice, nullptr, FullScreen | Depth},
        {"everything missing", nullptr, nullptr, nullptr, FullScreen | Depth},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(fw.Open(c.window, nullptr, c.device, c.mode, c.flags), E_INVALIDARG);
        EXPECT_TRUE(Snapshot(fw) == before);
        // The arguments are checked before DirectDraw is created, so a refused call has nothing to
        // release.
        EXPECT_EQ(dxt::Live().directDraws, 0);
    }
}

TEST_F(FrameworkTest, WindowedOpenNeedsNoMode) {
    // This goes to fw.Open directly, because OpenSoftware would put a mode in place of the null.
    EXPECT_EQ(fw.Open(window, nullptr, &IID_IDirect3DRGBDevice, nullptr, Windowed | Depth), S_OK);
}

TEST_F(FrameworkTest, OtherFlagBitsAreIgnored) {
    // 0xFFFFFFFA has every bit set but 1 and 4. The full-screen flag must be one of those two, or
    // this call would ask for full screen and the next check would fail.
    EXPECT_EQ(OpenSoftware(Windowed | Depth | 0xFFFFFFFA), S_OK);
    EXPECT_EQ(fw.fullScreen, 0);
    EXPECT_NE(fw.depthBuffer, nullptr);
}

TEST_F(FrameworkTest, NoDepthBufferWithoutTheFlag) {
    ASSERT_EQ(OpenSoftware(FullScreen), S_OK);
    EXPECT_EQ(fw.depthBuffer, nullptr);
    LPDIRECTDRAWSURFACE7 attached = nullptr;
    // The back buffer is asked as well as the field, since a depth surface could be attached while
    // fw.depthBuffer is null.
    DDSCAPS2 zcaps = {DDSCAPS_ZBUFFER, 0, 0, {0}};
    if (SUCCEEDED(fw.backBuffer->GetAttachedSurface(&zcaps, &attached))) {
        ADD_FAILURE() << "a depth buffer is attached";
        // A successful GetAttachedSurface adds a reference. It is released so that the test fails
        // for the attached buffer alone and not for a leak of its own.
        attached->Release();
    }
}

// ---------------------------------------------------------------------------
// Failures of each step

struct StepFailure {
    const char* what;
    dxt::Call call;
    // Chooses the path through Open: the flipping chain and the mode change belong to full screen,
    // the clipper and the separate back buffer to windowed.
    DWORD flags;
    // What the failing DirectX call returns, as against what Open must make of it in the next
    // field.
    HRESULT injected;
    HRESULT expected;
};

// Open turns a failure into the code of its step, whatever the call returned. The exception is
// DDERR_OUTOFVIDEOMEMORY from creating a surface, which is passed on unchanged. A flipping chain
// failing with DDERR_OUTOFMEMORY thus gives DfErrPrimary, but with DDERR_OUTOFVIDEOMEMORY gives
// that same value. Some steps share a code: GetDisplayMode reports DfErrDirectDraw, and everything
// from GetCaps to SetRenderTarget reports DfErrDepthBuffer.
const StepFailure kStepFailures[] = {
    {"DirectDrawCreateEx", dxt::Call::DirectDrawCreateEx, FullScreen | Depth, E_FAIL, DfErrDirectDraw},
    {"DirectDrawCreateEx, windowed", dxt::Call::DirectDrawCreateEx, Windowed | Depth, E_OUTOFMEMORY,
     DfErrDirectDraw},
    {"SetCooperativeLevel", dxt::Call::SetCooperativeLevel, FullScreen | Depth, DDERR_EXCLUSIVEMODEALREADYSET,
     DfErrCooperativeLevel},
    {"SetCooperativeLevel, windowed", dxt::Call::SetCooperativeLevel, Windowed | Depth, DDERR_HWNDALREADYSET,
     DfErrCooperativeLevel},
    {"GetDisplayMode", dxt::Call::GetDisplayMode, FullScreen | Depth, DDERR_UNSUPPORTEDMODE, DfErrDirectDraw},
    {"GetDisplayMode, windowed", dxt::Call::GetDisplayMode, Windowed | Depth, DDERR_INVALIDOBJECT, DfErrDirectDraw},
    {"SetDisplayMode", dxt::Call::SetDisplayMode, FullScreen | Depth, DDERR_INVALIDMODE, DfErrDisplayMode},
    {"flipping chain", dxt::Call::CreateSurfacePrimaryChain, FullScreen | Depth, DDERR_OUTOFMEMORY, DfErrPrimary},
    {"flipping chain, no video memory", dxt::Call::CreateSurfacePrimaryChain, FullScreen | Depth,
     DDERR_OUTOFVIDEOMEMORY, DDERR_OUTOFVIDEOMEMORY},
    {"GetAttachedSurface", dxt::Call::GetAttachedSurface, FullScreen | Depth, DDERR_NOTFOUND, DfErrBackBuffer},
    // Only creations pass the lack of video memory on.
    {"GetAttachedSurface, no video memory", dxt::Call::GetAttachedSurface, FullScreen | Depth,
     DDERR_OUTOFVIDEOMEMORY, DfErrBackBuffer},
    {"windowed primary", dxt::Call::CreateSurfacePrimary, Windowed | Depth, DDERR_PRIMARYSURFACEALREADYEXISTS,
     DfErrPrimary},
    {"windowed primary, no video memory", dxt::Call::CreateSurfacePrimary, Windowed | Depth, DDERR_OUTOFVIDEOMEMORY,
     DDERR_OUTOFVIDEOMEMORY},
    {"CreateClipper", dxt::Call::CreateClipper, Windowed | Depth, DDERR_OUTOFMEMORY, DfErrClipper},
    {"windowed back buffer", dxt::Call::CreateSurfaceBackBuffer, Windowed | Depth, DDERR_INVALIDPARAMS,
     DfErrBackBuffer},
    {"windowed back buffer, no video memory", dxt::Call::CreateSurfaceBackBuffer, Windowed | Depth,
     DDERR_OUTOFVIDEOMEMORY, DDERR_OUTOFVIDEOMEMORY},
    {"QueryInterface for Direct3D", dxt::Call::QueryInterfaceDirect3D, FullScreen | Depth, E_NOINTERFACE,
     DfErrDirect3D},
    {"QueryInterface for Direct3D, windowed", dxt::Call::QueryInterfaceDirect3D, Windowed, E_NOINTERFACE,
     DfErrDirect3D},
    {"CreateDevice", dxt::Call::CreateDevice, FullScreen | Depth, D3DERR_INVALID_DEVICE, DfErrDevice},
    {"CreateDevice, windowed", dxt::Call::CreateDevice, Windowed, D3DERR_INITFAILED, DfErrDevice},
    {"SetViewport", dxt::Call::SetViewport, FullScreen | Depth, DDERR_INVALIDPARAMS, DfErrViewport},
    {"SetViewport, windowed", dxt::Call::SetViewport, Windowed, DDERR_INVALIDPARAMS, DfErrViewport},
    {"GetCaps", dxt::Call::GetCaps, FullScreen | Depth, DDERR_INVALIDOBJECT, DfErrDepthBuffer},
    {"EnumZBufferFormats", dxt::Call::EnumZBufferFormats, Windowed | Depth, DDERR_INVALIDPARAMS, DfErrDepthBuffer},
    {"depth buffer", dxt::Call::CreateSurfaceDepth, FullScreen | Depth, DDERR_INVALIDPIXELFORMAT, DfErrDepthBuffer},
    {"depth buffer, no video memory", dxt::Call::CreateSurfaceDepth, FullScreen | Depth, DDERR_OUTOFVIDEOMEMORY,
     DDERR_OUTOFVIDEOMEMORY},
    {"depth buffer, windowed, no video memory", dxt::Call::CreateSurfaceDepth, Windowed | Depth,
     DDERR_OUTOFVIDEOMEMORY, DDERR_OUTOFVIDEOMEMORY},
    {"AddAttachedSurface", dxt::Call::AddAttachedSurface, FullScreen | Depth, DDERR_CANNOTATTACHSURFACE,
     DfErrDepthBuffer},
    {"SetRenderTarget", dxt::Call::SetRenderTarget, Windowed | Depth, D3DERR_ZBUFF_NEEDS_SYSTEMMEMORY,
     DfErrDepthBuffer},
};

TEST_F(FrameworkTest, EachStepFailureHasItsOwnCodeAndLeavesTheInstanceReusable) {
    for (const StepFailure& c : kStepFailures) {
        SCOPED_TRACE(c.what);
        // The failure strikes once, so the second Open below gets through the same step with the
        // same flags.
        dxt::InjectFailure(c.call, c.injected);
        EXPECT_EQ(OpenSoftware(c.flags), c.expected);
        // A failed Open has to undo its earlier steps itself: the checks come before any Close. A
        // late step such as SetRenderTarget has surfaces and a device to release, and a
        // full-screen one the mode to give back.
        ExpectClosed(fw);
        ExpectNothingAlive();
        EXPECT_FALSE(dxt::DisplayOwned());
        EXPECT_TRUE(dxt::CurrentMode() == profile.desktop);
        EXPECT_EQ(fw.PresentFrame(), DfErrNotOpen);

        // The owner's next fall-back starts from a closed instance.
        EXPECT_EQ(OpenSoftware(c.flags), S_OK);
        EXPECT_NE(fw.device, nullptr);
        EXPECT_EQ(fw.Close(), S_OK);
    }
}

TEST_F(FrameworkTest, ResultsTheFrameworkDoesNotExamine) {
    // The clipper's window and the primary's clipper only narrow the blit;
    // their failure does not stop the open.
    for (dxt::Call call : {dxt::Call::SetHWnd, dxt::Call::SetClipper}) {
        // One failure at a time, so each call is shown to be harmless to the open by itself.
        dxt::InjectFailure(call, DDERR_INVALIDOBJECT);
        EXPECT_EQ(OpenSoftware(Windowed | Depth), S_OK);
        EXPECT_EQ(fw.Close(), S_OK);
    }
    ExpectNothingAlive();
}

// Going from full screen to windowed makes a skipped release visible: the old instance would still
// own the display and hold its mode, and the counts would be 2 instead of 1.
TEST_F(FrameworkTest, OpenOnAnOpenInstanceReleasesTheOldObjectsFirst) {
    ASSERT_EQ(OpenSoftware(FullScreen | Depth), S_OK);
    EXPECT_EQ(OpenSoftware(Windowed | Depth), S_OK);
    EXPECT_EQ(dxt::Live().directDraws, 1);
    EXPECT_EQ(dxt::Live().devices, 1);
    EXPECT_FALSE(dxt::DisplayOwned());
    EXPECT_TRUE(dxt::CurrentMode() == profile.desktop);
}

// ---------------------------------------------------------------------------
// The desktop's depth

TEST_F(FrameworkTest, PalettisedDesktopFailsBeforeAnyModeChange) {
    for (DWORD flags : {FullScreen | Depth, Windowed | Depth, FullScreen}) {
        SCOPED_TRACE(flags);
        UseProfile(dxt::MakeProfile(800, 600, 8));
        // Armed so that a mode change would be seen: it stays armed.
        dxt::InjectFailure(dxt::Call::SetDisplayMode, DDERR_INVALIDMODE);
        // The mode asks for 32 bits, so the refusal can come just from the desktop's own 8.
        DDSURFACEDESC2 mode = ModeDesc(640, 480, 32);
        // The refusal comes in windowed and in full screen alike, and with or without a depth
        // buffer.
        EXPECT_EQ(OpenSoftware(flags, &mode), DfErrPaletteDesktop);
        ExpectClosed(fw);
        ExpectNothingAlive();
        EXPECT_TRUE((dxt::CurrentMode() == dxt::Mode{800, 600, 8}));

        UseProfile(dxt::MakeProfile(800, 600, 32));
        // The failure armed above strikes here. Had the refused open tried to change the mode, it
        // would have used the failure up and this open would succeed.
        EXPECT_EQ(OpenSoftware(FullScreen | Depth, &mode), DfErrDisplayMode);
        // Nothing is armed any more, so the flags refused on the 8-bit desktop now open.
        EXPECT_EQ(OpenSoftware(flags, &mode), S_OK);
        EXPECT_EQ(fw.Close(), S_OK);
    }
}

TEST_F(FrameworkTest, SixteenBitDesktopIsAccepted) {
    UseProfile(dxt::MakeProfile(800, 600, 16));
    EXPECT_EQ(OpenSoftware(Windowed | Depth), S_OK);
    // In a window the back buffer follows the desktop's depth, not the depth of the mode passed
    // in.
    EXPECT_EQ(DescOf(fw.backBuffer).ddpfPixelFormat.dwRGBBitCount, 16u);
}

TEST_F(FrameworkTest, FailureAfterTheModeChangeGivesTheDesktopBack) {
    // The device is created after the display mode has been set, so this failure leaves a changed
    // mode that Open must undo before it returns.
    dxt::InjectFailure(dxt::Call::CreateDevice, D3DERR_INVALID_DEVICE);
    EXPECT_EQ(OpenSoftware(FullScreen | Depth), DfErrDevice);
    EXPECT_TRUE(dxt::CurrentMode() == profile.desktop);
    EXPECT_FALSE(dxt::DisplayOwned());
}

// ---------------------------------------------------------------------------
// The depth buffer

TEST_F(FrameworkTest, ZBufferlessDeviceOpensWithoutDepthBuffer) {
    dxt::AdapterProfile p = dxt::MakeProfile(800, 600, 32);
    // This capability says that the device removes hidden surfaces without a depth buffer. Open
    // then succeeds without one even though the flag asks for it.
    p.rasterCaps |= D3DPRASTERCAPS_ZBUFFERLESSHSR;
    UseProfile(p);
    for (DWORD flags : {FullScreen | Depth, Windowed | Depth}) {
        EXPECT_EQ(OpenSoftware(flags), S_OK);
        EXPECT_NE(fw.device, nullptr);
        EXPECT_EQ(fw.depthBuffer, nullptr);
        EXPECT_EQ(dxt::Live().surfaces, 2);  // front and back, nothing else
        EXPECT_EQ(fw.Close(), S_OK);
    }
}

struct DepthSearch {
    const char* what;
    int desktopBpp;
    DWORD flags;
    // The windowed cases put 0 here, as their back buffer takes its depth from the desktop.
    DWORD modeBpp;  // full screen only
    std::vector<DDPIXELFORMAT> formats;
    HRESULT expected;
    // -1 where Open is expected to fail and no format is chosen.
    int chosen;  // index into formats
};

// Open looks first for a format as deep as the back buffer, then for one of 16 bits, and takes the
// first listed that fits. With {z24, z16} and 32 bits, the first search finds nothing and the
// second takes index 1. A 16-bit back buffer has no deeper search to fall back on, so {z24, z32,
// z24s8} fails.
TEST_F(FrameworkTest, DepthFormatSearches) {
    const DDPIXELFORMAT z16 = dxt::DepthFormat(16, 0xFFFF);
    const DDPIXELFORMAT z15s1 = dxt::DepthFormat(16, 0x7FFF, 1, 0x8000);
    // The first argument is the depth that is searched for, and it includes the stencil: 15 + 1
    // bits count as 16 here, and 24 + 8 count as 32 in z24s8. The mask tells such formats from the
    // plain ones.
    const DDPIXELFORMAT z24 = dxt::DepthFormat(24, 0xFFFFFF);
    const DDPIXELFORMAT z32 = dxt::DepthFormat(32, 0xFFFFFFFF);
    const DDPIXELFORMAT z24s8 = dxt::DepthFormat(32, 0xFFFFFF, 8, 0xFF000000);
    const DepthSearch cases[] = {
        {"32-bit back buffer takes 16 on the second search", 32, Windowed | Depth, 0, {z24, z16}, S_OK, 1},
        {"32-bit back buffer takes a 32-bit format first", 32, Windowed | Depth, 0, {z16, z24, z24s8, z32}, S_OK, 2},
        {"16-bit back buffer with only 24 and 32 fails", 16, Windowed | Depth, 0, {z24, z32, z24s8}, DfErrDepthBuffer,
         -1},
        {"16-bit full-screen mode on a 32-bit desktop wants 16", 32, FullScreen | Depth, 16, {z24, z32},
         DfErrDepthBuffer, -1},
        {"a 32-bit full-screen mode on a 16-bit desktop wants 32", 16, FullScreen | Depth, 32, {z16, z24s8, z32},
         S_OK, 1},
        {"several of the wanted depth: the first listed wins", 16, Windowed | Depth, 0, {z24, z15s1, z16}, S_OK, 1},
        {"the same two the other way round", 16, Windowed | Depth, 0, {z16, z15s1}, S_OK, 0},
        {"stencil is not compared either", 32, FullScreen | Depth, 32, {z24s8, z32}, S_OK, 0},
        {"no formats at all", 32, Windowed | Depth, 0, {}, DfErrDepthBuffer, -1},
    };
    for (const DepthSearch& c : cases) {
        SCOPED_TRACE(c.what);
        dxt::AdapterProfile p = dxt::MakeProfile(800, 600, c.desktopBpp);
        // The order of the list matters, as it is the order in which the driver offers the
        // formats.
        p.depthFormats = c.formats;
        UseProfile(p);
        DDSURFACEDESC2 mode = ModeDesc(640, 480, c.modeBpp);
        ASSERT_EQ(OpenSoftware(c.flags, &mode), c.expected);
        // A failed Open leaves the instance closed, so the next case can start without a Close.
        if (c.chosen < 0) {
            ExpectClosed(fw);
            continue;
        }
        ASSERT_NE(fw.depthBuffer, nullptr);
        DDSURFACEDESC2 depth = DescOf(fw.depthBuffer);
        // The whole format is compared, since the bit depth alone would not tell z15s1 from z16 or
        // z24s8 from z32.
        EXPECT_EQ(memcmp(&depth.ddpfPixelFormat, &c.formats[c.chosen], sizeof(DDPIXELFORMAT)), 0)
            << "got " << depth.ddpfPixelFormat.dwZBufferBitDepth << " bits, mask " << std::hex
            << depth.ddpfPixelFormat.dwZBitMask;
        EXPECT_TRUE(depth.ddsCaps.dwCaps & DDSCAPS_ZBUFFER);
        // A depth buffer has to match its render target in size, whether that is the 100 x 80
        // client area or the 640 x 480 mode.
        EXPECT_EQ(depth.dwWidth, DescOf(fw.backBuffer).dwWidth);
        EXPECT_EQ(depth.dwHeight, DescOf(fw.backBuffer).dwHeight);

        // Attached to the render target, which the device binds with it.
        LPDIRECTDRAWSURFACE7 attached = nullptr;
        DDSCAPS2 zcaps = {DDSCAPS_ZBUFFER, 0, 0, {0}};
        ASSERT_EQ(fw.backBuffer->GetAttachedSurface(&zcaps, &attached), DD_OK);
        EXPECT_EQ(attached, fw.depthBuffer);
        // GetAttachedSurface added a reference, which would keep the depth buffer alive past the
        // Close below.
        attached->Release();
        // Clearing depth fails on a device that has no depth buffer bound, so this shows that the
        // device itself knows of it, beyond the attachment between the surfaces.
        EXPECT_EQ(fw.device->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0), D3D_OK);
        EXPECT_EQ(fw.Close(), S_OK);
    }
}

TEST_F(FrameworkTest, DepthBufferDoesNotSwitchDepthTestingOn) {
    ASSERT_EQ(OpenSoftware(Windowed | Depth), S_OK);
    // Starts at a value that is no answer, so a call that wrote nothing would not pass for
    // D3DZB_FALSE. Whoever draws has to switch depth testing on.
    DWORD z = 99;
    ASSERT_EQ(fw.device->GetRenderState(D3DRENDERSTATE_ZENABLE, &z), D3D_OK);
    EXPECT_EQ(z, (DWORD)D3DZB_FALSE);
}

// ---------------------------------------------------------------------------
// Memory placement by device

struct Placement {
    const char* what;
    const GUID* device;
    // Whether the adapter has hardware, set apart from the device asked for so that the two can
    // disagree.
    bool hardwareProfile;
    // Expected after a failed Open too, since the placement describes the attempt.
    DWORD placement;
    HRESULT expected;
};

// HAL and TnLHal put surfaces in video memory and any other GUID tried here in system memory. The
// choice rests on the GUID alone: HAL without hardware still records video memory before it fails
// with DfErrDevice.
TEST_F(FrameworkTest, MemoryPlacementFollowsTheDeviceGuid) {
    const Placement cases[] = {
        {"HAL", &IID_IDirect3DHALDevice, true, DDSCAPS_VIDEOMEMORY, S_OK},
        {"TnLHal", &IID_IDirect3DTnLHalDevice, true, DDSCAPS_VIDEOMEMORY, S_OK},
        {"RGB", &IID_IDirect3DRGBDevice, false, DDSCAPS_SYSTEMMEMORY, S_OK},
        // Placement is chosen before the device is known to exist.
        {"HAL on an adapter without hardware", &IID_IDirect3DHALDevice, false, DDSCAPS_VIDEOMEMORY, DfErrDevice},
        {"reference device counts as software", &IID_IDirect3DRefDevice, false, DDSCAPS_SYSTEMMEMORY, DfErrDevice},
    };
    for (const Placement& c : cases) {
        SCOPED_TRACE(c.what);
        UseProfile(c.hardwareProfile ? HardwareProfile(800, 600, 32) : dxt::MakeProfile(800, 600, 32));
        for (DWORD flags : {FullScreen | Depth, Windowed | Depth}) {
            EXPECT_EQ(fw.Open(window, nullptr, c.device, &mode640x480x16, flags), c.expected);
            EXPECT_EQ(fw.memoryPlacement, c.placement);
            if (SUCCEEDED(c.expected)) {
                ASSERT_NE(fw.depthBuffer, nullptr);
                DWORD caps = DescOf(fw.depthBuffer).ddsCaps.dwCaps;
                // The mask leaves just the two memory bits, so the surface must be in the expected
                // memory and not be marked for the other.
                EXPECT_EQ(caps & (DDSCAPS_VIDEOMEMORY | DDSCAPS_SYSTEMMEMORY), c.placement);
            }
            EXPECT_EQ(fw.Close(), S_OK);
            // Checked again because Close, also after a failed Open, must leave the placement for
            // the owner to read.
            EXPECT_EQ(fw.memoryPlacement, c.placement);
        }
    }
}

TEST_F(FrameworkTest, DeviceGuidsAreComparedWhole) {
    // A GUID that differs from HAL's in its last byte only is not hardware.
    GUID almostHal = IID_IDirect3DHALDevice;
    // Flipping one bit is sure to change the byte. A comparison that stopped short of it would
    // take this GUID for hardware and record video memory.
    almostHal.Data4[7] ^= 1;
    EXPECT_EQ(fw.Open(window, nullptr, &almostHal, &mode640x480x16, Windowed | Depth), DfErrDevice);
    EXPECT_EQ(fw.memoryPlacement, (DWORD)DDSCAPS_SYSTEMMEMORY);
}

TEST_F(FrameworkTest, VideoMemoryRunningOutAtTheDepthBufferIsPassedOn) {
    // Room for the 640 x 480 x 16 flipping chain and not one byte more.
    dxt::AdapterProfile p = HardwareProfile(800, 600, 32);
    // One 640 x 480 surface of 2 bytes a pixel takes 614,400 bytes, and front and back together
    // 1,228,800. The depth buffer needs as much again as one of them, so it is the first surface
    // not to fit.
    p.videoMemoryBytes = 640 * 480 * 2 * 2;
    UseProfile(p);
    // The caller gets DirectDraw's own result and not DfErrDepthBuffer, so it can tell that memory
    // was short.
    EXPECT_EQ(fw.Open(window, nullptr, &IID_IDirect3DHALDevice, &mode640x480x16, FullScreen | Depth),
              DDERR_OUTOFVIDEOMEMORY);
    ExpectClosed(fw);
    ExpectNothingAlive();
    // Without the depth buffer the same card opens.
    EXPECT_EQ(fw.Open(window, nullptr, &IID_IDirect3DHALDevice, &mode640x480x16, FullScreen), S_OK);
}

// ---------------------------------------------------------------------------
// Presenting

TEST_F(FrameworkTest, PresentFrameNeedsAnOpenInstance) {
    EXPECT_EQ(fw.PresentFrame(), DfErrNotOpen);
    ASSERT_EQ(OpenSoftware(Windowed | Depth), S_OK);
    EXPECT_EQ(fw.PresentFrame(), DD_OK);
    ASSERT_EQ(fw.Close(), S_OK);
    EXPECT_EQ(fw.PresentFrame(), DfErrNotOpen);
    // Unlike PresentFrame, RecoverSurfaces reports success on a closed instance.
    EXPECT_EQ(fw.RecoverSurfaces(), S_OK);
}

TEST_F(FrameworkTest, PresentFramePassesTheFlipOrBlitResultOn) {
    struct {
        DWORD flags;
        dxt::Call call;
    } cases[] = {{FullScreen | Depth, dxt::Call::Flip}, {Windowed | Depth, dxt::Call::Blt}};
    // Full screen presents by flipping and a window by blitting, so each case injects its failure
    // into the call its own path uses.
    for (const auto& c : cases) {
        ASSERT_EQ(OpenSoftware(c.flags), S_OK);
        EXPECT_EQ(fw.PresentFrame(), DD_OK);
        dxt::InjectFailure(c.call, DDERR_WASSTILLDRAWING);
        // A busy result is neither retried nor translated. It leaves the framework open, as the
        // next call shows by succeeding.
        EXPECT_EQ(fw.PresentFrame(), DDERR_WASSTILLDRAWING);
        EXPECT_EQ(fw.PresentFrame(), DD_OK);
        EXPECT_EQ(fw.Close(), S_OK);
    }
}

TEST_F(FrameworkTest, LostSurfacesAreReportedAndRecovered) {
    ASSERT_EQ(OpenSoftware(FullScreen | Depth), S_OK);
    dxt::TakeDisplay();
    EXPECT_EQ(fw.PresentFrame(), DDERR_SURFACELOST);
    // While the other program holds the display the restore fails; the
    // framework says S_OK all the same and the owner keeps trying.
    EXPECT_EQ(fw.RecoverSurfaces(), S_OK);
    dxt::ReturnDisplay();
    // With the display back, the same call now restores the surfaces; its result is S_OK both
    // times, so PresentFrame is what tells the difference.
    EXPECT_EQ(fw.RecoverSurfaces(), S_OK);
    EXPECT_EQ(fw.PresentFrame(), DD_OK);

    // The same holds with the display in hand: a failing RestoreAllSurfaces does not show in the
    // result.
    dxt::InjectFailure(dxt::Call::RestoreAllSurfaces, DDERR_WRONGMODE);
    EXPECT_EQ(fw.RecoverSurfaces(), S_OK);
}

TEST_F(FrameworkTest, WindowedPresentRectIsTheClientAreaOnScreenTakenOnce) {
    ASSERT_EQ(OpenSoftware(Windowed | Depth), S_OK);
    EXPECT_EQ(fw.presentRect.left, 30);
    EXPECT_EQ(fw.presentRect.top, 20);
    // The right and bottom edges are 30 + 100 and 20 + 80.
    EXPECT_EQ(fw.presentRect.right, 130);
    EXPECT_EQ(fw.presentRect.bottom, 100);

    // Both position and size change, so a rectangle or target taken anew by PresentFrame would
    // differ in every number checked below.
    MoveWindow(window, 200, 150, 120, 90, TRUE);
    EXPECT_EQ(fw.PresentFrame(), DD_OK);
    EXPECT_EQ(fw.presentRect.left, 30);
    EXPECT_EQ(fw.presentRect.top, 20);
    EXPECT_EQ(fw.presentRect.right, 130);
    EXPECT_EQ(fw.presentRect.bottom, 100);
    EXPECT_EQ(fw.targetWidth, 100);
    EXPECT_EQ(fw.targetHeight, 80);
}

TEST_F(FrameworkTest, PreviewChildPresentRectIsInScreenCoordinates) {
    HWND host = TestCreateHostWindow(50, 40, 200, 150);
    HWND child = CreateWindowExA(0, "FrameworkTest", "Preview", WS_CHILD | WS_VISIBLE, 10, 5, 60, 40, host, nullptr,
                                 nullptr, nullptr);
    ASSERT_NE(child, nullptr);
    // The origin is asked of the system and not written as a number, because a frame or title of
    // the host would shift the child's client area.
    POINT origin = {0, 0};
    ClientToScreen(child, &origin);
    ASSERT_EQ(fw.Open(child, nullptr, &IID_IDirect3DRGBDevice, nullptr, Windowed | Depth), S_OK);
    EXPECT_EQ(fw.presentRect.left, origin.x);
    EXPECT_EQ(fw.presentRect.top, origin.y);
    EXPECT_EQ(fw.presentRect.right, origin.x + 60);
    EXPECT_EQ(fw.presentRect.bottom, origin.y + 40);
    // The child lies at 10 within its host, so an origin beyond 50 shows that screen coordinates
    // are being compared and not those of the parent.
    EXPECT_GT(origin.x, 50);
    EXPECT_EQ(fw.targetWidth, 60);
    EXPECT_EQ(fw.targetHeight, 40);
    EXPECT_EQ(fw.PresentFrame(), DD_OK);
    // The framework is closed before the host goes, as the child window it presents to goes with
    // the host.
    EXPECT_EQ(fw.Close(), S_OK);
    TestDestroyHostWindow(host);
}

// ---------------------------------------------------------------------------
// Closing

TEST_F(FrameworkTest, CloseOnAClosedInstanceCallsNothing) {
    // A pending failure of the first call Close would make stays pending.
    dxt::InjectFailure(dxt::Call::SetCooperativeLevel, DDERR_INVALIDOBJECT);
    EXPECT_EQ(fw.Close(), S_OK);
    EXPECT_EQ(fw.Close(), S_OK);
    Fields zero{};
    EXPECT_TRUE(Snapshot(fw) == zero);
    // The armed failure strikes only now, which proves that neither Close above reached
    // SetCooperativeLevel.
    EXPECT_EQ(OpenSoftware(Windowed | Depth), DfErrCooperativeLevel);
    EXPECT_EQ(fw.Close(), S_OK);
}

TEST_F(FrameworkTest, CloseReportsReferencesHeldElsewhere) {
    struct {
        const char* what;
        bool holdDevice;
    } cases[] = {{"device", true}, {"DirectDraw object", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(OpenSoftware(FullScreen | Depth), S_OK);
        // Both branches are cast to IUnknown, as the conditional needs one common type.
        IUnknown* held = c.holdDevice ? static_cast<IUnknown*>(fw.device) : static_cast<IUnknown*>(fw.directDraw);
        held->AddRef();
        // Close reports the outside reference but finishes its work: its pointers are cleared and
        // the display is released all the same.
        EXPECT_EQ(fw.Close(), DfErrStillReferenced);
        ExpectClosed(fw);
        // Whoever keeps the object alive, the display is given back.
        EXPECT_FALSE(dxt::DisplayOwned());
        EXPECT_TRUE(dxt::CurrentMode() == profile.desktop);
        // The result 0 shows that the test's reference was the last one, so the framework gave up
        // all of its own.
        EXPECT_EQ(held->Release(), 0u);
        ExpectNothingAlive();
        // The error is not remembered: the instance is closed, and closing it again succeeds.
        EXPECT_EQ(fw.Close(), S_OK);
    }
}

TEST_F(FrameworkTest, DestructionCloses) {
    {
        // A separate instance in its own block, so that its destructor runs before the checks; fw
        // would not be destroyed until after TearDown.
        DeviceFramework scoped;
        ASSERT_EQ(scoped.Open(window, nullptr, &IID_IDirect3DRGBDevice, &mode640x480x16, FullScreen | Depth), S_OK);
        // Shows that the display was really taken, so its return below can be put down to the
        // destructor.
        EXPECT_TRUE(dxt::DisplayOwned());
    }
    ExpectNothingAlive();
    EXPECT_TRUE(dxt::CurrentMode() == profile.desktop);
}

}  // namespace
