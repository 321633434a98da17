/*
 * Runs two priority-ordered lists of callbacks, one for calculation and one for drawing.
 * addCalcTask and addDrawTask link an entry; runPass then walks a list, calls the ticks of enabled
 * entries through visit and lets their results steer the walk. Ticks run with the task lock
 * released, so entries may come and go meanwhile, and m_runCursor and m_running tell the pass what
 * was taken away. shutdownTaskLists makes one last cleanup pass before it frees the lists.
 */
#include "core/app/tasks.h"

#include "core/app/thread.h"
#include "core/log/log.h"

std::unique_ptr<TaskListInf> g_taskLists;

void TaskEntryInf::setEnabled(bool on) {
    // Loader threads enable entries while the main thread reads the flags in a pass.
    ScopedLock lock(LOCK_TASKS);
    if (on) {
        m_flags |= TASK_FLAG_ENABLED;
    } else {
        m_flags &= ~TASK_FLAG_ENABLED;
    }
}

bool taskEnabled(const TaskEntryInf& entry) {
    ScopedLock lock(LOCK_TASKS);
    return entry.enabled();
}

TaskListInf::TaskListInf() {
    m_calcHead.m_node.owner = &m_calcHead;
    m_drawHead.m_node.owner = &m_drawHead;
}

TaskListInf::~TaskListInf() {
    // Passes this and not g_taskLists, which is already null while its reset runs this destructor.
    removeAllTaskEntries(this, &m_calcHead);
    removeAllTaskEntries(this, &m_drawHead);
}

TaskEntryInf* newTaskEntry(TaskTickFn tick) {
    auto entry = std::make_unique<TaskEntryInf>();
    // The enabled flag is left out, so the pass skips the entry until setEnabled(true).
    entry->m_flags = TASK_FLAG_HEAP;
    entry->m_onTick = tick;
    entry->m_node.owner = entry.get();
    // From here its removal from the lists frees it.
    return entry.release();
}

void freeTaskEntry(TaskEntryInf* entry) {
    const std::unique_ptr<TaskEntryInf> owned(entry);
}

namespace {

TaskNodeInf* findNode(TaskEntryInf* head, const TaskEntryInf* entry) {
    for (TaskNodeInf* node = head->m_node.next; node != nullptr; node = node->next) {
        if (node->owner == entry) {
            return node;
        }
    }
    return nullptr;
}

// Takes the node out of its list without touching the entry's callbacks.
void detach(TaskListInf* lists, TaskNodeInf* node) {
    // A pass that was to visit this node next goes on with the one after it.
    if (lists->m_runCursor == node) {
        lists->m_runCursor = node->next;
    }
    unlinkNode(node);
}

int32_t addTask(TaskEntryInf* head, TaskEntryInf* entry, int32_t priority) {
    int32_t result = 0;
    // Runs before the entry is linked and before the lock is taken here. The callback is then
    // cleared, so moving the entry later does not register it again; its result is handed back but
    // does not prevent the linking.
    if (entry->m_onRegister != nullptr) {
        result = entry->m_onRegister(entry->m_arg);
        entry->m_onRegister = nullptr;
    }
    ScopedLock lock(LOCK_TASKS);
    TaskListInf* lists = g_taskLists.get();
    entry->m_node.owner = entry;
    // A linked node has a predecessor, if only the list head, so a non-null prev means the entry
    // is already in a list.
    if (entry->m_node.prev != nullptr) {
        // A second link would tie the two lists into one; move it instead.
        logPrintf(&g_log, "task entry added twice\r\n");
        if (lists != nullptr) {
            detach(lists, &entry->m_node);
        } else {
            unlinkNode(&entry->m_node);
        }
    }
    entry->m_priority = priority;
    TaskNodeInf* prev = &head->m_node;
    // The strict comparison puts a new entry ahead of those with equal priority: adding 5 to 3, 5,
    // 8 stops behind 3 and gives 3, new 5, old 5, 8.
    while (prev->next != nullptr && prev->next->owner->m_priority < priority) {
        prev = prev->next;
    }
    linkAfter(prev, &entry->m_node);
    return result;
}

} // namespace

