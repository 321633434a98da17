// What the pause menu shows besides its sprites: the still picture of the playfield, the replay
// slot list, the name entries and the top-10 ranking, printed through the text overlay.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "anm/anm_capture.h"
#include "anm/anm_draw.h"
#include "anm/anm_file.h"
#include "anm/anm_manager.h"
#include "anm/anm_render.h"
#include "anm/ascii.h"
#include "anm/draw_stages.h"
#include "core/app/system.h"
#include "core/app/window.h"
#include "core/draw/playfield.h"
#include "core/maths/numeric.h"
#include "core/util/render_states.h"
#include "game/gamestate.h"
#include "game/pause/pause_menu.h"
#include "game/replay/replay.h"
#include "game/scorefile.h"

namespace {

constexpr uint32_t kWhite = 0xffffffffu;
constexpr uint32_t kHighlight = 0xffffff00u;
constexpr uint32_t kDimmed = 0xff808080u;
// The veil over the playfield behind the slot list, the name entries, the ranking and the
// manual.
constexpr uint32_t kListVeil = 0xb0000000u;

// Padded to two characters, and the stage names below to three, so that the columns of the slot
// list line up.
constexpr const char* kDifficultyNames[6] = {"E ", "N ", "H ", "L ", "EX", "OD"};
constexpr const char* kReplayStageNames[10] = {"tst", "St1", "St2", "St3", "St4",
                                               "St5", "St6", "Ex ", "All", "ExA"};
constexpr const char* kScoreStageNames[10] = {"test   ", "Stage 1", "Stage 2", "Stage 3",
                                              "Stage 4", "Stage 5", "Stage 6", "Extra  ",
                                              "Clear  ", "ExClear"};

// Year modulo 100, month and day of a time in local time; false when it cannot be shown.
bool localDate(int64_t seconds, int32_t* year, int32_t* month, int32_t* day) {
    std::tm local{};
    // On failure the outputs are left as they were, so a caller must set them beforehand or check
    // the result.
    if (!toLocalTime(seconds, &local)) {
        return false;
    }
    *year = (local.tm_year + 1900) % 100;
    *month = local.tm_mon + 1;
    *day = local.tm_mday;
    return true;
}

AsciiInf* overlay() {
    return g_asciiInf.load();
}

// The colour stays on the overlay for whatever is printed next, so the drawing methods that change
// it put white back before they return.
void setPrintColour(uint32_t colour) {
    if (AsciiInf* a = overlay()) {
        a->m_printColour = colour;
    }
}

void printLine(Vec3 position, const char* text) {
    if (AsciiInf* a = overlay()) {
        // The text goes in as an argument and not as the format, because a typed name may contain
        // the grid's percent sign.
        printAscii(a, position, "%s", text);
    }
}

} // namespace

void replayLineText(int32_t slotNumber, const ReplayInfo* info, char* out, size_t size) {
    if (info == nullptr) {
        // The dashes take the same widths as the fields of a filled slot, so empty and used lines
        // stay aligned. Slot 7 starts with "No.07".
        std::snprintf(out, size, "No.%.2d -------- --/--/-- ------- -- St-", slotNumber);
        return;
    }
    char name[kNameLength + 1];
    copyNameField(info->m_name, name);
    // The zeros matter: a time that cannot be converted leaves them in place and the line shows
    // 00/00/00.
    int32_t year = 0, month = 0, day = 0;
    (void)localDate(info->m_saveTime, &year, &month, &day);
    const char* slotName = shotSlotName(info->m_character, info->m_shotType);
    // A spell practice replay has no difficulty or stage column; it shows the spell's number
    // instead, counted from 1, so a stored id of 11 is printed as 12.
    if ((info->m_kind & kReplayKindSpellPractice) != 0) {
        std::snprintf(out, size, "No.%.2d %s %.2d/%.2d/%.2d %s Sp %3d", slotNumber, name, year,
                      month, day, slotName, info->m_spellId + 1);
        return;
    }
    std::snprintf(out, size, "No.%.2d %s %.2d/%.2d/%.2d %s %s %s", slotNumber, name, year, month,
                  day, slotName, tableName(kDifficultyNames, info->m_difficulty, "--"),
                  tableName(kReplayStageNames, info->m_lastStage, "St-"));
}

