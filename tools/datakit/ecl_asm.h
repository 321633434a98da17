// The enemy script assembler: a plain text form to SCPT files. Read as every data tool reads
// its text (datakit/text_source.h).
//
//   anim "enemy.anm"        an animation include (the ANIM list, in order)
//   ecli "common.ecl"       a script include (the ECLI list, in order)
//   sub main                a sub, named by a word or a quoted string; its time starts at 0
//   var count angle         names for the sub's locals: 4 bytes each from offset 0 on
//   loop:                   a label: the offset of the next instruction and the time here
//   30:                     the time of the instructions that follow; +30: adds to it
//   !0x03 pushi 1           an instruction: an optional difficulty mask, then a mnemonic,
//                           an opcode number or ins_N, then its parameters
//
// Parameters: integers, floats, strings ("text"), scrambled strings (~"text", for spell names),
// variables ($N or %N: variable number N, read as an integer or a float where the instruction
// does not say; $name or %name: a local named by var), and labels for the jumps, whose time
// parameter may be left out to take the label's time. Call arguments keep their own type and
// may be stored converted: (f)3 passes 3 as a float, (i)$angle a float local as an integer.
// The instructions of the sets the assembler knows (the core set of script_ops.h, and an
// owner's set in the same shape) are checked against their signatures; others, written by
// number, take the types their parameters are written in.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "datakit/text_source.h"

namespace datakit {

// Assembles a whole file; false with "NAME:LINE: message" in error when the text is wrong.
[[nodiscard]] bool assembleEcl(std::string_view text, std::vector<uint8_t>* out, std::string* error,
                               std::string_view sourceName = kUnnamedSource);

// The opcode of a mnemonic, or -1.
[[nodiscard]] int32_t eclOpcodeByName(std::string_view name);

// The command line: ecl -o OUTPUT SOURCE. 0 on success.
int eclCommand(const std::vector<std::string>& args);

} // namespace datakit
