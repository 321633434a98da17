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
