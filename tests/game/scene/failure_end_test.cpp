// A file of the sample data that is damaged ends the game it is needed for as a failure: the
// scenes are asked to quit, and the program is marked to exit with status 1.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "core/app/system.h"
#include "datakit/archive_writer.h"
#include "datakit/pack.h"
#include "game/gamestate.h"
#include "game/headless_game.h"
#include "game/replay/headless_run.h"
#include "platform/os/os.h"

namespace {

namespace fs = std::filesystem;

class FailureEndTest : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        resetForHeadlessGame();
        m_folder = fs::temp_directory_path() / ("qx09_failure_end_" + std::to_string(getpid()));
        fs::remove_all(m_folder);
        fs::create_directories(m_folder / "replay");
    }
    void TearDown() override {
        endHeadlessRun();
        resetReplayForTest();
        resetSystemForTest();
        fs::remove_all(m_folder);
    }

    // The sample archive with the named file cut to its first four bytes.
    void writeDamagedArchive(const std::string& damaged, const fs::path& out) {
        std::vector<datakit::ArchiveFile> files;
        std::string error;
        ASSERT_TRUE(datakit::readManifest(os::exeFolder() + "/data/manifest.txt", files, &error))
            << error;
        bool found = false;
        for (datakit::ArchiveFile& file : files) {
            if (fs::path(file.name).filename() == damaged) {
                file.data.resize(std::min<size_t>(file.data.size(), 4));
                found = true;
            }
        }
        ASSERT_TRUE(found) << damaged << " is not in the sample data";
        ASSERT_TRUE(datakit::writeArchive(out.string(), files, &error)) << error;
    }

    fs::path m_folder;
};

TEST_P(FailureEndTest, ADamagedFileOfTheFirstStageEndsTheProgramAsAFailure) {
    const fs::path archive = m_folder / "qx09.dat";
    writeDamagedArchive(GetParam(), archive);
    ASSERT_TRUE(beginHeadlessRun(archive.c_str(), m_folder.string().c_str()));
    g_gameState.m_run.m_stage = 1;
    g_gameState.m_run.m_character = 0;
    g_gameState.m_run.m_shotType = 0;
    g_gameState.setPlayMode(PLAY_KIND_NORMAL);
    // The start-up fails, or the game ends at its first frames.
    if (startHeadlessGame(0)) {
        for (int32_t f = 0; f < 10 && runHeadlessFrame(0); ++f) {
        }
    } else {
        (void)runHeadlessFrame(0);
    }
    EXPECT_EQ(g_nextScene.load(), SCENE_QUIT);
    EXPECT_TRUE(endedByFailure()) << std::string(g_log.m_text, g_log.length());
    EXPECT_EQ(g_log.m_errorFlag, 1) << std::string(g_log.m_text, g_log.length());
}

INSTANTIATE_TEST_SUITE_P(SampleFiles, FailureEndTest,
                         ::testing::Values("st01.std", "st01a.msg", "pl00a.sht", "pl00.anm"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             std::string name = info.param;
                             std::replace(name.begin(), name.end(), '.', '_');
                             return name;
                         });

// The effects' files are loaded before any game, as the loading screen loads them: a run
// without them is refused, with the file named.
class EffectFileFailure : public FailureEndTest {};
TEST_P(EffectFileFailure, ADamagedFileOfTheEffectsRefusesTheRunBeforeAnyGame) {
    const fs::path archive = m_folder / "qx09.dat";
    writeDamagedArchive(GetParam(), archive);
    EXPECT_FALSE(beginHeadlessRun(archive.c_str(), m_folder.string().c_str()));
    const std::string log(g_log.m_text, g_log.length());
    EXPECT_NE(log.find(GetParam()), std::string::npos) << log;
}

INSTANTIATE_TEST_SUITE_P(
    SampleFiles, EffectFileFailure, ::testing::Values("effect.anm", "bullet.anm"),
    [](const ::testing::TestParamInfo<const char*>& info) {
        return std::string(info.param).substr(0, std::string(info.param).find('.'));
    });

} // namespace
