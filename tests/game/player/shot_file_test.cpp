// Shot files: the text form and the writer round-trip through the game's reader, every sample
// file reads against its sprite file, and a damaged file is refused with its reason logged.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "core/log/log.h"
#include "datakit/anm_asm.h"
#include "datakit/sht_writer.h"
#include "game/player/shot_file.h"

namespace {

// Turns shot file text into bytes with the datakit assembler and passes them to parseShotFile,
// which returns the parsed tables, or null with the reason in the global log. Several tests start
// from this small text of two tables with one shot each, and the damage tests then overwrite bytes
// at fixed offsets, so a change to the text or the layout can move what they hit.
constexpr const char* kSmallSht = R"(levels 2
cap 90
speeds 4.5 2 3.25 1.5
option 0 0 -30 0 -20
option 2 -20 -4 -8 -16
table
  shot 2 0 12 -6 -16 10 28 -1.5707964 14 sound 0
table
  shot 4 1 8 0 -8 8 18 1000 12 option 2 kind 2 persist 1 script 1 rate2 6 phase2 3 spawn 1 frame 2 hit 3
)";

// A function that returns a value cannot use ASSERT, so a failed assembly is reported and the
// caller still gets whatever out holds.
std::vector<uint8_t> assemble(const char* text) {
    std::vector<uint8_t> out;
    std::string error;
    EXPECT_TRUE(datakit::assembleSht(text, &out, &error)) << error;
    return out;
}

