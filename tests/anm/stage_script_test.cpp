/*
 * Runs short stage scripts written as text and checks what they do to the camera, fog, clear
 * colour, sprites and distortion mesh. Most tests build a stage with makeStage, advance it with
 * frames, then read either the stage's own script state or the shared g_stageCamera. makeStage
 * also publishes the stage through g_stage, which the label jump, load failure and stage change
 * tests rely on. The sway formulas are tested without a stage, by calling applyStageSway on a bare
 * StageScriptInf. Expected values depend on exact frame counts, so an extra or missing step
 * changes the results.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "anm/mesh.h"
#include "core/maths/maths.h"
#include "stage_fixture.h"

namespace {

using StageScriptTest = StageTest;

// The tolerance applies to each component separately, not to the distance between the two points.
void expectVec(Vec3 v, float x, float y, float z, float tol = 1e-3f) {
    EXPECT_NEAR(v.x, x, tol);
    EXPECT_NEAR(v.y, y, tol);
    EXPECT_NEAR(v.z, z, tol);
}

TEST_F(StageScriptTest, LoadsWithTheDefaultCameraAndPublishesItself) {
    StageInf* s = makeStage("");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(g_stage, s);
    expectVec(s->m_script.m_camera.m_position, 0, 0, -600);
    expectVec(s->m_script.m_camera.m_facing, 0, 300, 600);
    // The limit is kept squared: 3100 x 3100 = 9610000.
    EXPECT_FLOAT_EQ(s->m_script.m_drawDistanceSq, 9610000.0f);
    EXPECT_EQ(s->m_anmSlot, ANM_SLOT_STAGE_B);
    // This must stop the test on failure, because the next lines index quads 2 and 0.
    ASSERT_EQ(s->m_quadVmCount, 3u);
    EXPECT_EQ(s->m_std.m_quads[2].m_spriteIndex, 2);
    EXPECT_EQ(s->m_quadVms[0].renderType(), 8);
}

TEST_F(StageScriptTest, AnInstructionAtTimeFiveWaitsFiveFramesAndItsJumpLastsOneFrame) {
    StageInf* s = makeStage("5:\npos 10 20 30\n");
    ASSERT_NE(s, nullptr);
    // Five frames run times 0 to 4, so the instruction at time 5 first runs on the sixth frame.
    frames(s, 5);
    expectVec(s->m_script.m_camera.m_position, 0, 0, -600);
    frames(s, 1);
    expectVec(s->m_script.m_camera.m_position, 10, 20, 30);
    // The jump is the new position minus the old one, so z gives 30 - (-600) = 630.
    expectVec(g_stageCamera->m_cameraJump, 10, 20, 630);
    frames(s, 1);
    expectVec(g_stageCamera->m_cameraJump, 0, 0, 0);
}

TEST_F(StageScriptTest, AJumpBackRepeatsTheTimeLine) {
    // Every 20 frames the camera steps from x 0 to x 5 and back.
    StageInf* s = makeStage("@top\n0:\npos 0 0 0\n10:\npos 5 0 0\n20:\njump @top\n");
    ASSERT_NE(s, nullptr);
    for (int cycle = 0; cycle < 3; ++cycle) {
        // Times 0 to 9 show x 0 and times 10 to 19 show x 5, so each half of the cycle is read on
        // its last frame.
        frames(s, 10);
        EXPECT_FLOAT_EQ(s->m_script.m_camera.m_position.x, 0.0f) << cycle;
        frames(s, 10);
        EXPECT_FLOAT_EQ(s->m_script.m_camera.m_position.x, 5.0f) << cycle;
    }
    // Sixty frames have run by now. A timer that is still at most 20 shows that the jump set the
    // time back as well as the next instruction.
    EXPECT_LE(s->m_script.m_timer.cur, 20);
}

TEST_F(StageScriptTest, StopFreezesTheScriptButNotTheInterpolators) {
    StageInf* s = makeStage("posto 10 0  100 0 -600\nstop\n5:\npos 1 1 1\n");
    ASSERT_NE(s, nullptr);
    frames(s, 4);
    // The move is linear and takes its first step on the frame that starts it: 4 of 10 steps
    // towards 100 give 40.
    EXPECT_NEAR(s->m_script.m_camera.m_position.x, 40.0f, 1e-4f);
    frames(s, 20);
    // The move ended after 10 frames, and the 14 frames after that hold the goal instead of
    // running past it.
    EXPECT_NEAR(s->m_script.m_camera.m_position.x, 100.0f, 1e-4f);
    EXPECT_EQ(s->m_script.m_timer.cur, 0);
    // Index 1 is the stop itself. The script stays on it with the timer at 0, so the pos at time 5
    // is never reached.
    EXPECT_EQ(s->m_script.m_next, 1u);
}

TEST_F(StageScriptTest, FogAndFovMoveToTheirGoalsAndTheClearColourIsSet) {
    StageInf* s = makeStage("fog 0xff102030 100 1000\nfov 0.5\nclearcolour 0xff00ff00\n"
                            "10:\nfogto 60 0 0xff403020 300 2000\nfovto 60 0 1.1\n");
    ASSERT_NE(s, nullptr);
    frames(s, 1);
    EXPECT_EQ(g_playfieldClearColour, 0xff00ff00u);
    EXPECT_EQ(g_stageCamera->m_fog.color, 0xff102030u);
    EXPECT_FLOAT_EQ(g_stageCamera->m_fov, 0.5f);
    // Frame 10 starts the change and takes its first step: frame 39 is the half-way point.
    frames(s, 39);
    const FogInf& fog = g_stageCamera->m_fog;
    // Half-way values are plain averages: (100 + 300) / 2 = 200 for the start and (1000 + 2000) /
    // 2 = 1500 for the end.
    EXPECT_FLOAT_EQ(fog.start, 200.0f);
    EXPECT_FLOAT_EQ(fog.end, 1500.0f);
    // Each colour channel moves on its own. Red goes 10 to 40, green 20 to 30 and blue 30 to 20 in
    // hex, and all three meet at 28 half-way, so one falling channel is covered too.
    EXPECT_EQ(fog.color, 0xff282828u);
    EXPECT_NEAR(g_stageCamera->m_fov, 0.8f, 1e-5f);
    // Only 30 steps of the change are left, so the other 70 frames check that the goals are held.
    frames(s, 100);
    EXPECT_EQ(g_stageCamera->m_fog.color, 0xff403020u);
    EXPECT_NEAR(g_stageCamera->m_fov, 1.1f, 1e-6f);
}

TEST_F(StageScriptTest, CameraFlightOverTwoHundredFrames) {
    // A straight move, then a Hermite curve with zero tangents (smoothstep) on the facing.
    StageInf* s = makeStage("posto 100 0  0 1000 -600\n100:\nfacinghermite 100 0  0 0 0  0 "
                            "600 0  0 0 0\n");
    ASSERT_NE(s, nullptr);
    frames(s, 50);
    expectVec(g_stageCamera->m_position, 0, 500, -600);
    frames(s, 50);
    expectVec(g_stageCamera->m_position, 0, 1000, -600);
    // At d = 1/4 the Hermite blend of start and goal is 5/32 of the way.
    frames(s, 25);
    // This is d * d * (3 - 2d) at d = 0.25: 0.0625 x 2.5 = 0.15625, which puts the facing at y
    // 346.875 and z 506.25.
    const float k = 0.25f * 0.25f * (3.0f - 2.0f * 0.25f);
    expectVec(g_stageCamera->m_facing, 0, 300 + k * 300, 600 - k * 600);
    frames(s, 100);
    // The facing is a vector from the camera, not a point to look at. With the camera at (0, 1000,
    // -600), the facing (0, 600, 0) has to normalise to (0, 1, 0).
    expectVec(g_stageCamera->m_facing, 0, 600, 0);
    // The look direction follows the facing on the next frame.
    expectVec(g_stageCamera->m_lookDir, 0, 1, 0);
}

TEST_F(StageScriptTest, JumpToALabelSetsItsTimeAndAMissingKeyChangesNothing) {
    StageInf* s = makeStage("0:\nstop\n50:\nlabel 3\npos 1 2 3\n");
    ASSERT_NE(s, nullptr);
    frames(s, 2);
    // No label has key 9, so the script must stay on the stop at index 0.
    jumpStageLabel(9);
    EXPECT_EQ(s->m_script.m_next, 0u);
    jumpStageLabel(3);
    EXPECT_EQ(s->m_script.m_next, 1u);
    EXPECT_EQ(s->m_script.m_timer.cur, 50);
    // prev is set one below cur, as if the timer had just ticked to 50, so the instructions at
    // time 50 are due on the next frame.
    EXPECT_EQ(s->m_script.m_timer.prev, 49);
    frames(s, 1);
    expectVec(s->m_script.m_camera.m_position, 1, 2, 3);
}

TEST_F(StageScriptTest, SwayModeZeroClearsTheOffsetAndModeTwoStartsHalfWay) {
    StageInf* s = makeStage("sway 3\n200:\nsway 0\nsway 2\n");
    ASSERT_NE(s, nullptr);
    frames(s, 200);
    EXPECT_NE(s->m_script.m_camera.m_positionOffset.x, 0.0f);
    // Both sway instructions have time 200 and run in order within this one frame. Mode 0 clears
    // the offset left by mode 3, and mode 2 then turns only the up vector, so the offset stays
    // zero.
    frames(s, 1);
    expectVec(s->m_script.m_camera.m_positionOffset, 0, 0, 0);
    // Mode 2 applied at t 512 (then ticked): theta = 2 pi 512 / 3072 = pi / 3.
    EXPECT_EQ(s->m_script.m_swayTimer1.cur, 513);
    EXPECT_NEAR(s->m_script.m_camera.m_up.x, -std::sin(kPi / 3.0f), 1e-5f);
}

// One row sets the mode and both sway timers, then lists the expected position offset, facing
// offset x and up x after a single step.
struct SwayCase {
    int32_t mode;
    float t;
    float t2;
    Vec3 p;
    float fx;
    float ux;
    int32_t after; // the timer after the step
};

TEST(StageSway, FormulasAtKnownTimesAndTheirPeriods) {
    // The rows at 256 and 1280 are 1024 apart, at the same point of the cycle, so they differ only
    // by the ramp: mode 1 gives -5 then -10, mode 3 gives 20 then 80. The two mode 6 rows differ
    // only in the second timer, which decides between an offset of 40 and none.
    const SwayCase cases[] = {
        // Mode 1 ramps in: at 256 a is 1/2 and theta pi/2.
        {1, 256, 0, {-5.0f, 0.0f, 0.0f}, 2.5f, -0.005f, 257},
        {1, 1280, 0, {-10.0f, 0.0f, 0.0f}, 5.0f, -0.01f, 1281},
        {3, 1280, 0, {80.0f, 0.0f, 0.0f}, -8.0f, 0.0f, 1281},
        {3, 256, 0, {20.0f, 0.0f, 0.0f}, -2.0f, 0.0f, 257},
        {5, 256, 0, {-2.5f, 0.0f, 0.0f}, 0.625f, -0.0025f, 257},
        {6, 256, 256, {40.0f, 0.0f, 0.0f}, -4.0f, 0.0f, 257},
        {6, 256, 600, {0.0f, 0.0f, 0.0f}, 0.0f, 0.0f, 257},
        {9, 1536, 0, {70.0f, 0.0f, 0.0f}, 0.0f, -0.1f, 1537},
        {10, 768, 0, {-50.0f, 0.0f, 0.0f}, 0.0f, -0.1f, 769},
        {11, 384, 0, {-15.0f, 0.0f, 0.0f}, 0.0f, -0.01f, 385},
    };
    for (const SwayCase& c : cases) {
        // A new script for each row keeps offsets and timers from carrying over to the next one.
        auto sc = std::make_unique<StageScriptInf>();
        sc->m_swayMode = c.mode;
        setTimer(&sc->m_swayTimer1, static_cast<int32_t>(c.t));
        setTimer(&sc->m_swayTimer2, static_cast<int32_t>(c.t2));
        // The step uses the timer's value first and ticks it afterwards, so a row at 256 is
        // computed for 256 and leaves 257.
        applyStageSway(sc.get());
        const CameraInf& cam = sc->m_camera;
        const float tol = 1e-3f;
        EXPECT_NEAR(cam.m_positionOffset.x, c.p.x, tol) << c.mode << " at " << c.t;
        EXPECT_NEAR(cam.m_positionOffset.z, c.p.z, tol) << c.mode << " at " << c.t;
        EXPECT_NEAR(cam.m_facingOffset.x, c.fx, tol) << c.mode << " at " << c.t;
        EXPECT_NEAR(cam.m_up.x, c.ux, 1e-3f) << c.mode << " at " << c.t;
        EXPECT_EQ(sc->m_swayTimer1.cur, c.after) << c.mode << " at " << c.t;
    }
    // Each mode's period: past its end the timer goes back to where the cycle repeats.
    const struct {
        int32_t mode;
        int32_t last;
        // Modes 1, 3, 5 and 6 go back to 1024 rather than 0. For mode 1 this keeps the ramp at the
        // start from playing again in every cycle.
        int32_t back;
    } periods[] = {{1, 2047, 1024}, {3, 2047, 1024}, {5, 2047, 1024}, {6, 2047, 1024},
                   {9, 2047, 0},    {10, 1023, 0},   {11, 511, 0}};
    for (const auto& c : periods) {
        auto sc = std::make_unique<StageScriptInf>();
        sc->m_swayMode = c.mode;
        setTimer(&sc->m_swayTimer1, c.last);
        applyStageSway(sc.get());
        EXPECT_EQ(sc->m_swayTimer1.cur, c.back) << c.mode;
    }
    // Modes 2 and 4 roll the up vector around the facing axis with period 3072.
    for (int32_t mode : {2, 4}) {
        auto sc = std::make_unique<StageScriptInf>();
        sc->m_swayMode = mode;
        // Half of 3072 gives theta = pi, so x is zero for both modes and only the sign of z tells
        // them apart: they are half a turn from each other.
        setTimer(&sc->m_swayTimer1, 1536);
        applyStageSway(sc.get());
        EXPECT_NEAR(sc->m_camera.m_up.x, 0.0f, 1e-5f);
        EXPECT_NEAR(sc->m_camera.m_up.z, mode == 2 ? -1.0f : 1.0f, 1e-5f);
        // 3071 is the last tick of the period, and the step after it must wrap to 0 instead of
        // reaching 3072.
        setTimer(&sc->m_swayTimer1, 3071);
        applyStageSway(sc.get());
        EXPECT_EQ(sc->m_swayTimer1.cur, 0);
    }
}

TEST_F(StageScriptTest, ScriptSpritesStartHideAndEnd) {
    // The arguments are sprite slot, script and layer. In place of a script, -2 hides the sprite
    // and -1 ends it.
    StageInf* s = makeStage("sprite 2 1 9\n5:\nsprite 2 -2 9\n10:\nsprite 2 -1 4\n");
    ASSERT_NE(s, nullptr);
    frames(s, 1);
    AnmVmInf& vm = s->m_script.m_sprites[2];
    EXPECT_GE(vm.m_scriptOffset, 0);
    EXPECT_EQ(s->m_script.m_spriteLayers[2], 9);
    frames(s, 5);
    EXPECT_EQ(vm.m_drawFlags & DRAW_VISIBLE, 0u);
    // A hidden sprite keeps its script. Only ending it makes the offset negative, as checked
    // below.
    EXPECT_GE(vm.m_scriptOffset, 0);
    frames(s, 5);
    EXPECT_LT(vm.m_scriptOffset, 0);
    // The layer is stored even when the same instruction ends the sprite.
    EXPECT_EQ(s->m_script.m_spriteLayers[2], 4);
}

TEST_F(StageScriptTest, AnObjectWhoseQuadsAllEndStopsAnimatingButIsStillDrawn) {
    // Object 1's quads run scripts 1 (long) and 2 (ends at frame 1); object 0 runs script 0.
    StageInf* s = makeStage("", 1,
                            "object 0  0 0 0  64 64 64\nquad 2  0 0 0\n"
                            "object 0  0 0 0  64 64 64\nquad 0  0 0 0\n"
                            "instance 0  0 300 0\n");
    ASSERT_NE(s, nullptr);
    frames(s, 3);
    EXPECT_EQ(s->m_std.m_objects[0].m_flags & STD_OBJECT_ANIMATING, 0);
    EXPECT_NE(s->m_std.m_objects[1].m_flags & STD_OBJECT_ANIMATING, 0);
    // The camera looks at (0, 300, 0): the instance there is in view and drawn.
    drawStageBack(s);
    // The only instance uses object 0, the one that stopped, so drawing must not depend on the
    // animating bit.
    EXPECT_NE(s->m_std.m_objects[0].m_flags & STD_OBJECT_DRAWN, 0);
    EXPECT_NE(s->m_std.m_instances[0].m_flags & STD_INSTANCE_VISIBLE, 0);
}

TEST_F(StageScriptTest, DamagedOrMissingFilesFailWithTheLogLine) {
    loadScripts(kStageAnm, ANM_SLOT_STAGE_B);
    putStage("ok.std", std::string("anm \"t.anm\"\n") + kObjects);
    std::vector<uint8_t> cut = m_archive.m_files["ok.std"];
    // The file exists but breaks off after 150 bytes, and it must give the same log line as an
    // absent one.
    cut.resize(150);
    put("cut.std", cut);
    putStage("noanm.std", "anm \"none.anm\"\n");
    putStage("noscript.std", "anm \"t.anm\"\nobject 0 0 0 0 1 1 1\nquad 40 0 0 0\n");
    const struct {
        const char* file;
        int32_t stage;
        const char* line;
    } cases[] = {
        {"absent.std", 1, "ステージデータが読み込めません"},
        {"cut.std", 1, "ステージデータが読み込めません"},
        {"noanm.std", 2, "ステージデータが見つかりません"},
        {"noscript.std", 1, "a script it names is not in t.anm"},
    };
    for (const auto& c : cases) {
        // Two cases expect the same line, so without a reset the second could pass on text logged
        // by the first.
        resetLogForTest();
        EXPECT_EQ(createStage(c.file, c.stage), nullptr) << c.file;
        EXPECT_TRUE(logHas(c.line)) << c.file;
        EXPECT_NE(g_log.m_errorFlag, 0) << c.file;
        EXPECT_EQ(g_stage, nullptr) << c.file;
    }
}

TEST_F(StageScriptTest, AStageChangeFadesTheOldStageOutAndTheNewOneIn) {
    StageInf* old = makeStage("", 1);
    ASSERT_NE(old, nullptr);
    frames(old, 5);
    setStageLeaving(old);
    StageInf* next = makeStage("0:\npos 7 7 7\n", 2);
    ASSERT_NE(next, nullptr);
    setStageEntering(next);
    EXPECT_EQ(g_prevStage, old);
    EXPECT_EQ(g_stage, next);
    // The old stage is updated and drawn before the new one in every frame.
    auto frame = [&] {
        for (StageInf* s : {old, next}) {
            updateStage(s);
            drawStageBack(s);
            drawStageFront(s);
        }
    };
    // At 60 the new stage is neither run nor drawn.
    frame();
    // The change timer counts down from 60 even while the new stage itself is not run.
    EXPECT_EQ(next->m_frame, 0);
    EXPECT_EQ(next->m_changeTimer.cur, 59);
    // From 59 to 30 only its camera and script sprites run: the script waits.
    for (int i = 0; i < 29; ++i) {
        frame();
    }
    EXPECT_EQ(next->m_changeTimer.cur, 30);
    EXPECT_EQ(next->m_script.m_timer.cur, 0);
    EXPECT_GT(next->m_frame, 0);
    EXPECT_EQ(next->m_flags & STAGE_VISIBLE, 0u);
    EXPECT_NE(old->m_flags & STAGE_FINISHED, 0u);
    // At 30 still only the camera.
    frame();
    EXPECT_EQ(next->m_script.m_timer.cur, 0);
    EXPECT_EQ(next->m_changeTimer.cur, 29);
    // Below 30 its script runs, it becomes visible and starts its fade-in; the change ends.
    frame();
    EXPECT_FLOAT_EQ(next->m_script.m_camera.m_position.x, 7.0f);
    EXPECT_NE(next->m_flags & STAGE_VISIBLE, 0u);
    EXPECT_EQ(next->m_flags & (STAGE_ENTERING | STAGE_LEAVING), 0u);
    // The change ends at once: the timer goes from 29 straight to 0 and both change flags are
    // cleared.
    EXPECT_EQ(next->m_changeTimer.cur, 0);
    // A finished stage does nothing more; the game scene then deletes it.
    const int32_t oldFrame = old->m_frame;
    frame();
    EXPECT_EQ(old->m_frame, oldFrame);
    // The first entry is the old stage. Removing it must clear g_prevStage but leave g_stage
    // alone, and old must not be used from here on.
    m_stages.erase(m_stages.begin());
    EXPECT_EQ(g_prevStage, nullptr);
    EXPECT_EQ(g_stage, next);
}

TEST_F(StageScriptTest, DistortionWavesRampInAndKeepTheBorderStill) {
    // The flag is global, so it is set before the stage is made and put back at the end for later
    // tests.
    g_surfaceA.exists = true;
    loadScripts("script\n 0 sprite 0\n 1000 end\n", ANM_SLOT_TEXT);
    StageInf* s = makeStage("distort 1\n");
    ASSERT_NE(s, nullptr);
    frames(s, 1);
    SpriteMeshInf* mesh = s->m_script.m_mesh.get();
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->m_rowCount, 7);
    frames(s, 80);
    for (int32_t c = 0; c < kMeshColumns; ++c) {
        for (int32_t r = 0; r < mesh->m_rowCount; ++r) {
            const AnmVertex2D& v = mesh->vertex(c, r);
            const Vec3 p = mesh->point(c, r);
            EXPECT_EQ(v.diffuse >> 24, 128u);
            // Row 6 is the last of the 7 rows checked above.
            const bool border = c == 0 || c == kMeshColumns - 1 || r == 0 || r == 6;
            // Row r moves by at most r x 6 / 6 once the ramp is over.
            const float limit = border ? 0.0f : static_cast<float>(r) + 1e-4f;
            // point gives the rest position and vertex the displaced one. An inner vertex in row 3
            // may move by up to 3 on each axis, a border vertex not at all.
            EXPECT_LE(std::fabs(v.x - p.x), limit) << c << "," << r;
            EXPECT_LE(std::fabs(v.y - p.y), limit) << c << "," << r;
        }
    }
    g_surfaceA.exists = false;
}

TEST_F(StageScriptTest, DistortionLensShrinksToItsMinimumAndHidesPointsOutside) {
    g_surfaceA.exists = true;
    loadScripts("script\n 0 sprite 0\n 1000 end\n", ANM_SLOT_TEXT);
    StageInf* s = makeStage("distort 2\n");
    ASSERT_NE(s, nullptr);
    frames(s, 1);
    EXPECT_FLOAT_EQ(s->m_script.m_lensRadius, 190.0f);
    frames(s, 60);
    EXPECT_FLOAT_EQ(s->m_script.m_lensRadius, 112.0f);
    SpriteMeshInf* mesh = s->m_script.m_mesh.get();
    // Seventeen rows make row 8 the middle one, which the check at (8, 8) relies on.
    ASSERT_EQ(mesh->m_rowCount, 17);
    // The corners of the square lie outside the circle; its middle inside.
    EXPECT_EQ(mesh->vertex(0, 0).diffuse >> 24, 0u);
    EXPECT_EQ(mesh->vertex(8, 8).diffuse, 0x60ffffffu);
    g_surfaceA.exists = false;
}

} // namespace
