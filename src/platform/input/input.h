// Keyboard, pads and joysticks in the shapes the game reads them: a 256-byte key array in two
// numberings of the layer's own, up to four controller pads, one direct pad with scaled axes,
// and the legacy joysticks. Works with no window: only the joystick side of SDL is started.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace input {

// Devices --------------------------------------------------------------------------------------

// Starts the device side (also done by every call below that needs it); false when it cannot.
[[nodiscard]] bool init();
void shutdown();
// Once per tick: reads the devices and follows pads plugged in or pulled out.
void update();

// Keyboard -------------------------------------------------------------------------------------

// Scan-code numbering: the PC keyboard's scan codes, keys sent with the extended prefix at
// 0x80 and above.
namespace key {
constexpr uint8_t Escape = 0x01;
constexpr uint8_t Digit1 = 0x02; // up to Digit9 0x0a
constexpr uint8_t Digit0 = 0x0b;
constexpr uint8_t Minus = 0x0c;
constexpr uint8_t Equals = 0x0d;
constexpr uint8_t Backspace = 0x0e;
constexpr uint8_t Tab = 0x0f;
constexpr uint8_t Q = 0x10;
constexpr uint8_t W = 0x11;
constexpr uint8_t E = 0x12;
constexpr uint8_t R = 0x13;
constexpr uint8_t T = 0x14;
constexpr uint8_t Y = 0x15;
constexpr uint8_t U = 0x16;
constexpr uint8_t I = 0x17;
constexpr uint8_t O = 0x18;
constexpr uint8_t P = 0x19;
constexpr uint8_t LeftBracket = 0x1a;
constexpr uint8_t RightBracket = 0x1b;
constexpr uint8_t Enter = 0x1c;
constexpr uint8_t LeftCtrl = 0x1d;
constexpr uint8_t A = 0x1e;
constexpr uint8_t S = 0x1f;
constexpr uint8_t D = 0x20;
constexpr uint8_t F = 0x21;
constexpr uint8_t G = 0x22;
constexpr uint8_t H = 0x23;
constexpr uint8_t J = 0x24;
constexpr uint8_t K = 0x25;
constexpr uint8_t L = 0x26;
constexpr uint8_t Semicolon = 0x27;
constexpr uint8_t Apostrophe = 0x28;
constexpr uint8_t Grave = 0x29;
constexpr uint8_t LeftShift = 0x2a;
constexpr uint8_t Backslash = 0x2b;
constexpr uint8_t Z = 0x2c;
constexpr uint8_t X = 0x2d;
constexpr uint8_t C = 0x2e;
constexpr uint8_t V = 0x2f;
constexpr uint8_t B = 0x30;
constexpr uint8_t N = 0x31;
constexpr uint8_t M = 0x32;
constexpr uint8_t Comma = 0x33;
constexpr uint8_t Period = 0x34;
constexpr uint8_t Slash = 0x35;
constexpr uint8_t RightShift = 0x36;
constexpr uint8_t PadMultiply = 0x37;
constexpr uint8_t LeftAlt = 0x38;
constexpr uint8_t Space = 0x39;
constexpr uint8_t CapsLock = 0x3a;
constexpr uint8_t F1 = 0x3b; // up to F10 0x44
constexpr uint8_t F10 = 0x44;
constexpr uint8_t NumLock = 0x45;
constexpr uint8_t ScrollLock = 0x46;
constexpr uint8_t Pad7 = 0x47;
constexpr uint8_t Pad8 = 0x48;
constexpr uint8_t Pad9 = 0x49;
constexpr uint8_t PadMinus = 0x4a;
constexpr uint8_t Pad4 = 0x4b;
constexpr uint8_t Pad5 = 0x4c;
constexpr uint8_t Pad6 = 0x4d;
constexpr uint8_t PadPlus = 0x4e;
constexpr uint8_t Pad1 = 0x4f;
constexpr uint8_t Pad2 = 0x50;
constexpr uint8_t Pad3 = 0x51;
constexpr uint8_t Pad0 = 0x52;
constexpr uint8_t PadPeriod = 0x53;
constexpr uint8_t Key102 = 0x56;
constexpr uint8_t F11 = 0x57;
constexpr uint8_t F12 = 0x58;
constexpr uint8_t Kana = 0x70;
constexpr uint8_t Ro = 0x73;
constexpr uint8_t Convert = 0x79;
constexpr uint8_t NoConvert = 0x7b;
constexpr uint8_t Yen = 0x7d;
constexpr uint8_t PadEnter = 0x9c;
constexpr uint8_t RightCtrl = 0x9d;
constexpr uint8_t PadDivide = 0xb5;
constexpr uint8_t PrintScreen = 0xb7;
constexpr uint8_t RightAlt = 0xb8;
constexpr uint8_t Pause = 0xc5;
constexpr uint8_t Home = 0xc7;
constexpr uint8_t Up = 0xc8;
constexpr uint8_t PageUp = 0xc9;
constexpr uint8_t Left = 0xcb;
constexpr uint8_t Right = 0xcd;
constexpr uint8_t End = 0xcf;
constexpr uint8_t Down = 0xd0;
constexpr uint8_t PageDown = 0xd1;
constexpr uint8_t Insert = 0xd2;
constexpr uint8_t Delete = 0xd3;
constexpr uint8_t LeftGui = 0xdb;
constexpr uint8_t RightGui = 0xdc;
constexpr uint8_t Menu = 0xdd;
} // namespace key

