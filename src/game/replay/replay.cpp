/*
 * Records a game's input stage by stage and plays it back through the same play input the game
 * reads. initReplay sets up one of three modes: recording, playback, or reading a file's
 * information only. For the first two, beginReplayStage then opens a stage, after which
 * recordFrame or playFrame runs as a task once per calculation, and startNextReplayStage prepares
 * the stage that follows. Both sides must start a stage from the same seed, run state and player
 * position, since only input is stored per frame. g_replay points at the replay in use, while
 * ownership lies with whoever holds the unique_ptr, usually keepReplay's slot.
 */
#include "game/replay/replay.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>

#include "anm/ascii.h"
#include "core/app/frame.h"
#include "core/app/frame_order.h"
#include "core/app/owned_task.h"
#include "core/app/system.h"
#include "core/files/file.h"
#include "core/input/input.h"
#include "core/log/log.h"
#include "core/maths/rng.h"
#include "core/sound/bgm.h"
#include "game/gamestate.h"
#include "game/pause/pause_menu.h"
#include "game/scene/game_objects.h"
#include "game/scene/game_scene.h"

ReplayInf* g_replay = nullptr;

namespace {

// The game's recording or playback: outlives its scene for the ending and the title.
std::unique_ptr<ReplayInf> g_keptReplay;

} // namespace
char g_replayFileName[256] = {};

namespace {

constexpr uint32_t kSpellTimeSeed = 0xDEADDEADu;
constexpr uint32_t kFastForwardButtons = INPUT_SHOT | INPUT_SKIP;
constexpr int32_t kFastForwardFrames = 8;
constexpr int32_t kFpsEvery = 30;
constexpr size_t kPlayShotCounter = 32;

std::mutex g_folderMutex;
std::string g_replayFolder;

bool gameSceneLoading() {
    return g_gameScene != nullptr && g_gameScene->hasFlag(GAME_SCENE_LOADING);
}

int32_t currentStageNumber() {
    return g_gameState.m_run.m_stage;
}

// Playback gives both generators the same stage seed; recording seeds only the effect generator,
// because the game generator already stands at that state.
void seedBoth(uint16_t seed) {
    rngSeed(&g_gameRng, seed);
    rngSeed(&g_effectRng, seed);
}

// The record takes the run state, and the game goes on from the record's copy as playback
// does, so that both continue from the same timers.
void takeRunState(ReplayStage* record) {
    record->m_run.copyRunState(g_gameState.m_run);
    g_gameState.m_run.copyRunState(record->m_run);
}

} // namespace

// The slash is added under the same lock, so that replayPath never joins a folder that still lacks
// it. An empty folder stays empty and leaves the path relative.
void setReplayFolder(const std::string& folder) {
    std::lock_guard<std::mutex> guard(g_folderMutex);
    g_replayFolder = folder;
    if (!g_replayFolder.empty() && g_replayFolder.back() != '/') {
        g_replayFolder += '/';
    }
}

std::string replayPath(const char* fileName) {
    std::lock_guard<std::mutex> guard(g_folderMutex);
    return g_replayFolder + kReplayFolder + fileName;
}

// Rounds to the nearest whole rate and clamps it to a byte: 59.94 gives 60, 300 gives 255. The
// negated test sends NaN to 0 along with negative rates, before a cast that could not represent
// them.
uint8_t replayFpsByte(float rate) {
    const float rounded = std::floor(rate + 0.5f);
    if (!(rounded >= 0.0f)) {
        return 0;
    }
    return rounded >= 256.0f ? 255 : static_cast<uint8_t>(rounded);
}

// The limits belong to the upper band: 29 gets the first colour, 30 and 49 the second, 50 the
// third.
uint32_t replayFpsColour(uint8_t fps) {
    if (fps < 30) {
        return 0xff5050ffu;
    }
    return fps < 50 ? 0xffa0a0ffu : 0xffffffffu;
}

ReplayInf::~ReplayInf() {
    releaseReplay();
}

// The list owns the chunk and the caller gets a plain pointer. As each chunk is allocated on its
// own, the pointer stays good while the list grows.
ReplayChunk* ReplayInf::appendReplayChunk(int32_t stage) {
    if (!validReplayStage(stage)) {
        return nullptr;
    }
    m_chunkLists[stage].push_back(std::make_unique<ReplayChunk>());
    return m_chunkLists[stage].back().get();
}

