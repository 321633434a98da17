/*
 * Plays an ending from a message script whose instructions show lines and pictures, change the
 * music, wait for the player and fade, and may hand over to a staff roll. createEnding makes the
 * record and registers its tasks; on each tick updateEnding calls runEndingScript, which reads the
 * instructions due by the script clock and gives each to runInstr, whose Step says how to go on.
 * loadEndingAssets loads pictures on its own thread, and the loading bit in m_runnerFlags holds
 * the script until it is done. That thread works on the runner, so startStaffRoll and
 * destroyEnding stop it before they replace or free the runner.
 */
#include "front/ending.h"

#include <chrono>
#include <cstring>
#include <string_view>

#include "anm/anm_draw_text.h"
#include "anm/anm_file.h"
#include "anm/anm_manager.h"
#include "anm/ascii.h"
#include "anm/fade.h"
#include "core/app/frame_order.h"
#include "core/app/system.h"
#include "core/input/input.h"
#include "core/log/log.h"
#include "core/sound/sound.h"
#include "front/ending_format.h"
#include "game/gamestate.h"
#include "game/scorefile.h"

// Owns the running ending. The tasks keep a raw pointer to the record, so destroyEnding takes them
// off the lists before it frees this.
std::unique_ptr<EndingInf> g_endingInf;

// The order is the ending index: a run cleared without continues takes character * 3 + shot type,
// so character 1 with shot type 2 gives 5, "e06.msg". Rows 9 to 12 are the staff rolls.
const char* const g_endingFileTable[kEndingCount] = {
    "e01.msg",    "e02.msg", "e03.msg", "e04.msg",    "e05.msg",    "e06.msg",
    "e07.msg",    "e08.msg", "e09.msg", "staff1.msg", "staff2.msg", "staff3.msg",
    "staff4.msg", "e10.msg", "e11.msg", "e12.msg",
};

