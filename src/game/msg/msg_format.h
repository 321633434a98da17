// The dialogue file: a count of scripts, a table of their offsets, and scripts of timed
// instructions. Header only, so that datakit's writer uses the same opcodes and the same text
// scrambling as the runner.
//
//   offset 0   u32 script count
//   offset 4   count entries of 8 bytes: u32 offset of the script, u32 unused
//   script     instructions: u16 time, u8 op, u8 argument size, the arguments
//
// Arguments are i32 or f32 words at +4 and +8, or a scrambled NUL-terminated text at +4.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

inline constexpr size_t kMsgHeaderSize = 4;
inline constexpr size_t kMsgEntrySize = 8;
inline constexpr size_t kMsgInstrHeaderSize = 4;
// The shared buffer of a plain text line, its terminator included.
inline constexpr size_t kMsgTextSize = 256;

// The running key of the text lines: each byte is XORed with the key, then the key grows by the
// step and the step by the increment.
inline constexpr uint8_t kMsgTextKey = 0x5b;
inline constexpr uint8_t kMsgTextStep = 0x23;
inline constexpr uint8_t kMsgTextStepIncrement = 0x07;

// Scrambling is its own inverse: the same running key over stored or plain bytes.
inline void scrambleMsgBytes(const uint8_t* in, uint8_t* out, size_t count) {
    uint8_t key = kMsgTextKey;
    uint8_t step = kMsgTextStep;
    for (size_t i = 0; i < count; ++i) {
        out[i] = static_cast<uint8_t>(in[i] ^ key);
        key = static_cast<uint8_t>(key + step);
        step = static_cast<uint8_t>(step + kMsgTextStepIncrement);
    }
}

// The stored form of a plain text, its NUL included.
[[nodiscard]] inline std::vector<uint8_t> scrambleMsgText(std::string_view plain) {
    std::vector<uint8_t> in(plain.begin(), plain.end());
    in.push_back(0);
    std::vector<uint8_t> out(in.size());
    scrambleMsgBytes(in.data(), out.data(), in.size());
    return out;
}

// Arguments: i an i32, f an f32, t a scrambled text.
#define MSG_OPS(X)                                                                                 \
    X(End, 0, "end", "")                                                                           \
    X(PlayerPortrait, 1, "playerportrait", "i")                                                    \
    X(EnemyPortrait, 2, "enemyportrait", "i")                                                      \
    X(Nop3, 3, "nop3", "")                                                                         \
    X(RemovePlayerPortrait, 4, "removeplayer", "")                                                 \
    X(RemoveEnemyPortrait, 5, "removeenemy", "i")                                                  \
    X(HideText, 6, "hidetext", "")                                                                 \
    X(PlayerSpeaks, 7, "playerspeaks", "")                                                         \
    X(EnemySpeaks, 8, "enemyspeaks", "i")                                                          \
    X(Narration, 9, "narration", "")                                                               \
    X(Skippable, 10, "skippable", "i")                                                             \
    X(Wait, 11, "wait", "i")                                                                       \
    X(Release, 12, "release", "")                                                                  \
    X(PlayerFace, 13, "playerface", "i")                                                           \
    X(EnemyFace, 14, "enemyface", "ii")                                                            \
    X(Text1, 15, "text1", "t")                                                                     \
    X(Text2, 16, "text2", "t")                                                                     \
    X(Line, 17, "line", "t")                                                                       \
    X(DeleteBubble, 18, "deletebubble", "")                                                        \
    X(BossMusic, 19, "bossmusic", "")                                                              \
    X(BossName, 20, "bossname", "i")                                                               \
    X(StageClear, 21, "stageclear", "")                                                            \
    X(MusicFade, 22, "musicfade", "")                                                              \
    X(PlayerPortraitInt7, 23, "playerint7", "")                                                    \
    X(EnemyPortraitsInt7, 24, "enemiesint7", "")                                                   \
    X(TextOffset, 25, "textoffset", "i")                                                           \
    X(Emphasis, 26, "emphasis", "")                                                                \
    X(MusicFadeSeconds, 27, "musicfadeto", "f")                                                    \
    X(BubblePos, 28, "bubblepos", "ff")                                                            \
    X(BubbleStyle, 29, "bubblestyle", "i")                                                         \
    X(Nop30, 30, "nop30", "")                                                                      \
    X(EnemyPortrait1, 31, "enemyportrait1", "")                                                    \
    X(Speaker, 32, "speaker", "i")                                                                 \
    X(Dim, 33, "dim", "ii")                                                                        \
    X(Light, 34, "light", "ii")                                                                    \
    X(FrontScript60, 35, "frontscript", "")

#define MSG_OP_ENUMERATOR(name, op, mnemonic, signature) name = op,
enum class MsgOp : uint8_t { MSG_OPS(MSG_OP_ENUMERATOR) };
#undef MSG_OP_ENUMERATOR

struct MsgOpInfo {
    uint8_t op = 0;
    const char* mnemonic = nullptr;
    const char* signature = "";
};

#define MSG_OP_INFO_ROW(name, op, mnemonic, signature) MsgOpInfo{op, mnemonic, signature},
inline constexpr MsgOpInfo kMsgOps[] = {MSG_OPS(MSG_OP_INFO_ROW)};
#undef MSG_OP_INFO_ROW
inline constexpr uint8_t kMsgOpLast = 35;
