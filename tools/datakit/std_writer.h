// The stage background writer: stage records to .std bytes, and a plain text form of them.
//
// Read as every data tool reads its text (datakit/text_source.h).
//
//   # a comment, to the end of the line
//   anm "st01.anm"              the stage's animation file
//   object LAYER X Y Z W H D    a new object: its layer and its box (centre, then size)
//   quad SCRIPT X Y Z [W H] [type T]
//                               a quad of the last object: its script, its place relative to
//                               the instance, its size (0 keeps the sprite's own), its type
//   instance OBJECT X Y Z       an object placed in the stage
//   30:                         the time of the instructions that follow; +30: adds to it
//   @loop                       a mark: the offset and time of the next instruction
//   fog 0xff203040 200 1200     an instruction: a mnemonic and its arguments
//
// Mnemonics: stop, jump @MARK [TIME], pos X Y Z, posto FRAMES MODE X Y Z, facing X Y Z,
// facingto FRAMES MODE X Y Z, up X Y Z, fov F, fog COLOUR START END,
// fogto FRAMES MODE COLOUR START END, poshermite FRAMES 0 T1 GOAL T2 (three vectors),
// facinghermite (the same), sway MODE, clearcolour COLOUR, sprite N SCRIPT LAYER, nop,
// label KEY, distort MODE, upto FRAMES MODE X Y Z, interrupt N, distance D,
// fovto FRAMES MODE F.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "anm/stage_format.h"
#include "datakit/text_source.h"

namespace datakit {

// The bytes of a stage file. Quad and instruction sizes are at least their records' own;
// a jump's offset is taken from the instruction its m_target names. The terminator
// instruction of the script, when the list has one, is written as it is; else one is added.
[[nodiscard]] std::vector<uint8_t> writeStd(const StdFileInf& stage);

// Parses the text form; false with "NAME:LINE: message" when the text is wrong.
[[nodiscard]] bool parseStdText(std::string_view text, StdFileInf* out, std::string* error,
                                std::string_view sourceName = kUnnamedSource);
[[nodiscard]] bool assembleStd(std::string_view text, std::vector<uint8_t>* out, std::string* error,
                               std::string_view sourceName = kUnnamedSource);

// The command line: std -o OUTPUT SOURCE. 0 on success.
int stdCommand(const std::vector<std::string>& args);

} // namespace datakit
