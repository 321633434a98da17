// The option menu and the key configuration: volumes that reach the sound module and the
// configuration, and pad buttons read from a virtual pad that play then maps.
#include <algorithm>
#include <memory>

#include "anm/anm_manager.h"
#include "core/app/system.h"
#include "core/files/config.h"
#include "core/input/input.h"
#include "platform/input/input.h"
#include "platform/input/virtual_pad.h"
#include "title_fixture.h"

namespace {

TEST(TitleVolume, StepsByFiveWithinZeroToAHundred) {
    struct Case {
        int32_t volume;
        int32_t direction;
        int32_t expected;
    };
    // The ends are clamped: 3 - 5 gives 0 and 97 + 5 gives 100, while a volume already at an end
    // stays there.
    const Case cases[] = {{3, -1, 0},   {0, -1, 0},   {95, 1, 100}, {100, 1, 100},
                          {50, -1, 45}, {97, 1, 100}, {5, -1, 0},   {0, 1, 5}};
    for (const Case& c : cases) {
        EXPECT_EQ(stepVolume(c.volume, c.direction), c.expected)
            << c.volume << " stepped " << c.direction;
    }
}

class TitleOptionsTest : public TitleTest {
protected:
    void openOptions() {
        pick(TITLE_MAIN_MENU, 7);
        reach(TITLE_OPTION, 2);
    }
    // The key configuration is reached through item 2 of the option menu, so the option menu has
    // to be open first.
    void openKeyConfig() {
        openOptions();
        moveTo(2);
        frame(INPUT_SHOT);
        reach(TITLE_KEY_CONFIG, 2);
    }
    const AnmVmInf* child(int32_t slot, int32_t script) {
        // Null when the child is gone, which the callers turn into "gone" so that a failed check
        // stays readable.
        return getVmById(getTitleChildId(title, slot, script));
    }
    // The digits shown in one layer of a volume, hundreds first; '-' for a hidden one.
    std::string shownDigits(int32_t first, int32_t firstImage) {
        // firstImage is the sprite of the digit 0, so sprite 47 with a first image of 42 reads as
        // '5'. A digit counts as shown only with both flags set; one of them alone gives '-'.
        std::string s;
        for (int32_t k = 0; k < 3; ++k) {
            const AnmVmInf* vm = child(1, first + k);
            if (vm == nullptr) {
                return "gone";
            }
            s += (vm->m_drawFlags & (DRAW_VISIBLE | DRAW_SHOWN)) != (DRAW_VISIBLE | DRAW_SHOWN)
                     ? '-'
                     : static_cast<char>('0' + vm->m_spriteIndex - firstImage);
        }
        return s;
    }
    bool queued(const std::string& command) {
        // Compares the whole command, not a part of it.
        return std::find(bgmCommands.begin(), bgmCommands.end(), command) != bgmCommands.end();
    }
    int32_t count(int32_t se) {
        return static_cast<int32_t>(std::count(soundLog.begin(), soundLog.end(), se));
    }
};

TEST_F(TitleOptionsTest, VolumesShowOnlyTheirSignificantDigitsInBothLayers) {
    struct Case {
        uint8_t volume;
        const char* shown;
    };
    for (const Case& c : {Case{5, "--5"}, Case{10, "-10"}, Case{99, "-99"}, Case{100, "100"}}) {
        // Both volumes get the same value before the menu opens, so all four groups of digits must
        // read alike: scripts 33 and 41 count their images from 42, scripts 37 and 45 from 53.
        g_config.m_musicVolume = c.volume;
        g_config.m_seVolume = c.volume;
        openOptions();
        EXPECT_EQ(shownDigits(33, 42), c.shown) << int{c.volume};
        EXPECT_EQ(shownDigits(37, 53), c.shown) << int{c.volume};
        EXPECT_EQ(shownDigits(41, 42), c.shown) << int{c.volume};
        EXPECT_EQ(shownDigits(45, 53), c.shown) << int{c.volume};
        // Two cancels are needed: the first only moves the cursor to quit, the second leaves. The
        // menu is then opened anew for the next value.
        frame(INPUT_BOMB);
        frame(INPUT_BOMB);
        reach(TITLE_MAIN_MENU, 2);
    }
}

TEST_F(TitleOptionsTest, LeftAndRightSetTheVolumesAndTheSoundModuleFollows) {
    g_config.m_musicVolume = 3; // not a step of 5: written by hand into the file
    openOptions();
    // Drops what opening the menu queued, so the command found below comes from the press.
    bgmCommands.clear();
    // 3 - 5 is clamped to 0. The zero is still shown as one digit, "--0", and not as an empty
    // number.
    frame(INPUT_LEFT);
    EXPECT_EQ(g_config.m_musicVolume, 0);
    EXPECT_EQ(musicVolume, 0);
    EXPECT_TRUE(queued("8 SetVol"));
    EXPECT_EQ(shownDigits(33, 42), "--0");
    // Two presses from 0 give 5 and then 10.
    frame(INPUT_RIGHT);
    frame(INPUT_RIGHT);
    EXPECT_EQ(g_config.m_musicVolume, 10);
    // Moves to the effect volume, which one step takes from 80 to 75.
    frame(INPUT_DOWN);
    frame(INPUT_LEFT);
    EXPECT_EQ(g_config.m_seVolume, 75);
    EXPECT_EQ(seVolume, 75);
    EXPECT_EQ(shownDigits(41, 42), "-75");
    // On the effect volume a sample plays every 60 frames.
    soundLog.clear();
    // 120 frames hold two periods of 60, so exactly two samples are expected. The log was emptied
    // first to leave out any sound of the step itself.
    for (int32_t i = 0; i < 120; ++i) {
        frame();
    }
    EXPECT_EQ(count(2), 2);
    // Left and right elsewhere change nothing.
    frame(INPUT_DOWN);
    frame(INPUT_RIGHT);
    EXPECT_EQ(g_config.m_musicVolume, 10);
    EXPECT_EQ(g_config.m_seVolume, 75);
}

TEST_F(TitleOptionsTest, DefaultsSetBothVolumesAndTheOptionByteAndKeepTheCursor) {
    // All three start away from their defaults, so each check below proves that the value was
    // written.
    g_config.m_musicVolume = 20;
    g_config.m_seVolume = 35;
    g_config.m_optionByte36 = 1;
    openOptions();
    moveTo(3);
    frame(INPUT_SHOT);
    EXPECT_EQ(g_config.m_musicVolume, 100);
    EXPECT_EQ(g_config.m_seVolume, 80);
    EXPECT_EQ(g_config.m_optionByte36, 0);
    EXPECT_EQ(musicVolume, 100);
    EXPECT_EQ(seVolume, 80);
    // The menu stays open on the same item, and the digits follow at once without it being opened
    // again.
    EXPECT_EQ(title->m_mainCursor.m_cursor, 3);
    EXPECT_EQ(title->m_subState, 2);
    EXPECT_EQ(shownDigits(33, 42), "100");
    EXPECT_EQ(shownDigits(41, 42), "-80");
}

TEST_F(TitleOptionsTest, CancelGoesToQuitThenBackToTheMainMenuOnItsOwnItem) {
    openOptions();
    // Leaves the first item, so that the jump to quit at item 4 starts from the middle of the
    // list.
    frame(INPUT_DOWN);
    // Pause works as cancel here: away from quit it only moves the cursor there and the menu keeps
    // running. The cancel after it, on quit itself, closes the menu.
    frame(INPUT_PAUSE);
    EXPECT_EQ(title->m_mainCursor.m_cursor, 4);
    EXPECT_EQ(title->m_subState, 2);
    frame(INPUT_BOMB);
    EXPECT_EQ(title->m_subState, 4);
    reach(TITLE_MAIN_MENU, 2);
    EXPECT_EQ(title->m_mainCursor.m_cursor, 7);
    EXPECT_EQ(title->m_mainCursor.m_depth, 0);
}

TEST(TitleKeyConfig, AssigningAButtonSwapsWithItsOwnerAndPlaysOnce) {
    struct Case {
        const char* what;
        int32_t function;
        int32_t button;
        int16_t expected[4];
        int32_t sounds;
    };
    // Each case starts from buttons 0, 1, 2, 3. Giving shot button 1 hands bomb the old button 0,
    // so no two functions share a button. A button without an owner just replaces the old one, and
    // choosing the same button again changes nothing and makes no sound.
    const Case cases[] = {
        {"the same button", 0, 0, {0, 1, 2, 3}, 0},
        {"a free button", 2, 9, {0, 1, 9, 3}, 1},
        {"bomb's button to shot", 0, 1, {1, 0, 2, 3}, 1},
        {"none taken by pause", 3, 30, {0, 1, 2, 30}, 1},
    };
    for (const Case& c : cases) {
        // Empties the sound requests between cases, since the count below goes over all of them.
        resetSoundForTest();
        TitleInf title;
        const int16_t start[4] = {0, 1, 2, 3};
        std::copy_n(start, 4, title.m_keyWork);
        assignPadButton(&title, c.function, c.button);
        EXPECT_TRUE(std::equal(c.expected, c.expected + 4, title.m_keyWork)) << c.what;
        int32_t played = 0;
        for (const auto& r : g_soundManager.m_requests) {
            played += r.m_id == seNumber(SeId::Confirm) ? 1 : 0;
        }
        EXPECT_EQ(played, c.sounds) << c.what;
    }
    // Leaves no request of the last case behind for the tests that follow.
    resetSoundForTest();
}

class TitleKeyConfigTest : public TitleOptionsTest {
protected:
    void SetUp() override {
        TitleOptionsTest::SetUp();
        ASSERT_TRUE(input::init());
    }
    void TearDown() override {
        // The pads go first and the module is updated once more while it still runs, so it sees
        // them leave before it is shut down.
        pads.clear();
        input::update();
        resetInputForTest();
        input::shutdown();
        TitleOptionsTest::TearDown();
    }
    input::VirtualPad& plugIn(input::VirtualPad::Kind kind) {
        auto pad = input::VirtualPad::plugIn(kind);
        if (pad == nullptr) {
            ADD_FAILURE() << "no virtual pad";
            // The function returns a reference and has nothing to refer to without a pad, so the
            // run ends here after the failure is recorded.
            std::abort();
        }
        pads.push_back(std::move(pad));
        // Lets the module find the new pad before a test reads from it.
        input::update();
        return *pads.back();
    }
    // A frame as the game runs it: the devices polled into the system input first.
    void padFrame() {
        (void)pollInput();
        // Newly pressed buttons are passed apart from those held since an earlier frame, hence the
        // mask that takes them out of the current ones.
        const uint32_t pressed = g_inputState.m_pressed;
        frame(pressed, g_inputState.m_current & ~pressed);
    }
    std::string shownNumber(int32_t function) {
        std::string s;
        for (int32_t d = 0; d < 2; ++d) {
            // Each function has two digits in a row, starting at script 61: function 1 uses 63 and
            // 64, and button 12 reads "12".
            const AnmVmInf* vm = child(2, 61 + 2 * function + d);
            if (vm == nullptr) {
                return "gone";
            }
            s += (vm->m_drawFlags & (DRAW_VISIBLE | DRAW_SHOWN)) != (DRAW_VISIBLE | DRAW_SHOWN)
                     ? '-'
                     : static_cast<char>('0' + vm->m_spriteIndex - 42);
        }
        return s;
    }

