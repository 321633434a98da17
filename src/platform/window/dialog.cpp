/*
 * Runs one small modal-style dialog drawn entirely in software: a window is opened, a
 * caller-supplied list of controls is painted into it, and SDL events come back as dialog events.
 * All calls share a single global state holding the window, its font and the captions already
 * drawn, with no lock around it. Controls are not kept between calls, so the caller passes the
 * same list to drawing and to polling for clicks to land on what is shown. If the font cannot be
 * loaded the dialog still works, with bars in place of text.
 */
#include "platform/window/dialog.h"
#include "platform/os/os.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/text/text.h"
#include "platform/window/sdl_window.h"

namespace win {

namespace {

// Used only to centre captions vertically; the size they are drawn at comes from kFontCell.
constexpr int kFontPixels = 14;
// A cell of 16 pixels gives the gothic face about a 14-pixel em.
constexpr int32_t kFontCell = 16;
// Colours are 0xAARRGGBB, but fill() drops the top byte and maps the rest to the window's own
// pixel format.
constexpr Uint32 kBackground = 0xfff0f0f0;
constexpr Uint32 kInk = 0xff000000;
constexpr Uint32 kFrame = 0xff707070;
constexpr Uint32 kFace = 0xffffffff;
constexpr Uint32 kFocus = 0xff3060c0;
constexpr Uint32 kErrorRed = 0xffd03030;

// Only the font frees itself. The window and the caption surfaces are plain pointers that
// closeDialog() must release before this state is overwritten.
struct DialogState {
    SDL_Window* window = nullptr;
    std::unique_ptr<text::Font> font;
    // Captions drawn once, as alpha masks.
    std::map<std::string, SDL_Surface*> captions;
};

DialogState g_dialog;

// The caption as a white-on-transparent surface, made once.
SDL_Surface* captionSurface(const char* caption) {
    if (g_dialog.font == nullptr || caption == nullptr || *caption == '\0') {
        return nullptr;
    }
    // The key is the caption's text, not its address, so equal captions in different buffers share
    // one surface. The null check above has to come first, because a std::string cannot be built
    // from null.
    auto found = g_dialog.captions.find(caption);
    if (found != g_dialog.captions.end()) {
        return found->second;
    }
    // At least one pixel wide, so that text whose pen does not move still gives a valid buffer and
    // surface.
    const int width = std::max(text::textWidthUtf8(*g_dialog.font, caption), 1);
    const int height = g_dialog.font->cellHeight();
    // White text over black: each pixel's grey level is how much the text covers it.
    std::vector<uint8_t> grey(size_t(width) * height * 4, 0);
    const text::Surface target{grey, uint32_t(width), uint32_t(height), uint32_t(width) * 4};
    text::drawTextUtf8(*g_dialog.font, target, 0, 0, 0x00ffffff, caption);
    SDL_Surface* surface =
        SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_ARGB8888);
    // A failure is not remembered, so the next draw of this caption tries again.
    if (surface == nullptr) {
        return nullptr;
    }
    SDL_SetSurfaceBlendMode(surface, SDL_BLENDMODE_BLEND);
    for (int y = 0; y < height; ++y) {
        auto* dst =
            reinterpret_cast<Uint32*>(static_cast<Uint8*>(surface->pixels) + y * surface->pitch);
        for (int x = 0; x < width; ++x) {
            // The blue byte serves as the grey level, since white text gives all three channels
            // the same value. It becomes the alpha and the colour bits stay zero: coverage 200
            // over black blends to 200 and is stored as 0xc8000000. Pixels covered less than half
            // were never written and stay fully transparent.
            dst[x] = Uint32{grey[(size_t(y) * width + x) * 4]} << 24;
        }
    }
    g_dialog.captions.emplace(caption, surface);
    return surface;
}

void fill(SDL_Surface* s, int x, int y, int w, int h, Uint32 colour) {
    SDL_Rect r{x, y, w, h};
    SDL_FillRect(s, &r,
                 SDL_MapRGB(s->format, (colour >> 16) & 0xff, (colour >> 8) & 0xff, colour & 0xff));
}

void frame(SDL_Surface* s, int x, int y, int w, int h, Uint32 colour) {
    fill(s, x, y, w, 1, colour);
    fill(s, x, y + h - 1, w, 1, colour);
    fill(s, x, y, 1, h, colour);
    fill(s, x + w - 1, y, 1, h, colour);
}

// A filled disc of diameter size with its top-left corner at (x, y).
void disc(SDL_Surface* s, int x, int y, int size, Uint32 colour) {
    const float r = size / 2.0f;
    for (int row = 0; row < size; ++row) {
        // Measured at the middle of the row, which keeps the root's argument positive. For size
        // 13, row 0 has dy = -6 and a root of 2.5, so half is 3 and the row is 6 pixels starting
        // at x + 3.
        float dy = row + 0.5f - r;
        int half = static_cast<int>(SDL_sqrtf(r * r - dy * dy) + 0.5f);
        fill(s, x + size / 2 - half, y + row, 2 * half, 1, colour);
    }
}

// Draws the caption in black at (x, y); without a font, a grey bar stands for it.
void text(SDL_Surface* s, const char* caption, int x, int y) {
    SDL_Surface* mask = captionSurface(caption);
    if (mask == nullptr) {
        // Dividing the byte count by three approximates the characters of Japanese UTF-8 text: 12
        // bytes give a bar of 8 * 5 = 40 pixels.
        fill(s, x, y + 4, 8 * static_cast<int>(SDL_strlen(caption) / 3 + 1), 6, kFrame);
        return;
    }
    // The modulation touches only the colour channels, so the coverage held in alpha still drives
    // the blend.
    SDL_SetSurfaceColorMod(mask, 0, 0, 0);
    // A local rectangle, because SDL_BlitSurface writes the clipped result back into it.
    SDL_Rect dst{x, y, mask->w, mask->h};
    SDL_BlitSurface(mask, nullptr, s, &dst);
}

} // namespace

