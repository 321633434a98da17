// Sound effects by id and the music command queue. Effects asked for during a frame are played
// together once per frame by processSound, at most once per id at the average of the asked
// pans; music commands run in order, one step per frame.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/app/thread.h"
#include "core/files/file.h"
#include "core/sound/bgm.h"
#include "platform/audio/audio.h"
#include "platform/os/os.h"

inline constexpr int32_t kSeIdCount = 80;
inline constexpr int32_t kSeFileCount = 69;
inline constexpr int32_t kSeRequestCount = 12;
inline constexpr int32_t kSePanCount = 60;
inline constexpr int32_t kBgmCommandCount = 31;
inline constexpr int32_t kBgmSlotCount = 16;
inline constexpr size_t kBgmCommandNameSize = 256;

struct SeTableRow {
    int32_t m_id;
    int32_t m_fileEntry;  // index into g_seFileNames
    int32_t m_volume;     // hundredths of a decibel, added to the volume curve
    uint32_t m_playFlags; // bit 0: loop
};

extern const char* const g_seFileNames[kSeFileCount];
extern const SeTableRow g_seTable[kSeIdCount];

// The sound effects the code asks for by name, each the id of its row in g_seTable; scripts and
// data files ask for theirs by number. One row may serve several moments that sound alike.
enum class SeId : int32_t {
    MessageAdvance = 0,
    PlayerHit = 2,
    Confirm = 7,
    Cancel = 9,
    Move = 10,
    Countdown = 11,
    CountdownLast = 12,
    PowerUp = 13,
    Pause = 14,
    Refused = 16,
    Extend = 17,
    PlayerLaser = 20,
    EnemyShot = 21,
    Burst = 27,
    Charge = 30,
    SpellDeclare = 33,
    Damage = 34,
    DamageLowLife = 35,
    BombResisted = 36,
    Collect = 37,
    BulletTransform = 38,
    Graze = 42,
    Slash = 44,
    CardGet = 46,
    BombAppear = 48,
    BombBegin = 49,
    GameStart = 50,
    ChargeFull = 55,
    Token = 59,
    Summon = 62,
    TokenCollect = 63,
    Explosion = 65,
    ModeEnd = 66,
    TimedOut = 69,
    BulletCancel = 71,
    ShotList = 72,
    LifeAppear = 74,
    ModeStart = 77,
    FormChange = 78,
    Trophy = 79,
};

[[nodiscard]] constexpr int32_t seNumber(SeId id) {
    return static_cast<int32_t>(id);
}

struct SeSlotInf {
    std::unique_ptr<audio::Buffer> m_buffer;
    const SeTableRow* m_row = nullptr;
    int32_t m_id = 0;
    int32_t m_pan = 0;
    int32_t m_wasPlaying = 0;
};

// One id asked for this frame: count -1 is a stop request.
struct SeRequestInf {
    int32_t m_id = -1;
    int32_t m_count = 0;
    int32_t m_pans[kSePanCount] = {};
};

enum BgmCommandCode : int32_t {
    BGM_CMD_NONE = 0,
    BGM_CMD_LOAD = 1,
    BGM_CMD_PLAY = 2,
    BGM_CMD_STOP = 3,
    BGM_CMD_END_THREAD = 4,
    BGM_CMD_FADE_OUT = 5,
    BGM_CMD_PAUSE = 6,
    BGM_CMD_RESUME = 7,
    BGM_CMD_APPLY_VOLUME = 8,
    BGM_CMD_SWITCH_TRACK = 9,
};

struct BgmCommand {
    int32_t m_code = BGM_CMD_NONE;
    int32_t m_arg = 0;
    int32_t m_step = 0;
    char m_name[kBgmCommandNameSize] = {};
};

struct BgmSlotInf {
    BgmFormatRow m_row;
    std::unique_ptr<uint8_t[]> m_data;
    uint32_t m_size = 0;
    char m_name[kBgmCommandNameSize] = {};
};

// A sound file image handed from the loader thread to the set-up thread.
enum SeFileState : int32_t {
    SE_FILE_PENDING = 0,
    SE_FILE_READY = 1,
    SE_FILE_FAILED = 2,
    SE_FILE_FREED = 3,
};

struct SeFileInf {
    FileBuffer m_image;
    std::atomic<int32_t> m_state{SE_FILE_PENDING};
};

// The cross-thread word of the two start-up threads.
enum SoundThreadWord : int32_t {
    SOUND_THREADS_GO_ON = 0,
    SOUND_THREADS_FINISH = 1,
    SOUND_THREADS_ABORT = 2,
};

struct SoundManagerInf {
    ~SoundManagerInf();

