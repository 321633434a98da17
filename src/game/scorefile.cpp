/*
 * Loads and saves the score file, a plain header followed by a body that is compressed and then
 * scrambled. Loading first fills the records with defaults, then checks the header, unpacks the
 * body and replaces a record only when its chunk passes the checks. Saving turns the records back
 * into summed chunks, packs them behind the header kept since the load, and writes the result
 * through the open, write and close calls. A load therefore has to come before a save, because
 * without that kept header there is no image to write. Both directions run the same transfer
 * templates.
 */
#include "game/scorefile.h"

#include <algorithm>
#include <cstring>

#include "core/app/thread.h"
#include "core/files/codec.h"
#include "core/log/log.h"
#include "core/maths/rng.h"
#include "core/util/buffer.h"
#include "platform/os/os.h"

std::unique_ptr<ScoreFileInf> g_scoreFile;

namespace {

// With the file's name and the reason.
constexpr char kScoreWriteError[] = "error : スコアファイルが書き込めない: %s (%s)\n";

// Empty means that scoreFilePath gives the bare file name.
std::string g_scoreFolder;

// One field walk serves both directions, so the reader and the writer cannot disagree on the
// layout. Out takes values, In takes references to fill.
struct Out {
    ByteWriter& w;
    void u8(uint8_t v) { w.u8(v); }
    void u16(uint16_t v) { w.u16(v); }
    void u32(uint32_t v) { w.u32(v); }
    void i32(int32_t v) { w.i32(v); }
    // The low word goes first: 0x0000000100000002 is written as 2, then 1. In::u64 reads the
    // halves in the same order.
    void u64(uint64_t v) {
        w.u32(static_cast<uint32_t>(v));
        w.u32(static_cast<uint32_t>(v >> 32));
    }
    void i64(int64_t v) { u64(static_cast<uint64_t>(v)); }
    void f32(float v) { w.f32(v); }
    void bytes(const void* data, size_t count) { w.bytes(data, count); }
};

struct In {
    ByteReader& r;
    void u8(uint8_t& v) { v = r.u8(); }
    void u16(uint16_t& v) { v = r.u16(); }
    void u32(uint32_t& v) { v = r.u32(); }
    void i32(int32_t& v) { v = r.i32(); }
    void u64(uint64_t& v) {
        uint64_t lo = r.u32();
        uint64_t hi = r.u32();
        // The shift binds tighter than the or, and hi is already 64 bits wide, so its bits are not
        // lost by the shift.
        v = lo | hi << 32;
    }
    void i64(int64_t& v) {
        uint64_t u = 0;
        u64(u);
        v = static_cast<int64_t>(u);
    }
    void f32(float& v) { v = r.f32(); }
    void bytes(void* data, size_t count) { r.bytes(data, count); }
};

// The order of the calls is the layout on disk. Header is deduced as const when writing and as
// mutable when reading, which lets one body serve both.
template <typename Io, typename Header>
void transferFileHeader(Io& io, Header& h) {
    io.bytes(h.m_magic, sizeof h.m_magic);
    io.u32(h.m_fileSize);
    io.u16(h.m_version);
    io.u16(h.m_reserved0a);
    io.u32(h.m_word0c);
    io.u32(h.m_packedSize);
    io.u32(h.m_unpackedSize);
}

// The sum has to stay at bytes 4 to 7 of a chunk: appendChunk patches it there, and sumChunkBytes
// starts counting at byte 8, which is m_size.
template <typename Io, typename Head>
void transferHead(Io& io, Head& head) {
    io.bytes(head.m_tag, sizeof head.m_tag);
    io.u16(head.m_version);
    io.u32(head.m_sum);
    io.u32(head.m_size);
}

template <typename Io, typename Entry>
void transferEntry(Io& io, Entry& e) {
    io.i32(e.m_score);
    io.u8(e.m_stage);
    io.u8(e.m_continues);
    io.bytes(e.m_name, sizeof e.m_name);
    io.u8(e.m_pad);
    io.i64(e.m_date);
    io.f32(e.m_slowdown);
    io.bytes(e.m_reserved, sizeof e.m_reserved);
}

template <typename Io, typename Card>
void transferSpellCard(Io& io, Card& c) {
    io.bytes(c.m_name, sizeof c.m_name);
    io.i32(c.m_gameCaptures);
    io.i32(c.m_practiceCaptures);
    io.i32(c.m_gameAttempts);
    io.i32(c.m_practiceAttempts);
    io.i32(c.m_cardId);
    io.i32(c.m_difficulty);
    io.i32(c.m_practiceBest);
}

// The record carries its own slot, so the reader places it by m_slot and not by its position in
// the file. Reserved bytes are moved as well, so what was read goes back out on the next save.
template <typename Io, typename Chara>
void transferChara(Io& io, Chara& r) {
    transferHead(io, r.m_head);
    io.u32(r.m_slot);
    for (auto& table : r.m_topScores) {
        for (auto& entry : table) {
            transferEntry(io, entry);
        }
    }
    io.bytes(r.m_reserved790, sizeof r.m_reserved790);
    for (auto& card : r.m_spellCards) {
        transferSpellCard(io, card);
    }
    io.u32(r.m_gamesStarted);
    io.u64(r.m_playTime);
    for (auto& n : r.m_clears) {
        io.u32(n);
    }
    for (auto& n : r.m_noContinueClears) {
        io.u32(n);
    }
    for (auto& row : r.m_practice) {
        for (auto& p : row) {
            io.u32(p.m_bestScore);
            io.u8(p.m_cleared);
            io.u8(p.m_played);
            io.bytes(p.m_reserved, sizeof p.m_reserved);
        }
    }
    io.bytes(r.m_reserved4818, sizeof r.m_reserved4818);
}

template <typename Io, typename Stats>
void transferStats(Io& io, Stats& r) {
    transferHead(io, r.m_head);
    io.bytes(r.m_lastName, sizeof r.m_lastName);
    io.u8(r.m_pad15);
    io.bytes(r.m_endings, sizeof r.m_endings);
    io.bytes(r.m_musicHeard, sizeof r.m_musicHeard);
    io.u64(r.m_playTime);
    io.bytes(r.m_achievements, sizeof r.m_achievements);
    io.bytes(r.m_reserved78, sizeof r.m_reserved78);
    for (auto& w : r.m_filler) {
        io.u16(w);
    }
    io.bytes(r.m_reserved4ac, sizeof r.m_reserved4ac);
}

// A name read from the file may fill its array without a terminator. N comes from the array type,
// so a pointer cannot be passed by mistake.
template <size_t N>
void terminate(char (&text)[N]) {
    text[N - 1] = '\0';
}

// m_size counts the whole chunk, head included, since the reader steps by it from one head to the
// next. m_sum is left for appendChunk to fill.
void setTag(ChunkHead* head, const char* tag, uint32_t size) {
    head->m_tag[0] = tag[0];
    head->m_tag[1] = tag[1];
    head->m_version = kChunkVersion;
    head->m_size = size;
}

bool hasTag(const ChunkHead& head, const char* tag) {
    return head.m_tag[0] == tag[0] && head.m_tag[1] == tag[1];
}

FileBuffer allocateBuffer(uint32_t size) {
    FileBuffer out;
    out.data = allocateBytes(size);
    out.size = out.data ? size : 0;
    return out;
}

// The three size fields are filled later by packScoreFileImage. If the allocation fails the empty
// buffer is returned, and a later save ends with -1.
FileBuffer freshHeader() {
    FileBuffer out = allocateBuffer(kScoreFileHeaderSize);
    if (!out) {
        return out;
    }
    ScoreFileHeader header;
    std::memcpy(header.m_magic, kScoreFileMagic, sizeof header.m_magic);
    header.m_version = kScoreFileVersion;
    header.m_word0c = kScoreFileFreshWord0c;
    writeScoreFileHeader(header, out.bytes());
    return out;
}

// Writes a record as a chunk with its byte sum brought up to date in both the bytes and the
// record's head.
template <typename Record, typename Write>
void appendChunk(ByteWriter& out, Record& record, uint32_t size, Write write) {
    // The record is first written with whatever sum it held before. That does no harm, as the sum
    // skips the first 8 bytes and is then patched over the old value. The size passed must be the
    // number of bytes the writer produces, because the reader sums over that same count.
    size_t start = out.size();
    write(out, record);
    record.m_head.m_sum = sumChunkBytes(std::span(out.bytes()).subspan(start), size);
    out.patchU32(start + 4, record.m_head.m_sum);
}

} // namespace

