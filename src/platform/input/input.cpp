/*
 * Turns SDL's keyboard, controller and joystick state into the byte arrays and structs the game
 * reads. Key presses arrive by two routes, an event watch that latches them and SDL's live key
 * state, and a read merges both before any renumbering. refreshDevices sorts the devices into
 * fixed controller slots and a list of plain joysticks; the direct pad and the legacy numbers only
 * look up handles in that list. Reading a controller starts SDL on demand but reading the keyboard
 * does not, so taps are latched only after init. Device state and lists stay current only while
 * update is called regularly.
 */
#include "platform/input/input.h"

#include "platform/input/controller_buttons.h"

#include <SDL.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <vector>

namespace input {

namespace {

// Keyboard tables -----------------------------------------------------------------------------

struct UsageKey {
    // Used as an index into KeyTables::fromUsage, so it must stay below SDL_NUM_SCANCODES.
    SDL_Scancode usage;
    uint8_t scanKey;
};

// Two usages may share a scan key: SDL_SCANCODE_BACKSLASH and SDL_SCANCODE_NONUSHASH both land on
// key::Backslash, so holding either reads as that key. A usage with no row stays 0 in fromUsage
// and is ignored.
constexpr UsageKey kUsageKeys[] = {
    {SDL_SCANCODE_ESCAPE, key::Escape},
    {SDL_SCANCODE_1, 0x02},
    {SDL_SCANCODE_2, 0x03},
    {SDL_SCANCODE_3, 0x04},
    {SDL_SCANCODE_4, 0x05},
    {SDL_SCANCODE_5, 0x06},
    {SDL_SCANCODE_6, 0x07},
    {SDL_SCANCODE_7, 0x08},
    {SDL_SCANCODE_8, 0x09},
    {SDL_SCANCODE_9, 0x0a},
    {SDL_SCANCODE_0, key::Digit0},
    {SDL_SCANCODE_MINUS, key::Minus},
    {SDL_SCANCODE_EQUALS, key::Equals},
    {SDL_SCANCODE_BACKSPACE, key::Backspace},
    {SDL_SCANCODE_TAB, key::Tab},
    {SDL_SCANCODE_Q, key::Q},
    {SDL_SCANCODE_W, key::W},
    {SDL_SCANCODE_E, key::E},
    {SDL_SCANCODE_R, key::R},
    {SDL_SCANCODE_T, key::T},
    {SDL_SCANCODE_Y, key::Y},
    {SDL_SCANCODE_U, key::U},
    {SDL_SCANCODE_I, key::I},
    {SDL_SCANCODE_O, key::O},
    {SDL_SCANCODE_P, key::P},
    {SDL_SCANCODE_LEFTBRACKET, key::LeftBracket},
    {SDL_SCANCODE_RIGHTBRACKET, key::RightBracket},
    {SDL_SCANCODE_RETURN, key::Enter},
    {SDL_SCANCODE_LCTRL, key::LeftCtrl},
    {SDL_SCANCODE_A, key::A},
    {SDL_SCANCODE_S, key::S},
    {SDL_SCANCODE_D, key::D},
    {SDL_SCANCODE_F, key::F},
    {SDL_SCANCODE_G, key::G},
    {SDL_SCANCODE_H, key::H},
    {SDL_SCANCODE_J, key::J},
    {SDL_SCANCODE_K, key::K},
    {SDL_SCANCODE_L, key::L},
    {SDL_SCANCODE_SEMICOLON, key::Semicolon},
    {SDL_SCANCODE_APOSTROPHE, key::Apostrophe},
    {SDL_SCANCODE_GRAVE, key::Grave},
    {SDL_SCANCODE_LSHIFT, key::LeftShift},
    {SDL_SCANCODE_BACKSLASH, key::Backslash},
    {SDL_SCANCODE_NONUSHASH, key::Backslash},
    {SDL_SCANCODE_Z, key::Z},
    {SDL_SCANCODE_X, key::X},
    {SDL_SCANCODE_C, key::C},
    {SDL_SCANCODE_V, key::V},
    {SDL_SCANCODE_B, key::B},
    {SDL_SCANCODE_N, key::N},
    {SDL_SCANCODE_M, key::M},
    {SDL_SCANCODE_COMMA, key::Comma},
    {SDL_SCANCODE_PERIOD, key::Period},
    {SDL_SCANCODE_SLASH, key::Slash},
    {SDL_SCANCODE_RSHIFT, key::RightShift},
    {SDL_SCANCODE_KP_MULTIPLY, key::PadMultiply},
    {SDL_SCANCODE_LALT, key::LeftAlt},
    {SDL_SCANCODE_SPACE, key::Space},
    {SDL_SCANCODE_CAPSLOCK, key::CapsLock},
    {SDL_SCANCODE_F1, 0x3b},
    {SDL_SCANCODE_F2, 0x3c},
    {SDL_SCANCODE_F3, 0x3d},
    {SDL_SCANCODE_F4, 0x3e},
    {SDL_SCANCODE_F5, 0x3f},
    {SDL_SCANCODE_F6, 0x40},
    {SDL_SCANCODE_F7, 0x41},
    {SDL_SCANCODE_F8, 0x42},
    {SDL_SCANCODE_F9, 0x43},
    {SDL_SCANCODE_F10, key::F10},
    {SDL_SCANCODE_NUMLOCKCLEAR, key::NumLock},
    {SDL_SCANCODE_SCROLLLOCK, key::ScrollLock},
    {SDL_SCANCODE_KP_7, key::Pad7},
    {SDL_SCANCODE_KP_8, key::Pad8},
    {SDL_SCANCODE_KP_9, key::Pad9},
    {SDL_SCANCODE_KP_MINUS, key::PadMinus},
    {SDL_SCANCODE_KP_4, key::Pad4},
    {SDL_SCANCODE_KP_5, key::Pad5},
    {SDL_SCANCODE_KP_6, key::Pad6},
    {SDL_SCANCODE_KP_PLUS, key::PadPlus},
    {SDL_SCANCODE_KP_1, key::Pad1},
    {SDL_SCANCODE_KP_2, key::Pad2},
    {SDL_SCANCODE_KP_3, key::Pad3},
    {SDL_SCANCODE_KP_0, key::Pad0},
    {SDL_SCANCODE_KP_PERIOD, key::PadPeriod},
    {SDL_SCANCODE_NONUSBACKSLASH, key::Key102},
    {SDL_SCANCODE_F11, key::F11},
    {SDL_SCANCODE_F12, key::F12},
    {SDL_SCANCODE_INTERNATIONAL2, key::Kana},
    {SDL_SCANCODE_INTERNATIONAL1, key::Ro},
    {SDL_SCANCODE_INTERNATIONAL4, key::Convert},
    {SDL_SCANCODE_INTERNATIONAL5, key::NoConvert},
    {SDL_SCANCODE_INTERNATIONAL3, key::Yen},
    {SDL_SCANCODE_KP_ENTER, key::PadEnter},
    {SDL_SCANCODE_RCTRL, key::RightCtrl},
    {SDL_SCANCODE_KP_DIVIDE, key::PadDivide},
    {SDL_SCANCODE_PRINTSCREEN, key::PrintScreen},
    {SDL_SCANCODE_RALT, key::RightAlt},
    {SDL_SCANCODE_PAUSE, key::Pause},
    {SDL_SCANCODE_HOME, key::Home},
    {SDL_SCANCODE_UP, key::Up},
    {SDL_SCANCODE_PAGEUP, key::PageUp},
    {SDL_SCANCODE_LEFT, key::Left},
    {SDL_SCANCODE_RIGHT, key::Right},
    {SDL_SCANCODE_END, key::End},
    {SDL_SCANCODE_DOWN, key::Down},
    {SDL_SCANCODE_PAGEDOWN, key::PageDown},
    {SDL_SCANCODE_INSERT, key::Insert},
    {SDL_SCANCODE_DELETE, key::Delete},
    {SDL_SCANCODE_LGUI, key::LeftGui},
    {SDL_SCANCODE_RGUI, key::RightGui},
    {SDL_SCANCODE_APPLICATION, key::Menu},
};

struct ScanVirtual {
    uint8_t scanKey;
    uint8_t virtualKey;
};

// Letters, digits and F1 to F10 are missing here because the KeyTables constructor fills them in
// by loop. Enter and PadEnter share vkey::Enter, so only the scan-code numbering tells them apart.
// Kana, Ro, Convert, NoConvert and Yen have no row and so never appear in a virtual-key read.
constexpr ScanVirtual kScanVirtuals[] = {
    {key::Escape, vkey::Escape},
    {key::Minus, vkey::Minus},
    {key::Equals, vkey::Equals},
    {key::Backspace, vkey::Backspace},
    {key::Tab, vkey::Tab},
    {key::LeftBracket, vkey::LeftBracket},
    {key::RightBracket, vkey::RightBracket},
    {key::Enter, vkey::Enter},
    {key::LeftCtrl, vkey::LeftCtrl},
    {key::Semicolon, vkey::Semicolon},
    {key::Apostrophe, vkey::Apostrophe},
    {key::Grave, vkey::Grave},
    {key::LeftShift, vkey::LeftShift},
    {key::Backslash, vkey::Backslash},
    {key::Comma, vkey::Comma},
    {key::Period, vkey::Period},
    {key::Slash, vkey::Slash},
    {key::RightShift, vkey::RightShift},
    {key::PadMultiply, vkey::PadMultiply},
    {key::LeftAlt, vkey::LeftAlt},
    {key::Space, vkey::Space},
    {key::CapsLock, vkey::CapsLock},
    {key::NumLock, vkey::NumLock},
    {key::ScrollLock, vkey::ScrollLock},
    {key::Pad7, vkey::Pad0 + 7},
    {key::Pad8, vkey::Pad0 + 8},
    {key::Pad9, vkey::Pad0 + 9},
    {key::PadMinus, vkey::PadMinus},
    {key::Pad4, vkey::Pad0 + 4},
    {key::Pad5, vkey::Pad0 + 5},
    {key::Pad6, vkey::Pad0 + 6},
    {key::PadPlus, vkey::PadPlus},
    {key::Pad1, vkey::Pad0 + 1},
    {key::Pad2, vkey::Pad0 + 2},
    {key::Pad3, vkey::Pad0 + 3},
    {key::Pad0, vkey::Pad0},
    {key::PadPeriod, vkey::PadPeriod},
    {key::Key102, vkey::Key102},
    {key::F11, vkey::F1 + 10},
    {key::F12, vkey::F1 + 11},
    {key::PadEnter, vkey::Enter},
    {key::RightCtrl, vkey::RightCtrl},
    {key::PadDivide, vkey::PadDivide},
    {key::PrintScreen, vkey::PrintScreen},
    {key::RightAlt, vkey::RightAlt},
    {key::Pause, vkey::Pause},
    {key::Home, vkey::Home},
    {key::Up, vkey::Up},
    {key::PageUp, vkey::PageUp},
    {key::Left, vkey::Left},
    {key::Right, vkey::Right},
    {key::End, vkey::End},
    {key::Down, vkey::Down},
    {key::PageDown, vkey::PageDown},
    {key::Insert, vkey::Insert},
    {key::Delete, vkey::Delete},
    {key::LeftGui, vkey::LeftGui},
    {key::RightGui, vkey::RightGui},
    {key::Menu, vkey::Menu},
};

// Letters and digits by position, so the virtual keys follow the characters.
constexpr uint8_t kLetterKeys[26] = {
    key::A, key::B, key::C, key::D, key::E, key::F, key::G, key::H, key::I,
    key::J, key::K, key::L, key::M, key::N, key::O, key::P, key::Q, key::R,
    key::S, key::T, key::U, key::V, key::W, key::X, key::Y, key::Z,
};

// Direct lookups in which 0 stands for "no such key"; this works because neither numbering gives a
// key the number 0.
struct KeyTables {
    std::array<uint8_t, SDL_NUM_SCANCODES> fromUsage{};
    std::array<uint8_t, 256> toVirtual{};

