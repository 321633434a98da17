// The ending script: a dialogue file (game/msg/msg_format.h) whose script 0 is read with an
// opcode table of its own. Header only, so that datakit's writer uses the same table.
//
//   u16 time (the script clock value it runs at), u8 op, u8 argument size, the arguments
//
// Arguments: i an i32, t a scrambled text line, s a plain NUL-terminated name.
#pragma once

#include <cstdint>

#include "game/msg/msg_format.h"

#define ENDING_OPS(X)                                                                              \
    X(End, 0, "end", "")                                                                           \
    X(Nop1, 1, "nop1", "")                                                                         \
    X(Nop2, 2, "nop2", "")                                                                         \
    X(Line, 3, "line", "t")                                                                        \
    X(HideText, 4, "hidetext", "")                                                                 \
    X(Wait, 5, "wait", "i")                                                                        \
    X(WaitPage, 6, "waitpage", "i")                                                                \
    X(LoadPictures, 7, "pictures", "is")                                                           \
    X(Picture, 8, "picture", "iii")                                                                \
    X(Colour, 9, "colour", "i")                                                                    \
    X(Music, 10, "music", "s")                                                                     \
    X(MusicFade, 11, "musicfade", "")                                                              \
    X(StaffRoll, 12, "staffroll", "")                                                              \
    X(FadeIn, 13, "fadein", "i")                                                                   \
    X(FadeOut, 14, "fadeout", "i")                                                                 \
    X(PictureNormal, 15, "picturenormal", "iii")                                                   \
    X(PictureHard, 16, "picturehard", "iii")                                                       \
    X(PictureLunatic, 17, "picturelunatic", "iii")

#define ENDING_OP_ENUMERATOR(name, op, mnemonic, signature) name = op,
enum class EndingOp : uint8_t { ENDING_OPS(ENDING_OP_ENUMERATOR) };
#undef ENDING_OP_ENUMERATOR

// Rows of the dialogue's shape: the two read one file form.
#define ENDING_OP_INFO_ROW(name, op, mnemonic, signature) MsgOpInfo{op, mnemonic, signature},
inline constexpr MsgOpInfo kEndingOps[] = {ENDING_OPS(ENDING_OP_INFO_ROW)};
#undef ENDING_OP_INFO_ROW
