#include "platform/window/dialog.h"
#include "platform/os/os.h"

#include <SDL.h>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdio>
#include <map>
#include <string>

namespace win {

namespace {

constexpr int kFontPixels = 14;
constexpr Uint32 kBackground = 0xfff0f0f0;
constexpr Uint32 kInk = 0xff000000;
constexpr Uint32 kFrame = 0xff707070;
constexpr Uint32 kFace = 0xffffffff;
constexpr Uint32 kFocus = 0xff3060c0;

struct DialogState {
    SDL_Window* window = nullptr;
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    // Captions drawn once, as alpha masks.
    std::map<std::string, SDL_Surface*> captions;
};

DialogState g_dialog;

// The file of a Japanese gothic face; fontconfig picks an installed one.
std::string findJapaneseFont() {
    std::string path;
    if (!FcInit()) {
        return path;
    }
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("IPAGothic:lang=ja"));
    if (pattern == nullptr) {
        return path;
    }
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    if (FcPattern* match = FcFontMatch(nullptr, pattern, &result)) {
        FcChar8* file = nullptr;
        if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file != nullptr) {
            path = reinterpret_cast<const char*>(file);
        }
        FcPatternDestroy(match);
    }
    FcPatternDestroy(pattern);
    return path;
}

void openFont() {
    std::string path = findJapaneseFont();
    if (path.empty() || FT_Init_FreeType(&g_dialog.library) != 0) {
        return;
    }
    if (FT_New_Face(g_dialog.library, path.c_str(), 0, &g_dialog.face) != 0 ||
        FT_Set_Pixel_Sizes(g_dialog.face, 0, kFontPixels) != 0) {
        g_dialog.face = nullptr;
    }
}

// The next code point of a UTF-8 text; malformed bytes are skipped as '?'.
uint32_t nextCodePoint(const std::string& text, size_t* i) {
    auto byte = [&](size_t k) { return static_cast<uint8_t>(text[k]); };
    uint8_t b = byte(*i);
    int extra = b < 0x80 ? 0 : (b >> 5) == 6 ? 1 : (b >> 4) == 14 ? 2 : (b >> 3) == 30 ? 3 : -1;
    if (extra < 0 || *i + size_t(extra) >= text.size() + (extra == 0 ? 1 : 0)) {
        ++*i;
        return '?';
    }
    uint32_t cp = extra == 0 ? b : (b & (0x3f >> extra));
    for (int k = 1; k <= extra; ++k) {
        uint8_t c = byte(*i + size_t(k));
        if ((c & 0xc0) != 0x80) {
            ++*i;
            return '?';
        }
        cp = (cp << 6) | (c & 0x3f);
    }
    *i += size_t(extra) + 1;
    return cp;
}

