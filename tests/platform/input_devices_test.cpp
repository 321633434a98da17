/*
 * Tests keyboard translation and game devices without real hardware. The keyboard tests run
 * without input::init() and name the held keys through an override, while the device tests share a
 * fixture that starts and stops the input layer around each test. A device test plugs in a virtual
 * pad, sets its axes or buttons, calls input::update() and reads the result through the XPad,
 * direct pad or legacy joystick view. The layer's state outlives a single test, so overrides and
 * opened pads are given back at the end.
 */
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <set>
#include <vector>

#include "platform/input/input.h"
#include "platform/input/virtual_pad.h"

namespace {

namespace key = input::key;
namespace vkey = input::vkey;
using Kind = input::VirtualPad::Kind;

// Usages are USB HID keyboard numbers. One without a key gives 0, whether it is low (0x01) or far
// out of range (0xffff).
TEST(InputKeys, KeyboardUsagesLandOnThePcScanCodes) {
    struct Case {
        uint32_t usage;
        uint8_t scanKey;
    };
    const Case cases[] = {
        {0x04, key::A},
        {0x1d, key::Z},
        {0x1e, key::Digit1},
        {0x27, key::Digit0},
        {0x28, key::Enter},
        {0x29, key::Escape},
        {0xe0, key::LeftCtrl},
        {0xe4, key::RightCtrl},
        {0xe1, key::LeftShift},
        {0xe5, key::RightShift},
        {0x52, key::Up},
        {0x4a, key::Home},
        {0x43, key::F10},
        {0x5f, key::Pad7},
        {0x58, key::PadEnter},
        {0x01, 0},
        {0xffff, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(input::scanKeyFromUsage(c.usage), c.scanKey) << "usage " << c.usage;
    }
}

TEST(InputKeys, LettersAndDigitsBecomeTheirCharactersAsVirtualKeys) {
    const uint8_t letters[] = {key::A, key::B, key::C, key::D, key::E, key::F, key::G,
                               key::H, key::I, key::J, key::K, key::L, key::M, key::N,
                               key::O, key::P, key::Q, key::R, key::S, key::T, key::U,
                               key::V, key::W, key::X, key::Y, key::Z};
    for (int i = 0; i < 26; ++i) {
        EXPECT_EQ(input::virtualKeyFromScanKey(letters[i]), 'A' + i);
    }
    // Digits 1 to 9 must have consecutive scan codes for this sum. Zero is checked apart because
    // it follows 9 on the PC key row.
    for (int d = 1; d <= 9; ++d) {
        EXPECT_EQ(input::virtualKeyFromScanKey(static_cast<uint8_t>(key::Digit1 + d - 1)), '0' + d);
    }
    EXPECT_EQ(input::virtualKeyFromScanKey(key::Digit0), '0');
    // Every scan key has its own virtual key, except the two Enters.
    std::set<uint8_t> seen;
    int mapped = 0;
    for (int k = 0; k < 256; ++k) {
        uint8_t v = input::virtualKeyFromScanKey(static_cast<uint8_t>(k));
        if (v != 0 && k != key::PadEnter) {
            ++mapped;
            EXPECT_TRUE(seen.insert(v).second) << "scan key " << k;
        }
    }
    // Keeps the uniqueness check from passing on a table that is mostly zeros.
    EXPECT_GT(mapped, 90);
}

TEST(InputKeys, VirtualViewAddsEitherSideKeys) {
    const uint8_t held[] = {key::RightShift, key::LeftCtrl, key::Pad7};
    input::setKeyboardOverride(held);
    std::array<uint8_t, 256> keys{};
    input::readKeyboard(keys, input::KeyNumbering::VirtualKey);
    EXPECT_EQ(keys[vkey::Shift], 0x80);
    EXPECT_EQ(keys[vkey::RightShift], 0x80);
    EXPECT_EQ(keys[vkey::LeftShift], 0);
    EXPECT_EQ(keys[vkey::Ctrl], 0x80);
    EXPECT_EQ(keys[vkey::Pad0 + 7], 0x80);
    // Three held keys give five entries: Shift and RightShift, Ctrl and LeftCtrl, and Pad7.
    EXPECT_EQ(std::count(keys.begin(), keys.end(), 0x80), 5);
    // The same array is reused, so a count of 3 also proves that the read clears the five entries
    // left from before.
    input::readKeyboard(keys, input::KeyNumbering::ScanCode);
    EXPECT_EQ(std::count(keys.begin(), keys.end(), 0x80), 3);
    input::clearKeyboardOverride();
}

class InputDevices : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(input::init()); }
    // Pads are unplugged while the layer is still running. The direct pad is released even in
    // tests that never opened it or have already released it.
    void TearDown() override {
        m_pads.clear();
        input::releaseDirectPad();
        input::shutdown();
    }

    // The returned reference stays good as more pads are added, since the vector moves only the
    // owning pointers. ASSERT macros need a void function, so a missing pad aborts the run
    // instead.
    input::VirtualPad& plugIn(Kind kind) {
        auto pad = input::VirtualPad::plugIn(kind);
        if (pad == nullptr) {
            ADD_FAILURE() << "no virtual pad";
            std::abort();
        }
        m_pads.push_back(std::move(pad));
        return *m_pads.back();
    }

    static bool answers(int pad) {
        input::XPadState s;
        return input::readXPad(pad, &s);
    }

    std::vector<std::unique_ptr<input::VirtualPad>> m_pads;
};

