// The start every test of the saver's own set-up shares: an 800 x 600 x 32
// offscreen desktop, the platform and DirectDraw as a fresh process has
// them, the driver's and the options' first values, and the saver's class.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <windows.h>

#include "driver.h"
#include "options.h"
#include "testing/directx_testing.h"
#include "testing/platform_testing.h"

inline void StartSaverTest() {
    setenv("PLONKADE_DISPLAY", "offscreen:800x600x32", 1);
    TestResetPlatform();
    directx_testing::Reset();
    g_driver = AppDriverState{nullptr, 0, 5, 1};
    g_options = SaverOptions{0, 1, 1.0f, 3, 1};
    WNDCLASSA wc{};
    wc.lpfnWndProc = AppSaverProc;
    wc.lpszClassName = "WindowsScreenSaverClass";
    ASSERT_NE(RegisterClassA(&wc), 0);
}
