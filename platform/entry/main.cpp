// The process entry of the program. The platform records the arguments, so
// that GetCommandLineA can rebuild the command line a Windows process would
// have seen, and hands over to the system's own entry point, which ends the
// process itself with ExitProcess and the job's result.
#include "kernel/platform_internal.h"
#include "saver_main.h"

int main(int argc, char** argv) {
    PlatformSetCommandLine(argc, argv);
    SaverEntry();
}
