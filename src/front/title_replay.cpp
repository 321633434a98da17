// The title's replay select: the saved replays listed while a thread reads their headers, a
// stage of the chosen one, and its playback handed to the game scene.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <system_error>

#include "anm/anm_file.h"
#include "anm/anm_manager.h"
#include "anm/ascii.h"
#include "core/app/system.h"
#include "core/log/log.h"
#include "core/sound/sound.h"
#include "front/title.h"
#include "front/title_slots.h"
#include "game/gamestate.h"
#include "game/replay/replay.h"
#include "game/scene/game_scene.h"

// Lists the saved replays, lets one and its stage be chosen, and hands the playback to the game
// scene. enterReplaySelect starts a thread on scanReplays, which publishes headers one by one into
// the atomic slots of m_replayHeaders, while the main thread lists whatever has arrived. The scan
// is asked to stop through a flag, and the screen is left only after the scan has flagged its end.
// m_mainCursor is first the row of the list and then the stage, with the list row pushed in
// between. This variable keeps the index of the replay last played, so the list can reopen on it.
int32_t g_lastReplay = 0;

namespace {

constexpr int32_t kSlotList = kTitleReplayListSprite;
constexpr int32_t kSlotBacking = kTitleSlotBacking;
// Past the steps every screen takes: a replay chosen, its stage is chosen; then leaving.
constexpr int32_t kReplayChoosingStage = 4;
constexpr int32_t kReplayLeaving = 5;
constexpr int32_t kStageRows = 7;
constexpr int32_t kPages = 3;
constexpr float kMusicFade = 0.05f;
constexpr uint32_t kWhite = 0xffffffffu;
constexpr uint32_t kHighlight = 0xffffff00u;
constexpr uint32_t kDimmed = 0xff808080u;
// Must stay in lower case: isUserReplayName lowers the letters of the file name only, not those of
// this prefix.
constexpr char kUserPrefix[] = "qx09_ud";
// Row r stands for stage r + 1. The names are all seven characters wide, so the scores after them
// line up.
constexpr const char* kStageNames[kStageRows] = {"Stage 1", "Stage 2", "Stage 3", "Stage 4",
                                                 "Stage 5", "Stage 6", "Extra  "};

namespace fs = std::filesystem;

// A close ends the scan too: the program does not wait for a folder full of replays.
bool scanStopped(const TitleInf* title) {
    // Asked between files, so a header being read is finished before the scan ends.
    return (title->m_scanFlags.load() & kTitleScanStop) != 0 ||
           title->m_thread.m_stopRequest.load() != 0 ||
           (g_runtimeFlags & (RUNTIME_CLOSE_REQUESTED | RUNTIME_RESTART_REQUESTED)) != 0;
}

bool scanDone(const TitleInf* title) {
    return (title->m_scanFlags.load() & kTitleScanDone) != 0;
}

void publish(TitleInf* title, int32_t index, std::unique_ptr<ReplayInf> header) {
    // Handed to the main thread through the atomic slot, which owns it from here.
    title->m_replayHeaders[index].store(header.release(), std::memory_order_release);
}

// Null stands for an index out of range, a file that gave no header and one not read yet alike.
// The pointer holds until releaseTitleReplayHeaders runs.
const ReplayInf* headerAt(const TitleInf* title, int32_t index) {
    if (index < 0 || index >= kTitleReplayHeaders) {
        return nullptr;
    }
    return title->m_replayHeaders[index].load(std::memory_order_acquire);
}

int32_t listIndex(const TitleInf* title) {
    return title->m_pageCursor.m_cursor * kTitleReplaySlots + title->m_mainCursor.m_cursor;
}

void enterReplaySelect(TitleInf* title) {
    title->m_mainCursor.m_count = kTitleReplaySlots;
    // The remembered index is split into a row and a page, and cleared afterwards so that a later
    // visit starts at the top.
    title->m_mainCursor.m_cursor = std::clamp(g_lastReplay, 0, 74) % kTitleReplaySlots;
    title->m_pageCursor.m_count = kPages;
    title->m_pageCursor.m_cursor = std::clamp(g_lastReplay, 0, 74) / kTitleReplaySlots;
    title->m_pageCursor.m_wrap = 1;
    g_lastReplay = 0;
    showListSprites(title, kSlotList);
    setTitleSubState(title, TITLE_SUB_OPENING);
    releaseTitleReplayHeaders(title);
    // Cleared before the new thread starts; a stop flag left from the last visit would end the
    // scan at its first check.
    title->m_scanFlags = 0;
    stopThread(&title->m_thread);
    if (startThread(&title->m_thread, scanReplays, title) == nullptr) {
        // Without the thread the list stays empty, and leaving needs no scan to end.
        title->m_scanFlags = kTitleScanDone;
    }
}

void askScanToStop(TitleInf* title) {
    // Adds the bit and keeps the rest. Overwriting the flags could wipe out a done flag already
    // set, and the exits that wait for it would never come.
    title->m_scanFlags.fetch_or(kTitleScanStop);
}

// A stage the game cannot watch (not held, a header naming no such player, or a stage the
// data archive lacks) is refused.
void startPlayback(TitleInf* title) {
    const ReplayInf* header = headerAt(title, title->m_chosenReplay);
    const int32_t stage = title->m_mainCursor.m_cursor + 1;
    if (header == nullptr || !replayStageWatchable(*header, stage)) {
        playSe(SeId::Refused);
        return;
    }
    if (!stageInArchive(g_stageRecords[stage])) {
        logPrintf(&g_log, "info : %s cannot be watched: stage %d is not in the data archive\r\n",
                  header->m_fileName.c_str(), static_cast<int>(stage));
        playSe(SeId::Refused);
        return;
    }
    // Stored from 0, while the stage records count from 1; handOverChosenReplay adds the 1 back.
    // The change to the chosen step below also tells chooseReplay that the playback was accepted.
    title->m_chosenStage = title->m_mainCursor.m_cursor;
    setTitleSubState(title, TITLE_SUB_CHOSEN);
    askScanToStop(title);
    playSe(SeId::GameStart);
    fadeOutBgm(kMusicFade);
}

void chooseReplay(TitleInf* title) {
    MenuCursorInf& rows = title->m_mainCursor;
    const bool rowMoved = moveCursorUpDown(&rows);
    const int32_t page = title->m_pageCursor.m_cursor;
    if (menuLeft()) {
        moveMenuCursor(&title->m_pageCursor, -1);
    }
    if (menuRight()) {
        moveMenuCursor(&title->m_pageCursor, 1);
    }
    if (!rowMoved && title->m_pageCursor.m_cursor != page) {
        playSe(SeId::Move);
    }
    if (menuCancel()) {
        setTitleSubState(title, kReplayLeaving);
        playSe(SeId::Cancel);
        askScanToStop(title);
        return;
    }
    const ReplayInf* header = headerAt(title, listIndex(title));
    // A row whose header is empty or still unread cannot be chosen, and the confirm is ignored.
    if (!menuConfirm() || header == nullptr) {
        return;
    }
    setTitleSubState(title, kReplayChoosingStage);
    // Has to be taken while the cursor still means a list row; the lines below turn it into the
    // stage cursor.
    title->m_chosenReplay = listIndex(title);
    pushMenuCursor(&rows);
    playSe(SeId::Confirm);
    rows.m_count = kStageRows;
    rows.m_cursor = 0;
    rows.m_wrap = 1;
    rows.m_disabledCount = 0;
    for (int32_t r = 0; r < kStageRows; ++r) {
        if (header->m_stageRecords[r + 1] == nullptr) {
            disableMenuItem(&rows, r);
        }
    }
    // Row 0 may be disabled. The step back wraps to the last stage held and the step forward to
    // the first: with stages 3 and 4 held, the cursor goes to row 3 and then to row 2. This relies
    // on moveMenuCursor passing over disabled rows.
    moveMenuCursor(&rows, -1);
    moveMenuCursor(&rows, 1);
    // A spell practice replay skips the choice of a stage and starts at the row just found.
    if (header->m_info != nullptr && (header->m_info->m_kind & kReplayKindSpellPractice) != 0) {
        startPlayback(title);
        if (title->m_subState != TITLE_SUB_CHOSEN) {
            // Refused: the list again.
            popMenuCursor(&rows);
            // The list must not inherit the seven stage rows or their disabled entries, so both
            // are set again after the pop.
            rows.m_count = kTitleReplaySlots;
            rows.m_disabledCount = 0;
            setTitleSubState(title, TITLE_SUB_CHOOSING);
        }
    }
}

void chooseStage(TitleInf* title) {
    // Input waits until the chosen row has slid to the top, which takes 10 counts, and the stages
    // are on screen.
    if (!title->fromTimer(15)) {
        return;
    }
    (void)moveCursorUpDown(&title->m_mainCursor);
    if (menuCancel()) {
        popMenuCursor(&title->m_mainCursor);
        title->m_mainCursor.m_count = kTitleReplaySlots;
        title->m_mainCursor.m_disabledCount = 0;
        setTitleSubState(title, TITLE_SUB_CHOOSING);
        playSe(SeId::Cancel);
        return;
    }
    if (menuConfirm()) {
        startPlayback(title);
    }
}

void handOverChosenReplay(TitleInf* title) {
    const ReplayInf* header = headerAt(title, title->m_chosenReplay);
    // Checked when the stage was chosen; the headers do not change once read.
    if (header == nullptr || !handOverReplay(*header, title->m_chosenStage + 1)) {
        return;
    }
    setTitleState(title, TITLE_QUIT);
    g_nextScene = SCENE_REPLAY;
    // enterReplaySelect reads this to put the cursor back on the replay.
    g_lastReplay = title->m_chosenReplay;
    g_titleEntryReason = TITLE_REASON_REPLAY;
}

void leaveReplaySelect(TitleInf* title) {
    // Called only once the scan is done; a scan still running could publish a header into a slot
    // already emptied here.
    releaseTitleReplayHeaders(title);
    title->removeVm(kSlotList);
    title->removeVm(kSlotBacking);
    setTitleState(title, TITLE_MAIN_MENU);
    popMenuCursor(&title->m_mainCursor);
}

// The score and continues at the end of a stage: the next stage's record when the replay holds
// it, else the replay's final ones.
void stageEndScore(const ReplayInf& header, int32_t stage, int32_t* score, int32_t* continues) {
    // The next record's score serves as this stage's result, so stage 2 shows what the record of
    // stage 3 holds. Stages 6 and 7 take the final values, since the Extra stage does not follow
    // stage 6. With neither source the outputs are left untouched, so the caller sets them to 0
    // beforehand.
    const ReplayStage* next = stage < 6 ? header.m_stageRecords[stage + 1].get() : nullptr;
    if (next != nullptr) {
        *score = next->m_run.m_score;
        *continues = next->m_run.m_continues;
    } else if (header.m_info != nullptr) {
        *score = header.m_info->m_score;
        *continues = header.m_info->m_continues;
    }
}

void printRow(AsciiInf* ascii, float x, float y, uint32_t colour, const char* text) {
    ascii->m_printColour = colour;
    printAscii(ascii, {x, y, 0.0f}, "%s", text);
}

// Rows without a header are still printed, with null info passed to the row functions, so the list
// keeps its full height while the scan runs. The first page shows numbered replays and the others
// user files.
void drawList(const TitleInf* title, AsciiInf* ascii) {
    const int32_t page = title->m_pageCursor.m_cursor;
    char line[160];
    for (int32_t row = 0; row < kTitleReplaySlots; ++row) {
        const int32_t index = page * kTitleReplaySlots + row;
        const ReplayInf* header = headerAt(title, index);
        const ReplayInfo* info = header != nullptr ? header->m_info.get() : nullptr;
        if (page == 0) {
            replayListRowText(index + 1, info, line, sizeof line);
        } else {
            userReplayRowText(header != nullptr ? header->m_fileName.c_str() : nullptr, info, line,
                              sizeof line);
        }
        printRow(ascii, 58.0f, 80.0f + 15.0f * static_cast<float>(row),
                 row == title->m_mainCursor.m_cursor ? kHighlight : kDimmed, line);
    }
}

void drawStages(const TitleInf* title, AsciiInf* ascii) {
    const ReplayInf* header = headerAt(title, title->m_chosenReplay);
    if (header == nullptr) {
        return;
    }
    const int32_t row = title->m_chosenReplay % kTitleReplaySlots;
    const float from = 80.0f + 15.0f * static_cast<float>(row);
    // Runs from 0 to 1 over ten counts and moves the chosen row up to the first line: row 4 starts
    // at y 140, is at 110 after 5 counts and stops at 80.
    const float t = static_cast<float>(std::min(title->m_stateTimer.cur, 10)) / 10.0f;
    char line[160];
    if (title->m_chosenReplay < kTitleReplaySlots) {
        replayListRowText(title->m_chosenReplay + 1, header->m_info.get(), line, sizeof line);
    } else {
        userReplayRowText(header->m_fileName.c_str(), header->m_info.get(), line, sizeof line);
    }
    printRow(ascii, 58.0f, from + (80.0f - from) * t, kHighlight, line);
    if (!title->fromTimer(10)) {
        return;
    }
    for (int32_t r = 0; r < kStageRows; ++r) {
        const uint32_t colour = r == title->m_mainCursor.m_cursor ? kHighlight : kDimmed;
        if (header->m_stageRecords[r + 1] == nullptr) {
            std::snprintf(line, sizeof line, "%s  ---------", kStageNames[r]);
        } else {
            int32_t score = 0;
            int32_t continues = 0;
            stageEndScore(*header, r + 1, &score, &continues);
            // The continues are printed straight after the eight score digits: 1234567 with 2
            // continues reads "012345672".
            std::snprintf(line, sizeof line, "%s  %.8d%d", kStageNames[r], score, continues);
        }
        printRow(ascii, 220.0f, 128.0f + 18.0f * static_cast<float>(r), colour, line);
    }
}

} // namespace

