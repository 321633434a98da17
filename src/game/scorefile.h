// The score data: what survives from one run of the program to the next (top-10 tables, spell
// card history, clear and practice records, play time, music heard, endings, achievements),
// kept in scoreqx09.dat in the user folder as a packed and scrambled chain of chunks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/files/bytes.h"
#include "core/files/file.h"

inline constexpr char kScoreFileName[] = "scoreqx09.dat";

// The header.
inline constexpr char kScoreFileMagic[4] = {'Q', 'X', '9', '0'};
inline constexpr uint16_t kScoreFileVersion = 1;
inline constexpr uint32_t kScoreFileFreshWord0c = 256;
inline constexpr size_t kScoreFileHeaderSize = 24;

// The score file's own scrambler pass, used both ways.
inline constexpr uint8_t kScoreScrambleKey = 0x6b;
inline constexpr uint8_t kScoreScrambleStep = 0x35;
inline constexpr uint32_t kScoreScrambleBlock = 0x100;

// Chunks.
inline constexpr uint16_t kChunkVersion = 2;
inline constexpr size_t kChunkHeadSize = 12;
inline constexpr uint32_t kCharaRecordSize = 18464;
inline constexpr uint32_t kStatsRecordSize = 1200;
inline constexpr int32_t kCharaSlotCount = 10; // slots 0-8 by character and shot type, 9 totals
inline constexpr uint32_t kScoreBodySize = kCharaRecordSize * kCharaSlotCount + kStatsRecordSize;

// Sizes in a header above these are refused before anything is allocated.
inline constexpr uint32_t kMaxScoreBodySize = 2u << 20;
inline constexpr uint32_t kMaxScorePackedSize = 2u << 20;

inline constexpr int32_t kScoreDifficultyCount = 6;
inline constexpr int32_t kTopScoreCount = 10;
inline constexpr int32_t kSpellCardCount = 101;
inline constexpr int32_t kPracticeStageCount = 8;
inline constexpr int32_t kScoreNameSize = 9;
inline constexpr int32_t kSpellCardNameSize = 128;
inline constexpr uint32_t kMaxGamesStarted = 9999999;

struct ScoreFileHeader {
    char m_magic[4] = {};
    uint32_t m_fileSize = 0;
    uint16_t m_version = 0;
    uint16_t m_reserved0a = 0;
    uint32_t m_word0c = 0;
    uint32_t m_packedSize = 0;
    uint32_t m_unpackedSize = 0;
};
[[nodiscard]] bool readScoreFileHeader(std::span<const uint8_t> bytes, ScoreFileHeader* out);
void writeScoreFileHeader(const ScoreFileHeader& header, std::span<uint8_t> out);

// The 12-byte head of every chunk: two ASCII letters, version, byte sum, size (head included).
struct ChunkHead {
    char m_tag[2] = {};
    uint16_t m_version = 0;
    uint32_t m_sum = 0;
    uint32_t m_size = 0;

    bool operator==(const ChunkHead&) const = default;
};

struct ScoreEntry {
    int32_t m_score = 0; // units of 10 points
    uint8_t m_stage = 0;
    uint8_t m_continues = 0;
    char m_name[kScoreNameSize] = {};
    uint8_t m_pad = 0;
    int64_t m_date = 0; // seconds since 1970 UTC
    float m_slowdown = 0.0f;
    uint8_t m_reserved[4] = {};

    bool operator==(const ScoreEntry&) const = default;
};

struct SpellCardRecord {
    char m_name[kSpellCardNameSize] = {};
    int32_t m_gameCaptures = 0;
    int32_t m_practiceCaptures = 0;
    int32_t m_gameAttempts = 0;
    int32_t m_practiceAttempts = 0;
    int32_t m_cardId = 0;
    int32_t m_difficulty = 0;
    int32_t m_practiceBest = 0;

    bool operator==(const SpellCardRecord&) const = default;
};

struct PracticeRecord {
    uint32_t m_bestScore = 0;
    uint8_t m_cleared = 0;
    uint8_t m_played = 0;
    uint8_t m_reserved[2] = {};

    bool operator==(const PracticeRecord&) const = default;
};

// Chunk "CR": one character and shot type.
struct ScoreCharaRecord {
    ChunkHead m_head;
    uint32_t m_slot = 0;
    ScoreEntry m_topScores[kScoreDifficultyCount][kTopScoreCount];
    uint8_t m_reserved790[320] = {};
    SpellCardRecord m_spellCards[kSpellCardCount];
    uint32_t m_gamesStarted = 0;
    uint64_t m_playTime = 0; // 1/100 s
    uint32_t m_clears[7] = {};
    uint32_t m_noContinueClears[5] = {};
    PracticeRecord m_practice[kScoreDifficultyCount][kPracticeStageCount];
    uint8_t m_reserved4818[8] = {};

