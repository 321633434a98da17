// The option menu: the music and sound-effect volumes, the way to the key configuration, and
// the defaults. The volumes are written straight into the configuration, saved at exit.
#include <algorithm>

#include "anm/anm_manager.h"
#include "core/files/config.h"
#include "core/input/menu_cursor.h"
#include "core/sound/sound.h"
#include "front/title.h"
#include "front/title_slots.h"

namespace {

// Runs the option menu as steps taken by updateOptionMenu: the menu is created, opens for a set
// time, takes input, then waits again before it hands over to the next screen. A volume change is
// written to g_config first, and applyVolume then passes the stored values to the sound code and
// to the digit sprites, so both follow the configuration. Rows are animated by interrupts sent to
// the menu's children, chosen by whether a row lies above or below the cursor. The exit is not
// recorded on its own: leaveOptionMenu reads it from the cursor.
constexpr int32_t kSlotOption = kTitleOptionMenu;
constexpr int32_t kOptionItems = 5;
constexpr int32_t kItemMusic = 0;
constexpr int32_t kItemSe = 1;
constexpr int32_t kItemKeyConfig = 2;
constexpr int32_t kItemDefaults = 3;
constexpr int32_t kItemBack = 4;
constexpr int32_t kFirstRowA = 23;
constexpr int32_t kFirstRowB = 28;
// Each volume's digits: hundreds, tens, units at the first child, and again four children on.
constexpr int32_t kMusicDigits = 33;
constexpr int32_t kSeDigits = 41;
constexpr int32_t kDigitLayerStep = 4;
constexpr int32_t kDigitImages[2] = {42, 53};
constexpr uint8_t kDefaultMusicVolume = 100;
constexpr uint8_t kDefaultSeVolume = 80;
constexpr int32_t kVolumeStep = 5;
constexpr int32_t kSamplePeriod = 60;
constexpr const char* kSetVolumeName = "SetVol";

// A volume of 80 gives the digits 0, 8, 0 with the hundreds hidden, and 0 still shows its units
// digit. Each image number is the layer's base plus the digit, so the ten digit images must be
// consecutive.
void showVolume(TitleInf* title, int32_t firstChild, int32_t volume) {
    const int32_t v = std::clamp(volume, 0, 100);
    const int32_t digits[3] = {v / 100, v / 10 % 10, v % 10};
    const bool shown[3] = {v >= 100, v >= 10, true};
    for (int32_t layer = 0; layer < 2; ++layer) {
        for (int32_t k = 0; k < 3; ++k) {
            setTitleChildDigit(title, kSlotOption, firstChild + layer * kDigitLayerStep + k,
                               kDigitImages[layer] + digits[k], shown[k]);
        }
    }
}

// Signals eight consecutive children, 33 to 40 for the music, which spans both layers of three
// digits and the child that follows each.
void signalDigits(TitleInf* title, int32_t first, int32_t n) {
    for (int32_t c = first; c < first + 2 * kDigitLayerStep; ++c) {
        signalTitleChild(title, kSlotOption, c, n);
    }
}

void enterOptionMenu(TitleInf* title) {
    title->m_mainCursor.m_count = kOptionItems;
    title->m_mainCursor.m_cursor = 0;
    // The menu left faded from a visit to the key configuration gives way to the new one.
    title->removeVm(kSlotOption);
    // applyVolume finds the digit sprites through this slot, so the menu has to be created before
    // it is called.
    title->createTitleVm(kSlotOption, kTitleOptionMenu);
    applyVolume(title);
    setTitleSubState(title, TITLE_SUB_OPENING);
}

// The row is chosen by adding the cursor to the base, so the mark interrupts of the five rows must
// be consecutive for either base.
void highlightCursor(TitleInf* title, int32_t base) {
    title->interruptAndRun(kSlotOption, kTitleIntUnmark);
    title->interrupt(kSlotOption, base + title->m_mainCursor.m_cursor);
    refreshOptionRows(title);
}

// The cursor must already stand on the chosen item, because leaveOptionMenu looks at it once the
// wait is over.
void leaveOptionItem(TitleInf* title, SeId sound) {
    title->interrupt(kSlotOption, kTitleIntLeave);
    playSe(sound);
    setTitleSubState(title, TITLE_SUB_LEAVING);
}

void stepVolumes(TitleInf* title, int32_t item) {
    // Left and right together add up to 0 and change nothing.
    const int32_t direction = (menuLeft() ? -1 : 0) + (menuRight() ? 1 : 0);
    if ((item != kItemMusic && item != kItemSe) || direction == 0) {
        return;
    }
    uint8_t& volume = item == kItemMusic ? g_config.m_musicVolume : g_config.m_seVolume;
    volume = static_cast<uint8_t>(stepVolume(volume, direction));
    applyVolume(title);
}

void chooseOption(TitleInf* title) {
    MenuCursorInf& menu = title->m_mainCursor;
    if (moveCursorUpDown(&menu)) {
        highlightCursor(title, kTitleIntMark);
    }
    // Away from the last row, cancel only jumps to it; a second cancel there leaves the menu.
    if (menuCancel()) {
        if (menu.m_cursor == kItemBack) {
            leaveOptionItem(title, SeId::Cancel);
            return;
        }
        playSe(SeId::Cancel);
        menu.m_cursor = kItemBack;
        title->interruptAndRun(kSlotOption, kTitleIntUnmark);
        title->interrupt(kSlotOption, kTitleIntMark + kItemBack);
        refreshOptionRows(title);
    }
    // Read after the cancel jump, so a confirm in the same frame acts on the row the cursor has
    // just reached.
    const int32_t item = menu.m_cursor;
    if (item == kItemSe && isTimerEvery(&title->m_stateTimer, kSamplePeriod)) {
        playSe(SeId::PlayerHit);
    }
    stepVolumes(title, item);
    if (!menuConfirm()) {
        return;
    }
    switch (item) {
    case kItemKeyConfig:
        leaveOptionItem(title, SeId::Confirm);
        break;
    case kItemBack:
        leaveOptionItem(title, SeId::Cancel);
        break;
    case kItemDefaults:
        g_config.m_musicVolume = kDefaultMusicVolume;
        g_config.m_seVolume = kDefaultSeVolume;
        g_config.m_optionByte36 = 0;
        applyVolume(title);
        playSe(SeId::Confirm);
        break;
    default:
        break;
    }
}

// The key configuration is one level deeper, so the cursor is pushed; going back to the main menu
// pops the one saved earlier.
void leaveOptionMenu(TitleInf* title) {
    if (title->m_mainCursor.m_cursor == kItemKeyConfig) {
        setTitleState(title, TITLE_KEY_CONFIG);
        pushMenuCursor(&title->m_mainCursor);
        return;
    }
    setTitleState(title, TITLE_MAIN_MENU);
    popMenuCursor(&title->m_mainCursor);
}

} // namespace

