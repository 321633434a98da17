// No keyboard, pads or joysticks in a program without a window: every key is up and no device
// is plugged in. Play reads the replay's input instead.
#include <algorithm>

#include "platform/input/input.h"

namespace input {

bool init() {
    return true;
}

void shutdown() {}

void update() {}

void readKeyboard(std::span<uint8_t, 256> keys, KeyNumbering) {
    std::fill(keys.begin(), keys.end(), uint8_t{0});
}

void setKeyboardOverride(std::span<const uint8_t>) {}

void clearKeyboardOverride() {}

bool readXPad(int, XPadState*) {
    return false;
}

bool isGameController(int) {
    return false;
}

bool openDirectPad() {
    return false;
}

bool hasDirectPad() {
    return false;
}

PadResult pollDirectPad() {
    return PadResult::Failed;
}

PadResult acquireDirectPad() {
    return PadResult::Failed;
}

bool readDirectPad(DirectPadState*) {
    return false;
}

void releaseDirectPad() {}

bool readLegacyJoystick(int, LegacyJoystickState*) {
    return false;
}

bool readLegacyJoystickCaps(int, LegacyJoystickCaps*) {
    return false;
}

} // namespace input
