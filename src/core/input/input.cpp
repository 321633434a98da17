/*
 * Turns the states of keyboard, pads, legacy joystick and input script into one word of button
 * bits per tick, then derives presses, releases, holds and repeats from it. pollInput drives this:
 * it ORs the sources together and hands the word to storeInputWord, which shifts the old word to
 * m_previous and runs the edge rule. Bits in the runtime flag word, set when devices are found,
 * choose the device path. The play input goes through the same rule with the upper half of the
 * shared counters, and its current and previous words must be in place before updatePlayInputEdges
 * runs.
 */
#include "core/input/input.h"

#include <algorithm>
#include <climits>

#include "core/input/input_script.h"
#include "core/log/log.h"

InputStateInf g_inputState;
InputWordsInf g_playInput;
KeyMap g_keyMap = kDefaultKeyMap;

namespace {

constexpr uint16_t kDefaultDeadZone = 600;

uint16_t g_deadZoneX = kDefaultDeadZone;
uint16_t g_deadZoneY = kDefaultDeadZone;
input::LegacyJoystickCaps g_legacyCaps;

// Fallbacks that keep both pointers below valid before bindInputGlobals is called, so polls need
// no null test.
bool g_ownAppActive = true;
std::atomic<uint32_t> g_ownRuntimeFlags{0};
const bool* g_appActiveFlag = &g_ownAppActive;
std::atomic<uint32_t>* g_runtimeFlagWord = &g_ownRuntimeFlags;
// Set by a thread that may not touch the devices, done by the next poll.
std::atomic<bool> g_padRedetectAsked{false};

bool runtimeFlag(uint32_t bit) {
    return (g_runtimeFlagWord->load() & bit) != 0;
}
// The word is shared with the rest of the system, so bits are changed by atomic OR and AND: other
// bits stay as they are and a change from another thread is not lost.
void setRuntimeFlag(uint32_t bit, bool on) {
    if (on) {
        g_runtimeFlagWord->fetch_or(bit);
    } else {
        g_runtimeFlagWord->fetch_and(~bit);
    }
}

// One key and the bits it gives. A diagonal key carries two directions at once, and several keys
// may give the same bit.
struct KeyBit {
    uint8_t key;
    uint32_t bit;
};

// The direct keyboard tells the sides apart: only the left Shift and Ctrl count.
constexpr KeyBit kScanKeyBits[] = {
    {input::key::Z, INPUT_SHOT},
    {input::key::X, INPUT_BOMB},
    {input::key::LeftShift, INPUT_SLOW},
    {input::key::Up, INPUT_UP},
    {input::key::Pad8, INPUT_UP},
    {input::key::Pad7, INPUT_UP | INPUT_LEFT},
    {input::key::Pad9, INPUT_UP | INPUT_RIGHT},
    {input::key::Down, INPUT_DOWN},
    {input::key::Pad2, INPUT_DOWN},
    {input::key::Pad1, INPUT_DOWN | INPUT_LEFT},
    {input::key::Pad3, INPUT_DOWN | INPUT_RIGHT},
    {input::key::Left, INPUT_LEFT},
    {input::key::Pad4, INPUT_LEFT},
    {input::key::Right, INPUT_RIGHT},
    {input::key::Pad6, INPUT_RIGHT},
    {input::key::Escape, INPUT_PAUSE},
    {input::key::LeftCtrl, INPUT_SKIP},
    {input::key::C, INPUT_SKIP},
    {input::key::Q, INPUT_Q},
    {input::key::S, INPUT_S},
    {input::key::Home, INPUT_SNAPSHOT},
    {input::key::P, INPUT_SNAPSHOT},
    {input::key::Enter, INPUT_ENTER},
    {input::key::D, INPUT_D},
    {input::key::R, INPUT_R},
    {input::key::F10, INPUT_F10},
};

// Virtual-key codes of letters equal their upper-case ASCII codes, so pass capitals: a lower-case
// letter would name some other key.
constexpr uint8_t vk(char c) {
    return static_cast<uint8_t>(c);
}

constexpr KeyBit kVirtualKeyBits[] = {
    {vk('Z'), INPUT_SHOT},
    {vk('X'), INPUT_BOMB},
    {input::vkey::Shift, INPUT_SLOW},
    {input::vkey::Up, INPUT_UP},
    {input::vkey::Pad0 + 8, INPUT_UP},
    {input::vkey::Pad0 + 7, INPUT_UP | INPUT_LEFT},
    {input::vkey::Pad0 + 9, INPUT_UP | INPUT_RIGHT},
    {input::vkey::Down, INPUT_DOWN},
    {input::vkey::Pad0 + 2, INPUT_DOWN},
    {input::vkey::Pad0 + 1, INPUT_DOWN | INPUT_LEFT},
    {input::vkey::Pad0 + 3, INPUT_DOWN | INPUT_RIGHT},
    {input::vkey::Left, INPUT_LEFT},
    {input::vkey::Pad0 + 4, INPUT_LEFT},
    {input::vkey::Right, INPUT_RIGHT},
    {input::vkey::Pad0 + 6, INPUT_RIGHT},
    {input::vkey::Escape, INPUT_PAUSE},
    {input::vkey::Ctrl, INPUT_SKIP},
    {vk('C'), INPUT_SKIP},
    {vk('Q'), INPUT_Q},
    {vk('S'), INPUT_S},
    {input::vkey::Home, INPUT_SNAPSHOT},
    {vk('P'), INPUT_SNAPSHOT},
    {input::vkey::Enter, INPUT_ENTER},
    {vk('D'), INPUT_D},
    {vk('R'), INPUT_R},
    {input::vkey::F1 + 9, INPUT_F10},
};

// The comparison is strict on both sides: 9999 is still neutral, 10000 and -10000 count as a
// direction.
constexpr int32_t kXPadStickThreshold = 9999;

// A map entry names a button only when it is inside the device's range.
bool mappedButtonHeld(int entry, int buttonCount, auto isHeld) {
    // The range test comes first because isHeld uses n as an index or a shift count; an entry of
    // -1 ends here as not held.
    int n = g_keyMap[static_cast<size_t>(entry)];
    return n >= 0 && n < buttonCount && isHeld(n);
}

// The pad functions in the order of the direct and legacy devices' map entries.
struct MapBit {
    int entry;
    uint32_t bit;
};
constexpr MapBit kPadMapBits[] = {
    {0, INPUT_SHOT},
    {1, INPUT_BOMB},
    {3, INPUT_PAUSE},
    {2, INPUT_SLOW},
};

} // namespace

