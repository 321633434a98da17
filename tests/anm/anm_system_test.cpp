/*
 * Runs the sprite layer through its manager and task lists on a headless device: a file assembled
 * in the test is loaded from a second thread while the main thread steps the slots, then sprites
 * made from it are advanced by the calculation tasks.
 */
#include <gtest/gtest.h>

#include "anm/anm_system.h"
#include "anm_fixture.h"
#include <atomic>
#include <thread>

#include "core/app/tasks.h"
#include "platform/gfx/headless.h"

namespace {

// What the system tasks and the loading screen make in the sprite layer; the manager's update
// tasks run in the calculation list.
class AnmSystem : public AnmTest {
protected:
    void SetUp() override {
        AnmTest::SetUp();
        destroyAnmManager();
        g_taskLists = std::make_unique<TaskListInf>();
        g_d3dDevice = std::make_unique<gfx::HeadlessDevice>(gfx::PresentParams{});
        createSpriteManager();
    }
    // The manager goes before the task lists, since its update tasks run in them.
    void TearDown() override {
        destroyAnmManager();
        shutdownTaskLists();
        AnmTest::TearDown();
    }
};

TEST_F(AnmSystem, TheSystemLoadsFilesAndRunsSprites) {
    put("text.anm",
        assemble("entry\n size 64 64\n name @R\n sprite 0 0 64 64\n"
                 "entry\n size 8 8\n name @\n sprite 0 0 8 8\n"
                 " script\n 0 sprite 1\n top:\n 0 iadd $I0 1\n 1 jump top 0\n 2 end\n"));
    // The plain bool needs no lock: it is written before done is set and read only after the join.
    std::atomic<bool> done{false};
    bool loaded = false;
    std::thread loader([&] {
        const AnmFileInf* file = preloadAnim(ANM_SLOT_TEXT, "text.anm");
        loaded = file != nullptr && file->ready();
        done = true;
    });
    while (!done) {
        ASSERT_TRUE(stepAnmSlots());
        os::sleepMs(1);
    }
    loader.join();
    ASSERT_TRUE(loaded);
    gfx::Texture* surface = slotTexture(ANM_SLOT_TEXT, 0);
    ASSERT_NE(surface, nullptr);
    EXPECT_TRUE(surface->isRenderTarget());
    // The file has two entries, 0 and 1, so index 2 is one past the last.
    EXPECT_EQ(slotTexture(ANM_SLOT_TEXT, 2), nullptr);

    const uint32_t id = createSlotSprite(ANM_SLOT_TEXT, 0);
    ASSERT_NE(id, 0u);
    (void)runCalcTasks();
    (void)runCalcTasks();
    // Each pass of the loop adds 1: one at creation and one for each of the two task runs make 3.
    EXPECT_EQ(getVmById(id)->m_vars.i[0], 3);
    deleteSlotSprite(id);
    (void)runCalcTasks();
    EXPECT_EQ(getVmById(id), nullptr);

    BlankVmPtr blank = newBlankVm();
    EXPECT_TRUE(startSlotVmScript(blank.get(), ANM_SLOT_TEXT, 0));
    EXPECT_FALSE(startSlotVmScript(blank.get(), ANM_SLOT_TEXT, 1));
    blank.reset();
    unloadAnm(ANM_SLOT_TEXT);
    EXPECT_EQ(anmFileBySlot(ANM_SLOT_TEXT), nullptr);
}

} // namespace
