// The frame loop's meter runs every frame while the game scene's start-up builds the game on
// the worker thread. Under ThreadSanitizer this shows a read of what the start-up makes before
// the main thread has installed it: the meter's loop here takes none of the locks the start-up
// lets go of while it waits for the music, so nothing else orders the two threads meanwhile.
#include <gtest/gtest.h>

#include "anm/anm_file.h"
#include "app/frame_loop.h"
#include "core/app/thread.h"
#include "core/maths/timer.h"
#include "game/scene/game_scene.h"
#include "game/scene/sample_archive_fixture.h"
#include "game/spell/spell_card.h"
#include "platform/os/os.h"

namespace {

class StartUpMeter : public SampleArchiveTest {
protected:
    StartUpMeter() : SampleArchiveTest("qx09_start_up_meter") {}
};

TEST_F(StartUpMeter, TheMeterReadsTheSpellCardOnlyOnceTheStartUpHandedItOver) {
    g_freshGame = 1;
    g_gameState.m_run.m_stage = 1;
    g_gameState.setPlayMode(PLAY_KIND_NORMAL);
    g_nextScene = SCENE_NEW_GAME;
    GameSceneInf* scene = GameSceneInf::create(0);
    ASSERT_NE(scene, nullptr);
    float speed = 0.0f;
    bool cardSeen = false;
    while (!gameScenePublished()) {
        (void)stepAnmSlots();
        measureFrameRate();
        speed += globalGameSpeed();
        cardSeen = cardSeen || g_spellCard != nullptr;
        os::sleepMs(1);
    }
    EXPECT_GT(speed, 0.0f);
    stopThread(&g_workerThread);
    ASSERT_FALSE(scene->hasFlag(GAME_SCENE_FAILED)) << std::string(g_log.m_text, g_log.length());
    EXPECT_FALSE(cardSeen);
    EXPECT_EQ(g_spellCard, nullptr);
    ASSERT_TRUE(scene->installStartUp());
    ASSERT_NE(g_spellCard, nullptr);
    measureFrameRate();
    GameSceneInf::destroy();
}

} // namespace
