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
inline constexpr int32_t kStdOpcodeCount = 22;
// The longest instruction: frames, an unused word and three vectors.
inline constexpr int32_t kStdMaxArgs = 11;

enum StdObjectFlag : uint8_t {
    STD_OBJECT_ANIMATING = 1u << 0,
    STD_OBJECT_DRAWN = 1u << 1,
};

enum StdInstanceFlag : int16_t {
    STD_INSTANCE_VISIBLE = 1 << 0,
};

enum StdOpcode : int16_t {
    STD_STOP = 0,
    STD_JUMP = 1,
    STD_POSITION = 2,
    STD_POSITION_INTERP = 3,
    STD_FACING = 4,
    STD_FACING_INTERP = 5,
    STD_UP = 6,
    STD_FOV = 7,
    STD_FOG = 8,
    STD_FOG_INTERP = 9,
    STD_POSITION_HERMITE = 10,
    STD_FACING_HERMITE = 11,
    STD_SWAY = 12,
    STD_CLEAR_COLOUR = 13,
    STD_SCRIPT_SPRITE = 14,
    STD_NOP = 15,
    STD_LABEL = 16,
    STD_DISTORTION = 17,
    STD_UP_INTERP = 18,
    STD_INTERRUPT = 19,
    STD_DRAW_DISTANCE = 20,
    STD_FOV_INTERP = 21,
};

// The argument types of each opcode, one letter a 4-byte word: i an integer, f a float.
// Opcodes past the table take no arguments and are skipped by their size.
inline constexpr const char* g_stdOpcodeArgs[kStdOpcodeCount] = {
    "",            // 0 stop
    "ii",          // 1 jump: offset, time
    "fff",         // 2 position
    "iifff",       // 3 position interpolation
    "fff",         // 4 facing
    "iifff",       // 5 facing interpolation
    "fff",         // 6 up
    "f",           // 7 field of view
    "iff",         // 8 fog: colour, start, end
    "iiiff",       // 9 fog interpolation
    "iifffffffff", // 10 position, Hermite
    "iifffffffff", // 11 facing, Hermite
    "i",           // 12 sway mode
    "i",           // 13 clear colour
    "iii",         // 14 script sprite: sprite, script, layer
    "",            // 15 nothing
    "i",           // 16 label
    "i",           // 17 distortion
    "iifff",       // 18 up interpolation
    "i",           // 19 interrupt
    "f",           // 20 draw distance
    "iif",         // 21 field of view interpolation
};
[[nodiscard]] constexpr int32_t stdOpcodeArgCount(int32_t opcode) {
    if (opcode < 0 || opcode >= kStdOpcodeCount) {
        return 0;
    }
    return static_cast<int32_t>(std::char_traits<char>::length(g_stdOpcodeArgs[opcode]));
}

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
