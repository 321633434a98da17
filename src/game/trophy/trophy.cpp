/*
 * Holds the achievement texts, records grants in the score data and runs the popup that announces
 * them. loadTrophies fills g_trophyTable, whose strings stay scrambled and come out through one
 * shared buffer, so a second getter call overwrites the first result. unlockTrophy sets the flag
 * byte, then either queues the number on the running notice or builds a new one.
 * updateTrophyNotice works through that queue one entry at a time and frees the notice once it is
 * empty.
 */
#include "game/trophy/trophy.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "anm/anm_draw_text.h"
#include "anm/anm_file.h"
#include "anm/anm_manager.h"
#include "core/app/frame_order.h"
#include "core/files/cp932.h"
#include "core/files/file.h"
#include "core/files/text_lines.h"
#include "core/log/log.h"
#include "core/maths/rng.h"
#include "core/sound/sound.h"
#include "game/scorefile.h"

std::array<TrophyRecord, kTrophyCount> g_trophyTable;
char g_trophyTextBuffer[kTrophyTextSize];
std::unique_ptr<TrophyNoticeInf> g_trophyNotice;
int32_t g_trophyCursor = 0;

namespace {

constexpr const char* kTrophyAnm = "trophy.anm";
constexpr const char* kTrophyText = "trophy.txt";
constexpr const char* kNoTrophyAnm = "画面構成データが見つかりません。データが壊れています\r\n";

constexpr uint8_t kScrambleKey = 0x5c;
constexpr uint8_t kScrambleStep = 0x17;
constexpr uint8_t kScrambleIncrement = 0x2b;

// Indexed like m_vms: the second sprite carries the achievement's name, the third the fixed
// sentence after it.
constexpr int32_t kNoticeScripts[3] = {0, 4, 5};
constexpr uint32_t kNoticeColour = 0x80c0c0;
constexpr int32_t kNoticeFont = 9;

// A notice goes from waiting to showing, then back to waiting while the queue holds more, or on to
// done, which lasts until the next update frees it.
enum NoticeState : int32_t {
    NOTICE_WAITING = 0,
    NOTICE_SHOWING = 1,
    NOTICE_DONE = 2,
};

// Draws nothing itself: what the player sees are the UI VMs that showNextTrophy creates.
TaskResult drawTrophyNotice(void*) {
    return TaskResult::Continue;
}

// The slot's file as loaded at start. Play calls this on the main thread, where waiting for
// textures the main thread itself makes would never end: a file still absent is read without
// that wait, and its textures follow on the next system ticks.
AnmFileInf* trophyAnmFile() {
    if (AnmFileInf* file = anmFileBySlot(ANM_SLOT_TROPHY); file != nullptr) {
        return file;
    }
    return loadAnmSlot(ANM_SLOT_TROPHY, kTrophyAnm);
}

// The queue must not be empty. The front entry is taken and the rest move down one place: {3, 7,
// 9} with a count of 3 shows 3 and leaves {7, 9}. The state change restarts the timer, so each
// entry gets its own full showing time.
void showNextTrophy(TrophyNoticeInf* notice) {
    const int32_t n = notice->m_queue[0];
    std::copy(notice->m_queue + 1, notice->m_queue + notice->m_queueCount, notice->m_queue);
    --notice->m_queueCount;
    setTrophyNoticeState(notice, NOTICE_SHOWING);
    for (int32_t i = 0; i < 3; ++i) {
        createUiVm(notice->m_anmFile, &notice->m_vms[i], kNoticeScripts[i]);
    }
    // A record trophy.txt did not hold shows an empty name.
    const char* name = getTrophyName(n);
    if (AnmVmInf* vm = getVmById(notice->m_vms[1]); vm != nullptr) {
        (void)drawTextToVmCentred(vm, kNoticeColour, 0, kNoticeFont, 0, cp932Literal("『%s』"),
                                  name != nullptr ? name : "");
    }
    if (AnmVmInf* vm = getVmById(notice->m_vms[2]); vm != nullptr) {
        (void)drawTextToVmCentred(vm, kNoticeColour, 0, kNoticeFont, 0, "%s",
                                  cp932Literal("の実績を手に入れた"));
    }
    playSe(SeId::Trophy);
}

// index equals n only where the text supplied record n, since absent records hold -1. The getters
// go through here, so an unknown number and a missing record both end as null.
const TrophyRecord* presentRecord(int32_t n) {
    if (n < 0 || n >= kTrophyCount) {
        return nullptr;
    }
    const TrophyRecord& record = g_trophyTable[static_cast<size_t>(n)];
    return record.index == n ? &record : nullptr;
}

// One string of a record: read, cut to its field and scrambled. False when the data ended.
bool readTrophyString(char* field, const uint8_t*& pos, uint32_t& remaining) {
    if (!readTrophyLine(std::span<char>(field, kTrophyTextSize), pos, remaining)) {
        return false;
    }
    scrambleTrophyText(field);
    return true;
}

} // namespace

