// The start-up dialog: the screen size, fullscreen and whether to ask at every start.
#pragma once

#include <cstdint>

// Control ids of the dialog.
enum StartupDialogControl : int32_t {
    IDC_ASK_EVERY_START = 202,
    IDC_FULLSCREEN = 203,
    IDC_SIZE_640 = 205,
    IDC_SIZE_960 = 206,
    IDC_SIZE_1280 = 207,
    IDC_START = 208,
};

// What the dialog's controls show.
struct StartupDialogInf {
    int32_t m_sizeRadio = 0; // IDC_SIZE_640..IDC_SIZE_1280, 0 when none is checked
    bool m_fullscreen = false;
    bool m_askEveryStart = false;
};

// Opening: the controls from the configuration; the window flags say the dialog is open.
void startupDlgProc(StartupDialogInf* dialog);
// Play: the configuration from the controls.
void readStartupDlg(const StartupDialogInf& dialog);
// The radio button after id when moving down (or up), wrapping round.
[[nodiscard]] int32_t nextSizeRadio(int32_t id, bool down);

// Shows the dialog until it is started or closed: 0 started, 1 closed.
[[nodiscard]] int32_t runStartupDialog();
