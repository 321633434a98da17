/*
 * Turns replay structures into the bytes of a replay file and back, and refuses a file whose
 * values fall outside the ranges listed here. Saving goes through buildReplayBody, which lays the
 * info and the stages in one buffer, then packReplayFile, which compresses and scrambles that
 * buffer and puts a header before it and two user chunks behind it. Loading runs the steps
 * backwards in parseReplayFile, where sizes are checked before the code that relies on them. The
 * write and read functions form pairs that must handle the same fields in the same order, since
 * the format has no field tags.
 */
#include "game/replay/replay_format.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "core/files/codec.h"
#include "core/files/config.h"
#include "core/files/cp932.h"
#include "game/item/spirit.h"

namespace {

// Indexed by character * 3 + shot type; the names are padded to seven characters, like the
// difficulty names below.
constexpr const char* kSlotNames[9] = {"Tavix W", "Tavix O", "Tavix E", "KoldreW", "KoldreO",
                                       "KoldreE", "Senvo W", "Senvo O", "Senvo E"};
constexpr const char* kDifficultyNames[6] = {"Easy   ", "Normal ", "Hard   ",
                                             "Lunatic", "Extra  ", "O.D.   "};
constexpr const char kUserTag[4] = {'U', 'S', 'E', 'R'};
// Tag, length and kind, four bytes each, as writeReplayUserChunk writes them.
constexpr size_t kUserChunkHeadSize = 12;

// snprintf returns the length the text would have needed, so the result is clamped to the 255
// characters that fit; a formatting error gives an empty string.
std::string format(const char* fmt, auto... args) {
    char line[256];
    const int n = std::snprintf(line, sizeof line, fmt, args...);
    return std::string(line, n < 0 ? 0 : std::min<size_t>(static_cast<size_t>(n), sizeof line - 1));
}

// Returns false in every case, so that a check can store its reason and leave in one statement; a
// caller that wants no reason passes null.
bool fail(std::string* reason, const std::string& why) {
    if (reason != nullptr) {
        *reason = why;
    }
    return false;
}

bool configAcceptable(const std::array<uint8_t, kReplayConfigSize>& config) {
    // A recording made without a game scene stores zeros.
    if (std::all_of(config.begin(), config.end(), [](uint8_t b) { return b == 0; })) {
        return true;
    }
    // Only whether the record parses matters here; the parsed configuration is dropped.
    return parseConfig(config).has_value();
}

// The limits on character and shot type keep the index into kSlotNames at 2 * 3 + 2 = 8 or less.
// The stage count is not judged here, as indexStages brings it into range itself.
bool infoInRange(const ReplayInfo& info, std::string* reason) {
    if (info.m_character < 0 || info.m_character > 2 || info.m_shotType < 0 ||
        info.m_shotType > 2) {
        return fail(reason, "character or shot type out of range");
    }
    if (info.m_difficulty < 0 || info.m_difficulty > 5) {
        return fail(reason, "difficulty out of range");
    }
    if (info.m_spellId < -1 || info.m_spellId > 100) {
        return fail(reason, "spell card out of range");
    }
    if (!configAcceptable(info.m_config)) {
        return fail(reason, "configuration record damaged");
    }
    return true;
}

// The stage records after the info: each inside the body with its entries and fps bytes.
bool indexStages(ParsedReplay* replay, std::string* reason) {
    int32_t count = replay->m_info.m_stageCount;
    if (count < 0) {
        // An odd count does not refuse the file: a negative one reads no stages, and one of
        // kReplayStageCount or more reads six.
        count = 0;
    } else if (count >= kReplayStageCount) {
        count = 6;
    }
    // parseReplayFile has already made sure that the body is at least kReplayInfoSize long, so the
    // first stage record is looked for right behind the info.
    ByteReader in(replay->m_body);
    (void)in.seek(kReplayInfoSize);
    for (int32_t i = 0; i < count; ++i) {
        ReplayStage record;
        if (!readReplayStage(in, &record)) {
            return fail(reason, format("stage record %d runs past the body", i));
        }
        // The number was read as an unsigned 16-bit value, so only the upper limit needs a test
        // before it indexes m_stages below.
        if (record.m_stage >= kReplayStageCount) {
            return fail(reason, format("stage number %d out of range", record.m_stage));
        }
        // Multiplied in 64 bits because the count comes from the file: 400,000,000 entries of six
        // bytes would overflow an int32_t.
        const int64_t inputBytes = static_cast<int64_t>(record.m_entryCount) * kReplayEntrySize;
        // The order counts: a count of 0 or more makes inputBytes 0 or more, which makes
        // m_dataBytes 0 or more, and only then is its cast to unsigned meaningful.
        if (record.m_entryCount < 0 || record.m_dataBytes < inputBytes ||
            static_cast<uint64_t>(record.m_dataBytes) > in.remaining()) {
            return fail(reason, format("stage %d data sizes out of range", record.m_stage));
        }
        const char* field = nullptr;
        if (!runStateInRange(record.m_run, &field)) {
            return fail(reason,
                        format("stage %d run state: %s out of range", record.m_stage, field));
        }
        // Ten entries with 70 data bytes give 60 bytes of input followed by 10 fps bytes. The view
        // keeps offsets into the body, not pointers, so it still holds after the body is moved
        // elsewhere. A second record for the same stage replaces the first.
        ReplayStageView& view = replay->m_stages[record.m_stage];
        view.m_present = true;
        view.m_record = record;
        view.m_inputStart = in.pos();
        view.m_fpsStart = in.pos() + static_cast<size_t>(inputBytes);
        view.m_fpsCount = static_cast<size_t>(record.m_dataBytes - inputBytes);
        (void)in.skip(static_cast<size_t>(record.m_dataBytes));
    }
    return true;
}

// A held slot or queue entry is a token kind; one past the count is empty (0) or a kind left
// over. The gauge and the mode pick their scripts by these kinds.
bool tokenKindsInRange(const int32_t (&kinds)[kTokenSlotCount], int32_t held) {
    // With three held, entries 0 to 2 must be at least TOKEN_SPIRIT_FIRST, while from entry 3 on a
    // 0 passes too.
    for (int32_t i = 0; i < kTokenSlotCount; ++i) {
        const int32_t low = i < held ? TOKEN_SPIRIT_FIRST : 0;
        if (kinds[i] < low || kinds[i] > TOKEN_SPECIAL_LAST) {
            return false;
        }
    }
    return true;
}

// The mode's timer once lost a second frame past 0 at the mode's end, and replays saved then
// keep -1 in their next stage's record; nothing reads it until a mode starts again.
constexpr int32_t kLowestModeTimer = -1;

// Stops at the first value out of range and names it in *field; when everything passes, *field is
// left alone. The float halves of the timers are tested for being finite because a file can hold
// any bit pattern, NaN included.
bool tokensInRange(const RunStateInf& run, const char** field) {
    if (!tokenKindsInRange(run.m_tokenSlots, run.m_tokenStock)) {
        *field = "token slot kind";
    } else if (!tokenKindsInRange(run.m_tokenQueue, run.m_tokenQueueCount)) {
        *field = "token queue kind";
    } else if (run.m_tokenIdleTimer.cur < 0 || !std::isfinite(run.m_tokenIdleTimer.curF)) {
        *field = "token idle timer";
    } else if (run.m_modeTimer.cur < kLowestModeTimer || !std::isfinite(run.m_modeTimer.curF)) {
        *field = "token mode timer";
    } else if (run.m_modeDuration < 0) {
        *field = "token mode length";
    } else {
        return true;
    }
    return false;
}

} // namespace