// Leaves m_currentChunk pointing at freed memory if it was in this list, so callers append a new
// chunk and store it straight afterwards.
void ReplayInf::freeReplayChunks(int32_t stage) {
    if (validReplayStage(stage)) {
        m_chunkLists[stage].clear();
    }
}

// A replay opened for its information has no tasks, hence the null checks.
void ReplayInf::setTasksEnabled(bool calc, bool others) {
    if (m_calcTask != nullptr) {
        m_calcTask->setEnabled(calc);
    }
    for (TaskEntryInf* entry : {m_fastForwardTask.get(), m_fpsDrawTask.get()}) {
        if (entry != nullptr) {
            entry->setEnabled(others);
        }
    }
}

void ReplayInf::makeStageRecord(int32_t stage, bool fresh) {
    auto record = std::make_unique<ReplayStage>();
    record->m_stage = static_cast<uint16_t>(stage);
    // The seed is the generator's state as it stands, so recording goes on without a break in its
    // sequence and playback can be seeded to the same point.
    record->m_seed = g_gameRng.state;
    g_gameRng.drawCount = 0;
    record->m_flags = fresh ? kReplayFreshGameBit : 0;
    m_stageRecords[stage] = std::move(record);
}

// Returns 0 on success and -1 on failure. The information mode leaves before g_replay is set or
// tasks are made, so a replay list can be read without disturbing a game in progress.
int32_t ReplayInf::initReplay(int32_t mode, const char* fileName) {
    m_replayMode = mode;
    if (mode == REPLAY_INFO) {
        return loadReplay(fileName);
    }
    const int32_t stage = currentStageNumber();
    if (!validReplayStage(stage)) {
        logErrorPrintf(&g_log, "error : stage %d has no replay record\r\n", stage);
        return -1;
    }
    // Set before the file is loaded; if the load then fails, the pointer is cleared by
    // releaseReplay when this object is destroyed.
    g_replay = this;
    if (mode == REPLAY_RECORD) {
        freeReplayChunks(stage);
        m_currentChunk = appendReplayChunk(stage);
        m_header = std::make_unique<ReplayFileHeader>();
        std::memcpy(m_header->m_magic, kReplayMagic, 4);
        m_header->m_version = kReplayVersion;
        m_header->m_word10 = kReplayHeaderWord10;
        m_info = std::make_unique<ReplayInfo>();
        const RunStateInf& run = g_gameState.m_run;
        m_info->m_character = run.m_character;
        m_info->m_shotType = run.m_shotType;
        m_info->m_difficulty = run.m_difficulty;
        m_info->m_kind = static_cast<uint8_t>(
            (g_gameState.playKind() == PLAY_KIND_STAGE_PRACTICE ? kReplayKindStagePractice : 0) |
            (g_gameState.isSpellPractice() ? kReplayKindSpellPractice : 0));
        m_info->m_spellId = run.m_spellId;
        // The player's settings travel with the replay, because options such as the automatic slow
        // change how a game runs; playback puts them back into the scene.
        if (g_gameScene != nullptr) {
            const auto config = serializeConfig(g_gameScene->m_config);
            std::copy(config.begin(), config.end(), m_info->m_config.begin());
        }
        m_info->m_continues = run.m_continues;
        makeStageRecord(stage, g_freshGame != 0);
        // The effects start from the stage's seed, as they do when the replay is watched.
        rngSeed(&g_effectRng, m_stageRecords[stage]->m_seed);
        takeRunState(m_stageRecords[stage].get());
        for (int32_t i = 0; i < kReplaySpellTimeSlots; ++i) {
            // The product wraps in 32 bits: slot 0 holds 0, slot 1 holds 0xDEADDEAD and slot 2
            // holds 0xBD5BBD5A.
            m_stageRecords[stage]->m_spellTimes[i] = static_cast<uint32_t>(i) * kSpellTimeSeed;
        }
        m_calcTask = OwnedTask::make(recordReplayFrame, this, kCalcReplay, false);
        m_currentStage = stage;
    } else {
        if (loadReplay(fileName) != 0) {
            return -1;
        }
        const ReplayStageCursor& cursor = m_cursors[stage];
        if (cursor.m_record == nullptr) {
            logErrorPrintf(&g_log, "error : %s has no record of stage %d\r\n", fileName, stage);
            return -1;
        }
        if (g_gameScene != nullptr) {
            // Settings that cannot be parsed leave the scene's own in place and do not stop the
            // playback.
            if (auto config = parseConfig(m_info->m_config)) {
                g_gameScene->m_config = *config;
            }
        }
        m_cursors[stage].rewind();
        RunStateInf& run = g_gameState.m_run;
        run.m_character = m_info->m_character;
        run.m_shotType = m_info->m_shotType;
        run.m_difficulty = m_info->m_difficulty;
        seedBoth(cursor.m_record->m_seed);
        // Asked before the run state and the mode bits are overwritten, since the answer decides
        // below whether the spell id is kept.
        const bool wasSpellPractice = g_gameState.isSpellPractice();
        run.copyRunState(cursor.m_record->m_run);
        g_gameState.m_playMode &= ~PLAY_MODE_KIND_MASK;
        if (run.m_spellId >= 0) {
            g_gameState.m_playMode |= static_cast<uint32_t>(PLAY_KIND_SPELL_PRACTICE) << 4;
        }
        if (!wasSpellPractice) {
            run.m_spellId = -1;
        }
        m_calcTask = OwnedTask::make(playReplayFrame, this, kCalcReplay, false);
        // No stage is current until beginReplayStage, so playFrame hands the game empty input
        // until then.
        m_currentStage = -1;
    }
    m_fastForwardTask = OwnedTask::make(replayFastForwardTask, this, kCalcReplayFastForward, false);
    m_fpsDrawTask = OwnedTask::make(drawReplayFps, this, kDrawReplayFps, true);
    // A negative frame lets recordFrame pass input to the game without storing it;
    // beginReplayStage sets it to 0.
    m_stageFrame = -1;
    return 0;
}

