// The music room: the tracks of musiccmt.txt in a scrolling list, each track's comment
// revealed a line at a time, and the chosen track played; a track not yet heard in a game
// asks for a second confirm after a spoiler warning.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "anm/anm_draw_text.h"
#include "anm/anm_file.h"
#include "anm/anm_manager.h"
#include "core/files/cp932.h"
#include "core/files/file.h"
#include "core/files/text_lines.h"
#include "core/input/menu_cursor.h"
#include "core/log/log.h"
#include "core/maths/timer.h"
#include "core/sound/sound.h"
#include "front/title.h"
#include "front/title_slots.h"
#include "game/scorefile.h"

namespace {

// Runs the music room as a small state machine that updateMusicRoom steps by the title's sub state
// and timer. Entering reads the text file into tables held in TitleInf, then makes the row sprites
// a pair at a time. After that, choosing moves the cursor and its ten-row window, confirms tracks
// and cancels. The same timer paces the comment panel, so confirming a track rewinds it to start
// the reveal again. Leaving frees the text and sprites first, and gives the menu cursor and title
// theme back a few frames later.
constexpr const char* kCommentFile = "musiccmt.txt";
constexpr const char* kTitleTheme = "qx09_01";
constexpr int32_t kSlotBacking = kTitleSlotBacking;
constexpr int32_t kBackingScript = kTitleBackingScript;
constexpr int32_t kHeading = kTitleMusicHeading;
constexpr int32_t kFirstRowScript = kTitleMusicRow;
constexpr int32_t kSlotFirstRow = kTitleSlotMusicRow;
constexpr int32_t kFirstLineScript = kTitleMusicLineScript;
constexpr int32_t kSlotFirstLine = kTitleSlotMusicLine;
// The room has no chosen step: it leaves from the step after choosing.
constexpr int32_t kSubLeaving = TITLE_SUB_CHOSEN;
constexpr int32_t kVisibleRows = 10;
constexpr int32_t kRowX = 128;
constexpr int32_t kCursorRowX = 120;
constexpr int32_t kRowY = 192;
// Scrolling by one row moves a row 40 pixels, or slightly more with the cursor's shift of 8, so it
// slides. A scroll of two rows is already 80, which is not below the limit, so those rows jump.
constexpr int32_t kRowStep = 40;
// A row this close to its place slides there; one further away is put there at once.
constexpr float kSlideDistance = 80.0f;
constexpr int32_t kSlideFrames = 8;
constexpr uint32_t kWhite = 0xffffff;
constexpr uint32_t kWarningColour = 0x8080ff;

constexpr const char* kWarningLines[kMusicCommentLines] = {
    "　",
    "　　＊＊選択した曲はまだゲーム中で再生されていません＊＊",
    " ",
    "　　　　曲のコメントがネタバレになる恐れがあります。",
    "　　　　　　　　　それでも再生しますか？",
    "　",
    "　　　再生したい方は、もう一度決定ボタンを押してください。",
    "　　　再生したくない方は、カーソルを移動してください。",
};

// Tracks with a row sprite: the rows are made two a frame over nine frames, and their slots
// end where the comment lines' begin.
int32_t listedTracks(const TitleInf* title) {
    // Caps drawing and the cursor together: a track parsed beyond the row sprites stays in the
    // tables but can't be reached.
    return std::clamp(title->m_musicTrackCount, 0, kMusicRowSprites);
}

bool isTrackHeard(int32_t track) {
    // The sizeof serves as the element count, which holds only while each flag is one byte wide.
    if (g_scoreFile == nullptr || track < 0 ||
        track >= static_cast<int32_t>(sizeof g_scoreFile->m_stats.m_musicHeard)) {
        return false;
    }
    return g_scoreFile->m_stats.m_musicHeard[track] != 0;
}

AnmVmInf* rowVm(TitleInf* title, int32_t track) {
    return getVmById(title->m_vms[kSlotFirstRow + track]);
}

bool inWindow(const TitleInf* title, int32_t track) {
    return track >= title->m_musicTop && track < title->m_musicTop + kVisibleRows;
}

// Rows outside the window get a place too, above or below it, so a row scrolling in slides from
// the right side. With the top at 5, track 7 stands at 192 + 40 * 2 = 272 and track 4 at 152.
Vec3 rowPlace(const TitleInf* title, int32_t track) {
    const int32_t x = track == title->m_mainCursor.m_cursor ? kCursorRowX : kRowX;
    return {static_cast<float>(x),
            static_cast<float>(kRowY + kRowStep * (track - title->m_musicTop)), 0.0f};
}

// Shown or hidden by the window, and marked as the cursor's row or not.
void showRow(TitleInf* title, int32_t track) {
    AnmVmId& id = title->m_vms[kSlotFirstRow + track];
    if (inWindow(title, track)) {
        showVmById(&id);
    } else {
        hideVmById(&id);
    }
    // Sent to hidden rows as well, so a row already has the right mark when it scrolls into view.
    title->interrupt(kSlotFirstRow + track, track == title->m_mainCursor.m_cursor ? 2 : 3);
}

// The heard flag is read for the row's text only here. A row made with the placeholder title keeps
// it while the room stays open, since moveRow changes only place and marking.
void makeRow(TitleInf* title, int32_t track) {
    title->createTitleVm(kSlotFirstRow + track, kFirstRowScript + track);
    AnmVmInf* vm = rowVm(title, track);
    if (vm == nullptr) {
        return;
    }
    if (isTrackHeard(track)) {
        (void)drawTextToVm(vm, kWhite, 0, 0, 0, 0, "%s", title->m_musicTitles[track]);
    } else {
        (void)drawTextToVm(vm, kWhite, 0, 0, 0, 0, "No.%2d  %s", track + 1,
                           cp932Literal("？？？？？？？？？？？"));
    }
    vm->m_position = rowPlace(title, track);
    showRow(title, track);
}

void moveRow(TitleInf* title, int32_t track) {
    AnmVmInf* vm = rowVm(title, track);
    if (vm == nullptr) {
        return;
    }
    const Vec3 goal = rowPlace(title, track);
    const float dx = goal.x - vm->m_position.x;
    const float dy = goal.y - vm->m_position.y;
    if (dx * dx + dy * dy < kSlideDistance * kSlideDistance) {
        // Starts from where the row is now, so a new move during a slide carries on from there
        // without a jump.
        startInterp3(&vm->m_posInterp, kSlideFrames, EASE_LINEAR, vm->m_position, goal);
        markVmInterps(vm, ANM_INTERP_POS);
    } else {
        // Ends a slide still under way, which would otherwise go on moving the row away from the
        // place set here.
        vm->m_posInterp.endTime = 0;
        vm->m_position = goal;
    }
    showRow(title, track);
}

// The panel's next line: the shown track's comment, or the warning in its place while a
// track not yet heard waits for its second confirm.
void revealCommentLine(TitleInf* title) {
    if (title->m_musicLinesShown >= kMusicCommentLines) {
        return;
    }
    // Counted up even when the line's sprite is missing, so one lost sprite can't stall the lines
    // after it.
    const int32_t k = title->m_musicLinesShown++;
    // Keeps the index inside the comment table whatever track was last stored.
    const int32_t track = std::clamp(title->m_musicShownTrack, 0, kMusicTracks - 1);
    if (AnmVmInf* vm = getVmById(title->m_vms[kSlotFirstLine + k]); vm != nullptr) {
        // The choice is made anew for each line, so a change of m_musicWarning during a reveal
        // changes what the remaining lines say. A heard track shows its comment even with the flag
        // set.
        if (isTrackHeard(track) || title->m_musicWarning == 0) {
            (void)drawTextToVm(vm, kWhite, 0, 0, 0, 0, "%s", title->m_musicComments[track][k]);
        } else {
            (void)drawTextToVm(vm, kWarningColour, 0, 0, 0, 0, "%s",
                               cp932Literal(kWarningLines[k]));
        }
    }
    title->interrupt(kSlotFirstLine + k, 2);
}

void stepCommentPanel(TitleInf* title) {
    // One line every second frame. The comparison with the previous value keeps a timer that
    // stands still on an even number from revealing a line on each call.
    if (title->m_stateTimer.cur % 2 == 0 && title->m_stateTimer.cur != title->m_stateTimer.prev) {
        revealCommentLine(title);
    }
}

// Also the way out when the file can't be read, before any row or line exists, so it clears the
// full range of slots and not only the listed ones. The heading and backing stay until the leaving
// step ends.
void leaveMusicRoom(TitleInf* title) {
    title->m_musicText = {};
    for (int32_t track = 0; track < kMusicRowSprites; ++track) {
        title->removeVm(kSlotFirstRow + track);
    }
    for (int32_t k = 0; k < kMusicCommentLines; ++k) {
        title->removeVm(kSlotFirstLine + k);
    }
    playSe(SeId::Cancel);
    setTitleSubState(title, kSubLeaving);
}

void openMusicRoom(TitleInf* title) {
    // The backing is shared with other title screens and may already be up; making it again would
    // overwrite the id of the one in use.
    if (title->m_vms[kSlotBacking] == 0) {
        createUiVm(anmFileBySlot(ANM_SLOT_ASCII), &title->m_vms[kSlotBacking], kBackingScript);
    }
    title->createTitleVm(kHeading, kHeading);
    uint32_t size = 0;
    title->m_musicText = readFileWhole(kCommentFile, &size, 0);
    if (!title->m_musicText) {
        logErrorPrintf(&g_log, "error : %s cannot be read: the music room has no tracks\r\n",
                       kCommentFile);
        // The tables may still hold tracks from an earlier visit, so the count is cleared before
        // leaving.
        title->m_musicTrackCount = 0;
        leaveMusicRoom(title);
        return;
    }
    parseMusicComments(title, title->m_musicText.bytes());
    // An empty list keeps the room open: with a count of zero, moving and confirming return early,
    // and cancel still leaves.
    if (title->m_musicTrackCount == 0) {
        logErrorPrintf(&g_log, "error : %s holds no track: the music room is empty\r\n",
                       kCommentFile);
    }
    // The cursor and window top must be set before the first makeRow, which places and marks rows
    // by them.
    MenuCursorInf& menu = title->m_mainCursor;
    menu.m_count = listedTracks(title);
    menu.m_cursor = 0;
    title->m_musicTop = 0;
    AnmFileInf* text = anmFileBySlot(ANM_SLOT_TEXT);
    for (int32_t k = 0; k < kMusicCommentLines; ++k) {
        createUiVm(text, &title->m_vms[kSlotFirstLine + k], kFirstLineScript + k);
    }
    title->m_musicLinesShown = 0;
    title->m_musicShownTrack = 0;
    title->m_musicWarning = 0;
}

void moveMusicCursor(TitleInf* title) {
    MenuCursorInf& menu = title->m_mainCursor;
    if (menu.m_count <= 0 || !moveCursorUpDown(&menu)) {
        return;
    }
    // Scrolls just far enough to keep the cursor in view: from top 0, moving down to track 10
    // gives 10 - 9 = 1.
    if (menu.m_cursor < title->m_musicTop) {
        title->m_musicTop = menu.m_cursor;
    } else if (menu.m_cursor >= title->m_musicTop + kVisibleRows) {
        title->m_musicTop = menu.m_cursor - (kVisibleRows - 1);
    }
    // Every row is moved even if the window stayed put, because the old and new cursor rows trade
    // their indent and marking.
    for (int32_t track = 0; track < listedTracks(title); ++track) {
        moveRow(title, track);
    }
    // Moving away withdraws the pending warning, but only once it is fully shown. Cleared earlier,
    // the lines still to come would print the track's comment in place of the warning.
    if (title->m_musicLinesShown >= kMusicCommentLines) {
        title->m_musicWarning = 0;
    }
}

void confirmTrack(TitleInf* title) {
    const int32_t track = title->m_mainCursor.m_cursor;
    if (title->m_mainCursor.m_count <= 0 || track < 0 || track >= listedTracks(title)) {
        return;
    }
    for (int32_t k = 0; k < kMusicCommentLines; ++k) {
        title->interrupt(kSlotFirstLine + k, 3);
    }
    // Line count, shown track and timer are reset together, so the panel starts again from its
    // first line for this track.
    title->m_musicLinesShown = 0;
    title->m_musicShownTrack = track;
    setTimer(&title->m_stateTimer, 0);
    // The first confirm on an unheard track takes the other branch, which stops the music and
    // raises the warning. The second finds the flag set, plays the track and clears it, so the
    // panel then reveals the real comment.
    if (isTrackHeard(track) || title->m_musicWarning != 0) {
        loadBgm(0, title->m_musicNames[track]);
        playBgm(0, 0);
        title->m_musicWarning = 0;
    } else {
        stopBgm();
        title->m_musicWarning = 1;
    }
}

// The cursor moves before confirm is tested, so a press of both in one frame confirms the row just
// reached. Confirm wins over cancel.
void chooseTrack(TitleInf* title) {
    stepCommentPanel(title);
    moveMusicCursor(title);
    if (menuConfirm()) {
        confirmTrack(title);
    } else if (menuCancel()) {
        leaveMusicRoom(title);
    }
}

} // namespace

