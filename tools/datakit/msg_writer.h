// The dialogue writer: scripts of timed instructions to .msg bytes, and a plain text form.
//
// Read as every data tool reads its text (datakit/text_source.h).
//
//   # a comment, to the end of the line
//   script                      starts the next script (numbered from 0 in order)
//   TIME MNEMONIC ARGUMENTS     an instruction at a script clock value (0-65535)
//   60 line "Good evening."     a text argument: UTF-8 in the source, stored CP932, scrambled
//
// Mnemonics and their arguments are the runner's own table (game/msg/msg_format.h); op NUMBER
// writes an instruction by its number with integer arguments. An ending script is the same
// form with the ending's table (front/ending_format.h), whose names are plain texts:
//   0 pictures 0 "end00.anm"    20 music "bgm/qx09_15"
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "datakit/text_source.h"

namespace datakit {

struct MsgInstrSpec {
    uint16_t time = 0;
    uint8_t op = 0;
    std::vector<uint8_t> args;
};
using MsgScriptSpec = std::vector<MsgInstrSpec>;

// An instruction with i32 or f32 words, or with a text (CP932 bytes, stored scrambled).
[[nodiscard]] MsgInstrSpec msgInstr(uint16_t time, uint8_t op, std::vector<int32_t> words = {});
[[nodiscard]] MsgInstrSpec msgInstrF(uint16_t time, uint8_t op, std::vector<float> words);
[[nodiscard]] MsgInstrSpec msgText(uint16_t time, uint8_t op, std::string_view cp932);

// The file: count, offset table and scripts in order. Arguments past 255 bytes are refused
// (false).
[[nodiscard]] bool writeMsg(const std::vector<MsgScriptSpec>& scripts, std::vector<uint8_t>* out);

enum class MsgDialect { Dialogue, Ending };

// Parses the text form; false with "NAME:LINE: message" when the text is wrong.
[[nodiscard]] bool parseMsgText(std::string_view text, std::vector<MsgScriptSpec>* out,
                                std::string* error, std::string_view sourceName = kUnnamedSource,
                                MsgDialect dialect = MsgDialect::Dialogue);
[[nodiscard]] bool assembleMsg(std::string_view text, std::vector<uint8_t>* out, std::string* error,
                               std::string_view sourceName = kUnnamedSource);
[[nodiscard]] bool assembleEnding(std::string_view text, std::vector<uint8_t>* out,
                                  std::string* error, std::string_view sourceName = kUnnamedSource);

// The command lines: msg -o OUTPUT SOURCE, ending -o OUTPUT SOURCE. 0 on success.
int msgCommand(const std::vector<std::string>& args);
int endingCommand(const std::vector<std::string>& args);

} // namespace datakit