    // The mixer stands where the sound device object stood; null until set-up has made it.
    std::unique_ptr<audio::Mixer> m_mixer;
    std::atomic<audio::Mixer*> m_mixerReady{nullptr};
    // From the start of set-up until it has opened the device or given up.
    std::atomic<bool> m_mixerOpening{false};
    void* m_window = nullptr;
    std::unique_ptr<audio::Buffer> m_silentBuffer;
    SeSlotInf m_slots[kSeIdCount];
    SeRequestInf m_requests[kSeRequestCount];
    BgmCommand m_commands[kBgmCommandCount];
    BgmSlotInf m_bgmSlots[kBgmSlotCount];
    int32_t m_currentSlot = -1;
    char m_currentTrack[kBgmCommandNameSize] = {};
    const std::vector<BgmFormatRow>* m_format = nullptr;
    os::Thread m_bgmThread;
    uint32_t m_bgmThreadId = 0;
    std::unique_ptr<os::AutoResetEvent> m_bgmEvent;
    std::atomic<bool> m_bgmQuit{false};
    // The current stream; g_bgmStream points at it for the streaming thread.
    std::unique_ptr<CStreamingSound> m_stream;
    int32_t m_musicVolume = 100;
    int32_t m_seVolume = 100;

    // From the configuration: the sound-effect switch, the music setting (0 off, 1 on,
    // 2 accepted), the in-memory music option; and where qxbgm.dat is (empty: not there).
    int32_t m_seEnabled = 1;
    int32_t m_musicMode = 1;
    bool m_bgmInMemory = false;
    std::string m_bgmFilePath;

    std::atomic<int32_t> m_threadWord{SOUND_THREADS_GO_ON};
    ThreadInf m_setupThread;
    ThreadInf m_loaderThread;
    SeFileInf m_files[kSeFileCount];

    // Tests: open the output device paused so that they can mix by hand.
    bool m_holdOutput = false;
};

extern SoundManagerInf g_soundManager;

// Requests for this frame.
void playSe(int32_t id);
void playSePanned(float x, int32_t id);
void setSePan(float x, int32_t id);
void stopSe(int32_t id);
// Drops every request of this frame, stops included.
void clearSeRequests();
inline void playSe(SeId id) {
    playSe(seNumber(id));
}
inline void playSePanned(float x, SeId id) {
    playSePanned(x, seNumber(id));
}
inline void setSePan(float x, SeId id) {
    setSePan(x, seNumber(id));
}
inline void stopSe(SeId id) {
    stopSe(seNumber(id));
}
void resumeSoundEffects();
void processSound();

// Music commands.
void queueBgmCommand(int32_t code, int32_t arg, const char* name);
void loadBgm(int32_t slot, const char* name);
void playBgm(int32_t slot, int32_t track);
void stopBgm();
void fadeOutBgm(float seconds);
// True while commands wait in the queue for a mixer that is there or being opened: without one
// (no device, or no set-up) nothing would ever run them.
[[nodiscard]] bool bgmCommandsPending();
// The name of the current track; clearCurrentBgmName empties it.
[[nodiscard]] const char* currentBgmName();
void clearCurrentBgmName();

// Set-up and its threads.
[[nodiscard]] int32_t initSound(void* window);
[[nodiscard]] int32_t createSeBuffer(int32_t slot, const char* fileName);
// Starts the set-up thread with the window.
[[nodiscard]] bool startSoundSetupThread(void* window);
// Starts the thread that reads the sound files from the archive.
[[nodiscard]] bool startSoundLoaderThread();
void stopSoundThreads();
// Sets the cross-thread word to abort.
void abortSoundThreads();

// Volumes in percent and the configuration's switches.
void setSoundVolumes(int32_t musicVolume, int32_t seVolume);
void setSoundOptions(int32_t soundEffects, int32_t musicMode, bool bgmInMemory);

// The streaming mode's start (loading thread): remembers qxbgm.dat and, when the sound system
// is up and streaming, starts the streaming thread and the stream over the table's first row.
void startBgmStreaming(const std::string& bgmPath);

// Music tracks.
[[nodiscard]] int32_t findBgmRow(const char* name);
[[nodiscard]] int32_t readBgmToMemory(int32_t slot, const char* name);
void stopBgmStreamThread();
// Starts the streaming thread with a new event; false when it cannot.
[[nodiscard]] bool startBgmThread();

// Marks a music room track as heard in the score data; installed by the score module.
using BgmHeardHook = void (*)(int32_t track);
void setBgmHeardHook(BgmHeardHook hook);

// Releases every buffer, stream and thread and the mixer (exit, and tests).
void shutdownSound();
// Tests: the manager as at program start.
void resetSoundForTest();

// The effect volume for a row volume at an effect volume in percent.
[[nodiscard]] int32_t seVolumeFor(int32_t rowVolume, int32_t percent);
// The music volume for an attenuation at a music volume in percent.
[[nodiscard]] int32_t bgmVolumeFor(int32_t attenuation, int32_t percent);
