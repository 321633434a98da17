/*
 * Checks how keyboards and pads become one word of input bits, and how that word, tick after tick,
 * yields press, release, hold and repeat. The edge tests feed words straight in, the tables check
 * the conversion for one device at a time, and the last group plugs in virtual devices and runs
 * detection and polling end to end. The fixture lends its active switch and runtime flags to the
 * input code, and those flags decide which keyboard and pad paths a poll reads. Input state is
 * global, so the fixture resets it before and after a test.
 */
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "core/input/input.h"
#include "core/log/log.h"
#include "platform/input/input.h"
#include "platform/input/virtual_pad.h"

namespace {

namespace key = input::key;

class InputTest : public ::testing::Test {
protected:
    void SetUp() override {
        resetInputForTest();
        resetLogForTest();
        // The input code works through these two addresses: tests set the members to choose a
        // path, and read m_flags back to see what detection found.
        bindInputGlobals(&m_active, &m_flags);
    }
    void TearDown() override {
        m_pads.clear();
        resetInputForTest();
        input::shutdown();
    }

    // m_pads owns the pad through a unique_ptr, so the returned reference stays good while the
    // vector grows, until TearDown. A fatal ASSERT cannot be used in a function that returns a
    // value, hence the throw, which ends the test as a failure.
    input::VirtualPad& plugIn(input::VirtualPad::Kind kind) {
        auto pad = input::VirtualPad::plugIn(kind);
        EXPECT_NE(pad, nullptr);
        if (pad == nullptr) {
            throw std::runtime_error("no virtual pad");
        }
        m_pads.push_back(std::move(pad));
        return *m_pads.back();
    }

    bool logHas(const char* text) const { return std::strstr(g_log.m_text, text) != nullptr; }

