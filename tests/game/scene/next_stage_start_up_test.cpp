// A next stage keeps the player, the items, the tokens and the display, whose tasks run on the
// main thread while the new scene's start-up makes the enemies, the bomb and the spell card
// again on the worker thread. The loop here makes the reads those tasks make between two
// stages; under ThreadSanitizer a read of what the start-up is making shows as a race.
#include <gtest/gtest.h>

#include <string>

#include "anm/anm_file.h"
#include "anm/ascii.h"
#include "core/app/thread.h"
#include "core/log/log.h"
#include "core/maths/maths.h"
#include "game/anm_slot_load.h"
#include "game/enemy/enemy_manager.h"
#include "game/gamestate.h"
#include "game/hud/front.h"
#include "game/player/bomb.h"
#include "game/player/player.h"
#include "game/replay/headless_run.h"
#include "game/scene/game_scene.h"
#include "game/scene/sample_archive_fixture.h"
#include "game/spell/spell_card.h"
#include "platform/os/os.h"

namespace {

class NextStageStartUp : public SampleArchiveTest {
protected:
    NextStageStartUp() : SampleArchiveTest("qx09_next_stage_start_up") {}
};

// The kept objects' reads of the stage's own objects, as the player's and the display's frames
// make them: a count of how many found something.
int32_t readStageObjects() {
    int32_t found = 0;
    found += countLiveEnemies() > 0 ? 1 : 0;
    found += getBossBySlot(0) != nullptr ? 1 : 0;
    int32_t nearest = 0;
    const Vec3 at{0.0f, 224.0f, 0.0f};
    findNearestEnemy(512.0f, &nearest, &at);
    found += nearest != 0 ? 1 : 0;
    found += canBomb() + (bombRunning() ? 1 : 0) + (bombAge() >= 0 ? 1 : 0);
    found += spellCardFlags() != 0 ? 1 : 0;
    return found;
}

TEST_F(NextStageStartUp, TheKeptObjectsFindTheStageObjectsOnlyOnceTheStartUpMadeThem) {
    g_gameState.m_run.m_stage = 1;
    g_gameState.setPlayMode(PLAY_KIND_NORMAL);
    ASSERT_TRUE(startHeadlessGame(0)) << std::string(g_log.m_text, g_log.length());
    // Far enough into the stage that its first enemies are there.
    int32_t found = 0;
    for (int32_t f = 0; f < 600 && found == 0; ++f) {
        ASSERT_TRUE(runHeadlessFrame(0));
        found = countLiveEnemies();
    }
    ASSERT_GT(found, 0);

    ASSERT_TRUE(loadAnmSlotReady(ANM_SLOT_ASCII, "ascii.anm"));
    ASSERT_NE(createAscii(), nullptr);
    // The switch as the system tick makes it, with the frames between the two scenes' halves
    // run as the player's and the display's would be.
    g_nextScene = SCENE_NEXT_STAGE;
    g_freshGame = 0;
    GameSceneInf::destroy();
    ASSERT_NE(g_player, nullptr);
    g_nextScene = SCENE_NEW_GAME;
    GameSceneInf* scene = GameSceneInf::create(0);
    ASSERT_NE(scene, nullptr);
    int32_t early = 0;
    // Only a start-up that hangs uses up the guard.
    constexpr int32_t kHangGuard = 600000;
    for (int32_t i = 0; i < kHangGuard && !gameScenePublished(); ++i) {
        (void)stepAnmSlots();
        early += readStageObjects();
        // The display's frame, which a clear banner holding across the switch keeps running.
        (void)updateFront(g_frontInf.get());
        (void)drawFrontText(g_frontInf.get());
        os::sleepMs(1);
    }
    ASSERT_TRUE(gameScenePublished());
    stopThread(&g_workerThread);
    ASSERT_FALSE(scene->hasFlag(GAME_SCENE_FAILED)) << std::string(g_log.m_text, g_log.length());
    // Nothing of the stage left is found while the next one is being made, and nothing of the
    // next one until the main thread has installed it.
    EXPECT_EQ(early, 0);
    EXPECT_EQ(g_enemyManager, nullptr);
    EXPECT_EQ(g_bomb, nullptr);
    EXPECT_EQ(g_spellCard, nullptr);
    ASSERT_TRUE(scene->installStartUp());
    ASSERT_NE(g_enemyManager, nullptr);
    ASSERT_NE(g_bomb, nullptr);
    ASSERT_NE(g_spellCard, nullptr);
    for (int32_t f = 0; f < 60; ++f) {
        ASSERT_TRUE(runHeadlessFrame(0));
    }
    stopHeadlessGame();
    destroyAscii(g_asciiInf);
}

} // namespace
