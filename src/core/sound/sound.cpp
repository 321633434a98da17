#include "core/sound/sound.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <string_view>

#include "core/draw/playfield.h"
#include "core/files/bytes.h"
#include "core/log/log.h"
#include "core/maths/numeric.h"
#include "core/maths/timer.h"
#include "core/sound/wav.h"
#include "core/util/buffer.h"

SoundManagerInf g_soundManager;

namespace {

constexpr const char* kSeFiles[kSeFileCount] = {
    "se_plst00.wav",   "se_enep00.wav",   "se_pldead00.wav",   "se_power0.wav",  "se_power1.wav",
    "se_tan00.wav",    "se_tan01.wav",    "se_tan02.wav",      "se_ok00.wav",    "se_cancel00.wav",
    "se_select00.wav", "se_gun00.wav",    "se_cat00.wav",      "se_lazer00.wav", "se_lazer01.wav",
    "se_enep01.wav",   "se_damage00.wav", "se_item00.wav",     "se_kira00.wav",  "se_kira01.wav",
    "se_kira02.wav",   "se_timeout.wav",  "se_graze.wav",      "se_powerup.wav", "se_pause.wav",
    "se_cardget.wav",  "se_damage01.wav", "se_timeout2.wav",   "se_invalid.wav", "se_slash.wav",
    "se_ch00.wav",     "se_ch01.wav",     "se_extend.wav",     "se_cardget.wav", "se_nep00.wav",
    "se_bonus.wav",    "se_bonus2.wav",   "se_enep02.wav",     "se_lazer02.wav", "se_nodamage.wav",
    "se_boon00.wav",   "se_don00.wav",    "se_boon01.wav",     "se_ch02.wav",    "se_ch03.wav",
    "se_extend2.wav",  "se_pin00.wav",    "se_pin01.wav",      "se_lgods1.wav",  "se_lgods2.wav",
    "se_lgods3.wav",   "se_lgods4.wav",   "se_lgodsget.wav",   "se_msl.wav",     "se_msl2.wav",
    "se_pldead01.wav", "se_heal.wav",     "se_msl3.wav",       "se_fault.wav",   "se_noise.wav",
    "se_etbreak.wav",  "se_tan03.wav",    "se_howl.wav",       "se_bonus4.wav",  "se_big.wav",
    "se_item01.wav",   "se_release.wav",  "se_changeitem.wav", "se_trophy.wav",
};

// The first entry that names the file, so that ids sharing a file share one entry.
consteval int32_t entryOf(std::string_view name) {
    for (int32_t i = 0; i < kSeFileCount; ++i) {
        if (name == kSeFiles[i]) {
            return i;
        }
    }
    throw "sound file not in the list";
}

constexpr uint32_t kLoop = 1;

BgmHeardHook g_heardHook = nullptr;

void copyName(char (&out)[kBgmCommandNameSize], std::string_view name) {
    size_t n = std::min(name.size(), kBgmCommandNameSize - 1);
    std::memcpy(out, name.data(), n);
    out[n] = 0;
}

// Kept to the device's range, so that averaging 60 pans of far-off positions cannot overflow.
int32_t panFor(float x) {
    return std::clamp(floatToInt(x * 1000.0f / kPlayfieldHalfWidth), audio::kPanLeft,
                      audio::kPanRight);
}

bool validSeId(int32_t id) {
    return id >= 0 && id < kSeIdCount;
}

void addSeRequest(int32_t id, int32_t pan) {
    if (!validSeId(id)) {
        return;
    }
    ScopedLock lock(LOCK_SOUND);
    for (SeRequestInf& r : g_soundManager.m_requests) {
        if (r.m_id < 0) {
            r.m_id = id;
            r.m_count = 1;
            r.m_pans[0] = pan;
            return;
        }
        if (r.m_id == id) {
            if (r.m_count >= 0 && r.m_count < kSePanCount) {
                r.m_pans[r.m_count++] = pan;
            }
            return;
        }
    }
}

void clearRequests() {
    for (SeRequestInf& r : g_soundManager.m_requests) {
        r.m_id = -1;
        r.m_count = 0;
    }
}

void bindSlots() {
    for (int32_t i = 0; i < kSeIdCount; ++i) {
        SeSlotInf& slot = g_soundManager.m_slots[i];
        slot.m_row = &g_seTable[i];
        slot.m_id = g_seTable[i].m_id;
    }
}

// Publishes a slot's buffer under lock 11, so that processSound never sees half of it.
void setSlotBuffer(int32_t slot, std::unique_ptr<audio::Buffer> buffer) {
    std::unique_ptr<audio::Buffer> old;
    {
        ScopedLock lock(LOCK_SOUND);
        old = std::move(g_soundManager.m_slots[slot].m_buffer);
        g_soundManager.m_slots[slot].m_buffer = std::move(buffer);
    }
}

// Music commands ---------------------------------------------------------------------------

enum class Step { Finished, Advance, Keep };

CStreamingSound* currentStream() {
    return g_soundManager.m_stream.get();
}

const BgmFormatRow* bgmRowAt(int32_t index) {
    const std::vector<BgmFormatRow>* table = g_soundManager.m_format;
    if (table == nullptr || index < 0 || static_cast<size_t>(index) >= table->size() ||
        !(*table)[static_cast<size_t>(index)].m_valid) {
        return nullptr;
    }
    return &(*table)[static_cast<size_t>(index)];
}

void deleteStream() {
    g_bgmStream = nullptr;
    g_soundManager.m_stream.reset();
}

void postBgmQuit() {
    g_soundManager.m_bgmQuit = true;
    if (g_soundManager.m_bgmEvent) {
        g_soundManager.m_bgmEvent->set();
    }
}

Step runLoad(BgmCommand& c) {
    SoundManagerInf& m = g_soundManager;
    if (c.m_arg < 0 || c.m_arg >= kBgmSlotCount) {
        return Step::Finished;
    }
    if (m.m_bgmInMemory) {
        stopBgmStreamThread();
        (void)readBgmToMemory(c.m_arg, c.m_name);
    } else {
        copyName(m.m_bgmSlots[c.m_arg].m_name, c.m_name);
    }
    return Step::Finished;
}

Step runPlayFromMemory(BgmCommand& c) {
    SoundManagerInf& m = g_soundManager;
    CStreamingSound* stream = currentStream();
    switch (c.m_step) {
    case 0: {
        if (m.m_mixerReady.load() == nullptr || m.m_musicMode == 0 || c.m_arg >= kBgmSlotCount ||
            !m.m_bgmSlots[c.m_arg].m_data) {
            return Step::Finished;
        }
        BgmSlotInf& slot = m.m_bgmSlots[c.m_arg];
        // A stream left by a play without a stop first would otherwise be lost.
        stopBgmStreamThread();
        copyName(m.m_currentTrack, slot.m_name);
        if (!startBgmThread()) {
            return Step::Finished;
        }
        std::unique_ptr<CStreamingSound> created;
        if (createBgmStreamFromMemory(&m, &created, bgmChunkBytes(slot.m_row.m_format),
                                      m.m_bgmEvent.get(), slot.m_row, slot.m_data.get(),
                                      slot.m_size) != BgmResult::Ok) {
            stopBgmStreamThread();
            return Step::Finished;
        }
        m.m_stream = std::move(created);
        g_bgmStream = m.m_stream.get();
        m.m_currentSlot = c.m_arg;
        return Step::Advance;
    }
    case 2:
        if (stream == nullptr || stream->rewind(0) != BgmResult::Ok) {
            return Step::Finished;
        }
        return Step::Advance;
    case 5:
        if (stream == nullptr) {
            return Step::Finished;
        }
        c.m_arg = stream->m_source->m_row.m_loopEnd != 0 ? 1 : 0;
        stream->fillBuffer(0, c.m_arg, 0);
        return Step::Advance;
    case 7:
        if (stream == nullptr || stream->play(0, 1, 0) != BgmResult::Ok) {
            return Step::Finished;
        }
        return Step::Advance;
    case 20:
        return Step::Finished;
    default:
        return Step::Advance;
    }
}

Step runPlayStreaming(BgmCommand& c) {
    SoundManagerInf& m = g_soundManager;
    CStreamingSound* stream = currentStream();
    if (stream == nullptr) {
        return Step::Finished;
    }
    switch (c.m_step) {
    case 0:
        stream->stop(0);
        return Step::Advance;
    case 1: {
        if (stream->m_busy) {
            return Step::Keep;
        }
        const char* name = c.m_name;
        if (c.m_arg >= 0) {
            if (c.m_arg >= kBgmSlotCount) {
                return Step::Finished;
            }
            name = m.m_bgmSlots[c.m_arg].m_name;
        }
        copyName(m.m_currentTrack, name);
        c.m_arg = findBgmRow(name);
        const BgmFormatRow* row = bgmRowAt(c.m_arg);
        if (row == nullptr || stream->rebuildBuffers(*row) != BgmResult::Ok) {
            return Step::Finished;
        }
        return Step::Advance;
    }
    case 2: {
        const BgmFormatRow* row = bgmRowAt(c.m_arg);
        if (row == nullptr || stream->switchTrack(*row, 0) != BgmResult::Ok) {
            return Step::Finished;
        }
        return Step::Advance;
    }
    case 3:
        if (stream->rewind(0) != BgmResult::Ok) {
            return Step::Finished;
        }
        stream->fillBuffer(0, stream->m_source->m_row.m_loopEnd != 0, 0);
        return Step::Advance;
    case 4:
        if (stream->play(0, 1, 0) != BgmResult::Ok) {
            return Step::Finished;
        }
        return Step::Advance;
    case 7:
        return Step::Finished;
    default:
        return Step::Advance;
    }
}

Step runEndThread(BgmCommand& c) {
    SoundManagerInf& m = g_soundManager;
    CStreamingSound* stream = currentStream();
    if (stream == nullptr && c.m_step == 0) {
        return Step::Finished;
    }
    switch (c.m_step) {
    case 0:
        stream->stop(1);
        return Step::Advance;
    case 1:
        if (!m.m_bgmThread.started()) {
            return Step::Finished;
        }
        postBgmQuit();
        return Step::Advance;
    case 2:
        if (!m.m_bgmThread.waitFor(std::chrono::milliseconds(256))) {
            postBgmQuit();
            return Step::Keep;
        }
        return Step::Advance;
    case 3:
        m.m_bgmThread.join();
        m.m_bgmThreadId = 0;
        m.m_bgmEvent.reset();
        deleteStream();
        return Step::Advance;
    case 10:
        return Step::Finished;
    default:
        return Step::Advance;
    }
}

Step runPause(BgmCommand&) {
    SoundManagerInf& m = g_soundManager;
    CStreamingSound* stream = currentStream();
    if (m.m_musicMode != 1 || stream == nullptr) {
        return Step::Finished;
    }
    if (stream->m_busy) {
        return Step::Keep;
    }
    ScopedLock lock(LOCK_MUSIC);
    if (!stream->m_playing) {
        stream->m_paused = 0;
        return Step::Finished;
    }
    if (stream->m_buffers[0]) {
        stream->m_buffers[0]->stop();
    }
    stream->m_playing = 0;
    stream->m_paused = 1;
    stream->m_pauseTime = bgmNow();
    stream->m_source->m_pausePos = stream->m_source->tell();
    if (!stream->m_source->m_memory) {
        stream->m_source->close();
    }
    return Step::Finished;
}

Step runResume(BgmCommand&) {
    SoundManagerInf& m = g_soundManager;
    CStreamingSound* stream = currentStream();
    if (m.m_musicMode != 1 || stream == nullptr || !stream->m_paused) {
        return Step::Finished;
    }
    if (stream->m_busy) {
        return Step::Keep;
    }
    ScopedLock lock(LOCK_MUSIC);
    BgmWaveInf& source = *stream->m_source;
    // Both sources go on from the noted byte, so a track in memory does not restart either.
    if (!source.m_memory && source.open(source.m_path, source.m_row) != BgmResult::Ok) {
        return Step::Finished;
    }
    source.seek(0, source.m_pausePos);
    stream->m_playing = 1;
    stream->m_paused = 0;
    stream->m_pausedTotal += bgmNow() - stream->m_pauseTime;
    if (stream->m_buffers[0]) {
        stream->m_buffers[0]->play((stream->m_playFlags & 1) != 0);
    }
    return Step::Finished;
}

Step runSwitchTrack(BgmCommand& c) {
    CStreamingSound* stream = currentStream();
    if (stream == nullptr) {
        return Step::Finished;
    }
    double position = getBgmPosition(stream);
    const BgmFormatRow* row = bgmRowAt(findBgmRow(c.m_name));
    if (row != nullptr && !stream->m_source->m_memory) {
        (void)stream->switchTrack(*row, 0);
    }
    seekBgm(stream, position);
    return Step::Finished;
}

Step runBgmCommand(BgmCommand& c) {
    SoundManagerInf& m = g_soundManager;
    CStreamingSound* stream = currentStream();
    switch (c.m_code) {
    case BGM_CMD_LOAD:
        return runLoad(c);
    case BGM_CMD_PLAY:
        if (m.m_bgmInMemory && c.m_arg >= 0) {
            return runPlayFromMemory(c);
        }
        return runPlayStreaming(c);
    case BGM_CMD_STOP:
        if (stream == nullptr) {
            return Step::Finished;
        }
        if (c.m_step == 0) {
            stream->stop(1);
            return Step::Advance;
        }
        return Step::Finished;
    case BGM_CMD_END_THREAD:
        return runEndThread(c);
    case BGM_CMD_FADE_OUT:
        if (stream != nullptr) {
            // A fade shorter than a second still takes one frame, never a division by zero;
            // one of days (a tiny game speed) is cut to what the frame count can hold.
            const auto frames =
                static_cast<int32_t>(std::clamp<int64_t>(int64_t{c.m_arg} * 60, 1, INT32_MAX));
            stream->m_fadeMode = 1;
            stream->m_fadeTotal = frames;
            stream->m_fadeRemaining = frames;
        }
        return Step::Finished;
    case BGM_CMD_PAUSE:
        return runPause(c);
    case BGM_CMD_RESUME:
        return runResume(c);
    case BGM_CMD_APPLY_VOLUME:
        if (stream != nullptr && stream->m_buffers[0]) {
            stream->m_buffers[0]->setVolume(bgmVolumeFor(0, m.m_musicVolume));
        }
        return Step::Finished;
    case BGM_CMD_SWITCH_TRACK:
        return runSwitchTrack(c);
    default:
        return Step::Finished;
    }
}

void removeHeadCommand() {
    BgmCommand* q = g_soundManager.m_commands;
    for (int32_t i = 0; i + 1 < kBgmCommandCount; ++i) {
        q[i] = q[i + 1];
    }
    q[kBgmCommandCount - 1] = BgmCommand{};
}

void runBgmCommands() {
    for (;;) {
        BgmCommand& head = g_soundManager.m_commands[0];
        if (head.m_code == BGM_CMD_NONE) {
            return;
        }
        int32_t code = head.m_code;
        switch (runBgmCommand(head)) {
        case Step::Finished:
            removeHeadCommand();
            break;
        case Step::Advance:
            ++head.m_step;
            break;
        case Step::Keep:
            break;
        }
        if (code != BGM_CMD_LOAD) {
            return;
        }
    }
}

// Start-up threads -----------------------------------------------------------------------------

// Their work done, the start-up threads wait for the word, or for a stop request of their own.
bool soundThreadGoesOn(const ThreadInf& thread) {
    return g_soundManager.m_threadWord == SOUND_THREADS_GO_ON && thread.m_stopRequest == 0;
}

uint32_t soundSetupThread(void* window) {
    (void)initSound(window);
    audio::releaseThreadState();
    while (soundThreadGoesOn(g_soundManager.m_setupThread)) {
        os::sleepMs(1);
    }
    return 0;
}

// True when an earlier file entry names the same file (it has been reported already).
bool namedEarlier(int32_t entry) {
    for (int32_t j = 0; j < entry; ++j) {
        if (std::strcmp(g_seFileNames[j], g_seFileNames[entry]) == 0) {
            return true;
        }
    }
    return false;
}

uint32_t soundLoaderThread(void*) {
    SoundManagerInf& m = g_soundManager;
    for (int32_t i = 0; i < kSeFileCount; ++i) {
        SeFileInf& file = m.m_files[i];
        if (m.m_threadWord == SOUND_THREADS_ABORT) {
            file.m_state = SE_FILE_FAILED;
            continue;
        }
        uint32_t size = 0;
        FileBuffer image = readFileWhole(g_seFileNames[i], &size, 0);
        if (!image) {
            // Marked failed, so that set-up gives up on it at once and carries on.
            if (!namedEarlier(i)) {
                logPrintf(&g_log, "error : Sound ファイルが読み込めない データを確認 %s\r\n",
                          g_seFileNames[i]);
            }
            file.m_state = SE_FILE_FAILED;
            continue;
        }
        file.m_image = std::move(image);
        file.m_state.store(SE_FILE_READY, std::memory_order_release);
    }
    while (soundThreadGoesOn(m.m_loaderThread)) {
        os::sleepMs(1);
    }
    return 0;
}

} // namespace

