// The dialogue file as the runner reads it: the image, checked once for its script table, and
// instructions read one at a time with every size checked against the image.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "core/files/file.h"
#include "game/msg/msg_format.h"

struct MsgFileInf {
    FileBuffer m_image;
    uint32_t m_scriptCount = 0;
    std::string m_name;

    [[nodiscard]] std::span<const uint8_t> bytes() const { return m_image.bytes(); }
};

// One instruction; m_args lies inside the image.
struct MsgInstrInf {
    uint16_t m_time = 0;
    uint8_t m_op = 0;
    uint8_t m_size = 0;
    std::span<const uint8_t> m_args;

    // The i32 or f32 word k (0 or 1) of the arguments; 0 when the size does not cover it.
    [[nodiscard]] int32_t argInt(size_t k) const;
    [[nodiscard]] float argFloat(size_t k) const;
};

// Takes the image over when its header and script table fit; false (logged with the name)
// when they do not.
[[nodiscard]] bool loadMsgFile(FileBuffer image, const char* name, MsgFileInf* out);
// The offset of script n, or nothing (logged) when n is not a script of the file.
[[nodiscard]] std::optional<uint32_t> msgScriptOffset(const MsgFileInf& file, int32_t n);
// The same without a word in the log.
[[nodiscard]] std::optional<uint32_t> msgScriptStart(const MsgFileInf& file, uint32_t n);
// The instruction at an offset; false when its header or arguments run past the image.
[[nodiscard]] bool readMsgInstr(const MsgFileInf& file, uint32_t offset, MsgInstrInf* out);

// The plain form of a stored text line in the shared buffer of kMsgTextSize bytes: at most
// the stored bytes given and 255, always terminated; '_' becomes a blank outside double-byte
// characters.
const char* unscrambleText(std::span<const uint8_t> stored);