bool readScoreFileHeader(std::span<const uint8_t> bytes, ScoreFileHeader* out) {
    ByteReader in(bytes);
    In io{in};
    transferFileHeader(io, *out);
    return in.ok();
}

// Copies no more than out can hold, so a shorter span receives only the start of the header.
void writeScoreFileHeader(const ScoreFileHeader& header, std::span<uint8_t> out) {
    ByteWriter w;
    Out io{w};
    transferFileHeader(io, header);
    std::memcpy(out.data(), w.bytes().data(), std::min(out.size(), w.size()));
}

void writeCharaRecord(ByteWriter& out, const ScoreCharaRecord& record) {
    Out io{out};
    transferChara(io, record);
}

void writeStatsRecord(ByteWriter& out, const ScoreStatsRecord& record) {
    Out io{out};
    transferStats(io, record);
}

// The record is filled before the result is known. On false it may hold a mix of values, so
// callers read into a temporary and copy only on success.
bool readCharaRecord(ByteReader& in, ScoreCharaRecord* record) {
    In io{in};
    transferChara(io, *record);
    for (auto& table : record->m_topScores) {
        for (auto& entry : table) {
            terminate(entry.m_name);
        }
    }
    for (auto& card : record->m_spellCards) {
        terminate(card.m_name);
    }
    return in.ok();
}

