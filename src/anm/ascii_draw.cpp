// The overlay's file, tasks and drawing, and the loading icon.
#include <cstring>

#include "anm/anm_camera.h"
#include "anm/anm_draw.h"
#include "anm/anm_env.h"
#include "anm/anm_file.h"
#include "anm/anm_manager.h"
#include "anm/ascii.h"
#include "core/app/frame_order.h"
#include "core/app/thread.h"
#include "core/draw/camera.h"
#include "core/files/config.h"
#include "core/log/log.h"

namespace {

constexpr const char* kAsciiFiles[3] = {"ascii.anm", "ascii_960.anm", "ascii_1280.anm"};
constexpr int32_t kLoadingIconScript = 17;
// Index i here, in kPassTasks and in m_drawEntries means the same pass, so the three have to be
// reordered together.
constexpr int32_t kPassPriorities[3] = {kDrawAsciiCurrentCamera, kDrawAsciiPlayfield,
                                        kDrawAsciiPlayfieldCamera};
constexpr TaskTickFn kPassTasks[3] = {drawAsciiTask0, drawAsciiTask1, drawAsciiTask2};

void setPointFilter(AnmVmInf* vm, bool point) {
    setFlag(&vm->m_runFlags, RUN_POINT_FILTER, point);
}

// The font's metrics without the special characters.
void fontMetrics(const AsciiInf* inf, int32_t font, float* advance, float* lineHeight) {
    switch (font) {
    case 1:
        *advance = 6.0f;
        *lineHeight = 9.0f;
        break;
    case 2:
    case 3:
        *advance = 7.0f;
        *lineHeight = 10.0f;
        break;
    case 4:
    case 5:
        *advance = 12.0f;
        *lineHeight = 16.0f;
        break;
    // Only this case reads the width from the overlay, so changing m_printGlyphWidth respaces font
    // 0 when it is drawn, including strings queued earlier.
    default:
        *advance = static_cast<float>(inf->m_printGlyphWidth);
        *lineHeight = 14.0f;
        break;
    }
}

} // namespace

// Starts from the font's plain metrics, lets special characters override them, and checks the
// image last. A character without an image still returns an advance, so drawAsciiString leaves a
// gap for it.
AsciiGlyph asciiGlyph(const AsciiInf* inf, int32_t font, uint8_t c) {
    AsciiGlyph g;
    fontMetrics(inf, font, &g.advance, &g.lineHeight);
    const int32_t ch = c;
    switch (font) {
    case 1:
        g.image = ch + 66;
        break;
    case 2:
    case 3:
        if (c >= 'a' && c <= 'z') {
            // Lower case shares the capitals' images: 'a' gives 97 + 116 = 213, and 'A' gives 65 +
            // 148 = 213 in the default case below.
            g.image = ch + 116;
            break;
        }
        switch (c) {
        case '$':
            g.image = 257;
            break;
        case '%':
            g.image = 210;
            break;
        case '*':
            g.image = 209;
            break;
        case '+':
            g.image = 212;
            break;
        case '-':
            g.image = 208;
            break;
        case '.':
            g.image = 211;
            // The alignment loop in drawAsciiString repeats this width of 4, and that of the comma
            // in fonts 4 and 5. Change them together or aligned text shifts.
            g.advance = 4.0f;
            break;
        case '/':
            g.image = 206;
            break;
        case ':':
            g.image = 207;
            break;
        default:
            g.image = ch + 148;
            break;
        }
        break;
    case 4:
    case 5:
        switch (c) {
        case '*':
            g.image = 252;
            break;
        case ',':
            g.image = 253;
            g.advance = 4.0f;
            g.drop = 3.0f;
            break;
        case '.':
            g.image = 250;
            break;
        case '/':
            g.image = 249;
            break;
        case 's':
            g.image = 251;
            break;
        default:
            // The digits '0' to '9' land on 239 to 248, just below the images picked by hand
            // above.
            g.image = ch + 191;
            break;
        }
        break;
    default:
        g.image = ch - 32;
        break;
    }
    // Control characters and bytes past ASCII have no glyph of their own, except the three
    // marks of font 0 after "~" that the name entries show (delete, end and blank).
    const AnmFileInf* file = inf->m_asciiFile;
    // Only the default case can meet this: 0x7f to 0x81 less 32 gives 95 to 97, while the other
    // fonts map those bytes to higher images.
    const bool mark = g.image >= 95 && g.image <= 97 && c >= 0x7f && c <= 0x81;
    if (c < 0x20 || (c >= 0x7f && !mark) || file == nullptr || g.image < 0 ||
        g.image >= file->m_spriteCount) {
        g.image = -1;
    }
    return g;
}