const char* const g_seFileNames[kSeFileCount] = {
    kSeFiles[0],  kSeFiles[1],  kSeFiles[2],  kSeFiles[3],  kSeFiles[4],  kSeFiles[5],
    kSeFiles[6],  kSeFiles[7],  kSeFiles[8],  kSeFiles[9],  kSeFiles[10], kSeFiles[11],
    kSeFiles[12], kSeFiles[13], kSeFiles[14], kSeFiles[15], kSeFiles[16], kSeFiles[17],
    kSeFiles[18], kSeFiles[19], kSeFiles[20], kSeFiles[21], kSeFiles[22], kSeFiles[23],
    kSeFiles[24], kSeFiles[25], kSeFiles[26], kSeFiles[27], kSeFiles[28], kSeFiles[29],
    kSeFiles[30], kSeFiles[31], kSeFiles[32], kSeFiles[33], kSeFiles[34], kSeFiles[35],
    kSeFiles[36], kSeFiles[37], kSeFiles[38], kSeFiles[39], kSeFiles[40], kSeFiles[41],
    kSeFiles[42], kSeFiles[43], kSeFiles[44], kSeFiles[45], kSeFiles[46], kSeFiles[47],
    kSeFiles[48], kSeFiles[49], kSeFiles[50], kSeFiles[51], kSeFiles[52], kSeFiles[53],
    kSeFiles[54], kSeFiles[55], kSeFiles[56], kSeFiles[57], kSeFiles[58], kSeFiles[59],
    kSeFiles[60], kSeFiles[61], kSeFiles[62], kSeFiles[63], kSeFiles[64], kSeFiles[65],
    kSeFiles[66], kSeFiles[67], kSeFiles[68],
};

