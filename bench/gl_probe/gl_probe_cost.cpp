// What deciding whether there is a hardware device leaves in the process:
// each case runs in a fresh process (this program again), opens the
// offscreen display, builds the adapter's profile as DirectDrawCreateEx
// does, and reports the resident memory, the threads, whether libEGL is
// mapped and how long the decision took. "off" is the yardstick the
// others are held to.
//
//   gl_probe_cost            the table
//   gl_probe_cost CASE       one case, one line (what the table runs)
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <string>

#include "testing/directx_testing.h"

namespace {

struct Case {
    const char* name;
    const char* setting;   // PLONKADE_GL, null: unset
    bool renderNode;       // a (fake) DRM render node is there
    const char* what;
};

const Case kCases[] = {
    {"off", "off", false, "PLONKADE_GL=off"},
    {"auto/no-render-node", nullptr, false, "default, no /dev/dri/renderD*"},
    {"auto/render-node", nullptr, true, "default, a render node, llvmpipe turned down"},
    {"on", "on", false, "PLONKADE_GL=on, llvmpipe taken"},
};

long StatusField(const char* field) {
    FILE* f = fopen("/proc/self/status", "r");
    if (!f) return -1;
    char line[256];
    long v = -1;
    const size_t n = strlen(field);
    while (fgets(line, sizeof line, f))
        if (strncmp(line, field, n) == 0 && line[n] == ':') v = atol(line + n + 1);
    fclose(f);
    return v;
}

bool Mapped(const char* library) {
    FILE* f = fopen("/proc/self/maps", "r");
    if (!f) return false;
    char line[512];
    bool found = false;
    while (fgets(line, sizeof line, f))
        if (strstr(line, library)) found = true;
    fclose(f);
    return found;
}

int RunCase(const Case& c, const char* nodeFolder) {
    if (c.setting) setenv("PLONKADE_GL", c.setting, 1);
    else unsetenv("PLONKADE_GL");
    setenv("PLONKADE_DISPLAY", "offscreen", 1);
    directx_testing::SetRenderNodeFolder(nodeFolder);
    timespec t0, t1;
    clock_gettime(CLOCK_MONOTONIC, &t0);
    const bool hardware = directx_testing::DefaultProfile().hardware;
    clock_gettime(CLOCK_MONOTONIC, &t1);
    const double ms = (t1.tv_sec - t0.tv_sec) * 1e3 + (t1.tv_nsec - t0.tv_nsec) / 1e6;
    printf("%ld %ld %d %d %.1f\n", StatusField("VmRSS"), StatusField("Threads"), Mapped("libEGL") ? 1 : 0,
           hardware ? 1 : 0, ms);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    char folder[] = "/tmp/plonkade-probe-XXXXXX";
    if (argc == 3) {
        for (const Case& c : kCases)
            if (strcmp(argv[1], c.name) == 0) return RunCase(c, c.renderNode ? argv[2] : "/nonexistent");
        return 2;
    }
    if (!mkdtemp(folder)) return 1;
    const std::string node = std::string(folder) + "/renderD128";
    if (FILE* f = fopen(node.c_str(), "w")) fclose(f);
    printf("| case | what | resident | threads | libEGL mapped | hardware offered | decision |\n");
    printf("|---|---|---|---|---|---|---|\n");
    for (const Case& c : kCases) {
        const std::string cmd = std::string("'") + argv[0] + "' " + c.name + " " + folder + " 2>/dev/null";
        FILE* p = popen(cmd.c_str(), "r");
        long rss = 0, threads = 0;
        int egl = 0, hw = 0;
        double ms = 0;
        const int got = p ? fscanf(p, "%ld %ld %d %d %lf", &rss, &threads, &egl, &hw, &ms) : 0;
        if (p) pclose(p);
        if (got != 5) {
            printf("| %s | %s | failed | | | | |\n", c.name, c.what);
            continue;
        }
        printf("| %s | %s | %.1f MB | %ld | %s | %s | %.0f ms |\n", c.name, c.what, rss / 1024.0, threads,
               egl ? "yes" : "no", hw ? "yes" : "no", ms);
    }
    unlink(node.c_str());
    rmdir(folder);
    return 0;
}
