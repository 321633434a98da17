// Inside the input layer: SDL's controller buttons and the pad's button bits.
#pragma once

#include <SDL.h>

#include "platform/input/input.h"

namespace input {

// Pairs one SDL button with one pad bit, so that readXPad and VirtualPad::setXButton walk the same
// table in opposite directions.
struct ControllerButtonBit {
    SDL_GameControllerButton button;
    uint16_t bit;
};

// A button without a row here, such as the guide button, never shows up in XPadState and can't be
// pressed through setXButton.
inline constexpr ControllerButtonBit kControllerButtonBits[] = {
    {SDL_CONTROLLER_BUTTON_DPAD_UP, XPAD_UP},
    {SDL_CONTROLLER_BUTTON_DPAD_DOWN, XPAD_DOWN},
    {SDL_CONTROLLER_BUTTON_DPAD_LEFT, XPAD_LEFT},
    {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, XPAD_RIGHT},
    {SDL_CONTROLLER_BUTTON_START, XPAD_START},
    {SDL_CONTROLLER_BUTTON_BACK, XPAD_BACK},
    {SDL_CONTROLLER_BUTTON_LEFTSTICK, XPAD_LEFT_THUMB},
    {SDL_CONTROLLER_BUTTON_RIGHTSTICK, XPAD_RIGHT_THUMB},
    {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, XPAD_LEFT_SHOULDER},
    {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, XPAD_RIGHT_SHOULDER},
    {SDL_CONTROLLER_BUTTON_A, XPAD_A},
    {SDL_CONTROLLER_BUTTON_B, XPAD_B},
    {SDL_CONTROLLER_BUTTON_X, XPAD_X},
    {SDL_CONTROLLER_BUTTON_Y, XPAD_Y},
};

} // namespace input
