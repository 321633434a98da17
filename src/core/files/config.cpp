#include "core/files/config.h"

#include <algorithm>

#include "core/files/bytes.h"
#include "core/files/file.h"
#include "core/log/log.h"
#include "platform/os/os.h"

ConfigInf g_config;
int32_t g_noVsync = 0;

namespace {

constexpr const char kConfigFileName[] = "qx09.cfg";

// A file that could not be read nor moved aside: it is never replaced, and the game runs on the
// defaults, as it does with the score file in that state.
bool g_keepConfigOnDisk = false;

// Upper limits of the bytes 28-33, as the file is checked.
struct RangedByte {
    uint8_t ConfigInf::*field;
    uint8_t limit;
};
constexpr RangedByte kRangedBytes[] = {
    {&ConfigInf::m_colourDepth, 2}, {&ConfigInf::m_musicMode, 3}, {&ConfigInf::m_soundEffects, 2},
    {&ConfigInf::m_screenMode, 6},  {&ConfigInf::m_frameSkip, 3}, {&ConfigInf::m_reserved33, 3},
};

struct OptionLine {
    uint32_t bit;
    const char* line;
};
constexpr OptionLine kOptionLines[] = {
    {OPTION_REFERENCE_RASTERIZER, "リファレンスラスタライザを強制します\r\n"},
    {OPTION_NO_FOG, "フォグの使用を抑制します\r\n"},
    {OPTION_NO_DIRECTINPUT, "パッド、キーボードの入力に DirectInput を使用しません\r\n"},
    {OPTION_MUSIC_IN_MEMORY, "ＢＧＭをメモリに読み込みます\r\n"},
    {OPTION_NO_VSYNC, "垂直同期を取りません\r\n"},
    {OPTION_NO_TEXT_DETECT, "文字描画の環境を自動検出しません\r\n"},
};

} // namespace

std::array<uint8_t, kConfigFileSize> serializeConfig(const ConfigInf& c) {
    ByteWriter w;
    w.u32(c.m_version);
    for (int16_t button : c.m_padKeyMap) {
        w.i16(button);
    }
    w.u16(c.m_deadZoneX);
    w.u16(c.m_deadZoneY);
    for (uint8_t b :
         {c.m_colourDepth, c.m_musicMode, c.m_soundEffects, c.m_screenMode, c.m_frameSkip,
          c.m_reserved33, c.m_musicVolume, c.m_seVolume, c.m_optionByte36, c.m_frameRateMode}) {
        w.u8(b);
    }
    w.bytes(c.m_zero38, sizeof c.m_zero38);
    w.u32(c.m_optionFlags);
    w.i32(c.m_windowX);
    w.i32(c.m_windowY);
    w.bytes(c.m_zero52, sizeof c.m_zero52);
    std::array<uint8_t, kConfigFileSize> out{};
    std::copy_n(w.bytes().begin(), kConfigFileSize, out.begin());
    return out;
}

std::optional<ConfigInf> parseConfig(std::span<const uint8_t> bytes) {
    if (bytes.size() != kConfigFileSize) {
        return std::nullopt;
    }
    ByteReader r(bytes);
    ConfigInf c;
    c.m_version = r.u32();
    for (int16_t& button : c.m_padKeyMap) {
        button = r.i16();
    }
    c.m_deadZoneX = r.u16();
    c.m_deadZoneY = r.u16();
    for (uint8_t* b : {&c.m_colourDepth, &c.m_musicMode, &c.m_soundEffects, &c.m_screenMode,
                       &c.m_frameSkip, &c.m_reserved33, &c.m_musicVolume, &c.m_seVolume,
                       &c.m_optionByte36, &c.m_frameRateMode}) {
        *b = r.u8();
    }
    r.bytes(c.m_zero38, sizeof c.m_zero38);
    c.m_optionFlags = r.u32();
    c.m_windowX = r.i32();
    c.m_windowY = r.i32();
    r.bytes(c.m_zero52, sizeof c.m_zero52);
    if (!r.ok() || c.m_version != kConfigVersion) {
        return std::nullopt;
    }
    for (const RangedByte& ranged : kRangedBytes) {
        if (c.*ranged.field >= ranged.limit) {
            return std::nullopt;
        }
    }
    return c;
}

void sanitizeConfig(ConfigInf* c) {
    for (int16_t& button : c->m_padKeyMap) {
        if (button < -1 || button >= kPadButtonCount) {
            button = -1;
        }
    }
    c->m_musicVolume = std::min<uint8_t>(c->m_musicVolume, 100);
    c->m_seVolume = std::min<uint8_t>(c->m_seVolume, 100);
    if (c->m_frameRateMode > 3) {
        c->m_frameRateMode = ConfigInf{}.m_frameRateMode;
    }
}

int32_t loadConfig(const std::string& userDir) {
    // The pad map starts as the input's own default, which is the table's.
    g_config = ConfigInf{};

    const std::string path = userDir + kConfigFileName;
    uint32_t size = 0;
    FileBuffer file = readFileWhole(path.c_str(), &size, 1);
    std::optional<ConfigInf> loaded = file ? parseConfig(file.bytes()) : std::nullopt;
    g_keepConfigOnDisk = false;
    if (loaded) {
        g_config = *loaded;
        sanitizeConfig(&g_config);
    } else {
        // A file that is there but cannot be taken is moved aside before the defaults replace it.
        const KeptFile kept = keepUnreadableFile(path.c_str());
        if (kept == KeptFile::Absent) {
            logPrintf(&g_log, "コンフィグデータが見つからないので初期化しました\r\n");
        } else {
            logPrintf(&g_log, "コンフィグデータが異常でしたので再初期化しました\r\n");
        }
        g_keepConfigOnDisk = kept == KeptFile::Failed;
    }

    g_noVsync = 0;
    for (const OptionLine& option : kOptionLines) {
        if ((g_config.m_optionFlags & option.bit) != 0) {
            logPrintf(&g_log, "%s", option.line);
        }
    }
    if ((g_config.m_optionFlags & OPTION_NO_VSYNC) != 0) {
        g_noVsync = 1;
    }

    // A file left as it is is not written back; only a folder that cannot be written ends the
    // start then, as it does for a file that is written.
    const bool written =
        g_keepConfigOnDisk ? os::folderWritable(os::fromExeFolder(userDir)) : saveConfig(userDir);
    if (!written) {
        logErrorPrintf(&g_log, "ファイルが書き出せません %s\r\n", path.c_str());
        logErrorPrintf(&g_log,
                       "フォルダが書込み禁止属性になっているか、ディスクがいっぱいいっぱいにな"
                       "ってませんか？\r\n");
        return -1;
    }
    return 0;
}

bool saveConfig(const std::string& userDir) {
    const std::string path = userDir + kConfigFileName;
    if (g_keepConfigOnDisk) {
        logErrorPrintf(&g_log, "error : %s is left as it is: the settings are not saved\r\n",
                       path.c_str());
        return false;
    }
    std::array<uint8_t, kConfigFileSize> bytes = serializeConfig(g_config);
    return writeFileWhole(path.c_str(), bytes.data(), bytes.size()) == 0;
}

void resetConfigForTest() {
    g_config = ConfigInf{};
    g_noVsync = 0;
    g_keepConfigOnDisk = false;
}
