/*
 * Exercises the two task lists, the owning handle around a task entry, and the thread helpers. The
 * list tests link entries whose ticks return chosen codes and write letters to a shared trace,
 * then compare that trace and the pass result with what the code should cause. Later tests free
 * entries in the middle of a pass, from cleanups, through handles and from a second thread. The
 * lists, the lock switch and the worker thread are globals, so a test that changes them puts them
 * back or relies on the fixture to do so.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "core/app/owned_task.h"
#include "core/app/tasks.h"
#include "core/app/thread.h"

namespace {

// An entry whose tick returns scripted results and records its name in a shared trace.
struct Scripted {
    // Written to the trace on a tick, and with "~" in front on a cleanup, so one string shows both
    // the order and the kind of call.
    std::string name;
    std::vector<int32_t> results; // then 1 for ever
    std::string* trace = nullptr;
    int calls = 0;
    int cleanups = 0;
    TaskEntryInf* entry = nullptr;

    // Static, because an entry stores a plain function pointer and hands back its m_arg, which
    // add() points at the Scripted object.
    static TaskResult tick(void* arg) {
        auto* self = static_cast<Scripted*>(arg);
        *self->trace += self->name;
        // Once the script is used up the tick returns 1, which lets the pass go on as normal. A
        // script of {2} therefore repeats once and then behaves.
        const int32_t r =
            self->calls < static_cast<int>(self->results.size()) ? self->results[self->calls] : 1;
        ++self->calls;
        return static_cast<TaskResult>(r);
    }
    static void cleanup(void* arg) {
        auto* self = static_cast<Scripted*>(arg);
        ++self->cleanups;
        *self->trace += "~" + self->name;
    }
};

class TasksTest : public ::testing::Test {
protected:
    // The add functions and the passes work on this global, so the lists must exist before the
    // first add().
    void SetUp() override { g_taskLists = std::make_unique<TaskListInf>(); }
    // Runs before m_items is destroyed, so the lists are gone before the Scripted objects that
    // their entries point to.
    void TearDown() override { g_taskLists.reset(); }

    // Makes an entry, ties it to a new Scripted object and links it into the list chosen by draw.
    // The reference stays good until m_items is cleared.
    Scripted& add(const std::string& name, int32_t priority, std::vector<int32_t> results = {},
                  bool draw = false, bool enabled = true) {
        // Held by pointer so that growth of the vector does not move the object: the entry's m_arg
        // and the returned reference both keep its address.
        m_items.push_back(std::make_unique<Scripted>());
        Scripted& s = *m_items.back();
        s.name = name;
        s.results = std::move(results);
        s.trace = &m_trace;
        s.entry = newTaskEntry(&Scripted::tick);
        s.entry->m_arg = &s;
        s.entry->m_onCleanup = &Scripted::cleanup;
        // A new entry starts out disabled, so without this flag it would be linked and counted but
        // not ticked.
        if (enabled) {
            s.entry->m_flags |= TASK_FLAG_ENABLED;
        }
        (void)(draw ? addDrawTask(s.entry, priority) : addCalcTask(s.entry, priority));
        return s;
    }

    std::string m_trace;
    std::vector<std::unique_ptr<Scripted>> m_items;
};

// B, the middle of three entries, returns the code under test on its first tick and 1 afterwards.
// The first pass shows what the code does at once, the second whether B is still linked.
TEST_F(TasksTest, ResultCodesInBothLists) {
    struct Case {
        int32_t code;
        bool draw;
        const char* order;     // first pass
        int32_t passResult;    // first pass
        const char* nextOrder; // second pass
        int cleanups;          // of B
    };
    // Code 0 drops B without a cleanup, 2 ticks it again at once, and 3, 4 and 5 end the pass with
    // 1, 0 and -1. The lists differ for 6, 7 and 8: the calculation list starts over from A, runs
    // B's cleanup, or ends with 0, while the drawing list just goes on, as both do for an unknown
    // code. A restart ticks five times (ABABC) yet the result is 3, so the result is not a count
    // of ticks.
    const Case cases[] = {
        {0, false, "ABC", 3, "AC", 0},    {0, true, "ABC", 3, "AC", 0},
        {1, false, "ABC", 3, "ABC", 0},   {1, true, "ABC", 3, "ABC", 0},
        {2, false, "ABBC", 3, "ABC", 0},  {2, true, "ABBC", 3, "ABC", 0},
        {3, false, "AB", 1, "ABC", 0},    {3, true, "AB", 1, "ABC", 0},
        {4, false, "AB", 0, "ABC", 0},    {4, true, "AB", 0, "ABC", 0},
        {5, false, "AB", -1, "ABC", 0},   {5, true, "AB", -1, "ABC", 0},
        {6, false, "ABABC", 3, "ABC", 0}, {6, true, "ABC", 3, "ABC", 0},
        {7, false, "AB~BC", 3, "ABC", 1}, {7, true, "ABC", 3, "ABC", 0},
        {8, false, "AB", 0, "ABC", 0},    {8, true, "ABC", 3, "ABC", 0},
        {42, false, "ABC", 3, "ABC", 0},  {-1, true, "ABC", 3, "ABC", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "code " << c.code << (c.draw ? " draw" : " calc"));
        // All cases share one test body, so the lists are rebuilt by hand. They go before m_items
        // is cleared, since their entries point into it.
        TearDown();
        SetUp();
        m_trace.clear();
        m_items.clear();
        add("A", 1, {}, c.draw);
        Scripted& b = add("B", 2, {c.code}, c.draw);
        add("C", 3, {}, c.draw);
        const auto pass = [&] { return c.draw ? runDrawTasks() : runCalcTasks(); };
        EXPECT_EQ(pass(), c.passResult);
        EXPECT_EQ(m_trace, c.order);
        EXPECT_EQ(b.cleanups, c.cleanups);
        m_trace.clear();
        (void)pass();
        EXPECT_EQ(m_trace, c.nextOrder);
    }
}

// Lower priorities run first, with negative ones before zero. B was added after A at the same
// priority 5 and runs ahead of it, which gives D(-2), C(3), B(5), A(5), E(7).
TEST_F(TasksTest, NewEntryRunsFirstAmongEqualPrioritiesAndOrderIsSigned) {
    add("A", 5);
    add("B", 5);
    add("C", 3);
    add("D", -2);
    add("E", 7);
    EXPECT_EQ(runCalcTasks(), 5);
    EXPECT_EQ(m_trace, "DCBAE");
}

TEST_F(TasksTest, DisabledEntriesCountButDoNotRunAndTicklessOnesDoNeither) {
    add("A", 1);
    add("B", 2, {}, false, false);
    Scripted& c = add("C", 3);
    c.entry->m_onTick = nullptr;
    // A ran and B is disabled, yet both count, giving 2; C has no tick function and is left out.
    EXPECT_EQ(runCalcTasks(), 2);
    EXPECT_EQ(m_trace, "A");
    m_items[1]->entry->setEnabled(true);
    // Enabling B changes the trace but not the result, because B was counted before.
    EXPECT_EQ(runCalcTasks(), 2);
    EXPECT_EQ(m_trace, "AAB");
}

TEST_F(TasksTest, RepeatStopsOnceTheEntryDisablesItself) {
    Scripted& a = add("A", 1, {2, 2, 2, 2, 2, 2});
    // Replaces the scripted tick, so the six results above are not read. It asks for a repeat on
    // each call, and the loop can end only because the pass looks at the enabled flag again before
    // repeating.
    a.entry->m_onTick = [](void* arg) -> TaskResult {
        auto* self = static_cast<Scripted*>(arg);
        if (++self->calls == 3) {
            self->entry->m_flags &= ~TASK_FLAG_ENABLED;
        }
        return TaskResult::Repeat;
    };
    // Three ticks of one entry still count as one.
    EXPECT_EQ(runCalcTasks(), 1);
    EXPECT_EQ(a.calls, 3);
}

TEST_F(TasksTest, RemovingTheNextEntryFromATickSkipsIt) {
    Scripted& a = add("A", 1);
    add("B", 2);
    add("C", 3);
    // The tick unlinks B while the pass stands on A. A pass that had saved its next node before
    // the tick and did not correct it would go on to an entry that is no longer in the list.
    a.entry->m_onTick = [](void* arg) -> TaskResult {
        auto* self = static_cast<Scripted*>(arg);
        *self->trace += "A";
        // B is the entry the pass would visit next.
        removeTaskEntry(g_taskLists.get(), self->entry->m_node.next->owner);
        return TaskResult::Continue;
    };
    EXPECT_EQ(runCalcTasks(), 2);
    EXPECT_EQ(m_trace, "AC");
}

// A tick that frees its own heap entry, optionally puts a fresh one in its place (which the
// allocator may well place at the same address), and then returns the given code.
struct SelfFreeing {
    // Returned after the entry is gone, so the pass has nothing left to apply it to.
    TaskResult code = TaskResult::Remove;
    bool replace = false;
    // Dangles once the tick has run; nothing reads it after that.
    TaskEntryInf* entry = nullptr;
    TaskEntryInf* replacement = nullptr;
    int ticks = 0;
    int cleanups = 0;
    int replacementTicks = 0;

    static TaskResult tick(void* arg) {
        auto* self = static_cast<SelfFreeing*>(arg);
        ++self->ticks;
        // Frees the entry whose tick is still running. From here on the function uses self, which
        // lives in the test, and not the entry.
        removeTaskEntry(g_taskLists.get(), self->entry);
        if (self->replace) {
            self->replacement = newTaskEntry([](void* a) -> TaskResult {
                ++static_cast<SelfFreeing*>(a)->replacementTicks;
                return TaskResult::Continue;
            });
            self->replacement->m_arg = self;
            // Shares the counter with the first entry, so a Cleanup code wrongly applied to the
            // replacement would show up in cleanups.
            self->replacement->m_onCleanup = &cleanup;
            self->replacement->m_flags |= TASK_FLAG_ENABLED;
            (void)addCalcTask(self->replacement, 1);
        }
        return self->code;
    }
    static void cleanup(void* arg) { ++static_cast<SelfFreeing*>(arg)->cleanups; }
};

// Covers the three codes that act on the entry itself, with and without a replacement. Comparing
// addresses would not be enough to notice the removal, since the new entry may sit where the old
// one was.
TEST_F(TasksTest, TickThatFreesItsOwnEntryIsNotActedOnAfterwards) {
    for (const TaskResult code : {TaskResult::Remove, TaskResult::Repeat, TaskResult::Cleanup}) {
        for (const bool replace : {false, true}) {
            SCOPED_TRACE(testing::Message()
                         << "code " << static_cast<int32_t>(code) << " replace " << replace);
            TearDown();
            SetUp();
            m_trace.clear();
            m_items.clear();
            SelfFreeing s;
            s.code = code;
            s.replace = replace;
            s.entry = newTaskEntry(&SelfFreeing::tick);
            s.entry->m_arg = &s;
            s.entry->m_onCleanup = &SelfFreeing::cleanup;
            s.entry->m_flags |= TASK_FLAG_ENABLED;
            (void)addCalcTask(s.entry, 1);
            add("Z", 5);
            // The freed entry and Z make 2. The replacement is linked during this pass but is
            // neither counted nor ticked until the next one.
            EXPECT_EQ(runCalcTasks(), 2);
            EXPECT_EQ(s.ticks, 1);
            EXPECT_EQ(s.cleanups, 0);
            EXPECT_EQ(m_trace, "Z");
            m_trace.clear();
            // The replacement survives the code meant for the freed entry.
            EXPECT_EQ(runCalcTasks(), replace ? 2 : 1);
            EXPECT_EQ(s.replacementTicks, replace ? 1 : 0);
            EXPECT_EQ(s.ticks, 1);
        }
    }
}

// The entry is a member of a local object, so the list must not free it. Code Remove unlinks it
// and clears its tick function, while the cleanup and register callbacks stay set.
TEST_F(TasksTest, EmbeddedEntryIsOnlyUnlinkedAndKeepsItsCallbacks) {
    struct Owner {
        TaskEntryInf entry;
        int ticks = 0;
    } owner;
    // An embedded entry has its node's owner set by hand; this is the link that leads from a list
    // node back to its entry.
    owner.entry.m_node.owner = &owner.entry;
    owner.entry.m_arg = &owner;
    owner.entry.m_flags = TASK_FLAG_ENABLED;
    owner.entry.m_onTick = [](void* arg) -> TaskResult {
        ++static_cast<Owner*>(arg)->ticks;
        return TaskResult::Remove;
    };
    // This function would misread an Owner as a Scripted. That does no harm as long as Remove does
    // not call the cleanup, and the test looks only at whether the pointer is kept.
    owner.entry.m_onCleanup = &Scripted::cleanup;
    owner.entry.m_onRegister = [](void*) -> int32_t { return 17; };
    // The add call passes on what the register callback returned.
    EXPECT_EQ(addCalcTask(&owner.entry, 4), 17);
    EXPECT_EQ(owner.entry.m_onRegister, nullptr); // called once, then cleared
    // Set again after linking, so it is not called; it shows that removal leaves this pointer
    // alone.
    owner.entry.m_onRegister = [](void*) -> int32_t { return 0; };
    EXPECT_EQ(runCalcTasks(), 1);
    EXPECT_EQ(runCalcTasks(), 0);
    EXPECT_EQ(owner.ticks, 1);
    EXPECT_EQ(owner.entry.m_onTick, nullptr);
    EXPECT_NE(owner.entry.m_onCleanup, nullptr);
    EXPECT_NE(owner.entry.m_onRegister, nullptr);
    EXPECT_EQ(owner.entry.m_node.next, nullptr);
    EXPECT_EQ(owner.entry.m_node.prev, nullptr);
    removeTaskEntry(g_taskLists.get(), &owner.entry); // not linked: nothing
}

// An entry has a single node and can be in one list at a time. Adding it to the drawing list takes
// it out of the calculation list, where only B is left to run.
TEST_F(TasksTest, AddingALinkedEntryAgainMovesIt) {
    Scripted& a = add("A", 1);
    add("B", 2);
    (void)addDrawTask(a.entry, 3);
    EXPECT_EQ(runCalcTasks(), 1);
    EXPECT_EQ(m_trace, "B");
    m_trace.clear();
    EXPECT_EQ(runDrawTasks(), 1);
    EXPECT_EQ(m_trace, "A");
}

// An owner holding two calculation entries that deletes itself from its cleanup.
struct TwoEntryOwner {
    TaskEntryInf* first = nullptr;
    TaskEntryInf* second = nullptr;
    // Points outside the object, so the count can still be read after the owner has deleted
    // itself.
    int* deleted = nullptr;

    // Runs from inside one entry's cleanup and removes both entries, including the one being
    // cleaned up. Taking out the other one as well keeps its cleanup from deleting the owner a
    // second time.
    ~TwoEntryOwner() {
        removeTaskEntry(g_taskLists.get(), first);
        removeTaskEntry(g_taskLists.get(), second);
        ++*deleted;
    }
    static void cleanup(void* arg) { delete static_cast<TwoEntryOwner*>(arg); }
};

TEST_F(TasksTest, ShutdownRunsEnabledCleanupsOnlyAndFreesTheLists) {
    add("A", 1);
    add("B", 2, {}, false, false);
    add("C", 3, {}, true);
    int deleted = 0;
    auto* owner = new TwoEntryOwner;
    owner->deleted = &deleted;
    // Both entries carry the same argument and cleanup, so a shutdown that kept a saved pointer to
    // the second would use freed memory once the first had run.
    for (TaskEntryInf** e : {&owner->first, &owner->second}) {
        *e = newTaskEntry(&Scripted::tick);
        (*e)->m_arg = owner;
        (*e)->m_onCleanup = &TwoEntryOwner::cleanup;
        (*e)->m_flags |= TASK_FLAG_ENABLED;
        (void)addCalcTask(*e, 10);
    }
    add("D", 20);

    shutdownTaskLists();
    EXPECT_EQ(g_taskLists.get(), nullptr);
    EXPECT_EQ(m_trace, "~A~D"); // no ticks; B is disabled; C is on the drawing list
    EXPECT_EQ(deleted, 1);
}

TEST_F(TasksTest, OwnedTaskLeavesTheListWhenItsOwnerGoesOrTakesAnother) {
    int ticks = 0;
    auto tick = [](void* arg) {
        ++*static_cast<int*>(arg);
        return TaskResult::Continue;
    };
    {
        // The handle owns the entry, and the last argument, false, puts it in the calculation
        // list, as the pass below shows. The inner block ends its life so that the next pass can
        // prove the entry is gone.
        OwnedTask gone = OwnedTask::make(tick, &ticks, 5, false);
        gone.setEnabled(true);
        (void)runCalcTasks();
        EXPECT_EQ(ticks, 1);
    }
    (void)runCalcTasks();
    EXPECT_EQ(ticks, 1);

    OwnedTask held = OwnedTask::make(tick, &ticks, 5, false);
    held.setEnabled(true);
    // The move hands over the entry without relinking it: the next pass ticks once, not twice and
    // not zero times.
    OwnedTask moved = std::move(held);
    EXPECT_TRUE(held == nullptr);
    (void)runCalcTasks();
    EXPECT_EQ(ticks, 2);
    // Given a new entry, the old one stops running; the moved-from handle frees nothing.
    int others = 0;
    moved = OwnedTask::make(tick, &others, 5, false);
    moved.setEnabled(true);
    (void)runCalcTasks();
    EXPECT_EQ(ticks, 2);
    EXPECT_EQ(others, 1);
    // Resetting by hand unlinks the entry just as the destructor does, so the last pass leaves
    // others at 1.
    moved.reset();
    EXPECT_TRUE(moved == nullptr);
    (void)runCalcTasks();
    EXPECT_EQ(others, 1);
}

// The lists only unlink a held entry, so the handle frees it whichever goes first; ASan sees
// a double free or a leak otherwise.
TEST_F(TasksTest, OwnedTaskIsFreedByItsHandleWhicheverGoesFirst) {
    int ticks = 0;
    auto removeSelf = [](void* arg) {
        ++*static_cast<int*>(arg);
        return TaskResult::Remove;
    };
    // The first pass ticks the entry and the Remove code unlinks it; the second finds nothing, so
    // ticks stays at 1.
    OwnedTask removed = OwnedTask::make(removeSelf, &ticks, 5, false);
    removed.setEnabled(true);
    (void)runCalcTasks();
    (void)runCalcTasks();
    EXPECT_EQ(ticks, 1);
    // Reading through the handle is valid here because the entry is unlinked but not freed.
    EXPECT_EQ(removed->m_node.prev, nullptr);
    removed.reset();

    // Here the lists go first, through a shutdown, and the handle still holds its entry
    // afterwards.
    OwnedTask outlives = OwnedTask::make(removeSelf, &ticks, 5, true);
    shutdownTaskLists();
    EXPECT_TRUE(outlives);
    // Lists made again do not hold it; its owner still frees it.
    g_taskLists = std::make_unique<TaskListInf>();
    outlives.reset();
    // The lists are dropped directly this time, without a shutdown, and the handle is destroyed at
    // the end of the test while g_taskLists is null.
    OwnedTask outlived = OwnedTask::make(removeSelf, &ticks, 5, false);
    g_taskLists.reset();
}

TEST(ThreadTest, StopOnANeverStartedThreadReturnsAtOnce) {
    ThreadInf t;
    stopThread(&t);
    EXPECT_EQ(t.m_handle, nullptr);
    EXPECT_EQ(t.m_routine, nullptr);
}

// Counts finished runs, not started ones. It is atomic, like g_release, because the routine runs
// on other threads, and the tests that use the pair reset both first.
std::atomic<int> g_runs{0};
std::atomic<bool> g_release{false};

// Spins until g_release is set, so a test decides when a run may end.
uint32_t countedRoutine(void*) {
    while (!g_release) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ++g_runs;
    return 0;
}

TEST(ThreadTest, FinishedThreadIsReleasedAndWorkerRunsOneAtATime) {
    // Switched on while several threads are at work and off again at the end, since the flag is
    // global.
    g_locksEnabled = true;
    g_runs = 0;
    g_release = false;
    ThreadInf t;
    ASSERT_NE(startThread(&t, &countedRoutine, nullptr), nullptr);
    EXPECT_EQ(t.m_routine, &countedRoutine);
    EXPECT_EQ(t.m_running, 1);
    // The flag falls when the routine ends, before anyone stops the thread.
    g_release = true;
    // Polls for at least 5000 waits of 1 ms before giving up, so a flag that stays up fails the
    // test instead of hanging it.
    for (int i = 0; i < 5000 && t.m_running != 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(t.m_running, 0);
    // The routine has ended, but the handle is held until stopThread releases it.
    EXPECT_NE(t.m_handle, nullptr);
    stopThread(&t);
    EXPECT_EQ(g_runs, 1);
    EXPECT_EQ(t.m_handle, nullptr);
    EXPECT_EQ(t.m_running, 0);

    // The second start waits for the first run to end.
    g_release = false;
    EXPECT_EQ(startWorkerThread(&countedRoutine), 0);
    // The second start blocks this thread until the first run ends, so another thread has to set
    // g_release.
    std::thread releaser([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        g_release = true;
    });
    EXPECT_EQ(startWorkerThread(&countedRoutine), 0);
    // One run came from t and one from the first worker, which makes 2. The second worker may
    // already have finished too, hence "at least".
    EXPECT_GE(g_runs, 2);
    // Waits for the second worker, after which the count is exactly 3.
    stopThread(&g_workerThread);
    releaser.join();
    EXPECT_EQ(g_runs, 3);
    g_locksEnabled = false;
}

// A thread object destroyed while its routine cannot end (a static one at exit) lets it go after
// a bounded wait instead of waiting for ever.
TEST(ThreadTest, DestroyingAThreadWhoseRoutineNeverEndsDoesNotHang) {
    g_runs = 0;
    g_release = false;
    {
        ThreadInf t;
        ASSERT_NE(startThread(&t, &countedRoutine, nullptr), nullptr);
    }
    // The destructor has returned although the routine is still spinning, so no run has finished.
    EXPECT_EQ(g_runs, 0);
    ThreadInf t;
    ASSERT_NE(startThread(&t, &countedRoutine, nullptr), nullptr);
    // False reports that the time ran out. The handle is given up all the same.
    EXPECT_FALSE(stopThreadWithin(&t, std::chrono::milliseconds(50)));
    EXPECT_EQ(t.m_handle, nullptr);
    g_release = true;
    // Both abandoned threads now finish. Waiting for them keeps a late ++g_runs out of any test
    // that follows.
    for (int i = 0; i < 2000 && g_runs < 2; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(g_runs, 2);
}

TEST_F(TasksTest, LoaderThreadChangesTheListsWhilePassesRun) {
    g_locksEnabled = true;
    // Stays linked and enabled throughout, which is why each pass below must give at least 1.
    add("A", 1);
    std::atomic<bool> done{false};
    std::thread loader([&] {
        for (int i = 0; i < 2000; ++i) {
            TaskEntryInf* e =
                newTaskEntry([](void*) -> TaskResult { return TaskResult::Continue; });
            (void)addCalcTask(e, i % 7);
            e->setEnabled(true);
            if (i % 2 == 0) {
                // The removal is done under the task lock taken here, while the add call above is
                // made without it.
                ScopedLock lock(LOCK_TASKS);
                removeTaskEntry(g_taskLists.get(), e);
            }
        }
        done = true;
    });
    int passes = 0;
    // Asks for ten passes even when the loader is done early.
    while (!done || passes < 10) {
        EXPECT_GE(runCalcTasks(), 1);
        ++passes;
    }
    loader.join();
    // The loader adds 2000 entries and removes the 1000 with an even i; with A that leaves 1001.
    EXPECT_EQ(runCalcTasks(), 1001);
    g_locksEnabled = false;
}

} // namespace
