#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "core/files/config.h"
#include "core/log/log.h"
#include "without_rights.h"

namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeAll(const fs::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

std::vector<uint8_t> defaultBytes() {
    auto a = serializeConfig(ConfigInf{});
    return {a.begin(), a.end()};
}

bool logHas(const char* text) {
    return std::strstr(g_log.m_text, text) != nullptr;
}

class ConfigTest : public ::testing::Test {
protected:
    void SetUp() override {
        resetLogForTest();
        resetConfigForTest();
        m_dir = fs::temp_directory_path() /
                ("qx_config_" + std::to_string(::getpid()) + "_" + testName());
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
        m_user = m_dir.string() + "/";
    }
    void TearDown() override { fs::remove_all(m_dir); }

    // One folder a test: the name of a test of a table holds a '/', which would make two.
    static std::string testName() {
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::replace(name.begin(), name.end(), '/', '_');
        return name;
    }

    fs::path cfg() const { return m_dir / "qx09.cfg"; }

    fs::path m_dir;
    std::string m_user;
};

TEST_F(ConfigTest, DefaultsAreTheHundredBytesOfTheTable) {
    std::vector<uint8_t> b = defaultBytes();
    ASSERT_EQ(b.size(), 100u);
    const std::vector<uint8_t> head = {0x02, 0x00, 0x17, 0x00, 0, 0, 1, 0, 2, 0, 3, 0};
    EXPECT_TRUE(std::equal(head.begin(), head.end(), b.begin()));
    EXPECT_EQ(b[22], 0);    // pad map entry 9 is 0
    EXPECT_EQ(b[24], 0x58); // dead zone 600
    EXPECT_EQ(b[25], 0x02);
    const std::vector<uint8_t> bytes28 = {0, 1, 1, 5, 0, 2, 100, 80, 0, 2, 0, 0};
    EXPECT_TRUE(std::equal(bytes28.begin(), bytes28.end(), b.begin() + 28));
    EXPECT_EQ(b[40], 0x00);
    EXPECT_EQ(b[41], 0x01); // option 0x100
    EXPECT_EQ(b[47], 0x80); // window x 0x80000000
    EXPECT_EQ(b[51], 0x80);
}

TEST_F(ConfigTest, MissingFileGivesDefaultsAndIsWritten) {
    ASSERT_EQ(loadConfig(m_user), 0);
    EXPECT_TRUE(logHas("コンフィグデータが見つからないので初期化しました\r\n"));
    EXPECT_EQ(readAll(cfg()), defaultBytes());
    EXPECT_EQ(g_log.m_errorFlag, 0);
}

// Each row damages a valid file one way; every one of them is replaced by the defaults.
struct BadFile {
    const char* name;
    size_t size;
    int offset;
    uint8_t value;
};

class ConfigRejectTest : public ConfigTest, public ::testing::WithParamInterface<BadFile> {};

TEST_P(ConfigRejectTest, DamagedFileIsReplacedByDefaults) {
    const BadFile& row = GetParam();
    std::vector<uint8_t> bytes = defaultBytes();
    bytes[36] = 7; // a change that must not survive
    bytes.resize(row.size, 0);
    if (row.offset >= 0) {
        bytes[size_t(row.offset)] = row.value;
    }
    writeAll(cfg(), bytes);
    ASSERT_EQ(loadConfig(m_user), 0);
    EXPECT_TRUE(logHas("コンフィグデータが異常でしたので再初期化しました\r\n"));
    EXPECT_EQ(readAll(cfg()), defaultBytes());
    // The damaged file is still there, under a name that says so, and the log says where.
    EXPECT_EQ(readAll(m_dir / "qx09.cfg.bad"), bytes);
    EXPECT_TRUE(logHas("qx09.cfg could not be read; it is kept as "));
    EXPECT_TRUE(logHas("qx09.cfg.bad\r\n"));
    EXPECT_EQ(g_log.m_errorFlag, 0);
}

TEST_F(ConfigTest, AnEarlierKeptFileIsNeverOverwritten) {
    writeAll(m_dir / "qx09.cfg.bad", {1, 2, 3});
    writeAll(cfg(), {4, 5});
    ASSERT_EQ(loadConfig(m_user), 0);
    EXPECT_EQ(readAll(m_dir / "qx09.cfg.bad"), (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(readAll(m_dir / "qx09.cfg.bad2"), (std::vector<uint8_t>{4, 5}));
    EXPECT_EQ(readAll(cfg()), defaultBytes());
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ConfigRejectTest,
    ::testing::Values(BadFile{"Short99", 99, -1, 0}, BadFile{"Long101", 101, -1, 0},
                      BadFile{"Empty", 0, -1, 0}, BadFile{"WrongVersion", 100, 0, 0x03},
                      BadFile{"ColourDepth2", 100, 28, 2}, BadFile{"MusicMode3", 100, 29, 3},
                      BadFile{"SoundEffects2", 100, 30, 2}, BadFile{"ScreenMode6", 100, 31, 6},
                      BadFile{"FrameSkip3", 100, 32, 3}, BadFile{"Reserved33_3", 100, 33, 3}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ConfigTest, ValidFileIsKeptByteForByteWithItsPadMap) {
    std::vector<uint8_t> bytes = defaultBytes();
    // Every ranged byte at its largest valid value, and the odd fields set.
    const uint8_t top[] = {1, 2, 1, 5, 2, 2};
    std::copy(std::begin(top), std::end(top), bytes.begin() + 28);
    bytes[4] = 7;    // shot on button 7
    bytes[6] = 0xff; // bomb: none
    bytes[7] = 0xff;
    bytes[36] = 9;
    bytes[37] = 3;
    bytes[38] = 0x5a; // the zero fields are stored unchanged too
    bytes[99] = 0xa5;
    const uint8_t position[] = {100, 0, 0, 0, 50, 0, 0, 0};
    std::copy(std::begin(position), std::end(position), bytes.begin() + 44);
    writeAll(cfg(), bytes);
    ASSERT_EQ(loadConfig(m_user), 0);
    EXPECT_FALSE(logHas("コンフィグ"));
    EXPECT_EQ(readAll(cfg()), bytes);
    EXPECT_EQ(g_config.m_padKeyMap[0], 7);
    EXPECT_EQ(g_config.m_padKeyMap[1], -1);
    EXPECT_EQ(g_config.m_screenMode, 5);
    EXPECT_EQ(g_config.m_windowX, 100);
    EXPECT_EQ(g_config.m_windowY, 50);
}

TEST_F(ConfigTest, OutOfRangeFieldsAreClampedNotRejected) {
    std::vector<uint8_t> bytes = defaultBytes();
    bytes[4] = 40; // pad button 40 (beyond any pad)
    bytes[6] = 0xfe;
    bytes[7] = 0xff; // -2
    bytes[8] = 31;   // the last button stays
    bytes[34] = 101;
    bytes[35] = 255;
    bytes[37] = 4;
    bytes[31] = 1; // a ranged byte the file chose
    writeAll(cfg(), bytes);
    ASSERT_EQ(loadConfig(m_user), 0);
    EXPECT_FALSE(logHas("異常"));
    EXPECT_EQ(g_config.m_padKeyMap[0], -1);
    EXPECT_EQ(g_config.m_padKeyMap[1], -1);
    EXPECT_EQ(g_config.m_padKeyMap[2], 31);
    EXPECT_EQ(g_config.m_musicVolume, 100);
    EXPECT_EQ(g_config.m_seVolume, 100);
    EXPECT_EQ(g_config.m_frameRateMode, 2);
    EXPECT_EQ(g_config.m_screenMode, 1);
    std::vector<uint8_t> written = readAll(cfg());
    ASSERT_EQ(written.size(), 100u);
    EXPECT_EQ(written[4], 0xff);
    EXPECT_EQ(written[34], 100);
    EXPECT_EQ(written[37], 2);
}

TEST_F(ConfigTest, OptionBitsLogTheirLinesAndNoVsyncFollowsOption20) {
    std::vector<uint8_t> bytes = defaultBytes();
    bytes[40] = 0x7f; // 0x1-0x40
    writeAll(cfg(), bytes);
    ASSERT_EQ(loadConfig(m_user), 0);
    EXPECT_EQ(g_noVsync, 1);
    for (const char* line :
         {"リファレンスラスタライザを強制します\r\n", "フォグの使用を抑制します\r\n",
          "パッド、キーボードの入力に DirectInput を使用しません\r\n",
          "ＢＧＭをメモリに読み込みます\r\n", "垂直同期を取りません\r\n",
          "文字描画の環境を自動検出しません\r\n"}) {
        EXPECT_TRUE(logHas(line)) << line;
    }
    resetLogForTest();
    bytes[40] = 0x00;
    writeAll(cfg(), bytes);
    ASSERT_EQ(loadConfig(m_user), 0);
    EXPECT_EQ(g_noVsync, 0);
    EXPECT_FALSE(logHas("垂直同期"));
}

TEST_F(ConfigTest, UnwritableFolderReturnsMinusOneWithTwoErrorLines) {
    // A folder below a plain file can never be written, whoever runs the test.
    writeAll(m_dir / "plain", {1});
    std::string user = (m_dir / "plain").string() + "/";
    EXPECT_EQ(loadConfig(user), -1);
    EXPECT_TRUE(logHas("ファイルが書き出せません "));
    EXPECT_TRUE(logHas("フォルダが書込み禁止属性になっているか"));
    EXPECT_EQ(g_log.m_errorFlag, 1);
}

// In a folder that cannot be written, a configuration that is not there is reported as not
// there: not as damaged, nor as a file that could not be moved aside.
TEST_F(ConfigTest, AMissingFileInAFolderThatCannotBeWrittenIsNotCalledDamaged) {
    const auto check = [this] {
        const bool unsaved = loadConfig(m_user) == -1;
        return unsaved && logHas("コンフィグデータが見つからないので初期化しました") &&
               !logHas("異常") && !logHas("moved aside");
    };
    const std::optional<bool> readOnly = inReadOnlyFolder(m_dir, check);
    const std::optional<bool> noRights = inFolderWithoutRights(m_dir, check);
    if (!readOnly && !noRights) {
        GTEST_SKIP() << "neither a read-only mount nor fewer rights can be had here";
    }
    EXPECT_NE(readOnly, std::optional<bool>(false)) << "on a read-only file system";
    EXPECT_NE(noRights, std::optional<bool>(false)) << "without the rights to write";
}

} // namespace