namespace {

// The list is named by a member pointer, so that g_taskLists is dereferenced only after the null
// check. Without lists the entry is neither registered nor freed.
int32_t addToList(TaskEntryInf TaskListInf::*head, TaskEntryInf* entry, int32_t priority) {
    if (g_taskLists == nullptr) {
        logPrintf(&g_log, "task entry added without task lists\r\n");
        return 0;
    }
    return addTask(&(g_taskLists.get()->*head), entry, priority);
}

} // namespace

int32_t addCalcTask(TaskEntryInf* entry, int32_t priority) {
    return addToList(&TaskListInf::m_calcHead, entry, priority);
}

int32_t addDrawTask(TaskEntryInf* entry, int32_t priority) {
    return addToList(&TaskListInf::m_drawHead, entry, priority);
}

void removeTaskEntry(TaskListInf* lists, TaskEntryInf* entry) {
    if (lists == nullptr || entry == nullptr) {
        return;
    }
    ScopedLock lock(LOCK_TASKS);
    // Found by address, so a stale pointer is never followed.
    TaskNodeInf* node = findNode(&lists->m_calcHead, entry);
    if (node == nullptr) {
        node = findNode(&lists->m_drawHead, entry);
    }
    if (node == nullptr) {
        return;
    }
    if (lists->m_runCursor == node) {
        lists->m_runCursor = node->next;
    }
    if (node->prev == nullptr) {
        return;
    }
    // The pass must not act on an entry its own tick took away.
    if (lists->m_running == entry) {
        lists->m_running = nullptr;
    }
    unlinkNode(node);
    // An entry that is not freed below survives without a tick; the pass skips it, even when
    // linked again, until m_onTick is set anew.
    entry->m_onTick = nullptr;
    // Flags 3 (heap, enabled) mask to 1 and the entry is freed; flags 7 (also owned) mask to 5 and
    // it is left to its handle.
    if ((entry->m_flags & (TASK_FLAG_HEAP | TASK_FLAG_OWNED)) == TASK_FLAG_HEAP) {
        entry->m_onRegister = nullptr;
        entry->m_onCleanup = nullptr;
        const std::unique_ptr<TaskEntryInf> owned(entry);
    }
}

void removeAllTaskEntries(TaskListInf* lists, TaskEntryInf* head) {
    for (;;) {
        // The lock is taken anew each round, so the first node is read afresh; removeTaskEntry
        // takes it again inside, which relies on the lock being recursive. No cleanup callback is
        // called here.
        ScopedLock lock(LOCK_TASKS);
        TaskNodeInf* first = head->m_node.next;
        if (first == nullptr) {
            return;
        }
        removeTaskEntry(lists, first->owner);
    }
}