// Entries are copied unchecked; mappedButtonHeld tests their range at each use.
void setInputPadConfig(std::span<const int16_t, kKeyMapSize> padKeyMap, uint16_t deadZoneX,
                       uint16_t deadZoneY) {
    std::copy(padKeyMap.begin(), padKeyMap.end(), g_keyMap.begin());
    g_deadZoneX = deadZoneX;
    g_deadZoneY = deadZoneY;
}

// The pointers are kept, so both objects must outlive their use here. Bits already set in the
// former word are not carried over: bind before the devices are set up, or the polls no longer see
// what was found.
void bindInputGlobals(const bool* appActive, std::atomic<uint32_t>* runtimeFlags) {
    g_appActiveFlag = appActive != nullptr ? appActive : &g_ownAppActive;
    g_runtimeFlagWord = runtimeFlags != nullptr ? runtimeFlags : &g_ownRuntimeFlags;
}

// Edges -------------------------------------------------------------------------------------------

void deriveInputEdges(InputWordsInf* words, std::span<int32_t, 32> holdCounters,
                      std::span<int32_t, 32> frameCounters) {
    words->m_repeat = 0;
    words->m_held = 0;
    for (size_t i = 0; i < 32; ++i) {
        uint32_t bit = 1u << i;
        if ((words->m_current & bit) == 0) {
            // Letting go restarts both counts, so the next press has to pass the full delay again.
            holdCounters[i] = 0;
            frameCounters[i] = 0;
            continue;
        }
        holdCounters[i] += 1;
        // Stops at the maximum, since a further increment would overflow a signed integer.
        if (frameCounters[i] < INT32_MAX) {
            frameCounters[i] += 1;
        }
        if (holdCounters[i] > 7) {
            words->m_held |= bit;
        }
        // The 26th tick fires a repeat and drops the counter to 18, so it reaches 26 again 8 ticks
        // later: repeats fall on ticks 26, 34, 42. As 18 is still above 7, m_held stays set in
        // between.
        if (holdCounters[i] > 25) {
            words->m_repeat |= bit;
            holdCounters[i] -= 8;
        }
    }
    // With previous 0x10 and current 0x11, pressed is 0x1 and released is 0: the direction that
    // was already down makes no new edge.
    words->m_pressed = words->m_current & ~words->m_previous;
    words->m_released = words->m_previous & ~words->m_current;
}

