#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "anm/anm_transform.h"
#include "anm_fixture.h"
#include "core/app/system.h"

namespace {

using AnmManagerTest = AnmTest;

const char* kStill = "script\n 0 nop\n 1000 end\n";

TEST_F(AnmManagerTest, HandlesGoStaleAfterDeletionAndSlotsAreReusedLastInFirstOut) {
    AnmFileInf* f = loadScripts(kStill);
    AnmVmId first = 0;
    AnmVmInf* vm = nullptr;
    createVm(f, &first, 0, -1, &vm);
    EXPECT_EQ(first, (1u << 14) | 16382u);
    EXPECT_EQ(vm->m_poolIndex, 16382);
    EXPECT_EQ(getVmById(first), vm);
    deleteVmById(first);
    EXPECT_EQ(getVmById(first), vm); // served by the next update
    updateWorld();
    EXPECT_EQ(getVmById(first), nullptr);
    AnmVmId again = 0;
    createVm(f, &again, 0, -1);
    EXPECT_EQ(again & 0x3fffu, 16382u);
    EXPECT_NE(again, first);
    AnmVmId held = first;
    EXPECT_EQ(checkVmId(&held), nullptr);
    EXPECT_EQ(held, 0u);
    EXPECT_EQ(getVmById(0), nullptr);
}

TEST_F(AnmManagerTest, TheSerialWrapsToOneNeverZero) {
    AnmFileInf* f = loadScripts(kStill);
    g_anmManager->m_idSerial = 0x3fffe;
    AnmVmId a = 0;
    AnmVmId b = 0;
    createVm(f, &a, 0, -1);
    createVm(f, &b, 0, -1);
    EXPECT_EQ(a >> 14, 0x3ffffu);
    EXPECT_EQ(b >> 14, 1u);
}

TEST_F(AnmManagerTest, WithThePoolFullSpritesComeFromTheHeapAndAreStillFound) {
    AnmFileInf* f = loadScripts(kStill);
    for (uint32_t i = 0; i < kAnmPoolSize; ++i) {
        AnmVmId id = 0;
        ASSERT_NE(createVm(f, &id, 0, -1), 0u);
    }
    AnmVmId heap = 0;
    AnmVmInf* vm = nullptr;
    createVmEx(f, &heap, 0, nullptr, 0.0f, -1, ANM_CREATE_UI, &vm);
    EXPECT_EQ(heap & 0x3fffu, 0x3fffu);
    EXPECT_EQ(vm->m_poolIndex, kAnmHeapIndex);
    EXPECT_EQ(getVmById(heap), vm);
    deleteVmById(heap);
    updateUi();
    EXPECT_EQ(getVmById(heap), nullptr);
    EXPECT_EQ(g_anmManager->m_freeList, nullptr);
}

struct Tree {
    AnmVmId root = 0;
    AnmVmId a = 0;
    AnmVmId b = 0;
    AnmVmId grandchild = 0;
};

class AnmTreeTest : public AnmTest {
protected:
    // root -> a (older), b (newer, in the UI list); b -> grandchild
    Tree makeTree(AnmFileInf* f) {
        Tree t;
        AnmVmInf* root = nullptr;
        createVm(f, &t.root, 0, -1, &root);
        createChildVm(f, &t.a, 0, root, 0);
        createChildVm(f, &t.b, 1, root, ANM_CREATE_UI);
        createChildVm(f, &t.grandchild, 1, getVmById(t.b), 0);
        return t;
    }
};

TEST_F(AnmTreeTest, ChildrenKnowTheirParentAndRoot) {
    AnmFileInf* f = loadScripts(std::string(kStill) + kStill);
    const Tree t = makeTree(f);
    AnmVmInf* g = getVmById(t.grandchild);
    EXPECT_EQ(g->m_parentVm, getVmById(t.b));
    EXPECT_EQ(g->m_rootVm, getVmById(t.root));
    EXPECT_EQ(getVmById(t.b)->pauseClass(), 0);
}

TEST_F(AnmTreeTest, DeletingARootFreesItsWholeTreeAcrossBothLists) {
    AnmFileInf* f = loadScripts(std::string(kStill) + kStill);
    const Tree t = makeTree(f);
    deleteVmById(t.root);
    updateWorld();
    EXPECT_EQ(getVmById(t.root), nullptr);
    EXPECT_EQ(getVmById(t.a), nullptr);
    EXPECT_EQ(getVmById(t.b), nullptr);
    EXPECT_EQ(getVmById(t.grandchild), nullptr);
    updateUi();
    EXPECT_EQ(g_anmManager->m_uiHead, nullptr);
    EXPECT_EQ(g_anmManager->m_worldHead, nullptr);
    EXPECT_EQ(g_anmManager->m_worldTail, nullptr);
}

TEST_F(AnmTreeTest, AProtectedRootProtectsEverythingBelowIt) {
    AnmFileInf* f = loadScripts(std::string(kStill) + kStill);
    const Tree t = makeTree(f);
    getVmById(t.root)->m_runFlags |= RUN_PROTECTED;
    deleteVmById(t.root);
    updateWorld();
    updateUi();
    EXPECT_NE(getVmById(t.grandchild), nullptr);
    // Unloading the file ignores protection.
    unloadAnm(3);
    updateWorld();
    updateUi();
    EXPECT_EQ(getVmById(t.root), nullptr);
}

TEST_F(AnmTreeTest, InterruptsReachDirectChildrenAndHidingReachesAll) {
    AnmFileInf* f = loadScripts(std::string(kStill) + kStill);
    const Tree t = makeTree(f);
    interruptVmById(t.root, 6);
    EXPECT_EQ(getVmById(t.root)->m_pendingInterrupt, 6);
    EXPECT_EQ(getVmById(t.a)->m_pendingInterrupt, 6);
    EXPECT_EQ(getVmById(t.b)->m_pendingInterrupt, 6);
    EXPECT_EQ(getVmById(t.grandchild)->m_pendingInterrupt, 0);
    AnmVmId root = t.root;
    hideVmById(&root);
    EXPECT_EQ(getVmById(t.grandchild)->m_drawFlags & DRAW_SHOWN, 0u);
    showVmById(&root);
    EXPECT_NE(getVmById(t.grandchild)->m_drawFlags & DRAW_SHOWN, 0u);
    suspendVmTree(getVmById(t.root));
    const int32_t time = getVmById(t.grandchild)->m_timer.cur;
    updateWorld();
    EXPECT_EQ(getVmById(t.grandchild)->m_timer.cur, time);
    resumeVmTree(getVmById(t.root));
    updateWorld();
    EXPECT_EQ(getVmById(t.grandchild)->m_timer.cur, time + 1);
}

TEST_F(AnmTreeTest, FindChildByScriptSearchesNewestFirstWithCountsPerLevel) {
    AnmFileInf* f = loadScripts(std::string(kStill) + kStill);
    const Tree t = makeTree(f);
    AnmVmInf* root = getVmById(t.root);
    struct Case {
        int32_t script;
        int32_t n;
        AnmVmId expected;
    };
    const Case cases[] = {
        {-1, 0, t.b},          // newest child first
        {-1, 1, t.grandchild}, // inside b's subtree with its own copy of n
        {-1, 2, 0},            // b's subtree counted nothing for the level above: n is still 1 at a
        {0, 0, t.a},
        {1, 1, t.grandchild},
        {1, 2, 0},
    };
    for (const Case& c : cases) {
        AnmVmInf* found = findChildByScript(root, c.script, c.n);
        EXPECT_EQ(found != nullptr ? found->m_vmId : 0u, c.expected) << c.script << " " << c.n;
    }
    AnmVmId held = t.root;
    EXPECT_EQ(findChildIdByScript(&held, 0), t.a);
}

TEST_F(AnmTreeTest, FindChildByScriptWithTwoLeafChildren) {
    AnmFileInf* f = loadScripts(kStill);
    AnmVmInf* root = spawn(f, 0);
    AnmVmId a = 0;
    AnmVmId b = 0;
    createChildVm(f, &a, 0, root, 0);
    createChildVm(f, &b, 0, root, 0);
    EXPECT_EQ(findChildByScript(root, -1, 1), getVmById(a));
}

// A destroy hook that deletes the sprite again while it is being collected.
AnmVmId g_deleteAgain = 0;
int32_t deleteAgainHook(AnmVmInf*) {
    deleteVmById(g_deleteAgain);
    return 0;
}
int32_t deleteOtherOnTick(AnmVmInf*) {
    deleteVmById(g_deleteAgain);
    return 0;
}

TEST_F(AnmManagerTest, DeletingOneSpriteTwiceInOneWalkFreesItOnce) {
    AnmFileInf* f = loadScripts(kStill);
    AnmVmInf* first = spawn(f, 0);
    AnmVmId second = 0;
    createVm(f, &second, 0, -1);
    AnmVmInf* target = getVmById(second);
    // The first sprite asks for the second's deletion twice: before and after it is collected.
    // The table entries are the effects' own and are put back afterwards.
    const AnmTickFunc savedTick = g_anmTickFuncs[1];
    const AnmTickFunc savedDestroy = g_anmDestroyFuncs[2];
    g_anmTickFuncs[1] = deleteOtherOnTick;
    g_anmDestroyFuncs[2] = deleteAgainHook;
    first->m_tickHookId = 1;
    target->m_destroyHookId = 2;
    g_deleteAgain = second;
    updateWorld();
    updateWorld();
    EXPECT_EQ(getVmById(second), nullptr);
    g_anmTickFuncs[1] = savedTick;
    g_anmDestroyFuncs[2] = savedDestroy;
    // The pool holds each free slot once: taking all of them finds no duplicate.
    std::vector<AnmPoolSlot*> seen;
    for (AnmPoolSlot* s = g_anmManager->m_freeList; s != nullptr; s = s->m_nextFree) {
        seen.push_back(s);
        ASSERT_LE(seen.size(), kAnmPoolSize);
    }
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(std::adjacent_find(seen.begin(), seen.end()), seen.end());
}

TEST_F(AnmManagerTest, ChildrenOfADiscardedEmbeddedSpriteAreDetachedAndDeleted) {
    AnmFileInf* f = loadScripts("script\n 0 child 1\n 1000 end\n" + std::string(kStill));
    AnmVmInf owner;
    resetVm(&owner);
    startVmScript(f, &owner, 0);
    AnmVmInf* child = findChildByScript(&owner, 1, 0);
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(child->m_parentVm, &owner);
    const AnmVmId id = child->m_vmId;
    detachVmChildren(&owner);
    EXPECT_EQ(child->m_parentVm, nullptr);
    EXPECT_EQ(child->m_rootVm, nullptr);
    updateWorld();
    EXPECT_EQ(getVmById(id), nullptr);
}

TEST_F(AnmManagerTest, CreationVariantsPlaceSpritesAsAsked) {
    AnmFileInf* f = loadScripts(kStill);
    const Vec3 pos{10.0f, 20.0f, 1.0f};
    AnmVmId id = 0;
    AnmVmInf* vm = nullptr;
    createVmEx(f, &id, 0, &pos, 0.5f, 5, ANM_CREATE_SCREEN_TOP | ANM_CREATE_FRONT, &vm);
    EXPECT_FLOAT_EQ(vm->m_basePos.x, 330.0f);
    EXPECT_FLOAT_EQ(vm->m_basePos.y, 36.0f);
    EXPECT_FLOAT_EQ(vm->m_rotation.z, 0.5f);
    EXPECT_EQ(vm->m_layer, 5);
    EXPECT_EQ(flagField(vm->m_runFlags, RUN_ORIGIN_SHIFT, 2), 1u);
    EXPECT_EQ(g_anmManager->m_worldHead->owner, vm);
    EXPECT_EQ(vm->m_creationFlags, 3);
    // Layer 25 keeps the script's origin.
    AnmVmInf* high = nullptr;
    createVm(f, &id, 0, 25, &high);
    EXPECT_EQ(flagField(high->m_runFlags, RUN_ORIGIN_SHIFT, 2), 0u);
    AnmVmId ui = 0;
    createUiVm(f, &ui, 0);
    EXPECT_EQ(getVmById(ui)->pauseClass(), 0);
    EXPECT_EQ(g_anmManager->m_uiTail->owner, getVmById(ui));
    AnmVmId copy = 0;
    vm->m_position = {1.0f, 2.0f, 3.0f};
    copyVm(f, &copy, 0, vm);
    EXPECT_FLOAT_EQ(getVmById(copy)->m_drawOffset.y, 2.0f);
    EXPECT_FLOAT_EQ(getVmById(copy)->m_basePos.x, 330.0f);
    AnmVmId replaced = copy;
    EXPECT_NE(replaceVmScript(&replaced, 0), 0u);
    EXPECT_NE(replaced, copy);
    EXPECT_EQ(getVmById(copy)->m_scriptOffset, -1);
    EXPECT_EQ(createVm(f, &id, 7, -1), 0u);
    EXPECT_EQ(id, 0u);
}

TEST_F(AnmManagerTest, AFirstFrameThatEndsTheScriptStillRegistersTheSprite) {
    AnmFileInf* f = loadScripts("script\n 0 end\n");
    AnmVmId id = 0;
    createVm(f, &id, 0, -1);
    EXPECT_NE(getVmById(id), nullptr);
    updateWorld();
    EXPECT_NE(getVmById(id), nullptr); // script already ended: runVm gives 0 now
    EXPECT_EQ(getVmById(id)->m_scriptOffset, -1);
}

TEST_F(AnmManagerTest, ChildrenMadeDuringTheWalkRunInTheSameWalk) {
    AnmFileInf* f = loadScripts("script\n 1 child 1\n 1000 end\n" + std::string(kStill));
    AnmVmInf* parent = spawn(f, 0);
    spawn(f, 1); // the walk reads the next node first, so the parent is not the last one
    updateWorld();
    AnmVmInf* child = findChildByScript(parent, 1, 0);
    ASSERT_NE(child, nullptr);
    // Appended at the back of the world list, it is reached by the walk that made it.
    EXPECT_EQ(child->m_timer.cur, 2);
}

} // namespace

