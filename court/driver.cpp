// The saver application driver. See the header for its life cycle.
//
// The display-mode record handed to the framework carries only width,
// height and bit depth; every other byte stays zero (refresh 0 asks for the
// platform's default). The ladder changes that record in place, so after
// failed hardware attempts the software device is tried at 640 x 480 x 16.
#include "driver.h"

#include <string.h>

#include <new>

#include "app_hooks.h"
#include "options.h"
#include "render.h"
#include "saver_close.h"
#include "simulation.h"
#include "texture_registry.h"

// In field order: no framework yet, scene not ready, five mouse moves to swallow, depth buffer on.
// With 5, the first five WM_MOUSEMOVE messages are consumed and the sixth is the first to reach
// DefaultSaverProc.
AppDriverState g_driver = {nullptr, 0, 5, 1};

namespace {

constexpr UINT_PTR kFrameTimer = 1;
constexpr int kTicksPerTimer = 6;

// Touches three fields only, so dwSize and the pixel format's own size stay as the caller left
// them.
void SetMode(DDSURFACEDESC2* mode, DWORD width, DWORD height, DWORD bitsPerPixel) {
    mode->dwWidth = width;
    mode->dwHeight = height;
    mode->ddpfPixelFormat.dwRGBBitCount = bitsPerPixel;
}

// The desktop's mode when the display settings cannot be read: what a
// DirectDraw object of the active display reports, else the one mode every
// adapter offers.
void FallbackDesktopMode(DDSURFACEDESC2* mode) {
    // Stored before anything can fail, so both the early return and a rejected desktop mode below
    // leave a complete mode behind.
    SetMode(mode, 640, 480, 16);
    LPDIRECTDRAW7 directDraw = nullptr;
    if (FAILED(DirectDrawCreateEx(nullptr, reinterpret_cast<LPVOID*>(&directDraw), IID_IDirectDraw7, nullptr)))
        return;
    DDSURFACEDESC2 desktop;
    memset(&desktop, 0, sizeof(desktop));
    desktop.dwSize = sizeof(desktop);
    // A successful call that reports a zero width, height or depth is also refused, which keeps
    // 640 x 480 x 16.
    if (SUCCEEDED(directDraw->GetDisplayMode(&desktop)) && desktop.dwWidth && desktop.dwHeight &&
        desktop.ddpfPixelFormat.dwRGBBitCount)
        SetMode(mode, desktop.dwWidth, desktop.dwHeight, desktop.ddpfPixelFormat.dwRGBBitCount);
    directDraw->Release();
}

// Here use640x480 counts when it is any nonzero value, unlike useHardware, which must be exactly 1
// in SetupEnvironment.
void ChooseFirstMode(DDSURFACEDESC2* mode) {
    if (g_options.use640x480) {
        SetMode(mode, 640, 480, 16);
        return;
    }
    DEVMODEA desktop;
    memset(&desktop, 0, sizeof(desktop));
    desktop.dmSize = sizeof(desktop);
    if (!EnumDisplaySettingsA(nullptr, ENUM_CURRENT_SETTINGS, &desktop)) {
        FallbackDesktopMode(mode);
        return;
    }
    SetMode(mode, desktop.dmPelsWidth, desktop.dmPelsHeight, desktop.dmBitsPerPel);
}

}  // namespace

LRESULT CALLBACK AppSaverProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_CREATE:
        LoadOptions(&g_options);
        // On failure no timer is started and sceneReady stays 0, yet 0 is still returned, so
        // window creation goes on without any drawing.
        if (SUCCEEDED(SetupEnvironment(window))) {
            g_driver.sceneReady = 1;
            SetTimer(window, kFrameTimer, 0, nullptr);
        }
        return 0;
    case WM_DESTROY:
        KillTimer(window, kFrameTimer);
        // Runs whether or not setup succeeded, and before DefaultSaverProc sees the message. It
        // also frees a framework that was allocated but found no working device.
        TearDownEnvironment(window);
        return DefaultSaverProc(window, message, wParam, lParam);
    case WM_TIMER:
        if (g_driver.sceneReady == 1)
            for (int tick = 0; tick < kTicksPerTimer; ++tick) RenderTick();
        return 0;
    case WM_MOUSEMOVE:
        if (g_driver.mouseMovesToIgnore > 0) {
            --g_driver.mouseMovesToIgnore;
            return 0;
        }
        return DefaultSaverProc(window, message, wParam, lParam);
    default:
        return DefaultSaverProc(window, message, wParam, lParam);
    }
}

