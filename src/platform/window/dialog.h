// A small dialog window of the game's own: text, radio buttons, check boxes and push buttons
// drawn with a Japanese font, driven by the mouse and the keyboard. The caller owns the
// controls' state and redraws them; the window only draws and reports input.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace win {

// ErrorIcon: a red disc with a white cross, width pixels across.
enum class DialogControlKind : int32_t { Text, Radio, Check, Button, ErrorIcon };

struct DialogControl {
    int32_t id = 0;
    DialogControlKind kind = DialogControlKind::Text;
    const char* caption = ""; // UTF-8
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
    bool checked = false;
};

enum class DialogEventType : int32_t {
    None,
    Close,   // the window's close button, Escape, or SIGINT/SIGTERM
    Clicked, // a control was clicked; id says which
    Up,
    Down,
    Enter,
    Space,
    Tab,
};

struct DialogEvent {
    DialogEventType type = DialogEventType::None;
    int32_t id = 0;
};

// Needs the video subsystem (initVideo). False when the window cannot be made.
[[nodiscard]] bool openDialog(const char* caption, int32_t width, int32_t height);
// A new size for the open dialog, centred again.
void setDialogSize(int32_t width, int32_t height);
void closeDialog();
[[nodiscard]] bool dialogOpen();
// Draws the controls; the focused one gets a frame.
void drawDialog(std::span<const DialogControl> controls, int32_t focusId);
// The next input for the dialog; false when none is waiting.
[[nodiscard]] bool pollDialogEvent(std::span<const DialogControl> controls, DialogEvent* out);
// Whether the dialog's captions are drawn with a font (false: only the controls' shapes).
[[nodiscard]] bool dialogHasFont();
// The pixels a caption takes across (an estimate without a font).
[[nodiscard]] int32_t dialogTextWidth(std::string_view utf8);
// The height of a line of captions.
[[nodiscard]] int32_t dialogLineHeight();

} // namespace win