AsciiInf* createAscii() {
    // Owned through g_asciiInf once made; destroyAscii frees it.
    AsciiInf* inf = std::make_unique<AsciiInf>().release();
    const char* name = kAsciiFiles[g_config.m_screenMode % 3];
    AnmFileInf* file = preloadAnim(ANM_SLOT_ASCII, name);
    if (file == nullptr || file->m_loadFailed.load(std::memory_order_acquire)) {
        logPrintf(&g_log, "データが壊れています\r\n");
        // The unfinished overlay goes through the normal teardown. g_asciiInf does not point at it
        // yet, so the comparison in destroyAscii leaves that pointer alone.
        destroyAscii(inf);
        return nullptr;
    }
    inf->m_asciiFile = file;
    if (g_taskLists != nullptr) {
        inf->m_calcEntry = OwnedTask::make(tickAscii, inf, kCalcAscii, false);
        for (int32_t i = 0; i < 3; ++i) {
            inf->m_drawEntries[i] = OwnedTask::make(kPassTasks[i], inf, kPassPriorities[i], true);
        }
    }
    resetVm(&inf->m_glyphSprite);
    inf->m_glyphSprite.m_fileSlot = ANM_SLOT_ASCII;
    (void)loadVmSprite(file, &inf->m_glyphSprite, 0);
    // Stored last: the atomic write makes the fields set above visible to a thread that reads the
    // pointer.
    g_asciiInf = inf;
    return inf;
}

void destroyAscii(AsciiInf* inf) {
    if (inf == nullptr) {
        return;
    }
    // The task entries go first, because their callbacks use the overlay and the sprite file that
    // are released below.
    inf->m_calcEntry.reset();
    for (OwnedTask& entry : inf->m_drawEntries) {
        entry.reset();
    }
    unloadAnm(ANM_SLOT_ASCII);
    unloadAnm(ANM_SLOT_TEXT);
    if (g_asciiInf == inf) {
        g_asciiInf = nullptr;
    }
    freeVmSpecialData(&inf->m_glyphSprite);
    // Takes back the pointer that createAscii released from its unique_ptr and deletes the overlay
    // at the end of the scope.
    const std::unique_ptr<AsciiInf> owned(inf);
}

void enableAsciiTasks(AsciiInf* inf) {
    if (inf == nullptr) {
        return;
    }
    inf->m_calcEntry.setEnabled(true);
    for (const OwnedTask& entry : inf->m_drawEntries) {
        entry.setEnabled(true);
    }
}

// Drawing ---------------------------------------------------------------------------------------

void drawAsciiString(AsciiInf* inf, const AsciiString& s) {
    // One sprite serves every string in all passes, so the flags, scale, filter and colour needed
    // here are set again for each string and nothing carries over from the last one.
    AnmVmInf* vm = &inf->m_glyphSprite;
    const float sc = anmScreenScale();
    setFlagField(&vm->m_runFlags, RUN_RES_SCALE_SHIFT, 3, 0);
    vm->m_drawFlags |= DRAW_VISIBLE | DRAW_SHOWN;
    setFlagField(&vm->m_drawFlags, DRAW_ANCHOR_X_SHIFT, 2, 1);
    setFlagField(&vm->m_drawFlags, DRAW_ANCHOR_Y_SHIFT, 2, 1);
    vm->m_position = s.m_position;
    vm->m_scale = {s.m_scaleX, s.m_scaleY};

    // An unknown font falls back to 0, so the switch and the comparisons below only see 0 to 5.
    const int32_t font = s.m_font >= 0 && s.m_font <= 5 ? s.m_font : 0;
    float a = 0.0f;
    float h = 0.0f;
    fontMetrics(inf, font, &a, &h);
    switch (font) {
    case 0:
        setPointFilter(vm, s.m_scaleX != 1.0f);
        break;
    case 3:
    case 5:
        setPointFilter(vm, true);
        break;
    default:
        setPointFilter(vm, false);
        break;
    }
    // The scaled advance of an ordinary glyph, still without the screen scale; sc is applied where
    // x moves.
    const float w = s.m_scaleX * a;
    const auto* text = reinterpret_cast<const uint8_t*>(s.m_text);
    const size_t length = strnlen(s.m_text, sizeof s.m_text);

    float x = s.m_position.x;
    float y = s.m_position.y;
    if (s.m_hAlign == 0 || s.m_hAlign == 2) {
        const float share = s.m_hAlign == 0 ? 0.5f : 1.0f;
        // Fonts 0 and 1 have one advance for all characters, so the width is a product. Ten
        // characters of font 1 at scale 1 are 60 wide, and centring moves x left by 30 times sc.
        if (font <= 1) {
            x -= static_cast<float>(length) * w * share * sc;
        } else {
            // The other fonts have a narrow mark, so widths are added one by one. In font 2, "1.5"
            // is 7 + 4 + 7 = 18, and right alignment moves x left by 18 times sc at scale 1.
            for (size_t i = 0; i < length; ++i) {
                const bool narrow = (font <= 3 && text[i] == '.') || (font >= 4 && text[i] == ',');
                x -= (narrow ? s.m_scaleX * 4.0f : w) * share * sc;
            }
        }
    }
    if (s.m_vAlign == 0) {
        y -= h / 2.0f * sc;
    } else if (s.m_vAlign == 2) {
        y -= h * sc;
    }

    const AnmColour colour = colourOf(s.m_colour);
    for (size_t i = 0; i < length; ++i) {
        const uint8_t c = text[i];
        // A line break returns x to the string's own position, not to the aligned start computed
        // above.
        if (c == '\n') {
            y += s.m_scaleY * h * sc;
            x = s.m_position.x;
            continue;
        }
        const AsciiGlyph g = asciiGlyph(inf, font, c);
        // The exact float comparison works because both values come from fontMetrics unless
        // asciiGlyph replaced the advance with a narrow one.
        const float advance = g.advance == a ? w : s.m_scaleX * g.advance;
        if (c != ' ' && g.image >= 0) {
            (void)loadVmSprite(inf->m_asciiFile, vm, g.image);
            if (font >= 4) {
                y = s.m_position.y + g.drop * sc;
            }
            Vec3 corners[4];
            // The shadow is emitted before the glyph so that the glyph covers it. It sits 2 scaled
            // pixels right and down at half the alpha, 255 becoming 127.
            if (s.m_shadow != 0) {
                setPointFilter(vm, s.m_scaleX == 1.0f);
                vm->m_colour1 = {0, 0, 0, static_cast<uint8_t>(colour.a / 2)};
                vm->m_position = {x + 2.0f * sc, y + 2.0f * sc, s.m_position.z};
                buildVmQuad(vm, corners);
                (void)emitVmQuad(vm, corners, 1);
            }
            vm->m_colour1 = colour;
            vm->m_position = {x, y, s.m_position.z};
            buildVmQuad(vm, corners);
            (void)emitVmQuad(vm, corners, 1);
        }
        x += advance * sc;
    }
}