namespace {

TEST_F(AnmManagerTest, RestartingAListedSpriteOnScriptSevenKeepsItListed) {
    std::string scripts;
    for (int i = 0; i < 8; ++i) {
        scripts += i == 7 ? "script\n 0 iset $I3 7\n 1000 end\n" : kStill;
    }
    AnmFileInf* f = loadScripts(scripts);
    AnmVmId id = 0;
    AnmVmInf* vm = nullptr;
    createVm(f, &id, 0, -1, &vm);
    vm->m_position = {5.0f, 6.0f, 0.0f};
    restartVmScript7(f, vm);
    EXPECT_EQ(getVmById(id), vm);
    EXPECT_FLOAT_EQ(vm->m_position.y, 6.0f);
    updateWorld();
    EXPECT_EQ(vm->m_vars.i[3], 7);
    deleteVmById(id);
    updateWorld();
    EXPECT_EQ(getVmById(id), nullptr);
    EXPECT_EQ(g_anmManager->m_worldHead, nullptr);
}

} // namespace

namespace {

TEST_F(AnmManagerTest, ScriptsThatMakeThemselvesWithoutEndAreStopped) {
    // In the first frame: each new sprite would make the next at once.
    AnmFileInf* f =
        loadScripts("script\n 0 child 0\n 1000 end\n script\n 1 child 1\n 1 child 1\n 1000 end\n");
    AnmVmId id = 0;
    EXPECT_NE(createVm(f, &id, 0, -1), 0u);
    EXPECT_TRUE(logHas("nest without end"));
    // Each sprite two children in its second frame: the walk would never reach the tail.
    spawn(f, 1);
    spawn(f, 0);
    updateWorld();
    EXPECT_TRUE(logHas("multiply without end"));
}

// A damaged file whose sprites make sprites without end: chains made in one walk (each new
// sprite, reached by the same walk, makes the next: 30,000 deep), or a tree that doubles every
// frame (its new sprites in front, out of the walk's way) past the pool and the heap's share.
// Neither crashes nor eats memory: the game ends as a failure with the reason logged, and no sprite
// is made after that.
TEST_F(AnmManagerTest, SpritesThatMultiplyWithoutEndEndTheGameAsAFailure) {
    const char* const cases[] = {
        "script\n 1 child 0\n 1000 end\n",
        "script\n top:\n 1 childFront 0\n 1 jump top 0\n 2 end\n",
    };
    for (const char* scripts : cases) {
        SCOPED_TRACE(scripts);
        resetSystemRecordForTest();
        resetLogForTest();
        destroyAnmManager();
        ASSERT_NE(createAnmManager(), nullptr);
        // The log is written as soon as it is known: memory may run out before the end.
        const std::filesystem::path folder =
            std::filesystem::temp_directory_path() / ("anm_runaway_" + std::to_string(getpid()));
        std::filesystem::create_directories(folder);
        setLogFolder(folder.string() + "/");
        AnmFileInf* f = loadScripts(scripts);
        // Two, so that the walk has read a sprite after each one as it makes its child.
        AnmVmId roots[2] = {};
        spawn(f, 0, &roots[0]);
        spawn(f, 0, &roots[1]);
        for (int frame = 0; frame < 40 && !endedByFailure(); ++frame) {
            updateWorld();
        }
        EXPECT_TRUE(endedByFailure());
        EXPECT_TRUE(logHas("sprites multiply without end (t.anm), the game ends")) << g_log.m_text;
        std::ifstream saved(folder / "log.txt", std::ios::binary);
        const std::string text{std::istreambuf_iterator<char>(saved), {}};
        EXPECT_NE(text.find("sprites multiply without end"), std::string::npos) << text;
        std::filesystem::remove_all(folder);
        AnmVmId more = 0;
        EXPECT_EQ(createVm(f, &more, 0, -1), 0u);
        // The whole tree goes with its root.
        for (AnmVmId root : roots) {
            deleteVmById(root);
        }
        updateWorld();
        EXPECT_EQ(g_anmManager->m_worldHead, nullptr);
        EXPECT_EQ(g_anmManager->m_heapCount, 0u);
    }
}

} // namespace