// These fields come to 36 bytes. The sum has to agree with kReplayHeaderSize, which packReplayFile
// uses for the user offset and parseReplayFile uses to find the packed body.
void writeReplayHeader(ByteWriter& out, const ReplayFileHeader& h) {
    out.bytes(h.m_magic, 4);
    out.u16(h.m_version);
    out.u16(h.m_reserved06);
    out.u32(h.m_reserved08);
    out.u32(h.m_userOffset);
    out.u32(h.m_word10);
    out.u32(h.m_reserved14);
    out.u32(h.m_reserved18);
    out.u32(h.m_packedSize);
    out.u32(h.m_unpackedSize);
}

// The reads are not checked one by one; the reader is asked once at the end, so the fields count
// only when this returns true. Whether their values make sense is left to parseReplayFile.
bool readReplayHeader(ByteReader& in, ReplayFileHeader* h) {
    in.bytes(h->m_magic, 4);
    h->m_version = in.u16();
    h->m_reserved06 = in.u16();
    h->m_reserved08 = in.u32();
    h->m_userOffset = in.u32();
    h->m_word10 = in.u32();
    h->m_reserved14 = in.u32();
    h->m_reserved18 = in.u32();
    h->m_packedSize = in.u32();
    h->m_unpackedSize = in.u32();
    return in.ok();
}

