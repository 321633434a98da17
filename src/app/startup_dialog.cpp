/*
 * Runs the start-up dialog as a loop that draws the controls, polls the pad and drains the
 * window's events until the dialog is closed. The choices sit in a StartupDialogInf, filled from
 * g_config before the loop and written back only on starting, so cancelling leaves the
 * configuration as it was. The outcome travels in two window flags: starting clears both,
 * cancelling sets the cancelled one, and runStartupDialog turns them into its result.
 */
#include "app/startup_dialog.h"

#include <iterator>

#include "app/app.h"
#include "core/files/config.h"
#include "core/input/input.h"
#include "core/log/log.h"
#include "platform/os/os.h"
#include "platform/window/dialog.h"

namespace {

constexpr int32_t kTextId = 0;
constexpr int32_t kDialogWidth = 300;
constexpr int32_t kDialogHeight = 206;

// Acts as the start button: the configuration from the controls, and the dialog closes.
void startGame(const StartupDialogInf& dialog) {
    readStartupDlg(dialog);
    g_window.g_windowFlags &= ~(WINDOW_DIALOG_CANCELLED | WINDOW_DIALOG_OPEN);
    win::closeDialog();
}

void cancelDialog() {
    // Only a dialog that still counts as open becomes cancelled; once startGame has cleared the
    // flag, a cancel no longer changes the outcome.
    if ((g_window.g_windowFlags & WINDOW_DIALOG_OPEN) != 0) {
        g_window.g_windowFlags =
            (g_window.g_windowFlags & ~WINDOW_DIALOG_OPEN) | WINDOW_DIALOG_CANCELLED;
    }
    win::closeDialog();
}

void toggle(StartupDialogInf* dialog, int32_t id) {
    if (id == IDC_FULLSCREEN) {
        dialog->m_fullscreen = !dialog->m_fullscreen;
    } else if (id == IDC_ASK_EVERY_START) {
        dialog->m_askEveryStart = !dialog->m_askEveryStart;
    }
}

} // namespace

void startupDlgProc(StartupDialogInf* dialog) {
    dialog->m_askEveryStart = (g_config.m_optionFlags & OPTION_ASK_AT_START) != 0;
    const int32_t mode = g_config.m_screenMode;
    // Modes 0 to 2 are the three sizes in fullscreen and 3 to 5 the same sizes in a window, so the
    // remainder picks the size: mode 4 gives 1, the 960 button. A mode out of range checks no
    // button.
    dialog->m_sizeRadio = mode >= 0 && mode < 6 ? IDC_SIZE_640 + mode % 3 : 0;
    dialog->m_fullscreen = isFullscreenMode(mode);
    g_window.g_windowFlags =
        (g_window.g_windowFlags & ~WINDOW_DIALOG_CANCELLED) | WINDOW_DIALOG_OPEN;
}

void readStartupDlg(const StartupDialogInf& dialog) {
    if (dialog.m_askEveryStart) {
        g_config.m_optionFlags |= OPTION_ASK_AT_START;
    } else {
        g_config.m_optionFlags &= ~OPTION_ASK_AT_START;
    }
    // With no button checked the screen mode stays as it was, and the fullscreen box then has no
    // effect.
    if (dialog.m_sizeRadio >= IDC_SIZE_640 && dialog.m_sizeRadio <= IDC_SIZE_1280) {
        const int32_t index = dialog.m_sizeRadio - IDC_SIZE_640;
        // The reverse of startupDlgProc: 1280 has index 2, so it is stored as 2 in fullscreen and
        // 5 in a window.
        g_config.m_screenMode = static_cast<uint8_t>(dialog.m_fullscreen ? index : index + 3);
    }
}

int32_t nextSizeRadio(int32_t id, bool down) {
    // With none checked the step starts from 640: down gives 960, up gives 1280.
    if (id < IDC_SIZE_640 || id > IDC_SIZE_1280) {
        id = IDC_SIZE_640;
    }
    const int32_t index = id - IDC_SIZE_640;
    // Adding 2 modulo 3 is one step back without a negative index: from 640, index 0 becomes 2,
    // which is 1280.
    return IDC_SIZE_640 + (down ? (index + 1) % 3 : (index + 2) % 3);
}