    bool m_active = true;
    std::atomic<uint32_t> m_flags{0};
    std::vector<std::unique_ptr<input::VirtualPad>> m_pads;
};

// Edges and auto-repeat ----------------------------------------------------------------------

struct TickWords {
    uint32_t pressed;
    uint32_t released;
    uint32_t held;
    uint32_t repeat;
};

// Holds one bit for `holdTicks` ticks, then lets go for one; the words of every tick.
template <typename Step>
std::vector<TickWords> runHold(uint32_t bit, int holdTicks, Step step) {
    std::vector<TickWords> out;
    for (int t = 1; t <= holdTicks + 1; ++t) {
        out.push_back(step(t <= holdTicks ? bit : 0u));
    }
    return out;
}

// Index i is tick i + 1 and the last entry is the tick of letting go, so ticks must not be empty.
// In a 50-tick hold the repeat bit comes at 26, 34, 42 and 50, while held stays on from tick 8,
// repeat ticks included.
void expectHoldSequence(const std::vector<TickWords>& ticks, uint32_t bit) {
    for (size_t i = 0; i + 1 < ticks.size(); ++i) {
        int t = static_cast<int>(i) + 1;
        SCOPED_TRACE("tick " + std::to_string(t));
        EXPECT_EQ(ticks[i].pressed, t == 1 ? bit : 0u);
        EXPECT_EQ(ticks[i].held, t >= 8 ? bit : 0u);
        bool repeats = t >= 26 && (t - 26) % 8 == 0;
        EXPECT_EQ(ticks[i].repeat, repeats ? bit : 0u);
        EXPECT_EQ(ticks[i].released, 0u);
    }
    const TickWords& last = ticks.back();
    EXPECT_EQ(last.released, bit);
    EXPECT_EQ(last.pressed | last.held | last.repeat, 0u);
}

TEST_F(InputTest, HoldingAButtonPressesOnceHoldsFromTick8AndRepeatsFrom26Every8) {
    auto ticks = runHold(INPUT_SHOT, 50, [](uint32_t word) {
        storeInputWord(word);
        const InputStateInf& s = g_inputState;
        return TickWords{s.m_pressed, s.m_released, s.m_held, s.m_repeat};
    });
    expectHoldSequence(ticks, INPUT_SHOT);
    // One tick with the bit up puts its counters back to zero. Those from 32 up belong to the play
    // input and must not move here.
    EXPECT_EQ(g_inputState.m_holdCounters[0], 0);
    EXPECT_EQ(g_inputState.m_frameCounters[0], 0);
    EXPECT_TRUE(std::all_of(g_inputState.m_holdCounters.begin() + 32,
                            g_inputState.m_holdCounters.end(), [](int32_t c) { return c == 0; }));
}

TEST_F(InputTest, PlayInputFollowsTheSameRuleOnTheUpperCounters) {
    // A system-input hold running alongside must not disturb the play input's counters.
    auto ticks = runHold(INPUT_BOMB, 44, [](uint32_t word) {
        storeInputWord(INPUT_BOMB | INPUT_UP);
        g_playInput.m_previous = g_playInput.m_current;
        g_playInput.m_current = word;
        updatePlayInputEdges();
        const InputWordsInf& p = g_playInput;
        return TickWords{p.m_pressed, p.m_released, p.m_held, p.m_repeat};
    });
    expectHoldSequence(ticks, INPUT_BOMB);
    // runHold calls the step 44 + 1 times. BOMB uses counter 1 for the system word and 32 + 1 = 33
    // for the play word, which let go on tick 45.
    EXPECT_EQ(g_inputState.m_frameCounters[1], 45); // the system hold kept counting
    EXPECT_EQ(g_inputState.m_frameCounters[33], 0);

    g_playInput.m_current = INPUT_SHOT;
    updatePlayInputEdges();
    clearPlayInput();
    EXPECT_EQ(g_playInput.m_current, 0u);
    EXPECT_EQ(g_inputState.m_frameCounters[32], 0);
    EXPECT_EQ(g_inputState.m_frameCounters[1], 45);
}

TEST_F(InputTest, TriggeredMeansPressedOrRepeating) {
    storeInputWord(INPUT_DOWN);
    EXPECT_TRUE(isInputTriggered(INPUT_UP | INPUT_DOWN));
    EXPECT_FALSE(isInputTriggered(INPUT_UP));
    // Tick 1 was the press and tick 26 is the first repeat, so 2 to 25 must not trigger.
    for (int t = 2; t < 26; ++t) {
        storeInputWord(INPUT_DOWN);
        EXPECT_FALSE(isInputTriggered(INPUT_DOWN)) << "tick " << t;
    }
    storeInputWord(INPUT_DOWN);
    EXPECT_TRUE(isInputTriggered(INPUT_DOWN));
}

// Keyboard ----------------------------------------------------------------------------------------

struct KeyCase {
    const char* name;
    std::vector<uint8_t> keys;
    uint32_t direct;   // scan-code keyboard: sides told apart
    uint32_t virtual_; // virtual-key keyboard
};

// GoogleTest finds this by argument type and prints the name on failure instead of the raw bytes
// of the case.
void PrintTo(const KeyCase& c, std::ostream* os) {
    *os << c.name;
}

class KeyboardWord : public InputTest, public ::testing::WithParamInterface<KeyCase> {};

// The same keys are polled twice with just the flag changed between, so a difference comes from
// the keyboard path in use.
TEST_P(KeyboardWord, GivesTheTableBits) {
    const KeyCase& c = GetParam();
    input::setKeyboardOverride(c.keys);
    m_flags = RUNTIME_DIRECT_KEYBOARD;
    EXPECT_EQ(pollInput(), c.direct);
    m_flags = 0;
    EXPECT_EQ(pollInput(), c.virtual_);
}

// The two columns differ just for RightShift and RightCtrl: the scan-code path ignores the
// right-hand key, while the virtual-key path takes either side.
const KeyCase kKeyCases[] = {
    {"Z", {key::Z}, INPUT_SHOT, INPUT_SHOT},
    {"X", {key::X}, INPUT_BOMB, INPUT_BOMB},
    {"LeftShift", {key::LeftShift}, INPUT_SLOW, INPUT_SLOW},
    {"RightShift", {key::RightShift}, 0, INPUT_SLOW},
    {"Arrows", {key::Up, key::Left}, INPUT_UP | INPUT_LEFT, INPUT_UP | INPUT_LEFT},
    {"ArrowsDownRight",
     {key::Down, key::Right},
     INPUT_DOWN | INPUT_RIGHT,
     INPUT_DOWN | INPUT_RIGHT},
    {"Pad8", {key::Pad8}, INPUT_UP, INPUT_UP},
    {"Pad2", {key::Pad2}, INPUT_DOWN, INPUT_DOWN},
    {"Pad4", {key::Pad4}, INPUT_LEFT, INPUT_LEFT},
    {"Pad6", {key::Pad6}, INPUT_RIGHT, INPUT_RIGHT},
    {"Pad7", {key::Pad7}, INPUT_UP | INPUT_LEFT, INPUT_UP | INPUT_LEFT},
    {"Pad9", {key::Pad9}, INPUT_UP | INPUT_RIGHT, INPUT_UP | INPUT_RIGHT},
    {"Pad1", {key::Pad1}, INPUT_DOWN | INPUT_LEFT, INPUT_DOWN | INPUT_LEFT},
    {"Pad3", {key::Pad3}, INPUT_DOWN | INPUT_RIGHT, INPUT_DOWN | INPUT_RIGHT},
    {"Escape", {key::Escape}, INPUT_PAUSE, INPUT_PAUSE},
    {"LeftCtrl", {key::LeftCtrl}, INPUT_SKIP, INPUT_SKIP},
    {"RightCtrl", {key::RightCtrl}, 0, INPUT_SKIP},
    {"C", {key::C}, INPUT_SKIP, INPUT_SKIP},
    {"QSDR",
     {key::Q, key::S, key::D, key::R},
     INPUT_Q | INPUT_S | INPUT_D | INPUT_R,
     INPUT_Q | INPUT_S | INPUT_D | INPUT_R},
    {"Home", {key::Home}, INPUT_SNAPSHOT, INPUT_SNAPSHOT},
    {"P", {key::P}, INPUT_SNAPSHOT, INPUT_SNAPSHOT},
    {"Enter", {key::Enter}, INPUT_ENTER, INPUT_ENTER},
    {"F10", {key::F10}, INPUT_F10, INPUT_F10},
    {"Unmapped", {key::A, key::Space, key::Pad5, key::F1}, 0, 0},
};

// The names become part of the test names, so they must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(Table, KeyboardWord, ::testing::ValuesIn(kKeyCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(InputTest, RawKeyboardComesInTheNumberingItsResultNames) {
    input::setKeyboardOverride(std::vector<uint8_t>{key::Digit1 + 2, key::A});
    // The result names the numbering: 1 for scan codes, 2 for virtual keys, 0 for an inactive
    // window. The array is reused on purpose: the second count of 2 shows that entries 0x04 and
    // 0x1e from the first read are gone, and the last read must leave it zeroed.
    std::array<uint8_t, 256> keys{};
    m_flags = RUNTIME_DIRECT_KEYBOARD;
    EXPECT_EQ(readKeyboardState(keys), 1);
    EXPECT_EQ(keys[0x04], 0x80); // digit 3
    EXPECT_EQ(keys[0x1e], 0x80); // A
    EXPECT_EQ(std::count(keys.begin(), keys.end(), 0x80), 2);
    m_flags = 0;
    EXPECT_EQ(readKeyboardState(keys), 2);
    EXPECT_EQ(keys['3'], 0x80);
    EXPECT_EQ(keys['A'], 0x80);
    EXPECT_EQ(std::count(keys.begin(), keys.end(), 0x80), 2);
    m_active = false;
    EXPECT_EQ(readKeyboardState(keys), 0);
    EXPECT_EQ(std::count(keys.begin(), keys.end(), 0), 256);
}

