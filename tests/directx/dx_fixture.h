// Shared set-up for the DirectX stand-in's tests: a known adapter profile,
// small render targets read back through Lock, and a check that every test
// releases what it made.
#pragma once

#include <d3d.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <vector>

#include "testing/directx_testing.h"
#include "testing/platform_testing.h"

namespace dxtest {

// Creates DirectDraw objects for tests and checks that none outlive them. A derived fixture makes
// the DirectDraw object first, then surfaces, then a device on one of them, and owns a reference
// to each that it must release before the base tear-down. The profile and the object counts belong
// to the library, not to the fixture, so they are reset around every test. Failed creations are
// recorded without stopping the test. The window handle is just a fixed non-null number with no
// window behind it.
inline HWND FakeWindow() { return reinterpret_cast<HWND>(static_cast<uintptr_t>(0x4242)); }

class DxTest : public ::testing::Test {
protected:
    // Sets the profile anew for each test, so one that installs its own cannot affect the next.
    void SetUp() override {
        directx_testing::Reset();
        directx_testing::SetProfile(directx_testing::MakeProfile(640, 480, 32));
    }
    void TearDown() override {
        // Counts are taken before the reset. The checks do not abort, so a leak still reaches the
        // Reset below and all four kinds are reported.
        auto live = directx_testing::Live();
        EXPECT_EQ(live.directDraws, 0);
        EXPECT_EQ(live.surfaces, 0);
        EXPECT_EQ(live.devices, 0);
        EXPECT_EQ(live.clippers, 0);
        directx_testing::Reset();
    }

    // Returns null when creation fails, and the cooperative level is then skipped.
    static IDirectDraw7* MakeDirectDraw(DWORD level = DDSCL_NORMAL | DDSCL_FPUSETUP) {
        IDirectDraw7* dd = nullptr;
        EXPECT_EQ(DirectDrawCreateEx(nullptr, reinterpret_cast<LPVOID*>(&dd), IID_IDirectDraw7, nullptr), DD_OK);
        if (dd) {
            EXPECT_EQ(dd->SetCooperativeLevel(FakeWindow(), level), DD_OK);
        }
        return dd;
    }

    // Everything but the size starts at zero, so callers fill in just the flags and fields they
    // mean.
    static DDSURFACEDESC2 Desc() {
        DDSURFACEDESC2 d;
        std::memset(&d, 0, sizeof(d));
        d.dwSize = 124;
        return d;
    }

    static IDirectDrawSurface7* MakeTarget(IDirectDraw7* dd, int w, int h, int bpp,
                                           DWORD memory = DDSCAPS_SYSTEMMEMORY) {
        DDSURFACEDESC2 d = Desc();
        d.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
        d.dwWidth = w;
        d.dwHeight = h;
        d.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_3DDEVICE | memory;
        d.ddpfPixelFormat.dwSize = sizeof(DDPIXELFORMAT);
        d.ddpfPixelFormat.dwFlags = DDPF_RGB;
        d.ddpfPixelFormat.dwRGBBitCount = bpp;
        if (bpp == 16) {
            d.ddpfPixelFormat.dwRBitMask = 0xF800;
            d.ddpfPixelFormat.dwGBitMask = 0x07E0;
            d.ddpfPixelFormat.dwBBitMask = 0x001F;
        } else {
            d.ddpfPixelFormat.dwRBitMask = 0xFF0000;
            d.ddpfPixelFormat.dwGBitMask = 0x00FF00;
            d.ddpfPixelFormat.dwBBitMask = 0x0000FF;
        }
        IDirectDrawSurface7* s = nullptr;
        EXPECT_EQ(dd->CreateSurface(&d, &s, nullptr), DD_OK);
        return s;
    }

    // A full-screen primary with one back buffer (the GetAttachedSurface
    // reference included); false when either step fails.
    static bool MakeFlipChain(IDirectDraw7* dd, IDirectDrawSurface7** primary, IDirectDrawSurface7** back) {
        DDSURFACEDESC2 d = Desc();
        d.dwFlags = DDSD_CAPS | DDSD_BACKBUFFERCOUNT;
        d.dwBackBufferCount = 1;
        d.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX | DDSCAPS_3DDEVICE;
        *primary = *back = nullptr;
        if (dd->CreateSurface(&d, primary, nullptr) != DD_OK) return false;
        DDSCAPS2 caps{DDSCAPS_BACKBUFFER, 0, 0, {0}};
        // If this step fails, *primary still holds the created surface and the caller has to
        // release it despite the false result.
        return (*primary)->GetAttachedSurface(&caps, back) == DD_OK;
    }

