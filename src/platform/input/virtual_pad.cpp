/*
 * Creates joysticks inside SDL and queues key events, so that input can be driven without
 * hardware. A pad plugged in here reaches the input layer like a real device, through its next
 * refresh. Buttons and axes set on it take effect when SDL next updates its joysticks, so update
 * belongs between setting and reading.
 */
#include "platform/input/virtual_pad.h"

#include <SDL.h>

#include "platform/input/controller_buttons.h"
#include "platform/input/input.h"

namespace input {

namespace {

constexpr int kJoystickAxes = 4;
constexpr int kJoystickButtons = 32;

SDL_Joystick* joystickOf(void* p) {
    return static_cast<SDL_Joystick*>(p);
}

} // namespace

// Returns null if SDL won't start or the device can't be attached or opened. A controller gets
// SDL's full button and axis set; the other kind is listed as a plain joystick.
std::unique_ptr<VirtualPad> VirtualPad::plugIn(Kind kind) {
    if (!init()) {
        return nullptr;
    }
    int index =
        kind == Kind::Controller
            ? SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
                                        SDL_CONTROLLER_BUTTON_MAX, 0)
            : SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_FLIGHT_STICK, kJoystickAxes,
                                        kJoystickButtons, 0);
    if (index < 0) {
        return nullptr;
    }
    SDL_Joystick* j = SDL_JoystickOpen(index);
    if (j == nullptr) {
        // Without this the attached device would stay listed with no owner.
        SDL_JoystickDetachVirtual(index);
        return nullptr;
    }
    std::unique_ptr<VirtualPad> pad(new VirtualPad);
    pad->m_id = SDL_JoystickInstanceID(j);
    pad->m_joystick = j;
    return pad;
}

VirtualPad::~VirtualPad() {
    pullOut();
}

// Does nothing once the pad is pulled out, as does setAxis.
void VirtualPad::setButton(int n, bool held) {
    if (m_joystick != nullptr) {
        SDL_JoystickSetVirtualButton(joystickOf(m_joystick), n, held ? 1 : 0);
    }
}

void VirtualPad::setAxis(int n, int16_t value) {
    if (m_joystick != nullptr) {
        SDL_JoystickSetVirtualAxis(joystickOf(m_joystick), n, value);
    }
}

void VirtualPad::setXButton(uint16_t xpadButton, bool held) {
    // A virtual controller numbers its buttons in SDL's controller-button order.
    for (const ControllerButtonBit& b : kControllerButtonBits) {
        // Several bits may be passed at once; each matching button is set.
        if (xpadButton & b.bit) {
            setButton(b.button, held);
        }
    }
}

void VirtualPad::setLeftStick(int16_t x, int16_t y) {
    setAxis(SDL_CONTROLLER_AXIS_LEFTX, x);
    // Passed on in SDL's direction, so y = 100 reads back as thumbLY = -100.
    setAxis(SDL_CONTROLLER_AXIS_LEFTY, y);
}

void VirtualPad::pullOut() {
    if (m_joystick == nullptr) {
        return;
    }
    SDL_JoystickClose(joystickOf(m_joystick));
    m_joystick = nullptr;
    // Detaching takes a device index, and indices shift as devices come and go, so it is looked up
    // by instance id.
    for (int i = 0; i < SDL_NumJoysticks(); ++i) {
        if (SDL_JoystickGetDeviceInstanceID(i) == m_id) {
            SDL_JoystickDetachVirtual(i);
            break;
        }
    }
}

// Searches the usage table backwards; of two usages sharing a scan key the lower is sent. False
// for key 0, an unmapped key or an event SDL did not queue.
bool queueKeyEvent(uint8_t scanKey, bool down) {
    for (uint32_t usage = 0; usage < SDL_NUM_SCANCODES; ++usage) {
        if (scanKeyFromUsage(usage) != scanKey || scanKey == 0) {
            continue;
        }
        SDL_Event e{};
        e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
        e.key.keysym.scancode = static_cast<SDL_Scancode>(usage);
        return SDL_PushEvent(&e) == 1;
    }
    return false;
}

void dropQueuedKeyEvents() {
    // Empties only the queue; a press already latched by the event watch still shows in the next
    // read.
    SDL_FlushEvents(SDL_KEYDOWN, SDL_KEYUP);
}

} // namespace input