namespace {

constexpr float kLoadingIconX = 480.0f;
constexpr float kLoadingIconY = 392.0f;
// This byte of m_endings is set once a run has reached an ending below kEndingGoodCount; its index
// is that of staff1.msg in the file table.
constexpr int32_t kGoodEndingSeenByte = 9;
// Not a multiple of kSkipStep (999 = 6 * 166 + 3), so a held skip cannot end a wait that has no
// time limit; it takes a press.
constexpr int32_t kWaitHeld = 999;
constexpr int32_t kSkipHoldFrames = 20;
constexpr int32_t kSkipStep = 6;
constexpr int32_t kFastForwardSteps = 12;
constexpr int32_t kFadeInKind = 0;
constexpr int32_t kFadeOutKind = 5;
constexpr float kMusicFadeSeconds = 3.0f;
constexpr const char* kEndingTheme = "bgm/qx09_15";
constexpr int32_t kEndingThemeHeard = 15;
constexpr int32_t kStaffRollHeard = 16;
// How long the main thread keeps making textures for a picture thread it waits for.
constexpr auto kStopWait = std::chrono::seconds(10);

// How runEndingScript goes on after an instruction. Next and Stop move the offset past it, Hold
// and Restart leave the offset alone, and End ends the script with -1.
enum class Step {
    Next,    // on to the next instruction
    Stop,    // the next instruction, on the next frame
    Hold,    // this instruction again on the next frame
    End,     // the script is finished
    Restart, // a new script was put in place: run it at once
};

// Shot's frame counter: its hold counter drops back by 8 at every auto-repeat.
bool skipHeld() {
    // Because the counter falls back at each auto-repeat instead of starting from 0, a held shot
    // button can keep meeting the threshold.
    return (g_inputState.m_current & INPUT_SKIP) != 0 ||
           g_inputState.m_frameCounters[0] >= kSkipHoldFrames;
}

int32_t difficulty() {
    return g_gameState.m_run.m_difficulty;
}

// The picture thread waits for textures that only the main thread makes.
void stopRunnerThread(EndingScriptInf* r) {
    // The stop request is cleared again at the end, so that the next thread started on this runner
    // does not find it set. Calling this with no thread running skips the loop.
    r->m_thread.m_stopRequest = 1;
    const auto deadline = std::chrono::steady_clock::now() + kStopWait;
    while (r->m_thread.m_handle != nullptr && r->m_thread.m_running != 0 &&
           std::chrono::steady_clock::now() < deadline) {
        (void)stepAnmSlots();
        os::sleepMs(1);
    }
    // Reached after the thread has finished, when there is none, or when the ten seconds are over.
    stopThread(&r->m_thread);
    r->m_thread.m_stopRequest = 0;
}

// Each line has its own script, kEndingTextScript + i. Without the text file the ids stay as they
// are, so while the first is 0 showLine tries again at the next line.
void createTextVms(EndingScriptInf* r) {
    AnmFileInf* text = anmFileBySlot(ANM_SLOT_TEXT);
    if (text == nullptr) {
        return;
    }
    for (int32_t i = 0; i < kEndingTextVms; ++i) {
        AnmVmInf* vm = nullptr;
        if (createUiVm(text, &r->m_textVms[i], kEndingTextScript + i) != 0) {
            vm = getVmById(r->m_textVms[i]);
        }
        if (vm != nullptr) {
            vm->m_runFlags &= ~RUN_NO_TEXT_SHADOW;
        }
    }
}

void deleteTextVms(EndingScriptInf* r) {
    for (AnmVmId& id : r->m_textVms) {
        deleteHeldVm(&id);
    }
}

void interruptTextVms(EndingScriptInf* r, int32_t n) {
    for (AnmVmId& id : r->m_textVms) {
        interruptHeldVm(&id, n);
    }
}

void drawLine(AnmVmId id, uint32_t colour, const char* text) {
    if (AnmVmInf* vm = getVmById(id); vm != nullptr) {
        (void)drawTextToVm(vm, colour, 0, 0, 0, 0, "%s", text);
    }
}

// The runner as made for a script: timers at 0, white text, nothing loaded.
std::unique_ptr<EndingScriptInf> newRunner(uint32_t offset, bool skippable) {
    auto r = std::make_unique<EndingScriptInf>();
    setTimer(&r->m_frameTimer, 0);
    setTimer(&r->m_scriptClock, 0);
    setTimer(&r->m_waitTimer, 0);
    r->m_scriptOffset = offset;
    r->m_textColour = 0xffffff;
    r->m_runnerFlags = skippable ? ENDING_RUNNER_SKIPPABLE : 0;
    return r;
}

// Away from normal speed the fraction is kept in curF and cur is cut to a whole number: at speed
// 0.5 a timer of 60 goes to 59.5 and then 59.0, and cur reads 59 on both frames.
void countDown(TimerInf* timer) {
    if (atNormalSpeed()) {
        setTimer(timer, timer->cur - 1);
    } else {
        timer->curF -= currentGameSpeed();
        timer->prev = timer->cur;
        timer->cur = static_cast<int32_t>(timer->curF);
    }
}

// True once the wait has ended.
bool waitForPlayer(EndingInf* e, int32_t frames) {
    // Called again on each frame while the instruction is held; a timer at 0 or below means a new
    // wait. At normal speed a wait of 60 frames reads 59 on the first call and ends on the 60th,
    // and a count of 0 ends at once.
    EndingScriptInf* r = e->m_runner.get();
    if (r->m_waitTimer.cur <= 0) {
        setTimer(&r->m_waitTimer, frames);
    }
    // A negative count puts the timer back on every call, so it never runs out.
    if (frames < 0) {
        setTimer(&r->m_waitTimer, kWaitHeld);
    } else {
        countDown(&r->m_waitTimer);
    }
    bool done = false;
    // Running out of time plays the same sound as a press; the skip below is silent. With skip
    // held, a 60-frame wait ends on its sixth call, when the timer reads 54, but not in an ending
    // seen for the first time.
    if ((g_inputState.m_pressed & (INPUT_SHOT | INPUT_ENTER)) != 0 || r->m_waitTimer.cur <= 0) {
        playSe(SeId::MessageAdvance);
        done = true;
    } else if ((e->m_endingFlags & ENDING_NEW) == 0 && r->m_waitTimer.cur % kSkipStep == 0 &&
               skipHeld()) {
        done = true;
    }
    if (done) {
        // Leaves the timer at 0 so that the next wait instruction starts from its own count.
        setTimer(&r->m_waitTimer, 0);
    }
    return done;
}

// A name argument after `at` bytes: bounded by the arguments and terminated there.
bool nameArg(const MsgInstrInf& in, size_t at, std::string* out) {
    // Also keeps subspan within the arguments; an offset equal to their size leaves no room even
    // for the terminator.
    if (in.m_args.size() <= at) {
        return false;
    }
    const auto rest = in.m_args.subspan(at);
    const void* nul = std::memchr(rest.data(), 0, rest.size());
    if (nul == nullptr) {
        return false;
    }
    out->assign(reinterpret_cast<const char*>(rest.data()),
                static_cast<const uint8_t*>(nul) - rest.data());
    return true;
}

// A track of the music table by its bare name, or in the music folder its scripts name it by;
// any other folder in it is no track of ours.
bool isTrackName(std::string_view name) {
    // The folder is removed once at most: "bgm/qx09_15" is checked as "qx09_15" and passes, while
    // "bgm/a/b" still holds a slash and "bgm/" leaves an empty name, so both are refused.
    constexpr std::string_view kMusicFolder = "bgm/";
    if (name.starts_with(kMusicFolder)) {
        name.remove_prefix(kMusicFolder.size());
    }
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of("/\\") == std::string_view::npos;
}

// Arguments are counted in words of four bytes.
bool hasWords(const MsgInstrInf& in, size_t count) {
    return in.m_args.size() >= count * 4;
}

void logBadInstr(const EndingInf* e, const MsgInstrInf& in, const char* why) {
    logErrorPrintf(&g_log, "error : %s: ending instruction %d at %d ignored (%s)\r\n",
                   e->m_message.m_name.c_str(), in.m_op, e->m_runner->m_scriptOffset, why);
}

void showLine(EndingScriptInf* r, std::span<const uint8_t> stored) {
    if (r->m_textVms[0] == 0) {
        // The staff roll starts without text sprites: its lines get a fresh set.
        createTextVms(r);
    }
    // The first line of a page blanks every line and sends each the interrupt that HideText sends,
    // so nothing of the page before stays.
    if (r->m_lineIndex == 0) {
        for (AnmVmId id : r->m_textVms) {
            drawLine(id, 0xffffff, " ");
            interruptVmById(id, 3);
        }
    }
    const AnmVmId id = r->m_textVms[r->m_lineIndex];
    drawLine(id, r->m_textColour, unscrambleText(stored));
    if (id != 0) {
        interruptVmById(id, 2);
    }
    // After the last sprite the index returns to 0, so one line too many on a page clears it and
    // starts again at the top.
    r->m_lineIndex = (r->m_lineIndex + 1) % kEndingTextVms;
}

Step loadPictures(EndingInf* e, const MsgInstrInf& in) {
    EndingScriptInf* r = e->m_runner.get();
    std::string name;
    const int32_t n = in.argInt(0);
    if (!hasWords(in, 1) || n < 0 || n >= kEndingPictureFiles || !nameArg(in, 4, &name)) {
        logBadInstr(e, in, "picture slot or name");
        return Step::Next;
    }
    showLoadingIcon(kLoadingIconX, kLoadingIconY);
    // The old thread must be finished before its slot is unloaded and the slot number and name it
    // reads are changed.
    stopRunnerThread(r);
    r->m_pictureFiles[n] = nullptr;
    unloadAnm(ANM_SLOT_ENDING_FIRST + n);
    r->m_loadingSlot = n;
    r->m_loadingName = name;
    // Set before the thread starts: the thread clears the bit itself, and setting it afterwards
    // could undo that and hold the script for good.
    r->m_runnerFlags.fetch_or(ENDING_RUNNER_LOADING, std::memory_order_acq_rel);
    if (startThread(&r->m_thread, loadEndingAssets, r) == nullptr) {
        logErrorPrintf(&g_log, "error : the ending's picture thread cannot start\r\n");
        // No thread will clear the bit now, so it is cleared here; the script goes on and its
        // pictures from this file are reported as missing.
        r->m_runnerFlags.fetch_and(~ENDING_RUNNER_LOADING, std::memory_order_acq_rel);
        hideLoadingIcon();
    }
    return Step::Stop;
}

Step showPicture(EndingInf* e, const MsgInstrInf& in) {
    EndingScriptInf* r = e->m_runner.get();
    const int32_t k = in.argInt(0);
    const int32_t n = in.argInt(1);
    if (!hasWords(in, 3) || k < 0 || k >= kEndingPictureVms || n < 0 || n >= kEndingPictureFiles) {
        logBadInstr(e, in, "picture number or file");
        return Step::Next;
    }
    // The old picture goes first, so a missing file or script leaves this place empty.
    deleteHeldVm(&r->m_pictureVms[k]);
    AnmFileInf* file = r->m_pictureFiles[n];
    if (file == nullptr || createVm(file, &r->m_pictureVms[k], in.argInt(2), -1) == 0) {
        logBadInstr(e, in, "no such picture");
    }
    return Step::Next;
}

Step startStaffRoll(EndingInf* e) {
    // A staff roll that asks for itself again would start over for ever.
    if ((e->m_endingFlags & ENDING_FROM_LIST) != 0 || (e->m_flags & ENDING_IN_STAFF_ROLL) != 0) {
        return Step::End;
    }
    EndingScriptInf* r = e->m_runner.get();
    // The new runner starts with no text sprites, and the ids of the old ones would be lost with
    // the old runner.
    deleteTextVms(r);
    if (!loadEndingMessage(e, staffRollFile(difficulty()))) {
        return Step::End;
    }
    const auto offset = msgScriptOffset(e->m_message, 0);
    if (!offset) {
        return Step::End;
    }
    // The pictures shown stay until the ending is destroyed: only the handles are dropped.
    stopRunnerThread(r);
    // The staff roll can be fast-forwarded even when the ending before it could not, unless
    // ENDING_FIRST_GOOD is set, which stays in the record.
    e->m_runner = newRunner(*offset, true);
    e->m_flags |= ENDING_IN_STAFF_ROLL;
    return Step::Restart;
}

Step runInstr(EndingInf* e, const MsgInstrInf& in) {
    EndingScriptInf* r = e->m_runner.get();
    switch (static_cast<EndingOp>(in.m_op)) {
    case EndingOp::End:
        return Step::End;
    case EndingOp::Line:
        showLine(r, in.m_args);
        return Step::Next;
    case EndingOp::HideText:
        interruptTextVms(r, 3);
        return Step::Next;
    case EndingOp::Wait:
    case EndingOp::WaitPage:
        if (!hasWords(in, 1)) {
            logBadInstr(e, in, "no frame count");
            return Step::Next;
        }
        if (!waitForPlayer(e, in.argInt(0))) {
            return Step::Hold;
        }
        // The end of a page puts the next line at the top, where showLine clears the old text; a
        // plain Wait lets lines go on below.
        if (in.m_op == static_cast<uint8_t>(EndingOp::WaitPage)) {
            r->m_lineIndex = 0;
            g_fadeCancel = 0;
        }
        return Step::Next;
    case EndingOp::LoadPictures:
        return loadPictures(e, in);
    case EndingOp::Picture:
        return showPicture(e, in);
    case EndingOp::PictureNormal:
    case EndingOp::PictureHard:
    case EndingOp::PictureLunatic:
        // Counts on the three instructions having consecutive numbers: PictureNormal matches
        // difficulty 1, PictureHard 2 and PictureLunatic 3. At difficulty 0 none of them shows
        // anything.
        if (difficulty() == in.m_op - static_cast<uint8_t>(EndingOp::PictureNormal) + 1) {
            return showPicture(e, in);
        }
        return Step::Next;
    case EndingOp::Colour:
        if (hasWords(in, 1)) {
            r->m_textColour = static_cast<uint32_t>(in.argInt(0));
        }
        return Step::Next;
    case EndingOp::Music: {
        std::string name;
        if (!nameArg(in, 0, &name)) {
            logBadInstr(e, in, "music name");
            return Step::Next;
        }
        if (!isTrackName(name)) {
            logBadInstr(e, in, ("the music name " + name + " holds a path").c_str());
            return Step::Next;
        }
        loadBgm(0, name.c_str());
        // The whole name with its folder is compared, so every track not written exactly as
        // kEndingTheme is played as number 16.
        playBgm(0, name == kEndingTheme ? kEndingThemeHeard : kStaffRollHeard);
        return Step::Next;
    }
    case EndingOp::MusicFade:
        fadeOutBgm(kMusicFadeSeconds);
        return Step::Next;
    case EndingOp::StaffRoll:
        return startStaffRoll(e);
    case EndingOp::FadeIn:
    case EndingOp::FadeOut:
        if (hasWords(in, 1)) {
            const int32_t kind =
                in.m_op == static_cast<uint8_t>(EndingOp::FadeIn) ? kFadeInKind : kFadeOutKind;
            (void)createFade(kind, in.argInt(0), 0, 0, 0, kDrawScreenFade);
        }
        return Step::Next;
    default:
        return Step::Next;
    }
}

} // namespace

