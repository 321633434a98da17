// Shared set-up of the sprite tests: a sprite manager, an archive in memory that serves the
// animation files the tests assemble, and the main thread's loading step run in place.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "anm/anm_env.h"
#include "anm/anm_file.h"
#include "anm/anm_manager.h"
#include "app/app.h"
#include "app/frame_loop.h"
#include "app/system_tasks.h"
#include "core/app/thread.h"
#include "core/files/file.h"
#include "core/log/log.h"
#include "core/maths/rng.h"
#include "core/maths/timer.h"
#include "datakit/anm_asm.h"
#include "map_archive.h"

using MemoryArchive = MapArchive;

inline std::vector<uint8_t> assemble(const std::string& text) {
    std::vector<uint8_t> out;
    std::string error;
    EXPECT_TRUE(datakit::assembleAnm(text, ".", &out, &error)) << error;
    return out;
}

class AnmTest : public testing::Test {
protected:
    void SetUp() override {
        resetFrameForTest();
        resetAppForTest();
        // Loader threads of these tests share the locks with the main thread, as in the game.
        g_locksEnabled = true;
        g_runtimeFlags = 0;
        resetLogForTest();
        setGameSpeed(1.0f);
        rngSeed(&g_gameRng, 1);
        rngSeed(&g_effectRng, 2);
        ASSERT_NE(createAnmManager(), nullptr);
        setArchiveSource(&m_archive);
    }
    void TearDown() override {
        destroyAnmManager();
        setArchiveSource(nullptr);
        setAnmTextureDevice(nullptr);
        setGameSpeed(1.0f);
        g_runtimeFlags = 0;
        resetAppForTest();
        resetFrameForTest();
        g_locksEnabled = false;
    }

    void put(const std::string& name, std::vector<uint8_t> bytes) {
        m_archive.m_files[name] = std::move(bytes);
    }

    // Reads the file into the slot and makes every texture as the main thread would.
    AnmFileInf* load(int32_t slot, const std::string& text, const std::string& name = "t.anm") {
        put(name, assemble(text));
        AnmFileInf* file = loadAnmSlot(slot, name.c_str());
        if (file == nullptr) {
            return nullptr;
        }
        file->m_loadStep = 1;
        for (int i = 0; i < 100 && file->m_loadStep != 0; ++i) {
            if (!stepAnmSlots()) {
                break;
            }
        }
        return file;
    }

    // One script (or more) on a small blank texture with two images.
    AnmFileInf* loadScripts(const std::string& scripts, int32_t slot = 3) {
        return load(slot, "entry\n size 64 64\n name @\n sprite 0 0 16 16\n sprite 16 0 32 16\n" +
                              scripts);
    }

    AnmVmInf* spawn(AnmFileInf* file, int32_t script, AnmVmId* id = nullptr) {
        AnmVmInf* vm = nullptr;
        AnmVmId local = 0;
        createVm(file, id != nullptr ? id : &local, script, -1, &vm);
        return vm;
    }

    void updateWorld() { updateWorldVms(g_anmManager.get()); }
    void updateUi() { updateUiVms(g_anmManager.get()); }

    bool logHas(const char* text) const { return std::strstr(g_log.m_text, text) != nullptr; }

    MemoryArchive m_archive;
};
