// Spell-card times: the real time a card took, rounded to ticks, and the checked integer form
// replays store it in.
#pragma once

#include <cstdint>

// A spell card's real time, rounded to whole ticks: seconds (at most 999) and hundredths.
struct SpellTimeInf {
    int32_t seconds = 0;
    int32_t hundredths = 0;
};
[[nodiscard]] SpellTimeInf spellCardDuration(double seconds);
// The duration as one integer with check digits, as replays store it.
[[nodiscard]] int32_t encodeSpellTime(SpellTimeInf time);
// True when the integer is one that encodeSpellTime makes; out receives the duration.
[[nodiscard]] bool checkSpellTime(int32_t code, SpellTimeInf* out);
// Stands for a time whose check failed.
inline constexpr int32_t kSpellTimeMarker = -1;
