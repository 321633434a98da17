// The instructions of animation scripts: number, name and operands. Shared by the script
// checker and by the assembler of the data tools.
//
// Operand kinds: i int, f float (either may name a variable), I / F an int / float destination,
// C a counter (an int destination), l a literal, o a literal jump offset, t a literal time.
#pragma once

#include <cstdint>
#include <string_view>

struct AnmOpInfo {
    int16_t opcode;
    std::string_view name;
    std::string_view operands;
};

inline constexpr AnmOpInfo kAnmOps[] = {
    {-1, "end", ""},
    {0, "nop", ""},
    {1, "delete", ""},
    {2, "static", ""},
    {3, "wait", ""},
    {4, "hideWait", ""},
    {5, "label", "l"},
    {6, "timeBack", "i"},
    {7, "return", ""},
    {100, "iset", "Ii"},
    {101, "fset", "Ff"},
    {102, "iadd", "Ii"},
    {103, "fadd", "Ff"},
    {104, "isub", "Ii"},
    {105, "fsub", "Ff"},
    {106, "imul", "Ii"},
    {107, "fmul", "Ff"},
    {108, "idiv", "Ii"},
    {109, "fdiv", "Ff"},
    {110, "imod", "Ii"},
    {111, "fmod", "Ff"},
    {112, "iadd3", "Iii"},
    {113, "fadd3", "Fff"},
    {114, "isub3", "Iii"},
    {115, "fsub3", "Fff"},
    {116, "imul3", "Iii"},
    {117, "fmul3", "Fff"},
    {118, "idiv3", "Iii"},
    {119, "fdiv3", "Fff"},
    {120, "imod3", "Iii"},
    {121, "fmod3", "Fff"},
    {122, "irand", "Ii"},
    {123, "frand", "Ff"},
    {124, "sin", "Ff"},
    {125, "cos", "Ff"},
    {126, "tan", "Ff"},
    {127, "acos", "Ff"},
    {128, "atan", "Ff"},
    {129, "wrap", "F"},
    {130, "polar", "FFff"},
    {131, "randPoint", "FFff"},
    {200, "jump", "ot"},
    {201, "loop", "Cot"},
    {202, "ieq", "iiot"},
    {203, "feq", "ffot"},
    {204, "ine", "iiot"},
    {205, "fne", "ffot"},
    {206, "ilt", "iiot"},
    {207, "flt", "ffot"},
    {208, "ile", "iiot"},
    {209, "fle", "ffot"},
    {210, "igt", "iiot"},
    {211, "fgt", "ffot"},
    {212, "ige", "iiot"},
    {213, "fge", "ffot"},
    {300, "sprite", "i"},
    {301, "randSprite", "ii"},
    {302, "renderType", "l"},
    {303, "blend", "l"},
    {304, "layer", "l"},
    {305, "noZWrite", "l"},
    {306, "cameraJumps", "l"},
    {307, "created", "l"},
    {308, "flipX", ""},
    {309, "flipY", ""},
    {310, "visible", "l"},
    {311, "pointFilter", "l"},
    {312, "address", "ii"},
    {313, "resScale", "i"},
    {314, "rotateWithRoot", "i"},
    {315, "parentColour", "l"},
    {316, "show", ""},
    {317, "hide", ""},
    {400, "pos", "fff"},
    {401, "rotate", "fff"},
    {402, "scale", "ff"},
    {403, "alpha", "i"},
    {404, "colour", "iii"},
    {405, "alpha2", "i"},
    {406, "colour2", "iii"},
    {407, "posTime", "ilfff"},
    {408, "colourTime", "iliii"},
    {409, "alphaTime", "ili"},
    {410, "rotateTime", "ilfff"},
    {411, "rotateZTime", "ilf"},
    {412, "scaleTime", "ilff"},
    {413, "colour2Time", "iliii"},
    {414, "alpha2Time", "ili"},
    {415, "angularVel", "fff"},
    {416, "scaleGrowth", "ff"},
    {417, "fadeTo", "li"},
    {418, "screenUv", ""},
    {419, "screenUvFollow", "i"},
    {420, "posBezier", "ifffffffff"},
    {421, "anchor", "l"},
    {422, "posFromBase", ""},
    {423, "colourMode", "l"},
    {424, "ownerTurns", "l"},
    {425, "uScroll", "f"},
    {426, "vScroll", "f"},
    {427, "uScrollTime", "ilf"},
    {428, "vScrollTime", "ilf"},
    {429, "uvScale", "ff"},
    {430, "uvScaleTime", "ilff"},
    {431, "flag8", "l"},
    {432, "noGameSpeed", "i"},
    {433, "posPolarTime", "ilff"},
    {434, "scale2", "ff"},
    {435, "scale2Time", "ilff"},
    {436, "anchorOffset", "ff"},
    {437, "rotationOrder", "i"},
    {438, "origin", "l"},
    {500, "child", "i"},
    {501, "childUi", "i"},
    {502, "childFront", "i"},
    {503, "childUiFront", "i"},
    {504, "copy", "i"},
    {505, "childAt", "iff"},
    {506, "copyAt", "iff"},
    {507, "noInherit", "i"},
    {508, "effect", "i"},
    {509, "parentVars", ""},
    {600, "ring", "i"},
    {601, "arc", "i"},
    {602, "arcFrom", "i"},
    {603, "shape16", "ff"},
    {604, "shape17", "fi"},
    {605, "shape18", "fi"},
    {606, "shape20", "ff"},
    {607, "shape21", "ff"},
    {608, "shape22", "ff"},
    {609, "band", "i"},
    {610, "flatRing", "i"},
    {611, "shape19", "ffi"},
    {612, "shape27", "ff"},
    {613, "shape26", "ff"},
};

[[nodiscard]] constexpr const AnmOpInfo* findAnmOp(int32_t opcode) {
    for (const AnmOpInfo& op : kAnmOps) {
        if (op.opcode == opcode) {
            return &op;
        }
    }
    return nullptr;
}

[[nodiscard]] constexpr const AnmOpInfo* findAnmOpByName(std::string_view name) {
    for (const AnmOpInfo& op : kAnmOps) {
        if (op.name == name) {
            return &op;
        }
    }
    return nullptr;
}

// Variable ids that parameters may name.
inline constexpr int32_t kAnmVarFirst = 10000;
inline constexpr int32_t kAnmVarLast = 10035;

struct AnmVarName {
    int32_t id;
    std::string_view name;
};

inline constexpr AnmVarName kAnmVarNames[] = {
    {10000, "I0"},         {10001, "I1"},      {10002, "I2"},      {10003, "I3"},
    {10004, "F0"},         {10005, "F1"},      {10006, "F2"},      {10007, "F3"},
    {10008, "I4"},         {10009, "I5"},      {10010, "RANDA"},   {10011, "RAND"},
    {10012, "RANDS"},      {10013, "X"},       {10014, "Y"},       {10015, "Z"},
    {10016, "CAMX"},       {10017, "CAMY"},    {10018, "CAMZ"},    {10019, "TARGETX"},
    {10020, "TARGETY"},    {10021, "TARGETZ"}, {10022, "RANDI"},   {10023, "RX"},
    {10024, "RY"},         {10025, "RZ"},      {10026, "WORLDRZ"}, {10027, "RANDSCALE"},
    {10028, "RANDASCALE"}, {10029, "RANDMOD"}, {10030, "GRANDA"},  {10031, "GRAND"},
    {10032, "GRANDS"},     {10033, "F4"},      {10034, "F5"},      {10035, "F6"},
};