// Accepts exactly 7 + 4 + 4 = 15 characters, such as "QX09_UD12ab.RPY": the prefix, four
// characters of any kind, and the extension, in either case. The length is checked first, so the
// comparisons stay inside the name.
bool isUserReplayName(const std::string& name) {
    constexpr size_t kPrefix = sizeof kUserPrefix - 1;
    if (name.size() != kPrefix + 4 + 4) {
        return false;
    }
    const auto sameLetters = [&](size_t at, const char* text) {
        for (size_t i = 0; text[i] != 0; ++i) {
            // A plain char may be negative for bytes above 0x7f, which tolower does not accept,
            // hence the cast.
            if (std::tolower(static_cast<unsigned char>(name[at + i])) != text[i]) {
                return false;
            }
        }
        return true;
    };
    return sameLetters(0, kUserPrefix) && sameLetters(kPrefix + 4, ".rpy");
}

uint32_t scanReplays(void* arg) {
    auto* title = static_cast<TitleInf*>(arg);
    char name[32];
    // Numbered files keep their place: file 03 goes to slot 2 even when 01 and 02 do not exist.
    for (int32_t i = 0; i < kTitleReplaySlots && !scanStopped(title); ++i) {
        std::snprintf(name, sizeof name, "qx09_%.2d.rpy", i + 1);
        publish(title, i, loadReplayInfo(name));
    }
    std::error_code ec;
    int32_t next = kTitleReplaySlots;
    // User files take the following slots in the order the directory gives them, which is not
    // sorted, up to 50. A folder that cannot be opened sets ec, and the loop ends without user
    // files.
    for (fs::directory_iterator it(replayPath(""), ec), end;
         !ec && it != end && next < kTitleReplaySlots + 50 && !scanStopped(title);
         it.increment(ec)) {
        const std::string file = it->path().filename().string();
        if (isUserReplayName(file)) {
            publish(title, next++, loadReplayInfo(file.c_str()));
        }
    }
    // Set after the last publish, because the main thread may release or use the headers as soon
    // as it sees this flag.
    title->m_scanFlags = kTitleScanDone;
    title->m_thread.m_running = 0;
    return 0;
}

