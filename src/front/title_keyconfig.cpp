// The key configuration: pad buttons for shot, bomb, slow and pause, read from the pads
// themselves and numbered as play maps them, written into the live pad map and the
// configuration when the player saves.
#include <algorithm>

#include "anm/anm_manager.h"
#include "core/app/system.h"
#include "core/files/config.h"
#include "core/input/input.h"
#include "core/input/menu_cursor.h"
#include "core/sound/sound.h"
#include "front/title.h"
#include "front/title_slots.h"
#include "platform/input/input.h"

namespace {

constexpr int32_t kSlotKeyConfig = kTitleKeyConfig;
constexpr int32_t kKeyItems = 6;
constexpr int32_t kFunctions = 4;
constexpr int32_t kItemRevert = 4;
constexpr int32_t kItemSave = 5;
constexpr int32_t kFirstRowA = 49;
constexpr int32_t kFirstRowB = 55;
// Function k's tens and units at 61 + 2k, and again eight children on.
constexpr int32_t kFirstDigit = 61;
constexpr int32_t kDigitLayerStep = 8;
// The first image of each layer's digits: button 12 shows images 43 and 44 in the first layer, 54
// and 55 in the second.
constexpr int32_t kDigitImages[2] = {42, 53};
// The raw buttons a function can take.
constexpr int32_t kRawButtons = 31;
// A lost direct pad is asked to come back this many more times a frame.
constexpr int32_t kAcquireRetries = 10;

bool runtimeFlag(uint32_t bit) {
    return (g_runtimeFlags.load() & bit) != 0;
}

void redetectWithDirectKeyboard() {
    if (runtimeFlag(RUNTIME_DIRECT_KEYBOARD)) {
        redetectPad();
    }
}

// Fills the working copy from the live map, dropping whatever was edited; entering, reverting and
// cancelling all go through here.
void takeKeyMap(TitleInf* title) {
    std::copy_n(g_keyMap.begin(), kFunctions, title->m_keyWork);
    drawKeyConfigNumbers(title);
}

// Sends one interrupt to the row's two sprites and, for a function row, to its four digits: item 2
// reaches children 65 and 66, then 73 and 74. Revert and save have no digits and stop early.
void signalRow(TitleInf* title, int32_t item, int32_t n) {
    signalTitleChild(title, kSlotKeyConfig, kFirstRowA + item, n);
    signalTitleChild(title, kSlotKeyConfig, kFirstRowB + item, n);
    if (item >= kFunctions) {
        return;
    }
    for (int32_t layer = 0; layer < 2; ++layer) {
        for (int32_t k = 0; k < 2; ++k) {
            signalTitleChild(title, kSlotKeyConfig,
                             kFirstDigit + layer * kDigitLayerStep + 2 * item + k, n);
        }
    }
}

void enterKeyConfig(TitleInf* title) {
    redetectWithDirectKeyboard();
    title->m_mainCursor.m_count = kKeyItems;
    title->m_mainCursor.m_cursor = 0;
    title->removeVm(kSlotKeyConfig);
    title->createTitleVm(kSlotKeyConfig, kTitleKeyConfig);
    setTitleSubState(title, TITLE_SUB_OPENING);
    // The digits are children of the sprite created above, so they can be set only after it
    // exists.
    takeKeyMap(title);
}

// Unmarks the old row at once, marks the cursor's row with the interrupt numbered base plus row,
// then signals the rest as above or below.
void highlightCursor(TitleInf* title, int32_t base) {
    title->interruptAndRun(kSlotKeyConfig, kTitleIntUnmark);
    title->interrupt(kSlotKeyConfig, base + title->m_mainCursor.m_cursor);
    refreshKeyConfigRows(title);
}

void leaveKeyConfig(TitleInf* title) {
    playSe(SeId::Cancel);
    title->interrupt(kSlotKeyConfig, kTitleIntLeave);
    setTitleSubState(title, TITLE_SUB_LEAVING);
}

// Works on buttons held, not newly pressed. The raw pad gives its lowest held button only; the
// controllers then apply each held bit in turn, so the last one assigned stays.
void assignHeldButtons(TitleInf* title, int32_t function) {
    KeyConfigPadInf pads;
    readKeyConfigPads(&pads);
    for (int32_t b = 0; b < kRawButtons; ++b) {
        if ((pads.m_raw[static_cast<size_t>(b)] & 0x80) != 0) {
            assignPadButton(title, function, b);
            break;
        }
    }
    for (uint8_t buttons : pads.m_xpad) {
        for (int32_t b = 0; b < 8; ++b) {
            if ((buttons & (1u << b)) != 0) {
                assignPadButton(title, function, b);
            }
        }
    }
}

void chooseKey(TitleInf* title) {
    MenuCursorInf& menu = title->m_mainCursor;
    if (moveCursorUpDown(&menu)) {
        highlightCursor(title, kTitleIntMark);
    }
    const int32_t item = menu.m_cursor;
    if (item < kFunctions) {
        assignHeldButtons(title, item);
    }
    // Cancel counts only on the save row, since on a function row a held pad button is taken as
    // that function's assignment. The live map is reloaded, so unsaved edits are gone.
    if (menuCancel() && item == kItemSave) {
        takeKeyMap(title);
        leaveKeyConfig(title);
        return;
    }
    if (!menuConfirm()) {
        return;
    }
    if (item == kItemRevert) {
        takeKeyMap(title);
        playSe(SeId::Confirm);
    } else if (item == kItemSave) {
        // The live map is updated first, as the configuration is then copied from the whole of it.
        std::copy_n(title->m_keyWork, kFunctions, g_keyMap.begin());
        std::copy(g_keyMap.begin(), g_keyMap.end(), g_config.m_padKeyMap);
        leaveKeyConfig(title);
    }
}

} // namespace

