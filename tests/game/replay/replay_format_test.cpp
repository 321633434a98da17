/*
 * Builds sample stages into a replay body, packs the body into a file, parses it back and compares
 * the result with what went in. The body starts with the info record, followed by the stage
 * records with their data; packing puts a header in front and USER text chunks behind. The refusal
 * tests damage either the body before packing or the file after it, because the two reach
 * different checks in parseReplayFile. Many offsets are written out by hand, so a changed record
 * layout means changing them too.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/files/bytes.h"
#include "core/files/config.h"
#include "core/files/cp932.h"
#include "datakit/replay_sample.h"
#include "game/replay/replay_format.h"

namespace {

// Overwrites four bytes in place, lowest byte first, so 0x7fffffff becomes ff ff ff 7f. The vector
// is not grown: offset + 4 must lie within it.
void putU32(std::vector<uint8_t>& bytes, size_t offset, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        bytes[offset + i] = static_cast<uint8_t>(v >> (8 * i));
    }
}

ReplayInfo sampleInfo() {
    ReplayInfo info;
    // The name fills eight characters, padded with spaces. Only these eight bytes are copied, and
    // the terminator that later string comparisons rely on comes from the record's own initial
    // state.
    std::memcpy(info.m_name, "AB      ", 8);
    info.m_score = 123456;
    // The configuration has to be a valid serialized one, since the parser refuses a replay whose
    // configuration bytes are damaged.
    const auto config = serializeConfig(ConfigInf{});
    std::copy(config.begin(), config.end(), info.m_config.begin());
    // Must match the number of records placed in the body: a count of 3 with two records is one of
    // the refused cases below.
    info.m_stageCount = 2;
    info.m_character = 1;
    info.m_shotType = 2;
    info.m_difficulty = 3;
    info.m_lastStage = 3;
    return info;
}

ReplayStageData sampleStage(uint16_t stage, int32_t frames) {
    return datakit::sampleReplayStage(stage, frames);
}

std::vector<uint8_t> sampleBody() {
    // Stage 2 is left out on purpose, so the tests can tell a lookup by stage number from a lookup
    // by position.
    const ReplayStageData stages[] = {sampleStage(1, 95), sampleStage(3, 40)};
    return buildReplayBody(sampleInfo(), stages);
}

TEST(ReplayFormat, RecordsHaveTheirFileSizes) {
    ByteWriter info;
    writeReplayInfo(info, ReplayInfo{});
    ByteWriter stage;
    writeReplayStage(stage, ReplayStage{});
    ByteWriter header;
    writeReplayHeader(header, ReplayFileHeader{});
    // Default records are enough here, because what is compared is the number of bytes written and
    // not their values.
    EXPECT_EQ(info.size(), kReplayInfoSize);
    EXPECT_EQ(stage.size(), kReplayStageSize);
    EXPECT_EQ(header.size(), kReplayHeaderSize);
}

TEST(ReplayFormat, PackedFileReadsBackWithItsStagesAndUserChunks) {
    const std::vector<uint8_t> body = sampleBody();
    const std::vector<uint8_t> file = packReplayFile(body, sampleInfo(), 1, 3);

    ByteReader in(file);
    ReplayFileHeader header;
    ASSERT_TRUE(readReplayHeader(in, &header));
    EXPECT_EQ(std::memcmp(header.m_magic, "q09r", 4), 0);
    EXPECT_EQ(header.m_version, 2);
    EXPECT_EQ(header.m_word10, 256u);
    EXPECT_EQ(header.m_unpackedSize, body.size());
    // The text chunks start directly after the packed data, so this offset also tells where the
    // packed bytes end.
    EXPECT_EQ(header.m_userOffset, kReplayHeaderSize + header.m_packedSize);

    // Two USER chunks, kind 0 then kind 1, each a multiple of 4 long, ending the file.
    size_t at = header.m_userOffset;
    std::vector<std::string> texts;
    for (uint32_t kind = 0; kind < 2; ++kind) {
        // Twelve bytes are the tag, the length and the kind. This has to be an ASSERT, as the
        // reads below would otherwise run past the file.
        ASSERT_LE(at + 12, file.size());
        EXPECT_EQ(std::memcmp(file.data() + at, "USER", 4), 0);
        // The length counts the whole chunk with its twelve leading bytes, which is why adding it
        // to the position reaches the next chunk.
        const uint32_t length = *readU32At(file, at + 4);
        EXPECT_EQ(length % 4, 0u);
        EXPECT_EQ(*readU32At(file, at + 8), kind);
        texts.emplace_back(reinterpret_cast<const char*>(file.data() + at + 12));
        // Strictly less, so that at least one byte is left for the terminator: the string just
        // read ended inside its own chunk.
        EXPECT_LT(texts.back().size() + 12, length);
        at += length;
    }
    EXPECT_EQ(at, file.size());
    EXPECT_NE(texts[0].find("Name AB      \r\nDate "), std::string::npos);
    // The bytes 81 60 are the CP932 wave dash between the first and last stage, written as escapes
    // to keep them independent of the source encoding.
    EXPECT_NE(texts[0].find("\r\nChara KoldreE\r\nRank Lunatic\r\nStage 1 \x81\x60 3\r\n"
                            "Score 123456\r\nSlow Rate 0.00\r\n"),
              std::string::npos);
    EXPECT_EQ(texts[1], toCp932("コメントを書けます"));

    std::string reason;
    auto parsed = parseReplayFile(file, false, &reason);
    ASSERT_TRUE(parsed) << reason;
    EXPECT_EQ(parsed->m_body, body);
    EXPECT_EQ(parsed->m_info.m_score, 123456);
    EXPECT_EQ(std::string(parsed->m_info.m_name), "AB      ");
    // The views are indexed by stage number, so the second record in the body appears at index 3
    // and index 2 stays absent.
    const ReplayStageView& s1 = parsed->m_stages[1];
    const ReplayStageView& s3 = parsed->m_stages[3];
    ASSERT_TRUE(s1.m_present && s3.m_present);
    EXPECT_FALSE(parsed->m_stages[2].m_present);
    EXPECT_EQ(s1.m_record.m_seed, 0x1235);
    EXPECT_EQ(s1.m_record.m_entryCount, 95);
    // 95 frames give 4 bytes and 40 frames give 2, which fits one frame-rate byte for each started
    // group of 30 frames.
    EXPECT_EQ(s1.m_fpsCount, 4u);
    EXPECT_EQ(s3.m_fpsCount, 2u);
    EXPECT_EQ(s1.m_inputStart, kReplayInfoSize + kReplayStageSize);
    // Entries are 6 bytes long, so this is entry 7, counted from 0, of stage 1.
    const ReplayEntry e = readReplayEntry(std::span<const uint8_t, kReplayEntrySize>(
        parsed->m_body.data() + s1.m_inputStart + 6 * 7, kReplayEntrySize));
    EXPECT_EQ(e.m_current, 7);
    EXPECT_EQ(e.m_pressed, 1);
    EXPECT_EQ(parsed->m_body[s1.m_fpsStart + 3], 57);
}

TEST(ReplayFormat, StageLineFollowsTheRecordedStages) {
    // The last stage reached decides between playing and clearing: 7 to 7 gives "Extra Stage" when
    // it is 7 and "Extra Stage Clear" when it is 8. Otherwise a single stage is named alone and
    // several as a range.
    struct Case {
        int32_t first, last, lastStage;
        const char* line;
    } cases[] = {
        {7, 7, 7, "Extra Stage\r\n"},       {1, 6, 8, "Stage All Clear\r\n"},
        {7, 7, 8, "Extra Stage Clear\r\n"}, {3, 5, 5, "Stage 3 \x81\x60 5\r\n"},
        {2, 2, 2, "Stage 2\r\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(replayStageLine(c.first, c.last, c.lastStage), c.line) << c.line;
    }
}

// Offsets within the body of the first stage record's fields.
constexpr size_t kFirstStage = kReplayInfoSize;
// The first stage record's run state.
constexpr size_t kRun = kFirstStage + 0x14;

TEST(ReplayFormat, HeldAndQueuedTokensWithinTheirKindsAreTaken) {
    ReplayStageData stage = sampleStage(1, 10);
    RunStateInf& run = stage.m_record.m_run;
    // With a stock of 2, slots 0 and 1 are held and need a kind from 1 to 14. Slot 3 lies beyond
    // the stock but may still carry a kind within that range.
    run.m_tokenStock = 2;
    run.m_tokenSlots[0] = 1;
    run.m_tokenSlots[1] = 14;
    run.m_tokenSlots[3] = 7;
    run.m_tokenQueueCount = 5;
    for (int32_t& kind : run.m_tokenQueue) {
        kind = 3;
    }
    run.m_modeDuration = 1500;
    ReplayInfo info = sampleInfo();
    // Only one record goes into this body, so the sample's count of 2 would make the parser refuse
    // it.
    info.m_stageCount = 1;
    // A mode ended at 0; one whose second frame taken off left -1, as older saves hold.
    for (int32_t timer : {0, -1}) {
        // 0 and -1 are both accepted, while the damaged cases below show that -2 is refused.
        setTimer(&run.m_modeTimer, timer);
        const ReplayStageData stages[] = {stage};
        std::string reason;
        EXPECT_TRUE(parseReplayFile(packReplayFile(buildReplayBody(info, stages), info, 1, 1),
                                    false, &reason))
            << timer << ": " << reason;
    }
}

TEST(ReplayFormat, DamagedFilesAreRefused) {
    // Each row sets one of the two functions and leaves the other null. The byte offsets of the
    // body cases count from the start of the unpacked body, those of the file cases from the start
    // of the header.
    struct Case {
        const char* name;
        std::function<void(std::vector<uint8_t>& body)> damageBody;
        std::function<void(std::vector<uint8_t>& file)> damageFile;
    } cases[] = {
        {"bad magic", nullptr, [](auto& f) { f[0] = 'x'; }},
        {"version 3", nullptr, [](auto& f) { f[4] = 3; }},
        {"20-byte file", nullptr, [](auto& f) { f.resize(20); }},
        {"packed size past the file", nullptr, [](auto& f) { putU32(f, 0x1c, 0x7fffffff); }},
        {"unpacked size huge", nullptr, [](auto& f) { putU32(f, 0x20, 0xffffffff); }},
        {"unpacked size larger than the body", nullptr,
         [](auto& f) { putU32(f, 0x20, *readU32At(f, 0x20) + 1); }},
        {"body shorter than the info", [](auto& b) { b.resize(100); }, nullptr},
        {"stage number 9", [](auto& b) { b[kFirstStage] = 9; }, nullptr},
        {"data bytes past the end", [](auto& b) { putU32(b, kFirstStage + 8, 100000); }, nullptr},
        {"entries beyond the data bytes", [](auto& b) { putU32(b, kFirstStage + 4, 500); },
         nullptr},
        {"negative entry count", [](auto& b) { putU32(b, kFirstStage + 4, 0xffffffff); }, nullptr},
        {"stage count past the records", [](auto& b) { putU32(b, 0x84, 3); }, nullptr},
        {"character 3", [](auto& b) { putU32(b, 0x88, 3); }, nullptr},
        {"difficulty 6", [](auto& b) { putU32(b, 0x90, 6); }, nullptr},
        {"damaged configuration", [](auto& b) { b[0x1c] = 0x55; }, nullptr},
        {"run state token stock 6", [](auto& b) { putU32(b, kFirstStage + 0x14 + 0x84, 6); },
         nullptr},
        {"run state stage -1", [](auto& b) { putU32(b, kFirstStage + 0x14, 0xffffffff); }, nullptr},
        {"empty token slot kind 15", [](auto& b) { putU32(b, kRun + 0x88, 15); }, nullptr},
        {"empty token slot kind -1", [](auto& b) { putU32(b, kRun + 0x98, 0xffffffff); }, nullptr},
        {"held token slot empty",
         [](auto& b) {
             // Slot 0 gets a proper kind so that the refusal can only come from slot 1, which the
             // stock of 2 also claims.
             putU32(b, kRun + 0x84, 2);
             putU32(b, kRun + 0x88, 1);
         },
         nullptr},
        {"queued token kind 15", [](auto& b) { putU32(b, kRun + 0xa0, 15); }, nullptr},
        {"queued token empty", [](auto& b) { putU32(b, kRun + 0x9c, 1); }, nullptr},
        {"token idle timer -1", [](auto& b) { putU32(b, kRun + 0xb8, 0xffffffff); }, nullptr},
        {"token mode timer -2", [](auto& b) { putU32(b, kRun + 0xcc, 0xfffffffe); }, nullptr},
        {"token mode timer not a number", [](auto& b) { putU32(b, kRun + 0xd0, 0x7fc00000); },
         nullptr},
        {"token mode length -1", [](auto& b) { putU32(b, kRun + 0xdc, 0xffffffff); }, nullptr},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> body = sampleBody();
        if (c.damageBody) {
            c.damageBody(body);
        }
        // Packing after the body damage makes the header sizes agree with the damaged body, so the
        // parser gets as far as the body's own checks. The info is passed separately and stays
        // intact.
        std::vector<uint8_t> file = packReplayFile(body, sampleInfo(), 1, 3);
        if (c.damageFile) {
            c.damageFile(file);
        }
        std::string reason;
        EXPECT_FALSE(parseReplayFile(file, false, &reason)) << c.name;
        // A refusal must also fill in the reason, which is what a caller has to report.
        EXPECT_FALSE(reason.empty()) << c.name;
    }
}

TEST(ReplayFormat, StageCountsOutsideTheTableAreBounded) {
    // Eight or more records index only six; a negative count indexes none.
    std::vector<ReplayStageData> stages;
    for (uint16_t s = 0; s < 8; ++s) {
        stages.push_back(sampleStage(s, 3));
    }
    ReplayInfo info = sampleInfo();
    for (int32_t count : {8, -1}) {
        // The eight records stay in the body for both counts; only the number stored in the info
        // changes.
        info.m_stageCount = count;
        std::string reason;
        auto parsed = parseReplayFile(packReplayFile(buildReplayBody(info, stages), info, 0, 7),
                                      false, &reason);
        ASSERT_TRUE(parsed) << reason;
        int32_t present = 0;
        for (const ReplayStageView& view : parsed->m_stages) {
            present += view.m_present ? 1 : 0;
        }
        // With a count of 8 the views of six stages are present, and with -1 none are, yet both
        // files are accepted.
        EXPECT_EQ(present, count < 0 ? 0 : 6);
    }
}

TEST(ReplayFormat, DemoReplaysSkipOnlyTheMagicTest) {
    std::vector<uint8_t> file = packReplayFile(sampleBody(), sampleInfo(), 1, 3);
    // Only the first magic byte is wrong, so the file parses just because the second argument
    // marks it as a demo.
    file[0] = 'x';
    std::string reason;
    EXPECT_TRUE(parseReplayFile(file, true, &reason)) << reason;
    // Thirty bytes end before the unpacked size at 0x20, so the header is incomplete and is
    // refused for a demo too.
    file.resize(30);
    EXPECT_FALSE(parseReplayFile(file, true, &reason));
}

} // namespace
