// The title's manual: the sample help screen opened from the main menu, 128 units to the right
// of where the pause menu shows it, and the main menu back once it is left.
#include <gtest/gtest.h>

#include "anm/anm_manager.h"
#include "game/help/help.h"
#include "platform/os/os.h"
#include "title_fixture.h"

namespace {

class TitleManualTest : public TitleTest {
protected:
    void SetUp() override {
        TitleTest::SetUp();
        put("help.anm", assemble(sampleSource("help.txt")));
    }
    void TearDown() override {
        HelpInf::destroy();
        TitleTest::TearDown();
    }
    // A title frame with the help screen's own pass and the textures made as the tick makes them.
    void step(uint32_t pressed = 0) {
        frame(pressed);
        if (g_helpInf != nullptr && taskEnabled(g_helpInf->m_calcTask)) {
            g_inputState.m_pressed = pressed;
            (void)HelpInf::calc(g_helpInf.get());
            updateUi();
        }
        (void)stepAnmSlots();
    }
    void openManual() {
        pick(TITLE_MAIN_MENU, 8);
        reach(TITLE_MANUAL, 1);
        ASSERT_NE(g_helpInf, nullptr);
    }
};

TEST_F(TitleManualTest, TheManualOpensRightOfThePauseMenusPlaceAndGivesTheMenuBack) {
    openManual();
    EXPECT_EQ(g_helpInf->m_helpBaseX, kHelpBaseXTitle);
    for (int32_t i = 0; i < 5000 && !taskEnabled(g_helpInf->m_calcTask); ++i) {
        step();
        os::sleepMs(1);
    }
    ASSERT_TRUE(taskEnabled(g_helpInf->m_calcTask)) << g_log.m_text;
    for (int32_t i = 0; i < 25; ++i) {
        step();
    }
    for (int32_t n = 0; n < kHelpPageCount; ++n) {
        AnmVmInf* row = getVmById(g_helpInf->m_helpVms[n]);
        ASSERT_NE(row, nullptr) << n;
        EXPECT_EQ(row->m_basePos.x, kHelpBaseXTitle);
    }
    EXPECT_EQ(title->m_state, TITLE_MANUAL);
    step(INPUT_BOMB);
    for (int32_t i = 0; i < 40 && g_helpInf != nullptr; ++i) {
        step();
    }
    EXPECT_EQ(g_helpInf, nullptr);
    EXPECT_EQ(title->m_state, TITLE_MAIN_MENU);
    EXPECT_EQ(title->m_mainCursor.m_cursor, 8);
}

// Leaving the title while the manual still loads its files waits for the loader.
TEST_F(TitleManualTest, TheTitleDestroyedWhileTheManualLoadsTakesItAlong) {
    openManual();
    destroyTitle();
    title = nullptr;
    EXPECT_EQ(g_helpInf, nullptr);
    for (int32_t i = 0; i < 5; ++i) {
        (void)stepAnmSlots();
    }
    EXPECT_EQ(anmFileBySlot(ANM_SLOT_HELP), nullptr);
}

} // namespace

namespace {

// Each page that is turned away or left for the list goes: only what is shown stands.
TEST_F(TitleManualTest, APageTurnedOrLeftGoes) {
    openManual();
    for (int32_t i = 0; i < 5000 && !taskEnabled(g_helpInf->m_calcTask); ++i) {
        step();
        os::sleepMs(1);
    }
    const auto show = [this](uint32_t key) {
        for (int32_t i = 0; i < 25; ++i) {
            step();
        }
        step(key);
        for (int32_t i = 0; i < 5000 && g_helpInf->m_helpSubState != HELP_PAGE_SHOWN; ++i) {
            step();
            os::sleepMs(1);
        }
        return g_helpInf->m_helpVms[kHelpPageScript];
    };
    const AnmVmId first = show(INPUT_SHOT);
    ASSERT_NE(getVmById(first), nullptr);
    const AnmVmId second = show(INPUT_DOWN);
    EXPECT_EQ(getVmById(first), nullptr) << "turned down";
    EXPECT_EQ(g_helpInf->m_helpCursor.m_cursor, 1);
    const AnmVmId third = show(INPUT_UP);
    EXPECT_EQ(getVmById(second), nullptr) << "turned up";
    ASSERT_NE(getVmById(third), nullptr);
    for (int32_t i = 0; i < 25; ++i) {
        step();
    }
    step(INPUT_BOMB);
    EXPECT_EQ(g_helpInf->m_helpSubState, HELP_CHOOSE);
    for (int32_t i = 0; i < 30; ++i) {
        step();
    }
    EXPECT_EQ(getVmById(third), nullptr) << "left for the list";
}

} // namespace