// With the direct pad flag set the legacy joystick is not tried, even when polling fails; the
// controllers are read in either case. After a failed poll the raw buttons stay zero for this
// call, even if the pad is acquired again.
void readKeyConfigPads(KeyConfigPadInf* out) {
    *out = KeyConfigPadInf{};
    if (runtimeFlag(RUNTIME_DIRECT_PAD)) {
        if (input::pollDirectPad() != input::PadResult::Ok) {
            // Nothing is read while the pad is away; asking again is bounded, never a wait.
            input::PadResult r = input::acquireDirectPad();
            for (int32_t i = 0; i < kAcquireRetries && r == input::PadResult::Lost; ++i) {
                r = input::acquireDirectPad();
            }
        } else if (input::DirectPadState state; input::readDirectPad(&state)) {
            out->m_raw = state.buttons;
        }
    } else if (input::LegacyJoystickState joy; input::readLegacyJoystick(0, &joy)) {
        for (int32_t b = 0; b < 32; ++b) {
            if ((joy.buttons & (1u << b)) != 0) {
                out->m_raw[static_cast<size_t>(b)] = 0x80;
            }
        }
    }
    for (int32_t pad = 0; pad < input::kXPadCount; ++pad) {
        input::XPadState state;
        if (!input::readXPad(pad, &state)) {
            continue;
        }
        for (int32_t b = 0; b < 8; ++b) {
            if ((state.buttons & kXPadButtonMasks[b]) != 0) {
                out->m_xpad[static_cast<size_t>(pad)] |= static_cast<uint8_t>(1u << b);
            }
        }
    }
}

// Swaps rather than duplicates: with shot on 0 and bomb on 1, giving shot button 1 moves bomb to
// 0. A button the function already has returns early, so holding it neither redraws nor repeats
// the sound.
void assignPadButton(TitleInf* title, int32_t function, int32_t button) {
    if (function < 0 || function >= kFunctions || title->m_keyWork[function] == button) {
        return;
    }
    const int16_t old = title->m_keyWork[function];
    // This runs before the function's own entry is written; afterwards the loop would match that
    // entry too and put the old button back.
    for (int16_t& other : title->m_keyWork) {
        if (other == button) {
            other = old;
        }
    }
    title->m_keyWork[function] = static_cast<int16_t>(button);
    drawKeyConfigNumbers(title);
    playSe(SeId::Confirm);
}

// Two digits each; a function without a button shows none.
void drawKeyConfigNumbers(TitleInf* title) {
    for (int32_t k = 0; k < kFunctions; ++k) {
        const int32_t n = title->m_keyWork[k];
        // Keeps both digits within 0-9; a negative button counts as 0 here, but its digits are
        // hidden by the n >= 0 test.
        const int32_t shown = std::clamp(n, 0, 99);
        const int32_t digits[2] = {shown / 10, shown % 10};
        for (int32_t layer = 0; layer < 2; ++layer) {
            for (int32_t d = 0; d < 2; ++d) {
                setTitleChildDigit(title, kSlotKeyConfig,
                                   kFirstDigit + layer * kDigitLayerStep + 2 * k + d,
                                   kDigitImages[layer] + digits[d], n >= 0);
            }
        }
    }
}

void refreshKeyConfigRows(TitleInf* title) {
    const int32_t cursor = title->m_mainCursor.m_cursor;
    for (int32_t i = 0; i < kKeyItems; ++i) {
        if (i != cursor) {
            signalRow(title, i, i < cursor ? kTitleIntAbove : kTitleIntBelow);
        }
    }
}

int32_t updateKeyConfig(TitleInf* title) {
    switch (title->m_subState) {
    case TITLE_SUB_ENTER:
        enterKeyConfig(title);
        break;
    case TITLE_SUB_OPENING:
        if (title->afterTimer(6)) {
            setTitleSubState(title, TITLE_SUB_CHOOSING);
            highlightCursor(title, kTitleIntMarkOpening);
        }
        break;
    case TITLE_SUB_CHOOSING:
        chooseKey(title);
        break;
    case TITLE_SUB_LEAVING:
        // The screen stays until timer 10; only then is the cursor popped, ending its use for the
        // six rows here.
        if (title->fromTimer(10)) {
            setTitleState(title, TITLE_OPTION);
            popMenuCursor(&title->m_mainCursor);
            redetectWithDirectKeyboard();
        }
        break;
    default:
        break;
    }
    return 1;
}
