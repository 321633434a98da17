// The player tests: a sprite manager with a small player sprite file and shot file assembled in
// code, the player made on them, one live enemy in a stand-in enemy manager (focus and shooting
// need one); the item managers are made by the tests that check drops, the bomb by its own.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "anm/anm_file.h"
#include "anm/anm_manager.h"
#include "core/app/tasks.h"
#include "core/input/input.h"
#include "core/log/log.h"
#include "core/maths/maths.h"
#include "core/maths/numeric.h"
#include "core/maths/rng.h"
#include "core/maths/timer.h"
#include "core/sound/sound.h"
#include "datakit/anm_asm.h"
#include "datakit/sht_writer.h"
#include "game/bare_game.h"
#include "game/enemy/enemy_manager.h"
#include "game/gamestate.h"
#include "game/item_pool.h"
#include "game/pause/pause_menu.h"
#include "game/player/player.h"
#include "game/spell/spell_card.h"
#include "map_archive.h"

namespace playertest {

// Scripts 0-21 show image 0 and wait; interrupt 1 ends them two frames later.
inline constexpr const char* kPlayerAnm = R"(entry
  size 64 64
  format 5
  texture 64 64 5
    fill FFFFFFFF
  sprite 0 0 16 16
  script 0 22 1
    0 sprite 0
    0 wait
    0 label 1
    2 delete
    2 end
)";

// Speeds 4, 2, 3, 1.5 px; two levels; a cap of 100. Table 0 (level 0): a main shot on rate 2,
// phase 0 from the player; table 1 (level 1): that and a shot from option 1 on rate 5, phase 1;
// table 2 (level 2): nothing; focused tables 3-5 the same as 0-2.
inline constexpr const char* kPlayerSht = R"(levels 2
cap 100
speeds 4 2 3 1.5
option 0 0 -30 0 -20
option 1 -20 -4 -8 -16
option 2 20 -4 8 -16
table
  shot 2 0 10 0 -16 8 16 -1.5707964 10
table
  shot 2 0 10 0 -16 8 16 -1.5707964 10
  shot 5 1 6 0 -8 8 16 -1.5707964 8 option 1
table
table
  shot 2 0 10 0 -16 8 16 -1.5707964 10
table
  shot 2 0 10 0 -16 8 16 -1.5707964 10
  shot 5 1 6 0 -8 8 16 -1.5707964 8 option 1
table
)";

inline std::vector<uint8_t> assembleAnmText(const std::string& text) {
    std::vector<uint8_t> out;
    std::string error;
    EXPECT_TRUE(datakit::assembleAnm(text, ".", &out, &error)) << error;
    return out;
}

inline std::vector<uint8_t> assembleShtText(const std::string& text) {
    std::vector<uint8_t> out;
    std::string error;
    EXPECT_TRUE(datakit::assembleSht(text, &out, &error)) << error;
    return out;
}

// The play input of one frame.
inline void hold(uint32_t buttons) {
    g_playInput.m_previous = g_playInput.m_current;
    g_playInput.m_current = buttons;
    g_playInput.m_pressed = buttons & ~g_playInput.m_previous;
}

class PlayerTest : public testing::Test {
protected:
    void SetUp() override {
        resetLogForTest();
        resetGameStateForTest();
        resetPlayerForTest();
        resetEnemiesForTest();
        setGameSpeed(1.0f);
        rngSeed(&g_gameRng, 1234);
        resetSoundForTest();
        g_playInput = InputWordsInf{};
        g_taskLists = std::make_unique<TaskListInf>();
        ASSERT_NE(createAnmManager(), nullptr);
        setArchiveSource(&m_archive);
        m_archive.m_files["pl00.anm"] = assembleAnmText(kPlayerAnm);
        m_archive.m_files["pl00a.sht"] = assembleShtText(kPlayerSht);
        ASSERT_TRUE(loadPlayerAnm()) << g_log.m_text;
        g_gameState.m_run.m_lives = 2;
        g_gameState.m_run.m_bombs = 3;
        g_gameState.m_run.m_respawnBombs = 3;
        m_player = createPlayer();
        ASSERT_NE(m_player, nullptr) << g_log.m_text;
        g_enemyManager = std::make_unique<EnemyManagerInf>();
        addLiveEnemy();
        m_bare.make();
        m_bare.makeStage();
    }
    void TearDown() override {
        resetPauseMenuForTest();
        itempool::destroyItemManagers();
        destroyPlayer();
        delete m_enemy;
        g_enemyManager.reset();
        m_bare.free();
        // The lists' own shutdown frees the fades and other heap entries a bomb started.
        shutdownTaskLists();
        destroyAnmManager();
        setArchiveSource(nullptr);
        resetPlayerForTest();
        resetEnemiesForTest();
        resetSoundForTest();
        resetGameStateForTest();
        g_playInput = InputWordsInf{};
        setGameSpeed(1.0f);
    }

    bool loadPlayerAnm() {
        AnmFileInf* file = loadAnmSlot(ANM_SLOT_PLAYER, "pl00.anm");
        if (file == nullptr) {
            return false;
        }
        file->m_loadStep = 1;
        for (int i = 0; i < 100 && file->m_loadStep != 0; ++i) {
            if (!stepAnmSlots()) {
                return false;
            }
        }
        return file->ready();
    }

    // The player goes but its sprite file stays loaded (as for a retry), so that the next
    // creation does not wait for the main thread's texture steps; the shot file is read anew.
    // The retry flag stays on, so that a creation that fails keeps the file too.
    void keepSpriteFileAndDestroy() {
        g_gameState.m_playMode |= PLAY_MODE_RESTART_SAME_STAGE;
        destroyPlayer();
        g_cachedSht.reset();
        m_player = nullptr;
    }

    void addLiveEnemy() {
        m_enemy = new EnemyInf;
        m_enemy->m_id = 1;
        m_enemy->m_data.m_node.owner = m_enemy;
        g_enemyManager->m_head = g_enemyManager->m_tail = &m_enemy->m_data.m_node;
        g_enemyManager->m_enemyCount = 1;
    }

    // Frames of the player with the buttons held, the world sprites run after each.
    void frames(int32_t n, uint32_t buttons = 0) {
        for (int32_t i = 0; i < n; ++i) {
            hold(buttons);
            (void)updatePlayer(m_player);
            (void)updateWorldVms(g_anmManager.get());
        }
    }

    // A player in its normal state, past the focus and shooting delays.
    void settle() {
        m_player->m_state = PLAYER_NORMAL;
        frames(25);
    }

    int32_t liveBullets() const {
        int32_t n = 0;
        for (const PlayerBullet& b : m_player->m_bullets) {
            n += b.m_state != 0 ? 1 : 0;
        }
        return n;
    }

    MapArchive m_archive;
    BareGameObjects m_bare;
    PlayerInf* m_player = nullptr;
    EnemyInf* m_enemy = nullptr;
};

} // namespace playertest