// The tasks go first because they hold a pointer to this object and read what is freed after them.
// Calling it a second time does no harm, as everything is already empty.
void ReplayInf::releaseReplay() {
    m_calcTask.reset();
    m_fastForwardTask.reset();
    m_fpsDrawTask.reset();
    m_header.reset();
    for (auto& list : m_chunkLists) {
        list.clear();
    }
    m_currentChunk = nullptr;
    m_info.reset();
    m_unpacked.clear();
    for (auto& record : m_stageRecords) {
        record.reset();
    }
    m_cursors = {};
    // Another replay may be the active one, for example when an information-only object is
    // destroyed during a game.
    if (g_replay == this) {
        g_replay = nullptr;
    }
}

// Takes ownership and destroys the replay kept before. The old one clears g_replay only if it
// points at itself, so a new replay that is already active stays so.
ReplayInf* keepReplay(std::unique_ptr<ReplayInf> replay) {
    g_keptReplay = std::move(replay);
    return g_keptReplay.get();
}

// Frees only the kept replay; null or a replay owned elsewhere is ignored. g_replay becomes null
// through the destructor if it pointed there.
void deleteReplay(ReplayInf* replay) {
    if (replay != nullptr && replay == g_keptReplay.get()) {
        g_keptReplay.reset();
    }
}

std::unique_ptr<ReplayInf> loadReplayInfo(const char* fileName) {
    auto replay = std::make_unique<ReplayInf>();
    if (replay->initReplay(REPLAY_INFO, fileName) != 0) {
        return nullptr;
    }
    return replay;
}

// Gives the lowest stage that has a record, or -1 when there is none.
int32_t firstReplayStage(const ReplayInf& header) {
    for (int32_t stage = 0; stage < kReplayStageCount; ++stage) {
        if (header.m_stageRecords[stage] != nullptr) {
            return stage;
        }
    }
    return -1;
}

// The stage is checked before it is used as an index, and also against kStageRecordCount, because
// handOverReplay indexes g_stageRecords with it.
bool replayStageWatchable(const ReplayInf& header, int32_t stage) {
    const ReplayInfo* info = header.m_info.get();
    // Every field comes from the file: the game is only handed what exists.
    return info != nullptr && validReplayStage(stage) && stage < kStageRecordCount &&
           header.m_stageRecords[stage] != nullptr && info->m_character >= 0 &&
           info->m_character <= 2 && info->m_shotType >= 0 && info->m_shotType <= 2 &&
           info->m_difficulty >= 0 && info->m_difficulty <= 4;
}

