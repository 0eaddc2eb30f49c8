// The process entry of the program on Windows, the counterpart of main.cpp:
// the system reads the command line itself with GetCommandLineA and ends
// the process with ExitProcess, so there is nothing to hand over.
#include <windows.h>

#include "saver_main.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) { SaverEntry(); }
