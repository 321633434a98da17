/*
 * Rounds a time to ticks, splits it into seconds and hundredths, and converts that to and from an
 * integer ending in two check digits.
 */
#include "core/maths/spell_time.h"

#include <algorithm>
#include <cmath>

#include "core/maths/numeric.h"

SpellTimeInf spellCardDuration(double t) {
    constexpr double kTick = 0.0167;
    double r = std::fmod(t, kTick);
    double d = t - r;
    if (r >= 0.00835) {
        d += kTick;
    }
    SpellTimeInf out;
    double whole = std::floor(d);
    out.seconds = whole > 999.0 ? 999 : floatToInt(whole);
    out.hundredths = floatToInt((d - whole) * 100.0);
    return out;
}

namespace {
// The check digits: a multiplier and a modulus of the project's own choosing.
int32_t spellCheck(int32_t value) {
    return (value * 37 + 11) % 97;
}
} // namespace

int32_t encodeSpellTime(SpellTimeInf time) {
    int32_t value = std::clamp(time.seconds, 0, 999) * 100 + std::clamp(time.hundredths, 0, 99);
    // 12 s and 34 hundredths make 1234, whose check is 79, so the code is 123479.
    return value * 100 + spellCheck(value);
}

bool checkSpellTime(int32_t code, SpellTimeInf* out) {
    // 9999999 is the ceiling for value 99999; kSpellTimeMarker fails here as negative, and out
    // stays untouched on failure.
    if (code < 0 || code > 99999 * 100 + 99) {
        return false;
    }
    int32_t value = code / 100;
    if (code % 100 != spellCheck(value) || value % 100 > 99) {
        return false;
    }
    out->seconds = value / 100;
    out->hundredths = value % 100;
    return true;
}
