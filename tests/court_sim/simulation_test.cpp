// The ball simulation and the bounce lights: the figures a run starts from,
// the bounce and respawn boundaries, the light pool's life cycle and the
// number of random draws and light uploads per step.
#include <gtest/gtest.h>

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "court_scene.h"
#include "geometry.h"
#include "recording_device.h"
#include "simulation.h"

namespace {

// Draws the generator made between two states (searching a bounded run).
int DrawsBetween(DWORD from, DWORD to)
{
    // Replays the generator's recurrence modulo 2^32 from one state until it meets the other.
    // Equal states give 0, and -1 means no match within 10000 draws. The largest count expected
    // here is 3000, for setting up 500 balls. This recurrence passes through all 2^32 states
    // before repeating, so the count is unambiguous.
    for (int n = 0; n < 10000; ++n, from = from * 214013u + 2531011u)
        if (from == to)
            return n;
    return -1;
}

// The scene, the random state and the mesh allocator are globals shared by the tests, so each test
// starts from Reset and frees its mesh at the end. Tests that loop over cases call Reset
// themselves to give each case the same start.
class Court : public testing::Test {
protected:
    void SetUp() override { Reset(); }
    void TearDown() override { FreeMesh(); }

    static void FreeMesh()
    {
        free(g_scene.sphereVertices);
        free(g_scene.sphereIndices);
        // Cleared so that a later Reset or TearDown frees NULL instead of the same block again.
        g_scene.sphereVertices = NULL;
        g_scene.sphereIndices = NULL;
    }
    static void Reset()
    {
        // Must come before the memset, which would wipe the only pointers to the mesh.
        FreeMesh();
        memset(&g_scene, 0, sizeof g_scene);
        // The random figures in these tests are counted from seed 1.
        g_saverRandomState = 1;
        g_meshAllocate = malloc;
    }
    // A court with `count` balls all at rest at (x, y, z), lights idle.
    static void PlaceBalls(int count, float x, float y, float z)
    {
        // InitScene spends six draws a ball and sets the colours, which stay as drawn; only place
        // and speed are overwritten below. A failed ASSERT leaves this helper but not the calling
        // test.
        ASSERT_EQ(InitScene(count, 1), S_OK);
        for (int i = 0; i < count; ++i) {
            g_scene.ballX[i] = x;
            g_scene.ballY[i] = y;
            g_scene.ballZ[i] = z;
            g_scene.ballVX[i] = g_scene.ballVY[i] = g_scene.ballVZ[i] = 0.0f;
        }
    }
    // Marks a slot as lit without a bounce. Call it after InitScene, which makes all slots idle
    // again. Position and alpha keep their values, and 0.008 is the attenuation that tells a lit
    // record from an idle or released one.
    static void LightSlot(int k, float channel)
    {
        g_scene.lightInUse[k] = 1;
        g_scene.bounceLights[k].dcvDiffuse.r = g_scene.bounceLights[k].dcvDiffuse.g =
            g_scene.bounceLights[k].dcvDiffuse.b = channel;
        g_scene.bounceLights[k].dvAttenuation1 = 0.008f;
    }
    // Advances the scene one step and returns how many random numbers that took, which shows
    // whether balls respawned: 3 for the step itself and 5 for each respawn.
    int Step()
    {
        DWORD before = g_saverRandomState;
        EXPECT_EQ(StepScene(&device), S_OK);
        return DrawsBetween(before, g_saverRandomState);
    }

