// An ending chosen from the achievement list of the built sample data plays as after a clear:
// nothing of the title is drawn while it runs, and the list comes back whole when it is over.
#include <gtest/gtest.h>

#include <vector>

#include "anm/anm_draw.h"
#include "anm/anm_file.h"
#include "anm/anm_manager.h"
#include "core/app/tasks.h"
#include "core/app/window.h"
#include "core/input/input.h"
#include "ending_run.h"
#include "front/ending.h"
#include "front/title.h"
#include "game/trophy/trophy.h"
#include "platform/gfx/headless.h"
#include "title_game_fixture.h"

namespace {

class TitleTrophyEnding : public TitleGameTest {
protected:
    TitleTrophyEnding() : TitleGameTest("qx09_trophy_ending") {}

    // The title's own sprites that one whole frame draws, counted over the sprite lists the
    // frame's drawing walks; the frame is drawn on the headless device.
    static int32_t titleSpritesDrawn() {
        auto* device = static_cast<gfx::HeadlessDevice*>(g_d3dDevice.get());
        device->clearCalls();
        device->beginScene();
        (void)runDrawTasks();
        flushSpriteBatch();
        int32_t n = 0;
        for (const AnmVmNode* head : {g_anmManager->m_uiHead, g_anmManager->m_worldHead}) {
            for (const AnmVmNode* node = head; node != nullptr; node = node->next) {
                const AnmVmInf* vm = node->owner;
                const bool title =
                    vm->m_fileSlot == ANM_SLOT_TITLE || vm->m_fileSlot == ANM_SLOT_TITLE_V;
                n += title && (vm->m_drawFlags & DRAW_SHOWN) != 0 && vm->m_colour1.a != 0 ? 1 : 0;
            }
        }
        return n;
    }
};

TEST_F(TitleTrophyEnding, AnEndingFromTheListHidesTheTitleUntilItIsOver) {
    g_window.g_screenSize = {640, 480};
    g_window.g_screenScale = 1.0f;
    ASSERT_TRUE(loadTitleFiles());
    g_scoreFile->m_stats.m_achievements[0] = 1;
    g_trophyCursor = 0;
    newTitle(TITLE_REASON_TROPHY_LIST);
    reach(TITLE_TROPHY_LIST, 1);
    for (int32_t f = 0; f < 30; ++f) {
        step(0);
    }
    const int32_t listed = titleSpritesDrawn();
    ASSERT_GT(listed, 0);

    press(INPUT_SHOT);
    ASSERT_NE(g_endingInf, nullptr);
    for (int32_t f = 0; f < 120; ++f) {
        step(0);
        (void)stepAnmSlots();
        ASSERT_NE(g_endingInf, nullptr);
        ASSERT_EQ(titleSpritesDrawn(), 0) << "frame " << f << " of the ending";
    }

    // Shot now and then ends each page's wait; the title takes the ending down at its end.
    for (int32_t f = 0; f < 20000 && g_endingInf != nullptr; ++f) {
        step(f % 40 == 0 ? INPUT_SHOT : 0u);
        // The pictures load on the runner's thread; their textures are made here.
        (void)stepAnmSlots();
        if (g_endingInf != nullptr &&
            (g_endingInf->m_runner->m_runnerFlags & ENDING_RUNNER_LOADING) != 0) {
            os::sleepMs(1);
        }
    }
    ASSERT_EQ(g_endingInf, nullptr);
    EXPECT_EQ(title->m_state, TITLE_TROPHY_LIST);
    for (int32_t f = 0; f < 30; ++f) {
        step(0);
    }
    EXPECT_EQ(titleSpritesDrawn(), listed);
}

} // namespace