    KeyTables() {
        for (const UsageKey& k : kUsageKeys) {
            fromUsage[k.usage] = k.scanKey;
        }
        for (const ScanVirtual& k : kScanVirtuals) {
            toVirtual[k.scanKey] = k.virtualKey;
        }
        // Scan codes follow the rows of the keyboard, not the alphabet, so letters go through
        // kLetterKeys: i = 16 gives key::Q (0x10), which becomes 'A' + 16 = 'Q'.
        for (int i = 0; i < 26; ++i) {
            toVirtual[kLetterKeys[i]] = static_cast<uint8_t>(vkey::LetterA + i);
        }
        // Digit1 to Digit9 are consecutive in both numberings: i = 0 maps 0x02 to '1', i = 8 maps
        // 0x0a to '9'.
        for (int i = 0; i < 9; ++i) {
            toVirtual[key::Digit1 + i] = static_cast<uint8_t>(vkey::Digit0 + 1 + i);
        }
        // Zero comes after nine in scan codes (0x0b) but before one in virtual keys, so it can't
        // be part of the loop above.
        toVirtual[key::Digit0] = vkey::Digit0;
        // The run stops at F10 (0x44), since F11 and F12 sit apart at 0x57 and 0x58 and come from
        // kScanVirtuals.
        for (int i = 0; i < 10; ++i) {
            toVirtual[key::F1 + i] = static_cast<uint8_t>(vkey::F1 + i);
        }
    }
};

// Built on first use. The language makes that first construction thread-safe, which matters
// because noteKeyDown may be called on another thread.
const KeyTables& keyTables() {
    static const KeyTables tables;
    return tables;
}

// A flag of its own is needed because an override with no keys held is valid and looks the same as
// an empty array.
bool g_keyboardOverridden = false;
std::array<uint8_t, 256> g_keyboardOverride{};

// Keys SDL reported going down since the keyboard was last read. A key pressed and released
// between two reads (a short tap on a loaded machine) is gone from SDL's state by then; the
// next read still sees it held once, so that the press is never lost.
std::array<std::atomic<uint8_t>, 256> g_downSinceRead{};

// Runs as an SDL event watch, possibly on a different thread from the reader, hence the atomic
// latches. SDL ignores the return value of a watch.
int SDLCALL noteKeyDown(void*, SDL_Event* e) {
    // Auto-repeats are skipped: one arriving after the last read of a held key would make the key
    // read as held once more after its release.
    if (e->type == SDL_KEYDOWN && e->key.repeat == 0) {
        const auto usage = static_cast<size_t>(e->key.keysym.scancode);
        const KeyTables& tables = keyTables();
        if (usage < tables.fromUsage.size() && tables.fromUsage[usage] != 0) {
            g_downSinceRead[tables.fromUsage[usage]].store(0x80);
        }
    }
    return 1;
}

// Fills keys in scan-code numbering, from the override if one is set, otherwise from the latches
// and SDL's current state together. Reading consumes the latches, so with two readers in one tick
// only the first sees a short tap.
void readScanKeys(std::span<uint8_t, 256> keys) {
    std::fill(keys.begin(), keys.end(), uint8_t{0});
    // The override replaces the real keyboard completely and leaves the latches alone, so taps
    // noted meanwhile stay latched.
    if (g_keyboardOverridden) {
        std::copy(g_keyboardOverride.begin(), g_keyboardOverride.end(), keys.begin());
        return;
    }
    // exchange fetches and clears in one step; with a separate load and store, a press arriving
    // between the two would be wiped unseen.
    for (size_t k = 0; k < keys.size(); ++k) {
        keys[k] = g_downSinceRead[k].exchange(0);
    }
    int count = 0;
    const Uint8* state = SDL_GetKeyboardState(&count);
    // Even without SDL's state the latched presses already in keys are still delivered.
    if (state == nullptr) {
        return;
    }
    const KeyTables& tables = keyTables();
    int n = std::min(count, static_cast<int>(tables.fromUsage.size()));
    for (int usage = 0; usage < n; ++usage) {
        uint8_t k = tables.fromUsage[static_cast<size_t>(usage)];
        // Only ever sets bytes, never clears them, so a latched tap survives although SDL already
        // reports the key as up. Usages without a scan key are skipped to keep byte 0 at 0.
        if (state[usage] != 0 && k != 0) {
            keys[k] = 0x80;
        }
    }
}

// Devices ---------------------------------------------------------------------------------------

bool g_started = false;

// An empty slot has a null controller and id -1. The slot owns the open controller handle.
struct XPadSlot {
    SDL_GameController* controller = nullptr;
    SDL_JoystickID id = -1;
};

// Owns the joystick handle. Outside refreshDevices the handle is never null, which the readers
// rely on.
struct JoystickEntry {
    SDL_Joystick* joystick = nullptr;
    SDL_JoystickID id = -1;
};

// The slot index is the pad number passed to readXPad. Slots are not moved up when one empties, so
// the other pads keep their numbers.
XPadSlot g_xpads[kXPadCount];
// The open joysticks that are not controllers, in device order.
std::vector<JoystickEntry> g_joysticks;

// Refers to an entry of g_joysticks by instance id and holds no handle, so it survives the list
// being rebuilt. The guid is kept to recognise the model after it was pulled out.
struct DirectPad {
    bool open = false;
    SDL_JoystickID id = -1;
    SDL_JoystickGUID guid{};
};
DirectPad g_directPad;

// A failed start leaves g_started false, so the next call tries again.
bool ensureStarted() {
    return g_started || init();
}

SDL_Joystick* findJoystick(SDL_JoystickID id) {
    for (const JoystickEntry& e : g_joysticks) {
        if (e.id == id) {
            return e.joystick;
        }
    }
    return nullptr;
}

// Follows the device list: drops what was pulled out, opens what arrived.
void refreshDevices() {
    // Detached controllers are closed before the scan, so that a slot freed here can go to a
    // controller found in the same call.
    for (XPadSlot& slot : g_xpads) {
        if (slot.controller != nullptr && !SDL_GameControllerGetAttached(slot.controller)) {
            SDL_GameControllerClose(slot.controller);
            slot = XPadSlot{};
        }
    }
    // Static so that its storage is reused from call to call. After the swap at the end it holds
    // the previous list, whose handles are closed or handed on, and those entries are dropped
    // here.
    static std::vector<JoystickEntry> joysticks;
    joysticks.clear();
    int count = SDL_NumJoysticks();
    for (int i = 0; i < count; ++i) {
        SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(i);
        // A controller that already has a slot is left there. A negative id means that SDL has no
        // device at this index.
        if (id < 0 || std::any_of(std::begin(g_xpads), std::end(g_xpads),
                                  [id](const XPadSlot& s) { return s.id == id; })) {
            continue;
        }
        auto old = std::find_if(g_joysticks.begin(), g_joysticks.end(),
                                [id](const JoystickEntry& e) { return e.id == id; });
        // A joystick that is already open moves to the new list with its handle. Clearing the old
        // entry marks it as taken over; otherwise the closing loop below would close a handle
        // still in use.
        if (old != g_joysticks.end()) {
            joysticks.push_back(*old);
            old->joystick = nullptr;
            continue;
        }
        if (SDL_IsGameController(i)) {
            // A fifth controller waits here until a slot is free.
            auto freeSlot = std::find_if(std::begin(g_xpads), std::end(g_xpads),
                                         [](const XPadSlot& s) { return s.controller == nullptr; });
            // With no free slot, or when opening fails, the device is in neither list. It is not
            // in g_xpads then, so the next refresh tries it again.
            SDL_GameController* controller =
                freeSlot != std::end(g_xpads) ? SDL_GameControllerOpen(i) : nullptr;
            if (controller != nullptr) {
                *freeSlot = XPadSlot{controller, id};
            }
            continue;
        }
        SDL_Joystick* joystick = SDL_JoystickOpen(i);
        if (joystick != nullptr) {
            joysticks.push_back(JoystickEntry{joystick, id});
        }
    }
    // Whatever was not seen again is gone.
    for (JoystickEntry& e : g_joysticks) {
        if (e.joystick != nullptr) {
            SDL_JoystickClose(e.joystick);
        }
    }
    // The new list follows SDL's device order, so legacy numbers can shift: when joystick 0 of
    // three is pulled out, 1 and 2 become 0 and 1.
    std::swap(g_joysticks, joysticks);
}

// An axis the device does not have reads as 0, the centre, so a joystick with one axis still gives
// a usable y.
int16_t axisOf(SDL_Joystick* joystick, int axis) {
    if (axis >= SDL_JoystickNumAxes(joystick)) {
        return 0;
    }
    return SDL_JoystickGetAxis(joystick, axis);
}

// Shifts the axis to 0..65535, scales that to 0..2000 and moves it back around zero. -32768 gives
// -1000 and 32767 gives 1000; 0 gives 65536000 / 65535 = 1000, less 1000 = 0. The largest product,
// 131070000, fits in 32 bits.
int32_t scaleDirectAxis(int16_t v) {
    return (static_cast<int32_t>(v) + 32768) * 2 * kDirectAxisRange / 65535 - kDirectAxisRange;
}

// -32768 has no positive counterpart in 16 bits, so it becomes 32767 instead of wrapping back to
// itself.
int16_t flipAxis(int16_t v) {
    return v == INT16_MIN ? INT16_MAX : static_cast<int16_t>(-v);
}

} // namespace

bool init() {
    if (g_started) {
        return true;
    }
    // Pads count while the window is in the background too.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    // SDL counts subsystem starts. The g_started check keeps it to one start here, matched by the
    // single SDL_QuitSubSystem in shutdown.
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) {
        return false;
    }
    g_started = true;
    SDL_AddEventWatch(noteKeyDown, nullptr);
    refreshDevices();
    return true;
}

