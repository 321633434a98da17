// The frame's order as a running game has it: a stage of the sample game is played headless
// and both task lists are walked; every entry on them must be a task of the frame's list, found
// in that list's order and at its priority there.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "anm/anm_draw.h"
#include "anm/anm_manager.h"
#include "anm/ascii.h"
#include "anm/draw_stages.h"
#include "anm/effect.h"
#include "anm/fade.h"
#include "anm/stage.h"
#include "core/app/frame_order.h"
#include "core/app/system.h"
#include "core/app/tasks.h"
#include "game/anm_slot_load.h"
#include "game/bullet/bullet_manager.h"
#include "game/enemy/enemy_manager.h"
#include "game/gamestate.h"
#include "game/hud/front.h"
#include "game/hud/popup.h"
#include "game/item/item_manager.h"
#include "game/item/spirit.h"
#include "game/laser/laser.h"
#include "game/pause/pause_menu.h"
#include "game/player/bomb.h"
#include "game/player/player.h"
#include "game/replay/replay.h"
#include "game/scene/game_scene.h"
#include "game/scene/sample_archive_fixture.h"
#include "game/spell/spell_card.h"
#include "game/trophy/trophy.h"

namespace {

// A task of the frame's list: its name, the priority the list gives it and the entry the game
// registered for it (null when the game has none now).
struct Step {
    // Used only in failure messages; steps are matched by entry address, so two steps may share a
    // name across the two lists.
    std::string name;
    // The expected value, taken from the frame order's constants. The value actually registered is
    // the entry's own m_priority, and the list walk compares the two.
    int32_t priority;
    // Borrowed from the game object that holds it, so a step is good only while that game is
    // running.
    const TaskEntryInf* entry;
};

// Finds a layer's task by the number stored in its callback argument, not by its position in
// m_layerTasks, so the order of that container does not matter. Null means that no task carries
// the number, and the walk then treats the layer as a step with nothing registered.
const TaskEntryInf* layerTask(int32_t layer) {
    for (const OwnedTask& task : anmDrawState()->m_layerTasks) {
        // The argument is a pointer-sized field carrying a plain integer, so it is cast back to a
        // number and never dereferenced.
        if (reinterpret_cast<intptr_t>(task->m_arg) == layer) {
            return task.get();
        }
    }
    return nullptr;
}

Step layer(int32_t n, int32_t priority) {
    return {"layer " + std::to_string(n), priority, layerTask(n)};
}

// An entry built into its owner, which is on a list only at times (a stage's fade-in).
const TaskEntryInf* ifListed(const TaskEntryInf* entry) {
    // A built-in entry has an address even while it is off the list, so the address alone would
    // make the final check demand it. A linked entry always has a predecessor, since the list's
    // head comes before the first task; a null prev therefore means unlisted.
    return entry->m_node.prev != nullptr ? entry : nullptr;
}

const TaskEntryInf* trophyTask(bool draw) {
    // The notice object may not exist at all, unlike the other owners, which both step tables
    // dereference unchecked.
    if (g_trophyNotice == nullptr) {
        return nullptr;
    }
    return draw ? g_trophyNotice->m_drawTask.get() : g_trophyNotice->m_calcTask.get();
}

// The calculation list, top to bottom, as the frame order names it.
std::vector<Step> calcSteps() {
    // Entries are captured by address at the moment of the call, so this must be built while the
    // game is running and after the frames that may add or replace tasks.
    return {
        {"text overlay", kCalcAscii, g_asciiInf.load()->m_calcEntry.get()},
        {"UI sprites", kCalcUiSprites, g_anmManager->m_uiTask.get()},
        {"pause menu", kCalcPauseMenu, g_pauseMenu->m_calcTask.get()},
        {"achievement notice", kCalcTrophyNotice, trophyTask(false)},
        {"game scene", kCalcGameScene, g_gameScene->m_calcTask.get()},
        {"replay", kCalcReplay, g_replay->m_calcTask.get()},
        {"stage", kCalcStage, &g_stage->m_calcEntry},
        {"stage fade-in", kCalcFade, ifListed(&g_stage->m_fade.m_calcEntry)},
        {"popups", kCalcPopup, g_popup->m_calcTask.get()},
        {"player", kCalcPlayer, g_player->m_calcTask.get()},
        {"bomb", kCalcBomb, g_bomb->m_calcTask.get()},
        {"enemies", kCalcEnemies, g_enemyManager->m_updateTask.get()},
        {"lasers", kCalcLasers, g_laserManager->m_updateEntry.get()},
        {"bullets", kCalcBullets, g_bulletManager->m_calcEntry.get()},
        {"items", kCalcItems, g_itemManager->m_calcEntry.get()},
        {"tokens", kCalcSpirits, g_spiritInf->m_calcEntry.get()},
        {"spell card", kCalcSpellCard, g_spellCard->m_calcTask.get()},
        {"effects", kCalcEffects, &g_effectManager->m_calcEntry},
        {"in-game display", kCalcFront, g_frontInf->m_calcTask.get()},
        {"world sprites", kCalcWorldSprites, g_anmManager->m_worldTask.get()},
        {"replay fast-forward", kCalcReplayFastForward, g_replay->m_fastForwardTask.get()},
    };
}

// The drawing list, top to bottom, as the frame order names it.
std::vector<Step> drawSteps() {
    // The ten pass entries are array members and so never null here, which means that the walk
    // requires every one of them to be on the drawing list.
    const TaskEntryInf* pass = g_system.m_drawEntries;
    const AsciiInf* ascii = g_asciiInf.load();
    // Layer numbers do not simply rise down the list: 36 follows 23, and 37 sits between 25 and
    // 26. The position in this table is what counts as the order. The overlay's three entries are
    // likewise drawn as 1, 2, 0.
    return {
        {"clear", kDrawPassClear, &pass[0]},
        {"game scene", kDrawGameScene, g_gameScene->m_drawTask.get()},
        {"stage back", kDrawStageBack, &g_stage->m_backEntry},
        layer(0, kDrawLayer0),
        {"stage front", kDrawStageFront, &g_stage->m_frontEntry},
        layer(1, kDrawLayer1),
        layer(2, kDrawLayer2),
        {"stage fade-in", kDrawViewportFade, ifListed(&g_stage->m_fade.m_drawEntry)},
        layer(3, kDrawLayer3),
        layer(4, kDrawLayer4),
        {"spell card", kDrawSpellCard, g_spellCard->m_drawTask.get()},
        layer(5, kDrawLayer5),
        {"to surface B", kDrawPassToSurfaceB, &pass[1]},
        {"composite 0", kDrawPassBlitA, &pass[2]},
        layer(6, kDrawLayer6),
        layer(7, kDrawLayer7),
        {"items, quiet", kDrawItemsQuiet, g_itemManager->m_quietDrawEntry.get()},
        layer(8, kDrawLayer8),
        layer(9, kDrawLayer9),
        layer(10, kDrawLayer10),
        {"enemies", kDrawEnemies, g_enemyManager->m_drawTask.get()},
        layer(11, kDrawLayer11),
        {"to surface A", kDrawPassToSurfaceA, &pass[3]},
        {"composite 1", kDrawPassBlitB, &pass[4]},
        layer(12, kDrawLayer12),
        layer(13, kDrawLayer13),
        {"player", kDrawPlayer, g_player->m_drawTask.get()},
        layer(14, kDrawLayer14),
        layer(15, kDrawLayer15),
        {"items", kDrawItems, g_itemManager->m_drawEntry.get()},
        {"tokens", kDrawSpirits, g_spiritInf->m_drawEntry.get()},
        layer(16, kDrawLayer16),
        {"lasers", kDrawLasers, g_laserManager->m_drawEntry.get()},
        layer(17, kDrawLayer17),
        {"bullets", kDrawBullets, g_bulletManager->m_drawEntry.get()},
        {"effects", kDrawEffects, &g_effectManager->m_drawEntry},
        layer(18, kDrawLayer18),
        {"bomb", kDrawBomb, g_bomb->m_drawTask.get()},
        layer(19, kDrawLayer19),
        {"to surface B over camera 1", kDrawPassToSurfaceB2, &pass[5]},
        {"composite 2", kDrawPassBlitC, &pass[6]},
        layer(20, kDrawLayer20),
        layer(21, kDrawLayer21),
        {"popups", kDrawPopup, g_popup->m_drawTask.get()},
        {"in-game display text", kDrawFrontText, g_frontInf->m_drawTask.get()},
        {"in-game display, idle", kDrawFrontIdle, g_frontInf->m_idleDrawTask.get()},
        layer(22, kDrawLayer22),
        {"text overlay, playfield", kDrawAsciiPlayfield, ascii->m_drawEntries[1].get()},
        layer(23, kDrawLayer23),
        layer(36, kDrawLayer36),
        {"to the back buffer", kDrawPassToBackBuffer, &pass[7]},
        {"composite 3", kDrawPassBlitFinal, &pass[8]},
        layer(24, kDrawLayer24),
        layer(25, kDrawLayer25),
        layer(37, kDrawLayer37),
        layer(26, kDrawLayer26),
        layer(27, kDrawLayer27),
        layer(38, kDrawLayer38),
        layer(28, kDrawLayer28),
        layer(39, kDrawLayer39),
        {"text overlay, playfield camera", kDrawAsciiPlayfieldCamera,
         ascii->m_drawEntries[2].get()},
        {"replay frame rate", kDrawReplayFps, g_replay->m_fpsDrawTask.get()},
        {"achievement notice", kDrawTrophyNotice, trophyTask(true)},
        {"pause menu", kDrawPauseMenu, g_pauseMenu->m_drawTask.get()},
        layer(29, kDrawLayer29),
        layer(40, kDrawLayer40),
        layer(30, kDrawLayer30),
        layer(41, kDrawLayer41),
        {"text overlay, current camera", kDrawAsciiCurrentCamera, ascii->m_drawEntries[0].get()},
        layer(31, kDrawLayer31),
        layer(42, kDrawLayer42),
        {"end of the frame", kDrawPassEnd, &pass[9]},
    };
}

// Walks one list: each entry must be the next step of the order (steps the game has no entry
// for now are passed over) at that step's priority, and every step with an entry is met.
void expectListInOrder(const TaskEntryInf& head, const std::vector<Step>& steps) {
    // The lowest step index the next listed entry may have, one past the step met last.
    size_t next = 0;
    std::vector<bool> met(steps.size(), false);
    // Starts after the head, which only anchors the list and is not one of the steps.
    for (const TaskNodeInf* n = head.m_node.next; n != nullptr; n = n->next) {
        const TaskEntryInf* entry = n->owner;
        // The size stands for "no match", as no valid index can equal it.
        size_t found = steps.size();
        for (size_t i = 0; i < steps.size(); ++i) {
            if (steps[i].entry == entry) {
                found = i;
            }
        }
        // Must be fatal: it leaves this function before the lines below index steps with an
        // out-of-range value.
        ASSERT_LT(found, steps.size()) << "a task not in the frame order, at " << entry->m_priority;
        // With step 3 just met, next is 4: an entry found at 6 passes and leaves 4 and 5 unmet,
        // but one found at 5 after that fails, since next is then 7. An entry listed twice fails
        // too. The message can use next - 1 because the check cannot fail while next is 0.
        EXPECT_GE(found, next) << steps[found].name << " runs after " << steps[next - 1].name;
        EXPECT_EQ(entry->m_priority, steps[found].priority) << steps[found].name;
        met[found] = true;
        // Set from the entry just found even when it was out of order, so one misplaced task does
        // not make all those after it fail: 6, 5, 7 reports only the 5.
        next = found + 1;
    }
    // The walk lets gaps through, so a registered task that is absent from the list is caught only
    // here.
    for (size_t i = 0; i < steps.size(); ++i) {
        EXPECT_TRUE(met[i] || steps[i].entry == nullptr) << steps[i].name << " is not listed";
    }
}

class FrameOrder : public SampleArchiveTest {
protected:
    FrameOrder() : SampleArchiveTest("qx09_frame_order") {}
};

TEST_F(FrameOrder, AStageRunsAndDrawsItsTasksInTheOrderOfTheFrameList) {
    ASSERT_TRUE(loadAnmSlotReady(ANM_SLOT_ASCII, "ascii.anm"));
    // Both step tables read the overlay's entries through g_asciiInf, so it has to exist before
    // they are built.
    ASSERT_NE(createAscii(), nullptr);
    registerDrawStages(g_system.m_drawEntries);
    g_gameState.m_run.m_stage = 1;
    g_gameState.setPlayMode(PLAY_KIND_NORMAL);
    ASSERT_TRUE(startHeadlessGame(0)) << std::string(g_log.m_text, g_log.length());
    // Drawn too, as the stage's own fade-in is made by its drawing.
    for (int32_t f = 0; f < 5; ++f) {
        ASSERT_TRUE(runHeadlessFrame(0));
        (void)runDrawTasks();
    }

    // A fatal failure inside the first walk returns only from that call, so the drawing list is
    // still checked.
    expectListInOrder(g_taskLists->m_calcHead, calcSteps());
    expectListInOrder(g_taskLists->m_drawHead, drawSteps());

    // Comes after both walks, because the steps point into objects of the running game.
    stopHeadlessGame();
    // These entries live in g_system rather than in the game, so the test that registered them
    // unlinks them itself, while the task lists still exist.
    for (TaskEntryInf& entry : g_system.m_drawEntries) {
        removeTaskEntry(g_taskLists.get(), &entry);
    }
    destroyAscii(g_asciiInf);
}

} // namespace
