#include "core/sound/bgm.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/app/thread.h"
#include "core/files/bytes.h"
#include "core/files/file.h"
#include "core/log/log.h"
#include "core/maths/numeric.h"
#include "core/sound/sound.h"

std::vector<BgmFormatRow> g_bgmFormat;
std::atomic<CStreamingSound*> g_bgmStream{nullptr};

namespace {

double defaultClock() {
    return static_cast<double>(os::perfCounter()) / static_cast<double>(os::perfFrequency());
}

std::atomic<BgmClockFn> g_bgmClock{defaultClock};

uint8_t silenceByte(const audio::WaveFormat& format) {
    return static_cast<uint8_t>(format.bitsPerSample == 8 ? 128 : 0);
}

uint32_t alignDown(uint32_t value, uint16_t blockAlign) {
    return blockAlign == 0 ? value : value - value % blockAlign;
}

// Fills out from the source, wrapping to the loop start at its end. A read after the wrap
// that brings nothing (a damaged row or a short file) leaves the rest silent instead of
// spinning.
void readLooping(BgmWaveInf& source, std::span<uint8_t> out, bool markLooped) {
    uint32_t got = source.read(out.data(), static_cast<uint32_t>(out.size()));
    while (got < out.size()) {
        if (markLooped) {
            source.m_looped = true;
        }
        source.seek(1, 0);
        uint32_t more = source.read(out.data() + got, static_cast<uint32_t>(out.size() - got));
        if (more == 0) {
            std::fill(out.begin() + got, out.end(), silenceByte(source.m_row.m_format));
            return;
        }
        got += more;
    }
}

BgmResult makeStreamBuffer(CStreamingSound* stream, const audio::WaveFormat& format,
                           uint32_t chunk) {
    audio::Mixer* mixer = stream->m_manager ? stream->m_manager->m_mixerReady.load() : nullptr;
    if (mixer == nullptr) {
        return BgmResult::NotInitialized;
    }
    if (chunk == 0) {
        return BgmResult::Fail;
    }
    auto buffer = mixer->createBuffer(format, chunk * kBgmChunkCount);
    if (!buffer) {
        return BgmResult::OutOfMemory;
    }
    uint32_t offsets[kBgmChunkCount];
    for (uint32_t k = 1; k <= kBgmChunkCount; ++k) {
        offsets[k - 1] = k * chunk - 1;
    }
    buffer->setNotifications(offsets, stream->m_event);
    stream->m_buffers[0] = std::move(buffer);
    stream->m_bufferSize = chunk * kBgmChunkCount;
    stream->m_chunkSize = chunk;
    stream->m_desc.m_format = format;
    stream->m_desc.m_bytes = chunk * kBgmChunkCount;
    return BgmResult::Ok;
}

BgmResult finishStream(SoundManagerInf* manager, std::unique_ptr<CStreamingSound>* out,
                       std::unique_ptr<CStreamingSound> stream, uint32_t chunk,
                       os::AutoResetEvent* event) {
    stream->m_manager = manager;
    stream->m_event = event;
    const BgmResult result =
        makeStreamBuffer(stream.get(), stream->m_source->m_row.m_format, chunk);
    if (result != BgmResult::Ok) {
        return result;
    }
    stream->fillBuffer(0, 1, 0);
    *out = std::move(stream);
    return BgmResult::Ok;
}

} // namespace

void setBgmClock(BgmClockFn clock) {
    g_bgmClock = clock ? clock : defaultClock;
}

double bgmNow() {
    return g_bgmClock.load()();
}

// The table ----------------------------------------------------------------------------------

uint32_t BgmFormatRow::loopEndByte() const {
    uint32_t end = m_loopEnd == 0 ? m_size : std::min(m_loopEnd, m_size);
    return alignDown(end, m_format.blockAlign);
}

uint32_t BgmFormatRow::loopStartByte() const {
    uint32_t start = alignDown(m_loopStart, m_format.blockAlign);
    return start < loopEndByte() ? start : 0;
}

