// An offscreen screen for the benchmark until the display backends are in
// the build: presentation copies the frame into a framebuffer of the
// desktop's size, as the offscreen backend does, and never waits.
#include <windows.h>

#include <cstring>
#include <vector>

#include "display/display.h"

namespace display {

static DesktopMode g_mode{640, 480, 32};
static std::vector<uint32_t> g_screen;

void SetBenchDesktop(int w, int h) {
    g_mode = {w, h, 32};
    g_screen.assign(static_cast<size_t>(w) * h, 0);
}

bool Ensure() { return true; }
DesktopMode GetDesktopMode() { return g_mode; }
int RefreshHz() { return 0; }
void PresentToWindow(uint64_t, int x, int y, int w, int h, const uint32_t* pixels, int pitchBytes) {
    for (int r = 0; r < h; ++r) {
        int sy = y + r;
        if (sy < 0 || sy >= g_mode.height) continue;
        int x0 = x < 0 ? 0 : x, x1 = x + w > g_mode.width ? g_mode.width : x + w;
        if (x0 >= x1) continue;
        const uint32_t* src = reinterpret_cast<const uint32_t*>(reinterpret_cast<const uint8_t*>(pixels) +
                                                                static_cast<size_t>(r) * pitchBytes);
        std::memcpy(&g_screen[static_cast<size_t>(sy) * g_mode.width + x0], src + (x0 - x), (x1 - x0) * 4);
    }
}
void WaitForRefresh() {}

}  // namespace display

extern "C" BOOL WINAPI ScreenToClient(HWND, LPPOINT) { return TRUE; }
