// A game of the sample stage from the built archive, played headless from scripted input,
// recorded, saved, loaded and watched again: the state hash agrees on every frame.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "anm/anm_capture.h"
#include "anm/anm_draw.h"
#include "anm/anm_env.h"
#include "anm/anm_file.h"
#include "anm/anm_manager.h"
#include "anm/anm_render.h"
#include "anm/anm_system.h"
#include "anm/anm_texture.h"
#include "anm/anm_transform.h"
#include "anm/ascii.h"
#include "anm/draw_stages.h"
#include "anm/effect.h"
#include "anm/effect_data.h"
#include "anm/fade.h"
#include "app/app.h"
#include "app/system_tasks.h"
#include "core/app/frame.h"
#include "core/app/frame_order.h"
#include "core/app/system.h"
#include "core/app/tasks.h"
#include "core/draw/camera.h"
#include "core/draw/gdi_text.h"
#include "core/maths/maths.h"
#include "core/maths/rng.h"
#include "game/anm_slot_load.h"
#include "game/bullet/bullet_manager.h"
#include "game/enemy/enemy_manager.h"
#include "game/fade_list.h"
#include "game/gamestate.h"
#include "game/headless_game.h"
#include "game/help/help.h"
#include "game/hud/front.h"
#include "game/item/item_manager.h"
#include "game/laser/laser.h"
#include "game/msg/msg.h"
#include "game/name_entry.h"
#include "game/pause/pause_menu.h"
#include "game/pause/pause_menu_common.h"
#include "game/player/bomb.h"
#include "game/player/player.h"
#include "game/replay/headless_run.h"
#include "game/replay/replay.h"
#include "game/scene/drawn_frame.h"
#include "game/scene/game_scene.h"
#include "game/scene/sample_archive_fixture.h"
#include "game/scene/spell_practice_run.h"
#include "game/scene/state_hash.h"
#include "game/scorefile.h"
#include "game/spell/spell_card.h"
#include "param_name.h"
#include "platform/gfx/headless.h"
#include "platform/os/os.h"
#include "selected_fonts.h"

namespace {

namespace fs = std::filesystem;

constexpr int32_t kFrames = 3000;

// Shot in bursts, sways left and right, slows now and then and taps bomb.
uint32_t scriptedInput(int32_t frame) {
    uint32_t word = (frame / 40) % 3 != 2 ? INPUT_SHOT : 0u;
    word |= (frame / 23) % 2 == 0 ? INPUT_LEFT : INPUT_RIGHT;
    if ((frame / 150) % 4 == 1) {
        word |= INPUT_SLOW;
    }
    if (frame % 397 == 100) {
        word |= INPUT_BOMB;
    }
    return word;
}

class SampleGame : public SampleArchiveTest {
protected:
    SampleGame() : SampleArchiveTest("qx09_sample_game") {}

    // The hash of every frame until the game ends or kFrames have run.
    static std::vector<uint64_t> play(bool live) {
        std::vector<uint64_t> hashes;
        for (int32_t f = 0; f < kFrames; ++f) {
            const bool going = runHeadlessFrame(live ? scriptedInput(f) : 0u);
            hashes.push_back(hashGameState());
            if (!going) {
                break;
            }
        }
        return hashes;
    }

    // A live game of stage 1 with this character and shot type.
    static void startGameAs(int32_t character, int32_t shotType) {
        g_gameState.m_run.m_stage = 1;
        g_gameState.m_run.m_character = character;
        g_gameState.m_run.m_shotType = shotType;
        g_gameState.setPlayMode(PLAY_KIND_NORMAL);
        ASSERT_TRUE(startHeadlessGame(0)) << std::string(g_log.m_text, g_log.length());
    }

    // A live game of stage 1, left to run the frames without input.
    static void startIdleGame(int32_t frames) {
        g_gameState.m_run.m_stage = 1;
        g_gameState.setPlayMode(PLAY_KIND_NORMAL);
        ASSERT_TRUE(startHeadlessGame(0)) << std::string(g_log.m_text, g_log.length());
        for (int32_t f = 0; f < frames; ++f) {
            ASSERT_TRUE(runHeadlessFrame(0));
        }
    }
};

TEST_F(SampleGame, RecordedSampleStagePlaysBackToTheSameHashOnEveryFrame) {
    g_gameState.m_run.m_stage = 1;
    g_gameState.setPlayMode(PLAY_KIND_NORMAL);
    ASSERT_TRUE(startHeadlessGame(0)) << std::string(g_log.m_text, g_log.length());
    const std::vector<uint64_t> recorded = play(true);
    ASSERT_NE(g_replay, nullptr);
    ASSERT_EQ(g_replay->saveReplay("qx09_01.rpy", "ABC", 0, 0), 0);
    stopHeadlessGame();
    // Enemies and bullets must have moved the hash, or the comparison proves nothing.
    ASSERT_GT(recorded.size(), 1000u);
    EXPECT_NE(recorded[100], recorded[1000]);

    resetGameStateForTest();
    resetInputForTest();
    g_gameState.m_run.m_stage = 1;
    std::snprintf(g_replayFileName, sizeof g_replayFileName, "%s", "qx09_01.rpy");
    ASSERT_TRUE(startHeadlessGame(1)) << std::string(g_log.m_text, g_log.length());
    const std::vector<uint64_t> played = play(false);
    ASSERT_GE(played.size(), recorded.size());
    for (size_t f = 0; f < recorded.size(); ++f) {
        ASSERT_EQ(played[f], recorded[f]) << "frame " << f;
    }
}

// Flips the lowest bit of a field of numbers: its value changes, and flipping again restores it.
template <typename T>
std::function<void()> flipOf(T* field) {
    static_assert(std::is_trivially_copyable_v<T>);
    return [field] {
        unsigned char raw[sizeof(T)];
        std::memcpy(raw, field, sizeof raw);
        raw[0] ^= 1u;
        std::memcpy(field, raw, sizeof raw);
    };
}

// The game speed's lowest bit flipped through the timer module, which keeps the speed.
void flipGameSpeed() {
    float speed = globalGameSpeed();
    flipOf (&speed)();
    setGameSpeed(speed);
}

// Every subsystem that a later frame depends on is in the hash, under its own part: a change
// the old hash missed (an item's or a bullet's velocity, an enemy's variable, a sprite's scale,
// the game speed, the bounce area, the options' trail, a fade's timer, an effect's block, a
// sprite no object holds, the clear banner's timer, the next laser's id) changes that part and the
// whole on that frame, and nothing else.
TEST_F(SampleGame, TheHashSeesEveryPartOfTheStateUnderItsOwnName) {
    g_gameState.m_run.m_stage = 1;
    g_gameState.setPlayMode(PLAY_KIND_NORMAL);
    ASSERT_TRUE(startHeadlessGame(0)) << std::string(g_log.m_text, g_log.length());
    auto firstItem = []() -> ItemInf* {
        for (int32_t i = 0; g_itemManager != nullptr && i < kItemCount; ++i) {
            if (g_itemManager->m_items[i].m_state != ITEM_FREE) {
                return &g_itemManager->m_items[i];
            }
        }
        return nullptr;
    };
    auto firstBullet = []() -> BulletInf* {
        const BulletNode* n = g_bulletManager->m_activeList.next;
        return n != nullptr ? n->owner : nullptr;
    };
    auto firstEnemy = []() -> EnemyInf* {
        return g_enemyManager->m_head != nullptr ? g_enemyManager->m_head->owner : nullptr;
    };
    // Until enemies, bullets and items are all about.
    for (int32_t f = 0; f < kFrames && (firstItem() == nullptr || firstBullet() == nullptr ||
                                        firstEnemy() == nullptr);
         ++f) {
        ASSERT_TRUE(runHeadlessFrame(scriptedInput(f)));
    }
    ASSERT_NE(firstItem(), nullptr);
    ASSERT_NE(firstBullet(), nullptr);
    ASSERT_NE(firstEnemy(), nullptr);
    // The last damage area is unused; in use, its fields count.
    PlayerDamageArea& area = g_player->m_areas[kPlayerAreaCount - 1];
    const uint32_t areaFlags = area.m_flags;
    area.m_flags |= 1u;
    // A shake, a burst of sparks and a disc, as enemies and their sprites start them; no
    // gameplay object holds the sparks' or the disc's sprite.
    FadeInf* shake = createFade(FADE_SHAKE_ENVELOPE, 4, 10, 10, 10, 0);
    ASSERT_NE(shake, nullptr);
    const Vec3 at{192.0f, 200.0f, 0.0f};
    AnmVmId sparksId = 0;
    ASSERT_NE(EffectManagerInf::spawn(&sparksId, EFFECT_SPARKS, &at, nullptr), 0u);
    SparkEffectData* sparks = effectData<SparkEffectData>(getVmById(sparksId));
    ASSERT_NE(sparks, nullptr);
    AnmVmId discId = 0;
    AnmVmInf* disc = nullptr;
    ASSERT_NE(createVm(effectFile(0), &discId, 0, -1, &disc), 0u);
    startVmDiscEffect(disc);
    DiscEffectData* discData = effectData<DiscEffectData>(disc);
    ASSERT_NE(discData, nullptr);
    struct Case {
        StatePart part;
        const char* what;
        std::function<void()> flip;
    };
    const Case cases[] = {
        {StatePart::Items, "item velocity", flipOf(&firstItem()->m_vel.x)},
        {StatePart::Items, "item sprite scale", flipOf(&firstItem()->m_vm.m_scale.x)},
        {StatePart::Bullets, "bullet velocity", flipOf(&firstBullet()->m_vel.y)},
        {StatePart::Bullets, "bullet transform", flipOf(&firstBullet()->m_exState.m_accel)},
        {StatePart::Bullets, "bounce area", flipOf(&g_bulletManager->m_bounceArea.y)},
        {StatePart::Bullets, "graze history", flipOf(&g_bulletManager->m_grazeHistory[7])},
        {StatePart::Bullets, "no-spawn radius", flipOf(&g_bulletManager->m_noSpawnRadius)},
        {StatePart::Enemies, "enemy variable", flipOf(&firstEnemy()->m_data.m_floats[5])},
        {StatePart::Enemies, "enemy motion", flipOf(&firstEnemy()->m_data.m_absMotion.m_speed)},
        {StatePart::Enemies, "enemy emitter", flipOf(&firstEnemy()->m_data.m_shooters[3].m_angle1)},
        {StatePart::Enemies, "enemy script clock", flipOf(&firstEnemy()->m_mainContext.m_time)},
        {StatePart::Player, "option aim", flipOf(&g_player->m_options[0].m_aimAngle)},
        {StatePart::Player, "damage area", flipOf(&area.m_radius)},
        {StatePart::Player, "player sprite", flipOf(&g_player->m_vm.m_rotation.z)},
        {StatePart::Player, "position history", flipOf(&g_player->m_history[20][1])},
        {StatePart::Run, "credits", flipOf(&g_gameState.m_credits)},
        {StatePart::Scene, "game speed", flipGameSpeed},
        {StatePart::Scene, "scene frame timer", flipOf(&g_gameScene->m_frameTimer.curF)},
        {StatePart::Scene, "scene end count", flipOf(&g_gameScene->m_endCount)},
        {StatePart::Scene, "scene flags", [] { g_gameScene->m_flags.fetch_xor(0x100000u); }},
        {StatePart::Scene, "shake timer", flipOf(&shake->m_timer.cur)},
        {StatePart::Scene, "display clear timer", flipOf(&g_frontInf->m_clearTimer.cur)},
        {StatePart::Scene, "display flags", flipOf(&g_frontInf->m_flags)},
        {StatePart::Lasers, "laser next id", flipOf(&g_laserManager->m_nextId)},
        {StatePart::Sprites, "sparks block", flipOf(&sparks->m_goals[3].x)},
        {StatePart::Sprites, "disc block", flipOf(&discData->m_radii[9])},
        {StatePart::Sprites, "listed sprite", flipOf(&disc->m_position.x)},
    };
    for (const Case& c : cases) {
        const auto before = hashGameStateParts();
        const uint64_t whole = hashGameState();
        c.flip();
        const auto after = hashGameStateParts();
        EXPECT_NE(hashGameState(), whole) << c.what;
        for (int32_t i = 0; i < kStatePartCount; ++i) {
            EXPECT_EQ(before[i] != after[i], static_cast<int32_t>(c.part) == i)
                << c.what << ": " << statePartName(static_cast<StatePart>(i));
        }
        c.flip();
        EXPECT_EQ(hashGameStateParts(), before) << c.what;
    }
    area.m_flags = areaFlags;
    const RngInf effects = g_effectRng;
    const uint64_t whole = hashGameState();
    (void)rngNext16(&g_effectRng);
    EXPECT_NE(hashGameState(), whole) << "the effect generator";
    g_effectRng = effects;
    deleteFade(shake);
    stopHeadlessGame();
}

// Each player moves and shoots in its own way: a replay handed over from its header is
// watched with the player, shot type and difficulty it recorded, whatever the last game was.
TEST_F(SampleGame, AReplayHandedOverFromItsHeaderPlaysBackInItsOwnCharacterAndDifficulty) {
    struct Case {
        int32_t character, shotType, difficulty;
    };
    for (const Case c : {Case{1, 1, 2}, Case{2, 2, 3}}) {
        resetGameStateForTest();
        resetInputForTest();
        RunStateInf& run = g_gameState.m_run;
        run.m_stage = 1;
        run.m_character = c.character;
        run.m_shotType = c.shotType;
        run.m_difficulty = c.difficulty;
        g_gameState.setPlayMode(PLAY_KIND_NORMAL);
        ASSERT_TRUE(startHeadlessGame(0)) << std::string(g_log.m_text, g_log.length());
        std::vector<uint64_t> recorded;
        for (int32_t f = 0; f < 600 && runHeadlessFrame(scriptedInput(f)); ++f) {
            recorded.push_back(hashGameState());
        }
        ASSERT_EQ(g_replay->saveReplay("qx09_03.rpy", "ABC", 0, 0), 0);
        stopHeadlessGame();

        resetGameStateForTest();
        resetInputForTest();
        const std::unique_ptr<ReplayInf> header = loadReplayInfo("qx09_03.rpy");
        ASSERT_NE(header, nullptr);
        ASSERT_TRUE(handOverReplay(*header, firstReplayStage(*header)));
        EXPECT_EQ(run.m_character, c.character);
        ASSERT_TRUE(startHeadlessGame(1)) << std::string(g_log.m_text, g_log.length());
        for (size_t f = 0; f < recorded.size(); ++f) {
            ASSERT_TRUE(runHeadlessFrame(0));
            ASSERT_EQ(hashGameState(), recorded[f])
                << "frame " << f << " of " << c.character << c.shotType << c.difficulty;
        }
        stopHeadlessGame();
    }
}

TEST(ReplayHandOver, AHeaderNamingNoSuchStageOrPlayerIsRefusedAndChangesNothing) {
    resetGameStateForTest();
    ReplayInf header;
    header.m_info = std::make_unique<ReplayInfo>();
    header.m_stageRecords[2] = std::make_unique<ReplayStage>();
    header.m_fileName = "qx09_05.rpy";
    struct Case {
        const char* what;
        int32_t character, shotType, difficulty, stage;
    };
    const Case cases[] = {{"stage not held", 0, 0, 1, 1},
                          {"stage past the table", 0, 0, 1, 9},
                          {"character 3", 3, 0, 1, 2},
                          {"shot type -1", 0, -1, 1, 2},
                          {"difficulty 7", 0, 0, 7, 2}};
    for (const Case& c : cases) {
        header.m_info->m_character = c.character;
        header.m_info->m_shotType = c.shotType;
        header.m_info->m_difficulty = c.difficulty;
        EXPECT_FALSE(handOverReplay(header, c.stage)) << c.what;
        EXPECT_EQ(g_gameState.m_run.m_stage, 0) << c.what;
        EXPECT_EQ(g_gameState.m_run.m_character, 0) << c.what;
    }
    header.m_info->m_character = 2;
    header.m_info->m_shotType = 1;
    header.m_info->m_difficulty = 3;
    header.m_info->m_kind = kReplayKindSpellPractice;
    header.m_info->m_spellId = 42;
    ASSERT_TRUE(handOverReplay(header, firstReplayStage(header)));
    EXPECT_EQ(g_gameState.m_run.m_stage, 2);
    EXPECT_EQ(g_currentStageRecord, &g_stageRecords[2]);
    EXPECT_STREQ(g_replayFileName, "qx09_05.rpy");
    EXPECT_TRUE(g_gameState.isSpellPractice());
    EXPECT_EQ(g_gameState.m_run.m_spellId, 42);
    resetReplayForTest();
    resetGameStateForTest();
}

} // namespace

