#include "shell_state.h"

SaverShellState g_shell = {
    NULL,        // instance
    NULL,        // saverWindow
    0,           // isPreview
    0,           // closeAllowed
    0,           // verifying
    NULL,        // passwordModule
    NULL,        // verifyPassword
    0,           // autoPlayMessage
    NULL,        // inputMethodModule
    NULL,        // associateContext
    NULL,        // savedInputContext
    0,           // isWin9x
    {0, 0},      // lastCursorPos
    4,           // mouseMoveThreshold
    0xFFFFFFFF,  // lastVerifyTick: never
};