namespace {

enum class ListKind { Calc, Draw };

// Calls one callback with lock 0 released; true when the entry is still there afterwards.
template <typename F>
bool callOutsideLock(TaskListInf* lists, TaskEntryInf* entry, F call) {
    lists->m_running = entry;
    // With the lock free, other threads can add, remove or enable entries during a long callback,
    // and the callback can wait for such a thread.
    leaveLock(LOCK_TASKS);
    call();
    enterLock(LOCK_TASKS);
    // Only addresses are compared, because the entry may have been freed by now.
    const bool alive = lists->m_running == entry;
    lists->m_running = nullptr;
    return alive;
}

// What one visit asks of the pass.
enum class Next { GoOn, StartAgain, Stop };

Next visit(TaskListInf* lists, TaskEntryInf* entry, ListKind kind, int32_t* passResult) {
    for (;;) {
        // During shutdown the cleanup callback takes the place of the tick.
        if (kind == ListKind::Calc && lists->m_shuttingDown != 0) {
            if (entry->m_onCleanup != nullptr) {
                TaskCleanupFn onCleanup = entry->m_onCleanup;
                void* arg = entry->m_arg;
                callOutsideLock(lists, entry, [&] { onCleanup(arg); });
            }
            return Next::GoOn;
        }
        // Tick and argument are copied while the lock is held, since a removal may clear or free
        // the entry once it is released.
        TaskTickFn onTick = entry->m_onTick;
        void* arg = entry->m_arg;
        TaskResult result = TaskResult::Continue;
        const bool alive = callOutsideLock(lists, entry, [&] { result = onTick(arg); });
        // These three results would touch the entry again, which may be gone. The others concern
        // just the pass, so they still count after a removal.
        if (!alive && (result == TaskResult::Remove || result == TaskResult::Repeat ||
                       result == TaskResult::Cleanup)) {
            result = TaskResult::Continue;
        }
        switch (result) {
        case TaskResult::Remove:
            removeTaskEntry(lists, entry);
            return Next::GoOn;
        case TaskResult::Repeat:
            // The tick may have disabled its own entry. Repeating also goes back through the
            // shutdown test above.
            if (entry->m_onTick != nullptr && entry->enabled()) {
                continue;
            }
            return Next::GoOn;
        case TaskResult::Stop:
            *passResult = 1;
            return Next::Stop;
        case TaskResult::Quit:
            *passResult = 0;
            return Next::Stop;
        case TaskResult::Restart:
            *passResult = -1;
            return Next::Stop;
        case TaskResult::RestartPass:
            return kind == ListKind::Calc ? Next::StartAgain : Next::GoOn;
        case TaskResult::Cleanup:
            // The entry stays linked and enabled, so the next pass ticks it again.
            if (kind == ListKind::Calc && entry->m_onCleanup != nullptr) {
                TaskCleanupFn onCleanup = entry->m_onCleanup;
                void* cleanupArg = entry->m_arg;
                callOutsideLock(lists, entry, [&] { onCleanup(cleanupArg); });
            }
            return Next::GoOn;
        case TaskResult::CalcQuit:
            if (kind == ListKind::Calc) {
                *passResult = 0;
                return Next::Stop;
            }
            return Next::GoOn;
        default:
            return Next::GoOn;
        }
    }
}

int32_t runPass(TaskListInf* lists, TaskEntryInf* head, ListKind kind) {
    if (lists == nullptr) {
        return 0;
    }
    ScopedLock lock(LOCK_TASKS);
    int32_t count = 0;
    TaskNodeInf* node = head->m_node.next;
    while (node != nullptr) {
        // The successor is stored before the visit, so that a removal can move it on. An entry
        // linked between the current node and this one waits for the next pass: with 5 running and
        // 9 next, a new 7 is not visited yet.
        lists->m_runCursor = node->next;
        TaskEntryInf* entry = node->owner;
        if (entry->m_onTick != nullptr) {
            // Disabled entries count too; those without a tick do not.
            ++count;
            if (entry->enabled()) {
                int32_t passResult = 0;
                switch (visit(lists, entry, kind, &passResult)) {
                case Next::Stop:
                    lists->m_runCursor = nullptr;
                    return passResult;
                case Next::StartAgain:
                    // The count starts over with the walk, so it covers the last walk alone. A
                    // tick must stop asking for RestartPass at some point, or the pass does not
                    // end.
                    count = 0;
                    lists->m_runCursor = head->m_node.next;
                    break;
                case Next::GoOn:
                    break;
                }
            }
        }
        node = lists->m_runCursor;
    }
    lists->m_runCursor = nullptr;
    return count;
}

} // namespace

int32_t runCalcTasks() {
    return g_taskLists == nullptr
               ? 0
               : runPass(g_taskLists.get(), &g_taskLists->m_calcHead, ListKind::Calc);
}

int32_t runDrawTasks() {
    return g_taskLists == nullptr
               ? 0
               : runPass(g_taskLists.get(), &g_taskLists->m_drawHead, ListKind::Draw);
}

void shutdownTaskLists() {
    // The worker is waited for first, so that its routine has ended before the lists are freed.
    stopThread(&g_workerThread);
    if (g_taskLists == nullptr) {
        return;
    }
    // Must be set before the pass, which then calls cleanups, and the pass must come before the
    // removals, which drop entries without calling them.
    g_taskLists->m_shuttingDown = 1;
    (void)runCalcTasks();
    removeAllTaskEntries(g_taskLists.get(), &g_taskLists->m_calcHead);
    removeAllTaskEntries(g_taskLists.get(), &g_taskLists->m_drawHead);
    g_taskLists.reset();
}