void updateInputRepeat(InputStateInf* state) {
    deriveInputEdges(state, std::span(state->m_holdCounters).first<32>(),
                     std::span(state->m_frameCounters).first<32>());
}

void updatePlayInputEdges() {
    deriveInputEdges(&g_playInput, std::span(g_inputState.m_holdCounters).last<32>(),
                     std::span(g_inputState.m_frameCounters).last<32>());
}

// Each call counts as one tick. A second call with the same word in one tick would wipe m_pressed
// and advance the hold counters twice.
void storeInputWord(uint32_t word) {
    g_inputState.m_previous = g_inputState.m_current;
    g_inputState.m_current = word;
    updateInputRepeat(&g_inputState);
}

// The system input's counters in entries 0-31 are left running. With m_previous at zero, a button
// still down counts as newly pressed when the play input next takes it in.
void clearPlayInput() {
    g_playInput = InputWordsInf{};
    std::fill(g_inputState.m_holdCounters.begin() + 32, g_inputState.m_holdCounters.end(), 0);
    std::fill(g_inputState.m_frameCounters.begin() + 32, g_inputState.m_frameCounters.end(), 0);
}

bool isInputTriggered(uint32_t bits) {
    return ((g_inputState.m_pressed | g_inputState.m_repeat) & bits) != 0;
}

// Device bits
// --------------------------------------------------------------------------------------

uint32_t keyboardBits(std::span<const uint8_t, 256> keys, input::KeyNumbering numbering) {
    // The numbering must be the one keys was read with: the same index means different keys in the
    // two tables.
    std::span<const KeyBit> table = numbering == input::KeyNumbering::ScanCode
                                        ? std::span<const KeyBit>(kScanKeyBits)
                                        : std::span<const KeyBit>(kVirtualKeyBits);
    uint32_t bits = 0;
    for (const KeyBit& k : table) {
        if (keys[k.key] & 0x80) {
            bits |= k.bit;
        }
    }
    return bits;
}

uint32_t xpadBits(const input::XPadState& pad) {
    uint32_t bits = 0;
    // D-pad and left stick both count, and positive thumbLY is up, the reverse of the y axis in
    // directPadBits.
    if ((pad.buttons & input::XPAD_UP) || pad.thumbLY > kXPadStickThreshold) {
        bits |= INPUT_UP;
    }
    if ((pad.buttons & input::XPAD_DOWN) || pad.thumbLY < -kXPadStickThreshold) {
        bits |= INPUT_DOWN;
    }
    if ((pad.buttons & input::XPAD_LEFT) || pad.thumbLX < -kXPadStickThreshold) {
        bits |= INPUT_LEFT;
    }
    if ((pad.buttons & input::XPAD_RIGHT) || pad.thumbLX > kXPadStickThreshold) {
        bits |= INPUT_RIGHT;
    }
    auto held = [&](int n) { return (pad.buttons & kXPadButtonMasks[n]) != 0; };
    if (mappedButtonHeld(0, 8, held)) {
        bits |= INPUT_SHOT;
    }
    if (mappedButtonHeld(1, 8, held)) {
        bits |= INPUT_BOMB;
    }
    if (mappedButtonHeld(2, 8, held)) {
        bits |= INPUT_SLOW;
    }
    // Pause is fixed to Start here; map entry 3 is used for the direct and legacy devices.
    if (pad.buttons & input::XPAD_START) {
        bits |= INPUT_PAUSE;
    }
    return bits;
}