#define SE_ROW(id, file, volume, flags)                                                            \
    { id, entryOf(file), volume, flags }
const SeTableRow g_seTable[kSeIdCount] = {
    SE_ROW(0, "se_plst00.wav", -1900, 0),       SE_ROW(1, "se_plst00.wav", -200, 0),
    SE_ROW(2, "se_pldead00.wav", -1100, 0),     SE_ROW(3, "se_enep00.wav", -1200, 0),
    SE_ROW(4, "se_enep00.wav", -1500, 0),       SE_ROW(5, "se_enep01.wav", -900, 0),
    SE_ROW(6, "se_enep02.wav", -500, 0),        SE_ROW(7, "se_ok00.wav", -500, 0),
    SE_ROW(8, "se_ok00.wav", -300, 0),          SE_ROW(9, "se_cancel00.wav", -400, 0),
    SE_ROW(10, "se_select00.wav", -800, 0),     SE_ROW(11, "se_timeout.wav", -500, 0),
    SE_ROW(12, "se_timeout2.wav", -300, 0),     SE_ROW(13, "se_powerup.wav", -100, 0),
    SE_ROW(14, "se_pause.wav", -800, 0),        SE_ROW(15, "se_cardget.wav", -800, 0),
    SE_ROW(16, "se_invalid.wav", 0, 0),         SE_ROW(17, "se_extend.wav", -100, 0),
    SE_ROW(18, "se_lazer00.wav", -1300, 0),     SE_ROW(19, "se_lazer01.wav", -1400, 0),
    SE_ROW(20, "se_lazer02.wav", -3000, kLoop), SE_ROW(21, "se_tan00.wav", -1900, 0),
    SE_ROW(22, "se_tan01.wav", -2200, 0),       SE_ROW(23, "se_tan02.wav", -2400, 0),
    SE_ROW(24, "se_tan00.wav", -300, 0),        SE_ROW(25, "se_tan01.wav", -1800, 0),
    SE_ROW(26, "se_tan02.wav", -1800, 0),       SE_ROW(27, "se_tan00.wav", -1100, 0),
    SE_ROW(28, "se_power0.wav", -700, 0),       SE_ROW(29, "se_power1.wav", -700, 0),
    SE_ROW(30, "se_ch00.wav", -300, 0),         SE_ROW(31, "se_ch01.wav", -300, 0),
    SE_ROW(32, "se_gun00.wav", -1500, 0),       SE_ROW(33, "se_cat00.wav", -300, 0),
    SE_ROW(34, "se_damage00.wav", -880, 0),     SE_ROW(35, "se_damage01.wav", -500, 0),
    SE_ROW(36, "se_nodamage.wav", -880, 0),     SE_ROW(37, "se_item00.wav", -1500, 0),
    SE_ROW(38, "se_kira00.wav", -1100, 0),      SE_ROW(39, "se_kira01.wav", -1300, 0),
    SE_ROW(40, "se_kira02.wav", -1500, 0),      SE_ROW(41, "se_kira00.wav", -500, 0),
    SE_ROW(42, "se_graze.wav", -600, 0),        SE_ROW(43, "se_graze.wav", -700, 0),
    SE_ROW(44, "se_slash.wav", 0, 0),           SE_ROW(45, "se_slash.wav", -600, 0),
    SE_ROW(46, "se_cardget.wav", 0, 0),         SE_ROW(47, "se_bonus.wav", 0, 0),
    SE_ROW(48, "se_bonus2.wav", 0, 0),          SE_ROW(49, "se_nep00.wav", -200, 0),
    SE_ROW(50, "se_boon00.wav", -500, 0),       SE_ROW(51, "se_don00.wav", 0, 0),
    SE_ROW(52, "se_boon01.wav", 0, 0),          SE_ROW(53, "se_boon01.wav", -300, 0),
    SE_ROW(54, "se_ch02.wav", -300, 0),         SE_ROW(55, "se_ch03.wav", -1500, kLoop),
    SE_ROW(56, "se_extend2.wav", 0, 0),         SE_ROW(57, "se_pin00.wav", -200, 0),
    SE_ROW(58, "se_pin01.wav", -200, 0),        SE_ROW(59, "se_lgods1.wav", -500, 0),
    SE_ROW(60, "se_lgods2.wav", -500, 0),       SE_ROW(61, "se_lgods3.wav", -500, 0),
    SE_ROW(62, "se_lgods4.wav", 0, 0),          SE_ROW(63, "se_lgodsget.wav", 0, 0),
    SE_ROW(64, "se_msl.wav", -900, 0),          SE_ROW(65, "se_msl2.wav", -900, 0),
    SE_ROW(66, "se_pldead01.wav", 0, 0),        SE_ROW(67, "se_heal.wav", 0, 0),
    SE_ROW(68, "se_msl3.wav", -2500, 0),        SE_ROW(69, "se_fault.wav", -500, 0),
    SE_ROW(70, "se_noise.wav", 0, 0),           SE_ROW(71, "se_etbreak.wav", -400, 0),
    SE_ROW(72, "se_tan03.wav", -500, 0),        SE_ROW(73, "se_howl.wav", -500, 0),
    SE_ROW(74, "se_bonus4.wav", 0, 0),          SE_ROW(75, "se_big.wav", 0, 0),
    SE_ROW(76, "se_item01.wav", 0, 0),          SE_ROW(77, "se_release.wav", 0, 0),
    SE_ROW(78, "se_changeitem.wav", 0, 0),      SE_ROW(79, "se_trophy.wav", 0, 0),
};
#undef SE_ROW