// The position and remaining count go through by reference, so the caller's place in the text
// advances with each line.
bool skipCommentLine(const uint8_t*& pos, uint32_t& remaining) {
    return skipTextLine(pos, remaining);
}

bool readCommentLine(std::span<char> dest, const uint8_t*& pos, uint32_t& remaining) {
    return readTextLine(dest, pos, remaining);
}

// A record is an '@' followed by the track's file name, then a title line and a fixed number of
// comment lines. Those lines are counted, not inspected, so the next '@' is looked for only after
// the last of them.
void parseMusicComments(TitleInf* title, std::span<const uint8_t> text) {
    title->m_musicTrackCount = 0;
    const uint8_t* pos = text.data();
    auto remaining = static_cast<uint32_t>(text.size());
    while (remaining > 0) {
        // Comments and every other line but a track's opening are skipped, as are tracks past
        // the table's end.
        if (*pos != '@' || title->m_musicTrackCount >= kMusicTracks) {
            if (!skipCommentLine(pos, remaining)) {
                break;
            }
            continue;
        }
        const int32_t n = title->m_musicTrackCount;
        // Clears what an earlier visit left in this entry, so fields a cut record never reaches
        // are empty.
        std::memset(title->m_musicNames[n], 0, sizeof title->m_musicNames[n]);
        std::memset(title->m_musicTitles[n], 0, sizeof title->m_musicTitles[n]);
        std::memset(title->m_musicComments[n], 0, sizeof title->m_musicComments[n]);
        ++pos;
        --remaining;
        // A record cut off by the end of the file keeps the fields it did not reach empty; one
        // cut in its name is not listed.
        bool whole = readCommentLine(title->m_musicNames[n], pos, remaining);
        // The track counts as soon as its name is read, so a record cut in its title or comment is
        // still listed.
        if (whole) {
            ++title->m_musicTrackCount;
            whole = readCommentLine(title->m_musicTitles[n], pos, remaining);
        }
        for (auto& line : title->m_musicComments[n]) {
            // After the first failed read, the test of whole stops further reads and the remaining
            // lines keep their zeros.
            whole = whole && readCommentLine(line, pos, remaining);
        }
        if (!whole) {
            logErrorPrintf(&g_log,
                           "error : %s ends inside the record of its track %d: what it did not "
                           "reach is empty\r\n",
                           kCommentFile, n + 1);
            return;
        }
    }
}