    // Its call count runs on from step to step. Entry k of the recording is slot k only for the
    // first step after Forget, so tests that read records by slot call Forget first.
    RecordingDevice device;
};

TEST_F(Court, SaverRandomStartsFromOne)
{
    // The first value can be checked by hand: 1 * 214013 + 2531011 = 2745024, and 2745024 / 65536
    // is 41 in whole numbers.
    const int want[] = {41, 18467, 6334, 26500, 19169, 15724, 11478, 29358, 26962};
    for (int w : want)
        EXPECT_EQ(SaverRandom(), w);
}

TEST_F(Court, OneBallStartsWhereTheFirstSixDrawsPutIt)
{
    ASSERT_EQ(InitScene(1, 7), S_OK);
    EXPECT_EQ(DrawsBetween(1, g_saverRandomState), 6);
    EXPECT_EQ(g_scene.ballCount, 1);
    // An odd value like 7 shows that the argument is stored as given, not reduced to 0 or 1.
    EXPECT_EQ(g_scene.staticView, 7);
    EXPECT_EQ(g_scene.viewTurnAngle, 0.0f);

    struct {
        const char* name;
        float got;
        double want;
    } const cases[] = {
        {"x", g_scene.ballX[0], 10.1001},   {"y", g_scene.ballY[0], 106.3585},   {"z", g_scene.ballZ[0], 25.4643},
        {"red", g_scene.ballRed[0], 0.8087}, {"green", g_scene.ballGreen[0], 0.5850},
        {"blue", g_scene.ballBlue[0], 0.4799}, {"vx", g_scene.ballVX[0], 0.0},   {"vy", g_scene.ballVY[0], 0.0},
        {"vz", g_scene.ballVZ[0], 0.0},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(c.got, c.want, 6e-5) << c.name;

    EXPECT_EQ(g_scene.sphereVertexCount, 38);
    EXPECT_EQ(g_scene.sphereIndexCount, 216);
    ASSERT_NE(g_scene.sphereVertices, nullptr);
    ASSERT_NE(g_scene.sphereIndices, nullptr);
    EXPECT_EQ(g_scene.floorVertices[2499].x, 100.0f);
}

TEST_F(Court, InitSceneLeavesEveryLightIdle)
{
    // Starts from garbage and used slots, so the whole-record comparison below also catches
    // members that InitScene fails to clear.
    memset(g_scene.bounceLights, 0x5A, sizeof g_scene.bounceLights);
    for (int& used : g_scene.lightInUse)
        used = 1;
    ASSERT_EQ(InitScene(3, 1), S_OK);
    D3DLIGHT7 idle;
    memset(&idle, 0, sizeof idle);
    idle.dltType = D3DLIGHT_POINT;
    idle.dvRange = D3DLIGHT_RANGE_MAX;
    idle.dvAttenuation1 = 0.01f;
    DWORD rangeBits;
    memcpy(&rangeBits, &idle.dvRange, 4);
    // Pins the range to the largest float below 2^64, one bit pattern under 0x5F800000.
    EXPECT_EQ(rangeBits, 0x5F7FFFFFu);
    for (int k = 0; k < kBounceLightCount; ++k) {
        EXPECT_EQ(g_scene.lightInUse[k], 0) << k;
        EXPECT_EQ(memcmp(&g_scene.bounceLights[k], &idle, sizeof idle), 0) << k;
    }
}

TEST_F(Court, BallCountIsClampedAndNoneMeansNoDraws)
{
    // Counts above 500 are cut to 500, at six draws a ball; a negative count is stored unchanged
    // and acts like an empty court.
    struct {
        int count, stored, draws;
    } const cases[] = {{600, 500, 3000}, {500, 500, 3000}, {1, 1, 6}, {0, 0, 0}, {-5, -5, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        Reset();
        ASSERT_EQ(InitScene(c.count, 1), S_OK);
        EXPECT_EQ(g_scene.ballCount, c.stored);
        EXPECT_EQ(DrawsBetween(1, g_saverRandomState), c.draws);
        device.Forget();
        EXPECT_EQ(Step(), 3) << "an empty court still draws its kick";
        EXPECT_EQ(device.setLightCalls, 40);
    }
    // Slots past the count stay untouched.
    Reset();
    // A marker in the slot just past a one-ball court: neither the set-up nor the step may
    // overwrite it.
    g_scene.ballY[1] = 123.0f;
    ASSERT_EQ(InitScene(1, 1), S_OK);
    Step();
    EXPECT_EQ(g_scene.ballY[1], 123.0f);
}

TEST_F(Court, InitSceneAgainReplacesTheSphereMesh)
{
    ASSERT_EQ(InitScene(2, 1), S_OK);
    ASSERT_EQ(InitScene(2, 0), S_OK);  // the sanitizer build catches a leak here
    EXPECT_EQ(g_scene.sphereVertexCount, 38);
    EXPECT_EQ(g_scene.staticView, 0);
}

// Number of allocations that still succeed before FailingAllocate returns NULL.
int g_allocationsBeforeFailure;
void* FailingAllocate(size_t bytes)
{
    if (g_allocationsBeforeFailure-- <= 0)
        return NULL;
    return malloc(bytes);
}

// A sphere that cannot be allocated fails the set-up instead of leaving a
// mesh the renderer would draw through null pointers.
TEST_F(Court, InitSceneReportsOutOfMemoryAndLeavesNoMesh)
{
    // The mesh takes two allocations; the passes fail the first and then the second.
    for (int okBefore = 0; okBefore < 2; ++okBefore) {
        SCOPED_TRACE(okBefore);
        ASSERT_EQ(InitScene(5, 1), S_OK);  // an earlier mesh is released, not kept
        g_allocationsBeforeFailure = okBefore;
        g_meshAllocate = FailingAllocate;
        EXPECT_EQ(InitScene(5, 1), E_OUTOFMEMORY);
        g_meshAllocate = malloc;
        EXPECT_EQ(g_scene.sphereVertices, nullptr);
        EXPECT_EQ(g_scene.sphereIndices, nullptr);
        EXPECT_EQ(g_scene.sphereVertexCount, 0);
        EXPECT_EQ(g_scene.sphereIndexCount, 0);
        // The count drops from 5 to 0 as well, so no balls remain without a mesh to draw them
        // with.
        EXPECT_EQ(g_scene.ballCount, 0);
    }
    // A failed set-up is not final: with the allocator back, the next one succeeds.
    EXPECT_EQ(InitScene(5, 1), S_OK);
    EXPECT_EQ(g_scene.sphereVertexCount, 38);
}

TEST_F(Court, FirstStepKicksWithDrawsSevenAndNine)
{
    ASSERT_EQ(InitScene(1, 1), S_OK);
    // Ball 0 lands in this step with no sideways speed, so its new sideways
    // speed is kickScale times the kick.
    g_scene.ballX[0] = 50.0f;
    // The ball moves by its old speed before the pull of 0.1 is added: 0.5 - 1.0 puts it at -0.5,
    // now falling at 1.1, which is the -1.1 in kickScale.
    g_scene.ballZ[0] = 50.0f;
    g_scene.ballY[0] = 0.5f;
    g_scene.ballVY[0] = -1.0f;
    EXPECT_EQ(Step(), 3);
    const double kickScale = (-1.1) / 3.0;
    // InitScene used draws one to six. The seventh, 11478, gives 11478 / 32767 - 0.5 = -0.149709,
    // and the ninth, 26962, gives 0.322840; the eighth goes into neither sideways speed.
    EXPECT_NEAR(g_scene.ballVX[0] / kickScale, -0.149709, 1e-6);
    EXPECT_NEAR(g_scene.ballVZ[0] / kickScale, 0.322840, 1e-6);
}

TEST_F(Court, BounceNeedsTheFloorSquareStrictlyInside)
{
    // Height 0 itself counts as landed, while the edges at 0 and 100 do not belong to the floor. A
    // resting ball does not move in its first step, so each case is tested exactly where it was
    // placed.
    struct {
        float x, y, z;
        bool bounces;
    } const cases[] = {
        {50.0f, 0.0f, 50.0f, true},    {50.0f, -1.0f, 50.0f, true},  {0.01f, -1.0f, 99.99f, true},
        {50.0f, 0.001f, 50.0f, false}, {0.0f, -1.0f, 50.0f, false},  {100.0f, -1.0f, 50.0f, false},
        {50.0f, -1.0f, 0.0f, false},   {50.0f, -1.0f, 100.0f, false}, {-3.0f, -1.0f, 50.0f, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "(" << c.x << ", " << c.y << ", " << c.z << ")");
        Reset();
        PlaceBalls(1, c.x, c.y, c.z);
        Step();
        if (c.bounces) {
            // At rest the bounce gives back nothing upward: no light, but the
            // ball is lifted to the floor and still takes its kick.
            EXPECT_EQ(g_scene.ballY[0], 0.0f);
            // The pull makes the speed -0.1 before the bounce, and -0.07 - 0.7 * (-0.1) is 0.
            EXPECT_EQ(g_scene.ballVY[0], 0.0f);
            EXPECT_NE(g_scene.ballVX[0], 0.0f);
            EXPECT_NE(g_scene.ballVZ[0], 0.0f);
        } else {
            EXPECT_EQ(g_scene.ballY[0], c.y);
            EXPECT_EQ(g_scene.ballVY[0], -0.1f);
            EXPECT_EQ(g_scene.ballVX[0], 0.0f);
            EXPECT_EQ(g_scene.ballVZ[0], 0.0f);
        }
        for (int k = 0; k < kBounceLightCount; ++k)
            EXPECT_EQ(g_scene.lightInUse[k], 0);
    }
}

// Ball 0 ends up at (30, -1.5, 70) moving down at 2.1 after the pull, and
// comes back up at 1.4 (about).
void SetUpUpwardBounce(int i)
{
    g_scene.ballX[i] = 30.0f;
    g_scene.ballY[i] = 0.5f;
    g_scene.ballZ[i] = 70.0f;
    g_scene.ballVX[i] = g_scene.ballVZ[i] = 0.0f;
    g_scene.ballVY[i] = -2.0f;
}

TEST_F(Court, UpwardBounceLightsTheLowestFreeSlots)
{
    // Slots 0 and 2 are taken beforehand, so ball 0 must get slot 1 and ball 2 slot 3: balls are
    // served in index order, each with the lowest free slot.
    ASSERT_EQ(InitScene(3, 1), S_OK);
    LightSlot(0, 0.5f);
    LightSlot(2, 0.5f);
    SetUpUpwardBounce(0);
    SetUpUpwardBounce(2);
    g_scene.ballX[2] = 60.0f;
    g_scene.ballY[1] = 500.0f;  // ball 1 stays in the air
    device.Forget();
    Step();

    // Written with the same float operations as the expected bounce, since it is compared exactly
    // below.
    const float newVy = -0.07f - 0.7f * (-2.1f);
    EXPECT_NEAR(g_scene.ballVY[0], 1.4, 1e-6);
    struct {
        int ball, slot;
    } const lit[] = {{0, 1}, {2, 3}};
    for (const auto& c : lit) {
        SCOPED_TRACE(c.ball);
        const int i = c.ball;
        EXPECT_EQ(g_scene.lightInUse[c.slot], 1);
        D3DLIGHT7 want;
        memset(&want, 0, sizeof want);
        want.dltType = D3DLIGHT_POINT;
        // The factor 0.98 is there because a new light already fades once in the step that lights
        // it, before the upload. The order of the factors matters to the exact comparison.
        want.dcvDiffuse.r = g_scene.ballVY[i] * g_scene.ballRed[i] * 0.5f * 0.98f;
        want.dcvDiffuse.g = g_scene.ballVY[i] * g_scene.ballGreen[i] * 0.5f * 0.98f;
        want.dcvDiffuse.b = g_scene.ballVY[i] * g_scene.ballBlue[i] * 0.5f * 0.98f;
        // Lights are placed relative to the middle of the floor, 50 less than the ball in x and z,
        // at a fixed height of 2.
        want.dvPosition.x = g_scene.ballX[i] - 50.0f;
        want.dvPosition.y = 2.0f;
        want.dvPosition.z = 20.0f;
        want.dvRange = D3DLIGHT_RANGE_MAX;
        want.dvAttenuation1 = 0.008f;
        EXPECT_EQ(memcmp(&g_scene.bounceLights[c.slot], &want, sizeof want), 0);
        EXPECT_EQ(memcmp(&device.light[c.slot], &want, sizeof want), 0) << "the upload carries the lit form";
        EXPECT_EQ(g_scene.ballVY[i], newVy);
    }
    EXPECT_EQ(g_scene.bounceLights[1].dvPosition.x, -20.0f);
    EXPECT_EQ(g_scene.bounceLights[3].dvPosition.x, 10.0f);
    EXPECT_EQ(g_scene.lightInUse[4], 0);
}

TEST_F(Court, FullPoolLightsNothingAndLeavesTheMotionAlone)
{
    float x[2], y[2], vx[2], vy[2], vz[2];
    // Runs the same bounce twice from the same seed, first with free slots and then with all of
    // them taken, and compares the ball's motion.
    for (int full = 0; full < 2; ++full) {
        Reset();
        ASSERT_EQ(InitScene(1, 1), S_OK);
        SetUpUpwardBounce(0);
        if (full)
            for (int k = 0; k < kBounceLightCount; ++k)
                LightSlot(k, 1.0f);
        Step();
        x[full] = g_scene.ballX[0];
        y[full] = g_scene.ballY[0];
        vx[full] = g_scene.ballVX[0];
        vy[full] = g_scene.ballVY[0];
        vz[full] = g_scene.ballVZ[0];
        if (full)
            for (int k = 0; k < kBounceLightCount; ++k) {
                // A position still at 0 shows that no slot was taken over; the colour went through
                // one ordinary fade, from 1 to 0.98.
                EXPECT_EQ(g_scene.bounceLights[k].dvPosition.x, 0.0f) << k;
                EXPECT_EQ(g_scene.bounceLights[k].dcvDiffuse.r, 0.98f) << k;
            }
        else
            EXPECT_EQ(g_scene.lightInUse[0], 1);
    }
    EXPECT_EQ(x[0], x[1]);
    EXPECT_EQ(y[0], y[1]);
    EXPECT_EQ(vx[0], vx[1]);
    // Makes sure the bounce did rise; otherwise it would not have asked for a light at all.
    EXPECT_GT(vy[0], 0.0f);
    EXPECT_EQ(vy[0], vy[1]);
    EXPECT_EQ(vz[0], vz[1]);
}

TEST_F(Court, FastBounceRisesInFullAndIsCappedByTheNextPull)
{
    PlaceBalls(1, 50.0f, 5.0f, 50.0f);
    // The ball reaches 5 - 6 = -1 with speed -6.1 and comes back at -0.07 + 0.7 * 6.1 = 4.2.
    g_scene.ballVY[0] = -6.0f;
    Step();
    const float newVy = g_scene.ballVY[0];
    EXPECT_NEAR(newVy, 4.2, 1e-5);
    EXPECT_NEAR(g_scene.bounceLights[0].dcvDiffuse.r, 4.2 * g_scene.ballRed[0] * 0.5 * 0.98, 1e-5)
        << "brightness uses the uncapped speed";
    Step();
    // The ball was set on the floor at 0, so it now stands at exactly the speed it rose with. Only
    // afterwards does the pull make 4.1 of it, and the cap 3.
    EXPECT_EQ(g_scene.ballY[0], newVy);
    EXPECT_EQ(g_scene.ballVY[0], 3.0f);
}

TEST_F(Court, FallingBallIsRespawnedOnlyBelowMinus300)
{
    // Off the floor at height 0 with no speed: gone in the 78th step.
    PlaceBalls(1, -5.0f, 0.0f, 50.0f);
    for (int s = 1; s <= 77; ++s)
        ASSERT_EQ(Step(), 3) << "step " << s;
    EXPECT_NEAR(g_scene.ballY[0], -292.6, 1e-2);
    EXPECT_NEAR(g_scene.ballY[0] + g_scene.ballVY[0], -300.3, 1e-2);
    // Three draws for the step and five for the respawn.
    EXPECT_EQ(Step(), 8);
    EXPECT_EQ(g_scene.ballY[0], 60.0f);
    EXPECT_GE(g_scene.ballX[0], 30.0f);
    EXPECT_LE(g_scene.ballX[0], 60.0f);
    EXPECT_GE(g_scene.ballZ[0], 30.0f);
    EXPECT_LE(g_scene.ballZ[0], 60.0f);
    EXPECT_EQ(g_scene.ballVX[0], 0.0f);
    EXPECT_EQ(g_scene.ballVY[0], 0.0f);
    EXPECT_EQ(g_scene.ballVZ[0], 0.0f);

    // Exactly at -300 it falls one more step first.
    Reset();
    // Without speed the first step leaves it at -300, which is not below the limit; the second
    // takes it to -300.1.
    PlaceBalls(1, -5.0f, -300.0f, 50.0f);
    EXPECT_EQ(Step(), 3);
    EXPECT_EQ(g_scene.ballY[0], -300.0f);
    EXPECT_EQ(Step(), 8);
    EXPECT_EQ(g_scene.ballY[0], 60.0f);
}

TEST_F(Court, RespawnDrawsFiveNumbersEach)
{
    struct {
        int balls, deep;
    } const cases[] = {{4, 0}, {4, 1}, {4, 3}, {500, 500}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.deep << " of " << c.balls << " respawn");
        Reset();
        PlaceBalls(c.balls, 50.0f, 200.0f, 50.0f);
        for (int i = 0; i < c.deep; ++i) {
            // Outside the floor square, because a ball this deep inside it would count as landed
            // and be lifted to the floor instead of respawning. The other balls hang at height
            // 200, out of reach of both.
            g_scene.ballX[i] = 150.0f;
            g_scene.ballY[i] = -310.0f;
        }
        EXPECT_EQ(Step(), 3 + 5 * c.deep);
    }
}

// A ball that respawns takes its new place and colour from five draws in
// order: x, z (with y, velocities reset between), red, green, blue.
TEST_F(Court, RespawnUsesItsDrawsInOrder)
{
    PlaceBalls(1, -5.0f, -310.0f, 50.0f);
    // PlaceBalls has already used six draws, so the seed is set again after it.
    g_saverRandomState = 1;  // draws 41, 18467, 6334 are the kick; then 26500 ...
    Step();
    // The scale is rounded to float before the multiplication, which the exact comparison depends
    // on. Here x comes to about 54.26 and z to about 47.55.
    EXPECT_EQ(g_scene.ballX[0], 26500.0f * (float)(30.0 / 32767.0) + 30.0f);
    EXPECT_EQ(g_scene.ballZ[0], 19169.0f * (float)(30.0 / 32767.0) + 30.0f);
    EXPECT_EQ(g_scene.ballRed[0], 15724.0f * (float)(1.0 / 32767.0));
    EXPECT_EQ(g_scene.ballGreen[0], 11478.0f * (float)(1.0 / 32767.0));
    EXPECT_EQ(g_scene.ballBlue[0], 29358.0f * (float)(1.0 / 32767.0));
}

TEST_F(Court, EveryStepUploadsAllFortyLightsInOrder)
{
    ASSERT_EQ(InitScene(50, 1), S_OK);
    for (int s = 0; s < 5; ++s) {
        device.Forget();
        Step();
        ASSERT_EQ(device.setLightCalls, 40);
        for (int k = 0; k < 40; ++k)
            EXPECT_EQ(device.lightIndex[k], (DWORD)k);
    }
    // The idle form never reaches the device: the first fade releases it.
    Reset();
    ASSERT_EQ(InitScene(0, 1), S_OK);
    Step();
    for (int k = 0; k < 40; ++k) {
        // InitScene leaves the attenuation at 0.01; with no colour left to fade, the first step
        // releases the slot and sets it to 1.
        EXPECT_EQ(device.light[k].dvAttenuation1, 1.0f);
        EXPECT_EQ(device.light[k].dcvDiffuse.r + device.light[k].dcvDiffuse.g + device.light[k].dcvDiffuse.b, 0.0f);
        EXPECT_EQ(device.light[k].dltType, D3DLIGHT_POINT);
    }
}

TEST_F(Court, LightOfSumOneLivesTwoHundredTwentyEightSteps)
{
    ASSERT_EQ(InitScene(0, 1), S_OK);
    // Three channels of a third add up to 1. Fading by 0.98 a step leaves about 0.0102 after 227
    // steps and 0.00999 after 228, the first sum below 0.01. With no balls on the court nothing
    // can light the slot again.
    LightSlot(5, 1.0f / 3.0f);
    LightSlot(6, 0.5f);
    g_scene.bounceLights[6].dcvDiffuse.a = 0.25f;
    int litUploads = 0, releasedAt = 0;
    // The bound ends the loop if the light is not released; releasedAt then stays 0 and fails the
    // check below.
    for (int s = 1; s <= 240 && releasedAt == 0; ++s) {
        device.Forget();
        Step();
        // The upload of the releasing step already carries attenuation 1, so it is not counted:
        // 227 lit uploads, release in step 228.
        if (device.light[5].dvAttenuation1 == 0.008f)
            ++litUploads;
        if (g_scene.lightInUse[5] == 0)
            releasedAt = s;
    }
    EXPECT_EQ(litUploads, 227);
    EXPECT_EQ(releasedAt, 228);
    EXPECT_EQ(g_scene.bounceLights[5].dvAttenuation1, 1.0f);
    // Its channels add up to 1.5, which leaves about 0.015 at this point.
    EXPECT_EQ(g_scene.lightInUse[6], 1) << "a brighter light lives on";
    EXPECT_EQ(g_scene.bounceLights[6].dcvDiffuse.a, 0.25f) << "alpha does not fade";

    // Released, it keeps fading and stays free.
    const float r = g_scene.bounceLights[5].dcvDiffuse.r;
    EXPECT_GT(r, 0.0f);
    Step();
    // Being free does not stop the fade; the colour goes on shrinking by the same factor until a
    // bounce reuses the slot.
    EXPECT_EQ(g_scene.bounceLights[5].dcvDiffuse.r, r * 0.98f);
    EXPECT_EQ(g_scene.lightInUse[5], 0);
    EXPECT_EQ(g_scene.bounceLights[5].dvAttenuation1, 1.0f);
}

}  // namespace
