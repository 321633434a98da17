// Shared by the sound tests: an archive in memory, the dummy audio driver and a sound manager
// whose output is mixed by hand.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "core/app/thread.h"
#include "core/files/file.h"
#include "core/log/log.h"
#include "core/sound/sound.h"
#include "core/sound/wav.h"
#include "datakit/wav.h"

class MemoryArchive : public ArchiveSource {
public:
    std::map<std::string, std::vector<uint8_t>> files;

    std::optional<uint32_t> entrySize(std::string_view name) override {
        auto it = files.find(std::string(name));
        if (it == files.end()) {
            return std::nullopt;
        }
        return static_cast<uint32_t>(it->second.size());
    }
    bool readEntry(std::string_view name, std::span<uint8_t> out) override {
        auto it = files.find(std::string(name));
        if (it == files.end() || it->second.size() != out.size()) {
            return false;
        }
        std::copy(it->second.begin(), it->second.end(), out.begin());
        return true;
    }
};

// 16-bit stereo samples at 44,100 Hz: frames frames of a constant level.
inline std::vector<uint8_t> constantFrames(int16_t level, int frames) {
    std::vector<uint8_t> out;
    for (int i = 0; i < frames * 2; ++i) {
        out.push_back(static_cast<uint8_t>(level & 0xff));
        out.push_back(static_cast<uint8_t>((level >> 8) & 0xff));
    }
    return out;
}

class SoundTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        g_locksEnabled = true;
        resetLogForTest();
        resetSoundForTest();
        g_soundManager.m_holdOutput = true;
        setArchiveSource(&archive);
    }
    void TearDown() override {
        resetSoundForTest();
        setArchiveSource(nullptr);
    }

    // Every effect file as a short constant tone: level 1000 for file entry 0, else 8000.
    void addAllEffects(int frames = 4000) {
        auto f = datakit::pcmFormat(44100, 2, 16);
        for (int i = 0; i < kSeFileCount; ++i) {
            archive.files[g_seFileNames[i]] =
                datakit::writeWav(f, constantFrames(i == 0 ? 1000 : 8000, frames));
        }
    }

    // Runs both start-up threads to their end, as the loading screen does.
    void startSound() {
        ASSERT_TRUE(startSoundLoaderThread());
        ASSERT_TRUE(startSoundSetupThread(nullptr));
        stopSoundThreads();
        ASSERT_NE(g_soundManager.m_mixerReady.load(), nullptr) << g_log.m_text;
    }

    std::vector<int16_t> mix(uint32_t frames) {
        std::vector<int16_t> out(frames * 2);
        g_soundManager.m_mixer->mix(out.data(), frames);
        return out;
    }

    MemoryArchive archive;
};
