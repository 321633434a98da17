// Replay files: a plain 36-byte header, the packed and scrambled body (the game's information,
// then per stage its start record, its input entries and its frame-rate bytes), then the USER
// text chunks. Everything is written and read field by field; a file is taken only when every
// size, offset and field lies where it must.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/files/bytes.h"
#include "game/gamestate.h"

inline constexpr char kReplayMagic[4] = {'q', '0', '9', 'r'};
inline constexpr uint16_t kReplayVersion = 2;
inline constexpr uint32_t kReplayHeaderWord10 = 256;
inline constexpr size_t kReplayHeaderSize = 36;
inline constexpr size_t kReplayInfoSize = 160;
inline constexpr size_t kReplayStageSize = 344;
inline constexpr size_t kReplayEntrySize = 6;
inline constexpr size_t kReplayConfigSize = 100;
inline constexpr int32_t kReplayStageCount = 8;
[[nodiscard]] inline bool validReplayStage(int32_t stage) {
    return stage >= 0 && stage < kReplayStageCount;
}
inline constexpr int32_t kReplaySpellTimeSlots = 20;
inline constexpr int32_t kReplayNameLength = 8;
// The last-stage code of a replay saved as cleared.
inline constexpr int32_t kReplayClearedStage = 8;
inline constexpr uint32_t kReplayFreshGameBit = 0x1;
inline constexpr uint16_t kReplayEndMarkWord = 0xffff;
// Bodies above this are refused before anything is allocated (a whole six-stage game is well
// under a megabyte).
inline constexpr uint32_t kMaxReplayBodySize = 64u << 20;

// The two scrambling passes over the packed body, the second undone first on reading.
struct ReplayScramblePass {
    uint8_t key;
    uint8_t step;
    uint32_t blockSize;
};
inline constexpr ReplayScramblePass kReplayScramblePasses[2] = {{0x5c, 0xe1, 0x400},
                                                                {0x7d, 0x3a, 0x100}};

struct ReplayFileHeader {
    char m_magic[4] = {};
    uint16_t m_version = 0;
    uint16_t m_reserved06 = 0;
    uint32_t m_reserved08 = 0;
    uint32_t m_userOffset = 0;
    uint32_t m_word10 = 0;
    uint32_t m_reserved14 = 0;
    uint32_t m_reserved18 = 0;
    uint32_t m_packedSize = 0;
    uint32_t m_unpackedSize = 0;
};

// Kind bits of the info.
inline constexpr uint8_t kReplayKindStagePractice = 0x1;
inline constexpr uint8_t kReplayKindSpellPractice = 0x2;

struct ReplayInfo {
    char m_name[kReplayNameLength + 1] = {};
    uint8_t m_reserved09 = 0;
    uint8_t m_kind = 0;
    uint8_t m_reserved0b[5] = {};
    int64_t m_saveTime = 0;
    int32_t m_score = 0;
    std::array<uint8_t, kReplayConfigSize> m_config{};
    float m_slowRate = 0.0f;
    int32_t m_stageCount = 0;
    int32_t m_character = 0;
    int32_t m_shotType = 0;
    int32_t m_difficulty = 0;
    int32_t m_lastStage = 0;
    int32_t m_continues = 0;
    int32_t m_spellId = -1;
};

struct ReplayStage {
    uint16_t m_stage = 0;
    uint16_t m_seed = 0;
    int32_t m_entryCount = 0;
    int32_t m_dataBytes = 0;
    int32_t m_playerX = 0;
    int32_t m_playerY = 0;
    RunStateInf m_run;
    int32_t m_focus = 0;
    uint32_t m_spellTimes[kReplaySpellTimeSlots] = {};
    uint32_t m_flags = 0;
};

// One frame of play input.
struct ReplayEntry {
    uint16_t m_current = 0;
    uint16_t m_pressed = 0;
    uint16_t m_released = 0;

    [[nodiscard]] bool isEndMark() const {
        return m_current == kReplayEndMarkWord && m_pressed == kReplayEndMarkWord &&
               m_released == kReplayEndMarkWord;
    }
};

void writeReplayHeader(ByteWriter& out, const ReplayFileHeader& header);
[[nodiscard]] bool readReplayHeader(ByteReader& in, ReplayFileHeader* header);
void writeReplayInfo(ByteWriter& out, const ReplayInfo& info);
[[nodiscard]] bool readReplayInfo(ByteReader& in, ReplayInfo* info);
void writeReplayStage(ByteWriter& out, const ReplayStage& stage);
[[nodiscard]] bool readReplayStage(ByteReader& in, ReplayStage* stage);
void writeReplayEntry(std::span<uint8_t, kReplayEntrySize> out, const ReplayEntry& entry);
[[nodiscard]] ReplayEntry readReplayEntry(std::span<const uint8_t, kReplayEntrySize> in);

// The slot name of character x 3 + shot type, and the difficulty name ("?" out of range).
[[nodiscard]] const char* replaySlotName(int32_t character, int32_t shotType);
[[nodiscard]] const char* replayDifficultyName(int32_t difficulty);
// The USER stage line for the lowest and highest recorded stage and the info's last stage.
[[nodiscard]] std::string replayStageLine(int32_t first, int32_t last, int32_t lastStage);
// The kind-0 information text (CP932, CRLF lines), the save time shown in local time.
[[nodiscard]] std::string replayInfoText(const ReplayInfo& info, int32_t first, int32_t last);
// A USER chunk holding the text, NUL-terminated and padded to a multiple of 4.
void writeReplayUserChunk(ByteWriter& out, uint32_t kind, const std::string& text);

// One stage of a body being built: its record (counts as they stand) and its data.
struct ReplayStageData {
    ReplayStage m_record;
    std::vector<uint8_t> m_input;
    std::vector<uint8_t> m_fps;
};
// The unpacked body: the info, then each stage's record, input entries and fps bytes.
[[nodiscard]] std::vector<uint8_t> buildReplayBody(const ReplayInfo& info,
                                                   std::span<const ReplayStageData> stages);

// The whole file from an unpacked body: header, packed and scrambled body, both USER chunks.
[[nodiscard]] std::vector<uint8_t>
packReplayFile(std::span<const uint8_t> body, const ReplayInfo& info, int32_t first, int32_t last);

// Where one stage's data lies in an unpacked body.
struct ReplayStageView {
    bool m_present = false;
    ReplayStage m_record;
    size_t m_inputStart = 0;
    size_t m_fpsStart = 0;
    size_t m_fpsCount = 0;
};

struct ParsedReplay {
    ReplayFileHeader m_header;
    std::vector<uint8_t> m_body;
    ReplayInfo m_info;
    std::array<ReplayStageView, kReplayStageCount> m_stages{};
};

// Takes a file image apart; a demo replay from the archive is read without the magic and
// version test. On failure, nothing and why in *reason.
[[nodiscard]] std::optional<ParsedReplay> parseReplayFile(std::span<const uint8_t> file, bool demo,
                                                          std::string* reason);
// The run state of a stage record within the ranges the game indexes by; false names the field.
[[nodiscard]] bool runStateInRange(const RunStateInf& run, const char** field);
