// The display beside the enemy scripts: what a boss's instructions ask of the countdown, the
// gauges and their marks reaches the display as the game runs both.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "anm/anm_draw.h"
#include "anm/anm_file.h"
#include "anm/ascii.h"
#include "core/app/window.h"
#include "datakit/anm_asm.h"
#include "datakit/host_file.h"
#include "game/anm_slot_load.h"
#include "game/enemy/enemy_fixture.h"
#include "game/hud/front.h"

namespace enemytest {
namespace {

// fronttr.anm with the gauge's rings and marks, each a long-lived sprite.
std::vector<uint8_t> gaugeAnm() {
    std::string text = "entry\n size 16 16\n name @\n sprite 0 0 16 16\n";
    for (int32_t k = 0; k < kFrontGaugeMarks; ++k) {
        text += "script " + std::to_string(FRONT_GAUGE_PLAIN + k) + "\n 0 sprite 0\n 1000 end\n";
    }
    for (int32_t i = 0; i < kFrontGaugeRings; ++i) {
        text += "script " + std::to_string(FRONT_GAUGE_RING + i) + "\n 0 sprite 0\n 1000 end\n";
    }
    std::vector<uint8_t> out;
    std::string error;
    EXPECT_TRUE(datakit::assembleAnm(text, ".", &out, &error)) << error;
    return out;
}

// A display with its gauge file in place, updated after every frame of the enemies as its task
// runs after theirs.
class FrontBossTest : public EnemyTest {
protected:
    void SetUp() override {
        EnemyTest::SetUp();
        g_currentStageRecord = &m_stage;
        archive.files[kFrontAnmFile] = gaugeAnm();
        ASSERT_TRUE(loadAnmSlotReady(kFrontAnmSlot, kFrontAnmFile));
        g_frontInf = std::make_unique<FrontInf>();
    }
    void TearDown() override {
        g_frontInf.reset();
        unloadAnm(kFrontAnmSlot);
        g_currentStageRecord = nullptr;
        EnemyTest::TearDown();
    }
    void frames(int32_t n) {
        for (int32_t i = 0; i < n; ++i) {
            frame();
            (void)updateFront(g_frontInf.get());
        }
    }
    static bool shown(AnmVmId id) {
        const AnmVmInf* vm = getVmById(id);
        return vm != nullptr && (vm->m_drawFlags & DRAW_SHOWN) != 0;
    }