void topScoreRowText(int32_t place, const ScoreEntry& entry, char* out, size_t size) {
    char name[kNameLength + 1];
    copyNameField(entry.m_name, name);
    const long score = static_cast<long>(entry.m_score);
    int32_t year = 0, month = 0, day = 0;
    // A stored time of 0 means no date, and is shown as dashes along with the stage, as is a time
    // that cannot be converted.
    if (entry.m_date == 0 || !localDate(entry.m_date, &year, &month, &day)) {
        // No blank stands between the score and the continues, so the continues read as the last
        // digit: a score of 123456 with 2 continues is shown as 1234562.
        std::snprintf(out, size, "%2d %s %9ld%d --/--/-- Stage -", place, name, score,
                      int32_t{entry.m_continues});
        return;
    }
    std::snprintf(out, size, "%2d %s %9ld%d %.2d/%.2d/%.2d %s", place, name, score,
                  int32_t{entry.m_continues}, year, month, day,
                  tableName(kScoreStageNames, entry.m_stage, "Stage -"));
}

namespace {

// The lists are read over a picture of the playfield as busy as the game itself: a dark veil
// over it, drawn after the picture and before the lines.
void drawListVeil() {
    gfx::Device* device = g_d3dDevice.get();
    if (device == nullptr) {
        return;
    }
    // Sprites still waiting in the batch must reach the target first, or they would be drawn over
    // the veil instead of under it.
    flushSpriteBatch();
    gfx::RenderStates& s = device->states();
    // A full copy, put back after the veil is drawn. The sprite blend cache is invalidated along
    // with it, as the states were changed without the sprite code knowing.
    const gfx::RenderStates kept = s;
    useVertexColour(s);
    useAlphaBlend(s);
    s.blendOp = gfx::BlendOp::Add;
    s.separateAlphaBlend = false;
    s.alphaTest = false;
    // The playfield's place on the screen, beside the panel.
    const float scale = g_window.g_screenScale;
    // The edges are given for an unscaled screen: at a scale of 1.5 the veil runs from 48 to 624
    // across and from 24 to 696 down.
    const float left = 32.0f * scale;
    const float right = 416.0f * scale;
    const float top = 16.0f * scale;
    const float bottom = 464.0f * scale;
    // Strip order, left and right at the top and then at the bottom, so that the two triangles
    // share the diagonal and fill the rectangle.
    const ColourVertexInf veil[4] = {{left, top, 0.0f, 1.0f, kListVeil},
                                     {right, top, 0.0f, 1.0f, kListVeil},
                                     {left, bottom, 0.0f, 1.0f, kListVeil},
                                     {right, bottom, 0.0f, 1.0f, kListVeil}};
    drawShapeStrip(veil, 4);
    s = kept;
    invalidateVmBlendCache();
}

} // namespace

void formatReplayLine(int32_t slot, Vec3 position, const ReplayInfo* info) {
    char line[128];
    replayLineText(slot + 1, info, line, sizeof line);
    printLine(position, line);
}