namespace {
// The slots are bound to their rows once when the program starts, and again by initSound.
const bool g_slotsBound = (bindSlots(), true);
} // namespace

// Volumes ----------------------------------------------------------------------------------------

int32_t seVolumeFor(int32_t rowVolume, int32_t percent) {
    if (percent <= 0) {
        return audio::kVolumeMin;
    }
    double k = 1.0 - percent / 100.0;
    return floatToInt((1.0 - k * k * k) * (rowVolume + 5000)) - 5000;
}

int32_t bgmVolumeFor(int32_t attenuation, int32_t percent) {
    if (percent <= 0) {
        return audio::kVolumeMin;
    }
    double k = 1.0 - percent / 100.0;
    return floatToInt((1.0 - k * k) * (attenuation + 5000)) - 5000;
}

void setSoundVolumes(int32_t musicVolume, int32_t seVolume) {
    ScopedLock lock(LOCK_SOUND);
    g_soundManager.m_musicVolume = std::clamp(musicVolume, 0, 100);
    g_soundManager.m_seVolume = std::clamp(seVolume, 0, 100);
}

void setSoundOptions(int32_t soundEffects, int32_t musicMode, bool bgmInMemory) {
    ScopedLock lock(LOCK_SOUND);
    g_soundManager.m_seEnabled = soundEffects;
    g_soundManager.m_musicMode = musicMode;
    g_soundManager.m_bgmInMemory = bgmInMemory;
}