std::vector<BgmFormatRow> parseBgmFormat(std::span<const uint8_t> image) {
    std::vector<BgmFormatRow> rows;
    ByteReader reader(image);
    while (reader.has(kBgmRowSize)) {
        ByteReader row(reader.span(kBgmRowSize));
        BgmFormatRow out;
        auto name = row.span(kBgmNameSize);
        if (name[0] == 0) {
            break;
        }
        bool terminated = std::find(name.begin(), name.end(), uint8_t{0}) != name.end();
        std::memcpy(out.m_name, name.data(), kBgmNameSize);
        out.m_name[kBgmNameSize - 1] = 0;
        out.m_offset = row.u32();
        out.m_size = row.u32();
        out.m_loopStart = row.u32();
        out.m_loopEnd = row.u32();
        out.m_format.formatTag = row.u16();
        out.m_format.channels = row.u16();
        out.m_format.samplesPerSec = row.u32();
        out.m_format.avgBytesPerSec = row.u32();
        out.m_format.blockAlign = row.u16();
        out.m_format.bitsPerSample = row.u16();
        out.m_format.extraSize = row.u16();
        out.m_valid = row.ok() && terminated && audio::isPlayableFormat(out.m_format) &&
                      out.m_size >= out.m_format.blockAlign && bgmChunkBytes(out.m_format) > 0;
        rows.push_back(out);
    }
    return rows;
}

bool loadBgmFormat() {
    uint32_t size = 0;
    FileBuffer image = readFileWhole("../../bgm/qxbgm.fmt", &size, 0);
    if (!image) {
        logErrorPrintf(&g_log, "error : BGM の初期化に失敗しました\r\n");
        g_bgmFormat.clear();
        return false;
    }
    g_bgmFormat = parseBgmFormat(image.bytes());
    // A damaged table plays silence where its rows are damaged: the log says which.
    if (g_bgmFormat.empty()) {
        logErrorPrintf(&g_log, "error : qxbgm.fmt holds no track; the music stays silent\r\n");
    }
    for (size_t i = 0; i < g_bgmFormat.size(); ++i) {
        if (!g_bgmFormat[i].m_valid) {
            logErrorPrintf(&g_log,
                           "error : qxbgm.fmt row %d is damaged; its track stays silent\r\n",
                           static_cast<int>(i));
        }
    }
    return true;
}

// The source ---------------------------------------------------------------------------------

BgmResult BgmWaveInf::open(const std::string& path, const BgmFormatRow& row) {
    close();
    m_memory = false;
    m_row = row;
    m_path = path;
    if (!row.m_valid) {
        return BgmResult::Fail;
    }
    auto file = os::FileHandle::open(path, os::OpenMode::Read);
    if (!file) {
        return BgmResult::Fail;
    }
    // The row must lie inside the file.
    int64_t length = file->size();
    if (length < 0 ||
        static_cast<uint64_t>(row.m_offset) + row.m_size > static_cast<uint64_t>(length) ||
        !file->seek(row.m_offset, os::SeekFrom::Begin)) {
        return BgmResult::Fail;
    }
    m_file = std::move(file);
    m_fileFlag = true;
    m_filePos = 0;
    m_bytesLeft = row.loopEndByte();
    return BgmResult::Ok;
}

void BgmWaveInf::openMemory(std::span<const uint8_t> data, const BgmFormatRow& row) {
    close();
    m_memory = true;
    m_row = row;
    // The track is what the row says, never more than the data holds.
    m_row.m_size = static_cast<uint32_t>(std::min<size_t>(row.m_size, data.size()));
    m_data = data.first(m_row.m_size);
    m_cursor = 0;
    m_end = m_row.loopEndByte();
}

void BgmWaveInf::close() {
    if (m_file) {
        m_file->close();
        m_file.reset();
    }
}