// Steps by 5 and stops at the ends: 3 goes down to 0, 98 goes up to 100, and a stored 150 goes
// down to 95. Direction 0 returns the value untouched, even when it is out of range.
int32_t stepVolume(int32_t volume, int32_t direction) {
    if (direction < 0) {
        return volume < kVolumeStep ? 0 : std::min(volume, 100) - kVolumeStep;
    }
    if (direction > 0) {
        return std::min(std::max(volume, 0) + kVolumeStep, 100);
    }
    return volume;
}

void setTitleChildDigit(TitleInf* title, int32_t slot, int32_t child, int32_t image, bool visible) {
    AnmVmId id = getTitleChildId(title, slot, child);
    AnmVmInf* vm = getVmById(id);
    if (vm == nullptr) {
        return;
    }
    setVmSprite(vm, image);
    if (visible) {
        showVmById(&id);
    } else {
        hideVmById(&id);
    }
}

void applyVolume(TitleInf* title) {
    setSoundVolumes(g_config.m_musicVolume, g_config.m_seVolume);
    queueBgmCommand(BGM_CMD_APPLY_VOLUME, 0, kSetVolumeName);
    showVolume(title, kMusicDigits, g_config.m_musicVolume);
    showVolume(title, kSeDigits, g_config.m_seVolume);
}

// The cursor's own row is skipped, since highlightCursor has marked it. With the cursor at 2,
// children 23, 24, 28 and 29 get the "above" interrupt and 26, 27, 31 and 32 the "below" one.
void refreshOptionRows(TitleInf* title) {
    const int32_t cursor = title->m_mainCursor.m_cursor;
    for (int32_t i = 0; i < kOptionItems; ++i) {
        if (i == cursor) {
            continue;
        }
        const int32_t n = i < cursor ? kTitleIntAbove : kTitleIntBelow;
        signalTitleChild(title, kSlotOption, kFirstRowA + i, n);
        signalTitleChild(title, kSlotOption, kFirstRowB + i, n);
    }
    if (cursor > kItemMusic) {
        signalDigits(title, kMusicDigits, kTitleIntAbove);
    }
    // When the cursor is on the sound-effect row neither branch runs, so its digits keep the state
    // of the marked row.
    if (cursor > kItemSe) {
        signalDigits(title, kSeDigits, kTitleIntAbove);
    } else if (cursor == kItemMusic) {
        signalDigits(title, kSeDigits, kTitleIntBelow);
    }
}

int32_t updateOptionMenu(TitleInf* title) {
    switch (title->m_subState) {
    case TITLE_SUB_ENTER:
        enterOptionMenu(title);
        break;
    case TITLE_SUB_OPENING:
        if (title->fromTimer(7)) {
            setTitleSubState(title, TITLE_SUB_CHOOSING);
            highlightCursor(title, kTitleIntMarkOpening);
        }
        break;
    case TITLE_SUB_CHOOSING:
        chooseOption(title);
        break;
    case TITLE_SUB_LEAVING:
        if (title->afterTimer(9)) {
            leaveOptionMenu(title);
        }
        break;
    default:
        break;
    }
    return 1;
}