// Difficulty 0 and any value outside 1 to 3 get staff1.msg.
const char* staffRollFile(int32_t level) {
    switch (level) {
    case 1:
        return "staff2.msg";
    case 2:
        return "staff3.msg";
    case 3:
        return "staff4.msg";
    default:
        return "staff1.msg";
    }
}

// The ending to show from the list, by its index in the file table; negative means the ending
// follows from the finished run. initEnding takes the request and sets it back to -1.
int32_t g_endingRequest = -1;

EndingInf* createEnding() {
    g_endingInf = std::make_unique<EndingInf>();
    EndingInf* e = g_endingInf.get();
    e->m_flags |= 1u << 1;
    // A failure can come after the tasks are registered and before there is a runner;
    // destroyEnding copes with both.
    if (initEnding(e) != 0) {
        destroyEnding();
        return nullptr;
    }
    return e;
}

// Returns 0, or -1 when there is no such ending or its script cannot be used. The tasks are
// registered before anything can fail, so the caller must destroy the record on failure.
int32_t initEnding(EndingInf* e) {
    e->m_calcTask.m_onTick = updateEnding;
    e->m_calcTask.m_arg = e;
    e->m_calcTask.m_flags = TASK_FLAG_ENABLED;
    e->m_drawTask = OwnedTask(newTaskEntry(drawEnding));
    e->m_drawTask->m_arg = e;
    e->m_drawTask.setEnabled(true);
    {
        ScopedLock lock(LOCK_TASKS);
        (void)addCalcTask(&e->m_calcTask, kCalcEnding);
        (void)addDrawTask(e->m_drawTask.get(), kDrawEnding);
    }
    showLoadingIcon(kLoadingIconX, kLoadingIconY);
    const RunStateInf& run = g_gameState.m_run;
    int32_t index = run.m_continues != 0 ? kEndingContinueFirst + run.m_character
                                         : run.m_character * 3 + run.m_shotType;
    e->m_endingFlags &= ~ENDING_FROM_LIST;
    if (g_endingRequest < 0) {
        if (index < 0 || index >= kEndingCount) {
            logErrorPrintf(&g_log, "error : no ending for character %d, shot type %d\r\n",
                           run.m_character, run.m_shotType);
            return -1;
        }
        // Only an ending reached by a run is recorded. Without a score file neither flag is set,
        // so nothing holds back the skipping of waits.
        if (g_scoreFile != nullptr) {
            ScoreStatsRecord& stats = g_scoreFile->m_stats;
            uint8_t& seen = stats.m_endings[index];
            // Both flags must be taken before the bytes below are changed, or no ending would ever
            // count as new.
            if (seen == 0) {
                e->m_endingFlags |= ENDING_NEW;
            }
            if (stats.m_endings[kGoodEndingSeenByte] == 0) {
                e->m_endingFlags |= ENDING_FIRST_GOOD;
            }
            // Bit 0 means seen at all, and bits 1 to 3 the difficulty: a first clear at difficulty
            // 2 gives 1 | 4 = 5, and difficulty 0 leaves just bit 0.
            seen |= 1;
            if (run.m_difficulty >= 1 && run.m_difficulty <= 3) {
                seen |= static_cast<uint8_t>(1u << run.m_difficulty);
            }
            if (index < kEndingGoodCount) {
                stats.m_endings[kGoodEndingSeenByte] = 1;
            }
        }
    } else {
        index = g_endingRequest;
        g_endingRequest = -1;
        e->m_endingFlags |= ENDING_FROM_LIST;
        if (index >= kEndingCount) {
            logErrorPrintf(&g_log, "error : no ending %d\r\n", index);
            return -1;
        }
    }
    e->m_endingIndex = index;
    if (!loadEndingMessage(e, g_endingFileTable[index])) {
        return -1;
    }
    const auto offset = msgScriptOffset(e->m_message, 0);
    if (!offset) {
        logErrorPrintf(&g_log, "error : %s has no script: データが壊れています\r\n",
                       g_endingFileTable[index]);
        return -1;
    }
    e->m_runner = newRunner(*offset, index >= kEndingStaffFirst);
    createTextVms(e->m_runner.get());
    return 0;
}