void writeReplayInfo(ByteWriter& out, const ReplayInfo& info) {
    out.bytes(info.m_name, kReplayNameLength);
    // The name's terminator is written as a plain 0 whatever m_name holds there; the reader takes
    // it in as the last of its kReplayNameLength + 1 bytes.
    out.u8(0);
    out.u8(info.m_reserved09);
    out.u8(info.m_kind);
    out.bytes(info.m_reserved0b, sizeof info.m_reserved0b);
    // The 64-bit time is stored as two 32-bit words, the low one first, and made unsigned before
    // the shift so that no sign bits are drawn in.
    out.u32(static_cast<uint32_t>(static_cast<uint64_t>(info.m_saveTime)));
    out.u32(static_cast<uint32_t>(static_cast<uint64_t>(info.m_saveTime) >> 32));
    out.i32(info.m_score);
    out.bytes(info.m_config.data(), info.m_config.size());
    out.f32(info.m_slowRate);
    for (int32_t v : {info.m_stageCount, info.m_character, info.m_shotType, info.m_difficulty,
                      info.m_lastStage, info.m_continues, info.m_spellId}) {
        out.i32(v);
    }
}

bool readReplayInfo(ByteReader& in, ReplayInfo* info) {
    in.bytes(info->m_name, kReplayNameLength + 1);
    // The file's own byte here may be anything, so the terminator is set again to keep the name a
    // proper C string.
    info->m_name[kReplayNameLength] = 0;
    info->m_reserved09 = in.u8();
    info->m_kind = in.u8();
    in.bytes(info->m_reserved0b, sizeof info->m_reserved0b);
    // Both halves are held in 64 bits, since shifting a 32-bit value by 32 would be undefined.
    const uint64_t low = in.u32();
    const uint64_t high = in.u32();
    info->m_saveTime = static_cast<int64_t>(low | high << 32);
    info->m_score = in.i32();
    in.bytes(info->m_config.data(), info->m_config.size());
    info->m_slowRate = in.f32();
    for (int32_t* v :
         {&info->m_stageCount, &info->m_character, &info->m_shotType, &info->m_difficulty,
          &info->m_lastStage, &info->m_continues, &info->m_spellId}) {
        *v = in.i32();
    }
    return in.ok();
}

void writeReplayStage(ByteWriter& out, const ReplayStage& s) {
    out.u16(s.m_stage);
    out.u16(s.m_seed);
    for (int32_t v : {s.m_entryCount, s.m_dataBytes, s.m_playerX, s.m_playerY}) {
        out.i32(v);
    }
    writeRunState(out, s.m_run);
    out.i32(s.m_focus);
    for (uint32_t t : s.m_spellTimes) {
        out.u32(t);
    }
    out.u32(s.m_flags);
}

bool readReplayStage(ByteReader& in, ReplayStage* s) {
    // The whole record must be there before the first read, so a body that is cut short leaves *s
    // untouched.
    if (!in.has(kReplayStageSize)) {
        return in.fail();
    }
    s->m_stage = in.u16();
    s->m_seed = in.u16();
    for (int32_t* v : {&s->m_entryCount, &s->m_dataBytes, &s->m_playerX, &s->m_playerY}) {
        *v = in.i32();
    }
    (void)readRunState(in, &s->m_run);
    s->m_focus = in.i32();
    for (uint32_t& t : s->m_spellTimes) {
        t = in.u32();
    }
    s->m_flags = in.u32();
    return in.ok();
}

// Three 16-bit words, low byte first whatever the machine's own byte order: 0x0102 is stored as 02
// 01.
void writeReplayEntry(std::span<uint8_t, kReplayEntrySize> out, const ReplayEntry& e) {
    const uint16_t words[3] = {e.m_current, e.m_pressed, e.m_released};
    for (size_t i = 0; i < 3; ++i) {
        out[i * 2] = static_cast<uint8_t>(words[i]);
        out[i * 2 + 1] = static_cast<uint8_t>(words[i] >> 8);
    }
}

ReplayEntry readReplayEntry(std::span<const uint8_t, kReplayEntrySize> in) {
    auto word = [&](size_t i) {
        return static_cast<uint16_t>(in[i * 2] | static_cast<uint16_t>(in[i * 2 + 1]) << 8);
    };
    return {word(0), word(1), word(2)};
}

