/*
 * Shows a text in a small window with an error icon and an OK button, and returns once it is
 * answered or closed. The text is first cut into lines that fit the desktop, each measured through
 * a width function the caller passes in, so the wrapping itself needs no window. The measured
 * lines then set the window's final size, and a loop redraws the controls and takes input until
 * something closes the box. Video is stopped at the end only if it was started here.
 */
#include "platform/window/error_box.h"

#include <SDL.h>

#include <algorithm>

#include "platform/os/os.h"
#include "platform/window/dialog.h"
#include "platform/window/sdl_window.h"

namespace win {

namespace {

constexpr int32_t kMargin = 16;
constexpr int32_t kIconSize = 32;
constexpr int32_t kTextX = kMargin + kIconSize + 12;
constexpr int32_t kButtonWidth = 88;
constexpr int32_t kButtonHeight = 26;
constexpr int32_t kMinWidth = 240;
constexpr int32_t kOkId = 1;
// What the desktop around the box keeps free.
constexpr int32_t kDesktopMargin = 64;

// UTF-8 continuation bytes have 10 as their top two bits: 0xe3 & 0xc0 is 0xc0 and starts a
// character, 0x81 & 0xc0 is 0x80 and does not.
bool startsCharacter(char c) {
    return (static_cast<uint8_t>(c) & 0xc0) != 0x80;
}

// The byte length of the longest start of the line that fits, at least one character.
size_t fittingLength(std::string_view line, int32_t maxWidth,
                     const std::function<int32_t(std::string_view)>& width) {
    // Offsets just past each character, the only places a cut may fall. The line must not be
    // empty, or ends.size() - 1 below would wrap around.
    std::vector<size_t> ends;
    for (size_t i = 1; i <= line.size(); ++i) {
        if (i == line.size() || startsCharacter(line[i])) {
            ends.push_back(i);
        }
    }
    // Binary search, which relies on a longer start never being narrower. The first character is
    // accepted unmeasured, so the result is above zero and the caller's loop moves on.
    size_t low = 0;
    size_t high = ends.size() - 1;
    while (low < high) {
        // Rounded up: with low 0 and high 1, rounding down would give mid 0, and low = mid would
        // repeat for ever.
        const size_t mid = (low + high + 1) / 2;
        if (width(line.substr(0, ends[mid])) <= maxWidth) {
            low = mid;
        } else {
            high = mid - 1;
        }
    }
    return ends[low];
}

} // namespace

std::vector<std::string> errorBoxLines(std::string_view text, int32_t maxWidth,
                                       const std::function<int32_t(std::string_view)>& width) {
    std::vector<std::string> lines;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // A line end at the very end of the text adds no line: "a\n" gives one, "a\n\nb" gives
        // three with an empty one between.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        if (line.empty()) {
            lines.emplace_back();
        }
        while (!line.empty()) {
            const size_t length =
                width(line) <= maxWidth ? line.size() : fittingLength(line, maxWidth, width);
            lines.emplace_back(line.substr(0, length));
            line.remove_prefix(length);
        }
    }
    return lines;
}

void runErrorBox(const char* caption, const char* text) {
    // The program is being ended: the text is on standard error already.
    if (terminationSignalled()) {
        return;
    }
    const bool videoWasUp = SDL_WasInit(SDL_INIT_VIDEO) != 0;
    if (!videoWasUp && !startVideoSubsystem()) {
        return;
    }
    SDL_Rect desktop{0, 0, 1024, 768};
    (void)SDL_GetDisplayUsableBounds(0, &desktop);
    // This size is provisional; the final one follows once the text is measured.
    if (openDialog(caption, kMinWidth, 120)) {
        const int32_t lineHeight = dialogLineHeight();
        const int32_t maxTextWidth =
            std::max(kMinWidth, desktop.w - kDesktopMargin) - kTextX - kMargin;
        const std::vector<std::string> lines = errorBoxLines(
            text, maxTextWidth, [](std::string_view line) { return dialogTextWidth(line); });
        int32_t widest = 0;
        for (const std::string& line : lines) {
            widest = std::max(widest, dialogTextWidth(line));
        }
        // As many lines as the desktop holds; Up and Down scroll through the others.
        const int32_t chrome = 2 * kMargin + kButtonHeight + 12;
        // With a desktop height of 768 and lines of 20, (768 - 64 - 70) / 20 gives 31. The upper
        // bound stays at least 1 for an empty text, since clamp needs its bounds in order.
        const int32_t visible =
            std::clamp<int32_t>((desktop.h - kDesktopMargin - chrome) / lineHeight, 1,
                                std::max<int32_t>(1, static_cast<int32_t>(lines.size())));
        const int32_t textHeight = std::max(visible * lineHeight, kIconSize);
        const int32_t width = std::max(kMinWidth, kTextX + widest + kMargin);
        const int32_t height = kMargin + textHeight + 12 + kButtonHeight + kMargin;
        setDialogSize(width, height);
        // The furthest scroll, with the last line at the bottom: 40 lines with 31 visible give 9.
        const int32_t lastFirst = std::max(0, static_cast<int32_t>(lines.size()) - visible);
        int32_t first = 0;
        bool open = true;
        while (open) {
            // Rebuilt on each pass so that scrolling shows; the captions point into lines, which
            // must stay unchanged during the loop.
            std::vector<DialogControl> controls;
            controls.push_back(
                {0, DialogControlKind::ErrorIcon, "", kMargin, kMargin, kIconSize, kIconSize});
            for (int32_t i = 0; i < visible && first + i < static_cast<int32_t>(lines.size());
                 ++i) {
                controls.push_back({0, DialogControlKind::Text, lines[size_t(first + i)].c_str(),
                                    kTextX, kMargin + i * lineHeight, maxTextWidth, lineHeight});
            }
            controls.push_back({kOkId, DialogControlKind::Button, "OK", (width - kButtonWidth) / 2,
                                height - kMargin - kButtonHeight, kButtonWidth, kButtonHeight});
            drawDialog(controls, kOkId);
            DialogEvent event;
            // Testing open first keeps a later click elsewhere from setting it back to true.
            while (open && pollDialogEvent(controls, &event)) {
                switch (event.type) {
                case DialogEventType::Close:
                case DialogEventType::Enter:
                case DialogEventType::Space:
                    open = false;
                    break;
                case DialogEventType::Clicked:
                    open = event.id != kOkId;
                    break;
                case DialogEventType::Up:
                    first = std::max(0, first - 1);
                    break;
                case DialogEventType::Down:
                    first = std::min(lastFirst, first + 1);
                    break;
                case DialogEventType::Tab:
                case DialogEventType::None:
                    break;
                }
            }
            os::sleepMs(10);
        }
        closeDialog();
    }
    if (!videoWasUp) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
}

} // namespace win