void deleteEnding() {
    if (g_endingInf != nullptr) {
        destroyEnding();
    }
}

void destroyEnding() {
    EndingInf* e = g_endingInf.get();
    if (e == nullptr) {
        return;
    }
    {
        ScopedLock lock(LOCK_TASKS);
        removeTaskEntry(g_taskLists.get(), &e->m_calcTask);
        e->m_drawTask.reset();
    }
    if (EndingScriptInf* r = e->m_runner.get(); r != nullptr) {
        // The thread uses the runner and fills the picture slots, so it ends before either is
        // released.
        stopRunnerThread(r);
        for (AnmVmId& id : r->m_textVms) {
            if (id != 0) {
                deleteVmById(id);
            }
        }
        e->m_runner = nullptr;
    }
    for (int32_t n = 0; n < kEndingPictureFiles; ++n) {
        unloadAnm(ANM_SLOT_ENDING_FIRST + n);
    }
    hideLoadingIcon();
    g_endingInf = nullptr;
    g_fadeCancel = 0;
}

bool loadEndingMessage(EndingInf* e, const char* name) {
    uint32_t size = 0;
    FileBuffer image = readFileWhole(name, &size, 0);
    if (!image.data) {
        logErrorPrintf(&g_log, "error : %s is missing: データが壊れています\r\n", name);
        return false;
    }
    MsgFileInf file;
    // The reader has said what is wrong with it.
    if (!loadMsgFile(std::move(image), name, &file)) {
        logErrorPrintf(&g_log, "error : %s cannot be read: データが壊れています\r\n", name);
        return false;
    }
    // The old script is replaced only once the new one has been read, so a failure leaves it
    // whole.
    e->m_message = std::move(file);
    return true;
}