// Closes the handles while the subsystem is still running and returns the device state to its
// initial values, so a later init starts afresh. The keyboard override is left as it is.
void shutdown() {
    if (!g_started) {
        return;
    }
    for (XPadSlot& slot : g_xpads) {
        if (slot.controller != nullptr) {
            SDL_GameControllerClose(slot.controller);
        }
        slot = XPadSlot{};
    }
    for (JoystickEntry& e : g_joysticks) {
        SDL_JoystickClose(e.joystick);
    }
    g_joysticks.clear();
    g_directPad = DirectPad{};
    // The watch goes before the latches are cleared, so that a key event can't set one again
    // afterwards.
    SDL_DelEventWatch(noteKeyDown, nullptr);
    for (std::atomic<uint8_t>& key : g_downSinceRead) {
        key.store(0);
    }
    SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    g_started = false;
}

void update() {
    if (!ensureStarted()) {
        return;
    }
    // Updates plain joysticks as well as controllers and lets SDL notice plugging and unplugging,
    // so it has to come before refreshDevices looks at the device list.
    SDL_GameControllerUpdate();
    refreshDevices();
}

// Keyboard ------------------------------------------------------------------------------------

void readKeyboard(std::span<uint8_t, 256> keys, KeyNumbering numbering) {
    if (numbering == KeyNumbering::ScanCode) {
        readScanKeys(keys);
        return;
    }
    // Translation needs a buffer of its own, because the same index means different keys in the
    // two numberings.
    std::array<uint8_t, 256> scan{};
    readScanKeys(scan);
    std::fill(keys.begin(), keys.end(), uint8_t{0});
    const KeyTables& tables = keyTables();
    for (size_t k = 0; k < scan.size(); ++k) {
        // Keys without a virtual key are dropped; writing them would mark byte 0 as held.
        if (scan[k] != 0 && tables.toVirtual[k] != 0) {
            keys[tables.toVirtual[k]] = 0x80;
        }
    }
    // The either-side keys have no scan code and are derived after the loop, once both sides are
    // in place. Right Shift, scan 0x36, sets 0xa1 above and then 0x10 here.
    keys[vkey::Shift] = keys[vkey::LeftShift] | keys[vkey::RightShift];
    keys[vkey::Ctrl] = keys[vkey::LeftCtrl] | keys[vkey::RightCtrl];
    keys[vkey::Alt] = keys[vkey::LeftAlt] | keys[vkey::RightAlt];
}

