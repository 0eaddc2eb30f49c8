// The saver application driver: the application's half of the saver
// window's message handling. At creation it loads the settings, builds the
// scene and brings a device up through a fixed fall-back ladder (hardware at
// the chosen mode, at 16 bits, at 640 x 480 x 16, then software); each timer
// message runs six frame ticks; destruction tears everything down. What it
// does not consume goes on to DefaultSaverProc.
//
// Invariants: framework is allocated by SetupEnvironment and freed only by
// TearDownEnvironment; sceneReady is 1 only while framework is open with its
// scene objects prepared, so a tick always finds directDraw and device set.
#pragma once

#include <windows.h>

#include "device_framework.h"

struct AppDriverState {
    DeviceFramework* framework;
    int sceneReady;
    int mouseMovesToIgnore;  // counts down, never reset
    int useDepthBuffer;      // fixed configuration: always 1
};

extern AppDriverState g_driver;

LRESULT CALLBACK AppSaverProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
HRESULT SetupEnvironment(HWND window);
HRESULT TryDevice(HWND window, const GUID* deviceGuid, DDSURFACEDESC2* mode);
HRESULT RenderTick();
void TearDownEnvironment(HWND window);