bool handOverReplay(const ReplayInf& header, int32_t stage) {
    // Checked before anything is written, so a refused replay leaves the game state as it was.
    if (!replayStageWatchable(header, stage)) {
        return false;
    }
    const ReplayInfo* info = header.m_info.get();
    RunStateInf& run = g_gameState.m_run;
    run.m_stage = stage;
    run.m_startStage = stage;
    g_currentStageRecord = &g_stageRecords[stage];
    // A name longer than 255 characters is cut, and the buffer stays terminated.
    std::snprintf(g_replayFileName, sizeof g_replayFileName, "%s", header.m_fileName.c_str());
    run.m_character = info->m_character;
    run.m_shotType = info->m_shotType;
    run.m_difficulty = info->m_difficulty;
    if ((info->m_kind & kReplayKindSpellPractice) != 0) {
        g_gameState.setPlayMode(PLAY_KIND_SPELL_PRACTICE);
        run.m_spellId = info->m_spellId;
    } else {
        g_gameState.setPlayMode(PLAY_KIND_NORMAL);
        run.m_spellId = -1;
    }
    return true;
}

void ReplayInf::setReplayLastStage(int32_t code) {
    if (m_info == nullptr) {
        return;
    }
    m_info->m_saveTime = static_cast<int64_t>(std::time(nullptr));
    // Code 0 stores the stage being played; other codes are moved up by 7, so code 2 is stored as
    // 9.
    m_info->m_lastStage = code != 0 ? code + 7 : currentStageNumber();
}

void ReplayInf::startNextReplayStage() {
    const int32_t stage = currentStageNumber();
    if (!validReplayStage(stage)) {
        return;
    }
    if (m_replayMode == REPLAY_RECORD) {
        // Only the seed is noted here; beginReplayStage adds the run state and player position.
        // Until then m_currentStage and m_currentChunk still belong to the old stage, so frames in
        // between are stored there.
        makeStageRecord(stage, g_freshGame != 0);
        rngSeed(&g_effectRng, m_stageRecords[stage]->m_seed);
        return;
    }
    ReplayStageCursor& cursor = m_cursors[stage];
    cursor.rewind();
    if (cursor.m_record == nullptr) {
        // The replay ends here: nothing more is played.
        m_currentStage = -1;
        return;
    }
    // Restored here, before the stage is begun, so that what is set up in between draws from the
    // recorded sequence.
    seedBoth(cursor.m_record->m_seed);
    g_gameState.m_run.copyRunState(cursor.m_record->m_run);
}

void ReplayInf::beginReplayStage() {
    setTasksEnabled(true, true);
    clearPlayInput();
    const int32_t stage = currentStageNumber();
    if (!validReplayStage(stage)) {
        return;
    }
    if (m_replayMode == REPLAY_RECORD) {
        // Beginning a stage again throws away its earlier input, so a restarted stage holds just
        // the last attempt.
        freeReplayChunks(stage);
        m_currentChunk = appendReplayChunk(stage);
        ReplayStage* record = m_stageRecords[stage].get();
        if (record == nullptr) {
            // Made as not fresh, so that the test below fills in its run state.
            makeStageRecord(stage, false);
            record = m_stageRecords[stage].get();
        }
        // A fresh game's run state was already taken in initReplay, so it is not taken a second
        // time.
        if ((record->m_flags & kReplayFreshGameBit) == 0) {
            takeRunState(record);
        }
        const PlayerStartInf start = scenePlayerStart();
        record->m_playerX = start.m_x;
        record->m_playerY = start.m_y;
        record->m_focus = start.m_focus;
        m_currentStage = stage;
    } else if (m_replayMode == REPLAY_PLAYBACK) {
        ReplayStageCursor& cursor = m_cursors[stage];
        if (cursor.m_record == nullptr) {
            m_currentStage = -1;
            return;
        }
        m_currentStage = stage;
        placeScenePlayer(
            {cursor.m_record->m_playerX, cursor.m_record->m_playerY, cursor.m_record->m_focus});
        cursor.rewind();
        // playFrame gives no input while the cursor's frame is negative; 0 lets the stage's
        // entries flow.
        cursor.m_frame = 0;
    }
    m_stageFrame = 0;
}