bool openDialog(const char* caption, int32_t width, int32_t height) {
    // One dialog at a time: an earlier one is gone even if the new window then fails to open.
    closeDialog();
    // Drawn in memory and put on screen as it is: a GL-backed surface would make SDL build the
    // window a second time, and what was sent to the first one would be lost.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    g_dialog.window = SDL_CreateWindow(caption, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                       width, height, SDL_WINDOW_SHOWN);
    if (g_dialog.window == nullptr) {
        os::reportError("dialog: %s", SDL_GetError());
        return false;
    }
    // A null font is accepted here. The text:: prefix still means the namespace despite the
    // function text() above, since lookup before :: ignores functions.
    g_dialog.font = text::createFont({"ＭＳ ゴシック", kFontCell});
    SDL_RaiseWindow(g_dialog.window);
    return true;
}

// Resizing invalidates the window's surface and repaints nothing, so drawDialog() has to follow.
void setDialogSize(int32_t width, int32_t height) {
    if (g_dialog.window != nullptr) {
        SDL_SetWindowSize(g_dialog.window, width, height);
        SDL_SetWindowPosition(g_dialog.window, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
    }
}

// Harmless when nothing is open. The captions go together with the font they were drawn with, and
// the final assignment destroys that font and nulls the window, which is what dialogOpen() tests.
void closeDialog() {
    for (auto& [name, surface] : g_dialog.captions) {
        SDL_FreeSurface(surface);
    }
    g_dialog.captions.clear();
    if (g_dialog.window != nullptr) {
        SDL_DestroyWindow(g_dialog.window);
    }
    g_dialog = DialogState{};
}

bool dialogOpen() {
    return g_dialog.window != nullptr;
}

bool dialogHasFont() {
    return g_dialog.font != nullptr;
}

int32_t dialogTextWidth(std::string_view utf8) {
    if (g_dialog.font == nullptr) {
        // Half a cell for each code point, so layout still gets a plausible width; this also
        // applies before a dialog is opened.
        return 8 * static_cast<int32_t>(text::decodeUtf8(utf8).size());
    }
    return text::textWidthUtf8(*g_dialog.font, utf8);
}

int32_t dialogLineHeight() {
    return kFontCell;
}

void drawDialog(std::span<const DialogControl> controls, int32_t focusId) {
    // Fetched anew on every draw, because a surface kept from before a resize would no longer be
    // valid.
    SDL_Surface* s = g_dialog.window != nullptr ? SDL_GetWindowSurface(g_dialog.window) : nullptr;
    if (s == nullptr) {
        return;
    }
    fill(s, 0, 0, s->w, s->h, kBackground);
    for (const DialogControl& c : controls) {
        const int midY = c.y + c.height / 2;
        switch (c.kind) {
        case DialogControlKind::Text:
            text(s, c.caption, c.x, c.y);
            break;
        case DialogControlKind::Radio:
        case DialogControlKind::Check: {
            const int box = 13;
            const int by = midY - box / 2;
            if (c.kind == DialogControlKind::Radio) {
                // Discs are filled, so the ring comes from painting a smaller one on top: 13
                // pixels in grey, 11 in white, then 7 in black for the mark. The order matters.
                disc(s, c.x, by, box, kFrame);
                disc(s, c.x + 1, by + 1, box - 2, kFace);
                if (c.checked) {
                    disc(s, c.x + 3, by + 3, box - 6, kInk);
                }
            } else {
                fill(s, c.x, by, box, box, kFace);
                frame(s, c.x, by, box, box, kFrame);
                if (c.checked) {
                    fill(s, c.x + 3, by + 3, box - 6, box - 6, kInk);
                }
            }
            text(s, c.caption, c.x + box + 6, midY - kFontPixels / 2 - 2);
            break;
        }
        case DialogControlKind::ErrorIcon: {
            disc(s, c.x, c.y, c.width, kErrorRed);
            // The cross: two diagonals a few pixels thick, inside the disc.
            const int inset = c.width / 4;
            const int length = c.width - 2 * inset;
            const int thick = std::max(2, c.width / 10);
            for (int i = 0; i < length; ++i) {
                // The two strokes mirror each other. With width 32, inset is 8 and thick is 3, so
                // the first row covers columns 7 to 9 here and 22 to 24 below.
                fill(s, c.x + inset + i - thick / 2, c.y + inset + i, thick, 1, kFace);
                fill(s, c.x + c.width - inset - i - thick / 2 - 1, c.y + inset + i, thick, 1,
                     kFace);
            }
            break;
        }
        case DialogControlKind::Button: {
            fill(s, c.x, c.y, c.width, c.height, kFace);
            frame(s, c.x, c.y, c.width, c.height, kInk);
            SDL_Surface* mask = captionSurface(c.caption);
            // Without a mask, half the button's width is assumed, which only places the fallback
            // bar.
            int tw = mask != nullptr ? mask->w : c.width / 2;
            text(s, c.caption, c.x + (c.width - tw) / 2, midY - kFontPixels / 2 - 2);
            break;
        }
        }
        if (c.id == focusId && c.kind != DialogControlKind::Text &&
            c.kind != DialogControlKind::ErrorIcon) {
            // Lies outside the control by 3 pixels at the sides and 2 above and below, so
            // neighbours need that much room.
            frame(s, c.x - 3, c.y - 2, c.width + 6, c.height + 4, kFocus);
        }
    }
    SDL_UpdateWindowSurface(g_dialog.window);
}

// Gives at most one event a call and leaves the rest queued, so callers repeat until it returns
// false. Events with no meaning here are taken off the queue and dropped; out->type is set only
// when the result is true.
bool pollDialogEvent(std::span<const DialogControl> controls, DialogEvent* out) {
    // A player or a session manager ending the program ends the dialog as well.
    if (takeCloseRequest() || terminationSignalled()) {
        out->type = DialogEventType::Close;
        out->id = 0;
        return true;
    }
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        out->id = 0;
        switch (e.type) {
        case SDL_QUIT:
            out->type = DialogEventType::Close;
            return true;
        case SDL_WINDOWEVENT:
            if (e.window.event == SDL_WINDOWEVENT_CLOSE) {
                out->type = DialogEventType::Close;
                return true;
            }
            break;
        // Key repeats are not filtered out, so a held arrow key keeps producing events.
        case SDL_KEYDOWN:
            switch (e.key.keysym.sym) {
            case SDLK_ESCAPE:
                out->type = DialogEventType::Close;
                return true;
            case SDLK_UP:
                out->type = DialogEventType::Up;
                return true;
            case SDLK_DOWN:
                out->type = DialogEventType::Down;
                return true;
            case SDLK_RETURN:
            case SDLK_KP_ENTER:
                out->type = DialogEventType::Enter;
                return true;
            case SDLK_SPACE:
                out->type = DialogEventType::Space;
                return true;
            case SDLK_TAB:
                out->type = DialogEventType::Tab;
                return true;
            default:
                break;
            }
            break;
        case SDL_MOUSEBUTTONDOWN:
            if (e.button.button != SDL_BUTTON_LEFT) {
                break;
            }
            // The whole control rectangle counts, caption included, not just the 13-pixel box.
            // Right and bottom edges are exclusive, and the first match in list order wins.
            for (const DialogControl& c : controls) {
                if ((c.kind == DialogControlKind::Radio || c.kind == DialogControlKind::Check ||
                     c.kind == DialogControlKind::Button) &&
                    e.button.x >= c.x && e.button.x < c.x + c.width && e.button.y >= c.y &&
                    e.button.y < c.y + c.height) {
                    out->type = DialogEventType::Clicked;
                    out->id = c.id;
                    return true;
                }
            }
            break;
        default:
            break;
        }
    }
    return false;
}

} // namespace win
