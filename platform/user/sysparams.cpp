// SystemParametersInfoA for the screen-saver settings and
// EnumDisplaySettingsA for the current mode.
//
// SPI_SETSCREENSAVERRUNNING is the 9x family's "a saver is running" state.
// The real system withholds the task-switching keys while it is on; here
// the x11 backend keeps keyboard and pointer grabbed for as long.
#include <string.h>
#include <windows.h>

#include "display/backend.h"
#include "user/user_internal.h"

namespace user {
bool ScreenSaverRunning() { return S().screenSaverRunning; }
}  // namespace user

BOOL WINAPI SystemParametersInfoA(UINT action, UINT param, PVOID pv, UINT) {
    user::State& s = user::S();
    switch (action) {
    case SPI_SETSCREENSAVERRUNNING: {
        BOOL old = s.screenSaverRunning ? TRUE : FALSE;
        s.screenSaverRunning = param != 0;
        if (pv) memcpy(pv, &old, sizeof old);
        const display::Backend* b = display::Active();
        if (b && b->setGrabLock) b->setGrabLock(s.screenSaverRunning);
        return TRUE;
    }
    case SPI_GETSCREENSAVERRUNNING: {
        if (!pv) break;
        BOOL now = s.screenSaverRunning ? TRUE : FALSE;
        memcpy(pv, &now, sizeof now);
        return TRUE;
    }
    case SPI_SETSCREENSAVEACTIVE:
        s.screenSaverActive = param != 0;
        return TRUE;
    default: break;
    }
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
}

BOOL WINAPI EnumDisplaySettingsA(LPCSTR device, DWORD mode, DEVMODEA* dm) {
    if (device || !dm || dm->dmSize != sizeof(DEVMODEA) ||
        (mode != ENUM_CURRENT_SETTINGS && mode != ENUM_REGISTRY_SETTINGS && mode != 0)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!display::Ensure()) return FALSE;
    display::DesktopMode m = display::GetDesktopMode();
    dm->dmBitsPerPel = (DWORD)m.bitsPerPixel;
    dm->dmPelsWidth = (DWORD)m.width;
    dm->dmPelsHeight = (DWORD)m.height;
    int hz = display::RefreshHz();
    dm->dmDisplayFrequency = (DWORD)(hz > 0 ? hz : 60);
    dm->dmDisplayFlags = 0;
    dm->dmFields = DM_BITSPERPEL | DM_PELSWIDTH | DM_PELSHEIGHT | DM_DISPLAYFLAGS | DM_DISPLAYFREQUENCY;
    return TRUE;
}
