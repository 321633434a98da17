// The system input: keyboard and pads polled once per tick into one button word, with the
// edges, hold state and auto-repeat that menus read; and the play input that gameplay reads.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <span>

#include "platform/input/input.h"

enum InputButton : uint32_t {
    INPUT_SHOT = 0x1,
    INPUT_BOMB = 0x2,
    INPUT_SLOW = 0x8,
    INPUT_UP = 0x10,
    INPUT_DOWN = 0x20,
    INPUT_LEFT = 0x40,
    INPUT_RIGHT = 0x80,
    INPUT_PAUSE = 0x100,
    INPUT_SKIP = 0x200,
    INPUT_Q = 0x10000,
    INPUT_S = 0x20000,
    INPUT_SNAPSHOT = 0x40000,
    INPUT_ENTER = 0x80000,
    INPUT_D = 0x100000,
    INPUT_R = 0x200000,
    INPUT_F10 = 0x800000,
};

// The runtime bits that input sets and reads in the system's runtime flag word.
enum InputRuntimeFlag : uint32_t {
    RUNTIME_DIRECT_KEYBOARD = 0x400,
    RUNTIME_DIRECT_PAD = 0x800,
    RUNTIME_LEGACY_JOYSTICK = 0x8000,
};

// The configuration option that keeps keyboard and pad off the direct device path.
constexpr uint32_t kOptionNoDirectInput = 0x8;

// The button words of one input and their edges.
struct InputWordsInf {
    uint32_t m_current = 0;
    uint32_t m_previous = 0;
    uint32_t m_repeat = 0;
    uint32_t m_pressed = 0;
    uint32_t m_released = 0;
    uint32_t m_held = 0;
};

// The system input. The counter arrays are shared: entries 0-31 count the bits of this input,
// entries 32-63 those of the play input.
struct InputStateInf : InputWordsInf {
    std::array<int32_t, 64> m_holdCounters{};
    std::array<int32_t, 64> m_frameCounters{};
};

extern InputStateInf g_inputState;
extern InputWordsInf g_playInput;

// Pad button numbers: 0 shot, 1 bomb, 2 slow, 3 pause, 4-9 kept for the key configuration;
// -1 is none. Filled from the configuration, so every use checks the range.
constexpr size_t kKeyMapSize = 10;
using KeyMap = std::array<int16_t, kKeyMapSize>;
constexpr KeyMap kDefaultKeyMap = {0, 1, 2, 3, -1, -1, -1, -1, -1, 0};
extern KeyMap g_keyMap;
// A controller pad's button numbers 0-7, as play and the key configuration count them.
inline constexpr uint16_t kXPadButtonMasks[8] = {
    input::XPAD_A,
    input::XPAD_B,
    input::XPAD_X,
    input::XPAD_Y,
    input::XPAD_LEFT_THUMB,
    input::XPAD_RIGHT_THUMB,
    input::XPAD_LEFT_SHOULDER,
    input::XPAD_RIGHT_SHOULDER,
};

// The configuration loader hands over the pad map and the direct pad's stick dead zones.
void setInputPadConfig(std::span<const int16_t, kKeyMapSize> padKeyMap, uint16_t deadZoneX,
                       uint16_t deadZoneY);

// Start-up points input at the window's active flag and the system's runtime flag word; until
// then input keeps its own (active, no bits).
void bindInputGlobals(const bool* appActive, std::atomic<uint32_t>* runtimeFlags);

// The edge and counter rule shared by the system and the play input: counters per bit, held
// from the 8th tick of a hold, repeat on the 26th and every 8 ticks after.
void deriveInputEdges(InputWordsInf* words, std::span<int32_t, 32> holdCounters,
                      std::span<int32_t, 32> frameCounters);
void updateInputRepeat(InputStateInf* state);
void updatePlayInputEdges();

// previous = current, current = word, then the edges of g_inputState.
void storeInputWord(uint32_t word);
// Stage start: the play input's words and its counters (entries 32-63) back to zero.
void clearPlayInput();

// Any of the bits newly pressed or auto-repeating this tick in g_inputState.
[[nodiscard]] bool isInputTriggered(uint32_t bits);

// Polls every device into g_inputState and returns the new word. The key configuration reads
// the pads' raw buttons straight from platform/input.
uint32_t pollInput();
[[nodiscard]] uint32_t pollXInput(uint32_t word);
[[nodiscard]] uint32_t pollJoystick(uint32_t word);

// The raw keyboard for the screens that read keys: bit 7 of each byte set while held. Result 0
// (all zero) while the window is inactive, 1 in the scan-code numbering (direct keyboard),
// 2 in the virtual-key numbering.
int32_t readKeyboardState(std::span<uint8_t, 256> keys);

// Start-up: 0 with the direct keyboard (and a direct pad when one is attached), -1 without;
// sets runtime bits 0x400 and 0x800 by what it found.
[[nodiscard]] int32_t initDirectInput(uint32_t options);
void releaseDirectInput();
// Without a direct pad, looks for one; with one, drops it when it is gone. The device layer
// answers on the main thread only: other threads ask, and the next poll does it.
void redetectPad();
void askPadRedetect();
// Start-up's probe of legacy joysticks 0 and 1: sets runtime bit 0x8000 and keeps joystick 0's
// limits, or logs that there is no pad and clears the bit.
bool probeLegacyJoysticks();

// True for an attached device of the controller view (a game controller), which the direct
// path leaves alone.
[[nodiscard]] bool isXInputDevice(int32_t deviceIndex);

// The bits each device gives, from its state as read this tick (g_keyMap and the dead zones
// applied).
[[nodiscard]] uint32_t keyboardBits(std::span<const uint8_t, 256> keys,
                                    input::KeyNumbering numbering);
[[nodiscard]] uint32_t xpadBits(const input::XPadState& pad);
[[nodiscard]] uint32_t directPadBits(const input::DirectPadState& pad);
[[nodiscard]] uint32_t legacyJoystickBits(const input::LegacyJoystickState& joy,
                                          const input::LegacyJoystickCaps& caps);

// Tests: every global of input as at program start.
void resetInputForTest();