void PauseMenuInf::captureScreen() {
    // The picture of an earlier menu is dropped even if no new one can be made.
    deleteHeldVm(&m_backgroundVm);
    AnmFileInf* text = anmFileBySlot(ANM_SLOT_TEXT);
    if (text == nullptr) {
        return;
    }
    (void)createUiVm(text, &m_backgroundVm, kPauseCaptureScript);
    AnmVmInf* vm = getVmById(m_backgroundVm);
    if (vm == nullptr || !g_surfaceB.exists || g_surfaceB.texture == nullptr) {
        return;
    }
    const float scale = g_window.g_screenScale;
    const int32_t left = floatToInt(g_screenTopOrigin.x - kPlayfieldHalfWidth * scale);
    // The right and bottom edges name the last pixel inside the playfield, hence the 1 taken off:
    // an origin of 224 with a scaled half width of 192 gives columns 32 to 415.
    const int32_t right = floatToInt(g_screenTopOrigin.x + kPlayfieldHalfWidth * scale - 1.0f);
    const int32_t top = floatToInt(g_screenTopOrigin.y);
    const int32_t bottom = floatToInt(g_screenTopOrigin.y + kPlayfieldHeight * scale - 1.0f);
    (void)copyTargetToVmImage(g_surfaceB.texture, left, top, right, bottom, vm);
}

TaskResult PauseMenuInf::draw() {
    AsciiInf* ascii = overlay();
    // This task draws after the overlay's passes 1 and 2 and its strings are gone by their next
    // turn; pass 0 draws them this frame, over the still picture and the menu's sprites.
    if (ascii != nullptr) {
        ascii->m_printPass = kAsciiPassScreen;
    }
    if (AnmVmInf* background = getVmById(m_backgroundVm)) {
        if (AnmVmInf* tint = findChildByScript(background, kPauseTintScript, 0)) {
            if (g_compositeSprites[2] != nullptr) {
                AnmColour c = tint->m_colour1;
                // Only the tint's colour is passed on; its alpha is replaced so that a fading tint
                // does not make the composite sprite transparent.
                c.a = 255;
                g_compositeSprites[2]->m_colour1 = c;
            }
        }
    } else if (m_backgroundVm != 0) {
        // With the id cleared this branch runs once for each picture, and later frames leave the
        // composite's colour alone.
        m_backgroundVm = 0;
        // The picture is gone, and the playfield is shown untinted again.
        if (g_compositeSprites[2] != nullptr) {
            g_compositeSprites[2]->m_colour1 = colourOf(kWhite);
        }
    }
    const uint32_t shown = m_displayFlags & kPauseShowMask;
    const bool ranking = m_state == PAUSE_GAME_OVER && m_subState == PAUSE_SUB_SCORE_NAME;
    // The manual's page list has no backing of its own: over the playfield it stands on the
    // veil as well.
    const bool manual = m_subState == PAUSE_SUB_MANUAL;
    if (m_state != PAUSE_CLOSED &&
        (shown == kPauseShowSlots || shown == kPauseShowNameEntry || ranking || manual)) {
        drawListVeil();
    }
    if (m_state == PAUSE_OPEN || m_state == PAUSE_CLEAR) {
        if (shown == kPauseShowSlots) {
            drawReplaySlots();
        } else if (shown == kPauseShowNameEntry) {
            drawNameEntry();
        }
    } else if (m_state == PAUSE_GAME_OVER) {
        // Tested apart from what the text shows, so while a score is being named the ranking is
        // drawn and the credit line below can still appear.
        if (m_subState == PAUSE_SUB_SCORE_NAME) {
            drawRanking();
        }
        if (shown == kPauseShowSlots) {
            drawReplaySlots();
        } else if (shown == kPauseShowNameEntry) {
            drawNameEntry();
        } else if (m_subState != PAUSE_SUB_MANUAL && !g_gameState.isSpellPractice() &&
                   ascii != nullptr) {
            printAscii(ascii, {184.0f, 448.0f, 0.0f}, "Credit %d", g_gameState.m_credits);
        }
    }
    return TaskResult::Continue;
}