    StageRecordInf m_stage;
};

TEST_F(FrontBossTest, TheDisplayFlagInstructionHidesTheCountdownAndTheGauges) {
    start("sub main\n    boss 0\n    life 1000\n    interrupt 0, 500, 1800, \"idle\"\n"
          "    displayflag 1\n    +10:\n    displayflag 0\n    wait 100000\n    end\n" +
          std::string(kIdle));
    spawn("main");
    FrontInf* f = g_frontInf.get();
    frames(5);
    EXPECT_GT(f->m_bossSeconds, 0);
    EXPECT_EQ(f->m_countdownState, kCountdownHidden);
    EXPECT_FALSE(f->m_gauges[0].m_made);
    frames(10);
    EXPECT_EQ(f->m_countdownState, 0u);
    EXPECT_TRUE(f->m_gauges[0].m_made);
    EXPECT_GT(f->m_gauges[0].m_shown, 0.0f);
}

// The countdown's digits take interrupt 3 at once when they show again, and the fade, unfade
// and beep interrupts at their own next frame, as every other interrupt of the display.
TEST_F(FrontBossTest, CountdownDigitsRunOnlyTheirReturnAtOnce) {
    std::string digits = "entry\n size 16 16\n name @\n sprite 0 0 16 16\n"
                         "script 0\n 0 end\nscript 1\n 0 end\n";
    for (int32_t script : {2, 3}) {
        digits += "script " + std::to_string(script) + "\n 0 wait\n";
        for (int32_t n : {3, 4, 5, 8}) {
            digits += " 0 label " + std::to_string(n) + "\n 0 iset $I0 " + std::to_string(n) +
                      "\n 0 wait\n";
        }
        digits += " 0 end\n";
    }
    std::vector<uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(datakit::assembleAnm(digits, ".", &bytes, &error)) << error;
    archive.files["ascii.anm"] = bytes;
    ASSERT_TRUE(loadAnmSlotReady(ANM_SLOT_ASCII, "ascii.anm"));
    AsciiInf ascii;
    ascii.m_asciiFile = anmFileBySlot(ANM_SLOT_ASCII);
    g_asciiInf = &ascii;
    // A boss with 5.5 seconds to go; the display updated after each frame.
    start("sub main\n    boss 0\n    life 1000\n    interrupt 0, 500, 330, \"idle\"\n"
          "    wait 100000\n    end\n" +
          std::string(kIdle));
    spawn("main");
    FrontInf* f = g_frontInf.get();
    initFrontStage(f);
    auto digit = [&](int32_t i) { return getVmById(f->m_countdownDigits[i]); };
    ASSERT_NE(digit(0), nullptr);
    ASSERT_NE(digit(1), nullptr);
    auto shows = [&](int32_t n) {
        return digit(0)->m_vars.i[0] == n && digit(1)->m_vars.i[0] == n;
    };
    // The boss's time reaches the display in the second frame.
    frames(2);
    EXPECT_TRUE(shows(3));
    g_player->m_pos.y = 100.0f;
    frames(1);
    EXPECT_TRUE(shows(3));
    frames(1);
    EXPECT_TRUE(shows(5));
    g_player->m_pos.y = 200.0f;
    frames(1);
    EXPECT_TRUE(shows(5));
    frames(1);
    EXPECT_TRUE(shows(4));
    // Below five seconds: the beep's interrupt the frame after.
    for (int32_t k = 0; k < 120 && f->m_bossSeconds >= 5; ++k) {
        frames(1);
    }
    ASSERT_EQ(f->m_bossSeconds, 4);
    EXPECT_TRUE(shows(4));
    frames(1);
    EXPECT_TRUE(shows(8));
    g_asciiInf = nullptr;
}

// Each boss marks its own ring, from its first frames while it cannot yet be hurt, and the
// fourth mark shows as well as the first three.
TEST_F(FrontBossTest, EachBossMarksItsOwnGaugeAndAllFourMarksShow) {
    start("sub main\n    boss 1\n    life 1000\n    gaugemark 0, 800, 1\n"
          "    gaugemark 1, 600, 2\n    gaugemark 2, 400, 3\n    gaugemark 3, 200, 4\n"
          "    wait 100000\n    end\n" +
          std::string(kIdle));
    EnemyInf* boss = spawn("main");
    frames(50);
    const BossGaugeInf& g = g_frontInf->m_gauges[1];
    EXPECT_FLOAT_EQ(g.m_shown, 1.0f);
    for (int32_t k = 0; k < kFrontGaugeMarks; ++k) {
        EXPECT_FLOAT_EQ(g.m_markFraction[k], 0.8f - 0.2f * static_cast<float>(k)) << k;
        EXPECT_EQ(g.m_markValue[k], k + 1) << k;
        EXPECT_TRUE(shown(g.m_sprites[kFrontGaugeRings + k])) << k;
        EXPECT_EQ(g_frontInf->m_gauges[0].m_markFraction[k], 0.0f) << k;
    }
    // Gone from its slot, the boss takes its marks along.
    markEnemyDeleted(boss);
    frames(2);
    EXPECT_EQ(g.m_markFraction[0], 0.0f);
}

// The boss's position marker of the sample data shows whole in the strip under the playfield,
// below the boss, at either side of the field and at both screen sizes; only its top showed at
// the screen's bottom edge.
TEST_F(FrontBossTest, TheBossMarkerShowsWholeUnderThePlayfieldBelowTheBoss) {
    const char* root = std::getenv("QX_SOURCE_DIR");
    ASSERT_NE(root, nullptr) << "QX_SOURCE_DIR is not set (ctest sets it)";
    const std::string dir = std::string(root) + "/data/anm";
    std::vector<uint8_t> text;
    std::string error;
    ASSERT_TRUE(datakit::readHostFile(dir + "/fronttr.txt", text, &error)) << error;
    unloadAnm(kFrontAnmSlot);
    archive.files[kFrontAnmFile].clear();
    ASSERT_TRUE(datakit::assembleAnm(std::string(text.begin(), text.end()), dir,
                                     &archive.files[kFrontAnmFile], &error))
        << error;
    ASSERT_TRUE(loadAnmSlotReady(kFrontAnmSlot, kFrontAnmFile));
    start("sub main\n    boss 0\n    life 1000\n    wait 100000\n    end\n");
    FrontInf* f = g_frontInf.get();
    createUiVm(anmFileBySlot(kFrontAnmSlot), &f->m_marker, FRONT_MARKER);
    const ScreenSizeInf size = g_window.g_screenSize;
    const float scale = g_window.g_screenScale;
    for (const float s : {1.0f, 2.0f}) {
        g_window.g_screenSize = {int32_t(640 * s), int32_t(480 * s)};
        g_window.g_screenScale = s;
        for (const float x : {-192.0f, 0.0f, 192.0f}) {
            EnemyInf* boss = spawn("main", x, 100.0f);
            frames(2);
            AnmVmInf* vm = getVmById(f->m_marker);
            ASSERT_NE(vm, nullptr);
            EXPECT_NE(vm->m_drawFlags & DRAW_SHOWN, 0u) << x;
            Vec3 c[4];
            buildVmQuad(vm, c);
            const float left = std::min(c[0].x, c[3].x) / s, right = std::max(c[0].x, c[3].x) / s;
            const float top = std::min(c[0].y, c[3].y) / s, bottom = std::max(c[0].y, c[3].y) / s;
            SCOPED_TRACE(testing::Message() << "scale " << s << ", boss at " << x);
            EXPECT_GE(top, 466.0f) << "under the playfield and its frame line";
            EXPECT_LE(bottom, 480.0f) << "inside the screen";
            EXPECT_GT(bottom, top);
            EXPECT_FLOAT_EQ((left + right) / 2.0f, x + 224.0f);
            markEnemyDeleted(boss);
            frames(1);
        }
    }
    g_window.g_screenSize = size;
    g_window.g_screenScale = scale;
}

} // namespace
} // namespace enemytest