// Requests -------------------------------------------------------------------------------------

void playSe(int32_t id) {
    addSeRequest(id, 0);
}

void playSePanned(float x, int32_t id) {
    addSeRequest(id, panFor(x));
}

void setSePan(float x, int32_t id) {
    if (!validSeId(id)) {
        return;
    }
    ScopedLock lock(LOCK_SOUND);
    SeSlotInf& slot = g_soundManager.m_slots[id];
    slot.m_pan = panFor(x);
    if (slot.m_buffer) {
        slot.m_buffer->setPan(slot.m_pan);
    }
}

void stopSe(int32_t id) {
    ScopedLock lock(LOCK_SOUND);
    if (id < 0) {
        for (SeSlotInf& slot : g_soundManager.m_slots) {
            if (slot.m_buffer) {
                slot.m_wasPlaying = slot.m_buffer->isPlaying() ? 1 : 0;
                slot.m_buffer->stop();
            }
        }
        return;
    }
    if (!validSeId(id)) {
        return;
    }
    for (SeRequestInf& r : g_soundManager.m_requests) {
        if (r.m_id < 0 || r.m_id == id) {
            r.m_id = id;
            r.m_count = -1;
            return;
        }
    }
}

void clearSeRequests() {
    ScopedLock lock(LOCK_SOUND);
    clearRequests();
}