// Pads ------------------------------------------------------------------------------------------

struct XPadCase {
    const char* name;
    input::XPadState pad;
    KeyMap map;
    uint32_t expected;
};

constexpr KeyMap kNoneMap = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1};

input::XPadState xpad(uint16_t buttons, int16_t lx = 0, int16_t ly = 0) {
    input::XPadState s;
    s.buttons = buttons;
    s.thumbLX = lx;
    s.thumbLY = ly;
    return s;
}

void PrintTo(const XPadCase& c, std::ostream* os) {
    *os << c.name;
}

class XPadWord : public InputTest, public ::testing::WithParamInterface<XPadCase> {};

TEST_P(XPadWord, GivesTheMappedBits) {
    g_keyMap = GetParam().map;
    EXPECT_EQ(xpadBits(GetParam().pad), GetParam().expected);
}

// Map entries 0 to 2 pick the buttons for shot, bomb and slow, numbered 0 to 7. With entry 0 at 7
// the right shoulder shoots; in the last case 8, 100 and -2 are out of range and give nothing.
// START pauses even with an empty map, so the masks take it out, along with the four lowest bits,
// which are the D-pad in XInput.
const XPadCase kXPadCases[] = {
    {"StickInsideDeadZone", xpad(0, 9999, -9999), kDefaultKeyMap, 0},
    {"StickPastDeadZone", xpad(0, 10000, 0), kDefaultKeyMap, INPUT_RIGHT},
    {"StickLeft", xpad(0, -10000, 0), kDefaultKeyMap, INPUT_LEFT},
    {"PositiveYIsUp", xpad(0, 0, 10000), kDefaultKeyMap, INPUT_UP},
    {"NegativeYIsDown", xpad(0, 0, -10000), kDefaultKeyMap, INPUT_DOWN},
    {"DPad", xpad(input::XPAD_UP | input::XPAD_LEFT), kDefaultKeyMap, INPUT_UP | INPUT_LEFT},
    {"DefaultButtons", xpad(input::XPAD_A | input::XPAD_B | input::XPAD_X), kDefaultKeyMap,
     INPUT_SHOT | INPUT_BOMB | INPUT_SLOW},
    {"YIsNotPause", xpad(input::XPAD_Y), kDefaultKeyMap, 0},
    {"StartIsPause", xpad(input::XPAD_START), kNoneMap, INPUT_PAUSE},
    {"NoneMapsNothing", xpad(0xffff & ~input::XPAD_START & ~0xf), kNoneMap, 0},
    {"RemappedToShoulder",
     xpad(input::XPAD_RIGHT_SHOULDER),
     {7, 6, 5, 3, -1, -1, -1, -1, -1, 0},
     INPUT_SHOT},
    {"OutOfRangeEntryIgnored",
     xpad(0xffff & ~input::XPAD_START & ~0xf),
     {8, 100, -2, 3, -1, -1, -1, -1, -1, 0},
     0},
};

