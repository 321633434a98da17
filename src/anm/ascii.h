// The text overlay: short ASCII strings that any code prints during a frame, kept for a set
// number of frames and drawn glyph by glyph from the ascii sprite file in three drawing passes.
// It also owns the loading icon, a sprite shown while a loading thread works.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "anm/anm_vm.h"
#include "core/app/owned_task.h"
#include "core/maths/vec.h"

struct AnmFileInf;

inline constexpr int32_t kAsciiMaxStrings = 320;
// The print passes. The screen's is drawn last, over every menu; the playfield's into the
// playfield's picture, its positions from the playfield's top middle; the playfield camera's
// after that picture is on the screen, over the pause's still.
inline constexpr int32_t kAsciiPassScreen = 0;
inline constexpr int32_t kAsciiPassPlayfield = 1;
inline constexpr int32_t kAsciiPassPlayfieldCamera = 2;
// Text of one string, its terminator included: longer text is cut.
inline constexpr size_t kAsciiTextSize = 256;

struct AsciiString {
    char m_text[kAsciiTextSize];
    // Already multiplied by the screen scale.
    Vec3 m_position;
    uint32_t m_colour;
    float m_scaleX;
    float m_scaleY;
    int32_t m_font;
    int32_t m_shadow;
    int32_t m_passKey;
    int32_t m_remainingFrames;
    int32_t m_hAlign;
    int32_t m_vAlign;
};

struct AsciiInf : TaskInf {
    AsciiInf() = default;
    virtual ~AsciiInf() = default;
    AsciiInf(const AsciiInf&) = delete;
    AsciiInf& operator=(const AsciiInf&) = delete;

    [[nodiscard]] virtual size_t objectSize() const { return sizeof(AsciiInf); }

    // One entry per text pass; the base's draw entry stays unused.
    OwnedTask m_drawEntries[3];
    // Every glyph is drawn through this sprite, on image 0 of the ascii file at first.
    AnmVmInf m_glyphSprite;
    AsciiString m_strings[kAsciiMaxStrings] = {};
    int32_t m_stringCount = 0;
    // The print style, copied into each string queued. Callers that change a field put its
    // default back themselves.
    uint32_t m_printColour = 0xffffffff;
    float m_printScaleX = 1.0f;
    float m_printScaleY = 1.0f;
    int32_t m_printShadow = 0;
    int32_t m_printFont = 0;
    int32_t m_printPass = 0;
    int32_t m_printDuration = 0;
    // 0 centre, 2 right (bottom), anything else left (top).
    int32_t m_printHAlign = 1;
    int32_t m_printVAlign = 1;
    int32_t m_printGlyphWidth = 9;
    AnmFileInf* m_asciiFile = nullptr;
    AnmVmId m_loadingIconId = 0;
};

// Made by the loading thread while the main thread draws: set only once the overlay is whole.
extern std::atomic<AsciiInf*> g_asciiInf;

// Queues the text at the position (640x480 coordinates) in the current style; dropped when
// the queue is full.
void queueAscii(AsciiInf* inf, const Vec3& position, const char* text);
// printf-style text queued at the position; cut to 255 characters. The format is always the
// code's own: text from files is passed as an argument.
void printAscii(AsciiInf* inf, const Vec3& position, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
// As printAscii, in font 1.
void printAsciiFont1(AsciiInf* inf, const Vec3& position, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
// n with comma groups ("1,234,567").
void printAsciiNumber(const Vec3& position, uint32_t n);
// The score a x 10 + d with comma groups; d is the last digit.
void printAsciiScore(const Vec3& position, uint32_t a, uint32_t d);
// Counts down every string's frames and drops those that run out; the rest keep their order.
TaskResult tickAscii(void* arg);

// Makes the overlay with the ascii file of the screen size and its four task entries
// (disabled); null, logged, when the file cannot be loaded. Called by the loading thread.
[[nodiscard]] AsciiInf* createAscii();
// Removes the entries, unloads the ascii and text files and frees the overlay.
void destroyAscii(AsciiInf* inf);
// Enables the four task entries once loading is done.
void enableAsciiTasks(AsciiInf* inf);

// The drawing passes: 0 with the current camera, 1 in the playfield with its origin, 2 in the
// playfield camera.
TaskResult drawAsciiTask0(void* arg);
TaskResult drawAsciiTask1(void* arg);
TaskResult drawAsciiTask2(void* arg);
// Draws every queued string of the pass, flushes and goes back to the screen camera; 1.
TaskResult drawAsciiPass(AsciiInf* inf, int32_t key);
void drawAsciiString(AsciiInf* inf, const AsciiString& s);

// The loading icon at (x, y) of the 640x480 screen; nothing when one is shown already.
void showLoadingIcon(float x, float y);
void hideLoadingIcon();

// Glyph image, advance and line height of a font for a character (image -1: none).
struct AsciiGlyph {
    int32_t image = -1;
    float advance = 0.0f;
    float lineHeight = 0.0f;
    // Pixels the glyph is drawn lower (the comma of fonts 4 and 5).
    float drop = 0.0f;
};
[[nodiscard]] AsciiGlyph asciiGlyph(const AsciiInf* inf, int32_t font, uint8_t c);