// Returns 0 while the script goes on and -1 when it has ended, is damaged or has no runner.
int32_t runEndingScript(EndingInf* e) {
    if (e->m_runner == nullptr) {
        return -1;
    }
    // The acquire pairs with the release in loadEndingAssets: once the bit is seen clear, the
    // picture file it stored is visible too.
    if ((e->m_runner->m_runnerFlags.load(std::memory_order_acquire) & ENDING_RUNNER_LOADING) != 0) {
        return 0;
    }
    for (;;) {
        // Fetched on each turn because the staff roll replaces the runner.
        EndingScriptInf* r = e->m_runner.get();
        MsgInstrInf in;
        if (!readMsgInstr(e->m_message, r->m_scriptOffset, &in)) {
            logErrorPrintf(&g_log, "error : %s: the ending script runs past the end\r\n",
                           e->m_message.m_name.c_str());
            return -1;
        }
        // The clock moves only while the next instruction lies ahead, so waits and loading use up
        // no script time. At normal speed, an instruction at 60 met with the clock at 59 runs on
        // the next frame.
        if (r->m_scriptClock.cur < in.m_time) {
            tickTimer(&r->m_scriptClock);
            return 0;
        }
        const uint32_t next = r->m_scriptOffset + kMsgInstrHeaderSize + in.m_size;
        switch (runInstr(e, in)) {
        case Step::Next:
            r->m_scriptOffset = next;
            break;
        case Step::Stop:
            r->m_scriptOffset = next;
            return 0;
        case Step::Hold:
            return 0;
        case Step::End:
            return -1;
        // The old runner is gone, and next belongs to the old script, so neither may be used here.
        case Step::Restart:
            break;
        }
    }
}

