#include <gtest/gtest.h>

#include <set>
#include <string>

#include "core/draw/gdi_text.h"
#include "enemy_fixture.h"
#include "game/scene/game_scene.h"
#include "param_name.h"
#include "selected_fonts.h"

namespace enemytest {
namespace {

TEST(EnemyOps, EveryOpcodeOfTheEnemyRangesHasARowOrBelongsToTheEmitters) {
    std::set<int> rows;
    for (const SptOpInfo& op : kEnemyOps) {
        rows.insert(op.opcode);
    }
    // Both ends of a pair are included, so 300 to 340 means 41 opcodes. The set answers 1 for an
    // opcode with a row and 0 for one without, and the failure message names the opcode that lacks
    // it.
    for (const auto& [first, last] : {std::pair{300, 340}, {400, 447}, {500, 572}, {800, 802}}) {
        for (int op = first; op <= last; ++op) {
            EXPECT_EQ(rows.count(op), 1u) << op;
        }
    }
    EXPECT_EQ(rows.count(631), 1u);
    EXPECT_EQ(rows.count(1001), 1u);
}

// A spell card without sprites or tasks, on a stage whose card background 1 alone keeps the
// stage in view: what a declaration chose shows in the card.
class EnemyBossInstr : public EnemyTest {
protected:
    // The stage record must be filled and published before any script declares a card, since the
    // declaration takes its background from g_currentStageRecord. An animation of -1 means the
    // background has none to load.
    void SetUp() override {
        EnemyTest::SetUp();
        for (SpellBackgroundInf& b : m_stage.m_spellBackgrounds) {
            b.m_anim = -1;
            b.m_anim2 = -1;
            b.m_flags = 0;
        }
        m_stage.m_spellBackgrounds[1].m_flags = 1;
        g_currentStageRecord = &m_stage;
        // The argument is the card's flags: 0 leaves it inactive, so an active card later can only
        // come from the script.
        m_card = makeCard(0);
    }
    void TearDown() override {
        // The global points into this fixture object, which dies after the test, so it is cleared
        // here.
        g_currentStageRecord = nullptr;
        EnemyTest::TearDown();
    }
    // The enemy whose main sub runs the lines once; shared integer A 0 starts at 7 and shared
    // float 0 at 7.5, for the instructions that choose into a variable.
    EnemyInf* run(const std::string& lines, int32_t life = 100) {
        // The long wait keeps the enemy alive for the checks after the lines have run. The sub
        // "other" is there as a target for the instructions that take a sub name.
        start("sub main\n" + lines + "\n    wait 100000\n    end\n" + kIdle +
              "sub other\n    wait 100000\n    end\n");
        // These go between start and spawn, because the spawn runs the choosing instruction at
        // once and a later write would cover its result.
        g_enemyManager->m_sharedIntsA[0] = 7;
        g_enemyManager->m_sharedFloats[0] = 7.5f;
        return spawn("main", 0.0f, 100.0f, life);
    }
    static int32_t chosenInt() { return g_enemyManager->m_sharedIntsA[0]; }
    static float chosenFloat() { return g_enemyManager->m_sharedFloats[0]; }

