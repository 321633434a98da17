// A pad that exists only in software, seen by the input layer like a plugged-in device: how
// tests drive the pad paths without hardware.
#pragma once

#include <cstdint>
#include <memory>

namespace input {

class VirtualPad {
public:
    // A controller pad (the controller view) or a plain joystick (the direct and legacy view).
    enum class Kind { Controller, Joystick };

    // Plugged in at once; null when the device side cannot make one.
    [[nodiscard]] static std::unique_ptr<VirtualPad> plugIn(Kind kind);
    ~VirtualPad(); // pulls it out
    VirtualPad(const VirtualPad&) = delete;
    VirtualPad& operator=(const VirtualPad&) = delete;

    // Joystick: button n, axis n (0 x, 1 y; down is positive). Controller: a button by its
    // XPadButton bit, the left stick as SDL reports it (down is positive).
    void setButton(int n, bool held);
    void setAxis(int n, int16_t value);
    void setXButton(uint16_t xpadButton, bool held);
    void setLeftStick(int16_t x, int16_t y);

    void pullOut();

private:
    VirtualPad() = default;
    int32_t m_id = -1;
    void* m_joystick = nullptr;
};

// A key going down or up as the keyboard reports it, queued with the window system's events
// (the key by its scan key); false when it cannot be queued. Tests tap keys so.
[[nodiscard]] bool queueKeyEvent(uint8_t scanKey, bool down);
// Drops the key events still queued.
void dropQueuedKeyEvents();

} // namespace input