void PauseMenuInf::drawRanking() {
    printLine({48.0f, 64.0f, 0.0f}, "            Score Ranking!!");
    // In this sub state the item cursor stands for the table row being named, not for a menu item.
    const int32_t row = m_menuCursor.m_cursor;
    // The typed name lies exactly over the name column of its row: the place and a blank take
    // three characters of 9 pixels, and 48 + 27 is 75.
    drawNameGrid({75.0f, 96.0f + 18.0f * static_cast<float>(row), 0.0f});
    const RunStateInf& run = g_gameState.m_run;
    const ScoreCharaRecord* record = g_scoreFile != nullptr
                                         ? g_scoreFile->charaRecord(run.m_character, run.m_shotType)
                                         : nullptr;
    if (record != nullptr && run.m_difficulty >= 0 && run.m_difficulty < kScoreDifficultyCount) {
        char line[96];
        for (int32_t i = 0; i < kTopScoreCount; ++i) {
            setPrintColour(i == row ? kHighlight : kDimmed);
            topScoreRowText(i + 1, record->m_topScores[run.m_difficulty][i], line, sizeof line);
            printLine({48.0f, 96.0f + 18.0f * static_cast<float>(i), 0.0f}, line);
        }
    }
    setPrintColour(kWhite);
}

void PauseMenuInf::drawNameGrid(Vec3 position) {
    AsciiInf* ascii = overlay();
    if (ascii == nullptr) {
        return;
    }
    printAscii(ascii, position, "%s", m_nameBuffer);
    setPrintColour(kHighlight);
    // Once the name is full the mark stays under the eighth character, 7 * 9 = 63 pixels in, which
    // is the one chooseNameCell replaces next.
    const float cursorX = m_nameLength >= kNameLength
                              ? position.x + 63.0f
                              : position.x + 9.0f * static_cast<float>(m_nameLength);
    printAscii(ascii, {cursorX, position.y, position.z}, "_");
    setPrintColour(kWhite);
    for (int32_t cell = 0; cell < kNameGridCells; ++cell) {
        const int32_t c = nameCellGlyph(cell);
        setPrintColour(cell == m_nameCursor.m_cursor ? kHighlight : kDimmed);
        // Column and row come from the cell's remainder and quotient by 13: cell 90 is column 12
        // of row 6, drawn at 328, 416.
        const Vec3 at{112.0f + 18.0f * static_cast<float>(cell % kNameGridColumns),
                      320.0f + 16.0f * static_cast<float>(cell / kNameGridColumns), 0.0f};
        printAscii(ascii, at, "%c", c);
    }
    setPrintColour(kWhite);
}

void PauseMenuInf::drawReplaySlots() {
    for (int32_t i = 0; i < kReplaySlotCount; ++i) {
        setPrintColour(i == m_menuCursor.m_cursor ? kHighlight : kDimmed);
        // A slot without a replay passes null, which prints the empty line.
        const ReplayInfo* info =
            m_slotReplays[i] != nullptr ? m_slotReplays[i]->m_info.get() : nullptr;
        formatReplayLine(i, {48.0f, 64.0f + 15.0f * static_cast<float>(i), 0.0f}, info);
    }
    setPrintColour(kWhite);
}

void PauseMenuInf::drawNameEntry() {
    const float base = 64.0f + 15.0f * static_cast<float>(m_menuCursor.m_cursor);
    // The name entry glides from its slot's line to height 224 in ten frames, then stays. For slot
    // index 4 the line starts at 124, and after five frames it is at 174.
    const int32_t frames = std::min(m_subTimer.cur, 10);
    const float y = base + (224.0f - base) * static_cast<float>(frames) / 10.0f;
    // The slot number and its blank take six characters of 9 pixels, so 48 + 54 puts the typed
    // name over the line's name column.
    drawNameGrid({102.0f, y, 0.0f});
    if (g_replay == nullptr || g_replay->m_info == nullptr) {
        return;
    }
    ReplayInfo* info = g_replay->m_info.get();
    // The name is blanked so that the line printed below leaves its column free for the typed
    // name. This writes into the current replay's own info on each frame drawn, so a name stored
    // there does not outlast the entry's next frame.
    std::memset(info->m_name, ' ', kNameLength);
    info->m_name[kNameLength] = 0;
    formatReplayLine(m_menuCursor.m_cursor, {48.0f, y, 0.0f}, info);
}
