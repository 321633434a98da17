// The animation file writer: a plain text form assembled into an .anm file.
//
// Read as every data tool reads its text (datakit/text_source.h).
//
//   # a comment
//   entry                     one texture with its images and scripts
//     size 256 128            declared texture size (required)
//     format 5                texture format number (default 1)
//     name @                  "@" blank, "@R" render target, else an image file on disk
//     rect 16 0               the rectangle's corner inside that image file
//     halfsize                the half-size flag
//     embed logo.png          embedded texture from a PNG (path relative to the source)
//     texture 64 64 5         embedded texture drawn from the lines that follow:
//       fill RRGGBBAA
//       box X Y W H RRGGBBAA
//       disc CX CY R RRGGBBAA
//       text X Y SCALE RRGGBBAA WORDS...   (quote a word that is a comma or a quote: "\"")
//       narrow X Y SCALE RRGGBBAA WORDS... as text, its thin strokes (the second and fourth
//                             columns, the second row) half the scale: at scale 2 a glyph is
//                             8 x 13 pixels instead of 10 x 14
//     sprite X Y W H          the next image number
//     sprites X Y W H C N     the next N image numbers, a grid of C columns from (X, Y)
//     script                  the next script number; then one instruction a line:
//       loop:                 a label for jumps
//       TIME OP OPERANDS...   OP by name or number; operands are integers, floats,
//                             $VAR for a variable (I0, F2, X, RAND, ...) or a label
//     script N [COUNT STEP]   script number N (the numbers skipped are empty scripts); its
//                             body also serves N + STEP, N + 2 STEP, ... (COUNT in all)
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "datakit/text_source.h"

namespace datakit {

// The file's bytes, or false with "NAME:LINE: reason" in error. Files the source names are
// read from baseDir.
[[nodiscard]] bool assembleAnm(std::string_view source, const std::string& baseDir,
                               std::vector<uint8_t>* out, std::string* error,
                               std::string_view sourceName = kUnnamedSource);

// A PNG drawn from the lines of one embedded texture ("texture W H FORMAT", then fill, box,
// disc and text lines); false with "NAME:LINE: reason" in error.
[[nodiscard]] bool drawPicture(std::string_view source, std::vector<uint8_t>* png,
                               std::string* error, std::string_view sourceName = kUnnamedSource);

// The command lines: anm -o OUTPUT SOURCE, picture -o OUTPUT.png SOURCE. 0 on success.
int anmCommand(const std::vector<std::string>& args);
int pictureCommand(const std::vector<std::string>& args);

} // namespace datakit
