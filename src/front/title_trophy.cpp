// The achievement list (title state 23): the 40 achievements as a grid of ten a row, the
// chosen one's texts in a panel revealed line by line, the endings and Extra games of the
// earned ones, and a hidden sequence that unlocks everything.
#include <array>

#include "anm/anm_draw_text.h"
#include "anm/anm_file.h"
#include "anm/anm_manager.h"
#include "anm/ascii.h"
#include "core/app/system.h"
#include "core/files/cp932.h"
#include "core/input/input.h"
#include "core/sound/sound.h"
#include "front/ending.h"
#include "front/title.h"
#include "front/title_slots.h"
#include "game/gamestate.h"
#include "game/name_entry.h"
#include "game/scene/game_scene.h"
#include "game/trophy/trophy.h"

namespace {

// Shows the achievements as a grid of numbers and the chosen one's texts in a panel. Each update
// runs the current sub-state and then stepTrophyPanel, while drawTrophyList prints the grid. The
// two halves meet in m_trophyShown and m_trophyStep: moving the cursor sets them through
// showPanel, and the panel counts the step up as it reveals its lines. Confirming an earned entry
// plays an ending or starts an Extra game, and g_trophyCursor keeps the place for the next visit.
constexpr int32_t kSlotPanelName = kTitleTrophyPanel;
constexpr int32_t kSlotPanelFirstLine = kTitleTrophyPanel + 1;
constexpr int32_t kColumns = 10;
constexpr int32_t kLastEndingEntry = 8;
constexpr int32_t kFirstExtraEntry = 12;
constexpr int32_t kLastExtraEntry = 20;
// The run's stage number, counted from 1.
constexpr int32_t kExtraStage = 7;
constexpr int32_t kPanelLastStep = 8;
// The value of m_trophyStep at which each line appears. All must lie below kPanelLastStep, or a
// line would be drawn again on every update.
constexpr int32_t kPanelLineSteps[3] = {3, 5, 7};
constexpr uint32_t kPanelColour = 0xffffff;
constexpr int32_t kPanelFont = 4;
constexpr float kMusicFade = 0.5f;
constexpr uint32_t kCursorColour = 0xffffffffu;
constexpr uint32_t kOtherColour = 0xff707070u;
constexpr uint32_t kSequence[] = {0x2d, 0x17, 0x25, 0x19, 0x2e, 0x18,
                                  0x24, 0x16, 0x19, 0x22, 0x27, 0x10};

// This screen's own steps, not those of TitleSubState: 3 means leaving here but an entry chosen
// there.
enum SubState : int32_t {
    SUB_ENTER = 0,
    SUB_CHOOSE = 1,
    SUB_EXTRA_GAME = 2,
    SUB_LEAVE = 3,
};

// Setting the step to 0 starts the reveal again from the name, even if the former entry's lines
// were still coming in.
void showPanel(TitleInf* title, int32_t entry) {
    title->m_trophyShown = entry;
    title->m_trophyStep = 0;
}

void enterTrophyList(TitleInf* title) {
    title->createTitleVm(kTitleTrophyHeading, kTitleTrophyHeading);
    for (int32_t i = 0; i < 4; ++i) {
        title->createTitleVm(kSlotPanelName + i, kSlotPanelName + i);
    }
    if (title->m_vms[kTitleSlotBacking] == 0) {
        createUiVm(anmFileBySlot(ANM_SLOT_ASCII), &title->m_vms[kTitleSlotBacking],
                   kTitleBackingScript);
    }
    setTitleSubState(title, SUB_CHOOSE);
    MenuCursorInf& menu = title->m_mainCursor;
    menu.m_count = kTrophyCount;
    menu.m_wrap = 1;
    // A remembered cursor outside the grid falls back to entry 0.
    menu.m_cursor = g_trophyCursor >= 0 && g_trophyCursor < kTrophyCount ? g_trophyCursor : 0;
    // Clears what an earlier visit left, so that the panel stays idle if the entry has no name.
    title->m_trophyShown = -1;
    if (getTrophyName(menu.m_cursor) != nullptr) {
        showPanel(title, menu.m_cursor);
    }
}

void moveTrophyCursor(TitleInf* title) {
    // A reference, so each step below acts on the result of the one before: up and left together
    // move diagonally.
    int32_t& entry = title->m_mainCursor.m_cursor;
    const int32_t before = entry;
    if (menuUp()) {
        entry = stepGridCell(entry, 0, -1, kColumns, kTrophyCount);
    }
    if (menuDown()) {
        entry = stepGridCell(entry, 0, 1, kColumns, kTrophyCount);
    }
    if (menuLeft()) {
        entry = stepGridCell(entry, -1, 0, kColumns, kTrophyCount);
    }
    if (menuRight()) {
        entry = stepGridCell(entry, 1, 0, kColumns, kTrophyCount);
    }
    if (entry == before) {
        return;
    }
    playSe(SeId::Move);
    // An entry without a name leaves the panel on the last one shown.
    if (getTrophyName(entry) != nullptr) {
        showPanel(title, entry);
    }
}

// Only the endings of clears without a continue and the Extra games of Extra clears are
// offered: entries 9-11 name neither an ending of their own nor a shot type.
void confirmTrophy(TitleInf* title) {
    const int32_t entry = title->m_mainCursor.m_cursor;
    // An entry not earned does nothing and makes no sound.
    if (!isTrophyEarned(entry)) {
        return;
    }
    if (entry <= kLastEndingEntry) {
        g_endingRequest = entry;
        playSe(SeId::Confirm);
        fadeOutBgm(kMusicFade);
        // An ending that could not be made must not leave its request to the next clear.
        if (createEnding() == nullptr) {
            // The list stays in its choosing step, so the player can go on from here.
            g_endingRequest = -1;
            return;
        }
        // It plays as after a clear, with nothing of the title in front of it or behind.
        for (const AnmVmId id : title->m_vms) {
            holdVmTree(id, &title->m_heldForEnding);
        }
    } else if (entry >= kFirstExtraEntry && entry <= kLastExtraEntry) {
        playSe(SeId::Confirm);
        fadeOutBgm(kMusicFade);
        setTitleSubState(title, SUB_EXTRA_GAME);
    }
}

void chooseTrophy(TitleInf* title) {
    moveTrophyCursor(title);
    uint32_t taken = 0;
    // The sequence is followed only while the cursor is on entry 12. The keys it has taken are
    // passed to menuCancel, so that a key of the sequence does not also leave the list.
    if (title->m_mainCursor.m_cursor == kFirstExtraEntry) {
        const AccessSequenceStep step = runAccessSequence(&title->m_trophySequence, kSequence);
        taken = step.taken;
        if (step.done) {
            unlockAll();
            playSe(SeId::Extend);
        }
    }
    if (menuConfirm()) {
        confirmTrophy(title);
    } else if (menuCancel(taken)) {
        setTitleSubState(title, SUB_LEAVE);
        playSe(SeId::Cancel);
        // The name and its three lines. The backing is not removed here.
        for (int32_t i = 0; i < 4; ++i) {
            title->removeVm(kSlotPanelName + i);
        }
        title->removeVm(kTitleTrophyHeading);
    }
}

void startExtraGame(TitleInf* title) {
    // The fade starts at 10 and the game is set up from 40 on, which leaves the fade time to cover
    // the screen.
    if (title->atTimer(10)) {
        startGameFade();
    }
    if (!title->fromTimer(40)) {
        return;
    }
    const int32_t entry = title->m_mainCursor.m_cursor;
    GameStateInf& gs = g_gameState;
    // A menu left earlier may have chosen a practice: this game is a normal one.
    gs.setPlayMode(PLAY_KIND_NORMAL);
    g_titleEntryReason = TITLE_REASON_TROPHY_LIST;
    g_specialMode = 1;
    setCurrentStageRecord(kExtraStage);
    // Entries 12-20 run through three shot types for each of three characters: entry 16 is 4 past
    // the first, so character 1 with shot type 1.
    gs.m_run.m_character = (entry - kFirstExtraEntry) / 3;
    gs.m_run.m_shotType = (entry - kFirstExtraEntry) % 3;
    gs.m_run.m_spellId = -1;
    gs.m_run.m_stage = kExtraStage;
    gs.m_run.m_startStage = kExtraStage;
    setTitleState(title, TITLE_QUIT);
    g_trophyCursor = entry;
    g_nextScene = SCENE_NEW_GAME;
}

// Waits for the sprites to go, then remembers the cursor before the pop overwrites it with that of
// the player data menu.
void leaveTrophyList(TitleInf* title) {
    if (title->fromTimer(20)) {
        g_trophyCursor = title->m_mainCursor.m_cursor;
        setTitleState(title, TITLE_PLAYER_DATA);
        popMenuCursor(&title->m_mainCursor);
    }
}

void drawPanelText(TitleInf* title, int32_t slot, const char* text) {
    // A null text is drawn as an empty one, because %s must not be given a null pointer. That also
    // wipes the former entry's text.
    if (AnmVmInf* vm = getVmById(title->m_vms[slot]); vm != nullptr) {
        (void)drawTextToVmCentred(vm, kPanelColour, 0, kPanelFont, 0, "%s",
                                  text != nullptr ? text : "");
    }
    title->interrupt(slot, kTitleIntPanelShow);
}

// The chosen entry's name at once, then its three lines one by one.
void stepTrophyPanel(TitleInf* title) {
    const int32_t entry = title->m_trophyShown;
    if (entry < 0) {
        return;
    }
    const bool earned = isTrophyEarned(entry);
    const int32_t step = title->m_trophyStep;
    if (step == 0) {
        drawPanelText(title, kSlotPanelName,
                      earned ? getTrophyName(entry) : cp932Literal("？？？？？？？？？？？？"));
        // The lines still hold the former entry's texts, so they are hidden until drawPanelText
        // shows each with its new one.
        for (int32_t i = 0; i < 3; ++i) {
            title->interrupt(kSlotPanelFirstLine + i, kTitleIntPanelHide);
        }
    }
    for (int32_t i = 0; i < 3; ++i) {
        if (step == kPanelLineSteps[i]) {
            drawPanelText(title, kSlotPanelFirstLine + i, getTrophyLine(entry, earned ? 1 : 0, i));
        }
    }
    // The step stops at 8, past the last line's 7, so nothing is redrawn until showPanel sets it
    // to 0. The name comes at step 0 and the lines at 3, 5 and 7.
    if (step < kPanelLastStep) {
        ++title->m_trophyStep;
    }
}

} // namespace

