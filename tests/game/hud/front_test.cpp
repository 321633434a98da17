// The in-game display: its icon, banner, countdown, gauge and marker arithmetic, and its life
// from creation through a dialogue to the teardown on files assembled in code.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "anm/anm_file.h"
#include "anm/anm_manager.h"
#include "anm/ascii.h"
#include "core/app/tasks.h"
#include "core/log/log.h"
#include "core/maths/timer.h"
#include "core/sound/sound.h"
#include "datakit/anm_asm.h"
#include "datakit/msg_writer.h"
#include "game/anm_slot_load.h"
#include "game/bare_game.h"
#include "game/gamestate.h"
#include "game/hud/front.h"
#include "game/scene/game_scene.h"
#include "game/spell/spell_card.h"
#include "map_archive.h"

namespace {

// Three results cover a row of icons: 2 for those below the count, 3 for those beyond, and for the
// icon at the count itself a number picked by its pieces. With count 2 and 1 life piece, icons 0
// and 1 give 2, icon 2 gives 9 and icons 3 to 7 give 3. Bombs pick from their own numbers, 11 for
// 2 pieces. A count of 8 or more leaves no icon at the count, so the pieces, even -1, have no
// effect.
TEST(FrontArithmetic, IconInterruptsFollowCountAndPiecesWithinTheTable) {
    struct Case {
        int32_t count, pieces;
        bool bombs;
        int32_t expect[kFrontIconCount];
    } cases[] = {
        {8, 0, false, {2, 2, 2, 2, 2, 2, 2, 2}},
        {2, 1, false, {2, 2, 9, 3, 3, 3, 3, 3}},
        {2, 2, true, {2, 2, 11, 3, 3, 3, 3, 3}},
        // Pieces past the table (a need that can no longer be met) read its last entry.
        {0, 7, false, {10, 3, 3, 3, 3, 3, 3, 3}},
        {12, -1, true, {2, 2, 2, 2, 2, 2, 2, 2}},
    };
    for (const auto& c : cases) {
        for (int32_t i = 0; i < kFrontIconCount; ++i) {
            EXPECT_EQ(frontIconInterrupt(i, c.count, c.pieces, c.bombs), c.expect[i])
                << c.count << "/" << c.pieces << " icon " << i;
        }
    }
}

// The layout gives the number of digits shown and two offsets that make room for the commas. The
// small offset goes from 0 to 13 at 1000, the big one from 0 to 12 at 1000000, so 999 has neither
// and 1234567 has both. Zero and negative numbers show no digits at all.
TEST(FrontArithmetic, BannerDigitsAndCommas) {
    struct Case {
        int32_t number, shown, big, small;
    } cases[] = {
        {1234567, 7, 12, 13}, {999, 3, 0, 0}, {1000, 4, 0, 13},
        {1000000, 7, 12, 13}, {0, 0, 0, 0},   {-5, 0, 0, 0},
    };
    for (const auto& c : cases) {
        // No case expects -1, so an output the call forgets to write fails the comparison.
        int32_t shown = -1, big = -1, small = -1;
        bannerDigitLayout(c.number, &shown, &big, &small);
        EXPECT_EQ(shown, c.shown) << c.number;
        EXPECT_EQ(big, c.big) << c.number;
        EXPECT_EQ(small, c.small) << c.number;
    }
}

// The interrupt depends on both the old and the new second. A fall to 4 gives 8 with sound 11, and
// a fall to 1 or 0 gives 9 with sound 12. A fall to 5 and an unchanged second give 0, a rise gives
// 7, and all three are silent, which is sound -1.
TEST(FrontArithmetic, CountdownBeepsAndKeepsTwoDigits) {
    struct Case {
        int32_t before, now, interrupt, sound;
    } cases[] = {
        {6, 5, 0, -1}, {5, 4, 8, 11}, {2, 1, 9, 12}, {1, 0, 9, 12}, {3, 4, 7, -1}, {4, 4, 0, -1},
    };
    for (const auto& c : cases) {
        // Starting from 0 rather than -1 shows that the silent cases write their -1 too.
        int32_t sound = 0;
        EXPECT_EQ(countdownTickInterrupt(c.before, c.now, &sound), c.interrupt) << c.before;
        EXPECT_EQ(sound, c.sound) << c.before;
    }
    // Anything above 99 is held at 99, since there are just two digits to draw: 120 comes out as 9
    // and 9. Recombining the digits checks both at once.
    int32_t tens = 0, units = 0;
    countdownDigits(120, &tens, &units);
    EXPECT_EQ(tens * 10 + units, 99);
    countdownDigits(42, &tens, &units);
    EXPECT_EQ(tens * 10 + units, 42);
}

// The gauge moves from the fraction now shown towards value over maximum. Upwards it takes at most
// 0.025 a call, and from 0.99 it stops at 1.0 instead of passing it. Downwards it jumps straight
// to the new value.
TEST(FrontArithmetic, GaugeRisesSlowlyDropsAtOnceAndSurvivesNoMaximum) {
    EXPECT_FLOAT_EQ(stepGaugeFraction(0.0f, 100, 100), 0.025f);
    EXPECT_FLOAT_EQ(stepGaugeFraction(0.99f, 100, 100), 1.0f);
    EXPECT_FLOAT_EQ(stepGaugeFraction(1.0f, 50, 100), 0.5f);
    // A maximum of 0 has to give an empty gauge, because the division would otherwise yield
    // infinity or NaN.
    EXPECT_EQ(stepGaugeFraction(0.5f, 10, 0), 0.0f);
    // The life arc closes at full life and is gone at none.
    EXPECT_FLOAT_EQ(gaugeArcSpan(1.0f), -2.0f * 3.1415927f);
    // The span is the fraction times a full turn, with a negative sign, so half life is minus pi.
    EXPECT_FLOAT_EQ(gaugeArcSpan(0.5f), -3.1415927f);
    EXPECT_EQ(gaugeArcSpan(0.0f), 0.0f);
    // Fractions above 1 are held at 1, otherwise the arc would run over itself.
    EXPECT_FLOAT_EQ(gaugeArcSpan(3.0f), gaugeArcSpan(1.0f));
    // The mark's angle has to stay within one turn centred on 0, so a fraction that would lead
    // past pi must come back wrapped.
    for (float fr : {0.0f, 0.25f, 0.5f, 0.99f}) {
        const float a = gaugeMarkAngle(fr);
        EXPECT_GE(a, -3.1415927f);
        EXPECT_LE(a, 3.1415927f);
    }
    EXPECT_NEAR(gaugeMarkAngle(0.25f), 3.1415927f / 2.0f, 1e-5f);
}

TEST(FrontArithmetic, SpellRealTimeShowsDecodedOrAllNinesWhenItsCheckFails) {
    // The expected seconds and hundredths come back only through a code that the encoder itself
    // made, so this pairs the encoder with the decoder.
    const int32_t good = encodeSpellTime({12, 34});
    // Flipping the lowest bit of a good code is enough to fail its check. The marker on its own is
    // no valid time either, and both must show 999.99 rather than a plausible wrong time.
    struct Case {
        int32_t code, seconds, hundredths;
    } cases[] = {{good, 12, 34}, {good ^ 1, 999, 99}, {kSpellTimeMarker, 999, 99}};
    for (const auto& c : cases) {
        const SpellTimeInf shown = shownSpellRealTime(c.code);
        EXPECT_EQ(shown.seconds, c.seconds) << c.code;
        EXPECT_EQ(shown.hundredths, c.hundredths) << c.code;
    }
}

// The alpha climbs from 64 to 255 over 64 pixels and then stays within a byte. Halfway, at 32, it
// is 64 + 191 / 2 = 159.5, cut to 159.
TEST(FrontArithmetic, MarkerAlphaRampsWithDistanceAndVanishesOffField) {
    EXPECT_EQ(bossMarkerAlpha(0.0f, 0.0f), 64);
    EXPECT_EQ(bossMarkerAlpha(0.0f, 32.0f), 159);
    EXPECT_EQ(bossMarkerAlpha(0.0f, 64.0f), 255);
    // At 193 the ramp alone would give full alpha, so the 0 shows that the field's edge is tested
    // apart from the distance.
    EXPECT_EQ(bossMarkerAlpha(193.0f, 0.0f), 0);
}

// One sprite and one script that ends at frame 1000, far beyond the 200 frames the longest test
// runs, so the script's own end does not come into play.
constexpr const char* kTinyAnm =
    "entry\n size 16 16\n name @\n sprite 0 0 16 16\nscript\n 0 sprite 0\n 1000 end\n";

// The failure check is an EXPECT because gtest's ASSERT returns without a value and can't be used
// in a function that returns one. After a failure the caller gets whatever the assembler left in
// the vector.
std::vector<uint8_t> anmBytes() {
    std::vector<uint8_t> out;
    std::string error;
    EXPECT_TRUE(datakit::assembleAnm(kTinyAnm, ".", &out, &error)) << error;
    return out;
}

// A stage whose display files are the fixture's.
const StageRecordInf kRecord = {1,
                                "st01.std",
                                "st01.ecl",
                                "a",
                                "b",
                                {"st01a.msg", "st01a.msg", "st01a.msg", "st01a.msg", "st01a.msg",
                                 "st01a.msg", "st01a.msg", "st01a.msg", "st01a.msg"},
                                "st01.anm",
                                1,
                                2};

// Common ground for the tests that need a real display. SetUp builds the managers and the scene
// but no files and no display: a test first calls putAll, then putScripts if it needs particular
// scripts, and then create, which reads what the archive holds at that moment.
class FrontTest : public testing::Test {
protected:
    // The resets come first so that state from an earlier test can't reach the objects built here.
    // The sprite manager, the archive and the stage record all have to be in place before create,
    // which loads through them.
    void SetUp() override {
        resetLogForTest();
        resetGameStateForTest();
        resetSoundForTest();
        resetFrontForTest();
        setGameSpeed(1.0f);
        g_taskLists = std::make_unique<TaskListInf>();
        ASSERT_NE(createAnmManager(), nullptr);
        setArchiveSource(&archive);
        g_currentStageRecord = &kRecord;
        // The display belongs to a game scene, which rolls the score it shows.
        g_gameScene = std::make_unique<GameSceneInf>();
    }
    // The display goes first, while the sprite manager, scene and task lists it was built on still
    // exist.
    void TearDown() override {
        resetFrontForTest();
        m_bare.free();
        // Some tests have already dropped their scene. Resetting an empty pointer does nothing, so
        // both ways of ending work.
        g_gameScene.reset();
        destroyAnmManager();
        // The source is a pointer to a member of this fixture and must not outlive it.
        setArchiveSource(nullptr);
        g_taskLists.reset();
        resetSoundForTest();
        // Puts the pointer back on the game's own table, so no later test starts from a record
        // that belongs to this file.
        g_currentStageRecord = &g_stageRecords[1];
    }
    // Fills the archive with the three files the display needs. The stage record names the same
    // dialogue file in all nine of its places, so one file serves whichever place is read.
    void putAll() {
        archive.m_files["fronttr.anm"] = anmBytes();
        archive.m_files["st01.anm"] = anmBytes();
        std::vector<uint8_t> msg;
        // A single instruction at 30 is the whole dialogue, which is why it must last at least 30
        // frames.
        ASSERT_TRUE(datakit::writeMsg({{datakit::msgInstr(30, 0)}}, &msg));
        archive.m_files["st01a.msg"] = msg;
    }
    // An animation file of one long-lived script numbered as the lines say.
    void putScripts(const char* file, const char* scripts) {
        std::string error;
        // Clears the old bytes, so that nothing of the former file can be left behind the new one.
        archive.m_files[file].clear();
        ASSERT_TRUE(datakit::assembleAnm(
            std::string("entry\n size 16 16\n name @\n sprite 0 0 16 16\n") + scripts, ".",
            &archive.m_files[file], &error))
            << error;
    }
    // The display's files made ready as the main thread would, then the display.
    FrontInf* create() {
        for (auto [slot, name] :
             {std::pair{kFrontAnmSlot, "fronttr.anm"}, {kStageAnmSlot, "st01.anm"}}) {
            // A file taken out of the archive is skipped here, so that createFront is the one that
            // meets the gap and reports it. Using count matters too: the map's operator[] would
            // add an empty file under the missing name.
            if (archive.m_files.count(name) != 0) {
                EXPECT_TRUE(loadAnmSlotReady(slot, name)) << name;
            }
        }
        return createFront();
    }
    // The archive source set in SetUp points here, so a change to this map takes effect at the
    // next load.
    MapArchive archive;
    // Left empty by SetUp. A test that needs these objects makes them itself, and TearDown frees
    // them for all tests.
    BareGameObjects m_bare;
};

// Takes away one of the three files at a time and puts it back, so each round fails for exactly
// one reason.
TEST_F(FrontTest, AMissingFileFailsTheCreationWithALoggedError) {
    putAll();
    for (const char* missing : {"fronttr.anm", "st01.anm", "st01a.msg"}) {
        // A copy of the bytes, since the erase below destroys the stored ones.
        const auto kept = archive.m_files[missing];
        archive.m_files.erase(missing);
        // Without a fresh log, the name looked for could come from an earlier round.
        resetLogForTest();
        EXPECT_EQ(create(), nullptr) << missing;
        EXPECT_NE(std::strstr(g_log.m_text, missing), nullptr) << g_log.m_text;
        // A failed creation may not leave the global pointing at a half-built display.
        EXPECT_EQ(g_frontInf, nullptr);
        // create has filled the slots of the files that were there, although the display failed.
        // They are emptied so that the next round loads into free slots.
        unloadAnm(kFrontAnmSlot);
        unloadAnm(kStageAnmSlot);
        archive.m_files[missing] = kept;
    }
}

TEST_F(FrontTest, DialogueRunsFromStartMsgUntilItsScriptEnds) {
    putAll();
    FrontInf* f = create();
    ASSERT_NE(f, nullptr) << g_log.m_text;
    m_bare.make();
    m_bare.makeStage(true);
    // The stage start is what switches the display's calc task on, as the next check shows.
    // Creating the display does not start a dialogue.
    initFrontStage(f);
    EXPECT_TRUE(f->m_calcTask->enabled());
    EXPECT_FALSE(dialogueRunning());
    startMsg(0);
    EXPECT_TRUE(dialogueRunning());
    // The display keeps the dialogue's age, a frame at a time.
    for (int32_t i = 0; i < 5; ++i) {
        (void)updateFront(f);
    }
    // The five updates above must have aged the dialogue by exactly five, so the age follows
    // updateFront and not the wall clock or the startMsg call.
    EXPECT_EQ(f->m_msg->m_ageTimer.cur, 5);
    // Continues from the five frames already run, so that the count covers the dialogue's whole
    // life.
    int32_t frames = 5;
    // The limit of 200 keeps a dialogue that never ends from hanging the test; the check after the
    // loop then fails instead.
    while (dialogueRunning() && frames < 200) {
        (void)updateFront(f);
        ++frames;
    }
    EXPECT_FALSE(dialogueRunning());
    EXPECT_GE(frames, 30);
    // A script the file does not have starts nothing.
    startMsg(5);
    EXPECT_FALSE(dialogueRunning());
    // Script -2 is the stage clear: the game scene's clear bonus.
    g_gameScene = std::make_unique<GameSceneInf>();
    // The score is read after the stage is set and before the call, so the difference is the clear
    // bonus alone. Its exact size is left open.
    g_gameState.m_run.m_stage = 1;
    const int32_t score = g_gameState.m_run.m_score;
    startMsg(-2);
    EXPECT_GT(g_gameState.m_run.m_score, score);
    g_gameScene.reset();
}

// A lookup succeeds only for an index inside the table whose entry is filled in. Entry 2 stays as
// kRecord has it, entry 3 has script -1, and -1 and kStageDialogueEntries lie just outside either
// end.
TEST_F(FrontTest, TheDialogueTakesItsPortraitsFromTheStageRecord) {
    // A copy, because kRecord is const and shared by the other tests.
    StageRecordInf record = kRecord;
    record.m_dialogueEntries[0] = {4, 0};
    record.m_dialogueEntries[1] = {4, 1};
    record.m_dialogueEntries[3] = {4, -1};
    g_currentStageRecord = &record;
    struct Case {
        int32_t k;
        bool found;
        int32_t anim, script;
    } cases[] = {{0, true, 4, 0},  {1, true, 4, 1},   {2, false, 0, 0},
                 {3, false, 0, 0}, {-1, false, 0, 0}, {kStageDialogueEntries, false, 0, 0}};
    for (const Case& c : cases) {
        // The failing cases expect 0 in both outputs, so a failed lookup must not leave part of an
        // entry behind.
        int32_t anim = 0, script = 0;
        EXPECT_EQ(stageDialogueEntry(c.k, &anim, &script), c.found) << c.k;
        EXPECT_EQ(anim, c.anim) << c.k;
        EXPECT_EQ(script, c.script) << c.k;
    }
    // Stage 1's record names the boss's portrait and its name.
    g_currentStageRecord = &g_stageRecords[1];
    int32_t anim = 0, script = 0;
    EXPECT_TRUE(stageDialogueEntry(0, &anim, &script));
    EXPECT_TRUE(stageDialogueEntry(1, &anim, &script));
}

TEST_F(FrontTest, TheEnemySlotsReachTheDisplay) {
    putAll();
    FrontInf* f = create();
    ASSERT_NE(f, nullptr) << g_log.m_text;
    showBossTime(12, 34);
    // 40 stars are more than the display has, so the stored count is held at kFrontStarCount.
    setSpellStars(40);
    // The first call sets a mark. The two that follow use a mark number of 9 and a block number
    // equal to the block count, one past the last, and the mark set first has to keep its 0.5
    // through both.
    setBossGaugeMark(0, 2, 0.5f, 7);
    setBossGaugeMark(0, 9, 0.5f, 7);
    setBossGaugeMark(kFrontGaugeBlocks, 0, 0.5f, 7);
    EXPECT_EQ(f->m_bossSeconds, 12);
    EXPECT_EQ(f->m_bossHundredths, 34);
    EXPECT_EQ(f->m_starCount, kFrontStarCount);
    EXPECT_FLOAT_EQ(f->m_gauges[0].m_markFraction[2], 0.5f);
    // A retry keeps the dialogue image for the next load.
    g_gameState.m_playMode |= PLAY_MODE_RESTART_SAME_STAGE;
    clearFrontStage(f);
    EXPECT_TRUE(static_cast<bool>(g_preloadedMsg));
    // With the file gone, the load can succeed only from the kept image. That image is used up by
    // the load, so a further one would need the file again.
    archive.m_files.erase("st01a.msg");
    EXPECT_EQ(loadStageFront(f), 0) << g_log.m_text;
    EXPECT_FALSE(static_cast<bool>(g_preloadedMsg));
}

TEST_F(FrontTest, TheCollectHintShowsOnStageOneOfALiveGameWithoutContinues) {
    putAll();
    putScripts("fronttr.anm", "script 0 200 1\n 0 sprite 0\n 1000 end\n");
    FrontInf* f = create();
    ASSERT_NE(f, nullptr) << g_log.m_text;
    // Counts the running animations that use the hint's script. The pool is read directly, since
    // the hint's id is not taken from the display here.
    const auto hints = [] {
        int32_t n = 0;
        for (uint32_t i = 0; i < kAnmPoolSize; ++i) {
            // Not all pool slots need to have been made yet, and one that hasn't must not be
            // indexed.
            if (!g_anmManager->m_pool.made(i)) {
                continue;
            }
            const AnmPoolSlot& slot = g_anmManager->m_pool[i];
            // The conditional operator binds more loosely than the && before it, so both
            // conditions together decide between 1 and 0.
            n += slot.m_inUse != 0 && slot.m_vm.m_scriptIndex == FRONT_COLLECT_HINT ? 1 : 0;
        }
        return n;
    };
    // The first two rows show the hint. The others start from the plain live game and change what
    // should suppress it, so a failure names the rule that broke. The demo row is a replay with
    // the demo flag on top.
    struct Case {
        const char* what;
        int32_t isReplay, kind, stage, continues;
        uint32_t demo;
        int32_t want;
    } cases[] = {
        {"a live game", 0, PLAY_KIND_NORMAL, 1, 0, 0, 1},
        {"a live stage practice", 0, PLAY_KIND_STAGE_PRACTICE, 1, 0, 0, 1},
        {"a live spell practice", 0, PLAY_KIND_SPELL_PRACTICE, 1, 0, 0, 0},
        {"watching a replay", 1, PLAY_KIND_NORMAL, 1, 0, 0, 0},
        {"a demo", 1, PLAY_KIND_NORMAL, 1, 0, PLAY_MODE_DEMO_FROM_ARCHIVE, 0},
        {"after a continue", 0, PLAY_KIND_NORMAL, 1, 1, 0, 0},
        {"stage 2", 0, PLAY_KIND_NORMAL, 2, 0, 0, 0},
    };
    g_gameScene = std::make_unique<GameSceneInf>();
    for (const Case& c : cases) {
        g_gameScene->m_isReplay = c.isReplay;
        g_gameState.setPlayMode(c.kind);
        g_gameState.m_playMode |= c.demo;
        g_gameState.m_run.m_stage = c.stage;
        g_gameState.m_run.m_continues = c.continues;
        // Hints from earlier rows may still be running in the pool, so only the increase counts.
        const int32_t before = hints();
        initFrontStage(f);
        EXPECT_EQ(hints() - before, c.want) << c.what;
        // The flag was added on top of the play mode, so it is taken out again before the next
        // row.
        g_gameState.m_playMode &= ~c.demo;
    }
    g_gameScene.reset();
}

// The boss and stage music start with their titles, except in a live spell practice whose
// retry already plays that track.
TEST_F(FrontTest, SpellPracticeKeepsTheThemeAlreadyPlaying) {
    putAll();
    FrontInf* f = create();
    ASSERT_NE(f, nullptr) << g_log.m_text;
    // Counts the play requests waiting in the sound manager's command list. Nothing has to be
    // heard, or even opened, for the test to see that a track was asked for.
    const auto plays = [] {
        int32_t n = 0;
        for (const BgmCommand& c : g_soundManager.m_commands) {
            n += c.m_code == BGM_CMD_PLAY ? 1 : 0;
        }
        return n;
    };
    // kRecord names its tracks "a" and "b", and the playing track's name has ".wav" added. Number
    // -1 asks for "b" and -3 for "a". With "b.wav" playing in a live spell practice, -1 therefore
    // asks for nothing while -3 does, and with "a.wav" playing -3 is the silent one. A normal game
    // and a replay ask even when the names match.
    struct Case {
        const char* what;
        int32_t kind, isReplay, n;
        const char* playing;
        int32_t want;
    } cases[] = {
        {"a game", PLAY_KIND_NORMAL, 0, -1, "b.wav", 1},
        {"a first spell practice", PLAY_KIND_SPELL_PRACTICE, 0, -1, "", 1},
        {"a spell practice retry", PLAY_KIND_SPELL_PRACTICE, 0, -1, "b.wav", 0},
        {"another track", PLAY_KIND_SPELL_PRACTICE, 0, -3, "b.wav", 1},
        {"the stage theme again", PLAY_KIND_SPELL_PRACTICE, 0, -3, "a.wav", 0},
        {"watching a spell practice", PLAY_KIND_SPELL_PRACTICE, 1, -1, "b.wav", 1},
    };
    g_gameScene = std::make_unique<GameSceneInf>();
    for (const Case& c : cases) {
        // Empties the list, so that a request from the row before is not counted again.
        for (BgmCommand& cmd : g_soundManager.m_commands) {
            cmd = BgmCommand{};
        }
        std::snprintf(g_soundManager.m_currentTrack, sizeof g_soundManager.m_currentTrack, "%s",
                      c.playing);
        g_gameState.setPlayMode(c.kind);
        g_gameScene->m_isReplay = c.isReplay;
        startMsg(c.n);
        EXPECT_EQ(plays(), c.want) << c.what;
    }
    g_gameScene.reset();
}

// The panel's life-piece need is the one the items count with, Extra's fewer extends included.
TEST_F(FrontTest, ThePanelShowsTheLifePieceNeedTheItemsCountWith) {
    putAll();
    FrontInf* f = create();
    ASSERT_NE(f, nullptr) << g_log.m_text;
    AsciiInf ascii;
    g_asciiInf = &ascii;
    // A need of 3 is shown while extends remain, and dashes once they have run out. Difficulty 4
    // runs out at 9 extends, where difficulty 3 still has some left, and the others stop at 30.
    struct Case {
        int32_t difficulty, extends;
        const char* want;
    } cases[] = {{3, 9, "  0/3"}, {4, 8, "  0/3"}, {4, 9, "---/---"}, {0, 30, "---/---"}};
    for (const Case& c : cases) {
        g_gameState.m_run.m_difficulty = c.difficulty;
        g_gameState.m_run.m_extends = c.extends;
        // The text of the row before would otherwise still be found.
        ascii.m_stringCount = 0;
        (void)drawFrontText(f);
        // Once true it stays true, because the wanted text may stand anywhere among the panel's
        // strings.
        bool found = false;
        for (int32_t i = 0; i < ascii.m_stringCount; ++i) {
            found = found || std::strcmp(ascii.m_strings[i].m_text, c.want) == 0;
        }
        EXPECT_TRUE(found) << c.difficulty << " " << c.extends;
    }
    // The text object is a local, so the global must let go of it before the test returns.
    g_asciiInf = nullptr;
}

// The life's and the bomb's piece counters read alike: pieces, slash and need in one run of
// glyphs from the same x, with no gap before the bomb's "/3".
TEST_F(FrontTest, TheLifeAndBombPieceCountersReadAlike) {
    putAll();
    FrontInf* f = create();
    ASSERT_NE(f, nullptr) << g_log.m_text;
    AsciiInf ascii;
    g_asciiInf = &ascii;
    g_gameState.m_run.m_difficulty = 1;
    g_gameState.m_run.m_extends = 0;
    // Different piece counts give different strings, "  1/3" and "  2/3", so the loop can tell the
    // two counters apart by their text alone.
    g_gameState.m_run.m_lifePieces = 1;
    g_gameState.m_run.m_bombPieces = 2;
    (void)drawFrontText(f);
    const AsciiString* life = nullptr;
    const AsciiString* bomb = nullptr;
    for (int32_t i = 0; i < ascii.m_stringCount; ++i) {
        const AsciiString& s = ascii.m_strings[i];
        // The loop remembers a match and keeps it when later strings differ. It stores pointers
        // into the text object's array, which is not drawn to again before they are read.
        life = std::strcmp(s.m_text, "  1/3") == 0 ? &s : life;
        bomb = std::strcmp(s.m_text, "  2/3") == 0 ? &s : bomb;
        EXPECT_STRNE(s.m_text, "/3") << "the bomb's need drawn apart from its pieces";
    }
    ASSERT_NE(life, nullptr);
    ASSERT_NE(bomb, nullptr);
    EXPECT_EQ(life->m_position.x, bomb->m_position.x);
    EXPECT_EQ(life->m_scaleX, bomb->m_scaleX);
    // Screen y grows downwards, so the smaller y puts the life line above the bomb line.
    EXPECT_LT(life->m_position.y, bomb->m_position.y);
    g_asciiInf = nullptr;
}

// The notice a dialogue puts up stays until the next stage start takes it away.
TEST_F(FrontTest, TheDialoguesNoticeGoesAtTheNextStageStart) {
    putAll();
    putScripts("fronttr.anm", "script 60\n 0 sprite 0\n 1000 end\n");
    FrontInf* f = create();
    ASSERT_NE(f, nullptr) << g_log.m_text;
    initFrontStage(f);
    startFrontScript(60);
    // The id is copied because the second stage start may clear the member. It can still be looked
    // up after its animation has gone.
    const AnmVmId notice = f->m_notice;
    ASSERT_NE(getVmById(notice), nullptr);
    // The notice must not be marked for deletion yet, or the last check would prove nothing about
    // the stage start.
    EXPECT_EQ(getVmById(notice)->m_runFlags & RUN_DELETE_REQUESTED, 0u);
    initFrontStage(f);
    // Looked up afresh, since the earlier pointer may no longer be valid. Deletion can be a mere
    // request carried out later, so both a missing animation and a marked one count as gone.
    const AnmVmInf* vm = getVmById(notice);
    EXPECT_TRUE(vm == nullptr || (vm->m_runFlags & RUN_DELETE_REQUESTED) != 0);
}

// The stage's music title that a stage start shows is the banner the pause hides.
TEST_F(FrontTest, TheStageStartsMusicTitleIsTheBannerThePauseHides) {
    putAll();
    putScripts("st01.anm", "script 0 3 1\n 0 sprite 0\n 1000 end\n");
    FrontInf* f = create();
    ASSERT_NE(f, nullptr) << g_log.m_text;
    initFrontStage(f);
    // The same pointer is read after hiding and after showing, so both calls must act on the title
    // itself and not on a second banner. Hiding takes away the shown flag and leaves the animation
    // in place.
    const AnmVmInf* title = getVmById(f->m_musicTitle);
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->m_scriptIndex, 1);
    hideBgmBanner();
    EXPECT_EQ(title->m_drawFlags & DRAW_SHOWN, 0u);
    showBgmBanner();
    EXPECT_NE(title->m_drawFlags & DRAW_SHOWN, 0u);
}

} // namespace
