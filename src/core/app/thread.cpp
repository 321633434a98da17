#include "core/app/thread.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>

struct ThreadLink {
    std::mutex lock;
    ThreadInf* owner = nullptr;
};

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

namespace {

// The longest a thread object still running when it is destroyed is waited for.
constexpr std::chrono::milliseconds kDestroyWait{2000};

std::atomic<bool> g_refuseThreadStarts{false};

// Asks the routine to stop and waits for it in slices of 200 ms, asking again after each
// slice; false when the deadline (if any) passes first.
bool waitForEnd(ThreadInf* thread, std::optional<std::chrono::steady_clock::time_point> deadline) {
    for (;;) {
        thread->m_stopRequest = 1;
        thread->m_running = 0;
        if (thread->m_handle->waitFor(std::chrono::milliseconds(200))) {
            return true;
        }
        if (deadline && std::chrono::steady_clock::now() >= *deadline) {
            return false;
        }
        os::sleepMs(1);
    }
}

void releaseHandle(ThreadInf* thread, bool ended) {
    if (ended) {
        thread->m_handle->join();
    } else {
        std::lock_guard<std::mutex> cut(thread->m_link->lock);
        thread->m_link->owner = nullptr;
        thread->m_handle->letGo();
    }
    thread->m_handle.reset();
    thread->m_link.reset();
    thread->m_routine = nullptr;
}

} // namespace

ThreadInf::~ThreadInf() {
    (void)stopThreadWithin(this, kDestroyWait);
}

os::Thread* startThread(ThreadInf* thread, ThreadRoutine routine, void* arg) {
    stopThread(thread);
    thread->m_routine = routine;
    thread->m_running = 1;
    thread->m_stopRequest = 0;
    if (g_refuseThreadStarts.load()) {
        thread->m_running = 0;
        thread->m_routine = nullptr;
        return nullptr;
    }
    auto handle = std::make_unique<os::Thread>();
    auto link = std::make_shared<ThreadLink>();
    link->owner = thread;
    // The flag falls when the routine ends, so that waiting for a finished loader (a close
    // asked during a game, the loading screen's wait) does not last until someone stops it.
    if (!handle->start([link, routine, arg] {
            routine(arg);
            std::lock_guard<std::mutex> held(link->lock);
            if (link->owner != nullptr) {
                link->owner->m_running = 0;
            }
        })) {
        thread->m_running = 0;
        thread->m_routine = nullptr;
        return nullptr;
    }
    thread->m_threadId = handle->id();
    thread->m_handle = std::move(handle);
    thread->m_link = std::move(link);
    return thread->m_handle.get();
}

void stopThread(ThreadInf* thread) {
    if (thread->m_handle == nullptr) {
        return;
    }
    releaseHandle(thread, waitForEnd(thread, std::nullopt));
}

bool stopThreadWithin(ThreadInf* thread, std::chrono::milliseconds limit) {
    if (thread->m_handle == nullptr) {
        return true;
    }
    const bool ended = waitForEnd(thread, std::chrono::steady_clock::now() + limit);
    releaseHandle(thread, ended);
    return ended;
}

int32_t startWorkerThread(ThreadRoutine routine) {
    ScopedLock lock(LOCK_WORKER);
    stopThread(&g_workerThread);
    return startThread(&g_workerThread, routine, nullptr) != nullptr ? 0 : -1;
}

void refuseThreadStartsForTest(bool refuse) {
    g_refuseThreadStarts.store(refuse);
}
