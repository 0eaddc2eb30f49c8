// plonkade-trace: runs the ball court's simulation without drawing and
// prints its state, so a run can be compared bit for bit between builds.
//
// plonkade-trace [--balls N] [--steps S] [--every K]
//   N balls (default 50; 0 or less: none, above 500: 500), S steps
//   (default 1000), a block after every K-th step (default S; at least 1).
//
// A block is printed for step 0 (after InitScene), after every K-th step
// and after the last step. Each float is the 32-bit value as %.9g, which
// names it exactly. The device takes the 40 light uploads and draws
// nothing.
#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "court_scene.h"
#include "null_device.h"
#include "simulation.h"

namespace {

const char kUsage[] = "usage: plonkade-trace [--balls N] [--steps S] [--every K]";

[[noreturn]] void UsageError(const char* what)
{
    fprintf(stderr, "plonkade-trace: %s; %s\n", what, kUsage);
    exit(2);
}

// The flag's value: a whole decimal number in [low, INT_MAX] and nothing
// else.
int ParseCount(const char* flag, const char* text, long low, const char* kind)
{
    char what[160];
    if (text == NULL) {
        snprintf(what, sizeof what, "%s needs a value", flag);
        UsageError(what);
    }
    char* end = NULL;
    errno = 0;
    long value = strtol(text, &end, 10);
    if (end == text || *end != '\0' || errno == ERANGE || value < low || value > INT_MAX || value < INT_MIN) {
        snprintf(what, sizeof what, "%s needs %s, not '%.40s'", flag, kind, text);
        UsageError(what);
    }
    return (int)value;
}

void PrintFloat(float f) { printf(" %.9g", (double)f); }

void PrintBlock(int step)
{
    printf("step %d\n", step);
    for (int i = 0; i < g_scene.ballCount; ++i) {
        printf("ball %d", i);
        PrintFloat(g_scene.ballX[i]);
        PrintFloat(g_scene.ballY[i]);
        PrintFloat(g_scene.ballZ[i]);
        PrintFloat(g_scene.ballVX[i]);
        PrintFloat(g_scene.ballVY[i]);
        PrintFloat(g_scene.ballVZ[i]);
        PrintFloat(g_scene.ballRed[i]);
        PrintFloat(g_scene.ballGreen[i]);
        PrintFloat(g_scene.ballBlue[i]);
        printf("\n");
    }
    for (int k = 0; k < kBounceLightCount; ++k) {
        const D3DLIGHT7& light = g_scene.bounceLights[k];
        printf("light %d %d", k, g_scene.lightInUse[k]);
        PrintFloat(light.dcvDiffuse.r);
        PrintFloat(light.dcvDiffuse.g);
        PrintFloat(light.dcvDiffuse.b);
        PrintFloat(light.dvAttenuation1);
        PrintFloat(light.dvPosition.x);
        PrintFloat(light.dvPosition.y);
        PrintFloat(light.dvPosition.z);
        printf("\n");
    }
}

}  // namespace

int main(int argc, char** argv)
{
    int balls = 50, steps = 1000, every = -1;
    for (int a = 1; a < argc; a += 2) {  // every flag but --help takes a value
        const char* flag = argv[a];
        if (strcmp(flag, "--help") == 0 || strcmp(flag, "-h") == 0) {
            printf("%s\n"
                   "Runs the ball court for S steps and prints its state: after set-up, after every\n"
                   "K-th step and after the last. N defaults to 50 (0 or less: no balls, above 500:\n"
                   "500), S to 1000 and K to S; K must be at least 1.\n",
                   kUsage);
            return 0;
        }
        const char* value = a + 1 < argc ? argv[a + 1] : NULL;
        if (strcmp(flag, "--balls") == 0)
            balls = ParseCount(flag, value, INT_MIN, "a whole number");
        else if (strcmp(flag, "--steps") == 0)
            steps = ParseCount(flag, value, 0, "a whole number of 0 or more");
        else if (strcmp(flag, "--every") == 0)
            every = ParseCount(flag, value, 1, "a whole number of 1 or more");
        else {
            char what[160];
            snprintf(what, sizeof what, "unknown argument '%.40s'", flag);
            UsageError(what);
        }
    }
    if (every < 0)
        every = steps > 0 ? steps : 1;

    if (FAILED(InitScene(balls, 1))) {
        fprintf(stderr, "plonkade-trace: the scene could not be set up (out of memory)\n");
        return 1;
    }
    NullDevice device;
    PrintBlock(0);
    for (int s = 1; s <= steps; ++s) {
        StepScene(&device);
        if (s % every == 0 || s == steps)
            PrintBlock(s);
    }
    return 0;
}
