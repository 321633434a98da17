/*
 * Checks how score data is saved to and loaded from disk, down to the exact bytes, with intact,
 * damaged and unwritable files. Most tests share a fixture that points the score file folder at a
 * new temporary folder and clears the global g_scoreFile and log afterwards. Expected data takes
 * one path: defaults are built, a header is made, marked values are filled in, and the records
 * become a body that is packed into a file image. Damage tests change the body before packing or
 * the image after it, then load the result and tell file data from defaults by the marked values.
 * A save needs both g_scoreFile and its header, so tests load or parse before they save.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "core/log/log.h"
#include "core/sound/sound.h"
#include "game/game_system.h"
#include "game/scorefile.h"
#include "param_name.h"
#include "without_rights.h"

namespace {

namespace fs = std::filesystem;

// The body is ten character records of 18464 bytes and then the stats record, which so starts at
// 184640; its 1200 bytes bring the body to 185840.
constexpr size_t kStatsOffset = size_t{kCharaRecordSize} * kCharaSlotCount;

std::vector<uint8_t> readBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeBytes(const fs::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

// Writes the low byte first, as the file stores its words: 18464 (0x4820) becomes 20 48 00 00. The
// caller must leave four bytes from offset on.
void putU32(std::vector<uint8_t>& bytes, size_t offset, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        bytes[offset + i] = static_cast<uint8_t>(v >> (8 * i));
    }
}

// Gives the chunk at offset a correct byte sum again after an edit.
void resum(std::vector<uint8_t>& body, size_t offset, uint32_t size) {
    // The sum is stored at byte 4 of the chunk and covers it from byte 8 on, so writing it does
    // not change the value it must match. The span runs to the end of the body; size is what ends
    // the sum at this chunk.
    putU32(body, offset + 4,
           sumChunkBytes(std::span(body).subspan(offset), static_cast<int32_t>(size)));
}

// Sets the magic, the version and the word at 0x0c, which a test can choose to see whether it
// survives a load and a save.
ScoreFileHeader freshHeaderFields(uint32_t word0c = kScoreFileFreshWord0c) {
    ScoreFileHeader header;
    std::memcpy(header.m_magic, kScoreFileMagic, 4);
    header.m_version = kScoreFileVersion;
    header.m_word0c = word0c;
    return header;
}

// Values in every kind of field, different in every slot, so that a record taken from the
// file can be told from its default.
void fillRecords(ScoreFileInf& score) {
    for (int32_t slot = 0; slot < kCharaSlotCount; ++slot) {
        ScoreCharaRecord& r = score.m_chara[slot];
        r.m_gamesStarted = 100 + slot;
        // The high half is the slot and the low half 17, so a swapped or lost half shows: slot 5
        // is written as the words 17 and 5.
        r.m_playTime = 0x100000000ull * slot + 17;
        // Rank 3 is filled and the other ranks keep their defaults, which lets tests check ranks 0
        // and 9 against the default scores.
        ScoreEntry& e = r.m_topScores[slot % 6][3];
        e.m_score = 123456 + slot;
        e.m_stage = 7;
        e.m_continues = 2;
        // Nine bytes are six letters, the two written nulls and the null that ends the literal, so
        // the whole name field is set.
        std::memcpy(e.m_name, "PLAYER\0\0", 9);
        // A negative date shows that the sign reaches the upper half: slot 5 gives -10, stored as
        // 0xfffffff6 and 0xffffffff.
        e.m_date = -5 - slot;
        e.m_slowdown = 1.25f;
        // Slots 0 to 9 give cards 0 to 90, inside the 101 cards of a record.
        SpellCardRecord& c = r.m_spellCards[slot * 10];
        // Bytes above 0x7f check that names are stored as raw bytes. The space also ends the last
        // hex escape, which would otherwise take in the c and a of the word after it.
        std::strcpy(c.m_name, "\x95\x84\x88\xf3 card");
        c.m_gameCaptures = 1;
        c.m_practiceAttempts = 9;
        c.m_practiceBest = 5550;
        r.m_clears[4] = 3;
        r.m_noContinueClears[4] = 1;
        r.m_practice[2][slot % 8] = {.m_bestScore = 77777, .m_cleared = 1, .m_played = 4};
    }
    std::memcpy(score.m_stats.m_lastName, "ABCDEFGH", 9);
    score.m_stats.m_endings[3] = 1;
    // Index 33 is the last track the record holds, so a field written one entry short would show.
    score.m_stats.m_musicHeard[33] = 1;
    score.m_stats.m_playTime = 777;
    score.m_stats.m_achievements[39] = 1;
}

// Defaults with a fresh header, then filled.
std::unique_ptr<ScoreFileInf> filledScoreFile() {
    auto score = std::make_unique<ScoreFileInf>();
    score->buildDefaults();
    // Nothing has been read from disk here, so this call makes the fresh header; without a header
    // saveScoreFile returns -1.
    score->parseScoreFile();
    fillRecords(*score);
    return score;
}

// Gives each test a folder of its own and a clean log. The score file, its folder setting and the
// log are globals, so whatever a test leaves in them has to be cleared for the next one.
class ScoreFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        resetLogForTest();
        // mkdtemp writes the chosen name over the X characters, so the pattern must be a writable
        // array and not a pointer to a literal.
        char pattern[] = "/tmp/qx_score_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_folder = pattern;
        setScoreFileFolder(m_folder.string());
    }
    void TearDown() override {
        g_scoreFile.reset();
        setScoreFileFolder("");
        fs::remove_all(m_folder);
        resetLogForTest();
    }

    fs::path filePath() const { return m_folder / kScoreFileName; }

    // Loads the file on disk into g_scoreFile, as start-up does.
    ScoreFileInf& load() {
        // The old object is destroyed here, so a reference from an earlier load no longer holds.
        // Tests that compare before and after move g_scoreFile out first.
        g_scoreFile = std::make_unique<ScoreFileInf>();
        g_scoreFile->loadScoreFile();
        return *g_scoreFile;
    }

    fs::path m_folder;
};

TEST_F(ScoreFileTest, FreshInstallHasTheDefaultTables) {
    ScoreFileInf& score = load();
    for (const ScoreCharaRecord& r : score.m_chara) {
        EXPECT_EQ(r.m_head, (ChunkHead{{'C', 'R'}, 2, 0, 18464}));
        for (const auto& table : r.m_topScores) {
            for (int k = 0; k < 10; ++k) {
                // Falls by 10000 a rank, from 100000 at rank 0 to 10000 at rank 9.
                EXPECT_EQ(table[k].m_score, 100000 - 10000 * k);
                EXPECT_EQ(table[k].m_stage, 1);
                EXPECT_STREQ(table[k].m_name, "--------");
            }
        }
        EXPECT_EQ(r.m_spellCards[0].m_cardId, 0);
        // Card 87 is 4 * 21 + 3, the last of the rows that hold one id for each of four
        // difficulties; card 88 lies past them and has difficulty 4.
        EXPECT_EQ(r.m_spellCards[87].m_difficulty, 3);
        EXPECT_EQ(r.m_spellCards[88].m_difficulty, 4);
        EXPECT_EQ(r.m_spellCards[100].m_cardId, 100);
    }
    EXPECT_EQ(score.m_stats.m_head, (ChunkHead{{'S', 'T'}, 2, 0, 1200}));
    EXPECT_STREQ(score.m_stats.m_lastName, "        ");
    // A fresh header to save with.
    ASSERT_EQ(score.m_header.size, 24u);
    EXPECT_EQ(std::memcmp(score.m_header.data.get(), "QX90", 4), 0);
    EXPECT_EQ(*readU32At(score.m_header.bytes(), 0x0c), 256u);
}

TEST_F(ScoreFileTest, RecordsHaveTheirExactBytes) {
    auto score = filledScoreFile();
    ScoreCharaRecord& r = score->m_chara[5];
    // The record is written directly here, without buildScoreBody, which would have put the slot
    // number in.
    r.m_slot = 5;
    r.m_clears[6] = 0x66;
    r.m_practice[5][7] = {.m_bestScore = 0xabcdef, .m_cleared = 1, .m_played = 2};
    r.m_spellCards[100].m_practiceBest = 0x5151;

    ByteWriter cw;
    writeCharaRecord(cw, r);
    const std::vector<uint8_t>& cr = cw.bytes();
    ASSERT_EQ(cr.size(), 18464u);
    // Past the 16-byte head come tables of ten 32-byte entries. Slot 5 filled table 5, rank 3, so
    // the entry is number 53 and starts at 16 + 1696 = 1712.
    const size_t entry = 0x10 + (5 * 10 + 3) * 32;
    struct Field {
        size_t offset;
        uint32_t value;
    };
    // Each offset is read as a little-endian word, so small fields are checked together: the bytes
    // 07 02 50 4c at entry + 4 read as 0x4c500207. Cards start at 0x8d0 and take 156 bytes each,
    // so 101 of them end at 0x465c, where the count of games started follows (100 + slot 5 = 105).
    const Field charaFields[] = {
        {0x00, 0x00025243}, // "CR", version 2
        {0x08, 18464},
        {0x0c, 5},
        {0x10, 100000},
        {entry, 123461},
        {entry + 4, 0x4c500207}, // stage 7, continues 2, "PL"
        {entry + 16, 0xfffffff6},
        {entry + 20, 0xffffffff}, // date -10
        {entry + 24, 0x3fa00000}, // slowdown 1.25
        {0x8d0 + 50 * 156 + 128, 1},
        {0x8d0 + 50 * 156 + 140, 9},
        {0x8d0 + 50 * 156 + 144, 50},
        {0x8d0 + 100 * 156 + 152, 0x5151},
        {0x465c, 105},
        {0x4660, 17},
        {0x4664, 5}, // play time, both halves
        {0x4678, 3},
        {0x4680, 0x66},
        {0x4694, 1},
        {0x4698 + (5 * 8 + 7) * 8, 0xabcdef},
        {0x4698 + (5 * 8 + 7) * 8 + 4, 0x0201},
    };
    for (const Field& f : charaFields) {
        EXPECT_EQ(*readU32At(cr, f.offset), f.value) << "CR offset 0x" << std::hex << f.offset;
    }
    // Nine bytes are the four high bytes and the five of " card", without the terminator.
    EXPECT_EQ(std::memcmp(&cr[0x8d0 + 50 * 156], "\x95\x84\x88\xf3 card", 9), 0);

    ScoreStatsRecord& st = score->m_stats;
    // The first and last filler entries are marked to pin both ends: two bytes each from 0xd0 put
    // entry 493 at 0xd0 + 986 = 0x4aa.
    st.m_filler[0] = 0x1234;
    st.m_filler[493] = 0xbeef;
    ByteWriter sw;
    writeStatsRecord(sw, st);
    const std::vector<uint8_t>& sb = sw.bytes();
    ASSERT_EQ(sb.size(), 1200u);
    // Some reads start inside a field on purpose. The word at 0x13 holds the eighth letter of the
    // last name, 0x48, and shows that its terminator and the bytes up to 0x16 are zero.
    const Field statsFields[] = {
        {0x00, 0x00025453}, {0x08, 1200},   {0x0c, 0x44434241},
        {0x13, 0x00000048}, {0x16 + 3, 1},  {0x48, 777},
        {0x4c, 0},          {0x50 + 39, 1}, {0xd0, 0x1234 | uint32_t{st.m_filler[1]} << 16},
        {0x4aa, 0xbeef},
    };
    for (const Field& f : statsFields) {
        EXPECT_EQ(*readU32At(sb, f.offset), f.value) << "ST offset 0x" << std::hex << f.offset;
    }
    // Compared as one byte, because the last track flag is at 0x47 and a word read there would
    // take in the play time that starts at 0x48.
    EXPECT_EQ(sb[0x26 + 33], 1);
}

TEST_F(ScoreFileTest, ByteSumsCoverTheChunkFromOffsetEight) {
    std::vector<uint8_t> chunk(20, 0xff);
    // The first eight bytes, which hold the tag, version and sum, are left out: 20 - 8 = 12 bytes
    // of 255 make 3060.
    EXPECT_EQ(sumChunkBytes(chunk, 20), 12u * 255);
    EXPECT_EQ(sumChunkBytes(chunk, 16), 8u * 255);
    EXPECT_EQ(sumChunkBytes(chunk, 4000), 12u * 255); // never past the chunk
    EXPECT_EQ(sumChunkBytes(chunk, -1), 0u);

    auto score = filledScoreFile();
    std::vector<uint8_t> body = score->buildScoreBody();
    ASSERT_EQ(body.size(), 185840u);
    // Runs one past the character slots, so that the last turn checks the stats chunk.
    for (int32_t i = 0; i <= kCharaSlotCount; ++i) {
        size_t offset = size_t{kCharaRecordSize} * i;
        uint32_t size = i < kCharaSlotCount ? kCharaRecordSize : kStatsRecordSize;
        uint32_t sum = sumChunkBytes(std::span(body).subspan(offset), static_cast<int32_t>(size));
        EXPECT_EQ(*readU32At(body, offset + 4), sum) << "chunk " << i;
        // Without this, a body whose sums and contents were all zero would pass the comparison
        // above.
        EXPECT_NE(sum, 0u);
        if (i < kCharaSlotCount) {
            EXPECT_EQ(*readU32At(body, offset + 12), static_cast<uint32_t>(i)); // slot rewritten
            // Building the body also stores the sum in the record in memory; whole records can
            // then be compared with loaded ones, heads included.
            EXPECT_EQ(score->m_chara[i].m_head.m_sum, sum);
        }
    }
}

TEST_F(ScoreFileTest, SavedFileLoadsBackAndSavesByteIdentical) {
    g_scoreFile = std::make_unique<ScoreFileInf>();
    g_scoreFile->loadScoreFile(); // no file yet
    fillRecords(*g_scoreFile);
    ASSERT_EQ(saveScoreFile(), 0);
    std::vector<uint8_t> first = readBytes(filePath());
    // Kept by moving it out, since load() replaces g_scoreFile.
    auto saved = std::move(g_scoreFile);

    ScoreFileInf& loaded = load();
    for (int32_t i = 0; i < kCharaSlotCount; ++i) {
        EXPECT_EQ(loaded.m_chara[i], saved->m_chara[i]) << "slot " << i;
    }
    EXPECT_EQ(loaded.m_stats, saved->m_stats);
    ASSERT_EQ(saveScoreFile(), 0);
    EXPECT_EQ(readBytes(filePath()), first);

    ScoreFileHeader header;
    ASSERT_TRUE(readScoreFileHeader(first, &header));
    EXPECT_EQ(header.m_word0c, 256u);
    EXPECT_EQ(header.m_unpackedSize, 185840u);
    EXPECT_EQ(header.m_fileSize, first.size());
    // The file is the 24-byte header followed by the packed body and nothing else.
    EXPECT_EQ(header.m_packedSize + 24, first.size());
}

TEST_F(ScoreFileTest, HeaderWordOfTheFileIsKept) {
    auto source = filledScoreFile();
    // 0x1234 differs from the 256 of a fresh header, so a save that made a new header in place of
    // the loaded one would fail the check.
    writeBytes(filePath(), packScoreFileImage(freshHeaderFields(0x1234), source->buildScoreBody()));
    load();
    ASSERT_EQ(saveScoreFile(), 0);
    EXPECT_EQ(*readU32At(readBytes(filePath()), 0x0c), 0x1234u);
}

TEST_F(ScoreFileTest, FixedNamesFromTheFileAreTerminated) {
    auto source = filledScoreFile();
    std::vector<uint8_t> body = source->buildScoreBody();
    // Fill the first top-10 name, the first card name and the last name to their last byte.
    std::memset(&body[0x10 + 6], 'x', 9);
    // Covers all 128 bytes of the card name and leaves no terminator, as the edit before it does
    // for the nine bytes of the player name, which follow the score, stage and continues at entry
    // offset 6.
    std::memset(&body[0x8d0], 'y', 128);
    // Without a matching sum the record would be refused and its default names would be seen
    // instead.
    resum(body, 0, kCharaRecordSize);
    std::memset(&body[kStatsOffset + 0x0c], 'z', 9);
    resum(body, kStatsOffset, kStatsRecordSize);
    writeBytes(filePath(), packScoreFileImage(freshHeaderFields(), body));

    ScoreFileInf& score = load();
    // The last byte of each field gives way to a null: nine letters come back as eight, and 128 as
    // 127.
    EXPECT_STREQ(score.m_chara[0].m_topScores[0][0].m_name, "xxxxxxxx");
    EXPECT_EQ(std::strlen(score.m_chara[0].m_spellCards[0].m_name), 127u);
    EXPECT_STREQ(score.m_stats.m_lastName, "zzzzzzzz");
}

// A damaged file: what is taken from it, and the defaults for the rest.
struct DamageCase {
    const char* name;
    // Runs before packing, so the image stays well formed and the damage is met only once the body
    // is unpacked. A null function means no edit.
    std::function<void(std::vector<uint8_t>& body)> editBody;
    // Runs on the packed image, for damage to the header, the file length or the packed data.
    std::function<void(std::vector<uint8_t>& image)> editImage;
    uint32_t takenSlots; // bit i: CR slot i comes from the file
    bool statsTaken;
};

// gtest finds this by its name and prints the case name with a failure instead of the raw bytes of
// the struct.
void PrintTo(const DamageCase& c, std::ostream* os) {
    *os << c.name;
}

size_t chunkAt(int32_t i) {
    return size_t{kCharaRecordSize} * i;
}

// A chunk with a wrong sum, version or slot loses only itself, since its size still leads to the
// next: damage in chunk 6 clears bit 6 alone. A bad size, an unknown tag or a cut chunk ends the
// reading there, so a bad size in chunk 2 leaves slots 0 and 1 (0x3) and no stats. Damage to the
// header or the packed data as a whole takes nothing.
const DamageCase kDamageCases[] = {
    {"intact", nullptr, nullptr, 0x3ff, true},
    {"wrong ST sum", [](auto& b) { b[kStatsOffset + 4] ^= 1; }, nullptr, 0x3ff, false},
    {"wrong CR sum", [](auto& b) { b[chunkAt(6) + 100] ^= 1; }, nullptr, 0x3ff & ~0x40u, true},
    {"wrong CR version",
     [](auto& b) {
         // The sum is made right again after the edit, so the version alone is the reason for
         // refusal.
         b[chunkAt(5) + 2] = 3;
         resum(b, chunkAt(5), kCharaRecordSize);
     },
     nullptr, 0x3ff & ~0x20u, true},
    {"wrong CR size", [](auto& b) { putU32(b, chunkAt(2) + 8, kCharaRecordSize - 4); }, nullptr,
     0x3, false},
    {"CR slot 10",
     [](auto& b) {
         // Slots run from 0 to 9, so 10 is the first number past the end; the next case tries the
         // one below 0.
         putU32(b, chunkAt(4) + 12, 10);
         resum(b, chunkAt(4), kCharaRecordSize);
     },
     nullptr, 0x3ff & ~0x10u, true},
    {"CR slot -1",
     [](auto& b) {
         putU32(b, chunkAt(4) + 12, 0xffffffffu);
         resum(b, chunkAt(4), kCharaRecordSize);
     },
     nullptr, 0x3ff & ~0x10u, true},
    {"chunk size 0", [](auto& b) { putU32(b, chunkAt(3) + 8, 0); }, nullptr, 0x7, false},
    {"chunk size past the body", [](auto& b) { putU32(b, chunkAt(3) + 8, 0x7fffffff); }, nullptr,
     0x7, false},
    {"unknown tag after the third chunk", [](auto& b) { b[chunkAt(3)] = 'X'; }, nullptr, 0x7,
     false},
    {"truncated CR record", [](auto& b) { b.resize(chunkAt(9) + 5000); }, nullptr, 0x1ff, false},
    {"truncated ST record", [](auto& b) { b.resize(kStatsOffset + 600); }, nullptr, 0x3ff, false},
    {"truncated chunk head", [](auto& b) { b.resize(kStatsOffset + 6); }, nullptr, 0x3ff, false},
    {"packed body that decodes short", [](auto& b) { b.resize(chunkAt(5) + 100); },
     [](auto& image) { putU32(image, 0x14, kScoreBodySize); }, 0x1f, false},
    {"wrong magic", nullptr, [](auto& image) { image[3] = '1'; }, 0, false},
    {"wrong version", nullptr, [](auto& image) { image[8] = 2; }, 0, false},
    {"packed size larger than the file", nullptr,
     [](auto& image) { image.resize(image.size() - 1); }, 0, false},
    {"unpacked size 0xffffffff", nullptr, [](auto& image) { putU32(image, 0x14, 0xffffffffu); }, 0,
     false},
    {"empty file", nullptr, [](auto& image) { image.clear(); }, 0, false},
    {"header only", nullptr, [](auto& image) { image.resize(24); }, 0, false},
    {"garbage body", nullptr,
     [](auto& image) {
         // Starts after the 24-byte header, so its magic, version and sizes still hold and only
         // the packed data is bad.
         for (size_t i = 24; i < image.size(); ++i) {
             image[i] = static_cast<uint8_t>(i * 131);
         }
     },
     0, false},
};

class DamagedScoreFileTest : public ScoreFileTest,
                             public ::testing::WithParamInterface<DamageCase> {};

TEST_P(DamagedScoreFileTest, KeepsDefaultsForWhatIsDamagedAndStillSaves) {
    const DamageCase& c = GetParam();
    auto source = filledScoreFile();
    std::vector<uint8_t> body = source->buildScoreBody();
    if (c.editBody) {
        c.editBody(body);
    }
    std::vector<uint8_t> image = packScoreFileImage(freshHeaderFields(), body);
    if (c.editImage) {
        c.editImage(image);
    }
    writeBytes(filePath(), image);

    ScoreFileInf& score = load();
    // A file not taken whole is moved aside, its bytes as they were, before anything is saved.
    const fs::path kept = m_folder / (std::string(kScoreFileName) + ".bad");
    if (std::string(c.name) == "intact") {
        EXPECT_FALSE(fs::exists(kept));
    } else {
        EXPECT_FALSE(fs::exists(filePath()));
        // Compared with the edited image, since the copy moved aside must keep the damage too.
        EXPECT_EQ(readBytes(kept), image);
        EXPECT_NE(std::strstr(g_log.m_text, "it is kept as "), nullptr);
    }
    for (int32_t i = 0; i < kCharaSlotCount; ++i) {
        bool taken = (c.takenSlots >> i) & 1;
        // A slot from the file has 100 + its number, while a default record has started no games.
        EXPECT_EQ(score.m_chara[i].m_gamesStarted, taken ? 100u + i : 0u) << "slot " << i;
        // Rank 9 was not filled, so it is 10000 either way; a refused slot must hold the default
        // table and not zeros.
        EXPECT_EQ(score.m_chara[i].m_topScores[0][9].m_score, 10000) << "slot " << i;
    }
    EXPECT_EQ(score.m_stats.m_playTime, c.statsTaken ? 777u : 0u);
    // Holds for refused stats too: the default record has a proper head, which the next save
    // writes out.
    EXPECT_EQ(score.m_stats.m_head.m_size, 1200u);
    EXPECT_EQ(g_log.m_errorFlag, 0); // silently

    // The next save works and gives a file that loads whole.
    ASSERT_EQ(saveScoreFile(), 0);
    auto before = std::move(g_scoreFile);
    ScoreFileInf& again = load();
    for (int32_t i = 0; i < kCharaSlotCount; ++i) {
        EXPECT_EQ(again.m_chara[i], before->m_chara[i]) << "slot " << i;
    }
    EXPECT_EQ(again.m_stats, before->m_stats);
}

// gtest allows no spaces in test names, so the case names are joined into one word.
INSTANTIATE_TEST_SUITE_P(Cases, DamagedScoreFileTest, ::testing::ValuesIn(kDamageCases),
                         [](const auto& info) { return param_name::join({info.param.name}); });

TEST_F(ScoreFileTest, InterruptedSaveKeepsThePreviousFile) {
    g_scoreFile = filledScoreFile();
    ASSERT_EQ(saveScoreFile(), 0);
    std::vector<uint8_t> good = readBytes(filePath());
    // Well over the 100-byte limit set below, so the save is sure to be cut off.
    ASSERT_GT(good.size(), 200u);

    // Tells the new data from the 777 in the file already on disk.
    g_scoreFile->m_stats.m_playTime = 999999;
    // The file system refuses to grow any file past 100 bytes: the header goes out, the body
    // falls short.
    rlimit was{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &was), 0);
    // The signal sent at the size limit ends the process by default; once it is ignored, the write
    // fails with EFBIG instead.
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = was;
    // Only the soft limit is lowered. The hard limit stays, so the process can raise the soft one
    // again without special rights.
    small.rlim_cur = 100;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    int32_t result = saveScoreFile();
    // The limit holds for the whole process, so it is lifted before the checks, whose output may
    // itself go to a file.
    setrlimit(RLIMIT_FSIZE, &was);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_EQ(result, -1);
    EXPECT_EQ(g_log.m_errorFlag, 1);
    // The file and the reason are named.
    const std::string tail = std::string(kScoreFileName) + " (" + std::strerror(EFBIG) + ")\n";
    const char* line = std::strstr(g_log.m_text, "error : スコアファイルが書き込めない: ");
    ASSERT_NE(line, nullptr) << g_log.m_text;
    EXPECT_NE(std::strstr(line, tail.c_str()), nullptr) << g_log.m_text;
    EXPECT_EQ(readBytes(filePath()), good);
    int files = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(m_folder)) {
        ++files;
    }
    EXPECT_EQ(files, 1); // no temporary left behind
    EXPECT_EQ(load().m_stats.m_playTime, 777u);
}

TEST_F(ScoreFileTest, ADamagedFileThatCannotBeMovedAsideIsNeverReplaced) {
    // Seven bytes are less than the 24-byte header, so the load has to refuse the file.
    const std::vector<uint8_t> damaged = {'Q', 'X', '9', '0', 1, 2, 3};
    writeBytes(filePath(), damaged);
    // Lets the file still be read when the load runs without its owner's rights; only moving it
    // aside should fail.
    fs::permissions(filePath(), fs::perms::others_read, fs::perm_options::add);
    std::optional<bool> refused = inFolderWithoutRights(m_folder, [this] {
        load();
        // The order matters: the load sets m_keepOnDisk, the save must then refuse with -1, and
        // the log is searched after both have written to it.
        return g_scoreFile->m_keepOnDisk && saveScoreFile() == -1 &&
               std::strstr(g_log.m_text, "is left as it is") != nullptr &&
               std::strstr(g_log.m_text, "nor moved aside") != nullptr;
    });
    // An empty result means the check did not run, which is different from a false one, where it
    // ran and failed.
    if (!refused) {
        GTEST_SKIP() << "rights cannot be dropped here";
    }
    EXPECT_TRUE(*refused);
    EXPECT_EQ(readBytes(filePath()), damaged);
    EXPECT_FALSE(fs::exists(m_folder / (std::string(kScoreFileName) + ".bad")));
}

TEST_F(ScoreFileTest, SaveIntoAMissingFolderFailsAndIsLogged) {
    g_scoreFile = std::make_unique<ScoreFileInf>();
    g_scoreFile->buildDefaults();
    g_scoreFile->parseScoreFile();
    // Changed after the data and header are ready, so the folder is the only thing that can make
    // the save fail.
    setScoreFileFolder((m_folder / "gone").string());
    EXPECT_EQ(saveScoreFile(), -1);
    EXPECT_EQ(g_log.m_errorFlag, 1);
    EXPECT_NE(std::strstr(g_log.m_text, "スコアファイルが書き込めない"), nullptr);
}

TEST_F(ScoreFileTest, NothingToSaveWithoutScoreDataOrHeader) {
    // g_scoreFile is null here; the second try has an object but no header, and neither may create
    // a file.
    EXPECT_EQ(saveScoreFile(), -1);
    g_scoreFile = std::make_unique<ScoreFileInf>();
    EXPECT_EQ(saveScoreFile(), -1);
    EXPECT_FALSE(fs::exists(filePath()));
}

TEST_F(ScoreFileTest, RecordLookupsRefuseIndicesOutOfRange) {
    auto score = std::make_unique<ScoreFileInf>();
    // Three characters by three shot types fill slots 0 to 8, with 2 * 3 + 2 = 8 the last; slot 9
    // is reached by its number.
    EXPECT_EQ(score->charaRecord(2, 2), &score->m_chara[8]);
    EXPECT_EQ(score->charaRecord(3, 0), nullptr);
    EXPECT_EQ(score->charaRecord(0, -1), nullptr);
    EXPECT_EQ(score->spellCardRecord(9, 100), &score->m_chara[9].m_spellCards[100]);
    EXPECT_EQ(score->spellCardRecord(9, 101), nullptr);
    EXPECT_EQ(score->spellCardRecord(10, 0), nullptr);
    EXPECT_EQ(score->spellCardRecord(0, -1), nullptr);
}

} // namespace

// A track played is heard in the score data, the music room's number of it; numbers the record
// does not hold are left alone.
TEST(MusicHeard, ATrackPlayedIsMarkedHeardWithinTheRecord) {
    resetSoundForTest();
    g_scoreFile = std::make_unique<ScoreFileInf>();
    g_scoreFile->buildDefaults();
    // The hooks carry a started track from the sound code to the score data, so they and
    // g_scoreFile must be in place before playBgm.
    installGameSystemHooks();
    playBgm(0, 7);
    // 33 is the last valid track; -1 and 34 lie just outside the 34 flags and 1000 far past them.
    for (int32_t track : {-1, 33, 34, 1000}) {
        markMusicHeard(track);
    }
    const uint8_t* heard = g_scoreFile->m_stats.m_musicHeard;
    EXPECT_EQ(heard[7], 1);
    EXPECT_EQ(heard[33], 1);
    // Exactly two flags are set: 7 by playing the track and 33 by the direct call, so the refused
    // numbers marked nothing within the array.
    EXPECT_EQ(std::count(heard, heard + 34, 1), 2);
    // There is no fixture to clean up for this test, so it resets the globals itself.
    g_scoreFile.reset();
    resetSoundForTest();
}
