// A heap task entry owned by one object: it leaves the lists (or is freed when there are none)
// when its owner resets it, gives it a new entry, or goes, so that no list keeps running a tick
// whose owner is gone. Move-only: one owner at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>

#include "core/app/tasks.h"

class OwnedTask {
public:
    OwnedTask() = default;
    explicit OwnedTask(TaskEntryInf* entry) : m_entry(entry) {}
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
        TaskEntryInf* entry = newTaskEntry(tick);
        entry->m_arg = arg;
        entry->setEnabled(false);
        if (g_taskLists != nullptr) {
            (void)(draw ? addDrawTask(entry, priority) : addCalcTask(entry, priority));
        }
        return OwnedTask(entry);
    }

    void reset() {
        if (m_entry == nullptr) {
            return;
        }
        if (g_taskLists != nullptr) {
            removeTaskEntry(g_taskLists.get(), m_entry);
        } else {
            freeTaskEntry(m_entry);
        }
        m_entry = nullptr;
    }
    // Gives the entry up without removing it: the caller owns it from now on.
    [[nodiscard]] TaskEntryInf* release() { return std::exchange(m_entry, nullptr); }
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