INSTANTIATE_TEST_SUITE_P(Table, XPadWord, ::testing::ValuesIn(kXPadCases),
                         [](const auto& info) { return std::string(info.param.name); });

input::DirectPadState directPad(int32_t x, int32_t y, std::vector<int> held = {}) {
    input::DirectPadState s;
    s.x = x;
    s.y = y;
    for (int b : held) {
        s.buttons[static_cast<size_t>(b)] = 0x80;
    }
    return s;
}

TEST_F(InputTest, DirectPadUsesStrictDeadZonesAndMapEntriesInRange) {
    // The limit itself is still centre: 600 gives nothing and 601 counts. Positive y is down here,
    // the opposite of the controller stick above.
    EXPECT_EQ(directPadBits(directPad(-600, 600)), 0u);
    EXPECT_EQ(directPadBits(directPad(-601, 601)), INPUT_LEFT | INPUT_DOWN);
    EXPECT_EQ(directPadBits(directPad(601, -601)), INPUT_RIGHT | INPUT_UP);
    EXPECT_EQ(directPadBits(directPad(0, 0, {0, 1, 2, 3})),
              INPUT_SHOT | INPUT_BOMB | INPUT_SLOW | INPUT_PAUSE);

    const KeyMap odd = {32, -1, 31, 127, -1, -1, -1, -1, -1, 0};
    // Entries 32 and 127 are out of range and give nothing though those buttons are down, while
    // entry 2 = 31 gives slow. With an x zone of 100 and a y zone of 900, -101 is left and 899 is
    // still centre.
    setInputPadConfig(odd, 100, 900);
    EXPECT_EQ(directPadBits(directPad(-101, 899, {31, 32, 127})), INPUT_SLOW | INPUT_LEFT);
}

