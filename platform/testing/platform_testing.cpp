// The test hooks: thin doors into the platform's own state.
#include "testing/platform_testing.h"

#include "display/offscreen/offscreen.h"
#include "kernel/root.h"

void TestResetPlatform() { platform::ResetRoot(); }

bool TestReadScreen(int* width, int* height, std::vector<uint32_t>* xrgb) {
    return offscreen::ReadScreen(width, height, xrgb);
}
