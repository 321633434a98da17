// The program's 14 global locks and the thread wrapper that every loading thread uses.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>

#include "platform/os/os.h"

enum LockId : int32_t {
    LOCK_TASKS = 0,
    LOCK_FILES = 2,
    LOCK_LOG = 3,
    LOCK_SCENE_CLOCK = 5,
    LOCK_WORKER = 6,
    LOCK_ANM = 9,
    LOCK_RNG = 10,
    LOCK_SOUND = 11,
    LOCK_MUSIC = 12,
    LOCK_COUNT = 14,
};

extern os::RecursiveLock g_locks[LOCK_COUNT];
extern std::atomic<bool> g_locksEnabled;

void enterLock(int32_t id);
void leaveLock(int32_t id);

// Holds one of g_locks for a scope.
class ScopedLock {
public:
    explicit ScopedLock(int32_t id) : m_id(id) { enterLock(id); }
    ~ScopedLock() { leaveLock(m_id); }
    ScopedLock(const ScopedLock&) = delete;
    ScopedLock& operator=(const ScopedLock&) = delete;

private:
    int32_t m_id;
};

using ThreadRoutine = uint32_t (*)(void* arg);
struct ThreadLink;

// Zero-initialised; static objects or members of their owners. Destroying one that still runs
// stops it within a bounded time: a static one is destroyed at exit, where a routine may never
// end.
struct ThreadInf {
    virtual ~ThreadInf();

    std::unique_ptr<os::Thread> m_handle;
    // Shared with the running routine, which lowers m_running through it when it ends; cut when
    // the routine is let go, so that it never writes into an object that is gone.
    std::shared_ptr<ThreadLink> m_link;
    uint32_t m_threadId = 0;
    std::atomic<int32_t> m_stopRequest{0};
    std::atomic<int32_t> m_running{0};
    ThreadRoutine m_routine = nullptr;
};

// Stops the thread first, then starts the routine on it; returns the handle (null on failure).
os::Thread* startThread(ThreadInf* thread, ThreadRoutine routine, void* arg);
// Waits until the routine has ended and releases the handle; nothing when none was started.
void stopThread(ThreadInf* thread);
// As stopThread, but waits at most the limit: a routine that has not ended by then is let go
// unwaited and false is returned.
bool stopThreadWithin(ThreadInf* thread, std::chrono::milliseconds limit);
// Under lock 6: waits for the previous worker run, then starts the routine; returns 0, or -1
// when the thread could not be started (the routine has not run).
int32_t startWorkerThread(ThreadRoutine routine);
// Tests: while set, no thread can be started (as when the system refuses one).
void refuseThreadStartsForTest(bool refuse);

// The shared worker thread (game-scene start-up, help pages); a field of the system record.
extern ThreadInf g_workerThread;
