/*
 * Runs the sample stage and effect sources through the same steps the game uses: text is read from
 * the data folder, assembled, loaded into its slot, then updated and drawn frame by frame. The
 * stage tests read their results from the global camera, the clear colour and the calls recorded
 * by the headless device, and the effect test follows VMs by id until they end.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "anm/effect.h"
#include "stage_fixture.h"

namespace {

// The data folder is looked up below QX_SOURCE_DIR, or below the working directory when that isn't
// set. A file that can't be opened gives an empty string, which loadSample checks for.
std::string readSource(const std::string& path, const char* folder = "/data/std/") {
    const char* root = std::getenv("QX_SOURCE_DIR");
    std::ifstream in(std::string(root ? root : ".") + folder + path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class StageSampleData : public StageTest {
protected:
    // The effect manager goes first, while the animation state that the base class tears down
    // still exists. The stage tests reach this call without having created one.
    void TearDown() override {
        destroyEffectManager();
        StageTest::TearDown();
    }

    // The stage file and its animation file as the data build makes them.
    StageInf* loadSample(int32_t number) {
        char name[8];
        std::snprintf(name, sizeof name, "st%02d", number);
        const std::string std = readSource(std::string(name) + ".txt");
        const std::string anm = readSource(std::string("anm/") + name + "bg.txt");
        EXPECT_FALSE(std.empty() || anm.empty()) << name;
        putStage(std::string(name) + ".std", std);
        const std::string anmName = std::string(name) + "bg.anm";
        // The slot follows the parity of the stage number, and the animation has to be in it
        // before createStage runs, so that the load has nothing to wait for.
        if (load(ANM_SLOT_STAGE_A + (number & 1), anm, anmName) == nullptr) {
            return nullptr;
        }
        StagePtr owned = createStage((std::string(name) + ".std").c_str(), number);
        StageInf* s = owned.get();
        if (s != nullptr) {
            // The fixture owns the stage; the pointer returned stays good until the entry is
            // popped or TearDown clears the list.
            m_stages.push_back(std::move(owned));
            startStage(s);
        }
        return s;
    }

    // Counts by the flags stored in the instances, so the stage must have been updated and drawn
    // before the number means anything.
    static int32_t visibleInstances(const StageInf* s, int32_t object) {
        int32_t n = 0;
        for (const StdInstance& inst : s->m_std.m_instances) {
            n += inst.m_objectIndex == object && (inst.m_flags & STD_INSTANCE_VISIBLE) != 0;
        }
        return n;
    }
};

TEST_F(StageSampleData, EveryStageLoadsWithItsAnimationFile) {
    for (int32_t number = 1; number <= 7; ++number) {
        StageInf* s = loadSample(number);
        ASSERT_NE(s, nullptr) << number << ": " << g_log.m_text;
        EXPECT_EQ(s->m_std.m_objects.size(), 3u) << number;
        EXPECT_GT(s->m_std.m_instances.size(), 40u) << number;
        // One frame sets the fog and clear colour from the script.
        updateStage(s);
        EXPECT_NE(g_stageCamera->m_fog.color, 0u) << number;
        EXPECT_NE(g_playfieldClearColour, 0u) << number;
        // Stages 1 and 3 share a slot, as do 2 and 4, so each stage is released before the next
        // one is loaded.
        m_stages.pop_back();
    }
}

TEST_F(StageSampleData, StageOneScrollsUnderItsCameraAndFogForTenSeconds) {
    StageInf* s = loadSample(1);
    ASSERT_NE(s, nullptr) << g_log.m_text;
    float lastY = g_stageCamera->m_position.y;
    for (int frame = 0; frame < 600; ++frame) {
        updateStage(s);
        drawStageBack(s);
        drawStageFront(s);
        // The camera may stand still but not step back; 600 frames end well before the jump back
        // at 3072.
        ASSERT_GE(g_stageCamera->m_position.y, lastY) << frame;
        lastY = g_stageCamera->m_position.y;
    }
    // One unit a frame along the stage, swaying, in fog.
    EXPECT_NEAR(g_stageCamera->m_position.y, 600.0f, 1.0f);
    // The sway is kept in an offset apart from the position, which is why the position above can
    // still be checked to within one unit.
    EXPECT_NE(s->m_script.m_camera.m_positionOffset.x, 0.0f);
    EXPECT_EQ(g_d3dDevice->states().fogColour, 0xff203848u);
    EXPECT_FLOAT_EQ(g_d3dDevice->states().fogEnd, 1600.0f);
    // Ground tiles ahead are drawn; the ones behind the camera and far away are not.
    const int32_t ground = visibleInstances(s, 0);
    EXPECT_GT(ground, 2);
    EXPECT_LT(ground, 42);
    EXPECT_GT(visibleInstances(s, 1), 0);
    // The background clears its viewport to the fog colour every frame.
    auto* device = static_cast<gfx::HeadlessDevice*>(g_d3dDevice.get());
    bool cleared = false;
    for (const gfx::RecordedCall& c : device->calls()) {
        cleared = cleared || (c.kind == gfx::CallKind::Clear && c.colour == 0xff203848u);
    }
    EXPECT_TRUE(cleared);
}

TEST_F(StageSampleData, TheFlightReturnsWhereTheGroundRepeats) {
    StageInf* s = loadSample(1);
    ASSERT_NE(s, nullptr);
    frames(s, 3072);
    EXPECT_NEAR(g_stageCamera->m_position.y, 3072.0f, 1.0f);
    // The next frame would reach 3073; the script's jump takes 3072 off, leaving about 1, and the
    // camera records the step of -3072.
    frames(s, 1);
    EXPECT_NEAR(g_stageCamera->m_position.y, 1.0f, 1.0f);
    EXPECT_NEAR(g_stageCamera->m_cameraJump.y, -3072.0f, 1.0f);
}

TEST_F(StageSampleData, TheSampleEffectFileCarriesTheTransitionAndTheSparks) {
    ASSERT_NE(load(ANM_SLOT_EFFECT, readSource("effect.txt", "/data/anm/"), "effect.anm"), nullptr)
        << g_log.m_text;
    ASSERT_NE(load(ANM_SLOT_BULLET, readSource("bullet.txt", "/data/anm/"), "bullet.anm"), nullptr)
        << g_log.m_text;
    ASSERT_TRUE(createEffectManager());
    AnmVmId mask = 0;
    EffectManagerInf::spawnFirst(&mask);
    ASSERT_NE(getVmById(mask), nullptr);
    for (int i = 0; i < 60; ++i) {
        // The transition advances with the interface VMs, the sparks further down with the
        // world's.
        updateUi();
    }
    // Opened, the transition waits for its closing interrupt, then ends with its children.
    ASSERT_NE(getVmById(mask), nullptr);
    interruptVm(getVmById(mask), 1);
    // The VM is looked up again on each pass because it may vanish during an update; the limit of
    // 40 frames keeps a transition that never ends from hanging the test.
    for (int i = 0; i < 40 && getVmById(mask) != nullptr; ++i) {
        updateUi();
    }
    EXPECT_EQ(getVmById(mask), nullptr);

    AnmVmId burst = 0;
    EffectManagerInf::spawn(&burst, EFFECT_SPARKS, nullptr, nullptr);
    ASSERT_NE(getVmById(burst), nullptr);
    // Set before the first update, so the script already finds 20 in this variable when it starts
    // to run.
    getVmById(burst)->m_vars.i[0] = 20;
    for (int i = 0; i < 200 && getVmById(burst) != nullptr; ++i) {
        updateWorld();
    }
    EXPECT_EQ(getVmById(burst), nullptr);
}

} // namespace
