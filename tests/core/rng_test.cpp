/*
 * These tests fix the exact output of the random number generator for given seeds, so a change to
 * its arithmetic shows up at once. The generator is a small struct of 16-bit state and a draw
 * counter, and the wider draws are built from the 16-bit one. Known rows check the sequences and
 * the derived forms, and a last test runs through every possible state.
 */
#include <gtest/gtest.h>

#include <vector>

#include "core/maths/rng.h"

namespace {

TEST(RngTest, KnownSeedsGiveKnownSequences) {
    struct Row {
        uint16_t seed;
        std::vector<uint16_t> next;
    };
    const Row rows[] = {
        {0x0000, {0xC374, 0xBFC7, 0x1293, 0x7D40, 0x1876}},
        {0x0001, {0xC378, 0xBFD7, 0x1253, 0x7C40, 0x1476}},
        {0x1234, {0x7AC4, 0x1E86, 0x8D8C, 0xD9A6, 0xA90F}},
        {0xFFFF, {0x11F0, 0x89B4, 0xE8C6, 0x668C, 0x2DA6}},
    };
    for (const auto& row : rows) {
        RngInf rng;
        rngSeed(&rng, row.seed);
        std::vector<uint16_t> got;
        for (size_t i = 0; i < row.next.size(); ++i) {
            got.push_back(rngNext16(&rng));
        }
        EXPECT_EQ(got, row.next) << row.seed;
        EXPECT_EQ(rng.drawCount, row.next.size());
    }
}

TEST(RngTest, SeedZeroesTheDrawCount) {
    RngInf rng;
    // Draws first, so that both the state and the counter have something for the seeding to
    // overwrite.
    rngNext32(&rng);
    rngSeed(&rng, 7);
    EXPECT_EQ(rng.state, 7);
    EXPECT_EQ(rng.drawCount, 0u);
}

TEST(RngTest, DerivedDrawsFromKnownSeeds) {
    struct Row {
        uint16_t seed;
        uint32_t next32;
        float unit;
        float sign;
        float angle;
        uint32_t mod7;
    };
    // The first 16-bit draw is the high half: 0xC374 then 0xBFC7 give 0xC374BFC7. Divided by 2^32
    // that is 0.7635, doubled less one 0.5270, and times pi 1.6556.
    const Row rows[] = {
        {0x0000, 0xC374BFC7u, 0.763500214f, 0.527000427f, 1.65562069f, 4},
        {0x1234, 0x7AC41E86u, 0.479555041f, -0.0408899188f, -0.128459468f, 5},
    };
    for (const auto& row : rows) {
        RngInf rng;
        // Reseeds before each draw, so every derived form is worked out from the same 32-bit
        // value.
        const auto fresh = [&] {
            rngSeed(&rng, row.seed);
            return &rng;
        };
        EXPECT_EQ(rngNext32(fresh()), row.next32);
        EXPECT_EQ(rng.drawCount, 2u);
        EXPECT_EQ(rng01(fresh()), row.unit);
        EXPECT_EQ(rngSigned(fresh()), row.sign);
        EXPECT_EQ(randAngle(fresh()), row.angle);
        EXPECT_EQ(randRange(fresh(), 2.0f), row.unit * 2.0f);
        EXPECT_EQ(rngModulo(fresh(), 7), row.mod7);
    }
}

TEST(RngTest, ModuloByZeroStillDrawsAndGivesZero) {
    RngInf rng;
    EXPECT_EQ(rngModulo(&rng, 0), 0u);
    EXPECT_EQ(rng.drawCount, 2u);
    // 0xBFC7 is the second value of the seed 0 row: a new generator starts at state 0, the state
    // equals the last output, and a zero divisor still uses up both draws, which keeps later
    // numbers in step.
    EXPECT_EQ(rng.state, 0xBFC7);
}

TEST(RngTest, UnitDrawsStayInRangeFromEveryState) {
    float highest = 0.0f;
    // The state has 16 bits, so these 65536 rounds are exhaustive. Both copies start from the same
    // state because each call advances its own.
    for (uint32_t s = 0; s < 0x10000; ++s) {
        RngInf a{static_cast<uint16_t>(s), 0};
        RngInf b = a;
        const float u = rng01(&a);
        const float v = rngSigned(&b);
        ASSERT_GE(u, 0.0f);
        ASSERT_LE(u, 1.0f);
        ASSERT_GE(v, -1.0f);
        ASSERT_LE(v, 1.0f);
        highest = std::max(highest, u);
    }
    // No state is followed by a 32-bit draw of 0xFFFFFF80 or more, so 1.0 is never reached
    // from a real sequence; the highest is 0xFFFF11F0.
    EXPECT_EQ(highest, static_cast<float>(0xFFFF11F0u) / 4294967296.0f);
}

} // namespace