uint8_t scanKeyFromUsage(uint32_t usage) {
    const KeyTables& tables = keyTables();
    return usage < tables.fromUsage.size() ? tables.fromUsage[usage] : 0;
}

// Needs no range check, since a uint8_t can't index past the 256 entries.
uint8_t virtualKeyFromScanKey(uint8_t scanKey) {
    return keyTables().toVirtual[scanKey];
}

// Replaces any earlier override instead of adding to it. An empty span means that no key is held,
// which is not the same as clearing the override.
void setKeyboardOverride(std::span<const uint8_t> heldScanKeys) {
    g_keyboardOverride.fill(0);
    for (uint8_t k : heldScanKeys) {
        g_keyboardOverride[k] = 0x80;
    }
    g_keyboardOverridden = true;
}

void clearKeyboardOverride() {
    g_keyboardOverridden = false;
}

// Controller pads -------------------------------------------------------------------------------

bool readXPad(int pad, XPadState* out) {
    // The range is tested first, so a bad pad number neither starts SDL nor indexes g_xpads.
    if (pad < 0 || pad >= kXPadCount || !ensureStarted()) {
        return false;
    }
    // A pulled-out controller keeps its slot until the next refresh, so attachment is checked here
    // too.
    SDL_GameController* c = g_xpads[pad].controller;
    if (c == nullptr || !SDL_GameControllerGetAttached(c)) {
        return false;
    }
    // Collected in a local, so the caller's state is written only when the read succeeds.
    XPadState s;
    for (const ControllerButtonBit& b : kControllerButtonBits) {
        if (SDL_GameControllerGetButton(c, b.button) != 0) {
            s.buttons |= b.bit;
        }
    }
    // SDL's sticks grow downwards.
    s.thumbLX = SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTX);
    // Flipped to make up positive: full up is -32768 in SDL and comes out as 32767.
    s.thumbLY = flipAxis(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTY));
    s.thumbRX = SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_RIGHTX);
    s.thumbRY = flipAxis(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_RIGHTY));
    *out = s;
    return true;
}