void resumeSoundEffects() {
    ScopedLock lock(LOCK_SOUND);
    for (SeSlotInf& slot : g_soundManager.m_slots) {
        if (slot.m_buffer && slot.m_wasPlaying) {
            slot.m_buffer->play((slot.m_row->m_playFlags & kLoop) != 0);
        }
    }
}

void processSound() {
    ScopedLock lock(LOCK_SOUND);
    SoundManagerInf& m = g_soundManager;
    if (m.m_mixerReady.load() == nullptr) {
        return;
    }
    runBgmCommands();
    if (!m.m_seEnabled) {
        // Requests made while effects are off are dropped, not kept to all play at once later.
        clearRequests();
        return;
    }
    for (SeRequestInf& r : m.m_requests) {
        if (r.m_id < 0) {
            break;
        }
        SeSlotInf& slot = m.m_slots[r.m_id];
        int32_t count = r.m_count;
        r.m_id = -1;
        if (!slot.m_buffer) {
            continue;
        }
        audio::Buffer& buf = *slot.m_buffer;
        if (count < 0) {
            slot.m_wasPlaying = buf.isPlaying() ? 1 : 0;
            buf.stop();
            continue;
        }
        int32_t sum = 0;
        for (int32_t i = 0; i < count; ++i) {
            sum += r.m_pans[i];
        }
        int32_t pan = count > 0 ? sum / count : 0;
        buf.stop();
        buf.setPosition(0);
        slot.m_pan = pan;
        buf.setPan(pan);
        buf.setVolume(seVolumeFor(slot.m_row->m_volume, m.m_seVolume));
        buf.play((slot.m_row->m_playFlags & kLoop) != 0);
    }
}

// The music command queue -------------------------------------------------------------------------

void queueBgmCommand(int32_t code, int32_t arg, const char* name) {
    ScopedLock lock(LOCK_SOUND);
    for (BgmCommand& c : g_soundManager.m_commands) {
        if (c.m_code == BGM_CMD_NONE) {
            c.m_code = code;
            c.m_arg = arg;
            c.m_step = 0;
            copyName(c.m_name, name ? name : "");
            return;
        }
    }
}

void loadBgm(int32_t slot, const char* name) {
    std::string withExt = name ? name : "";
    withExt += ".wav";
    queueBgmCommand(BGM_CMD_LOAD, slot, withExt.c_str());
}

void playBgm(int32_t slot, int32_t track) {
    if (g_soundManager.m_bgmInMemory) {
        queueBgmCommand(BGM_CMD_END_THREAD, 0, "dummy");
    }
    queueBgmCommand(BGM_CMD_PLAY, slot, "dummy");
    if (g_heardHook != nullptr) {
        g_heardHook(track);
    }
}

void stopBgm() {
    queueBgmCommand(g_soundManager.m_bgmInMemory ? BGM_CMD_END_THREAD : BGM_CMD_STOP, 0, "dummy");
}

void fadeOutBgm(float seconds) {
    const float speed = globalGameSpeed();
    if (speed != 0.0f && speed <= 1.0f) {
        seconds /= speed;
    }
    queueBgmCommand(BGM_CMD_FADE_OUT, floatToInt(seconds), "dummy");
}

bool bgmCommandsPending() {
    ScopedLock lock(LOCK_SOUND);
    const SoundManagerInf& m = g_soundManager;
    return m.m_commands[0].m_code != BGM_CMD_NONE &&
           (m.m_mixerReady.load() != nullptr || m.m_mixerOpening.load());
}

const char* currentBgmName() {
    return g_soundManager.m_currentTrack;
}

void clearCurrentBgmName() {
    ScopedLock lock(LOCK_SOUND);
    g_soundManager.m_currentTrack[0] = 0;
}

void setBgmHeardHook(BgmHeardHook hook) {
    g_heardHook = hook;
}

// Set-up ---------------------------------------------------------------------------------------

// An exit that skips the exit path (the display library ends the program) finds the threads
// still running: they are told to end and waited for a bounded time before their data goes.
SoundManagerInf::~SoundManagerInf() {
    constexpr std::chrono::milliseconds kExitWait{1000};
    m_threadWord = SOUND_THREADS_ABORT;
    (void)stopThreadWithin(&m_setupThread, kExitWait);
    (void)stopThreadWithin(&m_loaderThread, kExitWait);
    if (m_bgmThread.started()) {
        m_bgmQuit = true;
        if (m_bgmEvent) {
            m_bgmEvent->set();
        }
        if (m_bgmThread.waitFor(kExitWait)) {
            m_bgmThread.join();
        } else {
            m_bgmThread.letGo();
        }
    }
}

