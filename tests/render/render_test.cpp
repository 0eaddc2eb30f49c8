// The court's device set-up and frames, seen through a recording device:
// the order of the calls, what each draw is made with, and the camera that
// trails one frame behind. g_scene is filled by hand with a tiny mesh.
#include "render.h"

#include <gtest/gtest.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "allocation_counter.h"
#include "court_scene.h"
#include "recording_device.h"

namespace {

// Negative, so it cannot be mistaken for a ball's index.
const int kFloor = -1;  // stands for the floor in a list of drawn balls

// Builds the text form that expected and recorded calls share: LightEnable with 3 and 1 becomes
// "LightEnable(3,1)", and without arguments only the name remains.
std::string Call(const char* name, std::vector<long> args = {}) {
    std::string s = name;
    if (args.empty()) return s;
    s += "(";
    for (size_t i = 0; i < args.size(); ++i) s += (i ? "," : "") + std::to_string(args[i]);
    return s + ")";
}

std::string Describe(const DeviceCall& c) {
    switch (c.op) {
        case Op::Clear: return Call("Clear");
        case Op::BeginScene: return Call("BeginScene");
        case Op::EndScene: return Call("EndScene");
        case Op::SetMaterial: return Call("SetMaterial");
        case Op::DrawIndexedPrimitive: return Call("Draw");
        case Op::SetTransform: return Call("SetTransform", {(long)c.args[0]});
        // The texture's address varies from run to run, so it is reduced to 1 for set and 0 for
        // null.
        case Op::SetTexture: return Call("SetTexture", {(long)c.args[0], c.ptrs[0] ? 1L : 0L});
        case Op::SetTextureStageState:
            return Call("SetTextureStageState", {(long)c.args[0], (long)c.args[1], (long)c.args[2]});
        case Op::SetRenderState: return Call("SetRenderState", {(long)c.args[0], (long)c.args[1]});
        case Op::LightEnable: return Call("LightEnable", {(long)c.args[0], (long)c.args[1]});
        // A call the scene is not expected to make still gets a text with its number, so it breaks
        // the comparison instead of vanishing.
        default: return Call("other", {(long)c.op});
    }
}

// Turning the whole recording into strings lets one comparison check the order and the absence of
// extra calls, with a readable difference on failure.
std::vector<std::string> Sequence(const RecordingDevice& device) {
    std::vector<std::string> out;
    for (const DeviceCall& c : device.calls) out.push_back(Describe(c));
    return out;
}

// Made with the same helper as Describe, so the two sides cannot differ in formatting.
const std::string kWorld = Call("SetTransform", {D3DTRANSFORMSTATE_WORLD});
const std::string kView = Call("SetTransform", {D3DTRANSFORMSTATE_VIEW});
const std::string kProjection = Call("SetTransform", {D3DTRANSFORMSTATE_PROJECTION});
const std::string kNoTexture = Call("SetTexture", {0, 0});

// The calls of one drawn frame, given how many draws each pass makes.
std::vector<std::string> FrameSequence(size_t lowerDraws, size_t upperDraws) {
    std::vector<std::string> s = {"Clear", "BeginScene", kNoTexture};
    for (size_t i = 0; i < lowerDraws; ++i) s.insert(s.end(), {"SetMaterial", kWorld, "Draw"});
    // The floor is one draw between the passes, and the texture is cleared again after it. With no
    // balls the whole frame is ten calls.
    s.insert(s.end(), {"SetMaterial", kWorld, "Draw", kNoTexture});
    for (size_t i = 0; i < upperDraws; ++i) s.insert(s.end(), {"SetMaterial", kWorld, "Draw"});
    // The camera comes after the last draw, so it takes effect only in the next frame.
    s.insert(s.end(), {kProjection, kView, "EndScene"});
    return s;
}

// Compares bits, which is stricter than comparing values: 0 and -0 count as different.
bool SameMatrix(const D3DMATRIX& a, const D3DMATRIX& b) { return memcmp(&a, &b, sizeof(a)) == 0; }

// Vectors are rows multiplied from the left, so the offset sits in the fourth row.
D3DMATRIX Translation(float x, float y, float z) {
    D3DMATRIX m;
    RecordingDevice::SetIdentity(m);
    m._41 = x;
    m._42 = y;
    m._43 = z;
    return m;
}

D3DMATRIX Identity() {
    D3DMATRIX m;
    RecordingDevice::SetIdentity(m);
    return m;
}

// The third column of a view matrix is its unit viewing direction.
void ExpectLooksAlong(const D3DMATRIX& view, double dx, double dy, double dz) {
    double d = sqrt(dx * dx + dy * dy + dz * dz);
    EXPECT_NEAR(view._13, dx / d, 1e-6);
    EXPECT_NEAR(view._23, dy / d, 1e-6);
    EXPECT_NEAR(view._33, dz / d, 1e-6);
}

// Each test gets a new fixture and with it a fresh device, but g_scene is global and has to be
// reset around every test. Tests that loop over cases call SetUp and Forget themselves.
class RenderTest : public ::testing::Test {
protected:
    RecordingDevice device;
    // The contents do not matter, because the device records only the address and the counts.
    D3DVERTEX sphere[3] = {};
    WORD sphereIndices[3] = {0, 1, 2};