uint32_t directPadBits(const input::DirectPadState& pad) {
    uint32_t bits = 0;
    auto held = [&](int n) { return (pad.buttons[static_cast<size_t>(n)] & 0x80) != 0; };
    for (const MapBit& m : kPadMapBits) {
        if (mappedButtonHeld(m.entry, 32, held)) {
            bits |= m.bit;
        }
    }
    // Signed 32-bit copies hold any uint16_t dead zone and its negative. A value equal to the dead
    // zone is neutral: with 600, x has to reach 601 or -601.
    int32_t dx = g_deadZoneX;
    int32_t dy = g_deadZoneY;
    if (pad.x < -dx) {
        bits |= INPUT_LEFT;
    } else if (pad.x > dx) {
        bits |= INPUT_RIGHT;
    }
    if (pad.y < -dy) {
        bits |= INPUT_UP;
    } else if (pad.y > dy) {
        bits |= INPUT_DOWN;
    }
    return bits;
}

uint32_t legacyJoystickBits(const input::LegacyJoystickState& joy,
                            const input::LegacyJoystickCaps& caps) {
    uint32_t bits = 0;
    // The shift is defined because mappedButtonHeld lets through only 0-31.
    auto held = [&](int n) { return (joy.buttons & (1u << n)) != 0; };
    for (const MapBit& m : kPadMapBits) {
        if (mappedButtonHeld(m.entry, 32, held)) {
            bits |= m.bit;
        }
    }
    // A direction counts once the stick is more than a quarter of the range from the centre. For
    // limits 0 and 65535 the centre is 32767 and the quarter 16383, so right starts above 49150
    // and left below 16384.
    uint32_t cx = (caps.xMax + caps.xMin) / 2;
    uint32_t qx = (caps.xMax - caps.xMin) / 4;
    uint32_t cy = (caps.yMax + caps.yMin) / 2;
    uint32_t qy = (caps.yMax - caps.yMin) / 4;
    if (joy.x > cx + qx) {
        bits |= INPUT_RIGHT;
    } else if (joy.x < cx - qx) {
        bits |= INPUT_LEFT;
    }
    if (joy.y > cy + qy) {
        bits |= INPUT_DOWN;
    } else if (joy.y < cy - qy) {
        bits |= INPUT_UP;
    }
    return bits;
}

// Polls
// -----------------------------------------------------------------------------------------------

uint32_t pollXInput(uint32_t word) {
    // The device layer is updated here, before the reads that follow in the tick, which is why
    // pollInput calls this ahead of the keyboard and pollJoystick.
    input::update();
    for (int pad = 0; pad < input::kXPadCount; ++pad) {
        input::XPadState state;
        if (input::readXPad(pad, &state)) {
            word |= xpadBits(state);
        }
    }
    return word;
}

uint32_t pollJoystick(uint32_t word) {
    // The direct pad takes precedence: while its bit is set the legacy joystick is not read, even
    // on a tick when the pad fails to answer.
    if (runtimeFlag(RUNTIME_DIRECT_PAD)) {
        // A pad that stopped answering is asked again; it adds nothing this tick. The device
        // list only changes between updates, so one retry here stands for many.
        if (input::pollDirectPad() != input::PadResult::Ok) {
            (void)input::acquireDirectPad();
            return word;
        }
        input::DirectPadState state;
        if (input::readDirectPad(&state)) {
            word |= directPadBits(state);
        }
        return word;
    }
    if (runtimeFlag(RUNTIME_LEGACY_JOYSTICK)) {
        input::LegacyJoystickState state;
        if (input::readLegacyJoystick(0, &state)) {
            word |= legacyJoystickBits(state, g_legacyCaps);
        }
    }
    return word;
}

uint32_t pollInput() {
    // Reading and clearing in one step means a request arriving during the redetection stays set
    // for the next poll. Running it first lets a pad opened here count in this same tick.
    if (g_padRedetectAsked.exchange(false)) {
        redetectPad();
    }
    uint32_t word = pollXInput(0);
    // Only the keyboard depends on the active flag; pads and the script are added for an inactive
    // window too.
    if (*g_appActiveFlag) {
        std::array<uint8_t, 256> keys{};
        input::KeyNumbering numbering = runtimeFlag(RUNTIME_DIRECT_KEYBOARD)
                                            ? input::KeyNumbering::ScanCode
                                            : input::KeyNumbering::VirtualKey;
        input::readKeyboard(keys, numbering);
        word |= keyboardBits(keys, numbering);
    }
    word = pollJoystick(word);
    // Advances the script by one tick, so pollInput must run exactly once per tick to keep script
    // timing true.
    word |= stepInputScript();
    storeInputWord(word);
    return word;
}