// Virtual-key numbering: letters and digits at their upper-case characters, the rest by
// function; Shift, Ctrl and Alt both by side and for either side.
namespace vkey {
constexpr uint8_t Backspace = 0x08;
constexpr uint8_t Tab = 0x09;
constexpr uint8_t Enter = 0x0d;
constexpr uint8_t Shift = 0x10;
constexpr uint8_t Ctrl = 0x11;
constexpr uint8_t Alt = 0x12;
constexpr uint8_t Pause = 0x13;
constexpr uint8_t CapsLock = 0x14;
constexpr uint8_t Escape = 0x1b;
constexpr uint8_t Space = 0x20;
constexpr uint8_t PageUp = 0x21;
constexpr uint8_t PageDown = 0x22;
constexpr uint8_t End = 0x23;
constexpr uint8_t Home = 0x24;
constexpr uint8_t Left = 0x25;
constexpr uint8_t Up = 0x26;
constexpr uint8_t Right = 0x27;
constexpr uint8_t Down = 0x28;
constexpr uint8_t PrintScreen = 0x2c;
constexpr uint8_t Insert = 0x2d;
constexpr uint8_t Delete = 0x2e;
constexpr uint8_t Digit0 = '0';
constexpr uint8_t LetterA = 'A';
constexpr uint8_t LeftGui = 0x5b;
constexpr uint8_t RightGui = 0x5c;
constexpr uint8_t Menu = 0x5d;
constexpr uint8_t Pad0 = 0x60; // up to Pad9 0x69
constexpr uint8_t PadMultiply = 0x6a;
constexpr uint8_t PadPlus = 0x6b;
constexpr uint8_t PadMinus = 0x6d;
constexpr uint8_t PadPeriod = 0x6e;
constexpr uint8_t PadDivide = 0x6f;
constexpr uint8_t F1 = 0x70; // up to F12 0x7b
constexpr uint8_t NumLock = 0x90;
constexpr uint8_t ScrollLock = 0x91;
constexpr uint8_t LeftShift = 0xa0;
constexpr uint8_t RightShift = 0xa1;
constexpr uint8_t LeftCtrl = 0xa2;
constexpr uint8_t RightCtrl = 0xa3;
constexpr uint8_t LeftAlt = 0xa4;
constexpr uint8_t RightAlt = 0xa5;
constexpr uint8_t Semicolon = 0xba;
constexpr uint8_t Equals = 0xbb;
constexpr uint8_t Comma = 0xbc;
constexpr uint8_t Minus = 0xbd;
constexpr uint8_t Period = 0xbe;
constexpr uint8_t Slash = 0xbf;
constexpr uint8_t Grave = 0xc0;
constexpr uint8_t LeftBracket = 0xdb;
constexpr uint8_t Backslash = 0xdc;
constexpr uint8_t RightBracket = 0xdd;
constexpr uint8_t Apostrophe = 0xde;
constexpr uint8_t Key102 = 0xe2;
} // namespace vkey

