// Music streaming: one looping stream buffer refilled half a second at a time by a thread of
// its own, from qxbgm.dat or from a track read into memory, described by the rows of the
// music table qxbgm.fmt.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/audio/audio.h"
#include "platform/os/os.h"

struct SoundManagerInf;

inline constexpr size_t kBgmRowSize = 52;
inline constexpr size_t kBgmNameSize = 16;
inline constexpr uint32_t kBgmChunkCount = 8;

// Result codes of the stream operations.
enum class BgmResult : int32_t {
    Ok = 0,
    Fail = -1,
    OutOfMemory = -2,
    NotInitialized = -3,
    Unexpected = -4,
};

// One row of qxbgm.fmt.
struct BgmFormatRow {
    char m_name[kBgmNameSize] = {};
    uint32_t m_offset = 0;
    uint32_t m_size = 0;
    uint32_t m_loopStart = 0;
    uint32_t m_loopEnd = 0; // 0: no loop
    audio::WaveFormat m_format;
    // Set when the row was read whole and its format and loop points make sense.
    bool m_valid = false;

    // Where the track wraps: the loop end, or the whole track without one, never past it.
    [[nodiscard]] uint32_t loopEndByte() const;
    // Where it wraps to: the loop start when it lies before the wrap point, else 0.
    [[nodiscard]] uint32_t loopStartByte() const;
};

// The music table as read, ended before its first row with an empty name.
extern std::vector<BgmFormatRow> g_bgmFormat;

// Parses a table image: rows up to the terminator or the end of the image (a partial last row
// is dropped). A row that is damaged is kept, marked invalid, so that row numbers stay.
[[nodiscard]] std::vector<BgmFormatRow> parseBgmFormat(std::span<const uint8_t> image);
// Reads "../../bgm/qxbgm.fmt" from the archive into g_bgmFormat; false (logged) when absent.
[[nodiscard]] bool loadBgmFormat();

// The source of a stream: a track in qxbgm.dat or in memory.
struct BgmWaveInf {
    bool m_memory = false;
    std::span<const uint8_t> m_data; // memory: the whole track
    uint32_t m_cursor = 0;           // memory: read offset in the track
    uint32_t m_end = 0;              // memory: where reading wraps
    std::optional<os::FileHandle> m_file;
    std::string m_path;
    uint32_t m_filePos = 0;   // file: read offset in the track
    uint32_t m_bytesLeft = 0; // file: before the wrap point
    bool m_fileFlag = false;  // the handle is closed with the source
    BgmFormatRow m_row;
    uint32_t m_pausePos = 0;
    bool m_looped = false;

    // Opens qxbgm.dat at the row's start; fails when the file is missing or shorter than the row.
    [[nodiscard]] BgmResult open(const std::string& path, const BgmFormatRow& row);
    void openMemory(std::span<const uint8_t> data, const BgmFormatRow& row);
    void close();
    // loop: go to the loop start (when it is not 0); otherwise to byte, folded into the loop.
    BgmResult seek(int32_t loop, uint32_t byte);
    // Bytes copied, 0 at the wrap point.
    uint32_t read(uint8_t* out, uint32_t count);
    // The read offset in the track.
    [[nodiscard]] uint32_t tell() const { return m_memory ? m_cursor : m_filePos; }
};

// The buffer description kept to rebuild the buffers.
struct BgmBufferDesc {
    audio::WaveFormat m_format;
    uint32_t m_bytes = 0;
};

class CSound {
public:
    virtual ~CSound();

    BgmResult fillBuffer(int32_t buffer, int32_t loop, uint32_t byte);
    BgmResult play(uint32_t priority, uint32_t flags, uint32_t byte);
    BgmResult stop(int32_t closeFile);
    BgmResult applyVolume(int32_t attenuation);

    std::unique_ptr<audio::Buffer> m_buffers[1];
    int32_t m_bufferCount = 1;
    uint32_t m_bufferSize = 0;
    std::unique_ptr<BgmWaveInf> m_source;
    int32_t m_fadeRemaining = 0;
    int32_t m_fadeTotal = 0;
    int32_t m_fadeMode = 0;
    uint32_t m_priority = 0;
    uint32_t m_playFlags = 0;
    double m_startTime = 0.0;
    double m_pauseTime = 0.0;
    double m_pausedTotal = 0.0;
    std::atomic<int32_t> m_playing{0};
    std::atomic<int32_t> m_paused{0};
    BgmBufferDesc m_desc;
    SoundManagerInf* m_manager = nullptr;
};

class CStreamingSound : public CSound {
public:
    ~CStreamingSound() override;

    BgmResult rebuildBuffers(const BgmFormatRow& row);
    BgmResult switchTrack(const BgmFormatRow& row, uint32_t byte);
    BgmResult rewind(uint32_t byte);

    // Written by the streaming thread as it refills, and by a rewind on the main thread.
    std::atomic<uint32_t> m_nextOffset{0};
    uint32_t m_chunkSize = 0;
    os::AutoResetEvent* m_event = nullptr;
    std::atomic<int32_t> m_busy{0};
};

extern std::atomic<CStreamingSound*> g_bgmStream;

// Half a second of the format, in whole blocks; 0 for a format that cannot be streamed.
[[nodiscard]] uint32_t bgmChunkBytes(const audio::WaveFormat& format);

// The new stream goes to *out, which owns it; *out is left as it was on a failure.
[[nodiscard]] BgmResult createBgmStream(SoundManagerInf* manager,
                                        std::unique_ptr<CStreamingSound>* out, uint32_t chunk,
                                        os::AutoResetEvent* event, const BgmFormatRow& row);
[[nodiscard]] BgmResult createBgmStreamFromMemory(SoundManagerInf* manager,
                                                  std::unique_ptr<CStreamingSound>* out,
                                                  uint32_t chunk, os::AutoResetEvent* event,
                                                  const BgmFormatRow& row, const uint8_t* data,
                                                  uint32_t size);

// The streaming thread's routine; its argument is the sound manager.
uint32_t bgmThread(void* arg);
// Refills the chunk behind the play cursor; the streaming thread calls it on each notification.
BgmResult refillBgmStream(CStreamingSound* stream);

// Seconds of the playing track, folded into its loop.
[[nodiscard]] double getBgmPosition(const CStreamingSound* stream);
// Restarts the track at a time in seconds.
void seekBgm(CStreamingSound* stream, double seconds);

// Applies the fade of the current stream; the system tick calls it after processSound.
void stepBgmFade();

// The clock of the play, pause and position arithmetic, in seconds. The frame loop's clock is
// installed here by start-up; tests install their own.
using BgmClockFn = double (*)();
void setBgmClock(BgmClockFn clock);
[[nodiscard]] double bgmNow();
