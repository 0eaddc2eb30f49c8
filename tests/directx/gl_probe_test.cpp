// PLONKADE_GL=auto's question whether there is a GPU, on a machine without
// one: nothing of a driver stays in the process that asked (no libEGL
// mapped, no thread of its own), whether no render node exists or one does
// and its renderer (llvmpipe here) is turned down, and nothing is said on
// standard error unless PLONKADE_GL is set. Each case runs in a process of
// its own (a death test re-running this binary), since other tests here
// load the driver for good.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "testing/directx_testing.h"

namespace dxt = directx_testing;

namespace {

long Threads() {
    FILE* f = fopen("/proc/self/status", "r");
    char line[256];
    long n = -1;
    while (f && fgets(line, sizeof line, f))
        if (strncmp(line, "Threads:", 8) == 0) n = atol(line + 8);
    if (f) fclose(f);
    return n;
}

bool EglMapped() {
    FILE* f = fopen("/proc/self/maps", "r");
    char line[512];
    bool found = false;
    while (f && fgets(line, sizeof line, f))
        if (strstr(line, "libEGL")) found = true;
    if (f) fclose(f);
    return found;
}

struct Case {
    const char* what;
    bool renderNode;
    const char* setting;  // PLONKADE_GL, null: unset
    const char* said;     // what standard error must hold ("": nothing)
};

// Runs in the death test's own process: exits 0 when the case holds, else
// says why on the real standard error and exits 1.
[[noreturn]] void Probe(const Case& c, const std::string& folder) {
    if (c.setting) setenv("PLONKADE_GL", c.setting, 1);
    else unsetenv("PLONKADE_GL");
    static std::string nodes;  // the hook keeps the pointer
    nodes = c.renderNode ? folder : folder + "/none";
    dxt::SetRenderNodeFolder(nodes.c_str());
    const std::string log = folder + "/stderr";
    fflush(stderr);
    const int saved = dup(2);
    const int into = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(into, 2);
    const long before = Threads();
    dxt::Reset();
    const bool hardware = dxt::DefaultProfile().hardware;
    const long after = Threads();
    const bool mapped = EglMapped();
    fflush(stderr);
    dup2(saved, 2);
    std::string said;
    if (FILE* f = fopen(log.c_str(), "r")) {
        char buf[512];
        while (fgets(buf, sizeof buf, f)) said += buf;
        fclose(f);
    }
    std::string wrong;
    if (hardware) {
        fprintf(stderr, "this machine has a hardware GL; nothing to check\n");
        _exit(0);
    }
    if (mapped) wrong += "libEGL is mapped; ";
    if (after != before) wrong += "threads went from " + std::to_string(before) + " to " + std::to_string(after) + "; ";
    if (c.said[0] ? said.find(c.said) == std::string::npos || said.find('\n') != said.size() - 1 : !said.empty())
        wrong += "standard error held \"" + said + "\"; ";
    fprintf(stderr, "%s\n", wrong.c_str());
    _exit(wrong.empty() ? 0 : 1);
}

TEST(GlProbeTest, AskingLeavesNoDriverBehindAndSaysNothingUnasked) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    char folder[] = "/tmp/plonkade-render-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string node = std::string(folder) + "/renderD128";
    close(open(node.c_str(), O_WRONLY | O_CREAT, 0600));
    const Case cases[] = {
        {"no render node", false, nullptr, ""},
        {"a render node, llvmpipe behind it", true, nullptr, ""},
        {"a render node, PLONKADE_GL=auto says why", true, "auto", "is a software renderer"},
        {"no render node, PLONKADE_GL=auto says why", false, "auto", "no GPU"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EXIT(Probe(c, folder), ::testing::ExitedWithCode(0), "");
    }
    unlink(node.c_str());
    unlink((std::string(folder) + "/stderr").c_str());
    rmdir(folder);
}

}  // namespace