    StageRecordInf m_stage;
    SpellCardInf* m_card = nullptr;
};

// The rank choices at their edges: the line, the rank, the chosen value (7 or 7.5: kept).
struct RankCase {
    const char* line;
    int32_t rank;
    // Integer results are held here too and cast back in the test. The largest, 2000000000, is
    // 1953125 times 1024, so a float holds it exactly.
    float value;
};
class EnemyRankChoice : public EnemyBossInstr, public ::testing::WithParamInterface<RankCase> {};

// The blends run over ranks -1024 to 1024: 0 to 10 at rank 0 gives 10 * 1024 / 2048 = 5. For 0 to
// -10 at rank -1 it is -10 * 1023 / 2048 = -4.995, which truncates towards zero to -4. The stepped
// forms leave the variable as it was in some rank bands, such as ranki2 at 511, while 512 takes
// the second value.
TEST_P(EnemyRankChoice, ChoosesByRankOrKeepsTheVariable) {
    const RankCase& c = GetParam();
    g_gameState.m_run.m_rank = c.rank;
    run(std::string("    ") + c.line);
    // The variable's prefix tells the type: % marks a float variable and $ an integer one, so the
    // line itself decides which shared variable is read.
    const bool isFloat = std::string(c.line).find('%') != std::string::npos;
    if (isFloat) {
        EXPECT_FLOAT_EQ(chosenFloat(), c.value) << c.line << " at " << c.rank;
    } else {
        EXPECT_EQ(chosenInt(), static_cast<int32_t>(c.value)) << c.line << " at " << c.rank;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Edges, EnemyRankChoice,
    ::testing::Values(
        RankCase{"ranki2 $-9926, 1, 2", 511, 7}, RankCase{"ranki2 $-9926, 1, 2", 512, 2},
        RankCase{"rankf2 %-9922, 1.0, 2.0", 511, 7.5f},
        RankCase{"ranki5 $-9926, 1, 2, 3, 4", 600, 4},
        RankCase{"ranki5 $-9926, 1, 2, 3, 4", 599, 3}, RankCase{"ranki5 $-9926, 1, 2, 3, 4", 0, 2},
        RankCase{"ranki5 $-9926, 1, 2, 3, 4", -200, 2},
        RankCase{"ranki5 $-9926, 1, 2, 3, 4", -400, 1},
        RankCase{"rankf5 %-9922, 1.0, 2.0, 3.0, 4.0", -401, 7.5f},
        RankCase{"rankfblend %-9922, 0.0, 8.0", -1024, 0.0f},
        RankCase{"rankfblend %-9922, 0.0, 8.0", 0, 4.0f},
        RankCase{"rankfblend %-9922, 0.0, 8.0", 1024, 8.0f},
        RankCase{"rankiblend $-9926, 0, 10", 0, 5}, RankCase{"rankiblend $-9926, 0, -10", -1, -4},
        // The product is past 32 bits.
        RankCase{"rankiblend $-9926, 0, 2000000000", 1024, 2000000000}),
    [](const auto& info) {
        // The name is the instruction word and the rank, without the operands. Test names must be
        // unique within a suite, so a second case with the same instruction and rank needs another
        // naming.
        const std::string_view line = info.param.line;
        return param_name::join(
            {line.substr(0, line.find(' ')), "Rank", param_name::number(info.param.rank)});
    });

// At difficulty 5 the row is min(5, 3) = 3, so the script picks 40 and 4.0 and waits 4 frames,
// just as at difficulty 3.
TEST_F(EnemyBossInstr, DifficultyChoosesItsValueWithLunaticAndAboveSharingTheLast) {
    for (int32_t difficulty = 0; difficulty <= 5; ++difficulty) {
        g_gameState.m_run.m_difficulty = difficulty;
        EnemyInf* e = run("    diffi $-9926, 10, 20, 30, 40\n    difff %-9922, 1.0, 2.0, 3.0, "
                          "4.0\n    diffwait 1, 2, 3, 4\n    pushi 1\n    popi $-9925");
        const int32_t row = std::min(difficulty, 3);
        EXPECT_EQ(chosenInt(), 10 * (row + 1)) << difficulty;
        EXPECT_FLOAT_EQ(chosenFloat(), static_cast<float>(row + 1)) << difficulty;
        // The wait of row + 1 frames holds the next instruction back that long.
        frame(row + 1);
        EXPECT_EQ(g_enemyManager->m_sharedIntsA[1], 0) << difficulty;
        frame();
        EXPECT_EQ(g_enemyManager->m_sharedIntsA[1], 1) << difficulty;
        (void)e;
        // A fresh set of enemies and shared variables for the next round; otherwise
        // m_sharedIntsA[1] would still hold this round's 1.
        resetEnemiesForTest();
        installStandIns();
    }
}

// The card number is the operand plus the difficulty, 20 + 2 = 22. The third operand picks
// background 1, whose flag puts kSpellCardKeepStage on the card. Declaring also turns on the spell
// reduction, with the life held at seven times its value: 300 * 7 = 2100.
TEST_F(EnemyBossInstr, ASpellCardIsDeclaredWithItsReadableNameAndTheDifficultyAdded) {
    g_gameState.m_run.m_difficulty = 2;
    EnemyInf* e = run("    spelld 20, 1800, 1, ~\"Card of Tests\"", 300);
    EXPECT_TRUE(m_card->active());
    EXPECT_EQ(m_card->m_cardId, 22);
    EXPECT_STREQ(m_card->m_name, "Card of Tests");
    EXPECT_EQ(m_card->m_duration, 1800);
    EXPECT_NE(m_card->m_flags & kSpellCardKeepStage, 0u);
    EXPECT_TRUE(e->m_data.m_life.flags & kLifeSpellReduction);
    EXPECT_EQ(e->m_data.m_life.scaledLife, 2100);
}

// Each name the scripts can declare at the run's difficulty is queued, a character once, as far
// as the card's record keeps it; a declaration without a name queues nothing.
TEST_F(EnemyBossInstr, TheCardNamesTheRunCanDeclareAreQueuedForWarming) {
    const SelectedFonts fonts;
    if (!fonts.ok()) {
        GTEST_SKIP() << "no fonts";
    }
    // One character short of the record's size, which leaves room for the terminator. The "fgh"
    // added behind it no longer fits, so those three letters must not be queued.
    const std::string cut(kSpellNameLength - 1, 'e');
    EnemyManagerInf* m = start("sub main\n    !0x01 spelld 0, 1800, 0, ~\"ab\"\n"
                               "    !0x02 spell 0, 1800, 0, ~\"cdx\"\n    end\n"
                               "sub z\n    spelld1 4, 60, 0, ~\"" +
                               cut + "fgh\"\n    endspell\n    spell2 1, 60, 0, ~\"\"\n    end\n");
    ASSERT_NE(m, nullptr);
    // Difficulty 0 takes a and b from the 0x01 line and e from sub z, 3 glyphs. Difficulty 1 takes
    // c, d, x and e, 4. Difficulty 4 matches neither prefix and keeps e alone. At 9 nothing is
    // queued, not even the name without a prefix.
    const struct {
        int32_t difficulty;
        size_t glyphs;
    } cases[] = {{0, 3}, {1, 4}, {4, 1}, {9, 0}};
    for (const auto& c : cases) {
        g_gameState.m_run.m_difficulty = c.difficulty;
        clearGlyphWarming();
        // Works from the loaded script resource. No enemy is spawned here, so the names in sub z
        // count although nothing runs it.
        queueSpellCardNameGlyphs(*m->m_resource);
        EXPECT_EQ(glyphsQueuedForWarming(), c.glyphs) << "difficulty " << c.difficulty;
    }
    clearGlyphWarming();
}

// Each line has an operand outside its range, for example card 98 + 3 = 101. The closing setlife
// 50 is the witness: the enemy starts with 100, so a life of 50 shows that the script reached its
// end.
TEST_F(EnemyBossInstr, OutOfRangeOperandsAreIgnoredWithoutHarm) {
    g_gameState.m_run.m_difficulty = 3;
    EnemyInf* e = run("    spelld 98, 60, 0, ~\"x\"\n    spell 0, 60, 4, ~\"x\"\n"
                      "    interrupt 8, 10, 10, \"other\"\n    timeoutsub -1, \"other\"\n"
                      "    bossinterrupt 9\n    gaugemark 4, 10, 1\n    drop 34, 5\n"
                      "    drop -1, 5\n    boss 16\n    animfile 6\n    sprite 16, 0\n"
                      "    spriterot 16, 1.0\n    spriteparent 0, 99\n    effectsprite 9, 0\n"
                      "    setlife 50");
    EXPECT_FALSE(m_card->active());
    EXPECT_EQ(e->m_data.m_fileIndex, 0);
    EXPECT_EQ(e->m_data.m_spriteParents[0], -1);
    EXPECT_EQ(e->m_data.m_bossSlot, -1);
    EXPECT_FALSE(e->m_data.has(ENEMY_BOSS));
    // The script went on past them all.
    EXPECT_EQ(e->m_data.m_life.life, 50);
}

// The time label holds "boss -1" back until time 2, so the slot can be checked first. The scaled
// life follows the new maximum, 5000 * 7 = 35000. Giving up the slot clears the boss flag but
// leaves the enemy in place.
TEST_F(EnemyBossInstr, ABossTakesItsSlotGetsLargeByLifeAndGivesTheSlotUp) {
    EnemyInf* e = run("    boss 2\n    life 5000\n    +2:\n    boss -1");
    EXPECT_EQ(getBossBySlot(2), e);
    EXPECT_TRUE(e->m_data.has(ENEMY_BOSS | ENEMY_LARGE));
    EXPECT_EQ(e->m_data.m_life.maxLife, 5000);
    EXPECT_EQ(e->m_data.m_life.scaledLife, 35000);
    frame(3);
    EXPECT_EQ(getBossBySlot(2), nullptr);
    EXPECT_FALSE(e->m_data.has(ENEMY_BOSS));
}

// The display flag's bit 0 is set by its own instruction (other bits kept) and cleared when a
// boss takes its slot.
TEST_F(EnemyBossInstr, TheDisplayFlagIsSetByItsInstructionAndClearedByABoss) {
    run("    displayflag 3\n    +2:\n    boss 1");
    g_enemyManager->m_displayFlags |= 4u;
    // The operand 3 set bit 0 alone: with 4 added the flags are 5, where both bits of the 3 would
    // have made 7.
    EXPECT_EQ(g_enemyManager->m_displayFlags, 5u);
    frame(3);
    EXPECT_EQ(g_enemyManager->m_displayFlags, 4u);
}

TEST_F(EnemyBossInstr, WaitsWhileABossLivesAndWhileADialogueHoldsTheScript) {
    // The time label gives the test time to put a boss in a slot before waitbosses is reached.
    run("    +2:\n    waitbosses\n    pushi 1\n    popi $-9925\n    waitmsg\n    pushi 2\n"
        "    popi $-9925");
    EnemyInf* boss = spawn("idle");
    setBossSlot(2, boss);
    frame(3);
    EXPECT_EQ(g_enemyManager->m_sharedIntsA[1], 0);
    // Gone in this walk, after the waiting enemy looked.
    markEnemyDeleted(boss);
    frame();
    EXPECT_EQ(g_enemyManager->m_sharedIntsA[1], 0);
    // The dialogue has to be there before waitbosses lets go, or waitmsg would find none and the
    // script would run straight on to 2.
    startStandInDialogue();
    frame(3);
    EXPECT_EQ(g_enemyManager->m_sharedIntsA[1], 1);
    g_frontInf->m_msg->m_releaseCounter = 1;
    frame();
    EXPECT_EQ(g_enemyManager->m_sharedIntsA[1], 2);
}

// In spell practice the script's threshold of 2000 becomes 0 and its sub "other" is replaced,
// while its time of 1800 stays. The sub put in depends on stage, section and slot: in stage 7,
// section 40 gives slots 0 and 1 different subs, and section 41 gives slot 1 "BossDead".
TEST_F(EnemyBossInstr, APractisedBossEndsOnItsOwnSubsWhateverTheScriptAsks) {
    g_gameState.setPlayMode(PLAY_KIND_SPELL_PRACTICE);
    const struct {
        int32_t stage, section, slot;
        const char* sub;
    } cases[] = {{3, 0, 0, "BossDead"},
                 {7, 40, 0, "MBossDead"},
                 {7, 40, 1, "MBossBDead"},
                 {7, 41, 1, "BossDead"}};
    for (const auto& c : cases) {
        g_gameState.m_run.m_stage = c.stage;
        g_gameState.m_run.m_section = c.section;
        EnemyInf* e =
            run("    boss " + std::to_string(c.slot) + "\n    interrupt 0, 2000, 1800, \"other\"");
        const EnemyInterruptInf& in = e->m_data.m_interrupts[0];
        EXPECT_EQ(in.threshold, 0);
        EXPECT_EQ(in.time, 1800);
        EXPECT_STREQ(in.sub, c.sub);
        EXPECT_STREQ(in.timeoutSub, "BossEscape");
        resetEnemiesForTest();
        installStandIns();
    }
}

// The first tally holds the enemy's value as soon as it is known. A hitbox counts 1 once, a later
// "tally 4" makes that 4 and not 5, and a second tally is ignored. tallynow adds the value to the
// second tally, but not after the section has changed, as the last case shows.
TEST_F(EnemyBossInstr, TheTallyCountsAnEnemyOnceAndItsValueWhenBeaten) {
    const struct {
        const char* lines;
        int32_t tally1, tally2;
    } cases[] = {{"    hitbox 10.0, 10.0\n    hitbox 10.0, 10.0", 1, 0},
                 {"    tally 5", 5, 0},
                 {"    tally -2", 0, 0},
                 {"    hitbox 10.0, 10.0\n    tally 4", 4, 0},
                 {"    tally 3\n    tally 9", 3, 0},
                 {"    tally 3\n    tallynow", 3, 3},
                 {"    tally 3\n    section 2\n    tallynow", 3, 0}};
    for (const auto& c : cases) {
        g_gameState.m_run.m_enemyTally1 = 0;
        g_gameState.m_run.m_enemyTally2 = 0;
        g_gameState.m_run.m_section = 0;
        run(c.lines);
        EXPECT_EQ(g_gameState.m_run.m_enemyTally1, c.tally1) << c.lines;
        EXPECT_EQ(g_gameState.m_run.m_enemyTally2, c.tally2) << c.lines;
        resetEnemiesForTest();
        installStandIns();
    }
}

// Kind 33 is a random token: it goes to the token manager.
TEST_F(EnemyBossInstr, TheSectionGoesToTheRunAndToTheGameSceneWhenThereIsOne) {
    run("    section 41");
    EXPECT_EQ(g_gameState.m_run.m_section, 41);
    resetEnemiesForTest();
    installStandIns();
    g_gameScene = std::make_unique<GameSceneInf>();
    run("    section 42");
    EXPECT_EQ(g_gameScene->m_stageSection, 42);
    // The scene is a global and would outlive this test.
    g_gameScene.reset();
}

TEST_F(EnemyBossInstr, DropsAreSetByKindAndFallOnlyOutsideSpellPracticeUnlessAsked) {
    makeItemManagers(true);
    // With operand 0 the second number is the item kind, so "drop 0, 3" makes one item of kind 3;
    // with the others it is a count. The second dropnow yields just the 5, so a drop that has
    // fallen is not repeated.
    run("    drop 0, 3\n    drop 33, 2\n    dropnow\n    drop 5, 1\n    dropnow");
    EXPECT_EQ(itempool::kindsMade(), (std::vector<int32_t>{3, 5}));
    EXPECT_EQ(g_spiritInf->m_tokenCount, 2);
    // Empties the pool, so that kindsMade below lists the second run's items alone.
    g_itemManager->reset();
    resetEnemiesForTest();
    installStandIns();
    g_gameState.setPlayMode(PLAY_KIND_SPELL_PRACTICE);
    run("    drop 5, 1\n    dropnow\n    drop 6, 1\n    dropnowalways");
    EXPECT_EQ(itempool::kindsMade(), (std::vector<int32_t>{5, 6}));
}

} // namespace
} // namespace enemytest