int32_t createSeBuffer(int32_t slot, const char* fileName) {
    SoundManagerInf& m = g_soundManager;
    audio::Mixer* mixer = m.m_mixerReady.load();
    if (mixer == nullptr || slot < 0 || slot >= kSeIdCount || m.m_slots[slot].m_row == nullptr) {
        return 0;
    }
    setSlotBuffer(slot, nullptr);
    const int32_t entry = m.m_slots[slot].m_row->m_fileEntry;
    for (int32_t j = 0; j < slot; ++j) {
        if (m.m_slots[j].m_row != nullptr && m.m_slots[j].m_row->m_fileEntry == entry) {
            if (!m.m_slots[j].m_buffer) {
                return -1;
            }
            setSlotBuffer(slot, mixer->duplicate(*m.m_slots[j].m_buffer));
            return 0;
        }
    }
    SeFileInf& file = m.m_files[entry];
    while (file.m_state.load(std::memory_order_acquire) == SE_FILE_PENDING) {
        if (m.m_threadWord == SOUND_THREADS_ABORT) {
            return 0;
        }
        os::sleepMs(10);
    }
    if (file.m_state != SE_FILE_READY) {
        return -1;
    }
    FileBuffer image = std::move(file.m_image);
    file.m_state = SE_FILE_FREED;
    WavImage wav;
    switch (readWav(image.bytes(), &wav)) {
    case WavError::Ok:
        break;
    case WavError::NotRiff:
        logPrintf(&g_log, "Wav ファイルじゃない %s\r\n", fileName);
        return -1;
    default:
        logPrintf(&g_log, "Wav ファイルじゃない? %s\r\n", fileName);
        return -1;
    }
    auto buffer = mixer->createStaticBuffer(wav.format, wav.samples);
    if (!buffer) {
        return -1;
    }
    setSlotBuffer(slot, std::move(buffer));
    return 0;
}

int32_t initSound(void* window) {
    SoundManagerInf& m = g_soundManager;
    {
        ScopedLock lock(LOCK_SOUND);
        bindSlots();
        clearRequests();
        m.m_window = window;
        if (m.m_mixerReady.load() == nullptr) {
            auto mixer = std::make_unique<audio::Mixer>();
            if (!mixer->openDevice(m.m_holdOutput)) {
                logPrintf(&g_log, "DirectSound オブジェクトの初期化が失敗したよ\r\n");
                logPrintf(&g_log, "audio: %s\r\n", mixer->lastError().c_str());
                m.m_mixerOpening = false;
                return -1;
            }
            // The silent buffer keeps the output running from start-up to exit.
            m.m_silentBuffer = mixer->createBuffer(audio::WaveFormat{}, 32768);
            if (m.m_silentBuffer) {
                m.m_silentBuffer->play(true);
            }
            m.m_mixer = std::move(mixer);
            m.m_mixerReady = m.m_mixer.get();
        }
        m.m_mixerOpening = false;
        m.m_musicVolume = 100;
        m.m_seVolume = 100;
    }
    int32_t result = 0;
    // Each file is named once: the loader has named those it could not read.
    bool named[kSeFileCount] = {};
    for (int32_t i = 0; i < kSeIdCount && m.m_threadWord != SOUND_THREADS_ABORT; ++i) {
        const int32_t entry = g_seTable[i].m_fileEntry;
        const char* name = g_seFileNames[entry];
        if (createSeBuffer(i, name) != 0) {
            // That id stays silent; the others are still set up.
            const bool unread = m.m_files[entry].m_state == SE_FILE_FAILED;
            if (!unread && !named[entry]) {
                logPrintf(&g_log, "error : Sound ファイルが読み込めない データを確認 %s\r\n", name);
            }
            named[entry] = true;
            result = -1;
        }
    }
    // Images no slot took (a second entry naming the same file) are not kept until exit.
    for (SeFileInf& file : m.m_files) {
        if (file.m_state == SE_FILE_READY) {
            file.m_image = FileBuffer{};
            file.m_state = SE_FILE_FREED;
        }
    }
    if (result == 0 && m.m_threadWord != SOUND_THREADS_ABORT) {
        logPrintf(&g_log, "DirectSound は正常に初期化されました\r\n");
    }
    return result;
}

bool startSoundSetupThread(void* window) {
    g_soundManager.m_threadWord = SOUND_THREADS_GO_ON;
    g_soundManager.m_mixerOpening = true;
    if (startThread(&g_soundManager.m_setupThread, soundSetupThread, window) == nullptr) {
        g_soundManager.m_mixerOpening = false;
        return false;
    }
    return true;
}

bool startSoundLoaderThread() {
    return startThread(&g_soundManager.m_loaderThread, soundLoaderThread, nullptr) != nullptr;
}

void stopSoundThreads() {
    int32_t expected = SOUND_THREADS_GO_ON;
    g_soundManager.m_threadWord.compare_exchange_strong(expected, SOUND_THREADS_FINISH);
    stopThread(&g_soundManager.m_setupThread);
    stopThread(&g_soundManager.m_loaderThread);
}

void abortSoundThreads() {
    g_soundManager.m_threadWord = SOUND_THREADS_ABORT;
}

// Music tracks -----------------------------------------------------------------------------------

int32_t findBgmRow(const char* name) {
    const std::vector<BgmFormatRow>* table = g_soundManager.m_format;
    if (table == nullptr || name == nullptr) {
        return 0;
    }
    std::string_view bare = name;
    if (size_t p = bare.find_last_of("/\\"); p != bare.npos) {
        bare.remove_prefix(p + 1);
    }
    for (size_t i = 0; i < table->size(); ++i) {
        const BgmFormatRow& row = (*table)[i];
        // A damaged row is still the track's own: it plays nothing rather than the first track.
        if (bare == row.m_name) {
            return static_cast<int32_t>(i);
        }
    }
    return 0;
}

