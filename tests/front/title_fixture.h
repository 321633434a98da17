// The title on scripted system input with the sample title files loaded, stepped frame by
// frame as the game steps it.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "../anm/anm_fixture.h"
#include "anm/anm_file.h"
#include "anm/ascii.h"
#include "core/app/tasks.h"
#include "core/files/config.h"
#include "core/input/input.h"
#include "core/sound/sound.h"
#include "front/title.h"
#include "game/gamestate.h"
#include "game/scene/game_scene.h"
#include "game/scorefile.h"
#include "platform/input/input.h"

inline std::string sampleSource(const char* name) {
    const char* dir = std::getenv("QX_SOURCE_DIR");
    std::ifstream in(std::string(dir != nullptr ? dir : ".") + "/data/anm/" + name);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class TitleTest : public AnmTest {
protected:
    void SetUp() override {
        AnmTest::SetUp();
        g_taskLists = std::make_unique<TaskListInf>();
        resetGameStateForTest();
        resetTitleForTest();
        resetSoundForTest();
        resetConfigForTest();
        g_keyMap = kDefaultKeyMap;
        g_inputState = {};
        g_nextScene = SCENE_TITLE;
        g_currentStageRecord = nullptr;
        auto score = std::make_unique<ScoreFileInf>();
        score->buildDefaults();
        g_scoreFile = std::move(score);
        ASSERT_NE(load(ANM_SLOT_TITLE, sampleSource("title.txt"), "title.anm"), nullptr);
        ASSERT_NE(load(ANM_SLOT_TITLE_V, sampleSource("title_v.txt"), "title_v.anm"), nullptr);
        newTitle(TITLE_REASON_START);
    }
    void TearDown() override {
        dropTitle();
        g_scoreFile.reset();
        // The lists' own shutdown frees the fades and other heap entries the title started.
        shutdownTaskLists();
        g_inputState = {};
        resetSoundForTest();
        AnmTest::TearDown();
    }

    // A title as the scene switch makes it once its loader is done.
    void newTitle(int32_t reason) {
        g_titleEntryReason = reason;
        g_titleInf = std::make_unique<TitleInf>();
        title = g_titleInf.get();
        title->m_mainCursor.m_wrap = 1;
    }
    void dropTitle() {
        title = nullptr;
        g_titleInf.reset();
    }

    // One frame with these buttons newly pressed (and held).
    void frame(uint32_t pressed = 0, uint32_t held = 0) {
        g_inputState.m_current = pressed | held;
        g_inputState.m_pressed = pressed;
        g_inputState.m_repeat = 0;
        runFrame();
    }
    // One frame on the input as it stands.
    void runFrame() {
        updateTitle(title);
        // The title's sprites live in both lists, as in the game.
        updateUi();
        updateWorld();
        for (const auto& r : g_soundManager.m_requests) {
            sounds.insert(r.m_id);
            if (r.m_id >= 0) {
                soundLog.push_back(r.m_id);
            }
        }
        for (const auto& c : g_soundManager.m_commands) {
            if (c.m_code != BGM_CMD_NONE) {
                bgmCommands.emplace_back(std::to_string(c.m_code) + " " + c.m_name);
            }
        }
        musicVolume = g_soundManager.m_musicVolume;
        seVolume = g_soundManager.m_seVolume;
        resetSoundForTest();
    }
    // Frames without input until the state and sub-state are reached (at most 400).
    void reach(int32_t state, int32_t subState) {
        for (int32_t i = 0; i < 400 && !(title->m_state == state && title->m_subState == subState);
             ++i) {
            frame();
        }
        ASSERT_EQ(title->m_state, state);
        ASSERT_EQ(title->m_subState, subState);
    }
    // Moves the main cursor to n with up or down presses (it must be reachable).
    void moveTo(int32_t n) {
        for (int32_t i = 0; i < 12 && title->m_mainCursor.m_cursor != n; ++i) {
            frame(title->m_mainCursor.m_cursor > n ? INPUT_UP : INPUT_DOWN);
        }
        ASSERT_EQ(title->m_mainCursor.m_cursor, n);
    }
    void pick(int32_t state, int32_t n) {
        reach(state, 2);
        moveTo(n);
        frame(INPUT_SHOT);
    }
    void runUntilScene(int32_t scene) {
        for (int32_t i = 0; i < 200 && g_nextScene != scene; ++i) {
            frame();
        }
        ASSERT_EQ(g_nextScene.load(), scene);
    }

    ScoreCharaRecord& record(int32_t c, int32_t s) { return *g_scoreFile->charaRecord(c, s); }

    TitleInf* title = nullptr;
    std::set<int32_t> sounds;
    // Every sound requested, in order; the music commands queued; the volumes last set.
    std::vector<int32_t> soundLog;
    std::vector<std::string> bgmCommands;
    int32_t musicVolume = -1;
    int32_t seVolume = -1;
};

// The title with text.anm and a text overlay whose strings of a drawing are read back, and
// keys typed on the keyboard one frame each.
class TitleOverlayTest : public TitleTest {
protected:
    void SetUp() override {
        TitleTest::SetUp();
        ASSERT_NE(load(ANM_SLOT_TEXT, sampleSource("text.txt"), "text.anm"), nullptr);
        g_asciiInf = &ascii;
    }
    void TearDown() override {
        g_asciiInf = nullptr;
        input::clearKeyboardOverride();
        TitleTest::TearDown();
    }
    // The overlay's strings of one drawing of the title.
    std::vector<std::string> drawn() {
        ascii.m_stringCount = 0;
        (void)drawTitle(title);
        std::vector<std::string> out;
        for (int32_t i = 0; i < ascii.m_stringCount; ++i) {
            out.emplace_back(ascii.m_strings[i].m_text);
        }
        return out;
    }
    // A key typed on the keyboard, read as the system tick reads it: its button (if any) is
    // pressed on the frame the key goes down.
    void typeKey(uint8_t key) {
        const uint8_t keys[] = {key};
        input::setKeyboardOverride(keys);
        (void)pollInput();
        runFrame();
        input::clearKeyboardOverride();
        (void)pollInput();
        runFrame();
    }

    AsciiInf ascii;
};
