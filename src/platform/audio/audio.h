// The sound output: a small mixer of the game's own over SDL audio. It plays PCM buffers of any
// rate (8-bit unsigned or 16-bit signed, mono or stereo) into 44,100 Hz 16-bit stereo, with
// volume and pan in hundredths of a decibel, looping, duplicates that share one sample store,
// and the cursor, region-lock and notification model that streaming relies on.
//
// Every operation is safe from any thread; the audio callback takes the same lock. Tests can
// leave the device closed (or paused) and call mix() themselves to capture the output.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/os/os.h"

namespace audio {

inline constexpr uint32_t kOutputRate = 44100;
inline constexpr int32_t kVolumeMin = -10000;
inline constexpr int32_t kVolumeMax = 0;
inline constexpr int32_t kPanLeft = -10000;
inline constexpr int32_t kPanRight = 10000;
inline constexpr uint16_t kFormatPcm = 1;

// The wave format as the files store it.
struct WaveFormat {
    uint16_t formatTag = kFormatPcm;
    uint16_t channels = 2;
    uint32_t samplesPerSec = kOutputRate;
    uint32_t avgBytesPerSec = kOutputRate * 4;
    uint16_t blockAlign = 4;
    uint16_t bitsPerSample = 16;
    uint16_t extraSize = 0;
};

// PCM, 1 or 2 channels, 8 or 16 bits, a block alignment that agrees with them and a rate the
// mixer can resample (1 Hz to 192 kHz).
[[nodiscard]] bool isPlayableFormat(const WaveFormat& format);

// The two spans of a locked region; the second is empty unless the region wraps.
struct LockedRegion {
    std::span<uint8_t> first;
    std::span<uint8_t> second;
    uint32_t offset = 0;
};

struct Voice;
struct MixerCore;

// One playing buffer: its own position, volume, pan and state over a sample store that
// duplicates share. Destroying it takes it out of the mix.
class Buffer {
public:
    ~Buffer();
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;

    // Starts from the current position; loop wraps at the end instead of stopping.
    void play(bool loop);
    // Stops and keeps the position, so that play resumes where it left off.
    void stop();
    [[nodiscard]] bool isPlaying() const;
    [[nodiscard]] bool isLooping() const;
    // The buffer never loses its memory here; kept so that callers can ask.
    [[nodiscard]] bool isLost() const { return false; }
    void restore() {}

    // Byte offsets, rounded down to a whole block.
    void setPosition(uint32_t byte);
    // The play cursor, and the write cursor just ahead of what the mixer has taken.
    void cursors(uint32_t* play, uint32_t* write) const;

    // Hundredths of a decibel, clamped to [-10000, 0]; -10000 is silence.
    void setVolume(int32_t volume);
    [[nodiscard]] int32_t volume() const;
    // Hundredths of a decibel, clamped to [-10000, 10000]: a negative pan attenuates the right
    // channel, a positive one the left.
    void setPan(int32_t pan);
    [[nodiscard]] int32_t pan() const;

    [[nodiscard]] uint32_t size() const;
    [[nodiscard]] const WaveFormat& format() const;

    // Lends a copy of bytes [offset, offset + count) of the store (wrapping at its end; count is
    // cut to the buffer size); unlock writes the copy back.
    [[nodiscard]] LockedRegion lock(uint32_t offset, uint32_t count);
    void unlock(const LockedRegion& region);

    // The event is set each time the play cursor passes one of the byte offsets.
    void setNotifications(std::span<const uint32_t> offsets, os::AutoResetEvent* event);

private:
    friend class Mixer;
    Buffer(std::shared_ptr<MixerCore> core, std::shared_ptr<Voice> voice);

    std::shared_ptr<MixerCore> m_core;
    std::shared_ptr<Voice> m_voice;
    std::vector<uint8_t> m_lockCopy;
};

class Mixer {
public:
    Mixer();
    ~Mixer();
    Mixer(const Mixer&) = delete;
    Mixer& operator=(const Mixer&) = delete;

    // A buffer of count bytes (whole blocks) filled with silence; null for a format the mixer
    // cannot play or a size of zero.
    [[nodiscard]] std::unique_ptr<Buffer> createBuffer(const WaveFormat& format, uint32_t count);
    // A buffer holding a copy of the samples (cut to whole blocks).
    [[nodiscard]] std::unique_ptr<Buffer> createStaticBuffer(const WaveFormat& format,
                                                             std::span<const uint8_t> samples);
    // Shares the original's samples; starts stopped at position 0 with the original's volume
    // and pan.
    [[nodiscard]] std::unique_ptr<Buffer> duplicate(const Buffer& original);

    // Mixes the next frames of interleaved 16-bit stereo output and advances every playing
    // buffer. The device's callback calls this; tests call it directly.
    void mix(int16_t* out, uint32_t frames);

    // Opens the default output device at 44,100 Hz 16-bit stereo and starts it (unless
    // paused). False when SDL audio cannot be had; lastError() says why.
    [[nodiscard]] bool openDevice(bool paused);
    void pauseDevice(bool paused);
    void closeDevice();
    [[nodiscard]] bool deviceOpen() const { return m_device != 0; }
    [[nodiscard]] const std::string& lastError() const { return m_error; }

private:
    std::shared_ptr<MixerCore> m_core;
    uint32_t m_device = 0;
    std::string m_error;
};

// Frees what SDL keeps for the calling thread; a thread that opened the device calls it before
// it ends.
void releaseThreadState();

// Gain of a volume in hundredths of a decibel (0 for -10000 and below).
[[nodiscard]] float volumeToGain(int32_t volume);

} // namespace audio