HRESULT SetupEnvironment(HWND window) {
    DDSURFACEDESC2 mode;
    memset(&mode, 0, sizeof(mode));

    // The scene is built once, before any device exists, so every rung of the ladder below shares
    // it and only device objects are remade.
    if (FAILED(InitScene(g_options.numberOfBalls, g_options.staticViewSwitch))) return E_FAIL;

    g_driver.framework = new (std::nothrow) DeviceFramework;
    if (!g_driver.framework) return E_OUTOFMEMORY;

    ChooseFirstMode(&mode);

    if (g_options.useHardware == 1) {
        if (SUCCEEDED(TryDevice(window, &IID_IDirect3DHALDevice, &mode))) return S_OK;
        // Keeps the size and lowers the depth. A 1920 x 1080 x 32 desktop is thus tried as is,
        // then at 1920 x 1080 x 16, then at 640 x 480 x 16.
        SetMode(&mode, mode.dwWidth, mode.dwHeight, 16);
        if (SUCCEEDED(TryDevice(window, &IID_IDirect3DHALDevice, &mode))) return S_OK;
        SetMode(&mode, 640, 480, 16);
        if (SUCCEEDED(TryDevice(window, &IID_IDirect3DHALDevice, &mode))) return S_OK;
    }
    // When useHardware is not 1 the ladder above is skipped, so this attempt gets the first chosen
    // mode unchanged.
    if (SUCCEEDED(TryDevice(window, &IID_IDirect3DRGBDevice, &mode))) return S_OK;
    return E_FAIL;
}

HRESULT TryDevice(HWND window, const GUID* deviceGuid, DDSURFACEDESC2* mode) {
    DWORD flags = 0;
    if (g_driver.useDepthBuffer == 1) flags |= OpenFlagDepthBuffer;
    // A child window, such as one embedded in a parent's preview area, is opened without the
    // full-screen flag.
    if (!(GetWindowLongA(window, GWL_STYLE) & WS_CHILD)) flags |= OpenFlagFullScreen;

    HRESULT result = g_driver.framework->Open(window, nullptr, deviceGuid, mode, flags);
    if (FAILED(result)) return result;

    result = InitDeviceObjects(window, g_driver.framework->device);
    if (SUCCEEDED(result)) return S_OK;
    // Device objects may be half made here. Texture surfaces are dropped while the framework is
    // still open, then it is closed so the same object can be opened again by the next attempt.
    DropTextureSurfaces();
    g_driver.framework->Close();
    return result;
}

HRESULT RenderTick() {
    DeviceFramework* framework = g_driver.framework;
    // While the cooperative level is lost the tick does nothing and reports success; the
    // simulation stands still too, and later ticks test again.
    if (FAILED(framework->directDraw->TestCooperativeLevel())) return S_OK;
    if (FAILED(StepScene(framework->device))) return E_FAIL;
    if (FAILED(RenderScene(framework->device))) return E_FAIL;
    // Only a lost surface triggers recovery; the frame itself is not presented again, as the next
    // tick draws a new one.
    if (framework->PresentFrame() == DDERR_SURFACELOST) framework->RecoverSurfaces();
    return S_OK;
}

// Texture surfaces go first, while the framework they were made under still exists. Clearing the
// pointer makes a second call skip the releases.
void TearDownEnvironment(HWND) {
    if (g_driver.framework) {
        DropTextureSurfaces();
        FreeSphereMesh();
        delete g_driver.framework;
        g_driver.framework = nullptr;
    }
    g_driver.sceneReady = 0;
}
