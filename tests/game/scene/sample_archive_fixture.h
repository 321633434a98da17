// A headless run of the built sample archive, with a user folder of its own for each test
// process, for the tests that play the sample stages.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>

#include "core/app/system.h"
#include "core/log/log.h"
#include "game/headless_game.h"
#include "game/replay/headless_run.h"
#include "game/replay/replay.h"
#include "platform/os/os.h"

class SampleArchiveTest : public ::testing::Test {
protected:
    explicit SampleArchiveTest(const char* folder) : m_name(folder) {}

    void SetUp() override {
        resetForHeadlessGame();
        m_folder =
            std::filesystem::temp_directory_path() / (m_name + "_" + std::to_string(::getpid()));
        std::filesystem::remove_all(m_folder);
        std::filesystem::create_directories(m_folder / "replay");
        const std::string archive = os::exeFolder() + "/qx09.dat";
        ASSERT_TRUE(beginHeadlessRun(archive.c_str(), m_folder.string().c_str()))
            << std::string(g_log.m_text, g_log.length());
    }
    void TearDown() override {
        endHeadlessRun();
        resetReplayForTest();
        resetSystemForTest();
        std::filesystem::remove_all(m_folder);
    }

    std::string m_name;
    std::filesystem::path m_folder;
};