bool readStatsRecord(ByteReader& in, ScoreStatsRecord* record) {
    In io{in};
    transferStats(io, *record);
    terminate(record->m_lastName);
    return in.ok();
}

// Skips tag, version and the sum itself, but covers the size field. A 12-byte chunk ending in 1,
// 2, 3, 4 gives 10. A size of 8 or less, negative ones included, gives 0, and a size beyond the
// span is cut to the span.
uint32_t sumChunkBytes(std::span<const uint8_t> chunk, int32_t size) {
    size_t end = size > 0 ? std::min(static_cast<size_t>(size), chunk.size()) : 0;
    uint32_t sum = 0;
    for (size_t i = 8; i < end; ++i) {
        sum += chunk[i];
    }
    return sum;
}

void ScoreFileInf::buildDefaults() {
    m_header = {};
    m_body = {};
    for (auto& record : m_chara) {
        record = ScoreCharaRecord{};
    }
    m_stats = ScoreStatsRecord{};

    setTag(&m_stats.m_head, "ST", kStatsRecordSize);
    // Eight spaces and the terminator make the 9 bytes.
    std::memcpy(m_stats.m_lastName, "        ", 9);
    for (auto& w : m_stats.m_filler) {
        // Each word takes a draw from the shared g_gameRng, with the lock held for that draw
        // alone.
        ScopedLock lock(LOCK_RNG);
        w = rngNext16(&g_gameRng);
    }

    for (auto& record : m_chara) {
        setTag(&record.m_head, "CR", kCharaRecordSize);
        for (auto& table : record.m_topScores) {
            for (int32_t k = 0; k < kTopScoreCount; ++k) {
                ScoreEntry& entry = table[k];
                // Rank 0 gets 100000 and rank 3 gets 70000, so a default table is already sorted
                // from high to low.
                entry.m_score = 100000 - 10000 * k;
                entry.m_stage = 1;
                entry.m_continues = 0;
                std::memcpy(entry.m_name, "--------", 9);
            }
        }
        for (int32_t j = 0; j < kSpellCardCount; ++j) {
            record.m_spellCards[j].m_cardId = j;
            // The first 88 cards cycle through difficulties 0 to 3, so card 5 gets 1 and card 87
            // gets 3. Cards from 88 on get 4.
            record.m_spellCards[j].m_difficulty = j < 88 ? j % 4 : 4;
        }
    }
}

// Defaults come first because parsing only overwrites records that pass; the others keep their
// defaults. The object is returned even when the file was missing or damaged.
ScoreFileInf* ScoreFileInf::loadScoreFile() {
    buildDefaults();
    std::string path = scoreFilePath();
    uint32_t size = 0;
    m_header = readFileWhole(path.c_str(), &size, 1);
    parseScoreFile();
    // When the unreadable file could not be kept, the flag makes saveScoreFile refuse to write, so
    // the only copy is not replaced by defaults.
    if (m_damaged && keepUnreadableFile(path.c_str()) == KeptFile::Failed) {
        m_keepOnDisk = true;
    }
    return this;
}