// The panel is stepped after the sub-state, so an entry reached in this call has its name drawn in
// the same call.
int32_t updateTrophyList(TitleInf* title) {
    switch (title->m_subState) {
    case SUB_ENTER:
        enterTrophyList(title);
        break;
    case SUB_CHOOSE:
        chooseTrophy(title);
        break;
    case SUB_EXTRA_GAME:
        startExtraGame(title);
        break;
    case SUB_LEAVE:
        leaveTrophyList(title);
        break;
    default:
        break;
    }
    stepTrophyPanel(title);
    return 1;
}

void drawTrophyList(TitleInf* title) {
    AsciiInf* ascii = g_asciiInf.load();
    // The grid is printed only while choosing, so the numbers vanish as soon as the list is left
    // or a game chosen.
    if (ascii == nullptr || title->m_subState != SUB_CHOOSE) {
        return;
    }
    ascii->m_printFont = 4;
    ascii->m_printShadow = 1;
    for (int32_t entry = 0; entry < kTrophyCount; ++entry) {
        ascii->m_printColour = entry == title->m_mainCursor.m_cursor ? kCursorColour : kOtherColour;
        // Remainder and quotient by ten give column and row: entry 23 is column 3, row 2, drawn at
        // x 130 + 114 = 244 and y 100 + 68 = 168.
        const Vec3 at{130.0f + 38.0f * static_cast<float>(entry % kColumns),
                      100.0f + 34.0f * static_cast<float>(entry / kColumns), 0.0f};
        if (isTrophyEarned(entry)) {
            printAscii(ascii, at, "%2d", entry + 1);
        } else {
            printAscii(ascii, at, "--");
        }
    }
    // Puts the shared text printer back to its plain settings.
    ascii->m_printFont = 0;
    ascii->m_printShadow = 0;
    ascii->m_printColour = kCursorColour;
}