namespace {

TEST_F(SampleGame, TheDisplayShowsItsPanelAndIconsBesideThePlayfield) {
    // The text overlay, whose file holds the banner's digits.
    ASSERT_TRUE(loadAnmSlotReady(ANM_SLOT_ASCII, "ascii.anm"));
    ASSERT_NE(createAscii(), nullptr);
    ASSERT_NO_FATAL_FAILURE(startIdleGame(60));
    ASSERT_NE(g_frontInf, nullptr);
    AnmVmInf* panel = getVmById(g_frontInf->m_panel);
    ASSERT_NE(panel, nullptr);
    // The panel's pieces cover the right of the screen and never the playfield's inside.
    int32_t beside = 0;
    for (AnmVmNode* n = panel->m_childList.next; n != nullptr; n = n->next) {
        const Vec3 p = vmWorldPos(n->owner);
        const bool inField = p.x > 40.0f && p.x < 408.0f && p.y > 24.0f && p.y < 456.0f;
        EXPECT_FALSE(inField) << p.x << ", " << p.y;
        beside += p.x > 416.0f ? 1 : 0;
    }
    EXPECT_GT(beside, 0);
    // Lives as the run has them: full icons first, then empty ones, all on the panel.
    const int32_t lives = g_gameState.m_run.m_lives;
    for (int32_t i = 0; i < kFrontIconCount; ++i) {
        AnmVmInf* icon = getVmById(g_frontInf->m_lifeIcons[i]);
        ASSERT_NE(icon, nullptr);
        EXPECT_GT(vmWorldPos(icon).x, 416.0f);
        EXPECT_EQ(icon->m_colour1.a == 255, i < lives) << i;
    }
    // The bonus banner's digits from the overlay: 1234567 shows its seven digits in order.
    showFrontBanner(1234567, 0);
    std::string digits;
    for (AnmVmId id : g_frontInf->m_bannerDigits) {
        if (const AnmVmInf* vm = getVmById(id)) {
            digits += static_cast<char>('0' + vm->m_spriteIndex - 239);
        }
    }
    EXPECT_EQ(digits, "1234567");
    stopHeadlessGame();
    EXPECT_EQ(g_frontInf, nullptr);
    destroyAscii(g_asciiInf);
}

} // namespace