// On entry m_header holds the whole file, not just its header. The steps depend on each other:
// identify the header, check its sizes, descramble, decompress, then walk the chunks.
void ScoreFileInf::parseScoreFile() {
    m_body = {};
    // Until the whole file has been taken; a missing one is told apart when it is moved.
    m_damaged = true;
    ScoreFileHeader header;
    bool ours = m_header && readScoreFileHeader(m_header.bytes(), &header) &&
                std::memcmp(header.m_magic, kScoreFileMagic, sizeof header.m_magic) == 0 &&
                header.m_version == kScoreFileVersion;
    if (!ours) {
        // Foreign, old or no file: start from a fresh header so that the next save still works.
        m_header = freshHeader();
        return;
    }
    // The sizes come from the file: check them against what was read before using them.
    uint32_t available = m_header.size - static_cast<uint32_t>(kScoreFileHeaderSize);
    // The subtraction above relies on the header having been read in full. With 500 bytes after
    // the header, a packed size of 600 is refused here. The cap on the unpacked size bounds the
    // allocation below. On this return the header stays in m_header, so a save can still use it.
    if (header.m_packedSize > available || header.m_packedSize > kMaxScorePackedSize ||
        header.m_unpackedSize == 0 || header.m_unpackedSize > kMaxScoreBodySize) {
        debugLog("error : %s is damaged\r\n", kScoreFileName);
        return;
    }
    // This is a view into m_header, so descrambling changes that buffer in place but leaves the
    // header bytes alone.
    std::span<uint8_t> packed = m_header.bytes().subspan(kScoreFileHeaderSize, header.m_packedSize);
    descrambleData(packed, kScoreScrambleKey, kScoreScrambleStep, kScoreScrambleBlock,
                   header.m_packedSize);
    m_body = allocateBuffer(header.m_unpackedSize);
    if (!m_body) {
        return;
    }
    // The size becomes what was really unpacked, so the walk sees no unfilled bytes. A body
    // shorter than announced still yields its good chunks, but the file counts as damaged.
    m_body.size = static_cast<uint32_t>(lzssDecompress(packed, m_body.bytes()));
    const bool whole = readScoreChunks(m_body.bytes());
    m_damaged = !whole || m_body.size != header.m_unpackedSize;
}

// True only if each chunk met was taken and the walk ended exactly at the end of the body. A
// record without a chunk keeps its default and does not make the result false. If two chunks name
// the same slot, the later one wins.
bool ScoreFileInf::readScoreChunks(std::span<const uint8_t> body) {
    bool whole = true;
    size_t pos = 0;
    while (pos < body.size()) {
        size_t remaining = body.size() - pos;
        ChunkHead head;
        // The span is cut at the end of the body, so a leftover too short for a head fails the
        // read and ends the walk with pos short of the end.
        ByteReader headReader(body.subspan(pos, std::min(remaining, kChunkHeadSize)));
        In io{headReader};
        transferHead(io, head);
        if (!headReader.ok()) {
            break;
        }
        bool isChara = hasTag(head, "CR");
        bool isStats = hasTag(head, "ST");
        // An unknown tag, or a size that cannot be stepped over, ends the walk.
        if ((!isChara && !isStats) || head.m_size < kChunkHeadSize || head.m_size > remaining) {
            break;
        }
        bool taken = false;
        std::span<const uint8_t> chunk = body.subspan(pos, head.m_size);
        uint32_t expected = isChara ? kCharaRecordSize : kStatsRecordSize;
        // A known tag with a wrong version, size or sum is only skipped: pos still moves on by the
        // chunk's own size, so later chunks can load.
        if (head.m_version == kChunkVersion && head.m_size == expected &&
            sumChunkBytes(chunk, static_cast<int32_t>(expected)) == head.m_sum) {
            ByteReader in(chunk);
            if (isChara) {
                auto record = std::make_unique<ScoreCharaRecord>();
                // The slot comes from the file and is used as an index, so it is checked first.
                // The temporary keeps a failed read out of m_chara.
                if (readCharaRecord(in, record.get()) && record->m_slot < kCharaSlotCount) {
                    m_chara[record->m_slot] = *record;
                    taken = true;
                }
            } else {
                auto record = std::make_unique<ScoreStatsRecord>();
                if (readStatsRecord(in, record.get())) {
                    m_stats = *record;
                    taken = true;
                }
            }
        }
        whole = whole && taken;
        pos += head.m_size;
    }
    return whole && pos == body.size();
}

// Three shot types per character: character 2 with shot type 1 is slot 7. The pointer leads into
// m_chara, so changes made through it go out with the next save.
ScoreCharaRecord* ScoreFileInf::charaRecord(int32_t character, int32_t shotType) {
    if (character < 0 || character > 2 || shotType < 0 || shotType > 2) {
        return nullptr;
    }
    return &m_chara[character * 3 + shotType];
}

SpellCardRecord* ScoreFileInf::spellCardRecord(int32_t slot, int32_t cardId) {
    if (slot < 0 || slot >= kCharaSlotCount || cardId < 0 || cardId >= kSpellCardCount) {
        return nullptr;
    }
    return &m_chara[slot].m_spellCards[cardId];
}