int32_t runStartupDialog() {
    StartupDialogInf dialog;
    startupDlgProc(&dialog);
    if (!win::openDialog("QxenoKivalune", kDialogWidth, kDialogHeight)) {
        // Without a dialog the game starts as configured.
        logPrintf(&g_log, "error : start-up dialog cannot be shown\r\n");
        g_window.g_windowFlags &= ~(WINDOW_DIALOG_CANCELLED | WINDOW_DIALOG_OPEN);
        return 0;
    }
    // The start button has the focus at first, so Space alone starts the game.
    int32_t focus = IDC_START;
    static constexpr int32_t kFocusOrder[] = {IDC_SIZE_640, IDC_FULLSCREEN, IDC_ASK_EVERY_START,
                                              IDC_START};
    while (win::dialogOpen()) {
        using win::DialogControlKind;
        const bool radioFocus = focus >= IDC_SIZE_640 && focus <= IDC_SIZE_1280;
        // Built anew on each pass, because the checked states are copied in and would otherwise go
        // stale.
        const win::DialogControl controls[] = {
            {kTextId, DialogControlKind::Text, "解像度を選択してください", 16, 12, 268, 18},
            {IDC_SIZE_640, DialogControlKind::Radio, "640×480", 32, 38, 200, 22,
             dialog.m_sizeRadio == IDC_SIZE_640},
            {IDC_SIZE_960, DialogControlKind::Radio, "960×720", 32, 60, 200, 22,
             dialog.m_sizeRadio == IDC_SIZE_960},
            {IDC_SIZE_1280, DialogControlKind::Radio, "1280×960 （推奨）", 32, 82, 200, 22,
             dialog.m_sizeRadio == IDC_SIZE_1280},
            {IDC_FULLSCREEN, DialogControlKind::Check, "フルスクリーンで起動する", 16, 112, 260, 22,
             dialog.m_fullscreen},
            {IDC_ASK_EVERY_START, DialogControlKind::Check, "起動時に毎回訊ねる", 16, 134, 260, 22,
             dialog.m_askEveryStart},
            {IDC_START, DialogControlKind::Button, "ゲーム起動", 176, 166, 108, 28},
        };
        // The three radio buttons share one focus, drawn on the checked one, so it follows when
        // the pad or the arrow keys change the size.
        win::drawDialog(controls, radioFocus ? dialog.m_sizeRadio : focus);

        // The pads work the dialog too: shot starts, up and down pick the size.
        storeInputWord(pollXInput(pollJoystick(0)));
        const uint32_t pressed = g_inputState.m_pressed;
        if ((pressed & INPUT_SHOT) != 0) {
            startGame(dialog);
            break;
        }
        if ((pressed & (INPUT_UP | INPUT_DOWN)) != 0) {
            dialog.m_sizeRadio = nextSizeRadio(dialog.m_sizeRadio, (pressed & INPUT_DOWN) != 0);
        }

        win::DialogEvent event;
        // The dialog is tested before each event because handling one can close it, and those left
        // in the queue must not be acted on then.
        while (win::dialogOpen() && win::pollDialogEvent(controls, &event)) {
            switch (event.type) {
            case win::DialogEventType::Close:
                cancelDialog();
                break;
            case win::DialogEventType::Clicked:
                if (event.id >= IDC_SIZE_640 && event.id <= IDC_SIZE_1280) {
                    dialog.m_sizeRadio = event.id;
                    focus = event.id;
                } else if (event.id == IDC_START) {
                    startGame(dialog);
                } else {
                    toggle(&dialog, event.id);
                    focus = event.id;
                }
                break;
            case win::DialogEventType::Enter:
                startGame(dialog);
                break;
            case win::DialogEventType::Up:
            case win::DialogEventType::Down:
                dialog.m_sizeRadio =
                    nextSizeRadio(dialog.m_sizeRadio, event.type == win::DialogEventType::Down);
                break;
            case win::DialogEventType::Space:
                if (focus == IDC_START) {
                    startGame(dialog);
                } else {
                    // With the focus on a radio button this does nothing, since toggle knows only
                    // the two check boxes.
                    toggle(&dialog, focus);
                }
                break;
            case win::DialogEventType::Tab: {
                // The radio buttons count as one stop: from 960 the search finds entry 0 and Tab
                // goes on to the fullscreen box. From the start button, entry 3, the remainder
                // wraps round to the sizes.
                const int32_t current = radioFocus ? IDC_SIZE_640 : focus;
                size_t i = 0;
                while (i < std::size(kFocusOrder) && kFocusOrder[i] != current) {
                    ++i;
                }
                focus = kFocusOrder[(i + 1) % std::size(kFocusOrder)];
                break;
            }
            case win::DialogEventType::None:
                break;
            }
        }
        os::sleepMs(6);
    }
    // An open flag still set means the window went away without a start or a cancel, which counts
    // as closed.
    return (g_window.g_windowFlags & (WINDOW_DIALOG_CANCELLED | WINDOW_DIALOG_OPEN)) != 0 ? 1 : 0;
}
