// The process entry of the program. The platform records the arguments, so
// that GetCommandLineA can rebuild the command line a Windows process would
// have seen, and hands over to the system's own entry point, which ends the
// process itself with ExitProcess and the job's result.
//
// --help and --version are answered here first, as every program of a
// Linux desktop answers them; no screen-saver command starts with "--", and
// "-h" names none, so the system's own command table stays as it is.
#include <stdio.h>
#include <string.h>

#include "kernel/platform_internal.h"
#include "saver_main.h"

namespace {

const char kUsage[] =
    "usage: plonkade [/s | /p ID | /c | /a]\n"
    "       plonkade --help | --version\n"
    "\n"
    "The Plonkade screen saver: coloured balls bouncing on a floor grid that\n"
    "lights up where they land.\n"
    "\n"
    "  /s        run full screen until a key, a click or a mouse move\n"
    "  /p ID     draw inside the X window ID (decimal), until it goes away\n"
    "  /c        the configuration dialog (also with no command)\n"
    "  /a        set or change the saver's password (PLONKADE_FAMILY=9x only)\n"
    "\n"
    "'-' may stand for '/', and the letter may be upper case. Exit codes: 0 after\n"
    "a run, 1 after OK and 2 after Cancel in the dialog, 255 for a command it\n"
    "cannot carry out (with one line on standard error saying why).\n"
    "\n"
    "Settings are kept in $XDG_CONFIG_HOME/plonkade/user.reg (PLONKADE_HIVE\n"
    "names another file). Without an X display, PLONKADE_DISPLAY=offscreen runs\n"
    "headless. See plonkade(6) for every environment variable.\n";

bool Is(const char* arg, const char* name) { return strcmp(arg, name) == 0; }

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && (Is(argv[1], "--help") || Is(argv[1], "-h"))) {
        fputs(kUsage, stdout);
        return fflush(stdout) == 0 ? 0 : 1;
    }
    if (argc >= 2 && Is(argv[1], "--version")) {
        printf("plonkade %s\n", PLONKADE_VERSION);
        return fflush(stdout) == 0 ? 0 : 1;
    }
    PlatformSetCommandLine(argc, argv);
    SaverEntry();
}
