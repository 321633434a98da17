// The instructions of animation scripts: one table of every opcode with its name, its
// mnemonic, its operands and its handler. The sprite machine dispatches through it, the
// script checker reads it when a file loads, and the data tools' assembler takes the
// mnemonics and operands from it.
//
// Operand kinds: i int, f float (either may name a variable), I / F an int / float destination,
// C a counter (an int destination), l a literal, o a literal jump offset, t a literal time.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

struct AnmVmInf;
struct AnmInstrView;
struct AnmScript;
enum class AnmStep : int32_t;

enum class AnmOp : int16_t {
    End = -1,
    Nop = 0,
    Delete = 1,
    Static = 2,
    Wait = 3,
    HideWait = 4,
    Label = 5,
    TimeBack = 6,
    Return = 7,
    ISet = 100,
    FSet = 101,
    IAdd = 102,
    FAdd = 103,
    ISub = 104,
    FSub = 105,
    IMul = 106,
    FMul = 107,
    IDiv = 108,
    FDiv = 109,
    IMod = 110,
    FMod = 111,
    IAdd3 = 112,
    FAdd3 = 113,
    ISub3 = 114,
    FSub3 = 115,
    IMul3 = 116,
    FMul3 = 117,
    IDiv3 = 118,
    FDiv3 = 119,
    IMod3 = 120,
    FMod3 = 121,
    IRand = 122,
    FRand = 123,
    Sin = 124,
    Cos = 125,
    Tan = 126,
    Acos = 127,
    Atan = 128,
    Wrap = 129,
    Polar = 130,
    RandPoint = 131,
    Jump = 200,
    Loop = 201,
    IEq = 202,
    FEq = 203,
    INe = 204,
    FNe = 205,
    ILt = 206,
    FLt = 207,
    ILe = 208,
    FLe = 209,
    IGt = 210,
    FGt = 211,
    IGe = 212,
    FGe = 213,
    Sprite = 300,
    RandSprite = 301,
    RenderType = 302,
    Blend = 303,
    Layer = 304,
    NoZWrite = 305,
    CameraJumps = 306,
    Created = 307,
    FlipX = 308,
    FlipY = 309,
    Visible = 310,
    PointFilter = 311,
    Address = 312,
    ResScale = 313,
    RotateWithRoot = 314,
    ParentColour = 315,
    Show = 316,
    Hide = 317,
    Pos = 400,
    Rotate = 401,
    Scale = 402,
    Alpha = 403,
    Colour = 404,
    Alpha2 = 405,
    Colour2 = 406,
    PosTime = 407,
    ColourTime = 408,
    AlphaTime = 409,
    RotateTime = 410,
    RotateZTime = 411,
    ScaleTime = 412,
    Colour2Time = 413,
    Alpha2Time = 414,
    AngularVel = 415,
    ScaleGrowth = 416,
    FadeTo = 417,
    ScreenUv = 418,
    ScreenUvFollow = 419,
    PosBezier = 420,
    Anchor = 421,
    PosFromBase = 422,
    ColourMode = 423,
    OwnerTurns = 424,
    UScroll = 425,
    VScroll = 426,
    UScrollTime = 427,
    VScrollTime = 428,
    UvScale = 429,
    UvScaleTime = 430,
    Mark = 431,
    NoGameSpeed = 432,
    PosPolarTime = 433,
    Scale2 = 434,
    Scale2Time = 435,
    AnchorOffset = 436,
    RotationOrder = 437,
    Origin = 438,
    Child = 500,
    ChildUi = 501,
    ChildFront = 502,
    ChildUiFront = 503,
    Copy = 504,
    ChildAt = 505,
    CopyAt = 506,
    NoInherit = 507,
    Effect = 508,
    ParentVars = 509,
    Ring = 600,
    Arc = 601,
    ArcFrom = 602,
    Shape16 = 603,
    Shape17 = 604,
    Shape18 = 605,
    Shape20 = 606,
    Shape21 = 607,
    Shape22 = 608,
    Band = 609,
    FlatRing = 610,
    Shape19 = 611,
    Shape27 = 612,
    Shape26 = 613,
};

// What a handler is given: the sprite, the instruction, its script and the parameter of the
// instruction's row.
struct AnmOpCall {
    AnmVmInf* vm;
    const AnmInstrView& ins;
    const AnmScript* script;
    int32_t arg;
};

using AnmOpHandler = AnmStep (*)(const AnmOpCall& call);

struct AnmOpInfo {
    AnmOp op;
    std::string_view name;
    std::string_view operands;
    AnmOpHandler handler;
    int32_t arg = 0; // handed to the handler: which variant of a shared handler runs

    [[nodiscard]] constexpr int16_t opcode() const { return static_cast<int16_t>(op); }
};

// Every instruction, by opcode.
[[nodiscard]] std::span<const AnmOpInfo> anmOps();
// The row of an opcode or a mnemonic; null for one the table does not hold.
[[nodiscard]] const AnmOpInfo* findAnmOp(int32_t opcode);
[[nodiscard]] const AnmOpInfo* findAnmOpByName(std::string_view name);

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