    void SetUp() override {
        memset(&g_scene, 0, sizeof(g_scene));
        g_scene.sphereVertices = sphere;
        g_scene.sphereVertexCount = 3;
        g_scene.sphereIndices = sphereIndices;
        g_scene.sphereIndexCount = 3;
        g_scene.staticView = 1;
    }

    // The mesh here is the test's own, never the heap's.
    void TearDown() override { memset(&g_scene, 0, sizeof(g_scene)); }

    // Fills slots with distinct positions and colours; ballCount := count.
    void PlaceBalls(const std::vector<float>& heights, int count) {
        // Ball 2, for example, lands at x = 21, z = 8 with colour (0.002, 0.5, 0.998). No two
        // filled slots share x and z, which Drawn relies on. There must be no more than kMaxBalls
        // heights.
        for (size_t i = 0; i < heights.size(); ++i) {
            g_scene.ballX[i] = 10.0f * i + 1.0f;
            g_scene.ballY[i] = heights[i];
            g_scene.ballZ[i] = 3.0f * i + 2.0f;
            g_scene.ballRed[i] = 0.001f * i;
            g_scene.ballGreen[i] = 0.5f;
            g_scene.ballBlue[i] = 1.0f - 0.001f * i;
        }
        // Set apart from the number of heights, so a test can fill slots that the count leaves
        // out.
        g_scene.ballCount = count;
    }

    // Which ball (or the floor) each draw of the recording showed, told by
    // the world transform in force.
    std::vector<int> Drawn() const {
        std::vector<int> out;
        for (const DeviceCall* c : device.Of(Op::DrawIndexedPrimitive)) {
            if (c->ptrs[0] == g_scene.floorVertices) {
                out.push_back(kFloor);
                continue;
            }
            // Stays -2 when no ball matches, which equals neither an index nor kFloor, so a
            // misplaced draw fails the comparison.
            int found = -2;
            for (int i = 0; i < kMaxBalls; ++i) {
                // The court is shifted by -50 in x and z: a ball at x = 11 is drawn at -39. The
                // positions come from g_scene as it is now, so call this before moving the balls.
                if (c->world._41 == g_scene.ballX[i] - 50.0f && c->world._43 == g_scene.ballZ[i] - 50.0f) {
                    found = i;
                    break;
                }
            }
            out.push_back(found);
        }
        return out;
    }

    // The view that the frame leaves behind, which the next frame's draws will use. It is all
    // zeros if the recording set no view.
    D3DMATRIX LastView() const {
        D3DMATRIX view = {};
        for (const DeviceCall& c : device.calls) {
            if (c.op == Op::SetTransform && c.args[0] == D3DTRANSFORMSTATE_VIEW) view = c.matrix;
        }
        return view;
    }

