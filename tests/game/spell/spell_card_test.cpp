/*
 * Drives a spell card by hand from declare through calc to end, with no game loop, and checks its
 * bonus, flags, overlay texts, sounds and score records. The fixture builds the globals the card
 * works on, and the tests step the card and read those globals back. Parameterised suites cover
 * the decay of the bonus and the age from which a hit or a bomb costs it. The table tests use no
 * fixture. Since the state is global, a test that sets something TearDown does not reset has to
 * undo it itself.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "anm/anm_file.h"
#include "anm/anm_manager.h"
#include "anm/ascii.h"
#include "core/app/tasks.h"
#include "core/log/log.h"
#include "core/maths/spell_time.h"
#include "core/sound/sound.h"
#include "datakit/anm_asm.h"
#include "game/anm_slot_load.h"
#include "game/bare_game.h"
#include "game/enemy/enemy_manager.h"
#include "game/gamestate.h"
#include "game/player/bomb.h"
#include "game/replay/replay.h"
#include "game/scorefile.h"
#include "game/sound_requests.h"
#include "game/spell/spell_card.h"
#include "game/trophy/trophy.h"
#include "map_archive.h"
#include "param_name.h"

namespace {

// Scripts 0-2 show image 0 and wait; interrupt 1 ends them.
constexpr const char* kOverlayAnm = R"(entry
  size 64 64
  format 5
  texture 64 64 5
    fill FFFFFFFF
  sprite 0 0 16 16
  script 0 3 1
    0 sprite 0
    0 wait
    0 label 1
    0 delete
    0 end
)";

// A bomb object that runs or not (no sprites, no tasks).
void setBombRunning(bool running) {
    // A later call finds the object and only flips its flag; TearDown clears up with
    // resetBombForTest.
    if (g_bomb == nullptr) {
        g_bomb = std::make_unique<BombInf>();
    }
    g_bomb->m_bombActive = running ? 1 : 0;
}

// The run is at stage 3 on difficulty 1, which gives a card a starting bonus of 1000000 * 3 =
// 3000000. Character 1 with shot type 2 is recorded in score slot 5, and slot 9 holds the totals,
// hence the 5 and 9 in the record checks.
class SpellCardTest : public ::testing::Test {
protected:
    BareGameObjects m_bare;
    void SetUp() override {
        resetLogForTest();
        resetGameStateForTest();
        resetSoundForTest();
        resetEnemiesForTest();
        // The task lists exist before the card is created and its tasks are enabled, and the
        // archive is filled and made the source before the two slots load from it.
        g_taskLists = std::make_unique<TaskListInf>();
        ASSERT_NE(createAnmManager(), nullptr);
        std::vector<uint8_t> anm;
        std::string error;
        ASSERT_TRUE(datakit::assembleAnm(kOverlayAnm, ".", &anm, &error)) << error;
        m_archive.m_files["ascii.anm"] = anm;
        m_archive.m_files["text.anm"] = anm;
        setArchiveSource(&m_archive);
        ASSERT_TRUE(loadAnmSlotReady(ANM_SLOT_ASCII, "ascii.anm"));
        ASSERT_TRUE(loadAnmSlotReady(ANM_SLOT_TEXT, "text.anm"));
        m_ascii = std::make_unique<AsciiInf>();
        m_ascii->m_asciiFile = anmFileBySlot(ANM_SLOT_ASCII);
        g_asciiInf = m_ascii.get();
        g_scoreFile = std::make_unique<ScoreFileInf>();
        RunStateInf& run = g_gameState.m_run;
        run.m_stage = 3;
        run.m_difficulty = 1;
        run.m_character = 1;
        run.m_shotType = 2;
        m_card = SpellCardInf::create();
        m_card->enableTasks();
        m_bare.make();
        m_bare.makeStage();
    }
    // g_asciiInf and the archive source point into the fixture, so both are nulled here before its
    // members die. The card goes first, while the overlay, score file and animation manager still
    // exist.
    void TearDown() override {
        resetSpellCardForTest();
        resetBombForTest();
        g_asciiInf = nullptr;
        m_ascii.reset();
        g_scoreFile.reset();
        destroyAnmManager();
        setArchiveSource(nullptr);
        g_taskLists.reset();
        resetEnemiesForTest();
        resetSoundForTest();
        resetGameStateForTest();
        m_bare.free();
    }

    // Calls calc directly, so card time moves without the other tasks; n = 0 leaves the card as
    // declared, which the capture case at age 0 relies on.
    void frames(int32_t n) {
        for (int32_t i = 0; i < n; ++i) {
            (void)SpellCardInf::calc(m_card);
        }
    }
    // Returns a reference into the live score file, used both to preset counters and to read
    // results. Neither index is checked: slot must be below kCharaSlotCount and id below
    // kSpellCardCount.
    static SpellCardRecord& record(int32_t slot, int32_t id) {
        return g_scoreFile->m_chara[slot].m_spellCards[id];
    }
    // The texts the card queued on the overlay this frame.
    std::vector<std::string> drawnTexts() {
        // Zeroing the count first means the entries from 0 on hold only what this one draw queues.
        m_ascii->m_stringCount = 0;
        (void)SpellCardInf::draw(m_card);
        std::vector<std::string> out;
        for (int32_t i = 0; i < m_ascii->m_stringCount; ++i) {
            out.emplace_back(m_ascii->m_strings[i].m_text);
        }
        return out;
    }

    MapArchive m_archive;
    std::unique_ptr<AsciiInf> m_ascii;
    SpellCardInf* m_card = nullptr;
};

// The values fit a loss of two thirds, 2000000, over the 1800 - 300 = 1500 remaining frames, or
// 1333 a frame, with the result cut down to tens: 2998667 becomes 2998660, then 2997327 becomes
// 2997320. A frame thus costs 1340, and 1500 * 1340 = 2010000 leaves 990000, slightly under the
// exact third.
TEST_F(SpellCardTest, BonusHoldsForThreeHundredFramesThenFallsToAThirdInTens) {
    m_card->declare(5, "Test Sign", 1800, 0);
    ASSERT_EQ(m_card->m_initialBonus, 3000000);
    frames(300);
    EXPECT_EQ(m_card->m_bonus, 3000000);
    frames(1);
    EXPECT_EQ(m_card->m_bonus, 2998660);
    frames(1);
    EXPECT_EQ(m_card->m_bonus, 2997320);
    frames(1498);
    EXPECT_EQ(m_card->m_bonus, 990000);
}

struct DecayCase {
    int32_t duration;
    bool survival;
    int32_t time;
    int32_t expected;
};
class SpellBonusDecay : public ::testing::TestWithParam<DecayCase> {};

TEST_P(SpellBonusDecay, OneFrameOfDecay) {
    const DecayCase& c = GetParam();
    // 3000000 goes in for both bonus arguments, so the result shows one frame's loss from a full
    // bonus.
    EXPECT_EQ(decaySpellBonus(3000000, 3000000, c.duration, c.time, c.survival), c.expected);
}

// Frame 299 is the last of the hold and 300 the first with a loss. A duration of 301 leaves a
// decay span of a single frame, which takes the whole 2000000 at once and leaves 1000000.
INSTANTIATE_TEST_SUITE_P(
    Cases, SpellBonusDecay,
    ::testing::Values(DecayCase{1800, false, 299, 3000000}, DecayCase{1800, false, 300, 2998660},
                      DecayCase{1800, true, 900, 3000000},
                      // No decay span: neither a division by zero nor a growing bonus.
                      DecayCase{300, false, 400, 3000000}, DecayCase{200, false, 400, 3000000},
                      DecayCase{301, false, 300, 1000000}),
    [](const auto& info) {
        // GoogleTest needs names that are unique within the suite; the pair of duration and time
        // differs in every case.
        const DecayCase& c = info.param;
        return std::string(c.survival ? "Survival" : "") + "Lasting" +
               param_name::number(c.duration) + "At" + param_name::number(c.time);
    });

// A bomb or a hit at a card age in frames. Below 60 the bonus survives and a bomb leaves its mark;
// from 60 on the bonus is lost and even a bomb sets no mark.
struct CaptureCase {
    int32_t age;
    bool bomb;
    bool keepsBonus;
    bool bombMark;
};
// SpellCardTest already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class SpellCaptureCheck : public SpellCardTest,
                          public ::testing::WithParamInterface<CaptureCase> {};

TEST_P(SpellCaptureCheck, AHitOrABombCostsTheBonusFromFrameSixty) {
    const CaptureCase& c = GetParam();
    m_card->declare(5, "Test Sign", 1800, 0);
    frames(c.age);
    // The bomb starts after the frames have run, so no calc sees it before the check does.
    setBombRunning(c.bomb);
    spellCardCaptureCheck();
    EXPECT_EQ(m_card->m_bonus != 0, c.keepsBonus);
    EXPECT_EQ((m_card->m_flags & kSpellCardCapturable) != 0, c.keepsBonus);
    EXPECT_EQ((m_card->m_flags & kSpellCardBombed) != 0, c.bombMark);
    const std::vector<std::string> texts = drawnTexts();
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts[0], c.keepsBonus ? " 3000000" : "$");
}

INSTANTIATE_TEST_SUITE_P(Timings, SpellCaptureCheck,
                         ::testing::Values(CaptureCase{0, true, true, true},
                                           CaptureCase{59, true, true, true},
                                           CaptureCase{60, true, false, false},
                                           CaptureCase{30, false, true, false},
                                           CaptureCase{200, false, false, false}),
                         [](const auto& info) {
                             return std::string(info.param.bomb ? "Bomb" : "Hit") + "AtAge" +
                                    param_name::number(info.param.age);
                         });

// The survival flag is set after declare because declare clears it, as the second card shows,
// while the name-bottom flag outlives a declare. Without the survival flag the bonus would have
// been falling since frame 300.
TEST_F(SpellCardTest, ASurvivalCardKeepsItsBonusAndItsTimeOutIsNoFailure) {
    m_card->declare(5, "Test Sign", 600, 0);
    setSpellCardFlag(kSpellCardSurvival, true);
    frames(600);
    EXPECT_EQ(m_card->m_bonus, 3000000);
    // The boss's time-out on a survival card leaves the card to be captured.
    EXPECT_NE(spellCardFlags() & kSpellCardSurvival, 0u);
    m_card->end();
    EXPECT_EQ(record(5, 5).m_gameCaptures, 1);
    setSpellCardFlag(kSpellCardNameBottom, true);
    m_card->declare(6, "Test Sign", 600, 0);
    EXPECT_EQ(m_card->m_flags & kSpellCardSurvival, 0u);
    EXPECT_NE(m_card->m_flags & kSpellCardNameBottom, 0u);
}

// The bomb at age 0 only marks the card. calc keeps the mark while the bomb is active and drops it
// on the first frame after.
TEST_F(SpellCardTest, BombMarkGoesOnceTheBombIsOver) {
    m_card->declare(5, "Test Sign", 1800, 0);
    setBombRunning(true);
    spellCardCaptureCheck();
    frames(10);
    EXPECT_NE(m_card->m_flags & kSpellCardBombed, 0u);
    setBombRunning(false);
    frames(1);
    EXPECT_EQ(m_card->m_flags & kSpellCardBombed, 0u);
    EXPECT_NE(m_card->m_flags & kSpellCardCapturable, 0u);
}

// declare stores the name and counts the attempt at once; end counts the capture. The score gains
// a tenth of the bonus, 3000000 / 10 = 300000.
TEST_F(SpellCardTest, CaptureCountsInTheSlotAndTheTotalsAndPaysTheBonus) {
    g_gameState.m_run.m_score = 100;
    m_card->declare(7, "Test Sign", 1800, 0);
    EXPECT_EQ(requestedSounds(), std::vector<int32_t>{33});
    EXPECT_STREQ(record(5, 7).m_name, "Test Sign");
    EXPECT_EQ(record(5, 7).m_gameAttempts, 1);
    EXPECT_EQ(record(9, 7).m_gameAttempts, 1);
    EXPECT_EQ(record(5, 7).m_practiceAttempts, 0);
    // Drops the declare sound 33, so the list after end holds only the capture sound 46.
    clearSoundRequests();
    m_card->end();
    EXPECT_FALSE(m_card->active());
    EXPECT_EQ(record(5, 7).m_gameCaptures, 1);
    EXPECT_EQ(record(9, 7).m_gameCaptures, 1);
    EXPECT_EQ(g_gameState.m_run.m_score, 100 + 300000);
    EXPECT_EQ(requestedSounds(), std::vector<int32_t>{46});
    // A second end does nothing.
    m_card->end();
    EXPECT_EQ(record(5, 7).m_gameCaptures, 1);
}

// The time-out at frame 100 costs the capture and makes end ask for sound 69 instead of 46, while
// the attempt counted by declare stays.
TEST_F(SpellCardTest, AFailedCardCountsNoCaptureAndATimeOutSounds) {
    m_card->declare(7, "Test Sign", 1800, 0);
    frames(100);
    spellCardTimedOut();
    clearSoundRequests();
    m_card->end();
    EXPECT_EQ(record(5, 7).m_gameCaptures, 0);
    EXPECT_EQ(record(5, 7).m_gameAttempts, 1);
    EXPECT_EQ(requestedSounds(), std::vector<int32_t>{69});
}

// One counter at the limit is in the slot and the other in the totals, which shows that the two
// records stop independently: the slot's captures still go from 0 to 1.
TEST_F(SpellCardTest, SpellPracticeCountsItsOwnRecordAndCountersStopAt99999) {
    g_gameState.setPlayMode(PLAY_KIND_SPELL_PRACTICE);
    record(5, 7).m_practiceAttempts = 99999;
    record(9, 7).m_practiceCaptures = 99999;
    m_card->declare(7, "Test Sign", 1800, 0);
    m_card->end();
    EXPECT_EQ(record(5, 7).m_practiceAttempts, 99999);
    EXPECT_EQ(record(5, 7).m_practiceCaptures, 1);
    EXPECT_EQ(record(9, 7).m_practiceCaptures, 99999);
    EXPECT_EQ(record(5, 7).m_gameAttempts, 0);
}

TEST_F(SpellCardTest, PlaybackCountsNothingButStillPaysAndSounds) {
    ReplayInf replay;
    replay.m_replayMode = REPLAY_PLAYBACK;
    // g_replay points at a local object, so it must be null again before the test returns.
    g_replay = &replay;
    m_card->declare(7, "Test Sign", 1800, 0);
    clearSoundRequests();
    m_card->end();
    g_replay = nullptr;
    EXPECT_EQ(record(5, 7).m_gameAttempts, 0);
    EXPECT_EQ(record(5, 7).m_gameCaptures, 0);
    EXPECT_EQ(g_gameState.m_run.m_score, 300000);
    EXPECT_EQ(requestedSounds(), std::vector<int32_t>{46});
}

TEST_F(SpellCardTest, ScoreAndInitialBonusStopAtTheirCaps) {
    g_gameState.m_run.m_score = 999999990;
    m_card->declare(7, "Test Sign", 1800, 0);
    m_card->end();
    EXPECT_EQ(g_gameState.m_run.m_score, 999999999);
    // 1000 * 2000000 = 2000000000 still fits int32_t, so the cap is applied to a value that has
    // not overflowed.
    g_gameState.m_run.m_stage = 1000;
    g_gameState.m_run.m_difficulty = 3;
    m_card->declare(7, "Test Sign", 1800, 0);
    EXPECT_EQ(m_card->m_initialBonus, 999999999);
}

// Stage 2 doubles the base of the difficulty, so difficulty 2 gives 1500000 * 2 = 3000000.
TEST_F(SpellCardTest, BaseBonusByDifficultyCoversExtraAndBeyond) {
    const int32_t expected[6] = {500000, 1000000, 1500000, 2000000, 1000000, 1000000};
    g_gameState.m_run.m_stage = 2;
    for (int32_t d = 0; d < 6; ++d) {
        g_gameState.m_run.m_difficulty = d;
        m_card->declare(90, "Test Sign", 1800, 0);
        EXPECT_EQ(m_card->m_bonus, expected[d] * 2) << d;
        m_card->end();
    }
}

TEST_F(SpellCardTest, ACardOutsideTheRecordsTouchesNoScoreData) {
    const std::vector<ScoreCharaRecord> before(std::begin(g_scoreFile->m_chara),
                                               std::end(g_scoreFile->m_chara));
    for (int32_t id : {-1, 101, 5000}) {
        m_card->declare(id, "Test Sign", 1800, 0);
        (void)drawnTexts();
        m_card->end();
    }
    // Id 3 has a record, but character 7 has no slot, so this card must count nowhere either.
    g_gameState.m_run.m_character = 7;
    m_card->declare(3, "Test Sign", 1800, 0);
    m_card->end();
    for (int32_t slot = 0; slot < kCharaSlotCount; ++slot) {
        for (int32_t id = 0; id < kSpellCardCount; ++id) {
            EXPECT_EQ(record(slot, id), before[slot].m_spellCards[id]) << slot << " " << id;
        }
    }
}

// The card's result holds its own game time and a real time that passes its check, whether
// the frame loop sees it ended or the script declares the next card in the same frame.
TEST_F(SpellCardTest, AnEndedCardIsMeasuredEvenWhenTheNextIsDeclaredAtOnce) {
    for (bool nextAtOnce : {false, true}) {
        SCOPED_TRACE(nextAtOnce);
        // Both passes expect one finished measurement to bring the index to 1, so the second has
        // to start from 0 again.
        m_card->m_timingIndex = 0;
        m_card->declare(5, "First Sign", 1800, 0);
        for (int32_t i = 0; i < 90; ++i) {
            measureSpellRealTime();
            frames(1);
        }
        m_card->end();
        if (nextAtOnce) {
            m_card->declare(6, "Second Sign", 1800, 0);
            frames(30);
        }
        measureSpellRealTime();
        // The 90 stepped frames come out as 91. In the second pass 30 frames of the next card have
        // also run by now, and they must not enter the first card's result.
        EXPECT_EQ(m_card->m_lastActiveFrames, 91);
        EXPECT_EQ(m_card->checkTimeValue(), 0);
        EXPECT_EQ(m_card->m_timingIndex, 1);
        m_card->end();
        measureSpellRealTime();
    }
}

TEST_F(SpellCardTest, ALongNameIsCutToSixtyThreeCharacters) {
    const std::string name(200, 'a');
    m_card->declare(7, name.c_str(), 1800, 0);
    EXPECT_EQ(std::string(m_card->m_name), std::string(63, 'a'));
}

TEST_F(SpellCardTest, HistoryShowsCapturesOverAttempts) {
    struct Row {
        int32_t captures, attempts;
        const char* text;
    };
    for (const Row& r : {Row{100, 150, "MASTER"}, Row{5, 120, "05/99+"}, Row{5, 12, "05/12"}}) {
        char out[32];
        formatSpellHistory(r.captures, r.attempts, out);
        EXPECT_STREQ(out, r.text);
    }
    // declare counts its own attempt before the text is drawn, so 11 attempts become the 12 in
    // "04/12".
    record(5, 7).m_gameCaptures = 4;
    record(5, 7).m_gameAttempts = 11;
    m_card->declare(7, "Test Sign", 1800, 0);
    EXPECT_EQ(drawnTexts(), (std::vector<std::string>{" 3000000", "04/12"}));
}

// Four difficulties of 22 cards end at id 87, so 88 is the first of difficulty 4, and 88 + 13
// gives 101 ids, 0 to 100.
TEST(SpellCardTables, DifficultyTableCountsTwentyTwoCardsEachAndThirteenExtra) {
    EXPECT_EQ(countSpellsOfDifficulty(0), 22);
    EXPECT_EQ(countSpellsOfDifficulty(3), 22);
    EXPECT_EQ(countSpellsOfDifficulty(4), 13);
    EXPECT_EQ(g_spellDifficultyTable[87], 3);
    EXPECT_EQ(g_spellDifficultyTable[88], 4);
}

// checkTimeValue returns 0 for a value that encodeSpellTime made and 1 for a bad one; one above a
// good value and a negative value are both refused.
TEST(SpellCardTables, TimeValueCheckAcceptsWhatTheEncoderMakesAndNothingNear) {
    SpellCardInf card;
    for (SpellTimeInf t : {SpellTimeInf{0, 0}, SpellTimeInf{999, 99}, SpellTimeInf{42, 17}}) {
        card.m_realTimeValue = encodeSpellTime(t);
        EXPECT_EQ(card.checkTimeValue(), 0);
        card.m_realTimeValue += 1;
        EXPECT_EQ(card.checkTimeValue(), 1);
    }
    card.m_realTimeValue = -5;
    EXPECT_EQ(card.checkTimeValue(), 1);
}

// The totals get a game capture for even ids and a practice capture for odd ones, so either kind
// counts. With 7 and 8 left out, capturing 7 still leaves one missing, and only 8 completes the
// set.
TEST_F(SpellCardTest, TheLastOfAllCardsCapturedGrantsItsAchievement) {
    for (int32_t id = 0; id < kSpellCardIds; ++id) {
        if (id != 7 && id != 8) {
            (id % 2 == 0 ? record(9, id).m_gameCaptures : record(9, id).m_practiceCaptures) = 1;
        }
    }
    const uint8_t& earned = g_scoreFile->m_stats.m_achievements[32];
    m_card->declare(7, "Test Sign", 1800, 0);
    m_card->end();
    EXPECT_EQ(earned, 0);
    m_card->declare(8, "Test Sign", 1800, 0);
    m_card->end();
    EXPECT_EQ(earned, 1);
    // The grant goes through the trophy code, which the fixture's TearDown does not reset.
    resetTrophiesForTest();
}

} // namespace