BgmResult BgmWaveInf::seek(int32_t loop, uint32_t byte) {
    const uint32_t end = m_row.loopEndByte();
    const uint32_t start = m_row.loopStartByte();
    uint32_t pos;
    if (loop && m_row.m_loopStart != 0) {
        pos = start;
    } else {
        pos = alignDown(byte, m_row.m_format.blockAlign);
        if (pos >= end) {
            pos = end > start ? start + (pos - start) % (end - start) : 0;
        }
    }
    if (m_memory) {
        m_cursor = pos;
        m_end = end;
        return BgmResult::Ok;
    }
    m_filePos = pos;
    m_bytesLeft = end - pos;
    if (!m_file || !m_file->seek(static_cast<int64_t>(m_row.m_offset) + pos, os::SeekFrom::Begin)) {
        return BgmResult::Fail;
    }
    return BgmResult::Ok;
}

uint32_t BgmWaveInf::read(uint8_t* out, uint32_t count) {
    if (m_memory) {
        uint32_t n = m_cursor < m_end ? std::min(count, m_end - m_cursor) : 0;
        std::memcpy(out, m_data.data() + m_cursor, n);
        m_cursor += n;
        return n;
    }
    if (!m_file) {
        return 0;
    }
    uint32_t n = static_cast<uint32_t>(m_file->read(out, std::min(count, m_bytesLeft)));
    m_bytesLeft -= n;
    m_filePos += n;
    return n;
}

// CSound --------------------------------------------------------------------------------------

CSound::~CSound() = default;

BgmResult CSound::fillBuffer(int32_t buffer, int32_t loop, uint32_t byte) {
    if (buffer < 0 || buffer >= m_bufferCount || !m_buffers[buffer] || !m_source) {
        return BgmResult::Fail;
    }
    audio::Buffer& buf = *m_buffers[buffer];
    audio::LockedRegion region = buf.lock(0, buf.size());
    m_source->seek(0, byte);
    std::span<uint8_t> out = region.first;
    uint32_t got = m_source->read(out.data(), static_cast<uint32_t>(out.size()));
    if (got < out.size()) {
        if (loop && got > 0) {
            readLooping(*m_source, out.subspan(got), false);
        } else {
            std::fill(out.begin() + got, out.end(), silenceByte(buf.format()));
        }
    }
    buf.unlock(region);
    return BgmResult::Ok;
}

BgmResult CSound::play(uint32_t priority, uint32_t flags, uint32_t byte) {
    (void)byte; // the buffer is never lost here, so it never needs filling from byte
    if (!m_buffers[0]) {
        return BgmResult::Fail;
    }
    m_fadeRemaining = 0;
    m_fadeTotal = 0;
    m_fadeMode = 0;
    applyVolume(0);
    m_playing = 1;
    m_priority = priority;
    m_playFlags = flags;
    m_startTime = bgmNow();
    m_pauseTime = 0.0;
    m_pausedTotal = 0.0;
    m_buffers[0]->play((flags & 1) != 0);
    return BgmResult::Ok;
}

BgmResult CSound::stop(int32_t closeFile) {
    m_playing = 0;
    m_paused = 0;
    for (int32_t i = 0; i < m_bufferCount; ++i) {
        if (m_buffers[i]) {
            m_buffers[i]->stop();
            m_buffers[i]->setPosition(0);
        }
    }
    m_fadeMode = 0;
    if (closeFile && m_source && !m_source->m_memory) {
        m_source->close();
    }
    return BgmResult::Ok;
}

BgmResult CSound::applyVolume(int32_t attenuation) {
    if (!m_buffers[0]) {
        return BgmResult::Fail;
    }
    int32_t percent = m_manager ? m_manager->m_musicVolume : 100;
    m_buffers[0]->setVolume(bgmVolumeFor(attenuation, percent));
    return BgmResult::Ok;
}

// CStreamingSound -----------------------------------------------------------------------------

CStreamingSound::~CStreamingSound() = default;