// A file that cannot be opened gives an empty string and no error here. Without QX_SOURCE_DIR the
// path is taken from the working directory.
std::string readSource(const std::string& path) {
    const char* root = std::getenv("QX_SOURCE_DIR");
    std::ifstream in(std::string(root ? root : ".") + "/" + path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Writes in the machine's byte order, which has to be little-endian as the file is. The caller
// makes sure that at + 4 stays within the buffer.
void putU32(std::vector<uint8_t>* b, size_t at, uint32_t v) {
    std::memcpy(b->data() + at, &v, 4);
}

TEST(ShotFile, TextFormWritesWhatTheGameReads) {
    const std::vector<uint8_t> bytes = assemble(kSmallSht);
    // Four entries for two shots: each table ends with a terminator as large as a shot.
    ASSERT_EQ(bytes.size(), kShtHeaderSize + 4 * kShtShotSize);
    auto sht = parseShotFile(bytes, "small.sht");
    ASSERT_NE(sht, nullptr);
    const ShtHeader& h = sht->m_header;
    EXPECT_EQ(h.m_levels, 2);
    EXPECT_EQ(h.m_damageCap, 90);
    EXPECT_FLOAT_EQ(h.m_speeds[2], 3.25f);
    EXPECT_FLOAT_EQ(h.m_optionOffsets[2].x, -20.0f);
    EXPECT_FLOAT_EQ(h.m_optionOffsetsFocused[2].y, -16.0f);
    // The text sets neither this nor the power per level, so both are the writer's defaults.
    EXPECT_FLOAT_EQ(h.m_hitRadius, kShtHitRadius);
    EXPECT_EQ(h.m_powerPerLevel, kShtPowerPerLevel);
    ASSERT_EQ(sht->m_tables.size(), 2u);
    ASSERT_EQ(sht->m_tables[0].size(), 1u);
    ASSERT_EQ(sht->m_tables[1].size(), 1u);
    const ShtShot& a = sht->m_tables[0][0];
    EXPECT_EQ(a.m_rate, 2);
    EXPECT_EQ(a.m_damage, 12);
    EXPECT_FLOAT_EQ(a.m_offset.y, -16.0f);
    EXPECT_FLOAT_EQ(a.m_size.y, 28.0f);
    EXPECT_EQ(a.optionIndex(), -1);
    EXPECT_EQ(a.m_sound, 0);
    const ShtShot& b = sht->m_tables[1][0];
    // The text counts options from 1 and the index from 0, so option 2 gives 1, and a shot without
    // an option gives -1. The persist number sits in the upper four bits of the same field.
    EXPECT_EQ(b.optionIndex(), 1);
    EXPECT_EQ(b.m_option >> 4, 1);
    EXPECT_EQ(b.m_kind, kShtKindPersistent);
    EXPECT_FLOAT_EQ(b.m_angle, 1000.0f);
    EXPECT_EQ(b.m_sound, -1);
    EXPECT_EQ(b.m_rate2, 6);
    EXPECT_EQ(b.m_phase2, 3);
    EXPECT_EQ(b.m_spawnCallback, 1u);
    EXPECT_EQ(b.m_frameCallback, 2u);
    EXPECT_EQ(b.m_hitCallback, 3u);
}

TEST(ShotFile, TextErrorsNameTheLine) {
    struct Case {
        const char* text;
        const char* error;
    };
    // A row gives only the part of the message that must appear. An error about the whole text,
    // such as the lacking levels line, carries no line number.
    const Case cases[] = {
        {"levels 5\n", "<text>:1:"},
        {"levels 2\nshot 1 0 1 0 0 1 1 0 1\n", "<text>:2: a shot before the first table"},
        {"levels 2\ntable\nshot 1 0 1 0 0 1 1 0 1 option 5\n", "<text>:3:"},
        {"levels 2\ntable\nshot 1 0 1 0 0 1 1 0 1 colour 5\n", "<text>:3: not a key"},
        {"cap 10\n", "<text>: no levels line"},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> out;
        std::string error;
        EXPECT_FALSE(datakit::assembleSht(c.text, &out, &error)) << c.text;
        EXPECT_NE(error.find(c.error), std::string::npos) << c.text << " gave " << error;
    }
}

TEST(ShotFile, EverySampleFileReadsAgainstItsSpriteFile) {
    for (int32_t slot = 0; slot < 9; ++slot) {
        const std::string name = kShtFileNames[slot];
        // Drops the four characters of the extension; the first four of the rest name the sprite
        // file, so pl00a.sht is read against pl00.
        const std::string base = name.substr(0, name.size() - 4);
        const std::string anmName = base.substr(0, 4);
        std::vector<uint8_t> anm;
        std::string error;
        ASSERT_TRUE(
            datakit::assembleAnm(readSource("data/anm/" + anmName + ".txt"), ".", &anm, &error))
            << error;
        const uint16_t scripts = static_cast<uint16_t>(anm[6] | anm[7] << 8);
        std::vector<uint8_t> sht;
        ASSERT_TRUE(
            datakit::assembleSht(readSource("data/sht/" + base + ".txt"), &sht, &error, name))
            << error;
        auto file = parseShotFile(sht, name.c_str(), scripts);
        ASSERT_NE(file, nullptr) << name << ": " << g_log.m_text;
        // Every table the game can pick: normal, focused and both token modes at levels 0-4.
        EXPECT_EQ(file->m_tables.size(), static_cast<size_t>(kShtMaxTables)) << name;
        EXPECT_EQ(file->m_header.m_levels, 4) << name;
    }
}

TEST(ShotFile, DamagedFilesAreRefusedWithTheReason) {
    const std::vector<uint8_t> good = assemble(kSmallSht);
    const size_t entry = kShtHeaderSize; // the first entry of table 0
    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>*)> damage;
        const char* reason;
    };
    // Cutting to three entries keeps table 0 whole and the shot of table 1 but loses its
    // terminator; cutting to two and 40 bytes breaks that shot itself. The option byte is bad in
    // either half: 13 as an option, or 9 in the upper four bits. Sound 500 is 0xf4 + 1 * 256, and
    // 0x7fc00000 is a float NaN, which ordinary range comparisons can let through.
    const Case cases[] = {
        {"truncated header", [](auto* b) { b->resize(kShtHeaderSize - 1); }, "shorter"},
        {"25 tables", [](auto* b) { (*b)[2] = 25; }, "more shot tables"},
        {"10 levels", [](auto* b) { putU32(b, 0x20, 10); }, "power levels"},
        {"no levels", [](auto* b) { putU32(b, 0x20, 0); }, "power levels"},
        {"offset past the end", [](auto* b) { putU32(b, 0xe0, 0x10000); }, "outside the file"},
        {"no terminator", [](auto* b) { b->resize(kShtHeaderSize + kShtShotSize * 3); }, "no end"},
        {"entry cut short", [](auto* b) { b->resize(kShtHeaderSize + kShtShotSize * 2 + 40); },
         "no end"},
        {"option 13", [entry](auto* b) { (*b)[entry + 0x20] = 13; }, "option"},
        {"persistent option 9", [entry](auto* b) { (*b)[entry + 0x20] = 0x90; }, "option"},
        {"sound 500",
         [entry](auto* b) {
             (*b)[entry + 0x24] = 0xf4;
             (*b)[entry + 0x25] = 1;
         },
         "sound"},
        {"speed not a number", [](auto* b) { putU32(b, 0x10, 0x7fc00000); }, "speed"},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = good;
        c.damage(&bytes);
        // Without this, a reason logged for an earlier row could satisfy the search below.
        resetLogForTest();
        EXPECT_EQ(parseShotFile(bytes, "bad.sht"), nullptr) << c.what;
        EXPECT_NE(std::string(g_log.m_text).find("bad.sht"), std::string::npos) << c.what;
        EXPECT_NE(std::string(g_log.m_text).find(c.reason), std::string::npos)
            << c.what << ": " << g_log.m_text;
    }
}

TEST(ShotFile, ScriptsAreCheckedAgainstTheSpriteFile) {
    const std::vector<uint8_t> bytes = assemble(kSmallSht);
    // The second table draws script 1 + 5.
    EXPECT_NE(parseShotFile(bytes, "a.sht", 7), nullptr);
    // The argument is a count: script 6 is the highest in use, so 7 scripts are enough and 6 are
    // not.
    EXPECT_EQ(parseShotFile(bytes, "a.sht", 6), nullptr);
}

TEST(ShotFile, OddValuesThatStayPlayable) {
    std::vector<uint8_t> bytes = assemble(kSmallSht);
    // A negative cap would heal; a callback index past its table gives no callback later.
    putU32(&bytes, 0x28, static_cast<uint32_t>(-5));
    // The reader keeps this index as it stands, while the negative cap is raised to 0.
    putU32(&bytes, kShtHeaderSize + 0x28, 9);
    (bytes)[kShtHeaderSize] = 0; // rate 0 never fires by the first rule
    auto sht = parseShotFile(bytes, "odd.sht");
    ASSERT_NE(sht, nullptr);
    EXPECT_EQ(sht->m_header.m_damageCap, 0);
    EXPECT_EQ(sht->m_tables[0][0].m_spawnCallback, 9u);
}

} // namespace
