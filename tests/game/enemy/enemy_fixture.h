// The enemy tests: real task lists and a sprite manager, the stage script served from an
// archive in memory, a bare player at (0, 400), a bomb and a spell card where a test asks for
// them, and the game scene's flags that the tests steer.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "anm/anm_manager.h"
#include "core/app/tasks.h"
#include "core/log/log.h"
#include "core/maths/maths.h"
#include "core/maths/rng.h"
#include "core/maths/timer.h"
#include "game/bare_game.h"
#include "game/bare_player.h"
#include "game/dialogue_stand_in.h"
#include "game/enemy/enemy_damage.h"
#include "game/enemy/enemy_manager.h"
#include "game/gamestate.h"
#include "game/item_pool.h"
#include "game/player/bomb.h"
#include "game/scene/game_scene.h"
#include "game/spell/spell_card.h"
#include "script_fixture.h"

namespace enemytest {

// The game around the enemies: a game scene whose flag word the tests set, and a bare player.
inline void installStandIns() {
    g_gameScene = std::make_unique<GameSceneInf>();
    (void)makeBarePlayer();
}

// A bomb object, running or not; a spell card with the flags (no sprites, no tasks).
inline void makeBomb(bool running) {
    g_bomb = std::make_unique<BombInf>();
    g_bomb->m_bombActive = running ? 1 : 0;
}
inline SpellCardInf* makeCard(uint32_t flags) {
    g_spellCard = std::make_unique<SpellCardInf>();
    g_spellCard->m_flags = flags;
    return g_spellCard.get();
}

class EnemyTest : public ::testing::Test {
protected:
    BareGameObjects m_bare;
    void SetUp() override {
        resetLogForTest();
        resetGameStateForTest();
        resetEnemiesForTest();
        setGameSpeed(1.0f);
        rngSeed(&g_gameRng, 1234);
        g_taskLists = std::make_unique<TaskListInf>();
        ASSERT_NE(createAnmManager(), nullptr);
        installStandIns();
        m_bare.make();
        m_bare.makeStage();
    }
    void TearDown() override {
        endStandInDialogue();
        itempool::destroyItemManagers();
        resetSpellCardForTest();
        resetBombForTest();
        resetEnemiesForTest();
        g_player.reset();
        g_gameScene.reset();
        destroyAnmManager();
        g_taskLists.reset();
        resetGameStateForTest();
        m_bare.free();
    }

    // The stage script from text, loaded by a new manager whose tasks run.
    EnemyManagerInf* start(const std::string& text) {
        archive.add("st.ecl", text);
        EnemyManagerInf* m = createEnemyManager("st.ecl");
        EXPECT_NE(m, nullptr);
        enableEnemyManagerTasks();
        return m;
    }
    EnemyInf* spawn(const char* sub, float x = 0.0f, float y = 100.0f, int32_t life = 100) {
        EnemySpawnInf s;
        s.x = x;
        s.y = y;
        s.life = life;
        return createEnemy(sub, &s);
    }
    // One frame of the calculation list.
    static void frame(int32_t n = 1) {
        for (int32_t i = 0; i < n; ++i) {
            (void)runCalcTasks();
        }
    }
    static int32_t count() { return g_enemyManager ? g_enemyManager->m_enemyCount : -1; }
    // Damage the player's areas deal once, to the first enemy that asks: an area over the whole
    // playfield that goes when it has dealt it.
    static void dealDamage(int32_t amount) {
        const Vec3 centre{0.0f, 224.0f, 0.0f};
        PlayerInf* p = g_player.get();
        PlayerDamageArea* a = damageAreaAt(p, addDamageArea(p, &centre, 1, amount, 1000.0f, 0.0f));
        a->m_cap = amount;
    }
    // The item manager (and the token manager) for the tests that check drops; without them a
    // drop makes nothing.
    void makeItemManagers(bool tokens = false) {
        itempool::makeItemManagers(archive.files, tokens);
    }

    MemoryArchive archive;
};

// A sub that waits for ever.
inline constexpr const char* kIdle = "sub idle\n    wait 100000\n    end\n";

} // namespace enemytest