TEST_F(InputTest, LegacyJoystickSplitsEachAxisIntoQuarters) {
    const input::LegacyJoystickCaps caps{0, 65535, 0, 65535}; // centre 32767, quarter 16383
    auto bits = [&](uint32_t x, uint32_t y, uint32_t buttons = 0) {
        return legacyJoystickBits(input::LegacyJoystickState{x, y, buttons}, caps);
    };
    // Right and down begin above 32767 + 16383 = 49150, left and up below 32767 - 16383 = 16384;
    // the two limits themselves are centre.
    EXPECT_EQ(bits(49150, 16384), 0u);
    EXPECT_EQ(bits(49151, 16383), INPUT_RIGHT | INPUT_UP);
    EXPECT_EQ(bits(16383, 49151), INPUT_LEFT | INPUT_DOWN);
    EXPECT_EQ(bits(32767, 32767, 0b1001), INPUT_SHOT | INPUT_PAUSE);
    g_keyMap[0] = -1;
    // The button word has 32 bits, so entry 40 names none of them; with entry 0 at -1 as well, a
    // full word leaves bomb and slow.
    g_keyMap[3] = 40;
    EXPECT_EQ(bits(32767, 32767, 0xffffffffu), INPUT_BOMB | INPUT_SLOW);
}

// Devices through the whole poll ----------------------------------------------------------------

TEST_F(InputTest, TwoControllerPadsAreCombined) {
    input::VirtualPad& a = plugIn(input::VirtualPad::Kind::Controller);
    input::VirtualPad& b = plugIn(input::VirtualPad::Kind::Controller);
    a.setXButton(input::XPAD_A, true);
    b.setLeftStick(0, -20000); // SDL's stick: negative is up
    // pollXInput() is called directly, so the pad changes are brought in first. The word passed in
    // is kept and the bits of both pads are added.
    input::update();
    EXPECT_EQ(pollXInput(INPUT_F10), INPUT_F10 | INPUT_SHOT | INPUT_UP);
}

// A key pressed and released between two ticks (or within one), as a short tap comes on a
// loaded machine, is pressed on the next tick once and let go on the one after.
TEST_F(InputTest, AKeyTappedBetweenTwoTicksIsPressedOnce) {
    ASSERT_TRUE(input::init());
    (void)pollInput();
    // Both events are queued before the next poll, so the key is already up again when that tick
    // is read and its current state alone would show no press.
    ASSERT_TRUE(input::queueKeyEvent(key::Escape, true));
    ASSERT_TRUE(input::queueKeyEvent(key::Escape, false));
    EXPECT_EQ(pollInput() & INPUT_PAUSE, INPUT_PAUSE);
    EXPECT_EQ(g_inputState.m_pressed & INPUT_PAUSE, INPUT_PAUSE);
    EXPECT_EQ(pollInput() & INPUT_PAUSE, 0u);
    EXPECT_EQ(g_inputState.m_pressed & INPUT_PAUSE, 0u);
    EXPECT_EQ(g_inputState.m_released & INPUT_PAUSE, INPUT_PAUSE);
    input::dropQueuedKeyEvents();
}

