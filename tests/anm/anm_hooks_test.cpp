/*
 * Drives the sprite code through the hook table g_anmBoundary and checks the outcome by looking up
 * sprites and files directly. A loader thread reads the file while the main thread steps the
 * slots. Sprites then advance through runCalcTasks, so the set-up makes the task lists before the
 * manager and the teardown frees them after it.
 */
#include <gtest/gtest.h>

#include "anm/anm_system.h"
#include "anm_fixture.h"
#include <atomic>
#include <thread>

#include "core/app/boundary.h"
#include "core/app/tasks.h"
#include "platform/gfx/headless.h"

namespace {

// The system reaches the sprite code through its hook tables; the manager's update tasks
// run in the calculation list.
class AnmHooks : public AnmTest {
protected:
    void SetUp() override {
        AnmTest::SetUp();
        // The base fixture has already made a manager; it goes first so that the one under test
        // comes from the hook.
        destroyAnmManager();
        resetBoundaryForTest();
        g_taskLists = std::make_unique<TaskListInf>();
        g_d3dDevice = std::make_unique<gfx::HeadlessDevice>(gfx::PresentParams{});
        installAnmSystemHooks();
        g_anmBoundary.createSpriteManager();
    }
    void TearDown() override {
        g_anmBoundary.destroySpriteManager();
        shutdownTaskLists();
        resetBoundaryForTest();
        AnmTest::TearDown();
    }
};

TEST_F(AnmHooks, TheSystemLoadsFilesAndRunsSpritesThroughItsHooks) {
    put("text.anm",
        assemble("entry\n size 64 64\n name @R\n sprite 0 0 64 64\n"
                 "entry\n size 8 8\n name @\n sprite 0 0 8 8\n"
                 " script\n 0 sprite 1\n top:\n 0 iadd $I0 1\n 1 jump top 0\n 2 end\n"));
    std::atomic<bool> done{false};
    bool loaded = false;
    std::thread loader([&] {
        loaded = g_anmBoundary.preloadAnim(ANM_SLOT_TEXT, "text.anm");
        done = true;
    });
    // done is atomic because it is polled here; loaded is a plain bool and is read only after the
    // join.
    while (!done) {
        ASSERT_TRUE(g_anmBoundary.stepAnmSlots());
        os::sleepMs(1);
    }
    loader.join();
    ASSERT_TRUE(loaded);
    gfx::Texture* surface = g_anmBoundary.slotTexture(ANM_SLOT_TEXT, 0);
    ASSERT_NE(surface, nullptr);
    EXPECT_TRUE(surface->isRenderTarget());
    EXPECT_EQ(g_anmBoundary.slotTexture(ANM_SLOT_TEXT, 2), nullptr);

    const uint32_t id = g_anmBoundary.createSprite(ANM_SLOT_TEXT, 0);
    ASSERT_NE(id, 0u);
    (void)runCalcTasks();
    (void)runCalcTasks();
    // Creation runs the first frame and counts 1; each of the two task runs takes the jump and
    // adds 1 more.
    EXPECT_EQ(getVmById(id)->m_vars.i[0], 3);
    g_anmBoundary.deleteSprite(id);
    (void)runCalcTasks();
    EXPECT_EQ(getVmById(id), nullptr);

    AnmVmInf* blank = g_anmBoundary.newBlankVm();
    EXPECT_TRUE(g_anmBoundary.startVmScript(blank, ANM_SLOT_TEXT, 0));
    // The file has one script, so index 1 is refused.
    EXPECT_FALSE(g_anmBoundary.startVmScript(blank, ANM_SLOT_TEXT, 1));
    g_anmBoundary.setVmColour1(blank, 0x80112233u);
    EXPECT_EQ(blank->m_colour1.r, 0x11);
    EXPECT_EQ(blank->m_colour1.a, 0x80);
    g_anmBoundary.deleteVm(blank);
    g_anmBoundary.unloadAnim(ANM_SLOT_TEXT);
    EXPECT_EQ(anmFileBySlot(ANM_SLOT_TEXT), nullptr);
}

} // namespace
