/*
 * Formats text into the overlay's queue and ages what is queued. The print functions meet in
 * queueAscii, which copies the current print style into the next free entry, so a later style
 * change leaves text already queued alone. The number and score printers pick a format by size and
 * print through g_asciiInf. tickAscii then counts the entries down and closes the gaps left by
 * expired ones.
 */
#include "anm/ascii.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core/app/window.h"

std::atomic<AsciiInf*> g_asciiInf{nullptr};

namespace {

// A negative font keeps the style's font. Otherwise the queued entry is patched afterwards, which
// leaves m_printFont untouched for the next caller.
void vprintAscii(AsciiInf* inf, const Vec3& position, int32_t font, const char* format,
                 va_list args) {
    char text[kAsciiTextSize];
    std::vsnprintf(text, sizeof(text), format, args);
    const int32_t before = inf->m_stringCount;
    queueAscii(inf, position, text);
    // Only a string that was queued takes the font.
    if (font >= 0 && inf->m_stringCount > before) {
        inf->m_strings[inf->m_stringCount - 1].m_font = font;
    }
}

} // namespace

void queueAscii(AsciiInf* inf, const Vec3& position, const char* text) {
    if (inf == nullptr || inf->m_stringCount >= kAsciiMaxStrings) {
        return;
    }
    AsciiString& s = inf->m_strings[inf->m_stringCount++];
    std::snprintf(s.m_text, sizeof(s.m_text), "%s", text != nullptr ? text : "");
    const float scale = g_window.g_screenScale;
    s.m_position = {position.x * scale, position.y * scale, position.z * scale};
    s.m_colour = inf->m_printColour;
    s.m_scaleX = inf->m_printScaleX;
    s.m_scaleY = inf->m_printScaleY;
    s.m_font = inf->m_printFont;
    s.m_shadow = inf->m_printShadow;
    s.m_passKey = inf->m_printPass;
    // A duration of 0 lasts until the next tickAscii, which takes it to -1 and drops it; 2
    // survives two ticks.
    s.m_remainingFrames = inf->m_printDuration;
    s.m_hAlign = inf->m_printHAlign;
    s.m_vAlign = inf->m_printVAlign;
}

void printAscii(AsciiInf* inf, const Vec3& position, const char* format, ...) {
    if (inf == nullptr) {
        return;
    }
    va_list args;
    va_start(args, format);
    vprintAscii(inf, position, -1, format, args);
    va_end(args);
}

void printAsciiFont1(AsciiInf* inf, const Vec3& position, const char* format, ...) {
    if (inf == nullptr) {
        return;
    }
    va_list args;
    va_start(args, format);
    vprintAscii(inf, position, 1, format, args);
    va_end(args);
}

void printAsciiNumber(const Vec3& position, uint32_t n) {
    if (n < 1000) {
        printAscii(g_asciiInf, position, "%u", n);
    } else if (n < 1000000) {
        printAscii(g_asciiInf, position, "%u,%.3u", n / 1000, n % 1000);
    } else if (n <= 999999999) {
        printAscii(g_asciiInf, position, "%u,%.3u,%.3u", n / 1000000, n / 1000 % 1000, n % 1000);
    } else {
        // Four groups are enough, as a uint32_t ends at 4,294,967,295. The %.3u keeps inner zeros:
        // 1000000007 prints as "1,000,000,007".
        printAscii(g_asciiInf, position, "%u,%.3u,%.3u,%.3u", n / 1000000000, n / 1000000 % 1000,
                   n / 1000 % 1000, n % 1000);
    }
}

// The last digit is held apart, so the comma groups split a at 100 and not at 1000. With a =
// 1234567 and d = 8 the parts are 12, 345, 67 and 8, giving "12,345,678". d has to be a single
// digit.
void printAsciiScore(const Vec3& position, uint32_t a, uint32_t d) {
    if (a < 100) {
        printAscii(g_asciiInf, position, "%u", a * 10 + d);
    } else if (a <= 99999) {
        printAscii(g_asciiInf, position, "%u,%.2u%u", a / 100, a % 100, d);
    } else if (a <= 99999999) {
        printAscii(g_asciiInf, position, "%u,%.3u,%.2u%u", a / 100000 % 1000, a / 100 % 1000,
                   a % 100, d);
    } else {
        printAscii(g_asciiInf, position, "%u,%.3u,%.3u,%.2u%u", a / 100000000 % 1000,
                   a / 100000 % 1000, a / 100 % 1000, a % 100, d);
    }
}

TaskResult tickAscii(void* arg) {
    auto* inf = static_cast<AsciiInf*>(arg);
    int32_t kept = 0;
    for (int32_t i = 0; i < inf->m_stringCount; ++i) {
        AsciiString& s = inf->m_strings[i];
        if (--s.m_remainingFrames >= 0) {
            if (kept != i) {
                // Survivors slide down to the first free index, which keeps their order.
                inf->m_strings[kept] = s;
            }
            ++kept;
        }
    }
    inf->m_stringCount = kept;
    return TaskResult::Continue;
}