bool isGameController(int deviceIndex) {
    // The index is SDL's device index, not a pad number. SDL has to be started before its devices
    // can be counted.
    return ensureStarted() && deviceIndex >= 0 && deviceIndex < SDL_NumJoysticks() &&
           SDL_IsGameController(deviceIndex);
}

// The direct pad --------------------------------------------------------------------------------

bool openDirectPad() {
    if (!ensureStarted()) {
        return false;
    }
    // Picks up devices that arrived since the last update, so the pad can be opened without
    // waiting for the next one.
    refreshDevices();
    if (g_joysticks.empty()) {
        return false;
    }
    // Reached only with a joystick at hand; a failed open leaves an earlier direct pad as it was.
    g_directPad.open = true;
    g_directPad.id = g_joysticks.front().id;
    g_directPad.guid = SDL_JoystickGetGUID(g_joysticks.front().joystick);
    return true;
}

// Stays true for a pad that was pulled out, until releaseDirectPad or shutdown; pollDirectPad
// tells whether it still answers.
bool hasDirectPad() {
    return g_directPad.open;
}

PadResult pollDirectPad() {
    // Failed means that no pad was opened, as opposed to Lost for one that went away.
    if (!g_directPad.open) {
        return PadResult::Failed;
    }
    SDL_Joystick* j = findJoystick(g_directPad.id);
    return j != nullptr && SDL_JoystickGetAttached(j) ? PadResult::Ok : PadResult::Lost;
}