    // A windowed primary whose clipper follows `window`; null on failure.
    static IDirectDrawSurface7* MakeClippedPrimary(IDirectDraw7* dd, HWND window) {
        DDSURFACEDESC2 d = Desc();
        d.dwFlags = DDSD_CAPS;
        d.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
        IDirectDrawSurface7* primary = nullptr;
        if (dd->CreateSurface(&d, &primary, nullptr) != DD_OK) return nullptr;
        IDirectDrawClipper* clipper = nullptr;
        const bool clipped = dd->CreateClipper(0, &clipper, nullptr) == DD_OK && clipper->SetHWnd(0, window) == DD_OK &&
                             primary->SetClipper(clipper) == DD_OK;
        if (clipper) clipper->Release();
        if (!clipped) {
            primary->Release();
            return nullptr;
        }
        return primary;
    }

    // The defaults describe a 16-bit buffer with all bits used for depth. The caller owns the
    // surface returned.
    static IDirectDrawSurface7* MakeDepth(IDirectDraw7* dd, int w, int h, DWORD bits = 16, DWORD mask = 0xFFFF) {
        DDSURFACEDESC2 d = Desc();
        d.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
        d.dwWidth = w;
        d.dwHeight = h;
        d.ddsCaps.dwCaps = DDSCAPS_ZBUFFER | DDSCAPS_SYSTEMMEMORY;
        d.ddpfPixelFormat = directx_testing::DepthFormat(bits, mask);
        IDirectDrawSurface7* s = nullptr;
        EXPECT_EQ(dd->CreateSurface(&d, &s, nullptr), DD_OK);
        return s;
    }

    static IDirect3DDevice7* MakeDevice(IDirectDraw7* dd, IDirectDrawSurface7* target,
                                        REFCLSID guid = IID_IDirect3DRGBDevice) {
        IDirect3D7* d3d = nullptr;
        EXPECT_EQ(dd->QueryInterface(IID_IDirect3D7, reinterpret_cast<LPVOID*>(&d3d)), DD_OK);
        IDirect3DDevice7* dev = nullptr;
        EXPECT_EQ(d3d->CreateDevice(guid, target, &dev), D3D_OK);
        d3d->Release();
        return dev;
    }

    // Raw pixel values of a surface, row by row.
    static std::vector<uint32_t> ReadPixels(IDirectDrawSurface7* s) {
        DDSURFACEDESC2 d = Desc();
        EXPECT_EQ(s->Lock(nullptr, &d, DDLOCK_WAIT, nullptr), DD_OK);
        // Packed without row padding, so pixel (x, y) is at y * width + x: (6,2) of a 32-wide
        // target is element 70.
        std::vector<uint32_t> out(d.dwWidth * d.dwHeight);
        for (DWORD y = 0; y < d.dwHeight; ++y)
            for (DWORD x = 0; x < d.dwWidth; ++x) {
                // Rows are lPitch bytes apart, which may be more than width times pixel size.
                const uint8_t* row = static_cast<const uint8_t*>(d.lpSurface) + y * d.lPitch;
                uint32_t v;
                // 16-bit pixels are widened with zeros; any other depth is read as four bytes, so
                // a 24-bit surface does not fit here.
                if (d.ddpfPixelFormat.dwRGBBitCount == 16) {
                    uint16_t p;
                    std::memcpy(&p, row + 2 * x, 2);
                    v = p;
                } else {
                    std::memcpy(&v, row + 4 * x, 4);
                }
                out[y * d.dwWidth + x] = v;
            }
        // The lock ends here, after the copy, so the surface can be drawn to again.
        s->Unlock(nullptr);
        return out;
    }
};

// For tests that read what reaches the screen: a fresh platform on the
// display `setting` names (the caller sets the adapter profile after it,
// as a default one reads the new desktop) and one window of their own,
// destroyed after the test.
class ScreenDxTest : public DxTest {
protected:
    void OpenScreen(const char* setting) {
        setenv("PLONKADE_DISPLAY", setting, 1);
        TestResetPlatform();
        directx_testing::Reset();
        WNDCLASSA wc{};
        wc.lpfnWndProc = DefWindowProcA;
        wc.lpszClassName = "ScreenDxTest";
        RegisterClassA(&wc);
    }
    void TearDown() override {
        if (window) DestroyWindow(window);
        DxTest::TearDown();
        TestResetPlatform();
    }
    HWND MakeWindow(DWORD exStyle, int x, int y, int w, int h) {
        window = CreateWindowExA(exStyle, "ScreenDxTest", "Screen Saver", WS_POPUP | WS_VISIBLE, x, y, w, h, nullptr,
                                 nullptr, nullptr, nullptr);
        EXPECT_NE(window, nullptr);
        return window;
    }
    HWND window = nullptr;
};

}  // namespace dxtest
