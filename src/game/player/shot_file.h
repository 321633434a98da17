// Shot files (.sht): one per character and shot type. The header gives the hit sizes, the four
// movement speeds, the power levels, the damage cap and the option offsets; then up to twenty
// shot tables, each a run of 88-byte entries ended by one whose rate is negative. The file is
// read field by field into the records below; nothing of it is trusted.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "core/maths/vec.h"

inline constexpr int32_t kShtMaxTables = 20;
inline constexpr int32_t kShtMaxLevels = 4;
inline constexpr int32_t kShtOptionOffsetCount = 10;
inline constexpr size_t kShtHeaderSize = 0x130;
inline constexpr size_t kShtShotSize = 88;
inline constexpr int32_t kShtSpriteScriptBase = 5;
inline constexpr int32_t kShtSoundCount = 80;
// The option nibble: 0 the player, 1-4 the options 0-3.
inline constexpr int32_t kShtMaxOption = 4;
inline constexpr uint8_t kShtKindPersistent = 2;
// The first option offset of each option count (1-4).
inline constexpr int32_t kShtOptionBase[kShtMaxLevels + 1] = {0, 0, 1, 3, 6};

// The values the load puts in place of the file's.
inline constexpr float kShtHitRadius = 3.0f;
inline constexpr float kShtItemSize = 5.0f;
inline constexpr float kShtItemBoxSize = 60.0f;
inline constexpr int32_t kShtPowerPerLevel = 100;

struct ShtHeader {
    uint16_t m_tableCount = 0;
    float m_hitRadius = kShtHitRadius;
    float m_itemSize = kShtItemSize;
    float m_itemBoxSize = kShtItemBoxSize;
    // Normal straight, focused straight, normal diagonal, focused diagonal (px per frame).
    float m_speeds[4] = {};
    int32_t m_levels = 0;
    int32_t m_powerPerLevel = kShtPowerPerLevel;
    int32_t m_damageCap = 0;
    Vec2 m_optionOffsets[kShtOptionOffsetCount] = {};
    Vec2 m_optionOffsetsFocused[kShtOptionOffsetCount] = {};
    // Relative to the end of the header.
    uint32_t m_tableOffsets[kShtMaxTables] = {};
};

struct ShtShot {
    int8_t m_rate = 0;
    int8_t m_phase = 0;
    int16_t m_damage = 0;
    Vec2 m_offset;
    Vec2 m_size;
    float m_angle = 0.0f;
    float m_speed = 0.0f;
    // Low nibble: 0 the player, n the option n - 1; high nibble: the persistent shot's option.
    uint8_t m_option = 0;
    uint8_t m_kind = 0;
    // The sprite script, less kShtSpriteScriptBase.
    int16_t m_script = 0;
    int16_t m_sound = -1;
    int8_t m_rate2 = 0;
    int8_t m_phase2 = 0;
    // Indices into the shot callback tables, 1-based, 0 none.
    uint32_t m_spawnCallback = 0;
    uint32_t m_frameCallback = 0;
    uint32_t m_hitCallback = 0;

    // The option the entry fires from, or -1 for the player.
    [[nodiscard]] int32_t optionIndex() const { return (m_option & 0xf) - 1; }
};

// A shot file as the game uses it.
struct ShtFile {
    ShtHeader m_header;
    std::vector<std::vector<ShtShot>> m_tables;
    // character * 3 + shot type, the file it was read from.
    int32_t m_slot = -1;
};

// The shot file names by slot (character * 3 + shot type).
inline constexpr const char* kShtFileNames[9] = {"pl00a.sht", "pl00b.sht", "pl00c.sht",
                                                 "pl01a.sht", "pl01b.sht", "pl01c.sht",
                                                 "pl02a.sht", "pl02b.sht", "pl02c.sht"};

// Reads a shot file image, checking every count, offset and index; the load's replacements
// are made. scriptCount, when not 0, is the number of scripts of the sprite file the shots
// draw from. Null, with the reason logged under the file's name, when the file is damaged.
[[nodiscard]] std::unique_ptr<ShtFile> parseShotFile(std::span<const uint8_t> image,
                                                     const char* name, int32_t scriptCount = 0);