    // Owns the pads for the length of the test; the references handed out by plugIn are valid
    // until TearDown clears the list.
    std::vector<std::unique_ptr<input::VirtualPad>> pads;
};

TEST_F(TitleKeyConfigTest, AButtonHeldForTenFramesIsAssignedOnceAndNotOnTheLastTwoItems) {
    input::VirtualPad& stick = plugIn(input::VirtualPad::Kind::Joystick);
    openKeyConfig();
    EXPECT_EQ(shownNumber(0), "00");
    // Sent straight to the title, not through the pad, so no button can be assigned by the move
    // itself.
    frame(INPUT_DOWN); // bomb
    soundLog.clear();
    stick.setButton(12, true);
    // The button stays down throughout; one confirm sound in ten frames shows that holding it does
    // not assign it again.
    for (int32_t i = 0; i < 10; ++i) {
        padFrame();
    }
    EXPECT_EQ(title->m_keyWork[1], 12);
    EXPECT_EQ(count(seNumber(SeId::Confirm)), 1);
    EXPECT_EQ(shownNumber(1), "12");
    stick.setButton(12, false);
    padFrame();
    // Items 4 and 5 are not functions, so button 20 pressed there must leave the assignments as
    // they are.
    for (int32_t item : {4, 5}) {
        moveTo(item);
        stick.setButton(20, true);
        for (int32_t i = 0; i < 3; ++i) {
            padFrame();
        }
        stick.setButton(20, false);
        padFrame();
        EXPECT_EQ(title->m_keyWork[0], 0);
        EXPECT_EQ(title->m_keyWork[1], 12);
    }
}

TEST_F(TitleKeyConfigTest, CancelOnBackDiscardsAndConfirmSavesButtonsThatShootAtOnce) {
    input::VirtualPad& pad = plugIn(input::VirtualPad::Kind::Controller);
    openKeyConfig();
    pad.setXButton(input::XPAD_Y, true); // button 3, pause's
    padFrame();
    pad.setXButton(input::XPAD_Y, false);
    padFrame();
    // The cursor is on shot, so button 3 goes there and pause receives shot's old button 0.
    EXPECT_EQ(title->m_keyWork[0], 3);
    EXPECT_EQ(title->m_keyWork[3], 0);
    moveTo(5);
    frame(INPUT_BOMB);
    reach(TITLE_OPTION, 2);
    // The swap lived only in the working copy m_keyWork, so cancelling leaves the map used in play
    // untouched.
    EXPECT_EQ(g_keyMap, kDefaultKeyMap);

    moveTo(2);
    frame(INPUT_SHOT);
    reach(TITLE_KEY_CONFIG, 2);
    // Opening the menu again fills the working copy from the map, and the discarded swap is gone.
    EXPECT_EQ(title->m_keyWork[0], 0);
    pad.setXButton(input::XPAD_Y, true);
    padFrame();
    pad.setXButton(input::XPAD_Y, false);
    padFrame();
    // Confirm on a function's own row does nothing.
    frame(INPUT_SHOT);
    EXPECT_EQ(title->m_subState, 2);
    moveTo(5);
    frame(INPUT_SHOT);
    // Confirm on item 5 copies the working buttons both to the map used in play and to the
    // configuration, and the two must agree.
    EXPECT_EQ(g_keyMap[0], 3);
    EXPECT_EQ(g_keyMap[3], 0);
    EXPECT_TRUE(std::equal(g_keyMap.begin(), g_keyMap.end(), g_config.m_padKeyMap));
    reach(TITLE_OPTION, 2);
    EXPECT_EQ(title->m_mainCursor.m_depth, 1);

    pad.setXButton(input::XPAD_Y, true);
    // The module has to take in the new button state before pollInput maps it. Y now gives shot,
    // and A must no longer do so.
    input::update();
    EXPECT_NE(pollInput() & INPUT_SHOT, 0u);
    pad.setXButton(input::XPAD_Y, false);
    pad.setXButton(input::XPAD_A, true);
    input::update();
    EXPECT_EQ(pollInput() & INPUT_SHOT, 0u);
}

TEST_F(TitleKeyConfigTest, ALostDirectPadReadsAsNoButtonsWithoutWaiting) {
    // Held here and not in the fixture's list, so that the test can unplug it on its own.
    auto stick = input::VirtualPad::plugIn(input::VirtualPad::Kind::Joystick);
    ASSERT_NE(stick, nullptr);
    // The stick has to be known to the module before it can be opened as the direct pad.
    input::update();
    ASSERT_TRUE(input::openDirectPad());
    g_runtimeFlags |= RUNTIME_DIRECT_PAD;
    stick->setButton(4, true);
    input::update();
    KeyConfigPadInf pads;
    readKeyConfigPads(&pads);
    EXPECT_EQ(pads.m_raw[4], 0x80);
    stick.reset();
    input::update();
    // Reads into the same buffer, which still holds 0x80 for button 4, so the zeros show that the
    // failed read clears it and does not leave the old state.
    readKeyConfigPads(&pads);
    EXPECT_TRUE(
        std::all_of(pads.m_raw.begin(), pads.m_raw.end(), [](uint8_t b) { return b == 0; }));
    // The flag is global and was set by hand, so it is taken back by hand before the pad is
    // released.
    g_runtimeFlags &= ~RUNTIME_DIRECT_PAD;
    input::releaseDirectPad();
}

} // namespace