int32_t updateMusicRoom(TitleInf* title) {
    const int32_t t = title->m_stateTimer.cur;
    switch (title->m_subState) {
    case TITLE_SUB_ENTER:
        if (title->atTimer(1)) {
            openMusicRoom(title);
        }
        // openMusicRoom may just have switched to leaving; rows made now would fill slots it has
        // already cleared.
        if (title->m_subState != TITLE_SUB_ENTER) {
            break;
        }
        // Frame 1 makes tracks 0 and 1, right after the file is parsed in the same call, and frame
        // 9 makes 16 and 17.
        if (t >= 1 && t <= 9 && title->atTimer(t)) {
            for (int32_t track : {2 * t - 2, 2 * t - 1}) {
                if (track < listedTracks(title)) {
                    makeRow(title, track);
                }
            }
        }
        if (title->atTimer(10)) {
            setTitleSubState(title, TITLE_SUB_OPENING);
        }
        break;
    case TITLE_SUB_OPENING:
        // The comment starts to appear while input is still ignored, so the first lines may be up
        // before the cursor can move.
        stepCommentPanel(title);
        if (title->afterTimer(4)) {
            setTitleSubState(title, TITLE_SUB_CHOOSING);
        }
        break;
    case TITLE_SUB_CHOOSING:
        chooseTrack(title);
        break;
    case kSubLeaving:
        if (title->fromTimer(10)) {
            title->removeVm(kHeading);
            title->removeVm(kSlotBacking);
            setTitleState(title, TITLE_MAIN_MENU);
            // The room may have stopped the music or left another track playing, so the title
            // theme is loaded again.
            loadBgm(0, kTitleTheme);
            playBgm(0, 0);
            // Brings back the cursor state saved before the room put its own count and position
            // into the shared menu cursor.
            popMenuCursor(&title->m_mainCursor);
        }
        break;
    default:
        break;
    }
    return 1;
}