std::vector<uint8_t> ScoreFileInf::buildScoreBody() {
    ByteWriter out;
    for (int32_t i = 0; i < kCharaSlotCount; ++i) {
        // buildDefaults does not number the records, and the reader places them by this field, so
        // it is set from the index before writing.
        m_chara[i].m_slot = static_cast<uint32_t>(i);
        appendChunk(out, m_chara[i], kCharaRecordSize, writeCharaRecord);
    }
    appendChunk(out, m_stats, kStatsRecordSize, writeStatsRecord);
    return out.take();
}

// Compresses first and scrambles second, the reverse of parseScoreFile. A body of 1000 bytes that
// packs to 400 gives an unpacked size of 1000, a packed size of 400 and a file size of 400 plus
// the header. The header is taken by value, so the caller's copy keeps its old sizes.
std::vector<uint8_t> packScoreFileImage(ScoreFileHeader header, std::span<const uint8_t> body) {
    std::vector<uint8_t> packed = lzssCompress(body);
    header.m_unpackedSize = static_cast<uint32_t>(body.size());
    header.m_packedSize = static_cast<uint32_t>(packed.size());
    header.m_fileSize = header.m_packedSize + static_cast<uint32_t>(kScoreFileHeaderSize);
    scrambleData(packed, kScoreScrambleKey, kScoreScrambleStep, kScoreScrambleBlock,
                 header.m_packedSize);
    std::vector<uint8_t> image(kScoreFileHeaderSize);
    writeScoreFileHeader(header, image);
    image.insert(image.end(), packed.begin(), packed.end());
    return image;
}

// Returns an empty vector when there is no usable header. It also changes the object: slots, chunk
// sums and the kept header are brought up to date, even if the file is not written afterwards.
std::vector<uint8_t> ScoreFileInf::buildScoreFileImage() {
    ScoreFileHeader header;
    if (!m_header || !readScoreFileHeader(m_header.bytes(), &header)) {
        return {};
    }
    std::vector<uint8_t> body = buildScoreBody();
    std::vector<uint8_t> image = packScoreFileImage(header, body);
    // The kept header follows the file it now describes.
    std::memcpy(m_header.data.get(), image.data(), kScoreFileHeaderSize);
    return image;
}

void setScoreFileFolder(const std::string& folder) {
    g_scoreFolder = folder;
}

std::string scoreFilePath() {
    if (g_scoreFolder.empty()) {
        return kScoreFileName;
    }
    std::string path = g_scoreFolder;
    // back() needs a non-empty string, which the early return above ensures. A folder given as
    // "saves" or "saves/" leads to the same path.
    if (path.back() != '/') {
        path += '/';
    }
    return path + kScoreFileName;
}

// Ignores a track outside the array, or a call made before g_scoreFile exists. The mark is only in
// memory until saveScoreFile runs.
void markMusicHeard(int32_t track) {
    if (g_scoreFile == nullptr || track < 0 ||
        track >= static_cast<int32_t>(sizeof g_scoreFile->m_stats.m_musicHeard)) {
        return;
    }
    g_scoreFile->m_stats.m_musicHeard[track] = 1;
}

// Returns 0 once the file is written and closed, and -1 in the other cases. The records in memory
// stay usable after a failure, so a later call can try again.
int32_t saveScoreFile() {
    if (!g_scoreFile) {
        return -1;
    }
    std::vector<uint8_t> image = g_scoreFile->buildScoreFileImage();
    if (image.empty()) {
        return -1;
    }
    std::string path = scoreFilePath();
    if (g_scoreFile->m_keepOnDisk) {
        logErrorPrintf(&g_log, "error : %s is left as it is: the scores are not saved\r\n",
                       path.c_str());
        return -1;
    }
    if (openWriteFile(path.c_str()) != 0) {
        logErrorPrintf(&g_log, kScoreWriteError, path.c_str(), os::lastErrorText().c_str());
        return -1;
    }
    // A short write stops the writing; the close then keeps the old file.
    bool written =
        writeOpenFile(image.data(), kScoreFileHeaderSize) &&
        writeOpenFile(image.data() + kScoreFileHeaderSize, image.size() - kScoreFileHeaderSize);
    // Taken before the close, which may replace the last error with its own. The message below
    // uses this text for a failed write and asks again for a failed close.
    const std::string reason = os::lastErrorText();
    int32_t closed = closeOpenFile();
    if (!written || closed != 0) {
        logErrorPrintf(&g_log, kScoreWriteError, path.c_str(),
                       (written ? os::lastErrorText() : reason).c_str());
        return -1;
    }
    return 0;
}