BgmResult CStreamingSound::rebuildBuffers(const BgmFormatRow& row) {
    ScopedLock lock(LOCK_MUSIC);
    m_playing = 0;
    m_buffers[0].reset();
    // Half a second a chunk in the new format, which for tracks of one format is the same size.
    return makeStreamBuffer(this, row.m_format, bgmChunkBytes(row.m_format));
}

BgmResult CStreamingSound::switchTrack(const BgmFormatRow& row, uint32_t byte) {
    ScopedLock lock(LOCK_MUSIC);
    if (!m_source || m_source->m_memory) {
        return BgmResult::Fail;
    }
    if (!m_source->m_file || m_source->m_row.m_offset != row.m_offset) {
        if (m_source->open(m_source->m_path, row) != BgmResult::Ok) {
            return BgmResult::Fail;
        }
    }
    m_source->m_looped = false;
    m_source->m_row = row;
    return m_source->seek(0, byte);
}

BgmResult CStreamingSound::rewind(uint32_t byte) {
    m_nextOffset = 0;
    m_busy = 0;
    if (!m_source || !m_buffers[0]) {
        return BgmResult::Fail;
    }
    if (m_source->m_looped) {
        m_source->seek(1, 0);
    } else {
        m_source->seek(0, byte);
    }
    m_buffers[0]->setPosition(0);
    return BgmResult::Ok;
}

// Creation, the thread and the refill -----------------------------------------------------------

uint32_t bgmChunkBytes(const audio::WaveFormat& format) {
    if (!audio::isPlayableFormat(format)) {
        return 0;
    }
    uint64_t chunk = static_cast<uint64_t>(format.samplesPerSec) * format.blockAlign * 4 / 8;
    chunk -= chunk % format.blockAlign;
    return static_cast<uint32_t>(chunk);
}

BgmResult createBgmStream(SoundManagerInf* manager, std::unique_ptr<CStreamingSound>* out,
                          uint32_t chunk, os::AutoResetEvent* event, const BgmFormatRow& row) {
    if (manager == nullptr || manager->m_mixerReady.load() == nullptr) {
        return BgmResult::NotInitialized;
    }
    auto stream = std::make_unique<CStreamingSound>();
    stream->m_source = std::make_unique<BgmWaveInf>();
    if (stream->m_source->open(manager->m_bgmFilePath, row) != BgmResult::Ok) {
        return BgmResult::Fail;
    }
    return finishStream(manager, out, std::move(stream), chunk, event);
}

BgmResult createBgmStreamFromMemory(SoundManagerInf* manager, std::unique_ptr<CStreamingSound>* out,
                                    uint32_t chunk, os::AutoResetEvent* event,
                                    const BgmFormatRow& row, const uint8_t* data, uint32_t size) {
    if (manager == nullptr || manager->m_mixerReady.load() == nullptr) {
        return BgmResult::NotInitialized;
    }
    if (data == nullptr || !row.m_valid || size < row.m_format.blockAlign) {
        return BgmResult::Fail;
    }
    auto stream = std::make_unique<CStreamingSound>();
    stream->m_source = std::make_unique<BgmWaveInf>();
    stream->m_source->openMemory({data, size}, row);
    return finishStream(manager, out, std::move(stream), chunk, event);
}

uint32_t bgmThread(void* arg) {
    auto* manager = static_cast<SoundManagerInf*>(arg);
    os::AutoResetEvent* event = manager->m_bgmEvent.get();
    if (event == nullptr) {
        return 0;
    }
    for (;;) {
        // The slices only let a quit be seen; a slice that ends without a signal is no wake.
        bool woke = event->wait(std::chrono::milliseconds(250));
        if (manager->m_bgmQuit) {
            break;
        }
        if (!woke) {
            continue;
        }
        CStreamingSound* stream = g_bgmStream;
        if (stream == nullptr) {
            break;
        }
        if (stream->m_playing) {
            stream->m_busy = 1;
            refillBgmStream(stream);
            stream->m_busy = 0;
        }
    }
    return 0;
}