namespace {

// The records of the text into the table; false when the end of the data cut one.
bool readTrophyRecords(std::span<const uint8_t> text) {
    const uint8_t* pos = text.data();
    auto remaining = static_cast<uint32_t>(text.size());
    char line[kTrophyTextSize];
    while (remaining > 0) {
        // Both marks count only as the first byte at the current position, so an '@' or '\' later
        // in a skipped line has no effect.
        if (*pos == '\\') {
            return true;
        }
        if (*pos != '@') {
            (void)skipTrophyLine(pos, remaining);
            continue;
        }
        if (!readTrophyLine(line, pos, remaining)) {
            return false;
        }
        char* end = nullptr;
        const long n = std::strtol(line + 1, &end, 10);
        // end still at line + 1 means that no digit followed the '@'. "@7" gives record 7; "@40"
        // is refused because the table ends at 39.
        if (end == line + 1 || n < 0 || n >= kTrophyCount) {
            // The table has no place for it: its lines are passed over.
            for (int32_t i = 0; i < 7; ++i) {
                (void)skipTrophyLine(pos, remaining);
            }
            continue;
        }
        TrophyRecord& record = g_trophyTable[static_cast<size_t>(n)];
        // This must come before the strings are read, as it overwrites all of them. It also means
        // that a number given twice keeps only the later record.
        initTrophyRecord(&record);
        record.index = static_cast<int32_t>(n);
        if (!readTrophyString(record.name, pos, remaining)) {
            return false;
        }
        for (auto& group : record.lines) {
            for (char* field : {group[0], group[1], group[2]}) {
                if (!readTrophyString(field, pos, remaining)) {
                    return false;
                }
            }
        }
    }
    return true;
}

} // namespace

int32_t loadTrophies() {
    if (preloadAnim(ANM_SLOT_TROPHY, kTrophyAnm) == nullptr) {
        logPrintf(&g_log, "%s", kNoTrophyAnm);
        return -1;
    }
    uint32_t size = 0;
    const FileBuffer text = readFileWhole(kTrophyText, &size, 0);
    if (!text) {
        // The achievements still count; only their names and hints are gone.
        logErrorPrintf(&g_log, "error : %s cannot be read: the achievements have no texts\r\n",
                       kTrophyText);
    }
    // This runs even without a text, because parsing an empty span is what marks each record
    // absent. The result stays 0: only a missing trophy.anm counts as failure.
    parseTrophyText(text ? text.bytes() : std::span<const uint8_t>{});
    return 0;
}

void parseTrophyText(std::span<const uint8_t> text) {
    // Absence is set first, so a second parse does not keep records that the new text lacks. The
    // old strings remain in memory, but presentRecord no longer gives them out.
    for (TrophyRecord& record : g_trophyTable) {
        record.index = -1;
    }
    if (!readTrophyRecords(text)) {
        logErrorPrintf(&g_log,
                       "error : %s ends inside a record: it and any record after it have no "
                       "texts\r\n",
                       kTrophyText);
    } else if (!text.empty() && std::none_of(g_trophyTable.begin(), g_trophyTable.end(),
                                             [](const TrophyRecord& r) { return r.index >= 0; })) {
        // Reported only for a text with some content; when the file could not be read,
        // loadTrophies has already logged that.
        logErrorPrintf(&g_log, "error : %s holds no record: the achievements have no texts\r\n",
                       kTrophyText);
    }
}

