// The calculation and drawing task lists: ordered callbacks run once per tick and per drawn frame.
#pragma once

#include <cstdint>
#include <memory>

#include "core/util/list.h"

// What a tick asks of the pass that runs it; the drawing pass acts on Remove to Restart only.
enum class TaskResult : int32_t {
    Remove = 0,
    Continue = 1,
    Repeat = 2,
    Stop = 3,
    Quit = 4,
    Restart = 5,
    RestartPass = 6,
    Cleanup = 7,
    CalcQuit = 8, // quits the calculation pass only
};

using TaskTickFn = TaskResult (*)(void* arg);
using TaskRegisterFn = int32_t (*)(void* arg);
using TaskCleanupFn = void (*)(void* arg);

struct TaskEntryInf;

using TaskNodeInf = ListNode<TaskEntryInf>;

enum : uint32_t {
    TASK_FLAG_HEAP = 1u << 0,
    TASK_FLAG_ENABLED = 1u << 1,
    // Held by an OwnedTask: the lists unlink it but leave the freeing to the handle.
    TASK_FLAG_OWNED = 1u << 2,
};

struct TaskEntryInf {
    int32_t m_priority = 0;
    uint32_t m_flags = 0;
    TaskTickFn m_onTick = nullptr;
    TaskRegisterFn m_onRegister = nullptr;
    TaskCleanupFn m_onCleanup = nullptr;
    TaskNodeInf m_node;
    void* m_arg = nullptr;

    [[nodiscard]] bool enabled() const { return (m_flags & TASK_FLAG_ENABLED) != 0; }
    void setEnabled(bool on);
};

// The enabled flag read under the task lock: for a reader outside a pass while another thread
// may set it.
[[nodiscard]] bool taskEnabled(const TaskEntryInf& entry);

struct TaskListInf {
    TaskEntryInf m_calcHead;
    TaskEntryInf m_drawHead;
    TaskNodeInf* m_runCursor = nullptr;
    int32_t m_shuttingDown = 0;
    // The entry whose callback is running; cleared when that entry is removed meanwhile.
    TaskEntryInf* m_running = nullptr;

    TaskListInf();
    // Removes what is still linked (heap entries are freed).
    ~TaskListInf();
    TaskListInf(const TaskListInf&) = delete;
    TaskListInf& operator=(const TaskListInf&) = delete;
};

extern std::unique_ptr<TaskListInf> g_taskLists;

[[nodiscard]] TaskEntryInf* newTaskEntry(TaskTickFn tick);
// Frees an entry from newTaskEntry that is in no list (there are no lists to remove it from).
void freeTaskEntry(TaskEntryInf* entry);
int32_t addCalcTask(TaskEntryInf* entry, int32_t priority);
int32_t addDrawTask(TaskEntryInf* entry, int32_t priority);
// Unlinks the entry from whichever list holds it and frees it when heap-made and not held by a
// handle; the pass does not act on an entry removed during its own callback.
void removeTaskEntry(TaskListInf* lists, TaskEntryInf* entry);
void removeAllTaskEntries(TaskListInf* lists, TaskEntryInf* head);
[[nodiscard]] int32_t runCalcTasks();
int32_t runDrawTasks();
// The final calculation pass at exit and the freeing of the lists.
void shutdownTaskLists();