// Searches the list as the last refresh left it, so a pad plugged in again is found only after
// update has listed it.
PadResult acquireDirectPad() {
    if (!g_directPad.open) {
        return PadResult::Failed;
    }
    if (pollDirectPad() == PadResult::Ok) {
        return PadResult::Ok;
    }
    // The same model plugged in again takes the pad's place.
    for (const JoystickEntry& e : g_joysticks) {
        // The guid identifies the model, not the single unit, so with two alike the first in
        // device order is taken.
        SDL_JoystickGUID guid = SDL_JoystickGetGUID(e.joystick);
        if (SDL_JoystickGetAttached(e.joystick) &&
            std::equal(std::begin(guid.data), std::end(guid.data),
                       std::begin(g_directPad.guid.data))) {
            // A device plugged in again has a new instance id; storing it lets later polls and
            // reads find the pad.
            g_directPad.id = e.id;
            return PadResult::Ok;
        }
    }
    return PadResult::Lost;
}

bool readDirectPad(DirectPadState* out) {
    // An Ok poll also means that findJoystick returns a handle below, so j needs no null check.
    if (pollDirectPad() != PadResult::Ok) {
        return false;
    }
    SDL_Joystick* j = findJoystick(g_directPad.id);
    DirectPadState s;
    // Unlike readXPad, y keeps SDL's direction and grows downwards.
    s.x = scaleDirectAxis(axisOf(j, 0));
    s.y = scaleDirectAxis(axisOf(j, 1));
    // Buttons past the array's 128 entries are ignored.
    int buttons = std::min(SDL_JoystickNumButtons(j), kDirectButtonCount);
    for (int b = 0; b < buttons; ++b) {
        if (SDL_JoystickGetButton(j, b) != 0) {
            s.buttons[static_cast<size_t>(b)] = 0x80;
        }
    }
    *out = s;
    return true;
}