void releaseTitleReplayHeaders(TitleInf* title) {
    for (std::atomic<ReplayInf*>& slot : title->m_replayHeaders) {
        // The exchange empties the slot and takes ownership in one step, so a header is released
        // once and a repeated call finds nothing to do.
        const std::unique_ptr<ReplayInf> header(slot.exchange(nullptr));
        if (header != nullptr) {
            header->releaseReplay();
        }
    }
}

void userReplayRowText(const char* fileName, const ReplayInfo* info, char* out, size_t size) {
    if (info == nullptr || fileName == nullptr) {
        std::snprintf(out, size, "User  -------- --/--/-- --:-- -------  ------- --- ---%%");
        return;
    }
    // The four characters after "qx09_ud" name the file in the list.
    char id[5] = {};
    const size_t length = std::strlen(fileName);
    // For "qx09_ud12ab.rpy" this copies "12ab". The array starts zeroed, so it stays terminated,
    // and a shorter name leaves it empty.
    if (length >= sizeof kUserPrefix - 1 + 4) {
        std::memcpy(id, fileName + sizeof kUserPrefix - 1, 4);
    }
    char rest[160];
    replayRowText(0, info, rest, sizeof rest);
    // The row without its "No.00" number.
    std::snprintf(out, size, "%s  %s", id, rest + 6);
}

