// The title of the built sample data inside a headless run, stepped on the system's input as
// the game steps it, and handing its games to the headless game scene.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <utility>

#include "anm/anm_file.h"
#include "anm/anm_manager.h"
#include "core/app/system.h"
#include "core/app/tasks.h"
#include "core/input/input.h"
#include "front/ending.h"
#include "front/title.h"
#include "game/replay/headless_run.h"
#include "game/scene/sample_archive_fixture.h"
#include "game/scorefile.h"

class TitleGameTest : public SampleArchiveTest {
protected:
    explicit TitleGameTest(const char* folder) : SampleArchiveTest(folder) {}

    void SetUp() override {
        SampleArchiveTest::SetUp();
        resetTitleForTest();
        setScoreFileFolder(m_folder.string());
        auto score = std::make_unique<ScoreFileInf>();
        score->loadScoreFile();
        g_scoreFile = std::move(score);
    }
    void TearDown() override {
        deleteEnding();
        resetEndingForTest();
        g_titleInf.reset();
        g_scoreFile.reset();
        resetTitleForTest();
        SampleArchiveTest::TearDown();
    }

    // The title's files in their slots with their textures made, as the main thread makes them.
    static bool loadTitleFiles() {
        for (const auto& [slot, name] : {std::pair{ANM_SLOT_TITLE, "title.anm"},
                                         {ANM_SLOT_TITLE_V, "title_v.anm"},
                                         {ANM_SLOT_TEXT, "text.anm"}}) {
            AnmFileInf* file = loadAnmSlot(slot, name);
            if (file == nullptr) {
                return false;
            }
            file->m_loadStep = 1;
            for (int32_t i = 0; i < 100 && file->m_loadStep != 0 && stepAnmSlots(); ++i) {
            }
            if (!file->ready()) {
                return false;
            }
        }
        return true;
    }
    void newTitle(int32_t reason) {
        g_titleEntryReason = reason;
        g_titleInf = std::make_unique<TitleInf>();
        title = g_titleInf.get();
        title->m_mainCursor.m_wrap = 1;
    }
    // The scene switch destroys the title before the game starts.
    void dropTitle() {
        title = nullptr;
        g_titleInf.reset();
    }
    // As the scene switch destroys it: its files and their sprites go at the next step.
    void leaveTitle() {
        title = nullptr;
        destroyTitle();
        (void)stepAnmSlots();
    }
    // One title frame, the buttons newly pressed; a frame without input follows, so that the
    // next press is new again.
    void press(uint32_t buttons) {
        step(buttons);
        step(0);
    }
    void step(uint32_t buttons) {
        storeInputWord(buttons);
        (void)updateTitle(title);
        (void)runCalcTasks();
    }
    void reach(int32_t state, int32_t subState) {
        for (int32_t i = 0; i < 400 && !(title->m_state == state && title->m_subState == subState);
             ++i) {
            step(0);
        }
        ASSERT_EQ(title->m_state, state);
        ASSERT_EQ(title->m_subState, subState);
    }
    void moveTo(int32_t n) {
        for (int32_t i = 0; i < 12 && title->m_mainCursor.m_cursor != n; ++i) {
            press(title->m_mainCursor.m_cursor > n ? INPUT_UP : INPUT_DOWN);
        }
        ASSERT_EQ(title->m_mainCursor.m_cursor, n);
    }
    // Frames without input until the title asks for a game.
    void untilGameAsked() {
        for (int32_t i = 0; i < 200 && g_nextScene != SCENE_NEW_GAME; ++i) {
            step(0);
        }
        ASSERT_EQ(g_nextScene.load(), SCENE_NEW_GAME);
    }

    // The title's game menus: difficulty, character and shot type, each picked in turn.
    void pickGame(int32_t difficulty, int32_t character, int32_t shotType,
                  bool destroyed = false) {
        reach(TITLE_DIFFICULTY, 2);
        moveTo(difficulty);
        press(INPUT_SHOT);
        reach(TITLE_CHARACTER, 2);
        moveTo(character);
        press(INPUT_SHOT);
        reach(TITLE_SHOT_TYPE, 2);
        moveTo(shotType);
        press(INPUT_SHOT);
        untilGameAsked();
        if (destroyed) {
            leaveTitle();
        } else {
            dropTitle();
        }
    }
    // The card held at its clear menu is quit from there: the game asks for the title.
    static void quitTheClearMenu() {
        bool left = false;
        for (int32_t f = 0; f < 200 && !left; ++f) {
            left = !runHeadlessFrame(f % 2 == 0 ? INPUT_Q : 0u);
        }
        ASSERT_TRUE(left);
        EXPECT_EQ(g_nextScene.load(), SCENE_TITLE);
        stopHeadlessGame();
    }

    TitleInf* title = nullptr;
};
