// A heap task entry owned by one object: it leaves the lists and is freed when its owner resets
// it, gives it a new entry, or goes, so that no list keeps running a tick whose owner is gone.
// The lists only unlink it (a tick's Remove, their own shutdown), so owner and lists may go in
// either order. Move-only: one owner at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>

#include "core/app/tasks.h"

class OwnedTask {
public:
    OwnedTask() = default;
    explicit OwnedTask(TaskEntryInf* entry) : m_entry(entry) {
        if (m_entry != nullptr) {
            m_entry->m_flags |= TASK_FLAG_OWNED;
        }
    }
    OwnedTask(OwnedTask&& other) noexcept : m_entry(std::exchange(other.m_entry, nullptr)) {}
    OwnedTask& operator=(OwnedTask&& other) noexcept {
        if (this != &other) {
            reset();
            m_entry = std::exchange(other.m_entry, nullptr);
        }
        return *this;
    }
    OwnedTask(const OwnedTask&) = delete;
    OwnedTask& operator=(const OwnedTask&) = delete;
    ~OwnedTask() { reset(); }

    // A heap entry for the owner's tick, disabled, in the calculation or the drawing list (when
    // the lists exist).
    [[nodiscard]] static OwnedTask make(TaskTickFn tick, void* arg, int32_t priority, bool draw) {
        OwnedTask owned(newTaskEntry(tick));
        owned->m_arg = arg;
        owned.setEnabled(false);
        if (g_taskLists != nullptr) {
            (void)(draw ? addDrawTask(owned.get(), priority) : addCalcTask(owned.get(), priority));
        }
        return owned;
    }

    void reset() {
        if (m_entry == nullptr) {
            return;
        }
        if (g_taskLists != nullptr) {
            removeTaskEntry(g_taskLists.get(), m_entry);
        }
        if (m_entry->m_node.prev != nullptr) {
            // Still in lists that are not the running ones.
            unlinkNode(&m_entry->m_node);
        }
        freeTaskEntry(std::exchange(m_entry, nullptr));
    }
    // Gives the entry up without removing it: the caller (or the lists) owns it from now on.
    [[nodiscard]] TaskEntryInf* release() {
        if (m_entry != nullptr) {
            m_entry->m_flags &= ~TASK_FLAG_OWNED;
        }
        return std::exchange(m_entry, nullptr);
    }
    // Enables or disables the entry, when there is one.
    void setEnabled(bool on) const {
        if (m_entry != nullptr) {
            m_entry->setEnabled(on);
        }
    }

    [[nodiscard]] TaskEntryInf* get() const { return m_entry; }
    TaskEntryInf* operator->() const { return m_entry; }
    explicit operator bool() const { return m_entry != nullptr; }
    bool operator==(std::nullptr_t) const { return m_entry == nullptr; }

private:
    TaskEntryInf* m_entry = nullptr;
};

// Base of objects that own task entries.
struct TaskInf {
    uint32_t m_flags = 1u << 1;
    OwnedTask m_calcEntry;
    OwnedTask m_drawEntry;
};