const char* replaySlotName(int32_t character, int32_t shotType) {
    if (character < 0 || character > 2 || shotType < 0 || shotType > 2) {
        return "?";
    }
    // Character 2 with shot type 1 gives index 7, "Senvo O".
    return kSlotNames[character * 3 + shotType];
}

const char* replayDifficultyName(int32_t difficulty) {
    return difficulty >= 0 && difficulty < 6 ? kDifficultyNames[difficulty] : "?";
}

// A last stage above 7 stands for a cleared game, and stage 7 is the Extra stage: lastStage 8
// gives "Stage All Clear" when first is 1 and "Extra Stage Clear" when it is 7. Otherwise 1 and 4
// give a range, and 3 and 3 give "Stage 3".
std::string replayStageLine(int32_t first, int32_t last, int32_t lastStage) {
    if (lastStage > 7) {
        return first == 7 ? "Extra Stage Clear\r\n" : "Stage All Clear\r\n";
    }
    if (first == last) {
        return first == 7 ? std::string("Extra Stage\r\n") : format("Stage %d\r\n", first);
    }
    // Only this line needs converting, for its wave dash; the others are plain ASCII, which these
    // names share with CP932.
    return toCp932(format("Stage %d ～ %d\r\n", first, last));
}

std::string replayInfoText(const ReplayInfo& info, int32_t first, int32_t last) {
    std::string text = toCp932(format("%s リプレイファイル情報\r\n", "QxenoKivalune"));
    text += format("Version %s\r\n", "1.00b");
    // The copy is bounded by kReplayNameLength and so does not depend on a terminator; spaces that
    // pad the name stay in the text.
    text += format("Name %s\r\n", std::string(info.m_name, kReplayNameLength).c_str());
    const std::time_t when = static_cast<std::time_t>(info.m_saveTime);
    std::tm local{};
    (void)localtime_r(&when, &local);
    // tm_year counts from 1900 and tm_mon from 0, so 2009 is held as 109 and printed as 09, and
    // January is printed as 01.
    text += format("Date %.2d/%.2d/%.2d %.2d:%.2d\r\n", local.tm_year % 100, local.tm_mon + 1,
                   local.tm_mday, local.tm_hour, local.tm_min);
    text += format("Chara %s\r\n", replaySlotName(info.m_character, info.m_shotType));
    text += format("Rank %s\r\n", replayDifficultyName(info.m_difficulty));
    text += replayStageLine(first, last, info.m_lastStage);
    text += format("Score %d\r\n", info.m_score);
    text += format("Slow Rate %2.2f\r\n", static_cast<double>(info.m_slowRate));
    return text;
}

void writeReplayUserChunk(ByteWriter& out, uint32_t kind, const std::string& text) {
    // The length covers the head, the text and its terminator, rounded up to a multiple of four.
    // Ten bytes of text need 12 + 10 + 1 = 23 and give 24; eleven need exactly 24. It is worked
    // out first because it is written ahead of the text, and zeros fill what is left.
    const size_t length = (kUserChunkHeadSize + text.size() + 1 + 3) & ~size_t{3};
    const size_t start = out.size();
    out.bytes(kUserTag, 4);
    out.u32(static_cast<uint32_t>(length));
    out.u32(kind);
    out.cString(text);
    out.zeros(length - (out.size() - start));
}

// Nothing marks where a stage ends, so the caller must have set m_entryCount and m_dataBytes to
// match the two vectors, and the info's stage count to match the span. indexStages finds the next
// record by skipping m_dataBytes.
std::vector<uint8_t> buildReplayBody(const ReplayInfo& info,
                                     std::span<const ReplayStageData> stages) {
    ByteWriter out;
    writeReplayInfo(out, info);
    for (const ReplayStageData& stage : stages) {
        writeReplayStage(out, stage.m_record);
        out.bytes(stage.m_input);
        out.bytes(stage.m_fps);
    }
    return out.take();
}

