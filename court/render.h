// Drawing the ball court on the Direct3D 7 device: the device's one-time
// set-up, one frame, and the release of the ball mesh at shutdown.
#pragma once

#include <d3d.h>

// Puts the device into the state the scene needs. window is ignored.
// Always 0.
HRESULT InitDeviceObjects(HWND window, IDirect3DDevice7* device);

// Draws one frame from g_scene, then sets the projection and view the
// device keeps for the next frame. Always 0.
HRESULT RenderScene(IDirect3DDevice7* device);

// Frees the ball mesh's two arrays and clears their fields; a second call
// does nothing. Always 0.
HRESULT FreeSphereMesh();