namespace {

// The panel's number printed at this height, or -1.
int64_t panelNumberAt(float y) {
    const AsciiInf* ascii = g_asciiInf.load();
    for (int32_t i = 0; i < ascii->m_stringCount; ++i) {
        const AsciiString& line = ascii->m_strings[i];
        if (line.m_position.x > 416.0f && line.m_position.y == y) {
            return std::atoll(line.m_text);
        }
    }
    return -1;
}

TEST_F(SampleGame, TheShownHiScoreNeverStaysBelowTheShownScore) {
    ASSERT_TRUE(loadAnmSlotReady(ANM_SLOT_ASCII, "ascii.anm"));
    ASSERT_NE(createAscii(), nullptr);
    ASSERT_NO_FATAL_FAILURE(startIdleGame(10));
    // A score that jumps past the hi-score: the panel's hi-score rolls up with the score it
    // shows, never below it, and both end on the score.
    g_gameState.m_hiScore = 14986;
    g_gameState.m_run.m_score = 21832;
    AsciiInf* ascii = g_asciiInf.load();
    for (int32_t f = 0; f < 40; ++f) {
        ASSERT_TRUE(runHeadlessFrame(0));
        ascii->m_stringCount = 0;
        (void)drawFrontText(g_frontInf.get());
        const int64_t hi = panelNumberAt(42.0f), score = panelNumberAt(64.0f);
        ASSERT_GT(score, 0);
        EXPECT_GE(hi, score) << "frame " << f;
    }
    EXPECT_EQ(panelNumberAt(42.0f), 218320);
    EXPECT_EQ(panelNumberAt(64.0f), 218320);
    stopHeadlessGame();
    destroyAscii(g_asciiInf);
}

TEST_F(SampleGame, ThePauseFreezesTheGameUnderItsMenuAndResumeLetsItGoOn) {
    g_gameState.m_run.m_stage = 1;
    g_gameState.setPlayMode(PLAY_KIND_NORMAL);
    ASSERT_TRUE(startHeadlessGame(0)) << std::string(g_log.m_text, g_log.length());
    for (int32_t f = 0; f < 60; ++f) {
        ASSERT_TRUE(runHeadlessFrame(scriptedInput(f)));
    }
    ASSERT_NE(g_pauseMenu, nullptr);
    ASSERT_TRUE(runHeadlessFrame(INPUT_PAUSE));
    ASSERT_EQ(g_pauseMenu->m_state, PAUSE_OPEN);
    const uint64_t frozen = hashGameState();
    for (int32_t f = 0; f < 30; ++f) {
        ASSERT_TRUE(runHeadlessFrame(f % 2 == 0 ? INPUT_LEFT | INPUT_SLOW : 0u));
    }
    EXPECT_EQ(hashGameState(), frozen);
    // The menu's title holds its heading and the five items of the pause.
    AnmVmInf* title = getVmById(g_pauseMenu->m_titleVm);
    ASSERT_NE(title, nullptr);
    int32_t pieces = 0;
    for (AnmVmNode* n = title->m_childList.next; n != nullptr; n = n->next) {
        ++pieces;
    }
    EXPECT_EQ(pieces, 8); // heading, five items, yes and no
    ASSERT_TRUE(runHeadlessFrame(INPUT_PAUSE));
    for (int32_t f = 0; f < 13; ++f) {
        ASSERT_TRUE(runHeadlessFrame(0));
    }
    EXPECT_EQ(g_pauseMenu->m_state, PAUSE_CLOSED);
    for (int32_t f = 0; f < 30; ++f) {
        ASSERT_TRUE(runHeadlessFrame(scriptedInput(f)));
    }
    EXPECT_NE(hashGameState(), frozen);
    stopHeadlessGame();
}

// The manual of the pause loads on the worker, whose steps the main loop performs: a game
// stopped on the frame the manual starts loading ends, the manual with it, instead of waiting
// for ever.
TEST_F(SampleGame, AGameStoppedWhileThePauseMenusManualLoadsEnds) {
    g_locksEnabled = true;
    startIdleGame(60);
    ASSERT_NE(g_pauseMenu, nullptr);
    ASSERT_TRUE(runHeadlessFrame(INPUT_PAUSE));
    ASSERT_EQ(g_pauseMenu->m_state, PAUSE_OPEN);
    for (int32_t f = 0; f < 100 && g_pauseMenu->m_subState != PAUSE_SUB_ITEMS; ++f) {
        ASSERT_TRUE(runHeadlessFrame(0));
    }
    for (int32_t f = 0; f < 40 && g_pauseMenu->m_menuCursor.m_cursor != PAUSE_ITEM_MANUAL; ++f) {
        ASSERT_TRUE(runHeadlessFrame(f % 2 == 0 ? INPUT_DOWN : 0u));
    }
    ASSERT_EQ(g_pauseMenu->m_menuCursor.m_cursor, PAUSE_ITEM_MANUAL);
    ASSERT_TRUE(runHeadlessFrame(INPUT_SHOT));
    ASSERT_EQ(g_pauseMenu->m_subState, PAUSE_SUB_MANUAL);
    for (int32_t f = 0; f < 40 && g_helpInf == nullptr; ++f) {
        ASSERT_TRUE(runHeadlessFrame(0));
    }
    ASSERT_NE(g_helpInf, nullptr);
    // No step has been performed for help.anm since its loader started.
    ASSERT_FALSE(taskEnabled(g_helpInf->m_calcTask));
    stopHeadlessGame();
    EXPECT_EQ(g_gameScene, nullptr);
    EXPECT_EQ(g_helpInf, nullptr);
    EXPECT_EQ(anmFileBySlot(ANM_SLOT_HELP), nullptr);
    g_locksEnabled = false;
}

// Shoots straight up from below the boss and never bombs.
uint32_t shootingInput(int32_t) {
    return INPUT_SHOT;
}

TEST_F(SampleGame, TheBossDeclaresBothCardsAndCountsThem) {
    g_gameState.m_run.m_stage = 1;
    g_gameState.m_run.m_difficulty = 1;
    g_gameState.setPlayMode(PLAY_KIND_NORMAL);
    g_scoreFile = std::make_unique<ScoreFileInf>();
    ASSERT_TRUE(startHeadlessGame(0)) << std::string(g_log.m_text, g_log.length());
    std::vector<std::string> declared;
    int32_t f = 0;
    bool bossSeen = false;
    for (; f < 9000; ++f) {
        // The player stays out of harm's way: the cards are what is watched here.
        if (g_player != nullptr) {
            setTimer(&g_player->m_invulnTimer, 2);
        }
        if (!runHeadlessFrame(shootingInput(f))) {
            break;
        }
        bossSeen = bossSeen || (g_enemyManager != nullptr && getBossBySlot(0) != nullptr);
        ASSERT_NE(g_spellCard, nullptr);
        const bool active = g_spellCard->active();
        if (active && (declared.empty() || declared.back() != g_spellCard->m_name)) {
            declared.emplace_back(g_spellCard->m_name);
        }
        if (declared.size() == 2 && !active) {
            break;
        }
    }
    EXPECT_EQ(declared, (std::vector<std::string>{"Violet Lattice", "Falling Ring Veil"}))
        << f << " frames, boss " << bossSeen << "\n"
        << std::string(g_log.m_text, g_log.length());
    ASSERT_NE(g_scoreFile, nullptr);
    const int32_t slot = g_gameState.m_run.m_character * 3 + g_gameState.m_run.m_shotType;
    EXPECT_EQ(g_scoreFile->m_chara[slot].m_spellCards[1].m_gameAttempts, 1);
    EXPECT_EQ(g_scoreFile->m_chara[slot].m_spellCards[5].m_gameAttempts, 1);
    EXPECT_STREQ(g_scoreFile->m_chara[9].m_spellCards[5].m_name, "Falling Ring Veil");
    stopHeadlessGame();
    g_scoreFile.reset();
}

// Left to run on its timers, the dialogue before the boss takes longer than the boss's first
// time limit: the limit counts from the dialogue's end, so the first card comes only once the
// whole first phase has been fought.
TEST_F(SampleGame, TheBossFirstPhaseKeepsItsWholeTimeAfterTheDialogue) {
    g_gameState.m_run.m_stage = 1;
    g_gameState.m_run.m_difficulty = 1;
    g_gameState.setPlayMode(PLAY_KIND_NORMAL);
    ASSERT_TRUE(startHeadlessGame(0)) << std::string(g_log.m_text, g_log.length());
    bool talked = false;
    int32_t fightFrom = -1;
    int32_t f = 0;
    for (; f < 12000; ++f) {
        if (g_player != nullptr) {
            setTimer(&g_player->m_invulnTimer, 2);
        }
        ASSERT_TRUE(runHeadlessFrame(0u));
        const bool bossSection = g_gameState.m_run.m_section >= 41;
        talked = talked || (bossSection && dialogueRunning());
        if (talked && fightFrom < 0 && !dialogueRunning()) {
            fightFrom = f;
        }
        // The boss's script may have run before the dialogue ended in that frame.
        if (fightFrom >= 0 && f == fightFrom + 1) {
            const EnemyInf* boss = getBossBySlot(0);
            ASSERT_NE(boss, nullptr);
            EXPECT_EQ(boss->m_data.m_interrupts[0].threshold, 2200);
            EXPECT_GE(boss->m_data.m_interrupts[0].time - boss->m_data.m_time.cur, 899);
        }
        if (g_spellCard != nullptr && g_spellCard->active()) {
            break;
        }
    }
    ASSERT_GE(fightFrom, 0) << "the first card came at frame " << f
                            << ", before the dialogue ended";
    EXPECT_GE(f - fightFrom, 895);
    EXPECT_LE(f - fightFrom, 905);
    stopHeadlessGame();
}

// The stage's dialogue glyphs are rendered a few a tick from its start, so that no frame of the
// dialogue renders a character: every line finds its glyphs kept.
TEST_F(SampleGame, TheDialogueDrawsItsLinesWithGlyphsRenderedAhead) {
    const SelectedFonts fonts;
    if (!fonts.ok()) {
        GTEST_SKIP() << "no fonts";
    }
    ASSERT_TRUE(loadAnmSlotReady(ANM_SLOT_TEXT, "text.anm"));
    const auto renderedByDrawing = [] {
        return glyphsRenderedByDrawing(2) + glyphsRenderedByDrawing(4) + glyphsRenderedByDrawing(5);
    };
    g_gameState.m_run.m_stage = 1;
    g_gameState.setPlayMode(PLAY_KIND_NORMAL);
    ASSERT_TRUE(startHeadlessGame(0)) << std::string(g_log.m_text, g_log.length());
    EXPECT_GT(glyphsQueuedForWarming(), size_t{0});
    std::optional<uint64_t> before;
    int32_t f = 0;
    for (; f < 12000; ++f) {
        if (g_player != nullptr) {
            setTimer(&g_player->m_invulnTimer, 2);
        }
        const uint64_t rendered = renderedByDrawing();
        ASSERT_TRUE(runHeadlessFrame(f % 8 == 0 ? INPUT_SHOT : 0u));
        if (!before && dialogueRunning()) {
            before = rendered;
            EXPECT_EQ(glyphsQueuedForWarming(), size_t{0});
        }
        if (before && !dialogueRunning()) {
            break;
        }
    }
    ASSERT_TRUE(before) << "no dialogue within " << f << " frames";
    EXPECT_EQ(renderedByDrawing(), *before);
    stopHeadlessGame();
}

// A box's first line is drawn straight over what the last box left in its sprite, without a
// blank between: nothing of a longer old line may stay beside the new one.
TEST_F(SampleGame, ABoxsFirstLineLeavesNothingOfTheLastBoxBesideIt) {
    const SelectedFonts fonts;
    if (!fonts.ok()) {
        GTEST_SKIP() << "no fonts";
    }
    ASSERT_TRUE(loadAnmSlotReady(ANM_SLOT_TEXT, "text.anm"));
    g_gameState.m_run.m_stage = 1;
    g_gameState.setPlayMode(PLAY_KIND_NORMAL);
    ASSERT_TRUE(startHeadlessGame(0)) << std::string(g_log.m_text, g_log.length());
    int32_t lines = 0;
    int32_t overLonger = 0;
    std::array<int32_t, 4> lastInk{};
    bool talked = false;
    for (int32_t f = 0; f < 12000; ++f) {
        if (g_player != nullptr) {
            setTimer(&g_player->m_invulnTimer, 2);
        }
        ASSERT_TRUE(runHeadlessFrame(f % 8 == 0 ? INPUT_SHOT : 0u));
        if (!dialogueRunning()) {
            if (talked) {
                break;
            }
            continue;
        }
        talked = true;
        AnmVmInf* vm = getVmById(g_frontInf->m_msg->m_textLines[0]);
        gfx::Rect image;
        AnmTextureInf* texture = nullptr;
        if (vm == nullptr || !vmImageArea(vm, &image, &texture)) {
            continue;
        }
        const AnmTexels& t = texture->m_texels;
        const auto strip =
            std::find_if(t.textStrips.begin(), t.textStrips.end(), [&](const auto& s) {
                return s.rect[0] == image.x && s.rect[1] == image.y;
            });
        if (strip == t.textStrips.end() || strip->ink == lastInk) {
            continue;
        }
        // A new first line: every texel of its strip outside its ink is clear.
        const auto [left, top, right, bottom] = strip->ink;
        const uint32_t texel = t.bytesPerTexel();
        for (int32_t y = strip->rect[1]; y < strip->rect[3]; ++y) {
            for (int32_t x = strip->rect[0]; x < strip->rect[2]; ++x) {
                if (x >= left && x < right && y >= top && y < bottom) {
                    continue;
                }
                const uint8_t* at = &t.bytes[(size_t(y) * t.width + size_t(x)) * texel];
                ASSERT_TRUE(std::all_of(at, at + texel, [](uint8_t b) { return b == 0; }))
                    << "frame " << f << ": the last box's texel at " << x << ", " << y;
            }
        }
        ++lines;
        overLonger += lastInk[2] > right ? 1 : 0;
        lastInk = strip->ink;
    }
    EXPECT_GT(lines, 1);
    EXPECT_GT(overLonger, 0) << "no first line was drawn over a longer one";
    stopHeadlessGame();
}

struct CardNameCase {
    const char* name;
    int32_t stage;
    // -1: a whole game of the stage, else the card fought alone in spell practice.
    int32_t practisedCard;
    size_t cards;
};

void PrintTo(const CardNameCase& c, std::ostream* os) {
    *os << c.name;
}

class SampleCardNames : public SampleGame, public ::testing::WithParamInterface<CardNameCase> {};

// Every card the stage's script can declare has its name's glyphs rendered ahead, so that the
// frame that declares it renders none while drawing the name.
TEST_P(SampleCardNames, EachCardsNameIsDrawnWithGlyphsRenderedAhead) {
    const SelectedFonts fonts;
    if (!fonts.ok()) {
        GTEST_SKIP() << "no fonts";
    }
    ASSERT_TRUE(loadAnmSlotReady(ANM_SLOT_TEXT, "text.anm"));
    const CardNameCase& c = GetParam();
    if (c.practisedCard < 0) {
        g_gameState.m_run.m_stage = c.stage;
        g_gameState.setPlayMode(PLAY_KIND_NORMAL);
        ASSERT_TRUE(startHeadlessGame(0)) << std::string(g_log.m_text, g_log.length());
    } else {
        ASSERT_TRUE(startSpellPractice(c.stage, c.practisedCard))
            << std::string(g_log.m_text, g_log.length());
    }
    std::vector<std::string> declared;
    for (int32_t f = 0; f < 9000 && declared.size() < c.cards; ++f) {
        if (g_player != nullptr) {
            setTimer(&g_player->m_invulnTimer, 2);
        }
        const uint64_t rendered = glyphsRenderedByDrawing(kSpellNameFont);
        ASSERT_TRUE(runHeadlessFrame(shootingInput(f)));
        ASSERT_NE(g_spellCard, nullptr);
        if (g_spellCard->active() && (declared.empty() || declared.back() != g_spellCard->m_name)) {
            declared.emplace_back(g_spellCard->m_name);
            EXPECT_EQ(glyphsRenderedByDrawing(kSpellNameFont), rendered)
                << "\"" << declared.back() << "\" declared on frame " << f;
        }
    }
    EXPECT_EQ(declared.size(), c.cards);
    stopHeadlessGame();
}

INSTANTIATE_TEST_SUITE_P(Plays, SampleCardNames,
                         ::testing::Values(CardNameCase{"Stage1", 1, -1, 2},
                                           CardNameCase{"PracticeOfStage3", 3, 31, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

// Untouched and unshot, the stage runs on its timers alike at every difficulty: over the same
// frames the waves, the midboss and the boss each show more bullets the harder the game.
TEST_F(SampleGame, EachPartOfTheStageShowsMoreBulletsTheHarderTheDifficulty) {
    enum Part { Waves, Midboss, Boss, PartCount };
    // Bullets alive, summed over the frames of each part, by difficulty Easy to Lunatic.
    int64_t shown[4][PartCount] = {};
    for (int32_t difficulty = 0; difficulty < 4; ++difficulty) {
        resetGameStateForTest();
        g_gameState.m_run.m_stage = 1;
        g_gameState.m_run.m_difficulty = difficulty;
        g_gameState.setPlayMode(PLAY_KIND_NORMAL);
        ASSERT_TRUE(startHeadlessGame(0)) << std::string(g_log.m_text, g_log.length());
        for (int32_t f = 0; f < 6000; ++f) {
            if (g_player != nullptr) {
                setTimer(&g_player->m_invulnTimer, 2);
            }
            ASSERT_TRUE(runHeadlessFrame(0u));
            const bool bossSection = g_gameState.m_run.m_section >= 41;
            const Part part = getBossBySlot(0) == nullptr ? (bossSection ? PartCount : Waves)
                              : bossSection               ? Boss
                                                          : Midboss;
            if (part != PartCount && g_bulletManager != nullptr) {
                shown[difficulty][part] += g_bulletManager->activeCount();
            }
        }
        stopHeadlessGame();
    }
    for (int32_t part = 0; part < PartCount; ++part) {
        EXPECT_GT(shown[0][part], 0) << "part " << part;
        for (int32_t difficulty = 1; difficulty < 4; ++difficulty) {
            // A tenth more at least: the random sprays alone move the sums by less.
            EXPECT_GT(shown[difficulty][part] * 10, shown[difficulty - 1][part] * 11)
                << "part " << part << ", difficulty " << difficulty << ": "
                << shown[difficulty][part] << " after " << shown[difficulty - 1][part];
        }
    }
}

// The enemies that held boss slot 0 in turn, each with the frame it left the slot.
struct BossTurn {
    int32_t id;
    int32_t leftAt;
};

// An unharmed player, shooting or not, until the second boss has come (12,000 frames at most).
std::vector<BossTurn> bossTurns(bool shooting) {
    std::vector<BossTurn> turns;
    int32_t current = 0;
    for (int32_t f = 0; f < 12000 && turns.size() < 2; ++f) {
        if (g_player != nullptr) {
            setTimer(&g_player->m_invulnTimer, 2);
        }
        if (!runHeadlessFrame(shooting ? INPUT_SHOT : 0u)) {
            break;
        }
        const EnemyInf* boss = getBossBySlot(0);
        const int32_t id = boss != nullptr ? boss->m_id : 0;
        if (id != current && current != 0) {
            turns.push_back({current, f});
        }
        current = id;
    }
    if (current != 0) {
        turns.push_back({current, -1});
    }
    return turns;
}

// The midboss holds the stage until it is shot down or its time runs out and it flies off;
// either way the boss comes after it.
TEST_F(SampleGame, TheStageGoesOnToTheBossOnceTheMidbossIsShotDownOrHasFlownOff) {
    std::vector<BossTurn> runs[2];
    for (bool shooting : {true, false}) {
        resetGameStateForTest();
        g_gameState.m_run.m_stage = 1;
        g_gameState.m_run.m_difficulty = 1;
        g_gameState.setPlayMode(PLAY_KIND_NORMAL);
        ASSERT_TRUE(startHeadlessGame(0)) << std::string(g_log.m_text, g_log.length());
        runs[shooting ? 0 : 1] = bossTurns(shooting);
        stopHeadlessGame();
    }
    for (const std::vector<BossTurn>& turns : runs) {
        ASSERT_EQ(turns.size(), 2u);
        EXPECT_NE(turns[0].id, turns[1].id);
        EXPECT_GT(turns[0].leftAt, 0);
    }
    // Shot down well before the time that sends it off.
    EXPECT_LT(runs[0][0].leftAt + 600, runs[1][0].leftAt);
}

// The midboss's name plate names the midboss and the boss's names the boss, also in a game
// that follows one which reached its boss (the run keeps the section it was left at).
TEST_F(SampleGame, TheNamePlateNamesTheMidbossAndThenTheBoss) {
    g_gameState.m_run.m_stage = 1;
    g_gameState.m_run.m_section = 41;
    g_gameState.setPlayMode(PLAY_KIND_NORMAL);
    ASSERT_TRUE(startHeadlessGame(0)) << std::string(g_log.m_text, g_log.length());
    // The plate each boss in turn showed first.
    std::vector<int32_t> plates;
    int32_t current = 0;
    for (int32_t f = 0; f < 12000 && plates.size() < 2; ++f) {
        if (g_player != nullptr) {
            setTimer(&g_player->m_invulnTimer, 2);
        }
        ASSERT_TRUE(runHeadlessFrame(INPUT_SHOT));
        const EnemyInf* boss = getBossBySlot(0);
        const AnmVmInf* plate =
            g_frontInf != nullptr ? getVmById(g_frontInf->m_namePlate) : nullptr;
        if (boss != nullptr && plate != nullptr && boss->m_id != current) {
            current = boss->m_id;
            plates.push_back(plate->m_scriptIndex);
        }
    }
    EXPECT_EQ(plates, (std::vector<int32_t>{FRONT_NAME_PLATE, FRONT_NAME_PLATE + 1}));
    stopHeadlessGame();
}

// Once the boss is beaten and the dialogue after it ends the stage, the display shows the clear
// banner and prints the stage's bonus under it while the scene holds still.
TEST_F(SampleGame, TheStageClearShowsItsBannerAndBonus) {
    ASSERT_TRUE(loadAnmSlotReady(ANM_SLOT_ASCII, "ascii.anm"));
    ASSERT_NE(createAscii(), nullptr);
    g_gameState.m_run.m_stage = 1;
    g_gameState.setPlayMode(PLAY_KIND_NORMAL);
    ASSERT_TRUE(startHeadlessGame(0)) << std::string(g_log.m_text, g_log.length());
    bool shown = false;
    for (int32_t f = 0; f < 15000 && !shown; ++f) {
        if (g_player != nullptr) {
            setTimer(&g_player->m_invulnTimer, 2);
        }
        ASSERT_TRUE(runHeadlessFrame(INPUT_SHOT)) << "the stage ended without its banner";
        shown = getVmById(g_frontInf->m_clearBonusSprite) != nullptr;
    }
    ASSERT_TRUE(shown);
    EXPECT_EQ(getVmById(g_frontInf->m_clearBonusSprite)->m_scriptIndex, FRONT_STAGE_CLEAR);
    for (int32_t f = 0; f < 30; ++f) {
        ASSERT_TRUE(runHeadlessFrame(0));
    }
    AsciiInf* ascii = g_asciiInf.load();
    ascii->m_stringCount = 0;
    (void)drawFrontText(g_frontInf.get());
    bool bonus = false;
    for (int32_t i = 0; i < ascii->m_stringCount; ++i) {
        const AsciiString& line = ascii->m_strings[i];
        bonus = bonus || (std::strcmp(line.m_text, "1,000,000") == 0 && line.m_font == 4);
    }
    EXPECT_TRUE(bonus);
    stopHeadlessGame();
    destroyAscii(g_asciiInf);
}

TEST_F(SampleGame, TheBossFiresEveryKindOfLaser) {
    g_gameState.m_run.m_stage = 1;
    g_gameState.setPlayMode(PLAY_KIND_NORMAL);
    ASSERT_TRUE(startHeadlessGame(0)) << std::string(g_log.m_text, g_log.length());
    bool seen[4] = {};
    int32_t f = 0;
    for (; f < 6000 && !(seen[0] && seen[1] && seen[2] && seen[3]); ++f) {
        if (g_player != nullptr) {
            setTimer(&g_player->m_invulnTimer, 2);
        }
        // Shots only now and then, to move the dialogue on and leave the boss its first phase.
        ASSERT_TRUE(runHeadlessFrame(f % 60 == 0 ? INPUT_SHOT : 0u));
        for (LaserDataInf* l = g_laserManager != nullptr ? g_laserManager->first() : nullptr;
             l != nullptr; l = l->next()) {
            if (l->m_kind >= LASER_LINE && l->m_kind <= LASER_BEAM) {
                seen[l->m_kind] = true;
            }
        }
    }
    EXPECT_TRUE(seen[LASER_LINE] && seen[LASER_INFINITE] && seen[LASER_CURVE] && seen[LASER_BEAM])
        << seen[0] << seen[1] << seen[2] << seen[3] << " after " << f << " frames";
    stopHeadlessGame();
}

class SampleBomb : public SampleGame, public ::testing::WithParamInterface<int32_t> {};

TEST_P(SampleBomb, EachCharacterBombsOnceEnemiesAreThere) {
    startGameAs(GetParam(), 0);
    ASSERT_FALSE(HasFatalFailure());
    const int32_t bombs = g_gameState.m_run.m_bombs;
    int32_t started = -1;
    int32_t endedAt = -1;
    for (int32_t f = 0; f < 1200 && endedAt < 0; ++f) {
        // Bomb once the first fairies are on screen.
        ASSERT_TRUE(runHeadlessFrame(f == 200 ? INPUT_BOMB : 0u));
        ASSERT_NE(g_bomb, nullptr);
        if (started < 0 && g_bomb->m_bombActive != 0) {
            started = f;
        }
        if (started >= 0 && g_bomb->m_bombActive == 0) {
            endedAt = f;
        }
    }
    EXPECT_EQ(started, 200);
    EXPECT_GT(endedAt, started + 100);
    EXPECT_EQ(g_gameState.m_run.m_bombs, bombs - 1);
    stopHeadlessGame();
}

INSTANTIATE_TEST_SUITE_P(Characters, SampleBomb, ::testing::Values(0, 1, 2), [](const auto& info) {
    return "Character" + param_name::number(info.param);
});

class SampleSlashes : public SampleGame, public ::testing::WithParamInterface<int32_t> {};

// A slash is a tall streak that its script turns nearly level, so that it crosses the playfield;
// drawn without its turn it would stand upright in the middle.
TEST_P(SampleSlashes, TheSlashesLieAcrossThePlayfield) {
    startGameAs(2, GetParam());
    ASSERT_FALSE(HasFatalFailure());
    int32_t seen[2] = {};
    for (int32_t f = 0; f < 320; ++f) {
        ASSERT_TRUE(runHeadlessFrame(f == 200 ? INPUT_BOMB : 0u));
        const auto* b = static_cast<const BombSenvoInf*>(g_bomb.get());
        for (int32_t n = 0; n < b->m_slashCount; ++n) {
            AnmVmInf* vm = getVmById(b->m_slashVms[n]);
            if (vm == nullptr) {
                continue;
            }
            Vec3 c[4];
            ASSERT_EQ(vmScreenCorners(vm, c), 0);
            const auto [minX, maxX] = std::minmax({c[0].x, c[1].x, c[2].x, c[3].x});
            const auto [minY, maxY] = std::minmax({c[0].y, c[1].y, c[2].y, c[3].y});
            ASSERT_GT(maxX - minX, 384.0f) << "slash " << n << " frame " << f;
            ASSERT_LT(maxY - minY, maxX - minX) << "slash " << n << " frame " << f;
            ++seen[n % 2];
        }
    }
    EXPECT_GT(seen[0], 0);
    EXPECT_GT(seen[1], 0);
    stopHeadlessGame();
}

INSTANTIATE_TEST_SUITE_P(ShotTypes, SampleSlashes, ::testing::Values(0, 1), [](const auto& info) {
    return "ShotType" + param_name::number(info.param);
});

// A sprite's quad as drawn: the lengths of its own x and y axes on the screen, and the cosine
// between its x axis and the angle (1 when it lies along it). Corners TL, TR, BL: the x axis runs
// from the first to the second, the y axis from the first to the third.
struct DrawnQuad {
    int32_t type = -1;
    float along = 0.0f;
    float across = 0.0f;
    float alignment = 0.0f;
};

DrawnQuad drawnQuad(AnmVmInf* vm, float angle) {
    Vec3 c[4];
    DrawnQuad q;
    q.type = vmScreenCorners(vm, c);
    const float ax = c[1].x - c[0].x;
    const float ay = c[1].y - c[0].y;
    q.along = std::hypot(ax, ay);
    q.across = std::hypot(c[2].x - c[0].x, c[2].y - c[0].y);
    q.alignment = q.along > 0.0f ? (ax * std::cos(angle) + ay * std::sin(angle)) / q.along : 0.0f;
    return q;
}

class SampleShots : public SampleGame, public ::testing::WithParamInterface<int32_t> {};

// The streaks of the shots lie along the way they fly, the spread's slanted ones too; the
// homing shot is a round spark and is left out.
TEST_P(SampleShots, AStreakLiesAlongItsFlight) {
    startGameAs(GetParam() / 3, GetParam() % 3);
    ASSERT_FALSE(HasFatalFailure());
    g_gameState.m_run.m_power = g_gameState.m_run.m_powerMax;
    setOptionsByPower(g_player.get());
    int32_t checked = 0;
    int32_t slanted = 0;
    for (int32_t f = 0; f < 300; ++f) {
        setTimer(&g_player->m_invulnTimer, 2);
        ASSERT_TRUE(runHeadlessFrame(INPUT_SHOT));
        for (const PlayerBullet& b : g_player->m_bullets) {
            const auto& tables = g_player->m_sht->m_tables;
            AnmVmInf* vm = getVmById(b.m_vm);
            if (b.m_state != 1 || vm == nullptr ||
                tables[b.m_entryId >> 8][b.m_entryId & 0xff].m_script == 2) {
                continue;
            }
            const float a = b.m_motion.m_angle;
            const DrawnQuad q = drawnQuad(vm, a);
            ASSERT_EQ(q.type, 0);
            ASSERT_GT(q.along, q.across) << "frame " << f;
            ASSERT_NEAR(q.alignment, 1.0f, 1e-3f) << "frame " << f << " angle " << a;
            ++checked;
            slanted += std::fabs(a + kPi / 2.0f) > 0.1f ? 1 : 0;
        }
    }
    EXPECT_GT(checked, 100);
    if (GetParam() % 3 == 2) {
        EXPECT_GT(slanted, 0);
    }
    stopHeadlessGame();
}

INSTANTIATE_TEST_SUITE_P(Slots, SampleShots, ::testing::Range(0, 9),
                         [](const auto& info) { return "Slot" + param_name::number(info.param); });

class SampleBeam : public SampleGame, public ::testing::WithParamInterface<int32_t> {};

// Koldre's beam clears the bullets in a band 48 long and 160 across around each of its segments
// (times the segment's scale); each segment's picture covers that band, lying across the beam.
TEST_P(SampleBeam, EachSegmentLooksAsWideAsTheBandItClears) {
    startGameAs(1, GetParam());
    ASSERT_FALSE(HasFatalFailure());
    const int32_t script = GetParam() == 1 ? 35 : 28;
    int32_t seen = 0;
    for (int32_t f = 0; f < 320; ++f) {
        // Sideways now and then, so that the beam turns.
        const uint32_t move = (f / 30) % 2 == 0 ? INPUT_LEFT : INPUT_RIGHT;
        ASSERT_TRUE(runHeadlessFrame(f == 200 ? INPUT_BOMB : move));
        AnmVmInf* beam = getVmById(g_bomb->m_beamVm);
        for (int32_t n = 0; beam != nullptr; ++n) {
            AnmVmInf* segment = findChildByScript(beam, script, n);
            if (segment == nullptr) {
                break;
            }
            const float a = g_bomb->m_beamAngle;
            const DrawnQuad q = drawnQuad(segment, a);
            ASSERT_EQ(q.type, 0);
            ASSERT_NEAR(q.along, 48.0f * segment->m_scale.x, 0.5f) << "frame " << f;
            ASSERT_NEAR(q.across, 160.0f * segment->m_scale.y, 0.5f) << "frame " << f;
            ASSERT_NEAR(q.alignment, 1.0f, 1e-3f) << "frame " << f << " angle " << a;
            ++seen;
        }
    }
    EXPECT_GT(seen, 100);
    stopHeadlessGame();
}

INSTANTIATE_TEST_SUITE_P(ShotTypes, SampleBeam, ::testing::Values(0, 1), [](const auto& info) {
    return "ShotType" + param_name::number(info.param);
});

class SampleOrbs : public SampleGame, public ::testing::WithParamInterface<int32_t> {};

// Tavix's orbs hurt the enemies within their circle of 56; each orb's glow (a disc of radius 15
// on its 32-pixel image) reaches as far.
TEST_P(SampleOrbs, EachOrbGlowsAsFarAsItHurts) {
    startGameAs(0, GetParam());
    ASSERT_FALSE(HasFatalFailure());
    int32_t seen = 0;
    for (int32_t f = 0; f < 400; ++f) {
        ASSERT_TRUE(runHeadlessFrame(f == 200 ? INPUT_BOMB : 0u));
        const BombOrb* orbs = g_bomb->m_orbBlock.get();
        for (int32_t i = 0; orbs != nullptr && i < kBombOrbCount; ++i) {
            AnmVmInf* vm = getVmById(orbs[i].m_vm);
            const PlayerDamageArea* area = damageAreaAt(g_player.get(), orbs[i].m_area);
            if (orbs[i].m_active == 0 || vm == nullptr || area == nullptr) {
                continue;
            }
            const DrawnQuad q = drawnQuad(vm, 0.0f);
            ASSERT_EQ(q.type, 0);
            ASSERT_GE(q.along * 15.0f / 32.0f, area->m_radius) << "frame " << f << " orb " << i;
            ++seen;
        }
    }
    EXPECT_GT(seen, 100);
    stopHeadlessGame();
}

INSTANTIATE_TEST_SUITE_P(ShotTypes, SampleOrbs, ::testing::Values(0, 1), [](const auto& info) {
    return "ShotType" + param_name::number(info.param);
});

} // namespace

namespace {

bool goneOrGoing(AnmVmId id) {
    const AnmVmInf* vm = getVmById(id);
    return vm == nullptr || (vm->m_runFlags & RUN_DELETE_REQUESTED) != 0;
}

// Between two stages the loading icon shows, the effects of the stage left go, the bullets
// neither move nor draw, and the playfield fades to black before the next stage begins at
// its frame 30.
TEST_F(SampleGame, TheStageSwitchShowsTheLoadingIconAndFadesThePlayfieldOut) {
    ASSERT_TRUE(loadAnmSlotReady(ANM_SLOT_ASCII, "ascii.anm"));
    ASSERT_NE(createAscii(), nullptr);
    startIdleGame(40);
    AnmVmId effects[2] = {};
    (void)createVm(anmFileBySlot(ANM_SLOT_EFFECT), &effects[0], 26, -1);
    (void)createVm(anmFileBySlot(ANM_SLOT_BULLET), &effects[1], 0, -1);
    for (AnmVmId id : effects) {
        ASSERT_FALSE(goneOrGoing(id));
    }
    ASSERT_EQ(g_asciiInf.load()->m_loadingIconId, 0u);

    g_nextScene = SCENE_NEXT_STAGE;
    ASSERT_TRUE(runHeadlessFrame(0)) << std::string(g_log.m_text, g_log.length());
    EXPECT_NE(g_asciiInf.load()->m_loadingIconId, 0u);
    for (AnmVmId id : effects) {
        EXPECT_TRUE(goneOrGoing(id));
    }
    ASSERT_NE(g_bulletManager, nullptr);
    EXPECT_FALSE(g_bulletManager->m_calcEntry->enabled());
    EXPECT_FALSE(g_bulletManager->m_drawEntry->enabled());

    ASSERT_TRUE(runHeadlessFrame(0));
    EXPECT_TRUE(g_gameScene->hasFlag(GAME_SCENE_DEFERRED_START));
    bool viewportFade = false;
    for (const FadeInf* fade : listedFades()) {
        viewportFade =
            viewportFade || (fade->m_kind == FADE_OUT_VIEWPORT && fade->m_duration == 30 &&
                             fade->m_p1 == 0 && fade->m_drawEntry.m_priority == 10);
    }
    EXPECT_TRUE(viewportFade);
    for (int32_t f = 0; f < 31; ++f) {
        ASSERT_TRUE(runHeadlessFrame(0));
    }
    EXPECT_FALSE(g_gameScene->hasFlag(GAME_SCENE_DEFERRED_START));
    EXPECT_EQ(g_asciiInf.load()->m_loadingIconId, 0u);
    EXPECT_TRUE(g_bulletManager->m_drawEntry->enabled());
    stopHeadlessGame();
    destroyAscii(g_asciiInf);
}

// The slowdown figures of a game count only its own frames, and the playfield's copies are
// told that the game is back as its start-up ends.
TEST_F(SampleGame, TheStartUpCountsTheSlowdownFromItsOwnFramesAndWakesTheComposites) {
    g_fpsCounter = std::make_unique<FpsCounterInf>();
    g_fpsCounter->m_expectedFrames = 600.0;
    g_fpsCounter->m_effectiveFrames = 300.0;
    for (BlankVmPtr& vm : g_compositeSprites) {
        vm = newBlankVm();
    }
    g_gameState.m_run.m_stage = 1;
    g_gameState.setPlayMode(PLAY_KIND_NORMAL);
    ASSERT_TRUE(startHeadlessGame(0)) << std::string(g_log.m_text, g_log.length());
    EXPECT_EQ(g_fpsCounter->m_expectedFrames, 0.0);
    EXPECT_EQ(g_fpsCounter->m_effectiveFrames, 0.0);
    for (const BlankVmPtr& vm : g_compositeSprites) {
        EXPECT_EQ(vm->m_pendingInterrupt, 2);
    }
    stopHeadlessGame();
    for (BlankVmPtr& vm : g_compositeSprites) {
        vm.reset();
    }
    g_fpsCounter.reset();
}

// The death effect is one the effect manager keeps in its ring, as the scripts' effects are.
TEST_F(SampleGame, TheDeathEffectIsKeptByTheEffectManager) {
    startIdleGame(120);
    ASSERT_NE(g_player, nullptr);
    const auto deathEffects = [] {
        int32_t n = 0;
        for (AnmVmId id : g_effectManager->m_handles) {
            const AnmVmInf* vm = getVmById(id);
            n += vm != nullptr && vm->m_fileSlot == ANM_SLOT_EFFECT && vm->m_scriptIndex == 28;
        }
        return n;
    };
    ASSERT_EQ(deathEffects(), 0);
    setTimer(&g_player->m_invulnTimer, 0);
    hitPlayer(g_player.get());
    for (int32_t f = 0; f < 9; ++f) {
        ASSERT_TRUE(runHeadlessFrame(0));
    }
    ASSERT_EQ(g_player->m_state, PLAYER_DYING);
    EXPECT_EQ(deathEffects(), 1);
    stopHeadlessGame();
}

// Spell practice is fought without bombs: a card met standing under the boss, unshot and
// unbombed, ends in a death and the game-over menu, and the panel's bombs stay empty throughout.
TEST_F(SampleGame, SpellPracticeStaysWithoutBombsThroughItsDeathToTheGameOverMenu) {
    ASSERT_TRUE(startSpellPractice(1, 3)) << std::string(g_log.m_text, g_log.length());
    const auto underTheBoss = [] {
        const EnemyInf* boss = g_enemyManager != nullptr ? getBossBySlot(0) : nullptr;
        const float x = g_player != nullptr ? g_player->m_pos.x : 0.0f;
        const float target = boss != nullptr ? getEnemyPos(boss).x : 0.0f;
        return x < target - 6.0f ? INPUT_RIGHT : x > target + 6.0f ? INPUT_LEFT : 0u;
    };
    bool died = false;
    for (int32_t f = 0; f < 12000 && g_pauseMenu->m_state == PAUSE_CLOSED; ++f) {
        ASSERT_TRUE(runHeadlessFrame(underTheBoss() | (f % 2 == 0 ? INPUT_BOMB : 0u)));
        ASSERT_EQ(g_gameState.m_run.m_bombs, 0) << "frame " << f;
        died = died || g_player->m_state == PLAYER_DYING;
    }
    ASSERT_TRUE(died);
    ASSERT_EQ(g_pauseMenu->m_state, PAUSE_GAME_OVER);
    EXPECT_EQ(g_gameState.m_run.m_lives, -1);
    for (int32_t f = 0; f < 20; ++f) {
        ASSERT_TRUE(runHeadlessFrame(0));
    }
    for (int32_t i = 0; i < kFrontIconCount; ++i) {
        const AnmVmInf* icon = getVmById(g_frontInf->m_bombIcons[i]);
        ASSERT_NE(icon, nullptr);
        EXPECT_NE(icon->m_colour1.a, 255) << "bomb icon " << i << " shows full";
    }
    stopHeadlessGame();
}

// Leaving a game for a retry, the next stage, the title or a new game shows the loading
// icon; the ending shows none.
TEST_F(SampleGame, TheTeardownShowsTheLoadingIconForTheScenesThatLoad) {
    ASSERT_TRUE(loadAnmSlotReady(ANM_SLOT_ASCII, "ascii.anm"));
    ASSERT_NE(createAscii(), nullptr);
    const struct {
        int32_t next;
        bool icon;
    } cases[] = {{SCENE_RETRY, true},      {SCENE_REPLAY_RETRY, true},     {SCENE_TITLE, true},
                 {SCENE_TITLE_MENU, true}, {SCENE_NEW_GAME_AT_ONCE, true}, {SCENE_ENDING, false},
                 {SCENE_QUIT, false}};
    for (const auto& c : cases) {
        resetGameStateForTest();
        startIdleGame(10);
        ASSERT_EQ(g_asciiInf.load()->m_loadingIconId, 0u);
        g_nextScene = c.next;
        GameSceneInf::destroy();
        (void)runCalcTasks();
        EXPECT_EQ(g_asciiInf.load()->m_loadingIconId != 0, c.icon) << c.next;
        hideLoadingIcon();
        deleteReplay(g_replay);
    }
    destroyAscii(g_asciiInf);
}

// The title shows the loading icon and starts its screen transition as a game begins; the
// stage start takes both away, so neither stays over the stage.
TEST_F(SampleGame, TheStageStartTakesAwayTheLoadingIconAndTheTitlesTransition) {
    ASSERT_TRUE(loadAnmSlotReady(ANM_SLOT_ASCII, "ascii.anm"));
    ASSERT_NE(createAscii(), nullptr);
    g_window.g_screenSize = {640, 480};
    g_window.g_screenScale = 1.0f;
    showLoadingIcon(480.0f, 392.0f);
    const AnmVmId icon = g_asciiInf.load()->m_loadingIconId;
    ASSERT_NE(getVmById(icon), nullptr);
    AnmVmId transition = 0;
    g_menuFadeVm = EffectManagerInf::spawnFirst(&transition);
    ASSERT_NE(g_menuFadeVm, 0u);
    interruptVmById(g_menuFadeVm, 7);
    Vec3 iconCorners[4];
    buildVmQuad(getVmById(icon), iconCorners);

    g_gameState.m_run.m_stage = 1;
    g_gameState.setPlayMode(PLAY_KIND_NORMAL);
    ASSERT_TRUE(startHeadlessGame(0)) << std::string(g_log.m_text, g_log.length());
    ASSERT_TRUE(runHeadlessFrame(0));
    // While the game fades in, the transition's host shows no picture of its own in the
    // screen's corner: its quarters and their mask do the fade.
    const AnmVmInf* host = getVmById(g_menuFadeVm);
    ASSERT_NE(host, nullptr);
    EXPECT_EQ(host->m_colour1.a, 0);
    // The quarters' white tile has white beside it as well, so that their filtered edges stay
    // opaque where they meet down the screen's middle.
    const AnmFileInf* effects = anmFileBySlot(ANM_SLOT_EFFECT);
    const AnmSpriteInf& tile = effects->m_sprites[1];
    auto* device = static_cast<gfx::HeadlessDevice*>(g_d3dDevice.get());
    const std::vector<uint32_t>& texels = device->pixels(
        const_cast<gfx::Texture*>(effects->m_textures[tile.entryIndex].m_texture->gfxTexture()));
    const int32_t width = static_cast<int32_t>(tile.textureWidth);
    for (int32_t y = static_cast<int32_t>(tile.top); y < static_cast<int32_t>(tile.bottom); ++y) {
        for (const float x : {tile.left - 1.0f, tile.right}) {
            EXPECT_EQ(texels[size_t(y * width + static_cast<int32_t>(x))] >> 24, 0xffu)
                << x << ", " << y;
        }
    }
    // The loading icon, shown until the stage starts, stays clear of the panel's logo.
    AnmVmInf* logo = findChildByScript(getVmById(g_frontInf->m_panel), 417, 0);
    ASSERT_NE(logo, nullptr);
    Vec3 logoCorners[4];
    buildVmQuad(logo, logoCorners);
    EXPECT_LE(iconCorners[3].y, logoCorners[0].y)
        << "icon to " << iconCorners[3].y << ", logo from " << logoCorners[0].y;
    for (int32_t f = 0; f < 90; ++f) {
        ASSERT_TRUE(runHeadlessFrame(0));
    }
    EXPECT_EQ(g_asciiInf.load()->m_loadingIconId, 0u);
    EXPECT_EQ(getVmById(icon), nullptr);
    EXPECT_EQ(getVmById(g_menuFadeVm), nullptr);
    stopHeadlessGame();
    destroyAscii(g_asciiInf);
}

} // namespace

namespace {

// The vertices drawn from the texture in the draws [first, end).
uint32_t verticesFrom(const std::vector<gfx::RecordedDraw>& draws, const gfx::Texture* texture,
                      size_t first, size_t end) {
    uint32_t n = 0;
    for (size_t i = first; i < end && i < draws.size(); ++i) {
        n += draws[i].texture == texture ? draws[i].vertexCount() : 0u;
    }
    return n;
}

// The playfield on a 640x480 screen.
constexpr Vec2 kFieldTopLeft{32.0f, 16.0f};
constexpr Vec2 kFieldBottomRight{416.0f, 464.0f};

// The first draw in [first, end) with a quad that covers the rectangle in a dark colour at
// least this opaque, a backing for what is drawn over it there; end when there is none.
size_t darkQuadCovering(const std::vector<gfx::RecordedDraw>& draws, size_t first, size_t end,
                        const Vec2& topLeft, const Vec2& bottomRight, uint32_t minAlpha) {
    for (size_t i = first; i < end && i < draws.size(); ++i) {
        const gfx::RecordedDraw& d = draws[i];
        if (d.format != gfx::VertexFormat::ScreenColour &&
            d.format != gfx::VertexFormat::ScreenColourTex) {
            continue;
        }
        const uint32_t n = d.vertexCount();
        if (d.vertices.size() < size_t{n} * d.stride) {
            continue;
        }
        const uint32_t per = d.type == gfx::PrimitiveType::TriangleStrip ? n : 6u;
        for (uint32_t q = 0; per > 0 && q + per <= n; q += per) {
            Vec2 lo{1e9f, 1e9f};
            Vec2 hi{-1e9f, -1e9f};
            for (uint32_t v = q; v < q + per; ++v) {
                lo = {std::min(lo.x, d.vertexFloat(v, 0)), std::min(lo.y, d.vertexFloat(v, 1))};
                hi = {std::max(hi.x, d.vertexFloat(v, 0)), std::max(hi.y, d.vertexFloat(v, 1))};
            }
            const uint32_t c = d.vertexWord(q, 4);
            const bool dark = (c >> 16 & 0xff) <= 0x30 && (c >> 8 & 0xff) <= 0x30 &&
                              (c & 0xff) <= 0x30 && (c >> 24) >= minAlpha;
            if (dark && lo.x <= topLeft.x && lo.y <= topLeft.y && hi.x >= bottomRight.x &&
                hi.y >= bottomRight.y) {
                return i;
            }
        }
    }
    return end;
}

// The veils that each cover the whole playfield.
int32_t veilsOverTheField(const std::vector<gfx::RecordedDraw>& draws) {
    int32_t veils = 0;
    // A sprite's quad lies half a pixel up and left of its place.
    const Vec2 topLeft{kFieldTopLeft.x + 1.0f, kFieldTopLeft.y + 1.0f};
    const Vec2 bottomRight{kFieldBottomRight.x - 1.0f, kFieldBottomRight.y - 1.0f};
    for (size_t i = darkQuadCovering(draws, 0, draws.size(), topLeft, bottomRight, 0xa0);
         i < draws.size();
         i = darkQuadCovering(draws, i + 1, draws.size(), topLeft, bottomRight, 0xa0)) {
        ++veils;
    }
    return veils;
}

// The menu's still picture of the playfield once its fade has run: dimmed well below half.
void stillOnceFaded(const AnmVmInf** still) {
    for (int32_t f = 0; f < 20; ++f) {
        ASSERT_TRUE(runHeadlessFrame(0));
    }
    *still = getVmById(g_pauseMenu->m_backgroundVm);
    ASSERT_NE(*still, nullptr);
    const AnmColour c = (*still)->m_colour1;
    EXPECT_LE(std::max({c.r, c.g, c.b}), 0x60) << int{c.r} << " " << int{c.g} << " " << int{c.b};
}

// The drawing task that draws the string printed with this text, 0 when none is printed.
int32_t passOfText(const char* text) {
    const AsciiInf* ascii = g_asciiInf.load();
    for (int32_t i = 0; i < ascii->m_stringCount; ++i) {
        const AsciiString& line = ascii->m_strings[i];
        if (std::strcmp(line.m_text, text) == 0 && line.m_passKey >= 0 && line.m_passKey < 3) {
            return ascii->m_drawEntries[line.m_passKey]->m_priority;
        }
    }
    return 0;
}

// A stage practice game of stage 1, with the text overlay.
void startStageOnePracticeWithText() {
    ASSERT_NO_FATAL_FAILURE(makeOverlayWithText());
    g_gameState.m_run.m_stage = 1;
    g_gameState.setPlayMode(PLAY_KIND_STAGE_PRACTICE);
    ASSERT_TRUE(startHeadlessGame(0)) << std::string(g_log.m_text, g_log.length());
}

TEST_F(SampleGame, ThePausedFrameDrawsTheMenuAndItsSlotListOverTheStillPicture) {
    ASSERT_NO_FATAL_FAILURE(makeOverlayWithText());
    ASSERT_NO_FATAL_FAILURE(startIdleGame(60));
    useScreenOf640();
    auto* device = static_cast<gfx::HeadlessDevice*>(g_d3dDevice.get());
    const auto press = [](uint32_t button) {
        for (int32_t f = 0; f < 40; ++f) {
            ASSERT_TRUE(runHeadlessFrame(f == 0 ? button : 0u));
        }
    };
    press(INPUT_PAUSE);
    ASSERT_EQ(g_pauseMenu->m_state, PAUSE_OPEN);
    const AnmVmInf* still = getVmById(g_pauseMenu->m_backgroundVm);
    ASSERT_NE(still, nullptr);
    const int32_t pictureTask = layerTaskPriority(layerDrawnBy(still->m_layer, true));
    const gfx::Texture* picture = textureOf(still);
    const gfx::Texture* menu = textureOf(getVmById(g_pauseMenu->m_titleVm));
    ASSERT_NE(picture, nullptr);
    ASSERT_NE(menu, nullptr);

    // The paused frame draws the still picture, then the menu's sprites over it.
    device->beginScene();
    (void)runDrawTasks();
    flushSpriteBatch(); // as the frame's last drawing stage does
    const std::vector<gfx::RecordedDraw>& draws = device->draws();
    size_t lastPicture = 0;
    for (size_t i = 0; i < draws.size(); ++i) {
        lastPicture = draws[i].texture == picture ? i + 1 : lastPicture;
    }
    ASSERT_GT(lastPicture, 0u) << "the still picture is drawn";
    EXPECT_GT(verticesFrom(draws, menu, lastPicture, draws.size()), 0u);

    // Down twice to the replay, confirm it, up to yes and confirm: the slot list, whose lines
    // are drawn after the menu's drawing task has printed them and over the picture.
    for (const uint32_t button : {INPUT_DOWN, INPUT_DOWN, INPUT_SHOT, INPUT_UP, INPUT_SHOT}) {
        press(button);
    }
    ASSERT_EQ(g_pauseMenu->m_displayFlags & kPauseShowMask, kPauseShowSlots);
    AsciiInf* ascii = g_asciiInf.load();
    device->clearCalls();
    device->beginScene();
    (void)runDrawTasks();
    flushSpriteBatch();
    // The list is read over a dark veil on the playfield, drawn after the still picture.
    size_t stillDrawn = device->draws().size();
    for (size_t i = device->draws().size(); i-- > 0;) {
        const gfx::RecordedDraw& d = device->draws()[i];
        stillDrawn = d.texture == picture && d.format != gfx::VertexFormat::ScreenColour
                         ? i + 1
                         : stillDrawn;
    }
    EXPECT_LT(darkQuadCovering(device->draws(), stillDrawn, device->draws().size(), kFieldTopLeft,
                               kFieldBottomRight, 0x80),
              device->draws().size())
        << "no veil behind the slot list";
    int32_t lines = 0;
    for (int32_t i = 0; i < ascii->m_stringCount; ++i) {
        const AsciiString& line = ascii->m_strings[i];
        if (std::strncmp(line.m_text, "No.", 3) != 0) {
            continue;
        }
        ++lines;
        ASSERT_GE(line.m_passKey, 0);
        ASSERT_LT(line.m_passKey, 3);
        const int32_t pass = ascii->m_drawEntries[line.m_passKey]->m_priority;
        EXPECT_GT(pass, kDrawPauseMenu) << line.m_text;
        EXPECT_GT(pass, pictureTask) << line.m_text;
    }
    EXPECT_EQ(lines, kReplaySlotCount);
    stopHeadlessGame();
    destroyAscii(g_asciiInf);
}

// A practice clear's menu stands over the live playfield, which it keeps without a still
// picture: its heading and items on a dark backing drawn after the player and its options.
// Once the replay is to be saved, the slot list stands on the veil, and the clear banner's
// bonus is printed under both, into the playfield's picture with its banner.
TEST_F(SampleGame, APracticeClearsMenusStandOnTheirBackingsOverThePlayerAndTheBanner) {
    ASSERT_NO_FATAL_FAILURE(startStageOnePracticeWithText());
    for (int32_t f = 0; f < 15000 && g_pauseMenu->m_subState != PAUSE_SUB_ITEMS; ++f) {
        if (g_player != nullptr) {
            setTimer(&g_player->m_invulnTimer, 2);
        }
        ASSERT_TRUE(runHeadlessFrame(INPUT_SHOT)) << "the stage ended without its clear menu";
    }
    ASSERT_EQ(g_pauseMenu->m_state, PAUSE_CLEAR);
    ASSERT_EQ(g_pauseMenu->m_subState, PAUSE_SUB_ITEMS);
    useScreenOf640();
    for (int32_t f = 0; f < 20; ++f) {
        ASSERT_TRUE(runHeadlessFrame(0));
    }

    // The player and its options are drawn in the playfield, before every layer of the menu.
    int32_t playerDrawn = kDrawPlayer;
    for (const PlayerOption& option : g_player->m_options) {
        for (const AnmVmId id : {option.m_vm, option.m_fullPowerVm}) {
            if (const AnmVmInf* vm = getVmById(id)) {
                playerDrawn =
                    std::max(playerDrawn, layerTaskPriority(layerDrawnBy(vm->m_layer, false)));
            }
        }
    }
    const std::vector<gfx::RecordedDraw>& draws = drawOneFrame();
    AnmVmInf* title = getVmById(g_pauseMenu->m_titleVm);
    ASSERT_NE(title, nullptr);
    const gfx::Texture* menu = nullptr;
    for (const int32_t item : {PAUSE_ITEM_QUIT, PAUSE_ITEM_SAVE_REPLAY, PAUSE_ITEM_RETRY}) {
        AnmVmInf* shown = nullptr;
        for (const int32_t script : pauseItemChildren(item)) {
            shown = shown == nullptr && script != 0 ? findChildByScript(title, script, 0) : shown;
        }
        ASSERT_NE(shown, nullptr) << "item " << item;
        EXPECT_GT(layerTaskPriority(layerDrawnBy(shown->m_layer, true)), playerDrawn);
        menu = textureOf(shown);
        const Vec3 at = vmWorldPos(shown);
        const Vec2 half{shown->m_imageSize.x / 2.0f, shown->m_imageSize.y / 2.0f};
        const size_t backing =
            darkQuadCovering(draws, 0, draws.size(), {at.x - half.x, at.y - half.y},
                             {at.x + half.x, at.y + half.y}, 0xa0);
        ASSERT_LT(backing, draws.size()) << "no backing behind item " << item;
        EXPECT_GT(verticesFrom(draws, menu, backing + 1, draws.size()), 0u) << "item " << item;
    }
    EXPECT_GT(passOfText("1,000,000"), 0) << "the clear bonus is shown";
    // As the pause and the game over do, the menu dims the whole field, banner and bonus too.
    EXPECT_EQ(veilsOverTheField(draws), 1) << "the clear menu does not dim the whole field";

    // Down to the replay and confirm: the slot list.
    for (const uint32_t button : {INPUT_DOWN, INPUT_SHOT}) {
        for (int32_t f = 0; f < 40; ++f) {
            ASSERT_TRUE(runHeadlessFrame(f == 0 ? button : 0u));
        }
    }
    ASSERT_EQ(g_pauseMenu->m_displayFlags & kPauseShowMask, kPauseShowSlots);
    const std::vector<gfx::RecordedDraw>& listed = drawOneFrame();
    EXPECT_LT(darkQuadCovering(listed, 0, listed.size(), kFieldTopLeft, kFieldBottomRight, 0x80),
              listed.size())
        << "no veil behind the slot list";
    // The list hides the heading and items but not the menu's veil: its own lies over that one,
    // as the pause's lies over its dimmed still, and the banner is not read through the lines.
    EXPECT_EQ(veilsOverTheField(listed), 2) << "the slot list stands on one veil only";
    const int32_t bonus = passOfText("1,000,000");
    EXPECT_GT(bonus, 0);
    EXPECT_LT(bonus, kDrawPassToBackBuffer) << "the bonus is not in the playfield's picture";
    EXPECT_LT(bonus, kDrawPauseMenu);
    EXPECT_GT(passOfText("No.01 -------- --/--/-- ------- -- St-"), kDrawPauseMenu);
    // And on to the name entry, which hides them as well.
    for (int32_t f = 0; f < 40; ++f) {
        ASSERT_TRUE(runHeadlessFrame(f == 0 ? INPUT_SHOT : 0u));
    }
    ASSERT_EQ(g_pauseMenu->m_displayFlags & kPauseShowMask, kPauseShowNameEntry);
    EXPECT_EQ(veilsOverTheField(drawOneFrame()), 2) << "the name entry stands on one veil only";
    stopHeadlessGame();
    destroyAscii(g_asciiInf);
}

// A practice game's game over shares the clear menu's heading, over a still dimmed as a normal
// game over's: the clear menu's veil does not darken it a second time.
TEST_F(SampleGame, APracticeGameOverDimsItsStillAsTheNormalGameOverDoes) {
    ASSERT_NO_FATAL_FAILURE(startStageOnePracticeWithText());
    for (int32_t f = 0; f < 60; ++f) {
        ASSERT_TRUE(runHeadlessFrame(0));
    }
    useScreenOf640();
    g_gameState.m_run.m_lives = 0;
    setTimer(&g_player->m_invulnTimer, 0);
    hitPlayer(g_player.get());
    for (int32_t f = 0; f < 200 && g_pauseMenu->m_subState != PAUSE_SUB_ITEMS; ++f) {
        ASSERT_TRUE(runHeadlessFrame(0));
    }
    ASSERT_EQ(g_pauseMenu->m_state, PAUSE_GAME_OVER);
    ASSERT_EQ(g_pauseMenu->m_subState, PAUSE_SUB_ITEMS);
    const AnmVmInf* still = nullptr;
    ASSERT_NO_FATAL_FAILURE(stillOnceFaded(&still));
    EXPECT_EQ(veilsOverTheField(drawOneFrame()), 0) << "the still is dimmed twice";
    stopHeadlessGame();
    destroyAscii(g_asciiInf);
}

// The pause dims the still picture of the playfield well below half, so that the menu is read
// over a boss or a banner; the manual opened from it lists its pages on the veil.
TEST_F(SampleGame, ThePausesStillIsDimmedAndItsManualListStandsOnTheVeil) {
    // The manual loads its file on the worker.
    g_locksEnabled = true;
    ASSERT_NO_FATAL_FAILURE(makeOverlayWithText());
    ASSERT_NO_FATAL_FAILURE(startIdleGame(60));
    useScreenOf640();
    ASSERT_TRUE(runHeadlessFrame(INPUT_PAUSE));
    for (int32_t f = 0; f < 100 && g_pauseMenu->m_subState != PAUSE_SUB_ITEMS; ++f) {
        ASSERT_TRUE(runHeadlessFrame(0));
    }
    const AnmVmInf* still = nullptr;
    ASSERT_NO_FATAL_FAILURE(stillOnceFaded(&still));
    const gfx::Texture* picture = textureOf(still);

    for (int32_t f = 0; f < 40 && g_pauseMenu->m_menuCursor.m_cursor != PAUSE_ITEM_MANUAL; ++f) {
        ASSERT_TRUE(runHeadlessFrame(f % 2 == 0 ? INPUT_DOWN : 0u));
    }
    ASSERT_TRUE(runHeadlessFrame(INPUT_SHOT));
    ASSERT_EQ(g_pauseMenu->m_subState, PAUSE_SUB_MANUAL);
    const AnmVmInf* row = nullptr;
    for (int32_t f = 0; f < 5000 && row == nullptr; ++f) {
        ASSERT_TRUE(runHeadlessFrame(0));
        row = g_helpInf != nullptr ? getVmById(g_helpInf->m_helpVms[0]) : nullptr;
        os::sleepMs(1);
    }
    ASSERT_NE(row, nullptr) << "the manual's list did not show";
    for (int32_t f = 0; f < 30; ++f) {
        ASSERT_TRUE(runHeadlessFrame(0));
    }
    const gfx::Texture* list = textureOf(getVmById(g_helpInf->m_helpVms[0]));
    const std::vector<gfx::RecordedDraw>& draws = drawOneFrame();
    size_t stillDrawn = 0;
    for (size_t i = 0; i < draws.size(); ++i) {
        // A shape drawn after it keeps the picture's texture set.
        const bool shape = draws[i].format == gfx::VertexFormat::ScreenColour;
        stillDrawn = draws[i].texture == picture && !shape ? i + 1 : stillDrawn;
    }
    ASSERT_GT(stillDrawn, 0u);
    const size_t veil =
        darkQuadCovering(draws, stillDrawn, draws.size(), kFieldTopLeft, kFieldBottomRight, 0x80);
    ASSERT_LT(veil, draws.size()) << "no veil behind the manual's list";
    EXPECT_EQ(verticesFrom(draws, list, 0, veil), 0u);
    EXPECT_GT(verticesFrom(draws, list, veil, draws.size()), 0u);
    stopHeadlessGame();
    destroyAscii(g_asciiInf);
    g_locksEnabled = false;
}

} // namespace

namespace {

// One frame with the button pressed, then frames without it, so that the next press is new.
void pressOnce(uint32_t button, int32_t after = 2) {
    ASSERT_TRUE(runHeadlessFrame(button));
    for (int32_t f = 0; f < after; ++f) {
        ASSERT_TRUE(runHeadlessFrame(0));
    }
}

// Shoots, kept from harm, until the score reaches the amount.
void scoreUpTo(int32_t score) {
    for (int32_t f = 0; f < 20000 && g_gameState.m_run.m_score < score; ++f) {
        if (g_player != nullptr) {
            setTimer(&g_player->m_invulnTimer, 2);
        }
        ASSERT_TRUE(runHeadlessFrame(scriptedInput(f) & ~INPUT_BOMB));
    }
    ASSERT_GE(g_gameState.m_run.m_score, score);
    // Past a stage switch, until the stage has started.
    for (int32_t f = 0;
         f < 200 && !(g_pauseMenu->m_calcTask->enabled() && g_player->m_state == PLAYER_NORMAL);
         ++f) {
        ASSERT_TRUE(runHeadlessFrame(0));
    }
}

// The last life lost: the game-over menu takes the name for the top ten and shows its items.
void loseTheLastLifeAndSign() {
    g_gameState.m_run.m_lives = 0;
    setTimer(&g_player->m_invulnTimer, 0);
    hitPlayer(g_player.get());
    for (int32_t f = 0; f < 200 && (g_pauseMenu->m_subState != PAUSE_SUB_SCORE_NAME ||
                                    g_pauseMenu->m_subTimer.cur < 10);
         ++f) {
        ASSERT_TRUE(runHeadlessFrame(0));
    }
    ASSERT_EQ(g_pauseMenu->m_state, PAUSE_GAME_OVER);
    ASSERT_EQ(g_pauseMenu->m_subState, PAUSE_SUB_SCORE_NAME);
    if (g_pauseMenu->m_nameCursor.m_cursor != kNameGridCells - 1) {
        // Up from the first row wraps to the last; left from a row's first cell to its end.
        ASSERT_EQ(g_pauseMenu->m_nameCursor.m_cursor, 0);
        pressOnce(INPUT_UP);
        pressOnce(INPUT_LEFT);
    }
    ASSERT_EQ(g_pauseMenu->m_nameCursor.m_cursor, kNameGridCells - 1);
    pressOnce(INPUT_SHOT, 20);
    ASSERT_EQ(g_pauseMenu->m_subState, PAUSE_SUB_ITEMS);
}

} // namespace

// A continue after the top-ten name entry gives two lives and two bombs, which the respawn
// keeps; at the next game over the replay, which the continue keeps from being saved, is
// drawn dimmer than the items that may be chosen.
TEST_F(SampleGame, AContinueGivesTwoLivesAndTwoBombsAndTheNextGameOverDimsTheReplay) {
    ASSERT_NO_FATAL_FAILURE(makeOverlayWithText());
    // A fresh score file, whose top ten the score enters.
    setScoreFileFolder(m_folder.string());
    g_scoreFile = std::make_unique<ScoreFileInf>();
    (void)g_scoreFile->loadScoreFile();
    ASSERT_NO_FATAL_FAILURE(startGameAs(0, 0));
    ASSERT_NO_FATAL_FAILURE(scoreUpTo(20000));
    ASSERT_NO_FATAL_FAILURE(loseTheLastLifeAndSign());
    ASSERT_EQ(g_pauseMenu->m_menuCursor.m_cursor, PAUSE_ITEM_RESUME);
    pressOnce(INPUT_SHOT, 0);
    for (int32_t f = 0; f < 100 && g_player->m_state != PLAYER_NORMAL; ++f) {
        ASSERT_TRUE(runHeadlessFrame(0));
    }
    ASSERT_EQ(g_player->m_state, PLAYER_NORMAL);
    EXPECT_EQ(g_gameState.m_run.m_continues, 1);
    EXPECT_EQ(g_gameState.m_run.m_lives, 2);
    EXPECT_EQ(g_gameState.m_run.m_bombs, 2);
    int32_t iconsFull = 0;
    for (const AnmVmId icon : g_frontInf->m_bombIcons) {
        const AnmVmInf* vm = getVmById(icon);
        iconsFull += vm != nullptr && vm->m_colour1.a == 255 ? 1 : 0;
    }
    EXPECT_EQ(iconsFull, 2);

    ASSERT_NO_FATAL_FAILURE(scoreUpTo(20000));
    ASSERT_NO_FATAL_FAILURE(loseTheLastLifeAndSign());
    useScreenOf640();
    const std::vector<gfx::RecordedDraw>& draws = drawOneFrame();
    AnmVmInf* title = getVmById(g_pauseMenu->m_titleVm);
    ASSERT_NE(title, nullptr);
    AnmVmInf* quit = findChildByScript(title, pauseItemChildren(PAUSE_ITEM_QUIT)[1], 0);
    AnmVmInf* save = findChildByScript(title, pauseItemChildren(PAUSE_ITEM_SAVE_REPLAY)[1], 0);
    ASSERT_NE(quit, nullptr);
    ASSERT_NE(save, nullptr);
    const uint32_t quitColour = colourDrawnAt(draws, textureOf(quit), vmWorldPos(quit));
    const uint32_t saveColour = colourDrawnAt(draws, textureOf(save), vmWorldPos(save));
    ASSERT_NE(quitColour >> 24, 0u) << "quit is drawn";
    EXPECT_LT((saveColour >> 24) * 2, quitColour >> 24)
        << std::hex << "replay " << saveColour << ", quit " << quitColour;
    stopHeadlessGame();
    destroyAscii(g_asciiInf);
    g_scoreFile.reset();
    setScoreFileFolder("");
}

namespace {

// The real time the spell board prints in grey under the game time ("  7.42s"), empty when it
// prints none.
std::string drawnSpellRealTime() {
    AsciiInf* ascii = g_asciiInf.load();
    // The texts printed by the frames before go, as the overlay's own task ages them.
    (void)tickAscii(ascii);
    (void)drawOneFrame();
    std::string seconds, hundredths;
    for (int32_t i = 0; i < ascii->m_stringCount; ++i) {
        const AsciiString& line = ascii->m_strings[i];
        if ((line.m_colour & 0xffffff) != 0x808080) {
            continue;
        }
        if (line.m_position.x == 224.0f && line.m_position.y == 160.0f) {
            seconds = line.m_text;
        } else if (line.m_position.x == 268.0f && line.m_position.y == 166.0f) {
            hundredths = line.m_text;
        }
    }
    return seconds + hundredths;
}

// Stage 1 until `after` frames past its clear, unharmed, shooting when live: the real times the
// spell board showed, one for each card; none may be shown over the clear banner or after it.
std::vector<std::string> spellBoardsToTheClear(bool live, int32_t after) {
    std::vector<std::string> shown;
    int32_t afterClear = -1;
    for (int32_t f = 0; f < 15000 && afterClear < after; ++f) {
        if (g_player != nullptr) {
            setTimer(&g_player->m_invulnTimer, 2);
        }
        EXPECT_TRUE(runHeadlessFrame(live ? INPUT_SHOT : 0u));
        if (afterClear >= 0 || getVmById(g_frontInf->m_clearBonusSprite) != nullptr) {
            ++afterClear;
            EXPECT_EQ(drawnSpellRealTime(), "") << "frame " << afterClear << " after the clear";
        } else if (getVmById(g_frontInf->m_spellBoard) != nullptr && f % 4 == 0) {
            const std::string time = drawnSpellRealTime();
            if (shown.empty() || shown.back() != time) {
                shown.push_back(time);
            }
        }
    }
    EXPECT_EQ(afterClear, after) << "the stage was not cleared";
    return shown;
}

} // namespace

// The spell board shows each card's real time, in the game and when its replay is watched, and
// goes when the stage clear's banner comes.
TEST_F(SampleGame, TheSpellBoardShowsEachCardsRealTimeLiveAndWatchedAndGoesAtTheClear) {
    ASSERT_NO_FATAL_FAILURE(makeOverlayWithText());
    g_gameState.m_run.m_stage = 1;
    g_gameState.setPlayMode(PLAY_KIND_NORMAL);
    ASSERT_TRUE(startHeadlessGame(0)) << std::string(g_log.m_text, g_log.length());
    const std::vector<std::string> live = spellBoardsToTheClear(true, 30);
    ASSERT_EQ(live.size(), 2u);
    for (const std::string& time : live) {
        EXPECT_EQ(time.find("999."), std::string::npos) << time;
        EXPECT_EQ(time.size(), 7u) << time;
    }
    ASSERT_NE(g_replay, nullptr);
    ASSERT_EQ(g_replay->saveReplay("qx09_02.rpy", "ABC", 0, 0), 0);
    // On into the next stage, whose start-up makes the spell card again.
    for (int32_t f = 0; f < 200; ++f) {
        ASSERT_TRUE(runHeadlessFrame(INPUT_SHOT));
        EXPECT_EQ(drawnSpellRealTime(), "") << "frame " << f << " after the replay was saved";
    }
    EXPECT_EQ(g_gameState.m_run.m_stage, 2);
    stopHeadlessGame();
    destroyAscii(g_asciiInf);

    // Watched as a fresh run would.
    endHeadlessRun();
    resetForHeadlessGame();
    const std::string archive = os::exeFolder() + "/qx09.dat";
    ASSERT_TRUE(beginHeadlessRun(archive.c_str(), m_folder.string().c_str()));
    ASSERT_NO_FATAL_FAILURE(makeOverlayWithText());
    g_gameState.m_run.m_stage = 1;
    std::snprintf(g_replayFileName, sizeof g_replayFileName, "%s", "qx09_02.rpy");
    ASSERT_TRUE(startHeadlessGame(1)) << std::string(g_log.m_text, g_log.length());
    EXPECT_EQ(spellBoardsToTheClear(false, 30), live);
    stopHeadlessGame();
    destroyAscii(g_asciiInf);
}

// A captured card's bonus is drawn with its commas, as the clear bonus beside it is printed.
TEST_F(SampleGame, TheSpellBonusIsDrawnWithItsCommas) {
    ASSERT_NO_FATAL_FAILURE(makeOverlayWithText());
    g_gameState.m_run.m_stage = 1;
    g_gameState.setPlayMode(PLAY_KIND_NORMAL);
    ASSERT_TRUE(startHeadlessGame(0)) << std::string(g_log.m_text, g_log.length());
    useScreenOf640();
    bool captured = false;
    for (int32_t f = 0; f < 15000 && !captured; ++f) {
        setTimer(&g_player->m_invulnTimer, 2);
        ASSERT_TRUE(runHeadlessFrame(INPUT_SHOT)) << "the stage ended without a capture";
        const AnmVmInf* banner = getVmById(g_frontInf->m_bannerA);
        captured = banner != nullptr && banner->m_scriptIndex == FRONT_BANNER_BONUS;
    }
    ASSERT_TRUE(captured);
    for (int32_t f = 0; f < 20; ++f) {
        ASSERT_TRUE(runHeadlessFrame(0));
    }
    const std::vector<gfx::RecordedDraw>& draws = drawOneFrame();
    int32_t commas = 0;
    for (const AnmVmId id : g_frontInf->m_commas) {
        AnmVmInf* comma = getVmById(id);
        if (comma == nullptr) {
            continue;
        }
        ++commas;
        EXPECT_GT(colourDrawnAt(draws, textureOf(comma), vmWorldPos(comma)) >> 24, 0x80u)
            << "comma script " << comma->m_scriptIndex << " is not drawn";
    }
    EXPECT_GT(commas, 0) << "a bonus of at least 1,000 has a comma";
    stopHeadlessGame();
    destroyAscii(g_asciiInf);
}