std::vector<uint8_t> packReplayFile(std::span<const uint8_t> body, const ReplayInfo& info,
                                    int32_t first, int32_t last) {
    std::vector<uint8_t> packed = lzssCompress(body);
    const auto packedSize = static_cast<uint32_t>(packed.size());
    // The passes change the compressed bytes in place, so the size taken above stays right for the
    // header. Their order is part of the format, as parseReplayFile undoes them from the last to
    // the first.
    for (const ReplayScramblePass& pass : kReplayScramblePasses) {
        scrambleData(packed, pass.key, pass.step, pass.blockSize, packedSize);
    }
    ReplayFileHeader header;
    std::memcpy(header.m_magic, kReplayMagic, 4);
    header.m_version = kReplayVersion;
    // The user chunks start right behind the packed body: a 36-byte header and 5000 packed bytes
    // give 5036.
    header.m_userOffset = static_cast<uint32_t>(kReplayHeaderSize) + packedSize;
    header.m_word10 = kReplayHeaderWord10;
    header.m_packedSize = packedSize;
    header.m_unpackedSize = static_cast<uint32_t>(body.size());
    ByteWriter out;
    writeReplayHeader(out, header);
    out.bytes(packed);
    // Both chunks are text for a reader outside the game's playback; parseReplayFile stops at the
    // end of the packed body and does not look at them.
    writeReplayUserChunk(out, 0, replayInfoText(info, first, last));
    writeReplayUserChunk(out, 1, toCp932("コメントを書けます"));
    return out.take();
}

bool runStateInRange(const RunStateInf& run, const char** field) {
    struct Range {
        const char* name;
        int32_t value;
        int32_t low;
        int32_t high;
    };
    const Range ranges[] = {
        {"stage", run.m_stage, 0, 7},
        {"character", run.m_character, 0, 2},
        {"shot type", run.m_shotType, 0, 2},
        {"difficulty", run.m_difficulty, 0, 5},
        {"continues", run.m_continues, 0, 9},
        {"lives", run.m_lives, 0, 9},
        {"bombs", run.m_bombs, 0, kMaxBombs},
        {"token stock", run.m_tokenStock, 0, kTokenSlotCount},
        {"token queue", run.m_tokenQueueCount, 0, kTokenSlotCount},
        {"token mode", run.m_modeKind, 0, 4},
    };
    // Both limits are inclusive. This loop has to come before tokensInRange, which takes the token
    // stock and queue count as the number of held entries.
    for (const Range& r : ranges) {
        if (r.value < r.low || r.value > r.high) {
            *field = r.name;
            return false;
        }
    }
    return tokensInRange(run, field);
}

std::optional<ParsedReplay> parseReplayFile(std::span<const uint8_t> file, bool demo,
                                            std::string* reason) {
    ParsedReplay replay;
    ByteReader in(file);
    if (!readReplayHeader(in, &replay.m_header)) {
        fail(reason, "shorter than its header");
        return std::nullopt;
    }
    const ReplayFileHeader& h = replay.m_header;
    // A demo is excused only from the magic and version test; the size, damage and range checks
    // below apply to it as well.
    if (!demo && (std::memcmp(h.m_magic, kReplayMagic, 4) != 0 || h.m_version != kReplayVersion)) {
        fail(reason, "not a replay of this version");
        return std::nullopt;
    }
    // Measured from behind the header, which is where the slice below begins, so that slice cannot
    // run past the file.
    if (h.m_packedSize > in.remaining()) {
        fail(reason, "packed body runs past the end of the file");
        return std::nullopt;
    }
    // The lower limit leaves room for the info record, and the upper one bounds the buffer
    // allocated below, whose size is the file's own claim.
    if (h.m_unpackedSize < kReplayInfoSize || h.m_unpackedSize > kMaxReplayBodySize) {
        fail(reason, "unpacked size out of range");
        return std::nullopt;
    }
    std::vector<uint8_t> packed(file.begin() + kReplayHeaderSize,
                                file.begin() + kReplayHeaderSize + h.m_packedSize);
    // Testing i before lowering it lets an unsigned index run down to 0 and stop there without
    // wrapping round inside the loop.
    for (size_t i = std::size(kReplayScramblePasses); i-- > 0;) {
        const ReplayScramblePass& pass = kReplayScramblePasses[i];
        descrambleData(packed, pass.key, pass.step, pass.blockSize, h.m_packedSize);
    }
    replay.m_body.resize(h.m_unpackedSize);
    // The output must have exactly the length the header promises; a shorter result would leave
    // the rest of the body as zeros that look like data.
    if (lzssDecompress(packed, replay.m_body) != h.m_unpackedSize) {
        fail(reason, "packed body damaged");
        return std::nullopt;
    }
    ByteReader body(replay.m_body);
    // Each step needs the one before it: the ranges are tested on the info just read, and
    // indexStages takes its stage count from there.
    if (!readReplayInfo(body, &replay.m_info) || !infoInRange(replay.m_info, reason) ||
        !indexStages(&replay, reason)) {
        return std::nullopt;
    }
    return replay;
}