TEST_F(InputTest, InactiveWindowIgnoresKeysButNotPads) {
    input::VirtualPad& pad = plugIn(input::VirtualPad::Kind::Controller);
    input::setKeyboardOverride(std::vector<uint8_t>{key::Z});
    pad.setXButton(input::XPAD_DOWN, true);
    // Z is still down here, so its missing bit comes from the inactive window alone.
    m_active = false;
    EXPECT_EQ(pollInput(), INPUT_DOWN);
    m_active = true;
    EXPECT_EQ(pollInput(), INPUT_DOWN | INPUT_SHOT);
}

TEST_F(InputTest, DirectPadIsFoundPolledAndDroppedWhenPulledOut) {
    plugIn(input::VirtualPad::Kind::Controller); // stays on the controller side
    input::VirtualPad& stick = plugIn(input::VirtualPad::Kind::Joystick);
    ASSERT_EQ(initDirectInput(0), 0);
    EXPECT_EQ(m_flags.load(), RUNTIME_DIRECT_KEYBOARD | RUNTIME_DIRECT_PAD);
    EXPECT_TRUE(logHas("DirectInput は正常に初期化されました\r\n"));
    EXPECT_TRUE(logHas("有効なパッドを発見しました\r\n"));

    stick.setAxis(0, -32768);
    stick.setButton(1, true);
    EXPECT_EQ(pollInput(), INPUT_LEFT | INPUT_BOMB);

    // m_pads still owns the object after the device is unplugged. The next poll gives an empty
    // word, and redetectPad() then drops the pad flag; the new stick is used once a further
    // redetectPad() has found it.
    stick.pullOut();
    EXPECT_EQ(pollInput(), 0u); // lost: nothing this tick
    redetectPad();
    EXPECT_EQ(m_flags.load(), RUNTIME_DIRECT_KEYBOARD);

    input::VirtualPad& again = plugIn(input::VirtualPad::Kind::Joystick);
    again.setAxis(1, 32767);
    redetectPad();
    EXPECT_EQ(m_flags.load(), RUNTIME_DIRECT_KEYBOARD | RUNTIME_DIRECT_PAD);
    EXPECT_EQ(pollInput(), INPUT_DOWN);
}

TEST_F(InputTest, WithoutTheDirectPathTheLegacyJoystickAndVirtualKeysServe) {
    EXPECT_FALSE(probeLegacyJoysticks());
    EXPECT_TRUE(logHas("使えるパッドが存在しないようです、残念\r\n"));

    input::VirtualPad& stick = plugIn(input::VirtualPad::Kind::Joystick);
    // The option turns the direct path down even with a stick plugged in, so no flag is set and
    // the legacy probe can claim the stick.
    EXPECT_EQ(initDirectInput(kOptionNoDirectInput), -1);
    EXPECT_EQ(m_flags.load(), 0u);
    EXPECT_TRUE(probeLegacyJoysticks());
    EXPECT_EQ(m_flags.load(), RUNTIME_LEGACY_JOYSTICK);

    stick.setAxis(0, 32767);
    stick.setButton(0, true);
    // RightShift tells the keyboard paths apart: it gives slow through virtual keys and nothing
    // through scan codes.
    input::setKeyboardOverride(std::vector<uint8_t>{key::RightShift});
    EXPECT_EQ(pollInput(), INPUT_RIGHT | INPUT_SHOT | INPUT_SLOW);
}

TEST_F(InputTest, ControllersAreNotDirectDevices) {
    plugIn(input::VirtualPad::Kind::Controller);
    plugIn(input::VirtualPad::Kind::Joystick);
    input::update();
    // Indexes follow the order of plugging in; no device has index 7, and the answer there is
    // false.
    EXPECT_TRUE(isXInputDevice(0));
    EXPECT_FALSE(isXInputDevice(1));
    EXPECT_FALSE(isXInputDevice(7));
}

} // namespace
