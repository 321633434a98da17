// The tables through which the game's modules ask each other: every slot holds a function from
// the start, and what is absent takes its absent path and is named once in the log.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/app/boundary.h"
#include "core/log/log.h"
#include "every_slot.h"
#include "game/enemy/enemy_peers.h"
#include "game/game_system.h"
#include "game/gamestate.h"
#include "game/hud/front_peers.h"
#include "game/item/item_links.h"
#include "game/player/player.h"
#include "game/scene/game_scene.h"

namespace {

class AnswerTables : public ::testing::Test {
protected:
    void SetUp() override { resetAll(); }
    void TearDown() override { resetAll(); }
    static void resetAll() {
        resetLogForTest();
        resetBoundaryForTest();
        resetEnemyPeers();
        resetItemLinks();
        resetFrontPeers();
        g_player.reset();
        g_gameScene.reset();
        g_specialMode = -1;
    }
};

TEST_F(AnswerTables, EverySlotStartsWithAFunction) {
    expectEverySlotHoldsAFunction(g_enemyPeers, "enemies");
    expectEverySlotHoldsAFunction(g_itemLinks, "item links");
    expectEverySlotHoldsAFunction(g_frontPeers, "front");
}

// What the game fills at start for the enemies: the special mode, the scene's copy of the stage
// section and the player's damage multiplier, which the enemies settle after their frame.
TEST_F(AnswerTables, TheGameAnswersTheEnemiesFromTheSpecialModeTheSceneAndThePlayer) {
    installGameSystemHooks();
    for (int32_t mode : {1, -1}) {
        g_specialMode = mode;
        EXPECT_EQ(g_enemyPeers.specialMode(), mode);
    }

    g_gameScene = std::make_unique<GameSceneInf>();
    g_enemyPeers.setSceneSection(41);
    EXPECT_EQ(g_gameScene->m_stageSection, 41);
    g_gameScene.reset();
    g_enemyPeers.setSceneSection(42);

    EXPECT_FLOAT_EQ(g_enemyPeers.playerDamageMultiplier(), 1.0f);
    g_enemyPeers.settlePlayerDamageMultiplier();
    g_player = std::make_unique<PlayerInf>();
    g_player->m_damageMultiplier = 1.5f;
    EXPECT_FLOAT_EQ(g_enemyPeers.playerDamageMultiplier(), 1.5f);
    g_enemyPeers.settlePlayerDamageMultiplier();
    EXPECT_NE(g_player->m_playerFlags & PLAYER_FLAG_SPEEDUP_SHOWN, 0u);
    EXPECT_FLOAT_EQ(g_player->m_damageMultiplier, 1.0f);
    g_enemyPeers.settlePlayerDamageMultiplier();
    EXPECT_EQ(g_player->m_playerFlags & PLAYER_FLAG_SPEEDUP_SHOWN, 0u);
}

} // namespace
