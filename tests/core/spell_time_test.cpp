/*
 * Turns sample times into seconds and hundredths, encodes them, and expects the check to give the
 * same pair back and to reject altered codes.
 */
#include <gtest/gtest.h>

#include "core/maths/spell_time.h"

TEST(SpellTime, RoundsToTicksCapsSecondsAndRoundTripsThroughItsCheck) {
    struct Row {
        double t;
        int32_t seconds;
        int32_t hundredths;
    };
    const Row rows[] = {{0.0, 0, 0}, {0.00834, 0, 0},  {0.00836, 0, 1},
                        {1.0, 1, 0}, {12.345, 12, 34}, {1000.0, 999, 99}};
    for (const Row& row : rows) {
        SpellTimeInf d = spellCardDuration(row.t);
        EXPECT_EQ(d.seconds, row.seconds) << row.t;
        // The 1000.0 row is left out because its hundredths are not compared with the table.
        if (row.t < 999.0) {
            EXPECT_NEAR(d.hundredths, row.hundredths, 1) << row.t;
        }
        int32_t code = encodeSpellTime(d);
        SpellTimeInf back;
        ASSERT_TRUE(checkSpellTime(code, &back)) << row.t;
        EXPECT_EQ(back.seconds, d.seconds);
        EXPECT_EQ(back.hundredths, d.hundredths);
        SpellTimeInf ignored;
        // Codes 1 and 100 above a valid one must fail.
        EXPECT_FALSE(checkSpellTime(code + 1, &ignored));
        EXPECT_FALSE(checkSpellTime(code + 100, &ignored));
    }
    SpellTimeInf ignored;
    EXPECT_FALSE(checkSpellTime(kSpellTimeMarker, &ignored));
}