// The flag byte makes a grant happen once: a repeated call finds it set and returns before it
// touches the notice. Without score data nothing is recorded or shown.
TrophyNoticeInf* unlockTrophy(int32_t n) {
    if (n < 0 || n >= kTrophyCount || g_scoreFile == nullptr) {
        return nullptr;
    }
    uint8_t& flag = g_scoreFile->m_stats.m_achievements[n];
    if (flag != 0) {
        return nullptr;
    }
    flag = 1;
    if (TrophyNoticeInf* notice = g_trophyNotice.get(); notice != nullptr) {
        // With 60 entries waiting, a further grant is recorded but not announced.
        if (notice->m_queueCount < notice->m_queueCapacity) {
            notice->m_queue[notice->m_queueCount++] = n;
        }
        return notice;
    }
    g_trophyNotice = std::make_unique<TrophyNoticeInf>();
    TrophyNoticeInf* notice = g_trophyNotice.get();
    notice->m_queueCapacity = kTrophyQueueCapacity;
    notice->m_anmFile = trophyAnmFile();
    // The flag stays set here, so the achievement counts as earned although its popup is lost.
    if (notice->m_anmFile == nullptr) {
        logPrintf(&g_log, "%s", kNoTrophyAnm);
        destroyTrophyNotice();
        return nullptr;
    }
    notice->m_calcTask = OwnedTask::make(updateTrophyNotice, notice, kCalcTrophyNotice, false);
    notice->m_drawTask = OwnedTask::make(drawTrophyNotice, notice, kDrawTrophyNotice, true);
    notice->m_calcTask->setEnabled(true);
    notice->m_drawTask->setEnabled(true);
    notice->m_queue[notice->m_queueCount++] = n;
    setTrophyNoticeState(notice, NOTICE_WAITING);
    return notice;
}

void destroyTrophyNotice() {
    TrophyNoticeInf* notice = g_trophyNotice.get();
    if (notice == nullptr) {
        return;
    }
    // The tasks go first because they hold a bare pointer to the notice, which is freed at the
    // end.
    notice->m_calcTask.reset();
    notice->m_drawTask.reset();
    if (notice->m_anmFile != nullptr && g_anmManager != nullptr) {
        // Deletion goes by file because m_vms holds only the ids of the latest announcement.
        deleteVmsOfFile(notice->m_anmFile);
    }
    g_trophyNotice.reset();
}

// Each change restarts the timer at 0, which is what lets updateTrophyNotice measure the time
// spent in the current state.
void setTrophyNoticeState(TrophyNoticeInf* notice, int32_t state) {
    notice->m_prevState = notice->m_state;
    notice->m_state = state;
    notice->m_subState = 0;
    notice->m_timer.prev = -1;
    notice->m_timer.cur = 0;
    notice->m_timer.curF = 0.0f;
}

// Runs as the notice's calc task. A waiting notice shows its next entry in the same call, and the
// done state is handled first so that nothing uses the notice after it is freed.
TaskResult updateTrophyNotice(void* arg) {
    auto* notice = static_cast<TrophyNoticeInf*>(arg);
    if (notice->m_state == NOTICE_DONE) {
        // The last touch: this frees the notice.
        destroyTrophyNotice();
        return TaskResult::Continue;
    }
    if (notice->m_state == NOTICE_WAITING && notice->m_queueCount > 0) {
        showNextTrophy(notice);
    }
    // At a count of 240 the entry is over. With more queued, the state returns to waiting and the
    // next update shows the next entry; otherwise the next update frees the notice.
    if (notice->m_timer.cur >= kTrophyNoticeFrames) {
        setTrophyNoticeState(notice, notice->m_queueCount > 0 ? NOTICE_WAITING : NOTICE_DONE);
    }
    tickTimer(&notice->m_timer);
    return TaskResult::Continue;
}

