// A stand-in for the saver that the wrapper's process tests run instead:
// it writes its pid and arguments to $FAKE_PLONKADE_LOG (one per line), the
// PLONKADE_DISPLAY it was given to $FAKE_PLONKADE_LOG.display, and then
// behaves as $FAKE_PLONKADE_MODE says:
//   (unset)   waits until a signal ends it, as a running saver does
//   exit:N    exits at once with code N
//   stubborn  ignores SIGTERM, SIGINT and SIGHUP and waits forever
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

int main(int argc, char** argv) {
    const char* log = getenv("FAKE_PLONKADE_LOG");
    if (log) {
        FILE* f = fopen(log, "w");
        if (!f) return 99;
        fprintf(f, "%d\n", static_cast<int>(getpid()));
        for (int i = 1; i < argc; ++i) fprintf(f, "%s\n", argv[i]);
        fclose(f);
        const std::string displayLog = std::string(log) + ".display";
        if (FILE* d = fopen(displayLog.c_str(), "w")) {
            const char* display = getenv("PLONKADE_DISPLAY");
            fprintf(d, "%s\n", display ? display : "(unset)");
            fclose(d);
        }
    }
    const char* mode = getenv("FAKE_PLONKADE_MODE");
    if (mode && strncmp(mode, "exit:", 5) == 0) return atoi(mode + 5);
    if (mode && strcmp(mode, "stubborn") == 0) {
        signal(SIGTERM, SIG_IGN);
        signal(SIGINT, SIG_IGN);
        signal(SIGHUP, SIG_IGN);
    }
    for (;;) pause();
}