// The caption as a white-on-transparent surface, made once.
SDL_Surface* captionSurface(const char* caption) {
    if (g_dialog.face == nullptr || caption == nullptr || *caption == '\0') {
        return nullptr;
    }
    auto found = g_dialog.captions.find(caption);
    if (found != g_dialog.captions.end()) {
        return found->second;
    }
    const std::string text(caption);
    FT_Face face = g_dialog.face;
    const int ascent = static_cast<int>(face->size->metrics.ascender >> 6);
    const int height = static_cast<int>(face->size->metrics.height >> 6);
    int width = 0;
    for (size_t i = 0; i < text.size();) {
        if (FT_Load_Char(face, nextCodePoint(text, &i), FT_LOAD_DEFAULT) == 0) {
            width += static_cast<int>(face->glyph->advance.x >> 6);
        }
    }
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, width > 0 ? width : 1, height, 32,
                                                          SDL_PIXELFORMAT_ARGB8888);
    if (surface == nullptr) {
        return nullptr;
    }
    SDL_FillRect(surface, nullptr, 0);
    SDL_SetSurfaceBlendMode(surface, SDL_BLENDMODE_BLEND);
    int penX = 0;
    for (size_t i = 0; i < text.size();) {
        if (FT_Load_Char(face, nextCodePoint(text, &i), FT_LOAD_RENDER) != 0) {
            continue;
        }
        const FT_GlyphSlot g = face->glyph;
        for (unsigned row = 0; row < g->bitmap.rows; ++row) {
            int y = ascent - g->bitmap_top + static_cast<int>(row);
            if (y < 0 || y >= height) {
                continue;
            }
            auto* dst = reinterpret_cast<Uint32*>(static_cast<Uint8*>(surface->pixels) +
                                                  y * surface->pitch);
            for (unsigned col = 0; col < g->bitmap.width; ++col) {
                int x = penX + g->bitmap_left + static_cast<int>(col);
                if (x < 0 || x >= surface->w) {
                    continue;
                }
                Uint8 a = g->bitmap.buffer[row * static_cast<unsigned>(g->bitmap.pitch) + col];
                Uint32 old = dst[x] >> 24;
                dst[x] = (a > old ? Uint32{a} : old) << 24;
            }
        }
        penX += static_cast<int>(g->advance.x >> 6);
    }
    g_dialog.captions.emplace(text, surface);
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
        float dy = row + 0.5f - r;
        int half = static_cast<int>(SDL_sqrtf(r * r - dy * dy) + 0.5f);
        fill(s, x + size / 2 - half, y + row, 2 * half, 1, colour);
    }
}

// Draws the caption in black at (x, y); without a font, a grey bar stands for it.
void text(SDL_Surface* s, const char* caption, int x, int y) {
    SDL_Surface* mask = captionSurface(caption);
    if (mask == nullptr) {
        fill(s, x, y + 4, 8 * static_cast<int>(SDL_strlen(caption) / 3 + 1), 6, kFrame);
        return;
    }
    SDL_SetSurfaceColorMod(mask, 0, 0, 0);
    SDL_Rect dst{x, y, mask->w, mask->h};
    SDL_BlitSurface(mask, nullptr, s, &dst);
}

} // namespace

bool openDialog(const char* caption, int32_t width, int32_t height) {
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
    openFont();
    SDL_RaiseWindow(g_dialog.window);
    return true;
}

void closeDialog() {
    for (auto& [name, surface] : g_dialog.captions) {
        SDL_FreeSurface(surface);
    }
    g_dialog.captions.clear();
    if (g_dialog.face != nullptr) {
        FT_Done_Face(g_dialog.face);
    }
    if (g_dialog.library != nullptr) {
        FT_Done_FreeType(g_dialog.library);
    }
    if (g_dialog.window != nullptr) {
        SDL_DestroyWindow(g_dialog.window);
    }
    g_dialog = DialogState{};
}

bool dialogOpen() {
    return g_dialog.window != nullptr;
}

bool dialogHasFont() {
    return g_dialog.face != nullptr;
}

void drawDialog(std::span<const DialogControl> controls, int32_t focusId) {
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
        case DialogControlKind::Button: {
            fill(s, c.x, c.y, c.width, c.height, kFace);
            frame(s, c.x, c.y, c.width, c.height, kInk);
            SDL_Surface* mask = captionSurface(c.caption);
            int tw = mask != nullptr ? mask->w : c.width / 2;
            text(s, c.caption, c.x + (c.width - tw) / 2, midY - kFontPixels / 2 - 2);
            break;
        }
        }
        if (c.id == focusId && c.kind != DialogControlKind::Text) {
            frame(s, c.x - 3, c.y - 2, c.width + 6, c.height + 4, kFocus);
        }
    }
    SDL_UpdateWindowSurface(g_dialog.window);
}

bool pollDialogEvent(std::span<const DialogControl> controls, DialogEvent* out) {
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
            for (const DialogControl& c : controls) {
                if (c.kind != DialogControlKind::Text && e.button.x >= c.x &&
                    e.button.x < c.x + c.width && e.button.y >= c.y &&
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