enum class KeyNumbering { ScanCode, VirtualKey };

// The keyboard as it stands after the window's last event pump: 0x80 for each held key, every
// other byte 0. Keys of the numeric pad keep their own codes whatever NumLock says.
void readKeyboard(std::span<uint8_t, 256> keys, KeyNumbering numbering);

// The tables under readKeyboard: a USB keyboard usage (SDL's scancode) to the scan-code
// numbering, and a scan code to its virtual key; 0 where there is none.
[[nodiscard]] uint8_t scanKeyFromUsage(uint32_t usage);
[[nodiscard]] uint8_t virtualKeyFromScanKey(uint8_t scanKey);

// Tests: the keyboard reads as exactly these held keys (scan-code numbering) until cleared.
void setKeyboardOverride(std::span<const uint8_t> heldScanKeys);
void clearKeyboardOverride();

// Controller pads ------------------------------------------------------------------------------

// The devices SDL knows as game controllers, in the order they arrived, at most four.
constexpr int kXPadCount = 4;

enum XPadButton : uint16_t {
    XPAD_UP = 0x1,
    XPAD_DOWN = 0x2,
    XPAD_LEFT = 0x4,
    XPAD_RIGHT = 0x8,
    XPAD_START = 0x10,
    XPAD_BACK = 0x20,
    XPAD_LEFT_THUMB = 0x40,
    XPAD_RIGHT_THUMB = 0x80,
    XPAD_LEFT_SHOULDER = 0x100,
    XPAD_RIGHT_SHOULDER = 0x200,
    XPAD_A = 0x1000,
    XPAD_B = 0x2000,
    XPAD_X = 0x4000,
    XPAD_Y = 0x8000,
};

// Sticks from -32768 to 32767 with +y up.
struct XPadState {
    uint16_t buttons = 0;
    int16_t thumbLX = 0;
    int16_t thumbLY = 0;
    int16_t thumbRX = 0;
    int16_t thumbRY = 0;
};

// False when no pad answers at that number.
[[nodiscard]] bool readXPad(int pad, XPadState* out);

// True for a device index of a game controller.
[[nodiscard]] bool isGameController(int deviceIndex);

// The direct pad ----------------------------------------------------------------------------------

// The first attached joystick that is not a game controller, axes scaled to -1000..1000.
constexpr int32_t kDirectAxisRange = 1000;
constexpr int kDirectButtonCount = 128;

struct DirectPadState {
    int32_t x = 0;
    int32_t y = 0;
    std::array<uint8_t, kDirectButtonCount> buttons{}; // 0x80 while held
};

enum class PadResult { Ok, Lost, Failed };

[[nodiscard]] bool openDirectPad();
[[nodiscard]] bool hasDirectPad();
// Ok while the pad answers, Lost once it was pulled out.
[[nodiscard]] PadResult pollDirectPad();
// Ok when the pad, or the same model plugged in again, answers once more.
[[nodiscard]] PadResult acquireDirectPad();
[[nodiscard]] bool readDirectPad(DirectPadState* out);
void releaseDirectPad();

// Legacy joysticks -------------------------------------------------------------------------------

// The joysticks that are not game controllers, numbered from 0 in device order; positions run
// from 0 to 65535 like their capabilities' limits.
struct LegacyJoystickState {
    uint32_t x = 0;
    uint32_t y = 0;
    uint32_t buttons = 0; // bit n for button n, up to 32
};

struct LegacyJoystickCaps {
    uint32_t xMin = 0;
    uint32_t xMax = 0;
    uint32_t yMin = 0;
    uint32_t yMax = 0;
};

[[nodiscard]] bool readLegacyJoystick(int id, LegacyJoystickState* out);
[[nodiscard]] bool readLegacyJoystickCaps(int id, LegacyJoystickCaps* out);

} // namespace input