    // The first draw of the recording, with the state it was made with.
    const DeviceCall& FirstDraw() const { return *device.Of(Op::DrawIndexedPrimitive).at(0); }
};

TEST_F(RenderTest, InitDeviceObjectsSetsUpTheDeviceInOrder) {
    EXPECT_EQ(InitDeviceObjects(nullptr, &device), S_OK);

    std::vector<std::string> expected = {
        "SetMaterial",
        kNoTexture,
        Call("SetTextureStageState", {0, D3DTSS_COLORARG1, D3DTA_TEXTURE}),
        Call("SetTextureStageState", {0, D3DTSS_COLORARG2, D3DTA_DIFFUSE}),
        Call("SetTextureStageState", {0, D3DTSS_COLOROP, D3DTOP_MODULATE}),
        Call("SetTextureStageState", {0, D3DTSS_MINFILTER, D3DTFN_LINEAR}),
        Call("SetTextureStageState", {0, D3DTSS_MAGFILTER, D3DTFG_LINEAR}),
        Call("SetRenderState", {D3DRENDERSTATE_DITHERENABLE, TRUE}),
        kWorld,
        kProjection,
    };
    // All forty lights are switched on one by one, in index order, before lighting as a whole is
    // enabled.
    for (long i = 0; i < 40; ++i) expected.push_back(Call("LightEnable", {i, TRUE}));
    expected.push_back(Call("SetRenderState", {D3DRENDERSTATE_LIGHTING, TRUE}));
    expected.push_back(Call("SetRenderState", {D3DRENDERSTATE_AMBIENT, 0}));
    expected.push_back(Call("SetRenderState", {D3DRENDERSTATE_SHADEMODE, D3DSHADE_GOURAUD}));
    EXPECT_EQ(Sequence(device), expected) << "the empty texture registry adds no device call";

    D3DMATERIAL7 white = {};
    white.dcvDiffuse = white.dcvAmbient = {1, 1, 1, 1};
    // The indices 0, 8 and 9 used here and below are positions in the expected list: material,
    // world and projection.
    EXPECT_EQ(memcmp(&device.calls[0].material, &white, sizeof(white)), 0);
    EXPECT_TRUE(SameMatrix(device.calls[8].matrix, Identity()));
    const D3DMATRIX& p = device.calls[9].matrix;
    // The half angle is 0.785, so both scales are about 1.0008. Near 1 and far 100 give 100 / 99
    // for depth and its negative, times near, for the offset.
    EXPECT_NEAR(p._11, 1 / tan(0.785), 1e-5);
    EXPECT_NEAR(p._22, 1 / tan(0.785), 1e-5);
    EXPECT_NEAR(p._33, 100.0 / 99.0, 1e-6);
    EXPECT_EQ(p._34, 1.0f);
    EXPECT_NEAR(p._43, -100.0 / 99.0, 1e-6);
    EXPECT_EQ(p._44, 0.0f);
}

TEST_F(RenderTest, FrameDrawsLowerPassFloorUpperPassThenCamera) {
    // The last case pins the limits of both passes: the lower one takes heights below -1, the
    // upper one heights above -2. Ball 1 at -1.5 meets both conditions and is drawn on each side
    // of the floor.
    struct Case {
        const char* what;
        std::vector<float> heights;
        int count;
        std::vector<int> drawn;
    } cases[] = {
        {"no balls", {}, 0, {kFloor}},
        {"negative count", {5, 5}, -3, {kFloor}},
        {"one ball above the floor", {5}, 1, {kFloor, 0}},
        {"one ball fallen through", {-30}, 1, {0, kFloor}},
        {"boundaries: -1 upper only, -2 lower only, -1.5 both",
         {5, -1.5f, -3, -1, -2},
         5,
         {1, 2, 4, kFloor, 0, 1, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // One fixture serves all cases, so the scene is reset by hand and the balls of the case
        // before do not remain.
        SetUp();
        device.Forget();
        PlaceBalls(c.heights, c.count);
        EXPECT_EQ(RenderScene(&device), S_OK);

        // Stops the test on a mismatch, because the loop below uses the position of a draw to
        // index c.drawn.
        ASSERT_EQ(Drawn(), c.drawn);
        // Becomes the number of lower draws. In the last case the floor is at 3 of 7 entries,
        // which leaves 7 - 3 - 1 = 3 upper draws.
        size_t floorAt = 0;
        while (c.drawn[floorAt] != kFloor) ++floorAt;
        EXPECT_EQ(Sequence(device), FrameSequence(floorAt, c.drawn.size() - floorAt - 1));

        const DeviceCall& clear = device.calls[0];
        // A count of 0 with no rectangles clears the whole target. Only the target flag is set, so
        // the depth and stencil values are passed but not used.
        EXPECT_EQ(clear.args[0], 0u);
        EXPECT_EQ(clear.ptrs[0], nullptr);
        EXPECT_EQ(clear.args[1], (DWORD)D3DCLEAR_TARGET);
        EXPECT_EQ(clear.args[2], 0u);
        EXPECT_EQ(clear.z, 1.0f);
        EXPECT_EQ(clear.args[3], 0u);

        std::vector<const DeviceCall*> draws = device.Of(Op::DrawIndexedPrimitive);
        for (size_t k = 0; k < draws.size(); ++k) {
            const DeviceCall& d = *draws[k];
            int i = c.drawn[k];
            EXPECT_EQ(d.args[0], (DWORD)D3DPT_TRIANGLELIST);
            EXPECT_EQ(d.args[1], (DWORD)D3DFVF_VERTEX);
            EXPECT_EQ(d.args[4], 0u);
            D3DMATERIAL7 m = {};
            if (i == kFloor) {
                EXPECT_EQ(d.ptrs[1], g_scene.floorIndices);
                EXPECT_EQ(d.args[2], 2500u);
                EXPECT_EQ(d.args[3], 14406u);
                // The floor gets the same -50 shift as the balls and lies at height -2.
                EXPECT_TRUE(SameMatrix(d.world, Translation(-50, -2, -50)));
                m.dcvDiffuse = {0.4f, 0.4f, 0.4f, 1.0f};
                m.dcvAmbient = {0, 0, 0, 1.0f};
            } else {
                EXPECT_EQ(d.ptrs[0], sphere);
                EXPECT_EQ(d.ptrs[1], sphereIndices);
                EXPECT_EQ(d.args[2], 3u);
                EXPECT_EQ(d.args[3], 3u);
                EXPECT_TRUE(SameMatrix(
                    d.world, Translation(g_scene.ballX[i] - 50, g_scene.ballY[i], g_scene.ballZ[i] - 50)));
                m.dcvDiffuse = {g_scene.ballRed[i], g_scene.ballGreen[i], g_scene.ballBlue[i], 1.0f};
                // The ambient colour repeats the diffuse one, but with alpha 0.5 instead of 1.
                m.dcvAmbient = {g_scene.ballRed[i], g_scene.ballGreen[i], g_scene.ballBlue[i], 0.5f};
            }
            // Compares the whole structure, so specular, emissive and power must be zero as well.
            EXPECT_EQ(memcmp(&d.material, &m, sizeof(m)), 0) << "draw " << k;
        }
    }
}

TEST_F(RenderTest, WithoutABallMeshOnlyTheFloorIsDrawn) {
    PlaceBalls({5, -1.5f}, 2);
    // The counts stay at 3, so it is the missing arrays that must stop the ball draws.
    g_scene.sphereVertices = nullptr;
    g_scene.sphereIndices = nullptr;
    RenderScene(&device);
    EXPECT_EQ(Drawn(), std::vector<int>{kFloor});
    EXPECT_EQ(Sequence(device), FrameSequence(0, 0));
}

// Heights between 0 and 1 aim at 0, while 1 and above or below 0 are taken as they are. The eye is
// at (0, 120, -140), so ball 0 at (70, 0.5, 20) gives the direction (20, -120, 110).
TEST_F(RenderTest, PanningViewAimsAtBallZeroWithItsHeightRule) {
    struct Case {
        int count;
        float x, y, z;
        float targetHeight;
    } cases[] = {
        {1, 70, 0.5f, 20, 0},  {1, 70, 0, 20, 0},       {1, 70, 1, 20, 1},
        {1, 70, 1.5f, 20, 1.5f}, {1, 70, -3, 20, -3},
        {0, 0, 0, 0, 0},  // no balls: slot 0's stored zeros, (-50, 0, -50)
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "ball 0 at height " << c.y << ", count " << c.count);
        SetUp();
        device.Forget();
        g_scene.staticView = 0;
        g_scene.viewTurnAngle = 1.0f;  // would show if the turn were applied
        g_scene.ballX[0] = c.x;
        g_scene.ballY[0] = c.y;
        g_scene.ballZ[0] = c.z;
        g_scene.ballCount = c.count;
        RenderScene(&device);

        ExpectLooksAlong(LastView(), (c.x - 50) - 0.0, c.targetHeight - 120.0, (c.z - 50) + 140.0);
        // The sum is made in float on both sides, so exact equality holds.
        EXPECT_EQ(g_scene.viewTurnAngle, 1.0f + 0.005f) << "the angle advances in the panning view too";
    }
}

TEST_F(RenderTest, PanningTargetOnTheEyeKeepsThePreviousView) {
    InitDeviceObjects(nullptr, &device);
    g_scene.staticView = 0;
    g_scene.ballCount = 1;
    // Forgetting first means LastView can only find a view set by this frame, while the device's
    // own transforms carry over from the one before.
    auto frameWithBallAt = [&](float x, float y, float z) {
        g_scene.ballX[0] = x;
        g_scene.ballY[0] = y;
        g_scene.ballZ[0] = z;
        device.Forget();
        RenderScene(&device);
        return LastView();
    };
    // Shifted by -50, this ball is at (0, 120, -140), exactly on the eye. There is no direction to
    // look in, so the frame must leave the view as it was.
    EXPECT_TRUE(SameMatrix(frameWithBallAt(50, 120, -90), Identity())) << "no earlier view: the device's own";
    D3DMATRIX aimed = frameWithBallAt(70, 5, 20);
    ExpectLooksAlong(aimed, 20, 5 - 120.0, -30 + 140.0);
    EXPECT_TRUE(SameMatrix(frameWithBallAt(50, 120, -90), aimed));
}

TEST_F(RenderTest, StaticViewTrailsOneFrameAndTurnsByOneStepPerFrame) {
    g_scene.staticView = 7;  // any nonzero value is the static view
    PlaceBalls({5}, 1);
    InitDeviceObjects(nullptr, &device);
    // The set-up's last transform is its projection. It is copied by value because Forget in the
    // loop ends the life of the record.
    D3DMATRIX setUpProjection = device.Of(Op::SetTransform).back()->matrix;

    const int kFrames = 6;
    // One extra element, so that the index is the frame's number; element 0 is not used.
    D3DMATRIX views[kFrames + 1], projections[kFrames + 1];
    for (int n = 1; n <= kFrames; ++n) {
        device.Forget();
        RenderScene(&device);
        // Reads what the frame was drawn with, not what it set at its end.
        views[n] = FirstDraw().view;
        projections[n] = FirstDraw().projection;
    }

    // The set-up sets no view, so the first frame is drawn with the identity and with the set-up's
    // projection.
    EXPECT_TRUE(SameMatrix(views[1], Identity()));
    EXPECT_TRUE(SameMatrix(projections[1], setUpProjection));

    // Frame 2 sees the unturned static camera: eye (0, 70, -120) on (0, 1, 0).
    const D3DMATRIX& v0 = views[2];
    ExpectLooksAlong(v0, 0, 1 - 70.0, 120);
    // The eye's distance along the view direction: (70*69 + 120*120) / d = 19230 / 138.42, about
    // 138.92.
    EXPECT_NEAR(v0._43, 19230 / sqrt(69.0 * 69 + 120 * 120), 1e-3);
    for (int n = 2; n <= kFrames; ++n) {
        SCOPED_TRACE(testing::Message() << "frame " << n);
        EXPECT_NEAR(projections[n]._11, 1 / tan(0.5), 1e-5);
        EXPECT_NEAR(projections[n]._33, 1000 / 999.9, 1e-6);
        EXPECT_NEAR(projections[n]._43, -100 / 999.9, 1e-6);
        // V = R(t) * V0: row 1 and row 3 turn, rows 2 and 4 stay.
        double t = (n - 2) * 0.005, c = cos(t), s = sin(t);
        const D3DMATRIX& v = views[n];
        const float* r1 = &v0._11;
        const float* r3 = &v0._31;
        // Steps along a row from its first element. The turn does not enter rows 2 and 4, so those
        // must match exactly.
        for (int j = 0; j < 4; ++j) {
            EXPECT_NEAR((&v._11)[j], c * r1[j] - s * r3[j], 1e-5);
            EXPECT_NEAR((&v._31)[j], s * r1[j] + c * r3[j], 1e-5);
            EXPECT_EQ((&v._21)[j], (&v0._21)[j]);
            EXPECT_EQ((&v._41)[j], (&v0._41)[j]);
        }
    }
    // Added up in float step by step, as a single multiplication could differ in the last bit.
    float angle = 0;
    for (int n = 0; n < kFrames; ++n) angle += 0.005f;
    EXPECT_EQ(g_scene.viewTurnAngle, angle);
}

// At 65536 neighbouring floats are 0.0078125 apart, and adding 0.005 rounds up to the next one. At
// 131072 they are 0.015625 apart, so 0.005 is less than half a step and the sum rounds back.
TEST_F(RenderTest, TurnAngleIsAFloatThatStopsGrowingAt131072) {
    struct Case {
        float start, after;
    } cases[] = {{65536.0f, 65536.0078125f}, {131072.0f, 131072.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start);
        g_scene.viewTurnAngle = c.start;
        device.Forget();
        RenderScene(&device);
        D3DMATRIX first = LastView();
        EXPECT_EQ(g_scene.viewTurnAngle, c.after);
        device.Forget();
        RenderScene(&device);
        // The second frame's view equals the first only when the angle did not move, so one line
        // covers both cases.
        EXPECT_EQ(SameMatrix(LastView(), first), c.start == c.after);
    }
}

TEST_F(RenderTest, FailedBeginSceneClearsAndEndsWithoutTouchingTheCamera) {
    // Balls for both passes are in place, so a draw made in spite of the failure would show in the
    // sequence.
    PlaceBalls({5, -1.5f}, 2);
    g_scene.viewTurnAngle = 0.25f;
    device.beginSceneResult = D3DERR_SCENE_BEGIN_FAILED;
    EXPECT_EQ(RenderScene(&device), S_OK);
    EXPECT_EQ(Sequence(device), (std::vector<std::string>{"Clear", "BeginScene", "EndScene"}));
    EXPECT_EQ(g_scene.viewTurnAngle, 0.25f);
    // The projection is checked too: a frame that could not begin must set no transform at all.
    for (const D3DMATRIX& m : device.transforms) EXPECT_TRUE(SameMatrix(m, Identity()));
}

TEST_F(RenderTest, FullCourtFrameAllocatesNothingAndDrawsAtMostTwicePerBallPlusFloor) {
    std::vector<float> heights(kMaxBalls, -1.5f);  // every ball in both passes: the worst case
    PlaceBalls(heights, kMaxBalls);
    RenderScene(&device);  // let any first-use set-up happen outside the count
    device.Forget();

    // The counter sees the whole binary, including the recording device, so this relies on Record
    // staying within its reserved room.
    long before = AllocationCount();
    RenderScene(&device);
    EXPECT_EQ(AllocationCount(), before);

    // Checked before the totals, because dropped calls would make the counts below too low.
    EXPECT_EQ(device.dropped, 0u);
    EXPECT_EQ(device.Of(Op::DrawIndexedPrimitive).size(), 2u * kMaxBalls + 1);
    EXPECT_EQ(device.Of(Op::SetMaterial).size(), 2u * kMaxBalls + 1);
}

// The control for the test above: an unchanged count means something only if the counter reacts to
// both malloc and new, and counts each once.
TEST_F(RenderTest, AllocationCounterSeesTheHeap) {
    // Volatile, so the compiler cannot drop the pairs as unused.
    long before = AllocationCount();
    void* volatile p = malloc(16);
    int* volatile q = new int(3);
    EXPECT_EQ(AllocationCount(), before + 2);
    delete q;
    free(p);
}

TEST_F(RenderTest, FreeSphereMeshReleasesOnceAndClears) {
    // Real heap blocks replace the fixture's arrays here, because FreeSphereMesh gives them back
    // to the heap and the fixture's own members must not end up there.
    g_scene.sphereVertices = (D3DVERTEX*)malloc(38 * sizeof(D3DVERTEX));
    g_scene.sphereIndices = (WORD*)malloc(216 * sizeof(WORD));
    g_scene.sphereVertexCount = 38;
    g_scene.sphereIndexCount = 216;
    EXPECT_EQ(FreeSphereMesh(), S_OK);
    EXPECT_EQ(g_scene.sphereVertices, nullptr);
    EXPECT_EQ(g_scene.sphereIndices, nullptr);
    EXPECT_EQ(g_scene.sphereVertexCount, 0);
    EXPECT_EQ(g_scene.sphereIndexCount, 0);
    EXPECT_EQ(FreeSphereMesh(), S_OK) << "the second call finds nothing to free";

    // The vertices are still null from the calls above, so the indices must be released on their
    // own and not only as a pair.
    g_scene.sphereIndices = (WORD*)malloc(6 * sizeof(WORD));  // one array missing
    g_scene.sphereIndexCount = 6;
    EXPECT_EQ(FreeSphereMesh(), S_OK);
    EXPECT_EQ(g_scene.sphereIndices, nullptr);
}

}  // namespace