    bool operator==(const ScoreCharaRecord&) const = default;
};

// Chunk "ST": global statistics.
struct ScoreStatsRecord {
    ChunkHead m_head;
    char m_lastName[kScoreNameSize] = {};
    uint8_t m_pad15 = 0;
    uint8_t m_endings[16] = {};
    uint8_t m_musicHeard[34] = {};
    uint64_t m_playTime = 0; // 1/100 s
    uint8_t m_achievements[40] = {};
    uint8_t m_reserved78[88] = {};
    uint16_t m_filler[494] = {};
    uint8_t m_reserved4ac[4] = {};

    bool operator==(const ScoreStatsRecord&) const = default;
};

// The records' exact bytes, head included as it stands (the sum is not recomputed).
void writeCharaRecord(ByteWriter& out, const ScoreCharaRecord& record);
void writeStatsRecord(ByteWriter& out, const ScoreStatsRecord& record);
// Read a whole chunk; the fixed-length names come out NUL-terminated.
[[nodiscard]] bool readCharaRecord(ByteReader& in, ScoreCharaRecord* record);
[[nodiscard]] bool readStatsRecord(ByteReader& in, ScoreStatsRecord* record);

// The sum of the chunk's bytes from offset 8 to size - 1, each unsigned, modulo 2^32; bytes
// past the end of the chunk are not counted.
[[nodiscard]] uint32_t sumChunkBytes(std::span<const uint8_t> chunk, int32_t size);

struct ScoreFileInf {
    // The file image as read (its first 24 bytes are the header), or a fresh 24-byte header.
    FileBuffer m_header;
    // The unpacked body of the file as read, or empty.
    FileBuffer m_body;
    ScoreCharaRecord m_chara[kCharaSlotCount];
    ScoreStatsRecord m_stats;
    // The file on disk was there but not taken whole (unreadable, foreign or damaged).
    bool m_damaged = false;
    // Such a file could not be moved aside: it is left as it is and never replaced.
    bool m_keepOnDisk = false;

    // Builds the defaults, reads scoreqx09.dat from the score folder and parses it; a file
    // that is there but not taken whole is first moved aside (to scoreqx09.dat.bad), so that
    // saving never destroys it. Returns this object.
    ScoreFileInf* loadScoreFile();
    // Takes the file image in m_header apart; a missing, foreign or damaged file keeps the
    // defaults and leaves a fresh header to save with.
    void parseScoreFile();
    // Takes the chunks of an unpacked body; damaged chunks keep their defaults. True when
    // every chunk was taken and the walk reached the body's end.
    bool readScoreChunks(std::span<const uint8_t> body);
    void buildDefaults();

    // The record of a character and shot type (0-2 each), or null.
    [[nodiscard]] ScoreCharaRecord* charaRecord(int32_t character, int32_t shotType);
    // Spell card cardId (0-100) of a slot (0-9), or null.
    [[nodiscard]] SpellCardRecord* spellCardRecord(int32_t slot, int32_t cardId);

    // The body as saved: the ten CR chunks in slot order, then ST, each with its slot and sum
    // brought up to date.
    [[nodiscard]] std::vector<uint8_t> buildScoreBody();
    // The whole file as saved: the header (brought up to date) then the packed, scrambled
    // body. Empty without a header.
    [[nodiscard]] std::vector<uint8_t> buildScoreFileImage();
};

// A file image from a header and an unpacked body: the header's sizes set, the body packed and
// scrambled.
[[nodiscard]] std::vector<uint8_t> packScoreFileImage(ScoreFileHeader header,
                                                      std::span<const uint8_t> body);

// Made and loaded by the start-up loading thread, which hands it over only once loaded:
//   auto score = std::make_unique<ScoreFileInf>(); score->loadScoreFile();
//   g_scoreFile = std::move(score);
// Saved at every game-scene teardown and at exit; the exit path then resets it.
extern std::unique_ptr<ScoreFileInf> g_scoreFile;

// The folder scoreqx09.dat lives in (the user folder); set by start-up before the loading
// thread runs. Until then the file is taken from the executable's folder.
void setScoreFileFolder(const std::string& folder);
[[nodiscard]] std::string scoreFilePath();

// A music room track (its music-heard number) as heard; numbers outside the record are
// ignored. The music commands call it through their heard hook.
void markMusicHeard(int32_t track);

// Writes g_scoreFile to scoreqx09.dat: 0 done, -1 failed or nothing to save. The old file
// stays whole unless the new one was written completely.
[[nodiscard]] int32_t saveScoreFile();