namespace {

AnmVmId g_deleteOnTick[2] = {};

int32_t deleteHeldOnTick(AnmVmInf*) {
    for (AnmVmId& id : g_deleteOnTick) {
        deleteHeldVm(&id);
    }
    return 0;
}

// Still sprites leave the walk; asked to go, or started again, they are served where a walk
// of the whole list would serve them: one after the asking sprite in the same walk, one before
// it in the next, and slots freed together in list order.
TEST_F(AnmManagerTest, StillSpritesLeaveTheWalkAndWakeInListOrder) {
    std::string scripts = "script\n 0 static\n 1 end\n";
    for (int i = 1; i < 8; ++i) {
        scripts += i == 7 ? "script\n 0 iset $I3 7\n 1000 end\n" : kStill;
    }
    AnmFileInf* f = loadScripts(scripts);
    AnmVmId still[5] = {};
    AnmVmInf* vms[5] = {};
    AnmVmInf* runner = nullptr;
    for (int i = 0; i < 5; ++i) {
        if (i == 2) {
            runner = spawn(f, 1);
        }
        vms[i] = spawn(f, 0, &still[i]);
    }
    const AnmTickFunc saved = g_anmTickFuncs[1];
    g_anmTickFuncs[1] = deleteHeldOnTick;
    runner->m_tickHookId = 1;
    updateWorld();
    updateWorld();
    EXPECT_EQ(g_anmManager->m_worldRun.head, runner);
    EXPECT_EQ(g_anmManager->m_worldRun.tail, runner);

    g_deleteOnTick[0] = still[3];
    g_deleteOnTick[1] = still[0];
    updateWorld();
    EXPECT_EQ(getVmById(still[3]), nullptr);
    EXPECT_NE(getVmById(still[0]), nullptr);
    updateWorld();
    EXPECT_EQ(getVmById(still[0]), nullptr);

    restartVmScript7(f, vms[1]);
    vms[1]->m_vars.i[3] = 0;
    updateWorld();
    EXPECT_EQ(vms[1]->m_vars.i[3], 7);
    EXPECT_EQ(vms[1]->m_inRunList, 1);

    const int32_t slots[2] = {vms[2]->m_poolIndex, vms[4]->m_poolIndex};
    deleteVmById(still[4]);
    deleteVmById(still[2]);
    updateWorld();
    EXPECT_EQ(spawn(f, 1)->m_poolIndex, slots[0]);
    EXPECT_EQ(spawn(f, 1)->m_poolIndex, slots[1]);
    g_anmTickFuncs[1] = saved;
}

} // namespace

