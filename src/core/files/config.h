// The configuration record, kept unchanged as the 100-byte file qx09.cfg in the user folder.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

inline constexpr uint32_t kConfigVersion = 0x00170002;
inline constexpr size_t kConfigFileSize = 100;
inline constexpr int32_t kPadKeyMapSize = 10;
// Buttons a pad can report; a mapped button number above this is none.
inline constexpr int16_t kPadButtonCount = 32;
inline constexpr int32_t kWindowPositionDefault = INT32_MIN;

enum ConfigOption : uint32_t {
    OPTION_16BIT_TEXTURES = 0x1,
    OPTION_REFERENCE_RASTERIZER = 0x2,
    OPTION_NO_FOG = 0x4,
    OPTION_NO_DIRECTINPUT = 0x8,
    OPTION_MUSIC_IN_MEMORY = 0x10,
    OPTION_NO_VSYNC = 0x20,
    OPTION_NO_TEXT_DETECT = 0x40,
    OPTION_ASK_AT_START = 0x100,
    OPTION_SHOT_ADDS_SLOW = 0x200,
};

struct ConfigInf {
    uint32_t m_version = kConfigVersion;
    int16_t m_padKeyMap[kPadKeyMapSize] = {0, 1, 2, 3, -1, -1, -1, -1, -1, 0};
    uint16_t m_deadZoneX = 600;
    uint16_t m_deadZoneY = 600;
    uint8_t m_colourDepth = 0;
    uint8_t m_musicMode = 1;
    uint8_t m_soundEffects = 1;
    uint8_t m_screenMode = 5;
    uint8_t m_frameSkip = 0;
    uint8_t m_reserved33 = 2;
    uint8_t m_musicVolume = 100;
    uint8_t m_seVolume = 80;
    uint8_t m_optionByte36 = 0;
    uint8_t m_frameRateMode = 2;
    uint8_t m_zero38[2] = {};
    uint32_t m_optionFlags = OPTION_ASK_AT_START;
    int32_t m_windowX = kWindowPositionDefault;
    int32_t m_windowY = kWindowPositionDefault;
    uint8_t m_zero52[48] = {};
};

extern ConfigInf g_config;
// Present without waiting for the vertical blank (option 0x20, or a foreign start title).
extern int32_t g_noVsync;

[[nodiscard]] std::array<uint8_t, kConfigFileSize> serializeConfig(const ConfigInf& config);
// The record in the file, or nothing when its size, version or a ranged byte is wrong.
// Fields that only their users check are brought into range instead (see sanitizeConfig).
[[nodiscard]] std::optional<ConfigInf> parseConfig(std::span<const uint8_t> bytes);
// Pad buttons outside -1..31 become -1, volumes above 100 become 100 and an unknown
// frame-rate mode becomes the default: values the program never writes itself.
void sanitizeConfig(ConfigInf* config);

// Defaults, then qx09.cfg from the user folder (userDir ends in a separator or is empty),
// the option lines logged, and the record written back. -1 when it cannot be written. A damaged
// file that cannot be moved aside is left as it is, and not written back.
[[nodiscard]] int32_t loadConfig(const std::string& userDir);
// Writes g_config to qx09.cfg; false when the file cannot be written or is left as it is.
[[nodiscard]] bool saveConfig(const std::string& userDir);
// Tests: the configuration as before loading.
void resetConfigForTest();
