// Spell practice on scripted system input: the stage, card row and difficulty choices, which
// cards can be chosen, the hand-over to the game scene and the walk back after the game.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "anm/anm_draw.h"
#include "anm/anm_file.h"
#include "anm/anm_manager.h"
#include "anm/ascii.h"
#include "core/draw/gdi_text.h"
#include "core/input/input.h"
#include "front/title.h"
#include "game/gamestate.h"
#include "game/scene/game_scene.h"
#include "game/scorefile.h"
#include "param_name.h"
#include "platform/image/image.h"
#include "title_fixture.h"

namespace {

constexpr int32_t kTotals = 9;

class SpellPracticeTest : public TitleTest {
protected:
    void SetUp() override {
        TitleTest::SetUp();
        ASSERT_NE(load(ANM_SLOT_TEXT, sampleSource("text.txt"), "text.anm"), nullptr);
    }

    static void meet(int32_t card) {
        g_scoreFile->m_chara[kTotals].m_spellCards[card].m_gameAttempts = 1;
    }

    // From the main menu to the difficulty choice of a row, the slot chosen on the way.
    void reachDifficulties(int32_t stage, int32_t row, int32_t slot) {
        pick(TITLE_MAIN_MENU, 3);
        reach(TITLE_SPELL_PRACTICE_SHOT, 2);
        moveTo(stage);
        while (title->m_spellCursor.m_cursor != slot) {
            frame(INPUT_RIGHT);
        }
        frame(INPUT_SHOT);
        pick(TITLE_SPELL_PRACTICE_LIST, row);
        reach(TITLE_SPELL_SELECT, 2);
    }
};

struct HandOver {
    int32_t stage; // 0-6
    int32_t row;
    int32_t entry;
    int32_t slot;
    int32_t card;
    int32_t difficulty;
};

class SpellHandOver : public SpellPracticeTest, public testing::WithParamInterface<HandOver> {};

TEST_P(SpellHandOver, TheChosenCardIsHandedToTheGameScene) {
    const HandOver c = GetParam();
    meet(c.card);
    reachDifficulties(c.stage, c.row, c.slot);
    EXPECT_EQ(title->m_mainCursor.m_cursor, c.entry);
    EXPECT_EQ(title->m_spellList[c.entry], c.card);
    frame(INPUT_SHOT);
    runUntilScene(SCENE_NEW_GAME);
    const RunStateInf& run = g_gameState.m_run;
    EXPECT_EQ(g_gameState.playKind(), PLAY_KIND_SPELL_PRACTICE);
    EXPECT_EQ(run.m_spellId, c.card);
    EXPECT_EQ(run.m_stage, c.stage + 1);
    EXPECT_EQ(run.m_startStage, c.stage + 1);
    EXPECT_EQ(g_currentStageRecord, &g_stageRecords[c.stage + 1]);
    EXPECT_EQ(run.m_difficulty, c.difficulty);
    EXPECT_EQ(run.m_character, c.slot / 3);
    EXPECT_EQ(run.m_shotType, c.slot % 3);
    EXPECT_EQ(g_titleEntryReason, TITLE_REASON_SPELL_PRACTICE);
    EXPECT_EQ(g_lastSpellStage, c.stage);
    EXPECT_EQ(g_lastSpellRow, c.row);
    EXPECT_EQ(g_lastSpellDifficulty, c.entry);
    EXPECT_TRUE(sounds.count(50) == 1);
}

INSTANTIATE_TEST_SUITE_P(Cards, SpellHandOver,
                         testing::Values(HandOver{2, 1, 2, 0, 26, 2}, HandOver{6, 5, 0, 7, 93, 4},
                                         HandOver{5, 6, 3, 4, 87, 3}, HandOver{0, 0, 0, 8, 0, 0}),
                         [](const auto& info) {
                             return "Card" + param_name::number(info.param.card);
                         });

TEST_F(SpellPracticeTest, ARowWithNoMetCardIsRefusedAndOnlyMetDifficultiesCanBeChosen) {
    pick(TITLE_MAIN_MENU, 3);
    pick(TITLE_SPELL_PRACTICE_SHOT, 0);
    reach(TITLE_SPELL_PRACTICE_LIST, 2);
    EXPECT_EQ(title->m_mainCursor.m_count, 2);
    for (int32_t v : title->m_spellList) {
        EXPECT_EQ(v == -1 || v == -2, true);
    }
    sounds.clear();
    frame(INPUT_SHOT);
    EXPECT_EQ(sounds.count(seNumber(SeId::Refused)), 1u);
    EXPECT_EQ(title->m_subState, 2);

    // Met in a game on Hard only: the row opens, on that entry, and the cursor stays there.
    meet(2);
    frame(INPUT_DOWN);
    frame(INPUT_UP);
    EXPECT_EQ(title->m_spellList[2], 2);
    EXPECT_EQ(title->m_spellList[0], -1);
    EXPECT_EQ(title->m_spellList[4], -2);
    frame(INPUT_SHOT);
    reach(TITLE_SPELL_SELECT, 2);
    EXPECT_EQ(title->m_mainCursor.m_cursor, 2);
    frame(INPUT_UP);
    frame(INPUT_DOWN);
    frame(INPUT_DOWN);
    EXPECT_EQ(title->m_mainCursor.m_cursor, 2);
}

TEST_F(SpellPracticeTest, TheExtraStageShowsOneEntryForEachOfItsThirteenRows) {
    meet(88);
    pick(TITLE_MAIN_MENU, 3);
    pick(TITLE_SPELL_PRACTICE_SHOT, 6);
    reach(TITLE_SPELL_PRACTICE_LIST, 2);
    EXPECT_EQ(title->m_mainCursor.m_count, 13);
    EXPECT_EQ(title->m_spellList[0], 88);
    for (int32_t e = 1; e < 5; ++e) {
        EXPECT_EQ(title->m_spellList[e], -2);
        EXPECT_EQ(getVmById(title->m_vms[291 + e]), nullptr) << e;
    }
    EXPECT_NE(getVmById(title->m_vms[266]), nullptr);
    EXPECT_EQ(getVmById(title->m_vms[262]), nullptr);
}

// Left and right change the slot the records are read for, and nothing else: the character
// and shot type are only split from it at the start.
TEST_F(SpellPracticeTest, LeftAndRightSwitchTheSlotInEveryStateAndTheMenuKeepsItsCharacter) {
    meet(26);
    g_gameState.m_run.m_character = 1;
    pick(TITLE_MAIN_MENU, 3);
    reach(TITLE_SPELL_PRACTICE_SHOT, 2);
    EXPECT_EQ(title->m_spellCursor.m_cursor, g_lastCharacter);
    frame(INPUT_LEFT);
    EXPECT_EQ(title->m_spellCursor.m_cursor, 8);
    moveTo(2);
    frame(INPUT_SHOT);
    reach(TITLE_SPELL_PRACTICE_LIST, 2);
    moveTo(1);
    frame(INPUT_RIGHT);
    EXPECT_EQ(title->m_spellCursor.m_cursor, 0);
    frame(INPUT_SHOT);
    reach(TITLE_SPELL_SELECT, 2);
    frame(INPUT_RIGHT);
    frame(INPUT_RIGHT);
    EXPECT_EQ(title->m_spellCursor.m_cursor, 2);
    EXPECT_EQ(title->m_spellList[2], 26);
    EXPECT_EQ(g_gameState.m_run.m_character, 1);
}

// Backing out of each choice ends in the main menu on Spell Practice with the cursor stack as
// it was; the Extra stage is not left behind for stage practice.
TEST_F(SpellPracticeTest, CancelWalksBackToTheMainMenu) {
    meet(93);
    g_lastPracticeStage = 3;
    reachDifficulties(6, 5, 0);
    for (int32_t state :
         {TITLE_SPELL_SELECT, TITLE_SPELL_PRACTICE_LIST, TITLE_SPELL_PRACTICE_SHOT}) {
        reach(state, 2);
        frame(INPUT_BOMB);
    }
    reach(TITLE_MAIN_MENU, 2);
    EXPECT_EQ(title->m_mainCursor.m_depth, 0);
    EXPECT_EQ(title->m_mainCursor.m_cursor, 3);
    EXPECT_EQ(title->m_mainCursor.m_count, 10);
    EXPECT_EQ(g_lastPracticeStage, 3);
    EXPECT_EQ(title->m_vms[290], 0u);
}

// After the game the title walks back to the card's difficulty choice with every choice as it
// was, each remembered choice used once.
TEST_F(SpellPracticeTest, TheTitleComesBackToTheSameCardAfterTheGame) {
    meet(26);
    meet(27);
    reachDifficulties(2, 1, 5);
    frame(INPUT_DOWN);
    EXPECT_EQ(title->m_mainCursor.m_cursor, 3);
    frame(INPUT_SHOT);
    runUntilScene(SCENE_NEW_GAME);

    dropTitle();
    newTitle(TITLE_REASON_SPELL_PRACTICE);
    reach(TITLE_SPELL_SELECT, 2);
    EXPECT_EQ(title->m_spellStage, 2);
    EXPECT_EQ(title->m_spellRow, 1);
    EXPECT_EQ(title->m_mainCursor.m_cursor, 3);
    EXPECT_EQ(title->m_spellCursor.m_cursor, 5);
    EXPECT_EQ(g_titleEntryReason, TITLE_REASON_MENU);
    EXPECT_EQ(g_lastSpellStage, -1);
    EXPECT_EQ(g_lastSpellRow, -1);
    EXPECT_EQ(g_lastSpellDifficulty, -1);
    for (int32_t state :
         {TITLE_SPELL_SELECT, TITLE_SPELL_PRACTICE_LIST, TITLE_SPELL_PRACTICE_SHOT}) {
        reach(state, 2);
        if (state == TITLE_SPELL_PRACTICE_LIST) {
            EXPECT_EQ(title->m_mainCursor.m_cursor, 1);
        }
        if (state == TITLE_SPELL_PRACTICE_SHOT) {
            EXPECT_EQ(title->m_mainCursor.m_cursor, 2);
        }
        frame(INPUT_BOMB);
    }
    reach(TITLE_MAIN_MENU, 2);
    EXPECT_EQ(title->m_mainCursor.m_cursor, 3);
}

// The score lines of a row's entries, read for the slot the panel shows: a locked card or one
// never attempted shows no counts; left and right change them at once.
TEST_F(SpellPracticeTest, TheScoreLinesFollowTheSlotShown) {
    AsciiInf ascii;
    g_asciiInf = &ascii;
    meet(26);
    SpellCardRecord& own = g_scoreFile->m_chara[0].m_spellCards[26];
    own.m_practiceBest = 1234;
    own.m_practiceCaptures = 2;
    own.m_practiceAttempts = 5;
    own.m_gameCaptures = 1;
    own.m_gameAttempts = 3;
    auto drawn = [&] {
        ascii.m_stringCount = 0;
        (void)drawTitle(title);
        std::vector<std::pair<std::string, uint32_t>> out;
        for (int32_t i = 0; i < ascii.m_stringCount; ++i) {
            out.emplace_back(ascii.m_strings[i].m_text, ascii.m_strings[i].m_colour);
        }
        return out;
    };
    using Lines = std::vector<std::pair<std::string, uint32_t>>;
    reachDifficulties(2, 1, 0);
    const Lines locked = {{"SCORE        00  ----/----", 0xff404040u}};
    Lines expected = locked;
    expected.insert(expected.end(), locked.begin(), locked.end());
    expected.push_back({"SCORE     12340     2/   5", 0xff90d0ffu});
    expected.push_back({"GAME MODE           1/   3", 0xff206060u});
    expected.insert(expected.end(), locked.begin(), locked.end());
    EXPECT_EQ(drawn(), expected);
    frame(INPUT_RIGHT);
    expected[2] = {"SCORE        00     0/   0", 0xffb0b0b0u};
    expected[3] = {"GAME MODE           0/   0", 0xff404040u};
    EXPECT_EQ(drawn(), expected);
    g_asciiInf = nullptr;
}

// Where a sprite is drawn on the 640x480 screen, and where its image holds ink.
struct ScreenBox {
    float left = 0, top = 0, right = 0, bottom = 0;
};

ScreenBox quadBox(AnmVmInf* vm) {
    Vec3 c[4];
    buildVmQuad(vm, c);
    return {std::min(c[0].x, c[3].x), std::min(c[0].y, c[3].y), std::max(c[0].x, c[3].x),
            std::max(c[0].y, c[3].y)};
}

std::optional<ScreenBox> inkBox(AnmVmInf* vm) {
    const AnmFileInf* file = anmFileBySlot(vm->m_fileSlot);
    const AnmSpriteInf& image = file->m_sprites[vm->m_spriteIndex];
    const AnmTexels& t = file->m_textures[image.entryIndex].m_texels;
    int32_t left = 1 << 30, right = -1, top = 1 << 30, bottom = -1;
    std::vector<uint8_t> rgba(4);
    for (auto y = int32_t(image.top); y < int32_t(image.bottom); ++y) {
        for (auto x = int32_t(image.left); x < int32_t(image.right); ++x) {
            img::texelsToRgba(t.format,
                              std::span<const uint8_t>(t.bytes).subspan(
                                  (size_t(y) * t.width + size_t(x)) * t.bytesPerTexel()),
                              rgba, 1);
            if (rgba[3] != 0) {
                left = std::min(left, x);
                right = std::max(right, x + 1);
                top = std::min(top, y);
                bottom = std::max(bottom, y + 1);
            }
        }
    }
    if (right < 0) {
        return std::nullopt;
    }
    const ScreenBox q = quadBox(vm);
    const float w = (q.right - q.left) / (image.right - image.left);
    const float h = (q.bottom - q.top) / (image.bottom - image.top);
    return ScreenBox{q.left + (float(left) - image.left) * w, q.top + (float(top) - image.top) * h,
                     q.left + (float(right) - image.left) * w,
                     q.top + (float(bottom) - image.top) * h};
}

bool seen(const AnmVmInf* vm) {
    return (vm->m_drawFlags & DRAW_SHOWN) != 0 && vm->m_colour1.a != 0;
}

struct LayoutCase {
    int32_t stage;
    int32_t card;
};

class SpellLayout : public SpellPracticeTest, public testing::WithParamInterface<LayoutCase> {};

// The stage list, the card rows, the difficulty labels and the character panel stand inside the
// vignette's bright middle, each apart from the others by a few pixels of blank, and every
// entry's text starts clear of its label: the lists hugged the left edge at x 10, the card rows
// touched each other under the stage list and "LUNATIC" touched "No.".
TEST_P(SpellLayout, TheListsAndEntriesStandApartInsideTheScreen) {
    constexpr float kMargin = 32.0f, kGap = 4.0f;
    const LayoutCase c = GetParam();
    meet(c.card);
    reachDifficulties(c.stage, 0, 0);
    std::vector<std::pair<std::string, ScreenBox>> inks;
    const auto add = [&](AnmVmInf* vm, const std::string& what) {
        if (vm != nullptr && seen(vm)) {
            if (const std::optional<ScreenBox> ink = inkBox(vm)) {
                inks.emplace_back(what, *ink);
            }
        }
    };
    for (int32_t list : {208, 209, 287}) {
        AnmVmInf* parent = getVmById(title->m_vms[list]);
        ASSERT_NE(parent, nullptr) << list;
        // The newest child comes first.
        std::vector<AnmVmInf*> rows;
        for (AnmVmNode* node = parent->m_childList.next; node != nullptr; node = node->next) {
            rows.insert(rows.begin(), node->owner);
        }
        for (size_t n = 0; n < rows.size(); ++n) {
            add(rows[n], std::to_string(list) + " row " + std::to_string(n));
        }
    }
    for (int32_t label = 262; label <= 266; ++label) {
        add(getVmById(title->m_vms[label]), "label " + std::to_string(label));
    }
    ASSERT_GE(inks.size(), 7u + 1u + 1u + 1u);
    for (size_t i = 0; i < inks.size(); ++i) {
        const auto& [what, a] = inks[i];
        EXPECT_TRUE(a.left >= kMargin && a.right <= 640.0f - kMargin && a.top >= kMargin &&
                    a.bottom <= 480.0f - kMargin)
            << what << " at " << a.left << ", " << a.top << " - " << a.right << ", " << a.bottom;
        for (size_t j = i + 1; j < inks.size(); ++j) {
            const auto& [other, b] = inks[j];
            const bool apart = a.right + kGap <= b.left || b.right + kGap <= a.left ||
                               a.bottom + kGap <= b.top || b.bottom + kGap <= a.top;
            EXPECT_TRUE(apart) << what << " and " << other;
        }
    }
    // The entries' texts are drawn at run time from their strips' left edges.
    for (int32_t e = 0; e < 5; ++e) {
        AnmVmInf* text = getVmById(title->m_vms[291 + e]);
        if (text == nullptr) {
            continue;
        }
        const ScreenBox strip = quadBox(text);
        EXPECT_GE(strip.left, kMargin) << "entry " << e;
        for (const auto& [what, ink] : inks) {
            if (what.starts_with("label") && ink.bottom > strip.top && ink.top < strip.bottom) {
                EXPECT_LE(ink.right + 2.0f * kGap, strip.left) << what << " and entry " << e;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Stages, SpellLayout, testing::Values(LayoutCase{5, 60}, LayoutCase{6, 88}),
                         [](const auto& info) {
                             return "Stage" + param_name::number(info.param.stage + 1);
                         });

// The records' hidden unlock counts every card as met, but a card has a name only once a game
// has shown it: a card met by the unlock alone shows the marks of one not met where its name
// would be (its row read "No.  2" and nothing), and can be chosen all the same.
TEST_F(SpellPracticeTest, ACardMetOnlyByTheUnlockShowsMarksForItsName) {
    std::vector<std::string> drawn;
    resetGdiTextForTest();
    ASSERT_TRUE(createDib(TextBitmapFormat::A8R8G8B8));
    setTextOutHookForTest([&](int32_t, const text::Surface&, int32_t, int32_t, uint32_t,
                              std::string_view text) { drawn.emplace_back(text); });
    meet(0);
    std::snprintf(g_scoreFile->m_chara[kTotals].m_spellCards[0].m_name, 64, "Ring Veil");
    unlockAll();
    pick(TITLE_MAIN_MENU, 3);
    pick(TITLE_SPELL_PRACTICE_SHOT, 0);
    reach(TITLE_SPELL_PRACTICE_LIST, 2);
    // Each row's text, once (a text is drawn in several strokes).
    std::vector<std::string> rows;
    for (const std::string& text : drawn) {
        if (text.starts_with(" No.") && std::find(rows.begin(), rows.end(), text) == rows.end()) {
            rows.push_back(text);
        }
    }
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_TRUE(rows[0].starts_with(" No.  1  Ring Veil")) << rows[0];
    for (size_t i = 1; i < rows.size(); ++i) {
        EXPECT_TRUE(rows[i].starts_with(" No.  " + std::to_string(i + 1) + "  \x81\x48\x81\x48"))
            << rows[i];
        EXPECT_EQ(title->m_spellList[i], static_cast<int32_t>(i));
    }
    resetGdiTextForTest();
}

TEST(SpellRowText, CardsNotMetHideTheirNameAndMetOnesArePadded) {
    auto score = std::make_unique<ScoreFileInf>();
    score->buildDefaults();
    g_scoreFile = std::move(score);
    std::snprintf(g_scoreFile->m_chara[kTotals].m_spellCards[26].m_name, 64, "Ring Veil");
    EXPECT_EQ(spellRowText(26, false).substr(0, 11), " No. 27  \x81\x48");
    const std::string met = spellRowText(26, true);
    EXPECT_EQ(met.substr(0, 18), " No. 27  Ring Veil");
    EXPECT_EQ(met.size(), 9u + 42u);
    g_scoreFile.reset();
}

} // namespace