int32_t readKeyboardState(std::span<uint8_t, 256> keys) {
    if (!*g_appActiveFlag) {
        // Zeroing the buffer keeps a caller from seeing keys left over from an earlier read.
        std::fill(keys.begin(), keys.end(), uint8_t{0});
        return 0;
    }
    if (runtimeFlag(RUNTIME_DIRECT_KEYBOARD)) {
        input::readKeyboard(keys, input::KeyNumbering::ScanCode);
        return 1;
    }
    input::readKeyboard(keys, input::KeyNumbering::VirtualKey);
    return 2;
}

// Devices -----------------------------------------------------------------------------------------

int32_t initDirectInput(uint32_t options) {
    if (options & kOptionNoDirectInput) {
        return -1;
    }
    if (!input::init()) {
        logPrintf(&g_log, "DirectInput が使用できません\r\n");
        return -1;
    }
    setRuntimeFlag(RUNTIME_DIRECT_KEYBOARD, true);
    logPrintf(&g_log, "DirectInput は正常に初期化されました\r\n");
    // A missing pad is no failure: the result is still 0, and redetectPad can open one later.
    if (input::openDirectPad()) {
        setRuntimeFlag(RUNTIME_DIRECT_PAD, true);
        logPrintf(&g_log, "有効なパッドを発見しました\r\n");
    }
    return 0;
}

void releaseDirectInput() {
    input::releaseDirectPad();
    // With the bits cleared, later polls stop using the direct pad and read the keyboard by
    // virtual keys.
    setRuntimeFlag(RUNTIME_DIRECT_KEYBOARD | RUNTIME_DIRECT_PAD, false);
    input::shutdown();
}

// Several requests before the next poll merge into one redetection.
void askPadRedetect() {
    g_padRedetectAsked = true;
}

void redetectPad() {
    if (!runtimeFlag(RUNTIME_DIRECT_PAD)) {
        input::update();
        if (input::openDirectPad()) {
            setRuntimeFlag(RUNTIME_DIRECT_PAD, true);
            logPrintf(&g_log, "有効なパッドを発見しました\r\n");
        }
        return;
    }
    // A lost pad is only dropped here; looking for another one takes a further call, which then
    // finds the bit clear.
    if (input::pollDirectPad() != input::PadResult::Ok) {
        input::releaseDirectPad();
        setRuntimeFlag(RUNTIME_DIRECT_PAD, false);
    }
}

bool probeLegacyJoysticks() {
    input::update();
    input::LegacyJoystickState state;
    // Joystick 1 is tried only when joystick 0 gives no state; either one is enough to set the
    // bit.
    if (!input::readLegacyJoystick(0, &state) && !input::readLegacyJoystick(1, &state)) {
        logPrintf(&g_log, "使えるパッドが存在しないようです、残念\r\n");
        setRuntimeFlag(RUNTIME_LEGACY_JOYSTICK, false);
        return false;
    }
    // On failure the limits go back to their defaults, so those of an earlier probe are not
    // applied to this device.
    if (!input::readLegacyJoystickCaps(0, &g_legacyCaps)) {
        g_legacyCaps = input::LegacyJoystickCaps{};
    }
    setRuntimeFlag(RUNTIME_LEGACY_JOYSTICK, true);
    return true;
}

bool isXInputDevice(int32_t deviceIndex) {
    return input::isGameController(deviceIndex);
}

void resetInputForTest() {
    g_inputState = InputStateInf{};
    g_playInput = InputWordsInf{};
    g_keyMap = kDefaultKeyMap;
    g_deadZoneX = kDefaultDeadZone;
    g_deadZoneY = kDefaultDeadZone;
    g_legacyCaps = input::LegacyJoystickCaps{};
    g_ownAppActive = true;
    g_ownRuntimeFlags = 0;
    g_padRedetectAsked = false;
    // Points input back at its own flags, which were reset just above; a word bound from outside
    // keeps its bits.
    bindInputGlobals(nullptr, nullptr);
    input::clearKeyboardOverride();
    resetInputScriptForTest();
}