TEST_F(InputDevices, ControllerReportsButtonsAndAnUpwardStick) {
    input::VirtualPad& pad = plugIn(Kind::Controller);
    pad.setXButton(input::XPAD_A | input::XPAD_START | input::XPAD_RIGHT_SHOULDER, true);
    pad.setLeftStick(1234, -32768);
    input::update();
    input::XPadState s;
    ASSERT_TRUE(input::readXPad(0, &s));
    EXPECT_EQ(s.buttons, input::XPAD_A | input::XPAD_START | input::XPAD_RIGHT_SHOULDER);
    EXPECT_EQ(s.thumbLX, 1234);
    // The device's Y axis grows downwards and the XPad's upwards, so the sign flips. Negating
    // -32768 gives 32768, which a 16-bit value cannot hold, hence the clamp to 32767.
    EXPECT_EQ(s.thumbLY, 32767);
    pad.setLeftStick(0, 20000);
    input::update();
    ASSERT_TRUE(input::readXPad(0, &s));
    EXPECT_EQ(s.thumbLY, -20000);
    EXPECT_FALSE(input::readXPad(-1, &s));
    EXPECT_FALSE(input::readXPad(4, &s));
}

TEST_F(InputDevices, ControllersTakeTheFreeSlotsAsTheyComeAndGo) {
    input::VirtualPad& first = plugIn(Kind::Controller);
    plugIn(Kind::Controller);
    input::update();
    EXPECT_TRUE(answers(0));
    EXPECT_TRUE(answers(1));
    first.pullOut();
    input::update();
    EXPECT_FALSE(answers(0));
    // The remaining controller keeps slot 1 and does not move down into the freed slot 0.
    EXPECT_TRUE(answers(1));
    for (int i = 0; i < 4; ++i) {
        plugIn(Kind::Controller); // one more than there are slots
    }
    input::update();
    for (int p = 0; p < input::kXPadCount; ++p) {
        EXPECT_TRUE(answers(p)) << p;
    }
}

TEST_F(InputDevices, EachDeviceBelongsToOneView) {
    plugIn(Kind::Controller);
    EXPECT_FALSE(input::openDirectPad());
    input::LegacyJoystickState j;
    EXPECT_FALSE(input::readLegacyJoystick(0, &j));
    plugIn(Kind::Joystick);
    input::update();
    EXPECT_TRUE(input::isGameController(0));
    EXPECT_FALSE(input::isGameController(1));
    // The joystick takes no XPad slot, so slot 0 is still the controller and slot 1 stays empty.
    EXPECT_TRUE(answers(0));
    EXPECT_FALSE(answers(1));
    EXPECT_TRUE(input::openDirectPad());
    EXPECT_TRUE(input::readLegacyJoystick(0, &j));
}

TEST_F(InputDevices, DirectPadScalesItsAxesAndIsReacquiredWhenPluggedAgain) {
    input::VirtualPad& stick = plugIn(Kind::Joystick);
    ASSERT_TRUE(input::openDirectPad());
    struct AxisCase {
        int16_t raw;
        int32_t scaled;
    };
    for (AxisCase c :
         {AxisCase{-32768, -1000}, AxisCase{0, 0}, AxisCase{32767, 1000}, AxisCase{16384, 500}}) {
        stick.setAxis(0, c.raw);
        // Y mirrors X as -raw - 1, which stays within 16 bits: -32768 becomes 32767, where plain
        // negation would overflow. The input is thus one step off an exact mirror, so Y is allowed
        // a difference of 1.
        stick.setAxis(1, static_cast<int16_t>(-c.raw - 1));
        input::update();
        input::DirectPadState s;
        ASSERT_TRUE(input::readDirectPad(&s));
        EXPECT_EQ(s.x, c.scaled) << c.raw;
        EXPECT_NEAR(s.y, -c.scaled, 1) << c.raw;
    }
    stick.setButton(31, true);
    input::update();
    input::DirectPadState s;
    ASSERT_TRUE(input::readDirectPad(&s));
    EXPECT_EQ(s.buttons[31], 0x80);
    EXPECT_EQ(std::count(s.buttons.begin(), s.buttons.end(), 0x80), 1);

    stick.pullOut();
    input::update();
    EXPECT_EQ(input::pollDirectPad(), input::PadResult::Lost);
    // Acquiring again cannot succeed while no joystick is plugged in.
    EXPECT_EQ(input::acquireDirectPad(), input::PadResult::Lost);
    EXPECT_FALSE(input::readDirectPad(&s));
    plugIn(Kind::Joystick);
    input::update();
    // A newly plugged joystick is picked up by acquiring alone, without another openDirectPad().
    EXPECT_EQ(input::acquireDirectPad(), input::PadResult::Ok);
    EXPECT_EQ(input::pollDirectPad(), input::PadResult::Ok);
    input::releaseDirectPad();
    // After a release the answer is Failed, not Lost, although the joystick is still plugged in.
    EXPECT_EQ(input::pollDirectPad(), input::PadResult::Failed);
}

TEST_F(InputDevices, LegacyJoystickReportsUnsignedPositionsAndButtonBits) {
    input::VirtualPad& stick = plugIn(Kind::Joystick);
    input::update();
    stick.setAxis(0, -32768);
    stick.setAxis(1, 32767);
    stick.setButton(0, true);
    stick.setButton(5, true);
    input::update();
    input::LegacyJoystickState j;
    ASSERT_TRUE(input::readLegacyJoystick(0, &j));
    // Signed positions are shifted up by 32768, so -32768 reads as 0 and 32767 as 65535.
    EXPECT_EQ(j.x, 0u);
    EXPECT_EQ(j.y, 65535u);
    EXPECT_EQ(j.buttons, 0b100001u);
    EXPECT_FALSE(input::readLegacyJoystick(1, &j));
    input::LegacyJoystickCaps caps;
    ASSERT_TRUE(input::readLegacyJoystickCaps(0, &caps));
    EXPECT_EQ(caps.xMax, 65535u);
    EXPECT_FALSE(input::readLegacyJoystickCaps(1, &caps));
}

} // namespace