// Closes nothing, because the handle belongs to g_joysticks and legacy reads may still use it.
void releaseDirectPad() {
    g_directPad = DirectPad{};
}

// Legacy joysticks ------------------------------------------------------------------------------

bool readLegacyJoystick(int id, LegacyJoystickState* out) {
    // The number is a position in g_joysticks, valid only until the next refresh changes the list.
    if (!ensureStarted() || id < 0 || static_cast<size_t>(id) >= g_joysticks.size()) {
        return false;
    }
    SDL_Joystick* j = g_joysticks[static_cast<size_t>(id)].joystick;
    if (!SDL_JoystickGetAttached(j)) {
        return false;
    }
    LegacyJoystickState s;
    // Moves the signed range to 0..65535: -32768 becomes 0, the centre 32768 and 32767 becomes
    // 65535.
    s.x = static_cast<uint32_t>(axisOf(j, 0) + 32768);
    s.y = static_cast<uint32_t>(axisOf(j, 1) + 32768);
    // Capped at the 32 bits of the mask; shifting by 32 or more would be undefined.
    int buttons = std::min(SDL_JoystickNumButtons(j), 32);
    for (int b = 0; b < buttons; ++b) {
        if (SDL_JoystickGetButton(j, b) != 0) {
            s.buttons |= 1u << b;
        }
    }
    *out = s;
    return true;
}

bool readLegacyJoystickCaps(int id, LegacyJoystickCaps* out) {
    // Only the number is checked. The limits are the same for each joystick, because
    // readLegacyJoystick shifts the axes into this range.
    if (!ensureStarted() || id < 0 || static_cast<size_t>(id) >= g_joysticks.size()) {
        return false;
    }
    *out = LegacyJoystickCaps{0, 65535, 0, 65535};
    return true;
}

} // namespace input