// A record handed out again holds nothing of its last sprite's interpolators: the new sprite's
// are its own script's, whether that script started them or not.
TEST_F(AnmManagerTest, ASpriteInAReusedRecordHoldsOnlyItsOwnInterpolators) {
    AnmFileInf* f = loadScripts("script\n 0 sprite 0\n 0 alphaTime 30 0 0\n 0 scaleTime 30 0 2 2\n"
                                " 0 posTime 30 0 10 10 0\n 0 uScrollTime 30 0 1\n 1000 end\n"
                                "script\n 0 sprite 0\n 0 alphaTime 20 0 64\n 1000 end\n"
                                "script\n 0 sprite 0\n 1000 end\n");
    AnmVmId busy = 0;
    AnmVmInf* used = spawn(f, 0, &busy);
    ASSERT_NE(used, nullptr);
    for (int i = 0; i < 5; ++i) {
        updateWorld();
    }
    ASSERT_NE(used->m_scaleInterp.endTime, 0);
    const Interp3Inf none3{};
    const Interp1Inf none1{};
    for (int32_t script : {1, 2}) {
        deleteVmById(busy);
        updateWorld();
        AnmVmInf* again = spawn(f, script, &busy);
        ASSERT_EQ(again, used) << "the freed record is the next one handed out";
        EXPECT_EQ(std::memcmp(&again->m_posInterp, &none3, sizeof(Interp3Inf)), 0);
        EXPECT_EQ(std::memcmp(&again->m_scaleInterp, &none3, sizeof(Interp3Inf)), 0);
        EXPECT_EQ(std::memcmp(&again->m_uScrollInterp, &none1, sizeof(Interp1Inf)), 0);
        EXPECT_EQ(again->m_alphaInterp.endTime, script == 1 ? 20 : 0);
        EXPECT_EQ(again->m_alphaInterp.goal, script == 1 ? 64.0f : 0.0f);
        EXPECT_EQ(again->m_liveInterps, script == 1 ? ANM_INTERP_ALPHA : 0);
    }
}