// Once the chunk's fps bytes are full, further ones are dropped, while input goes on being stored.
void ReplayInf::appendFpsByte(uint8_t fps) {
    if (m_currentChunk != nullptr && m_currentChunk->m_fpsPos < m_currentChunk->m_fps.size()) {
        m_currentChunk->m_fps[m_currentChunk->m_fpsPos++] = fps;
    }
}

// Relies on the current chunk having room for one more entry. The check after the write keeps that
// true by opening a new chunk as soon as this one is full.
void ReplayInf::appendEntry(const ReplayEntry& entry) {
    if (m_currentChunk == nullptr) {
        return;
    }
    writeReplayEntry(std::span<uint8_t, kReplayEntrySize>(m_currentChunk->m_input.data() +
                                                              m_currentChunk->m_inputPos,
                                                          kReplayEntrySize),
                     entry);
    m_currentChunk->m_inputPos += kReplayEntrySize;
    if (m_currentChunk->full()) {
        m_currentChunk = appendReplayChunk(m_currentStage);
    }
}

namespace {

// No button from here on: the words are zero, and so are the counters and held bits that the
// dialogue and the player read beside them.
void releasePlayInput() {
    g_playInput.m_current = 0;
    updatePlayInputEdges();
    // Cleared again after the update, so that no press or release is reported for this frame.
    g_playInput.m_pressed = 0;
    g_playInput.m_released = 0;
}

} // namespace

void ReplayInf::recordFrame() {
    // Only the low 16 bits are kept, because an entry stores its words in 16 bits and the game
    // must see exactly what is recorded.
    uint32_t word = g_inputState.m_current & 0xffffu;
    // The slow bit joins the word before its edges are derived, so that playback, which derives
    // them from the recorded word, sees the same edges and counters.
    const ConfigInf& config = g_gameScene != nullptr ? g_gameScene->m_config : g_config;
    // With the option on, holding shot slows the player once the counter reaches 9: 8 + 1 is still
    // below 10, 9 + 1 is not.
    if ((config.m_optionFlags & kOptionAutoSlow) != 0 && (word & INPUT_SHOT) != 0 &&
        g_inputState.m_frameCounters[kPlayShotCounter] + 1 >= 10) {
        word |= INPUT_SLOW;
    }
    g_playInput.m_previous = g_playInput.m_current;
    g_playInput.m_current = word;
    updatePlayInputEdges();
    // The game has its input by now; before the stage begins there is simply nothing to store.
    if (m_stageFrame < 0) {
        return;
    }
    // One fps byte every 30 frames, at frames 0, 30, 60 and so on; without a counter the byte is
    // 0.
    if (m_stageFrame % kFpsEvery == 0) {
        appendFpsByte(replayFpsByte(g_fpsCounter != nullptr ? g_fpsCounter->m_rate : 0.0f));
    }
    appendEntry({static_cast<uint16_t>(g_playInput.m_current),
                 static_cast<uint16_t>(g_playInput.m_pressed),
                 static_cast<uint16_t>(g_playInput.m_released)});
    ++m_stageFrame;
}