bool isTrophyEarned(int32_t n) {
    return n >= 0 && n < kTrophyCount && g_scoreFile != nullptr &&
           g_scoreFile->m_stats.m_achievements[n] != 0;
}

// Calls rngNext32 7 × 256 = 1,792 times for a record, so each record read moves g_effectRng on by
// that much.
void initTrophyRecord(TrophyRecord* record) {
    record->index = -1;
    auto fill = [](char* field) {
        for (int32_t i = 0; i < kTrophyTextSize; ++i) {
            field[i] = static_cast<char>(rngNext32(&g_effectRng));
        }
        // A record cut short by the end of the file shows its missing strings as empty.
        field[0] = '\0';
        // Scrambling stops at the terminator just set in byte 0, so the random bytes behind it
        // stay as they are.
        scrambleTrophyText(field);
    };
    fill(record->name);
    for (auto& group : record->lines) {
        for (char* field : group) {
            fill(field);
        }
    }
}

bool skipTrophyLine(const uint8_t*& pos, uint32_t& remaining) {
    return skipTextLine(pos, remaining);
}

bool readTrophyLine(std::span<char> dest, const uint8_t*& pos, uint32_t& remaining) {
    return readTextLine(dest, pos, remaining);
}

// XORs each byte with a running key, whose step itself grows; all three wrap at 256. The keys
// begin 0x5c, 0x73, 0xb5, so "A" (0x41) is stored as 0x1d followed by 0x73, the scrambled
// terminator. A second pass over the same field does not restore the text; descrambleTrophyText
// does.
void scrambleTrophyText(char* text) {
    uint8_t key = kScrambleKey;
    uint8_t step = kScrambleStep;
    for (int32_t i = 0; i < kTrophyTextSize; ++i) {
        // Kept aside because the end test below needs the byte as it was before the XOR.
        const auto plain = static_cast<uint8_t>(text[i]);
        text[i] = static_cast<char>(plain ^ key);
        key = static_cast<uint8_t>(key + step);
        step = static_cast<uint8_t>(step + kScrambleIncrement);
        if (plain == 0) {
            return;
        }
    }
}

// Must step key and step exactly as scrambleTrophyText does, or each byte after the first mismatch
// comes out wrong.
const char* descrambleTrophyText(const char* scrambled) {
    uint8_t key = kScrambleKey;
    uint8_t step = kScrambleStep;
    int32_t i = 0;
    // The last byte of the buffer stays for the terminator a damaged field lacks.
    for (; i < kTrophyTextSize - 1; ++i) {
        const auto byte = static_cast<uint8_t>(scrambled[i]);
        // A zero byte XORed with the key is the key itself, so this match is the terminator. For
        // 0x1d 0x73 the first byte gives "A" and the second equals the key 0x73 and ends the
        // string.
        if (byte == key) {
            break;
        }
        g_trophyTextBuffer[i] = static_cast<char>(byte ^ key);
        key = static_cast<uint8_t>(key + step);
        step = static_cast<uint8_t>(step + kScrambleIncrement);
    }
    g_trophyTextBuffer[i] = '\0';
    return g_trophyTextBuffer;
}

const char* getTrophyName(int32_t n) {
    const TrophyRecord* record = presentRecord(n);
    return record != nullptr ? descrambleTrophyText(record->name) : nullptr;
}

const char* getTrophyLine(int32_t n, int32_t group, int32_t line) {
    const TrophyRecord* record = presentRecord(n);
    if (record == nullptr || group < 0 || group > 1 || line < 0 || line > 2) {
        return nullptr;
    }
    return descrambleTrophyText(record->lines[group][line]);
}

void resetTrophiesForTest() {
    // A fresh record has index -1, so this alone makes the table absent.
    g_trophyTable = {};
    destroyTrophyNotice();
    g_trophyCursor = 0;
}