int32_t updateReplaySelect(TitleInf* title) {
    switch (title->m_subState) {
    case TITLE_SUB_ENTER:
        enterReplaySelect(title);
        break;
    case TITLE_SUB_OPENING:
        openAfterSixFrames(title);
        break;
    case TITLE_SUB_CHOOSING:
        chooseReplay(title);
        break;
    case TITLE_SUB_CHOSEN:
        if (title->atTimer(2)) {
            startGameFade();
        }
        // Waits both for the fade's time and for the scan to end, so a slow folder can hold the
        // start back beyond 32 counts.
        if (title->fromTimer(32) && scanDone(title)) {
            handOverChosenReplay(title);
        }
        break;
    case kReplayChoosingStage:
        chooseStage(title);
        break;
    case kReplayLeaving:
        if (title->fromTimer(6) && scanDone(title)) {
            leaveReplaySelect(title);
        }
        break;
    default:
        break;
    }
    return 1;
}

void drawReplayList(TitleInf* title) {
    AsciiInf* ascii = g_asciiInf.load();
    const int32_t sub = title->m_subState;
    // The list is hidden while the screen opens, leaves or starts a playback.
    if (ascii == nullptr || (sub != TITLE_SUB_CHOOSING && sub != kReplayChoosingStage)) {
        return;
    }
    ascii->m_printShadow = 1;
    if (sub == TITLE_SUB_CHOOSING) {
        drawList(title, ascii);
    } else {
        drawStages(title, ascii);
    }
    ascii->m_printShadow = 0;
    ascii->m_printColour = kWhite;
}
