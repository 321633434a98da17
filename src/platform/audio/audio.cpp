/*
 * Resamples PCM voices and sums them into one stereo stream. Each Buffer owns a Voice and lists it
 * in the shared MixerCore from construction to destruction; mix walks that list, adds the playing
 * voices into a float scratch buffer, then clips and rounds the sum. One mutex in the core guards
 * positions, gains and samples, so a Buffer call and a mix never overlap on them. Streaming code
 * writes through lock and unlock, which work on a private copy, and learns of progress through the
 * notification event.
 */
#include "platform/audio/audio.h"

#include <algorithm>
#include <cmath>
#include <mutex>

namespace audio {

struct Voice {
    // Shared between duplicates, so samples written through one buffer are heard from the others
    // too.
    std::shared_ptr<std::vector<uint8_t>> store;
    WaveFormat format;
    uint32_t frames = 0;
    // Position in source frames, 32.32 fixed point; step is the source advance per output frame.
    uint64_t pos = 0;
    uint64_t step = 0;
    bool playing = false;
    bool looping = false;
    int32_t volume = 0;
    int32_t pan = 0;
    float gainL = 1.0f;
    float gainR = 1.0f;
    std::vector<uint32_t> notify;
    // Not owned: the mixer calls it while it is set here, so it must outlive the buffer or be
    // replaced by null first.
    os::AutoResetEvent* event = nullptr;
};

struct MixerCore {
    std::mutex mutex;
    // Bare pointers: the Buffer destructor must take its voice out before the voice is freed.
    std::vector<Voice*> voices;
    std::vector<float> scratch;
};

namespace {

// How far ahead of the play cursor the mixer may already have read: 10 ms of the source.
uint32_t writeAheadBytes(const Voice& v) {
    uint32_t frames = v.format.samplesPerSec / 100 + 1;
    return std::min(frames, v.frames) * v.format.blockAlign;
}

// Must run after each change of volume or pan, since mixing reads only the gains. Pan lowers one
// side and never raises the other: volume -1000 with pan 1000 gives about 0.1 on the left and
// 0.316 on the right.
void updateGains(Voice& v) {
    float gain = volumeToGain(v.volume);
    v.gainL = gain * (v.pan > 0 ? volumeToGain(-v.pan) : 1.0f);
    v.gainR = gain * (v.pan < 0 ? volumeToGain(v.pan) : 1.0f);
}

// One sample of a frame as a float in the 16-bit range.
float sampleAt(const Voice& v, uint32_t frame, uint32_t channel) {
    // 8-bit samples are unsigned around 128, so 0 becomes -32768 and 255 becomes 32512. 16-bit
    // ones are put together from two bytes, low byte first.
    const uint8_t* p = v.store->data() + static_cast<size_t>(frame) * v.format.blockAlign;
    if (v.format.bitsPerSample == 8) {
        return static_cast<float>((static_cast<int32_t>(p[channel]) - 128) * 256);
    }
    p += channel * 2;
    return static_cast<float>(static_cast<int16_t>(static_cast<uint16_t>(p[0] | p[1] << 8)));
}

// Whether the cursor moving from byte a to byte b (forwards, wrapping at size) passed o.
bool passed(uint32_t a, uint32_t b, uint32_t o, bool wrappedWhole) {
    if (wrappedWhole) {
        return true;
    }
    if (a <= b) {
        return a <= o && o < b;
    }
    return o >= a || o < b;
}

// Adds up to the given number of output frames to acc, which already holds the voices mixed
// before. Each output frame blends two neighbouring source frames by the fraction of the position;
// a 22,050 Hz voice steps half a frame, so samples 100 and 200 give 150 between them.
void mixVoice(Voice& v, float* acc, uint32_t frames) {
    const uint32_t startFrame = static_cast<uint32_t>(v.pos >> 32);
    const uint64_t end = static_cast<uint64_t>(v.frames) << 32;
    const bool stereo = v.format.channels == 2;
    uint64_t advanced = 0;
    for (uint32_t i = 0; i < frames; ++i) {
        if (v.pos >= end) {
            if (!v.looping) {
                v.playing = false;
                v.pos = 0;
                break;
            }
            // The remainder keeps the fraction past the end, so a loop does not drift in pitch or
            // time.
            v.pos %= end;
        }
        uint32_t f0 = static_cast<uint32_t>(v.pos >> 32);
        // The last frame has no successor: a loop blends into frame 0, a single play holds the
        // last sample.
        uint32_t f1 = f0 + 1 < v.frames ? f0 + 1 : (v.looping ? 0 : f0);
        // The low 32 bits of the position divided by 2^32.
        float frac = static_cast<float>(static_cast<uint32_t>(v.pos)) * (1.0f / 4294967296.0f);
        float l0 = sampleAt(v, f0, 0);
        float l1 = sampleAt(v, f1, 0);
        float l = frac == 0.0f ? l0 : l0 + (l1 - l0) * frac;
        float r = l;
        if (stereo) {
            float r0 = sampleAt(v, f0, 1);
            float r1 = sampleAt(v, f1, 1);
            r = frac == 0.0f ? r0 : r0 + (r1 - r0) * frac;
        }
        acc[2 * i] += l * v.gainL;
        acc[2 * i + 1] += r * v.gainR;
        v.pos += v.step;
        advanced += v.step;
    }
    // The last step may land on the end after the loop's own test has run. Settling it here means
    // that isPlaying and cursors are right before the next mix.
    if (v.playing && v.pos >= end) {
        if (v.looping) {
            v.pos %= end;
        } else {
            v.playing = false;
            v.pos = 0;
        }
    }
    if (v.event != nullptr && !v.notify.empty()) {
        uint32_t a = startFrame * v.format.blockAlign;
        uint32_t b = static_cast<uint32_t>(v.pos >> 32) * v.format.blockAlign;
        // After a full length or more, the start and end bytes alone cannot tell what was passed,
        // so each offset counts.
        bool whole = (advanced >> 32) >= v.frames;
        for (uint32_t o : v.notify) {
            if (passed(a, b, o, whole)) {
                v.event->set();
                // One signal per mix is enough, however many offsets were passed: the event does
                // not count them, so the listener must read the cursors.
                break;
            }
        }
    }
}

// out must hold two samples per frame. Voices are summed as floats and clipped only at the end, so
// 30000 + 10000 becomes 32767 instead of wrapping round.
void mixCore(MixerCore& core, int16_t* out, uint32_t frames) {
    std::scoped_lock lock(core.mutex);
    core.scratch.assign(static_cast<size_t>(frames) * 2, 0.0f);
    for (Voice* v : core.voices) {
        if (v->playing && v->frames > 0) {
            mixVoice(*v, core.scratch.data(), frames);
        }
    }
    for (size_t i = 0; i < core.scratch.size(); ++i) {
        float s = std::nearbyint(std::clamp(core.scratch[i], -32768.0f, 32767.0f));
        out[i] = static_cast<int16_t>(s);
    }
}

// The format must have passed isPlayableFormat, which rules out a block alignment of zero. A
// partial block is dropped: 1,003 bytes at 4 per block give 250 frames.
std::shared_ptr<Voice> makeVoice(const WaveFormat& format, uint32_t count) {
    auto v = std::make_shared<Voice>();
    v->format = format;
    v->frames = count / format.blockAlign;
    v->store = std::make_shared<std::vector<uint8_t>>(
        static_cast<size_t>(v->frames) * format.blockAlign,
        static_cast<uint8_t>(format.bitsPerSample == 8 ? 128 : 0));
    v->step = (static_cast<uint64_t>(format.samplesPerSec) << 32) / kOutputRate;
    return v;
}

} // namespace

bool isPlayableFormat(const WaveFormat& f) {
    return f.formatTag == kFormatPcm && (f.channels == 1 || f.channels == 2) &&
           (f.bitsPerSample == 8 || f.bitsPerSample == 16) &&
           f.blockAlign == f.channels * f.bitsPerSample / 8 && f.samplesPerSec >= 1 &&
           f.samplesPerSec <= 192000;
}

// 2000 units are a factor of ten, so -2000 gives 0.1 and -600 about 0.5. The lowest volume is cut
// to exactly 0, where the formula would still leave 0.00001.
float volumeToGain(int32_t volume) {
    if (volume <= kVolumeMin) {
        return 0.0f;
    }
    if (volume >= 0) {
        return 1.0f;
    }
    return static_cast<float>(std::pow(10.0, volume / 2000.0));
}

// Buffer ------------------------------------------------------------------------------------

Buffer::Buffer(std::shared_ptr<MixerCore> core, std::shared_ptr<Voice> voice)
    : m_core(std::move(core)), m_voice(std::move(voice)) {
    std::scoped_lock lock(m_core->mutex);
    m_core->voices.push_back(m_voice.get());
}

Buffer::~Buffer() {
    // Waiting for the lock means that no mix is still using the voice when it is freed.
    std::scoped_lock lock(m_core->mutex);
    std::erase(m_core->voices, m_voice.get());
}

// On a buffer that is already playing this changes only the looping; the position is not reset.
void Buffer::play(bool loop) {
    std::scoped_lock lock(m_core->mutex);
    m_voice->playing = true;
    m_voice->looping = loop;
}

void Buffer::stop() {
    std::scoped_lock lock(m_core->mutex);
    m_voice->playing = false;
}

bool Buffer::isPlaying() const {
    std::scoped_lock lock(m_core->mutex);
    return m_voice->playing;
}

bool Buffer::isLooping() const {
    std::scoped_lock lock(m_core->mutex);
    return m_voice->looping;
}

void Buffer::setPosition(uint32_t byte) {
    std::scoped_lock lock(m_core->mutex);
    // With 4-byte blocks, byte 1,003 becomes frame 250. A position at or past the end goes to the
    // start, not to the last frame.
    uint32_t frame = byte / m_voice->format.blockAlign;
    if (frame >= m_voice->frames) {
        frame = 0;
    }
    m_voice->pos = static_cast<uint64_t>(frame) << 32;
}

void Buffer::cursors(uint32_t* play, uint32_t* write) const {
    std::scoped_lock lock(m_core->mutex);
    const Voice& v = *m_voice;
    uint32_t size = v.frames * v.format.blockAlign;
    uint32_t p = static_cast<uint32_t>(v.pos >> 32) * v.format.blockAlign;
    if (p >= size) {
        p = 0;
    }
    if (play) {
        *play = p;
    }
    if (write) {
        // A stopped buffer has nothing read ahead.
        *write = v.playing
                     ? static_cast<uint32_t>((static_cast<uint64_t>(p) + writeAheadBytes(v)) % size)
                     : p;
    }
}

void Buffer::setVolume(int32_t volume) {
    std::scoped_lock lock(m_core->mutex);
    m_voice->volume = std::clamp(volume, kVolumeMin, kVolumeMax);
    updateGains(*m_voice);
}

int32_t Buffer::volume() const {
    std::scoped_lock lock(m_core->mutex);
    return m_voice->volume;
}

void Buffer::setPan(int32_t pan) {
    std::scoped_lock lock(m_core->mutex);
    m_voice->pan = std::clamp(pan, kPanLeft, kPanRight);
    updateGains(*m_voice);
}

int32_t Buffer::pan() const {
    std::scoped_lock lock(m_core->mutex);
    return m_voice->pan;
}

uint32_t Buffer::size() const {
    // Needs no lock, because frames and format do not change once the buffer exists.
    return m_voice->frames * m_voice->format.blockAlign;
}

const WaveFormat& Buffer::format() const {
    return m_voice->format;
}

// The mutex is held only while copying, so the caller can fill the region without holding up the
// mixer. One region at a time: the next lock reuses the same copy. In a 1,000-byte buffer, offset
// 900 and count 200 give 100 bytes to the end and 100 from the start.
LockedRegion Buffer::lock(uint32_t offset, uint32_t count) {
    std::scoped_lock lock(m_core->mutex);
    const uint32_t size = m_voice->frames * m_voice->format.blockAlign;
    LockedRegion region;
    if (size == 0) {
        return region;
    }
    offset %= size;
    count = std::min(count, size);
    m_lockCopy.resize(count);
    const uint8_t* store = m_voice->store->data();
    uint32_t firstCount = std::min(count, size - offset);
    std::copy_n(store + offset, firstCount, m_lockCopy.data());
    std::copy_n(store, count - firstCount, m_lockCopy.data() + firstCount);
    region.offset = offset;
    region.first = std::span<uint8_t>(m_lockCopy.data(), firstCount);
    region.second = std::span<uint8_t>(m_lockCopy.data() + firstCount, count - firstCount);
    return region;
}

void Buffer::unlock(const LockedRegion& region) {
    std::scoped_lock lock(m_core->mutex);
    const uint32_t size = m_voice->frames * m_voice->format.blockAlign;
    // A region that is empty or does not point at this buffer's current copy is ignored.
    if (size == 0 || region.first.empty() || region.first.data() != m_lockCopy.data()) {
        return;
    }
    uint8_t* store = m_voice->store->data();
    uint32_t offset = region.offset % size;
    uint32_t firstCount =
        std::min<uint32_t>(static_cast<uint32_t>(region.first.size()), size - offset);
    std::copy_n(region.first.data(), firstCount, store + offset);
    uint32_t secondCount = std::min<uint32_t>(static_cast<uint32_t>(region.second.size()), offset);
    std::copy_n(region.second.data(), secondCount, store);
}

// Replaces the earlier offsets and event; an empty list or a null event turns notification off.
void Buffer::setNotifications(std::span<const uint32_t> offsets, os::AutoResetEvent* event) {
    std::scoped_lock lock(m_core->mutex);
    m_voice->notify.assign(offsets.begin(), offsets.end());
    m_voice->event = event;
}

// Mixer -------------------------------------------------------------------------------------

Mixer::Mixer() : m_core(std::make_shared<MixerCore>()) {}

std::unique_ptr<Buffer> Mixer::createBuffer(const WaveFormat& format, uint32_t count) {
    if (!isPlayableFormat(format) || count < format.blockAlign) {
        return nullptr;
    }
    // The constructor is private, so std::make_unique cannot be used.
    return std::unique_ptr<Buffer>(new Buffer(m_core, makeVoice(format, count)));
}

std::unique_ptr<Buffer> Mixer::createStaticBuffer(const WaveFormat& format,
                                                  std::span<const uint8_t> samples) {
    if (!isPlayableFormat(format) || samples.size() < format.blockAlign ||
        samples.size() > UINT32_MAX) {
        return nullptr;
    }
    auto voice = makeVoice(format, static_cast<uint32_t>(samples.size()));
    std::copy_n(samples.data(), voice->store->size(), voice->store->data());
    return std::unique_ptr<Buffer>(new Buffer(m_core, std::move(voice)));
}

// The original should come from this mixer, as it is read under this mixer's lock. Notifications
// are not carried over.
std::unique_ptr<Buffer> Mixer::duplicate(const Buffer& original) {
    auto voice = std::make_shared<Voice>();
    {
        // The lock ends with this block because the Buffer constructor takes the same mutex, and
        // locking it twice on one thread would hang.
        std::scoped_lock lock(m_core->mutex);
        const Voice& o = *original.m_voice;
        voice->store = o.store;
        voice->format = o.format;
        voice->frames = o.frames;
        voice->step = o.step;
        voice->volume = o.volume;
        voice->pan = o.pan;
        updateGains(*voice);
    }
    return std::unique_ptr<Buffer>(new Buffer(m_core, std::move(voice)));
}

void Mixer::mix(int16_t* out, uint32_t frames) {
    mixCore(*m_core, out, frames);
}

} // namespace audio
