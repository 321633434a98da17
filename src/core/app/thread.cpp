#include "core/app/thread.h"

#include <chrono>

os::RecursiveLock g_locks[LOCK_COUNT];
std::atomic<bool> g_locksEnabled{false};
ThreadInf g_workerThread;

void enterLock(int32_t id) {
    if (g_locksEnabled && id >= 0 && id < LOCK_COUNT) {
        g_locks[id].lock();
    }
}

void leaveLock(int32_t id) {
    if (g_locksEnabled && id >= 0 && id < LOCK_COUNT) {
        g_locks[id].unlock();
    }
}

ThreadInf::~ThreadInf() {
    stopThread(this);
}

os::Thread* startThread(ThreadInf* thread, ThreadRoutine routine, void* arg) {
    stopThread(thread);
    thread->m_routine = routine;
    thread->m_running = 1;
    thread->m_stopRequest = 0;
    auto* handle = new os::Thread;
    // The flag falls when the routine ends, so that waiting for a finished loader (a close
    // asked during a game, the loading screen's wait) does not last until someone stops it.
    if (!handle->start([thread, routine, arg] {
            routine(arg);
            thread->m_running = 0;
        })) {
        delete handle;
        thread->m_running = 0;
        thread->m_routine = nullptr;
        return nullptr;
    }
    thread->m_threadId = handle->id();
    thread->m_handle = handle;
    return handle;
}

void stopThread(ThreadInf* thread) {
    if (thread->m_handle == nullptr) {
        return;
    }
    thread->m_stopRequest = 1;
    thread->m_running = 0;
    while (!thread->m_handle->waitFor(std::chrono::milliseconds(200))) {
        thread->m_stopRequest = 1;
        thread->m_running = 0;
        os::sleepMs(1);
    }
    thread->m_handle->join();
    delete thread->m_handle;
    thread->m_handle = nullptr;
    thread->m_routine = nullptr;
}

int32_t startWorkerThread(ThreadRoutine routine) {
    ScopedLock lock(LOCK_WORKER);
    stopThread(&g_workerThread);
    startThread(&g_workerThread, routine, nullptr);
    return 0;
}
