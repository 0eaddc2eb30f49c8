// Until the display backends are part of the build, the DirectX tests run on
// this stand-in of the display: a fixed desktop, presentation counted and
// dropped, no pacing. Tests check pixels through Lock instead.
#include <windows.h>

#include "display/display.h"

namespace display {

int g_presentCount = 0;

bool Ensure() { return true; }
DesktopMode GetDesktopMode() { return {640, 480, 32}; }
int RefreshHz() { return 0; }
void PresentToWindow(uint64_t, int, int, int, int, const uint32_t*, int) { ++g_presentCount; }
void WaitForRefresh() {}

}  // namespace display

extern "C" BOOL WINAPI ScreenToClient(HWND, LPPOINT) { return TRUE; }