BgmResult refillBgmStream(CStreamingSound* stream) {
    ScopedLock lock(LOCK_MUSIC);
    if (stream == nullptr || !stream->m_buffers[0] || !stream->m_source ||
        stream->m_chunkSize == 0) {
        return BgmResult::Fail;
    }
    audio::Buffer& buf = *stream->m_buffers[0];
    uint32_t play = 0;
    uint32_t write = 0;
    buf.cursors(&play, &write);
    const uint32_t chunk = stream->m_chunkSize;
    const uint32_t next = stream->m_nextOffset;
    if (write - chunk <= next && next < write) {
        return BgmResult::Ok;
    }
    audio::LockedRegion region = buf.lock(next, chunk);
    if (!region.second.empty()) {
        buf.unlock(region);
        return BgmResult::Unexpected;
    }
    readLooping(*stream->m_source, region.first, true);
    buf.unlock(region);
    stream->m_nextOffset = (next + chunk) % stream->m_bufferSize;
    return BgmResult::Ok;
}

// Position, seeking and fades -------------------------------------------------------------------

double getBgmPosition(const CStreamingSound* stream) {
    if (stream == nullptr || !stream->m_source) {
        return 0.0;
    }
    const BgmFormatRow& row = stream->m_source->m_row;
    double elapsed = bgmNow() - (stream->m_startTime + stream->m_pausedTotal);
    double bytesPerSec = static_cast<double>(row.m_format.samplesPerSec) *
                         (row.m_format.bitsPerSample / 8) * row.m_format.channels;
    if (bytesPerSec <= 0.0) {
        return 0.0;
    }
    double end = row.loopEndByte() / bytesPerSec;
    double length = (row.loopEndByte() - row.loopStartByte()) / bytesPerSec;
    if (elapsed >= end) {
        if (length <= 0.0) {
            return end;
        }
        double wraps = std::floor((elapsed - end) / length) + 1.0;
        elapsed -= wraps * length;
        // Rounding can leave the result a hair outside [end - length, end).
        elapsed = std::clamp(elapsed, end - length, end);
    }
    return elapsed;
}

void seekBgm(CStreamingSound* stream, double seconds) {
    ScopedLock lock(LOCK_MUSIC);
    if (stream == nullptr || !stream->m_source || !stream->m_buffers[0]) {
        return;
    }
    stream->m_buffers[0]->stop();
    BgmFormatRow row = stream->m_source->m_row;
    if (stream->rebuildBuffers(row) != BgmResult::Ok) {
        return;
    }
    const audio::WaveFormat& f = row.m_format;
    int64_t frames = floatToInt(static_cast<double>(f.samplesPerSec) * seconds);
    int64_t byte = static_cast<int64_t>(f.bitsPerSample / 8) * frames * f.channels - f.blockAlign;
    uint32_t start = static_cast<uint32_t>(std::clamp<int64_t>(byte, 0, UINT32_MAX));
    stream->rewind(start);
    stream->fillBuffer(0, row.m_loopEnd != 0, start);
    stream->play(stream->m_priority, stream->m_playFlags, start);
    stream->m_startTime -= seconds;
}

void stepBgmFade() {
    CStreamingSound* stream = g_bgmStream;
    if (stream == nullptr || stream->m_fadeMode != 1) {
        return;
    }
    --stream->m_fadeRemaining;
    if (stream->m_fadeRemaining <= 0 || stream->m_fadeTotal <= 0) {
        stream->m_fadeMode = 0;
        stream->m_playing = 0;
        if (stream->m_buffers[0]) {
            stream->m_buffers[0]->stop();
        }
        return;
    }
    stream->applyVolume(
        static_cast<int32_t>(int64_t{stream->m_fadeRemaining} * 5000 / stream->m_fadeTotal) - 5000);
}
