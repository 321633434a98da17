// The player: movement and focus, the playfield bounds, options by power, the hit tests, the
// hit window, death and respawn (with and without replay playback), and a damaged shot file.
#include <string>

#include "app/system_tasks.h"
#include "game/hud/front.h"
#include "game/laser/laser_kinds.h"
#include "game/player/player.h"
#include "game/scene/game_scene.h"
#include "player_fixture.h"

using namespace playertest;

namespace {

// Steps a live player object through frames and checks the fields it leaves behind. A test writes
// position, state, timers or power straight into the objects, then either runs frames with a
// button mask or calls a hit test directly, and reads the result back. The run state, pause menu,
// game scene and enemy manager are globals, so they must be in place before the frames that read
// them run.
constexpr uint32_t U = INPUT_UP;
constexpr uint32_t D = INPUT_DOWN;
constexpr uint32_t L = INPUT_LEFT;
constexpr uint32_t R = INPUT_RIGHT;

// The table holds all 16 combinations of the four buttons. Up with down moves down, but with left
// or right held too the up diagonal wins: U | D gives (0, 4), while U | D | L gives (-3, -3).
TEST_F(PlayerTest, EachDirectionMovesAtItsSpeedWithoutNormalising) {
    struct Case {
        uint32_t buttons;
        float dx, dy; // unfocused, px
    };
    // Down beats up and left beats right; the diagonal speed is used as it stands.
    const Case cases[] = {
        {0, 0, 0},          {U, 0, -4},          {D, 0, 4},          {L, -4, 0},
        {R, 4, 0},          {U | L, -3, -3},     {U | R, 3, -3},     {D | L, -3, 3},
        {D | R, 3, 3},      {U | D, 0, 4},       {L | R, -4, 0},     {U | D | L, -3, -3},
        {U | D | R, 3, -3}, {U | L | R, -3, -3}, {D | L | R, -3, 3}, {U | D | L | R, -3, -3},
    };
    settle();
    for (bool focused : {false, true}) {
        for (const Case& c : cases) {
            // Each case starts from the same point and runs a single frame, so the offset is
            // exactly one frame's step.
            setPlayerPosition(m_player, 0.0f, 224.0f);
            frames(1, c.buttons | (focused ? INPUT_SLOW : 0u));
            const bool diagonal = c.dx != 0 && c.dy != 0;
            const float scale = !focused ? 1.0f : diagonal ? 0.5f : 0.5f;
            EXPECT_EQ(m_player->m_isFocused, focused ? 1 : 0);
            EXPECT_FLOAT_EQ(m_player->m_pos.x, c.dx * scale) << c.buttons << " " << focused;
            EXPECT_FLOAT_EQ(m_player->m_pos.y, 224.0f + c.dy * scale)
                << c.buttons << " " << focused;
        }
    }
}

TEST_F(PlayerTest, ThePlayerNeverLeavesThePlayfield) {
    settle();
    setGameSpeed(3.0f);
    struct Case {
        uint32_t buttons;
        float x, y;
    };
    const Case cases[] = {{L, -184, -1}, {R, 184, -1}, {U, -1, 32}, {D, -1, 432}};
    for (const Case& c : cases) {
        // Each row starts where the last one stopped, so R has to cross all 368 px from -184 to
        // 184. Even at 4 px a frame, 200 frames would cover 800 px.
        frames(200, c.buttons);
        if (c.x != -1) {
            EXPECT_FLOAT_EQ(m_player->m_pos.x, c.x);
        }
        if (c.y != -1) {
            EXPECT_FLOAT_EQ(m_player->m_pos.y, c.y);
        }
    }
    setGameSpeed(1.0f);
}

TEST_F(PlayerTest, FocusNeedsALiveEnemyAndFourFramesOfTheStage) {
    // The state is set by hand and no frames are run first, because the first two checks depend on
    // the frame count: three frames leave focus off, five turn it on.
    m_player->m_state = PLAYER_NORMAL;
    frames(3, INPUT_SLOW);
    EXPECT_EQ(m_player->m_isFocused, 0);
    frames(2, INPUT_SLOW);
    EXPECT_EQ(m_player->m_isFocused, 1);
    m_enemy->m_data.m_flags |= ENEMY_HIDDEN | 0x10;
    frames(1, INPUT_SLOW);
    EXPECT_EQ(m_player->m_isFocused, 0);
    m_enemy->m_data.m_flags = 0;
    // The global is null for one frame while saved keeps the manager alive. The check is an
    // EXPECT, so even a failure reaches the line that moves it back.
    std::unique_ptr<EnemyManagerInf> saved = std::move(g_enemyManager);
    frames(1, INPUT_SLOW);
    EXPECT_EQ(m_player->m_isFocused, 0);
    g_enemyManager = std::move(saved);
}

TEST_F(PlayerTest, OptionsArePlacedByPowerLevel) {
    settle();
    setPlayerPosition(m_player, 0.0f, 300.0f);
    struct Case {
        int32_t power;
        int32_t count;
        float offsets[2][2];
    };
    // The last row goes down from 200 to 100, so the second option must be switched off again. 150
    // gives one option, as 100 does: a part level adds none.
    const Case cases[] = {
        {0, 0, {}}, {150, 1, {{0, -30}}}, {200, 2, {{-20, -4}, {20, -4}}}, {100, 1, {{0, -30}}}};
    for (const Case& c : cases) {
        g_gameState.m_run.m_power = c.power;
        setOptionsByPower(m_player);
        EXPECT_EQ(m_player->m_optionCount, c.count) << c.power;
        for (int32_t k = 0; k < kPlayerOptionCount; ++k) {
            const PlayerOption& o = m_player->m_options[k];
            EXPECT_EQ(o.m_active, k < c.count ? 2 : 0) << c.power << " " << k;
            if (k < c.count) {
                // Positions are whole numbers of 1/128 px: with the player at (0, 300), the offset
                // (20, -4) becomes 20 * 128 = 2560 and 296 * 128 = 37888.
                EXPECT_EQ(o.m_x, floatToInt(c.offsets[k][0] * 128.0f)) << c.power;
                EXPECT_EQ(o.m_y, floatToInt((300.0f + c.offsets[k][1]) * 128.0f)) << c.power;
                EXPECT_NE(getVmById(o.m_vm), nullptr);
            }
            // Only full power (level 2 of 2) shows the full-power sprites.
            EXPECT_EQ(getVmById(o.m_fullPowerVm) != nullptr, c.power == 200 && k < c.count)
                << c.power << " " << k;
        }
    }
}

// Sprites that dim on interrupt 3 and light again on 2.
std::string fadingPlayerAnm() {
    // Each alpha is followed by a wait, so it holds until the next interrupt. All 22 scripts are
    // alike, so it does not matter which one a sprite runs.
    std::string text = "entry\n  size 64 64\n  format 5\n  texture 64 64 5\n    fill FFFFFFFF\n"
                       "  sprite 0 0 16 16\n";
    for (int32_t i = 0; i < 22; ++i) {
        text += "  script " + std::to_string(i) +
                "\n    0 sprite 0\n    0 wait\n    0 label 3\n    0 alpha 64\n    0 wait\n"
                "    0 label 2\n    0 alpha 255\n    0 wait\n    0 label 1\n    2 delete\n"
                "    2 end\n";
    }
    return text;
}

TEST_F(PlayerTest, TheStageClearDimsBothSpritesOfEveryOptionAndTheNextStageLightsThem) {
    // The player has to go before its sprite file is replaced, and m_player is taken anew because
    // the old pointer refers to the destroyed object.
    destroyPlayer();
    m_archive.m_files["pl00.anm"] = assembleAnmText(fadingPlayerAnm());
    ASSERT_TRUE(loadPlayerAnm()) << g_log.m_text;
    m_player = createPlayer();
    ASSERT_NE(m_player, nullptr) << g_log.m_text;
    settle();
    g_gameState.m_run.m_power = 200;
    setOptionsByPower(m_player);
    // An ASSERT in here leaves only the lambda: it keeps a null vm from being read, and the test
    // goes on with its next step.
    const auto alphas = [this](uint8_t want, const char* when) {
        for (int32_t k = 0; k < 2; ++k) {
            const PlayerOption& o = m_player->m_options[k];
            for (AnmVmId id : {o.m_vm, o.m_fullPowerVm}) {
                const AnmVmInf* vm = getVmById(id);
                ASSERT_NE(vm, nullptr) << when << " " << k;
                EXPECT_EQ(vm->m_colour1.a, want) << when << " " << k;
            }
        }
    };
    fadePlayerSprites();
    EXPECT_NE(m_player->m_playerFlags & PLAYER_FLAG_STAGE_END, 0u);
    frames(1);
    alphas(64, "cleared");
    resetPlayer(m_player);
    frames(1);
    alphas(255, "next stage");
}

TEST_F(PlayerTest, CircleHitsGrazesAndMisses) {
    struct Case {
        float distance, radius;
        int32_t invuln, state, grazeOnly;
        // 0 is a miss, 1 a hit and 2 a graze. An invulnerable player still gives 1, so hit records
        // separately whether the hit window opened.
        int32_t result;
        bool hit;
    };
    // Sizes add as squares: a hit needs distance squared below radius squared + 9, and a graze
    // uses the reach, 43 for small circles, in place of the 3. At radius 150 the reach is 63 and
    // the limit 22500 + 3969 = 26469, so 160 (25600) grazes and 163 (26569) misses.
    const Case cases[] = {
        {0, 2, 0, PLAYER_NORMAL, 0, 1, true},
        {3.5f, 2, 0, PLAYER_NORMAL, 0, 1, true},  // 12.25 < 9 + 4
        {3.7f, 2, 0, PLAYER_NORMAL, 0, 2, false}, // just outside: a graze
        {30, 20, 0, PLAYER_NORMAL, 0, 2, false},  // 40 + 3 reaches past 30
        {42.9f, 0, 0, PLAYER_NORMAL, 0, 2, false},
        {43.1f, 0, 0, PLAYER_NORMAL, 0, 0, false},
        // Past a radius of 100 the reach grows with it: 150 / 2.5 + 3.
        {160, 150, 0, PLAYER_NORMAL, 0, 2, false},
        {163, 150, 0, PLAYER_NORMAL, 0, 0, false},
        {0, 2, 10, PLAYER_NORMAL, 0, 1, false}, // invulnerable: 1 without a death
        {0, 2, 0, PLAYER_DYING, 0, 0, false},
        {0, 2, 0, PLAYER_ENTERING, 0, 1, true},
        {0, 2, 0, PLAYER_NORMAL, 1, 2, false},
    };
    for (const Case& c : cases) {
        setPlayerPosition(m_player, 0.0f, 400.0f);
        m_player->m_state = c.state;
        setTimer(&m_player->m_invulnTimer, c.invuln);
        const Vec3 at{c.distance, 400.0f, 0.0f};
        EXPECT_EQ(hitTestCircle(&at, c.radius, c.grazeOnly), c.result) << c.distance;
        EXPECT_EQ(m_player->m_state == PLAYER_HIT_WINDOW, c.hit) << c.distance;
    }
}

TEST_F(PlayerTest, RotatedBoxHitsGrazesAndMisses) {
    struct Case {
        // The origin is the middle of the box's short end, and the length runs from there along
        // the angle. From (-50, 390) at angle 0 the box covers y 385 to 395, which leaves the
        // player 5 px off its side: a graze. From (10, 400) he is 10 px behind the end, also a
        // graze. At kPi / 2 it runs down the screen from y 350 to 450, through him.
        float ox, oy, angle;
        int32_t invuln;
        int32_t result;
    };
    // A box 100 long and 10 wide; the player at (0, 400).
    const Case
        cases[] =
            {
                {-50, 400, 0, 0, 1},  {-50, 390, 0, 0, 2}, {-50, 370, 0, 0, 0},
                {10, 400, 0, 0, 2},   {30, 400, 0, 0, 0},  {0, 350, kPi / 2, 0, 1},
                {-50, 400, 0, 10, 0}, // a laser does not touch an invulnerable player
            };
    for (const Case& c : cases) {
        setPlayerPosition(m_player, 0.0f, 400.0f);
        m_player->m_state = PLAYER_NORMAL;
        setTimer(&m_player->m_invulnTimer, c.invuln);
        const Vec3 origin{c.ox, c.oy, 0.0f};
        EXPECT_EQ(hitTestRotatedBox(&origin, 100.0f, 10.0f, c.angle, 0), c.result)
            << c.ox << "," << c.oy;
    }
}

// The enemies' frame ends by settling the multiplier: the speed-up mark from it, then 1.
TEST(PlayerDamageMultiplier, SettlesAfterTheEnemiesFrame) {
    resetPlayerForTest();
    g_player = std::make_unique<PlayerInf>();
    g_player->m_damageMultiplier = 1.5f;
    EXPECT_FLOAT_EQ(playerDamageMultiplier(), 1.5f);
    settlePlayerDamageMultiplier();
    EXPECT_NE(g_player->m_playerFlags & PLAYER_FLAG_SPEEDUP_SHOWN, 0u);
    EXPECT_FLOAT_EQ(g_player->m_damageMultiplier, 1.0f);
    // The multiplier is back at 1, so this call takes the mark off: it stays only if the
    // multiplier is raised again before each settling.
    settlePlayerDamageMultiplier();
    EXPECT_EQ(g_player->m_playerFlags & PLAYER_FLAG_SPEEDUP_SHOWN, 0u);
    resetPlayerForTest();
}

TEST_F(PlayerTest, DeathDropsItemsAndThePlayerRespawnsInvulnerable) {
    itempool::makeItemManagers(m_archive.m_files, true);
    settle();
    ASSERT_NE(PauseMenuInf::create(), nullptr);
    g_gameState.m_run.m_power = 200;
    // With no bombs left, the 3 read after the death can only come from a refill.
    g_gameState.m_run.m_bombs = 0;
    setOptionsByPower(m_player);
    hitPlayer(m_player);
    frames(9);
    ASSERT_EQ(m_player->m_state, PLAYER_DYING);
    EXPECT_EQ(g_gameState.m_run.m_lives, 1);
    EXPECT_EQ(g_gameState.m_run.m_bombs, 3);
    EXPECT_EQ(m_player->m_optionCount, 0);
    // Dying lasts 30 frames. By the 29th frame after the first check the power has dropped by 50,
    // the items are out and one option is back, since 150 still reaches the first level. The frame
    // after that starts the entry.
    frames(29);
    ASSERT_EQ(m_player->m_state, PLAYER_DYING);
    EXPECT_EQ(g_gameState.m_run.m_power, 150);
    // Seven power items and two tokens (kind 16 goes to the token manager).
    EXPECT_EQ(itempool::kindsMade(), (std::vector<int32_t>(7, ITEM_POWER)));
    EXPECT_EQ(g_spiritInf->m_tokenCount, 2);
    EXPECT_EQ(m_player->m_optionCount, 1);
    frames(1);
    EXPECT_EQ(m_player->m_state, PLAYER_ENTERING);
    // 480 is below the bound of 432 that holds in normal play: the player comes in from under it
    // and rises 80 px to 400.
    EXPECT_FLOAT_EQ(m_player->m_pos.y, 480.0f);
    EXPECT_EQ(m_player->m_invulnTimer.cur, 279);
    // The blast at the place of death clears the way.
    const PlayerDamageArea* blast = damageAreaAt(m_player, m_player->m_areaCursor + 1);
    ASSERT_NE(blast, nullptr);
    EXPECT_EQ(blast->m_damage, 150);
    EXPECT_TRUE((blast->m_flags & AREA_CIRCLE) != 0);
    frames(60);
    EXPECT_EQ(m_player->m_state, PLAYER_NORMAL);
    EXPECT_FLOAT_EQ(m_player->m_pos.y, 400.0f);
    EXPECT_EQ(g_pauseMenu->m_state, PAUSE_CLOSED);
    resetPauseMenuForTest();
}

TEST_F(PlayerTest, TheLastDeathOpensTheGameOverMenuOutsidePlayback) {
    for (bool playback : {false, true}) {
        settle();
        // The game scene says whether a replay plays back.
        g_gameScene = std::make_unique<GameSceneInf>();
        g_gameScene->m_isReplay = playback ? 1 : 0;
        ASSERT_NE(PauseMenuInf::create(), nullptr);
        g_gameState.m_run.m_lives = 0;
        hitPlayer(m_player);
        // Nine frames up to the dying state and 30 more: the frame on which a player with lives
        // left would start to come back.
        frames(9 + 30);
        EXPECT_EQ(g_pauseMenu->m_state, playback ? PAUSE_CLOSED : PAUSE_GAME_OVER);
        EXPECT_EQ(g_gameState.m_run.m_lives, -1);
        // The next pass needs a player who can be hit again, and it creates its own menu.
        m_player->m_state = PLAYER_NORMAL;
        resetPauseMenuForTest();
    }
}

TEST_F(PlayerTest, TheLastDeathInAReplayBringsThePlayerBack) {
    // In a replay the last death opens no game over, which would end the playback at once: the
    // player comes back and the replay plays on.
    g_gameScene = std::make_unique<GameSceneInf>();
    g_gameScene->m_isReplay = 1;
    settle();
    ASSERT_NE(PauseMenuInf::create(), nullptr);
    const int32_t scene = g_nextScene.load();
    g_gameState.m_run.m_lives = 0;
    hitPlayer(m_player);
    frames(9 + 32);
    EXPECT_EQ(g_pauseMenu->m_state, PAUSE_CLOSED);
    EXPECT_EQ(g_nextScene.load(), scene);
    EXPECT_EQ(m_player->m_state, PLAYER_ENTERING);
    EXPECT_EQ(g_gameState.m_run.m_lives, -1);
    resetPauseMenuForTest();
    g_gameScene.reset();
}

TEST_F(PlayerTest, ADamagedShotFileRefusesThePlayer) {
    keepSpriteFileAndDestroy();
    std::vector<uint8_t> bad = assembleShtText(kPlayerSht);
    bad[0x20] = 9; // levels
    m_archive.m_files["pl00a.sht"] = bad;
    resetLogForTest();
    EXPECT_EQ(createPlayer(), nullptr);
    EXPECT_EQ(g_player, nullptr);
    const std::string log = g_log.m_text;
    EXPECT_NE(log.find("pl00a.sht"), std::string::npos) << log;
    EXPECT_NE(log.find("自機データが見つかりません"), std::string::npos) << log;
    m_archive.m_files.erase("pl00a.sht");
    EXPECT_EQ(createPlayer(), nullptr);
}

TEST_F(PlayerTest, AReplaysRunStateCannotPickATableOrCharacterThatIsNotThere) {
    settle();
    // Power this far out must be held to a level that exists: 100000 still gives two options, and
    // -500 gives none.
    g_gameState.m_run.m_power = 100000;
    setOptionsByPower(m_player);
    EXPECT_EQ(m_player->m_optionCount, 2);
    frames(20, INPUT_SHOT);
    g_gameState.m_run.m_power = -500;
    setOptionsByPower(m_player);
    EXPECT_EQ(m_player->m_optionCount, 0);
    frames(20, INPUT_SHOT);
    keepSpriteFileAndDestroy();
    // The character is looked up when a player is created, so the old player is destroyed first.
    g_gameState.m_run.m_character = 7;
    EXPECT_EQ(createPlayer(), nullptr);
}

} // namespace