TaskResult updateEnding(void* arg) {
    auto* e = static_cast<EndingInf*>(arg);
    const int32_t result = runEndingScript(e);
    if (result == -1) {
        e->m_endingFlags |= ENDING_FINISHED;
        // An ending from the list does not change the scene; it only carries ENDING_FINISHED.
        if ((e->m_endingFlags & ENDING_FROM_LIST) == 0) {
            g_nextScene = SCENE_TITLE_MENU;
            return TaskResult::Continue;
        }
    } else if (e->m_runner != nullptr) {
        tickTimer(&e->m_runner->m_frameTimer);
    }
    ++e->m_endingFrames;
    const uint32_t runner =
        e->m_runner != nullptr ? e->m_runner->m_runnerFlags.load(std::memory_order_acquire) : 0;
    // While skip is held, 11 of 12 updates ask for another pass: from a count of 24, the updates
    // that reach 25 to 35 restart and the one that reaches 36 lets the frame go on. Loading stops
    // this, as does a run that began with no good ending recorded.
    if ((runner & ENDING_RUNNER_LOADING) == 0 && (e->m_endingFlags & ENDING_FIRST_GOOD) == 0 &&
        (runner & ENDING_RUNNER_SKIPPABLE) != 0 && skipHeld() &&
        e->m_endingFrames % kFastForwardSteps != 0) {
        return TaskResult::RestartPass;
    }
    return TaskResult::Continue;
}

// Has nothing to draw itself: the script's lines and pictures are sprites, and its fades are made
// by createFade.
TaskResult drawEnding(void*) {
    return TaskResult::Continue;
}

uint32_t loadEndingAssets(void* arg) {
    auto* r = static_cast<EndingScriptInf*>(arg);
    const int32_t n = r->m_loadingSlot;
    AnmFileInf* file = preloadAnim(ANM_SLOT_ENDING_FIRST + n, r->m_loadingName.c_str());
    if (file == nullptr) {
        logErrorPrintf(&g_log, "error : the ending's pictures %s cannot be loaded\r\n",
                       r->m_loadingName.c_str());
    }
    // Stored before the loading bit is cleared, so the script cannot go on with an old pointer. A
    // failed load stores null and still clears the bit, and showPicture reports it.
    r->m_pictureFiles[n] = file;
    r->m_runnerFlags.fetch_and(~ENDING_RUNNER_LOADING, std::memory_order_release);
    hideLoadingIcon();
    // Comes last because stopRunnerThread takes a 0 here as the end of its wait.
    r->m_thread.m_running = 0;
    return 0;
}

void resetEndingForTest() {
    g_endingInf = nullptr;
    g_endingRequest = -1;
}
