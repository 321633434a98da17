// Stage background files (.std): objects made of textured quads, the instances that place
// them along the stage, and the time-line script that moves the camera. The reader checks
// every offset, size, count, index and terminator, and turns the file into plain records;
// the writer in datakit builds the same bytes.
#pragma once

#include <bit>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/maths/vec.h"

inline constexpr uint32_t kStdHeaderSize = 144;
inline constexpr uint32_t kStdAnmNameSize = 128;
inline constexpr uint32_t kStdObjectHeadSize = 28;
inline constexpr uint32_t kStdQuadSize = 28;
inline constexpr uint32_t kStdInstanceSize = 16;
inline constexpr uint32_t kStdInstrHeaderSize = 8;
inline constexpr int32_t kStdLayerCount = 12;
inline constexpr int32_t kStdScriptSpriteCount = 8;
// The longest instruction: frames, an unused word and three vectors.
inline constexpr int32_t kStdMaxArgs = 11;

enum StdObjectFlag : uint8_t {
    STD_OBJECT_ANIMATING = 1u << 0,
    STD_OBJECT_DRAWN = 1u << 1,
};

enum StdInstanceFlag : int16_t {
    STD_INSTANCE_VISIBLE = 1 << 0,
};

enum class StdOp : int16_t {
    Stop = 0,
    Jump = 1,
    Position = 2,
    PositionInterp = 3,
    Facing = 4,
    FacingInterp = 5,
    Up = 6,
    Fov = 7,
    Fog = 8,
    FogInterp = 9,
    PositionHermite = 10,
    FacingHermite = 11,
    Sway = 12,
    ClearColour = 13,
    ScriptSprite = 14,
    Nop = 15,
    Label = 16,
    Distortion = 17,
    UpInterp = 18,
    Interrupt = 19,
    DrawDistance = 20,
    FovInterp = 21,
};

struct StageInf;
struct StdInstr;

// One instruction run by the stage; false for the one that holds the script where it is.
using StdOpHandler = bool (*)(StageInf* stage, const StdInstr& ins);

// The instructions of the stage script: one row each with its mnemonic (for datakit's text
// form), its arguments (one letter a 4-byte word: i an integer, f a float) and its handler.
// The reader, the stage and the writer read this one table; opcodes it does not hold take no
// arguments and are skipped by their size.
struct StdOpInfo {
    StdOp op;
    std::string_view name;
    std::string_view args;
    StdOpHandler handler;
};

[[nodiscard]] std::span<const StdOpInfo> stdOps();
[[nodiscard]] const StdOpInfo* findStdOp(int32_t opcode);
[[nodiscard]] const StdOpInfo* findStdOpByName(std::string_view name);
[[nodiscard]] int32_t stdOpcodeArgCount(int32_t opcode);

struct StdQuad {
    int16_t m_type = 0;
    int16_t m_size = kStdQuadSize;
    int16_t m_script = 0;
    // Written when the stage starts: the quads are numbered in file order.
    int16_t m_spriteIndex = 0;
    Vec3 m_position;
    float m_width = 0.0f;
    float m_height = 0.0f;
};

struct StdObject {
    int16_t m_id = 0;
    int8_t m_layer = 0;
    uint8_t m_flags = 0;
    Vec3 m_position;
    Vec3 m_size;
    // Into the file's quad list, in file order.
    uint32_t m_firstQuad = 0;
    uint32_t m_quadCount = 0;
};

struct StdInstance {
    int16_t m_objectIndex = 0;
    int16_t m_flags = 0;
    Vec3 m_position;
};

struct StdInstr {
    int32_t m_time = 0;
    int16_t m_opcode = 0;
    int16_t m_size = 0;
    // Byte offset of the instruction in the script.
    uint32_t m_offset = 0;
    // For a jump: the index of the instruction it lands on.
    uint32_t m_target = 0;
    uint32_t m_args[kStdMaxArgs] = {};

    [[nodiscard]] StdOp op() const { return static_cast<StdOp>(m_opcode); }
    [[nodiscard]] int32_t intArg(int i) const { return static_cast<int32_t>(m_args[i]); }
    [[nodiscard]] float floatArg(int i) const { return std::bit_cast<float>(m_args[i]); }
    [[nodiscard]] Vec3 vecArg(int i) const {
        return {floatArg(i), floatArg(i + 1), floatArg(i + 2)};
    }
};

// A whole stage file, checked. The script list ends with its terminator instruction (time
// negative), which the runner stops on.
struct StdFileInf {
    uint16_t m_objectCount = 0;
    uint16_t m_quadCount = 0;
    std::string m_anmName;
    std::vector<StdObject> m_objects;
    std::vector<StdQuad> m_quads;
    std::vector<StdInstance> m_instances;
    std::vector<StdInstr> m_script;
};

// Reads a stage file image; nothing, with the reason in why, when any of it is damaged.
[[nodiscard]] std::optional<StdFileInf> parseStdFile(std::span<const uint8_t> image,
                                                     std::string* why);