// Drawing leaves the queue as it is; only tickAscii removes strings. The flush and the return to
// camera 2 happen even when there is nothing to draw, so the next task finds the same state either
// way.
TaskResult drawAsciiPass(AsciiInf* inf, int32_t key) {
    if (inf->m_asciiFile != nullptr && anmDrawState() != nullptr) {
        for (int32_t i = 0; i < inf->m_stringCount; ++i) {
            if (inf->m_strings[i].m_passKey == key) {
                drawAsciiString(inf, inf->m_strings[i]);
            }
        }
    }
    // The batched glyphs have to go out before the camera changes.
    flushSpriteBatch();
    applyCamera(2);
    return TaskResult::Continue;
}

TaskResult drawAsciiTask0(void* arg) {
    return drawAsciiPass(static_cast<AsciiInf*>(arg), 0);
}

TaskResult drawAsciiTask1(void* arg) {
    auto* inf = static_cast<AsciiInf*>(arg);
    applyCamera(0);
    flushSpriteBatch();
    setFlagField(&inf->m_glyphSprite.m_runFlags, RUN_ORIGIN_SHIFT, 2, 2);
    (void)drawAsciiPass(inf, 1);
    // The origin is put back because passes 0 and 2 draw through the same sprite.
    setFlagField(&inf->m_glyphSprite.m_runFlags, RUN_ORIGIN_SHIFT, 2, 0);
    flushSpriteBatch();
    applyCamera(2);
    return TaskResult::Continue;
}

TaskResult drawAsciiTask2(void* arg) {
    applyCamera(0);
    (void)drawAsciiPass(static_cast<AsciiInf*>(arg), 2);
    applyCamera(2);
    return TaskResult::Continue;
}

// The loading icon ------------------------------------------------------------------------------

void showLoadingIcon(float x, float y) {
    // The test and the creation under one lock: loaders on two threads make one icon.
    ScopedLock lock(g_anmLock);
    AsciiInf* inf = g_asciiInf;
    if (inf == nullptr || inf->m_loadingIconId != 0 || g_anmManager == nullptr ||
        inf->m_asciiFile == nullptr) {
        return;
    }
    AnmVmId id = 0;
    // The position is passed at twice the 640x480 coordinates: (100, 50) becomes (200, 100).
    const Vec3 base{2.0f * x, 2.0f * y, 0.0f};
    AnmVmInf* vm = nullptr;
    createVmEx(inf->m_asciiFile, &id, kLoadingIconScript, &base, 0.0f, -1, 0, &vm);
    // A nonzero id is what blocks a second icon. If createVmEx leaves it at 0, the next call tries
    // again.
    inf->m_loadingIconId = id;
}

// Sends the icon's script interrupt 1 instead of deleting the sprite here. The id is forgotten at
// once, so showLoadingIcon can make a new icon without waiting for the old one.
void hideLoadingIcon() {
    ScopedLock lock(g_anmLock);
    AsciiInf* inf = g_asciiInf;
    if (inf == nullptr) {
        return;
    }
    if (inf->m_loadingIconId != 0 && g_anmManager != nullptr) {
        interruptVmById(inf->m_loadingIconId, 1);
    }
    // Cleared even without a manager, since a leftover id would block later icons.
    inf->m_loadingIconId = 0;
}