int32_t readBgmToMemory(int32_t slot, const char* name) {
    SoundManagerInf& m = g_soundManager;
    if (slot < 0 || slot >= kBgmSlotCount || name == nullptr) {
        return -1;
    }
    BgmSlotInf& s = m.m_bgmSlots[slot];
    if (s.m_data && std::strcmp(s.m_name, name) == 0) {
        return 0;
    }
    copyName(s.m_name, name);
    if (!m.m_bgmInMemory || m.m_mixerReady.load() == nullptr) {
        return 0;
    }
    s.m_data.reset();
    s.m_size = 0;
    ScopedLock files(LOCK_FILES);
    auto file = os::FileHandle::open(m.m_bgmFilePath, os::OpenMode::Read);
    if (!file) {
        return -1;
    }
    const BgmFormatRow* row = bgmRowAt(findBgmRow(name));
    int64_t length = file->size();
    // The row is trusted only as far as the file reaches.
    if (row == nullptr || length < 0 ||
        static_cast<uint64_t>(row->m_offset) + row->m_size > static_cast<uint64_t>(length) ||
        !file->seek(row->m_offset, os::SeekFrom::Begin)) {
        return -1;
    }
    std::unique_ptr<uint8_t[]> data = allocateBytes(row->m_size);
    if (!data || file->read(data.get(), row->m_size) != row->m_size) {
        return -1;
    }
    s.m_row = *row;
    s.m_data = std::move(data);
    s.m_size = row->m_size;
    return 0;
}

bool startBgmThread() {
    SoundManagerInf& m = g_soundManager;
    m.m_bgmEvent = std::make_unique<os::AutoResetEvent>();
    m.m_bgmQuit = false;
    if (!m.m_bgmThread.start([] { bgmThread(&g_soundManager); })) {
        m.m_bgmEvent.reset();
        return false;
    }
    m.m_bgmThreadId = m.m_bgmThread.id();
    return true;
}

void stopBgmStreamThread() {
    SoundManagerInf& m = g_soundManager;
    if (CStreamingSound* stream = currentStream()) {
        stream->stop(1);
    }
    if (m.m_bgmThread.started()) {
        postBgmQuit();
        while (!m.m_bgmThread.waitFor(std::chrono::milliseconds(256))) {
            postBgmQuit();
        }
        m.m_bgmThread.join();
    }
    m.m_bgmThreadId = 0;
    m.m_bgmEvent.reset();
    deleteStream();
}

void startBgmStreaming(const std::string& bgmPath) {
    ScopedLock lock(LOCK_SOUND);
    SoundManagerInf& m = g_soundManager;
    m.m_format = &g_bgmFormat;
    for (BgmSlotInf& slot : m.m_bgmSlots) {
        slot.m_data.reset();
        slot.m_size = 0;
        slot.m_name[0] = 0;
    }
    const std::optional<os::FileHandle> file = os::FileHandle::open(bgmPath, os::OpenMode::Read);
    if (!file) {
        logPrintf(&g_log, "error : %s cannot be read; the music stays silent\r\n", bgmPath.c_str());
        return;
    }
    // The tracks the file is too short for stay silent: the log names them.
    const uint64_t length = static_cast<uint64_t>(file->size());
    for (const BgmFormatRow& row : *m.m_format) {
        if (row.m_valid && uint64_t{row.m_offset} + row.m_size > length) {
            logPrintf(&g_log, "error : %s is shorter than qxbgm.fmt says; %s stays silent\r\n",
                      bgmPath.c_str(), row.m_name);
        }
    }
    m.m_bgmFilePath = bgmPath;
    if (m.m_bgmInMemory || m.m_mixerReady.load() == nullptr) {
        return;
    }
    stopBgmStreamThread();
    const BgmFormatRow* row = bgmRowAt(0);
    if (row == nullptr || !startBgmThread()) {
        return;
    }
    std::unique_ptr<CStreamingSound> created;
    if (createBgmStream(&m, &created, bgmChunkBytes(row->m_format), m.m_bgmEvent.get(), *row) !=
        BgmResult::Ok) {
        stopBgmStreamThread();
        return;
    }
    m.m_stream = std::move(created);
    g_bgmStream = m.m_stream.get();
}

// Exit and tests
// -----------------------------------------------------------------------------------

void shutdownSound() {
    SoundManagerInf& m = g_soundManager;
    abortSoundThreads();
    stopSoundThreads();
    ScopedLock lock(LOCK_SOUND);
    stopBgmStreamThread();
    for (SeSlotInf& slot : m.m_slots) {
        slot.m_buffer.reset();
    }
    m.m_silentBuffer.reset();
    m.m_mixerReady = nullptr;
    m.m_mixerOpening = false;
    m.m_mixer.reset();
    for (SeFileInf& file : m.m_files) {
        file.m_image = FileBuffer{};
        file.m_state = SE_FILE_PENDING;
    }
}

void resetSoundForTest() {
    shutdownSound();
    SoundManagerInf& m = g_soundManager;
    ScopedLock lock(LOCK_SOUND);
    m.m_window = nullptr;
    for (SeSlotInf& slot : m.m_slots) {
        slot = SeSlotInf{};
    }
    bindSlots();
    clearRequests();
    for (BgmCommand& c : m.m_commands) {
        c = BgmCommand{};
    }
    for (BgmSlotInf& slot : m.m_bgmSlots) {
        slot.m_data.reset();
        slot.m_size = 0;
        slot.m_name[0] = 0;
        slot.m_row = BgmFormatRow{};
    }
    m.m_currentSlot = -1;
    m.m_currentTrack[0] = 0;
    m.m_format = &g_bgmFormat;
    m.m_musicVolume = 100;
    m.m_seVolume = 100;
    m.m_seEnabled = 1;
    m.m_musicMode = 1;
    m.m_bgmInMemory = false;
    m.m_bgmFilePath.clear();
    m.m_threadWord = SOUND_THREADS_GO_ON;
    m.m_holdOutput = false;
    g_heardHook = nullptr;
    g_bgmFormat.clear();
}
