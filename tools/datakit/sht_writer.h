// The shot file writer: shot records to .sht bytes, and a plain text form of them.
//
// Read as every data tool reads its text (datakit/text_source.h).
//
//   # a comment, to the end of the line
//   levels 4                       power levels (1-4)
//   cap 120                        the damage one enemy takes from the player per frame
//   speeds 4.5 2.0 3.2 1.5         normal, focused, normal diagonal, focused diagonal (px)
//   option N X Y FX FY             option offset N (0-9): normal, then focused (px)
//   table                          the next shot table; its entries follow, one a line:
//   shot RATE PHASE DAMAGE X Y W H ANGLE SPEED [KEY VALUE]...
//                                  keys: option (0 player, 1-4), persist (the persistent
//                                  shot's option, 0-4), kind, script (less 5), sound (-1 none),
//                                  rate2, phase2, spawn, frame, hit (callback indices)
//
// Angles are radians. The tables are written in order, each ended by its terminator.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "datakit/text_source.h"
#include "game/player/shot_file.h"

namespace datakit {

// The bytes of a shot file; the header's hit sizes and power per level are written as the
// game replaces them.
[[nodiscard]] std::vector<uint8_t> writeShotFile(const ShtFile& file);

[[nodiscard]] bool parseShtText(std::string_view text, ShtFile* out, std::string* error,
                                std::string_view sourceName = kUnnamedSource);
[[nodiscard]] bool assembleSht(std::string_view text, std::vector<uint8_t>* out, std::string* error,
                               std::string_view sourceName = kUnnamedSource);

// The command line: sht -o OUTPUT SOURCE. 0 on success.
int shtCommand(const std::vector<std::string>& args);

} // namespace datakit