void ReplayInf::playFrame() {
    const bool noStage = !validReplayStage(m_currentStage);
    // The stage is tested first, since -1 must not index m_cursors.
    if (noStage || m_cursors[m_currentStage].m_frame < 0) {
        g_playInput.m_current = 0;
        g_playInput.m_pressed = 0;
        g_playInput.m_released = 0;
        if (noStage) {
            // The count goes on without a stage because fastForward restarts the pass until it
            // reaches a multiple of 8; a standing count would never get there while the button is
            // held.
            ++m_stageFrame;
        }
        return;
    }
    ReplayStageCursor& cursor = m_cursors[m_currentStage];
    g_playInput.m_previous = g_playInput.m_current;
    if (cursor.m_frame < cursor.m_record->m_entryCount) {
        const ReplayEntry entry = readReplayEntry(std::span<const uint8_t, kReplayEntrySize>(
            m_unpacked.data() + cursor.m_inputPos, kReplayEntrySize));
        // The end mark stops the playback with a pause. With no current stage afterwards, later
        // frames give empty input and do not read past the mark.
        if (entry.isEndMark()) {
            releasePlayInput();
            openForcedPause();
            m_currentStage = -1;
            return;
        }
        g_playInput.m_current = entry.m_current;
        g_playInput.m_pressed = entry.m_pressed;
        g_playInput.m_released = entry.m_released;
        updatePlayInputEdges();
        // The last fps byte stays shown once the stage's bytes run out.
        if (cursor.m_fpsPos < cursor.m_fpsEnd) {
            // Shown before the position moves on: byte 0 is seen on frame 0, byte 1 on frames 1 to
            // 30, byte 2 on frames 31 to 60.
            m_shownFps = m_unpacked[cursor.m_fpsPos];
            if (m_stageFrame % kFpsEvery == 0) {
                ++cursor.m_fpsPos;
            }
        }
        cursor.m_inputPos += kReplayEntrySize;
    } else {
        // Past the last entry the stage runs on with no button held.
        releasePlayInput();
    }
    ++cursor.m_frame;
    ++m_stageFrame;
}

TaskResult ReplayInf::fastForward() {
    if (m_replayMode != REPLAY_PLAYBACK || gameSceneLoading()) {
        return TaskResult::Continue;
    }
    // Reads the real input, not the play input, which holds the recorded buttons during playback.
    if ((g_inputState.m_current & kFastForwardButtons) != 0) {
        m_fastForwarding = 1;
        // Restarts the calculations until the stage frame is a multiple of 8, so from frame 17 the
        // pass repeats up to 24 before it goes on.
        if (m_stageFrame % kFastForwardFrames != 0) {
            return TaskResult::RestartPass;
        }
        return TaskResult::Continue;
    }
    // Runs once after the button is let go, because the music kept its normal pace meanwhile. It
    // is moved to the run's music frame less 8, at 60 frames a second: frame 608 gives 10 seconds,
    // and frame 5 is held at 0.
    if (m_fastForwarding != 0) {
        const double seconds = std::max(0.0, (g_gameState.m_run.m_musicFrame - 8) / 60.0);
        if (CStreamingSound* stream = g_bgmStream.load(); stream != nullptr) {
            seekBgm(stream, seconds);
        }
        m_fastForwarding = 0;
    }
    return TaskResult::Continue;
}

void ReplayInf::drawFps() {
    if (m_replayMode != REPLAY_PLAYBACK || gameSceneLoading() || g_asciiInf == nullptr) {
        return;
    }
    g_asciiInf.load()->m_printColour = replayFpsColour(m_shownFps);
    printAscii(g_asciiInf, Vec3{383.0f, 450.0f, 0.0f}, "%3d", m_shownFps);
    // The print colour is shared, so it is set back for the text printed after this.
    g_asciiInf.load()->m_printColour = 0xffffffffu;
}

TaskResult recordReplayFrame(void* replay) {
    // The replay can outlive its scene, and its task with it, so a frame without a scene is
    // skipped.
    if (g_gameScene != nullptr) {
        static_cast<ReplayInf*>(replay)->recordFrame();
    }
    return TaskResult::Continue;
}

TaskResult playReplayFrame(void* replay) {
    if (g_gameScene != nullptr) {
        static_cast<ReplayInf*>(replay)->playFrame();
    }
    return TaskResult::Continue;
}

// Lets callers that hold a typed pointer run the same step as the task below.
TaskResult replayFastForward(ReplayInf* replay) {
    return replay->fastForward();
}

TaskResult replayFastForwardTask(void* replay) {
    return replayFastForward(static_cast<ReplayInf*>(replay));
}

TaskResult drawReplayFps(void* replay) {
    static_cast<ReplayInf*>(replay)->drawFps();
    return TaskResult::Continue;
}

void resetReplayForTest() {
    // Destroying the kept replay comes first, as its destructor still compares g_replay with
    // itself; the line after also drops a pointer to a replay held elsewhere.
    g_keptReplay.reset();
    g_replay = nullptr;
    std::memset(g_replayFileName, 0, sizeof g_replayFileName);
    setReplayFolder("");
}
