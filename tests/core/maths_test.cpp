/*
 * These tests pin the maths module to exact or nearly exact results. The trigonometric functions
 * are swept against the C library's double versions, with errors counted in representable floats,
 * and special values are compared bit by bit. One test reads the source tree instead and fails on
 * direct calls to the library's transcendental functions outside the platform folder. The rest
 * check angle wrapping, polar conversion and integer modulo with hand-picked inputs.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <regex>
#include <sstream>
#include <string>

#include "core/maths/maths.h"

namespace {

// Distance in representable floats; NaN against NaN is no distance.
int64_t ulpDistance(float a, float b) {
    if (std::isnan(a) || std::isnan(b)) {
        return std::isnan(a) && std::isnan(b) ? 0 : std::numeric_limits<int64_t>::max();
    }
    // Float bits are sign and magnitude, so negative patterns are mapped to negated magnitudes to
    // make integer order follow float order. Both zeros map to 0, and the smallest positive and
    // negative floats map to 1 and -1, a distance of 2. The 64-bit result keeps the subtraction
    // from overflowing.
    auto ordered = [](float f) {
        int32_t i;
        std::memcpy(&i, &f, sizeof i);
        return i < 0 ? -static_cast<int64_t>(i & 0x7fffffff) : static_cast<int64_t>(i);
    };
    const int64_t d = ordered(a) - ordered(b);
    return d < 0 ? -d : d;
}

float floatOfBits(uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

// The largest error against the C library's double function rounded to float, over floats
// spread evenly by bit pattern (every exponent) from 0 to `limit`, both signs.
int64_t maxUlpsOverSweep(float limit, const std::function<float(float)>& ours,
                         double (*reference)(double)) {
    int64_t worst = 0;
    const uint32_t top = std::bit_cast<uint32_t>(limit);
    // Positive floats rise with their bit pattern, so a fixed step in bits visits small and large
    // exponents alike. Even for the largest finite float, 0x7F7FFFFF, adding 4999 stays within 32
    // bits, so the loop ends. The limit itself is tested only if it is a multiple of the step.
    for (uint32_t bits = 0; bits <= top; bits += 4999) {
        for (float a : {floatOfBits(bits), -floatOfBits(bits)}) {
            const int64_t d =
                ulpDistance(ours(a), static_cast<float>(reference(static_cast<double>(a))));
            // Checked here as well as by the caller, because only here is the failing argument
            // known.
            EXPECT_LE(d, 1) << a;
            worst = std::max(worst, d);
        }
    }
    return worst;
}

TEST(TrigTest, WithinOneUlpOfTheCLibraryOverASweep) {
    // Angles to 2^21 radians: far beyond any the game keeps, which are wrapped to [-pi, pi].
    EXPECT_LE(maxUlpsOverSweep(2097152.0f, floatSin, std::sin), 1);
    // The parameter type double (*)(double) selects the double overload of the overloaded library
    // name. The limits follow the domains: acos is real only up to 1, while atan accepts every
    // finite float.
    EXPECT_LE(maxUlpsOverSweep(2097152.0f, floatCos, std::cos), 1);
    EXPECT_LE(maxUlpsOverSweep(2097152.0f, floatTan, std::tan), 1);
    EXPECT_LE(maxUlpsOverSweep(1.0f, floatAcos, std::acos), 1);
    EXPECT_LE(maxUlpsOverSweep(std::numeric_limits<float>::max(), floatAtan, std::atan), 1);
    int64_t worst = 0;
    for (int i = -200; i <= 200; ++i) {
        for (int j = -200; j <= 200; ++j) {
            // The small cross terms move most points off a regular grid, while the signs of i and
            // j cover all four quadrants.
            const float y = static_cast<float>(i) * 0.37f + static_cast<float>(j) * 1e-3f;
            const float x = static_cast<float>(j) * 0.53f - static_cast<float>(i) * 1e-4f;
            // double{y} selects the double overload although x is a float, so the reference is
            // rounded to float just once.
            worst = std::max(
                worst, ulpDistance(floatAtan2(y, x), static_cast<float>(std::atan2(double{y}, x))));
        }
    }
    EXPECT_LE(worst, 1);
}

TEST(TrigTest, SinCosOfOneAngleEqualsEachApart) {
    for (float a : {0.0f, -0.0f, 0.5f, -kPi, kPi / 2.0f, 3.0f, -100.25f, 1e6f}) {
        float s = 0.0f;
        float c = 0.0f;
        floatSinCos(a, &s, &c);
        // Comparing bits tells -0.0 from 0.0, which a float comparison would treat as equal.
        EXPECT_EQ(std::bit_cast<uint32_t>(s), std::bit_cast<uint32_t>(floatSin(a))) << a;
        EXPECT_EQ(std::bit_cast<uint32_t>(c), std::bit_cast<uint32_t>(floatCos(a))) << a;
    }
}

// Signed zeros, infinities and NaN come out as the C library gives them.
TEST(TrigTest, SpecialValuesMatchTheCLibrary) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float values[] = {0.0f, -0.0f, 1.0f, -1.0f, inf, -inf, nan};
    auto same = [](float a, float b) {
        // NaN results match whatever their payload or sign; everything else must agree in each
        // bit, the sign of zero included.
        return (std::isnan(a) && std::isnan(b)) ||
               std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b);
    };
    for (float y : values) {
        for (float x : values) {
            EXPECT_TRUE(same(floatAtan2(y, x), std::atan2(y, x))) << y << " " << x;
        }
        EXPECT_TRUE(same(floatSin(y), std::sin(y))) << y;
        EXPECT_TRUE(same(floatCos(y), std::cos(y))) << y;
        EXPECT_TRUE(same(floatAtan(y), std::atan(y))) << y;
    }
    EXPECT_TRUE(std::isnan(floatAcos(1.0000001f)));
    // The sweep steps past 1.0 without landing on it, so the ends of the domain are pinned here.
    EXPECT_EQ(floatAcos(1.0f), 0.0f);
    EXPECT_EQ(floatAcos(-1.0f), kPi);
}

// Gameplay reaches the C library's transcendental functions only through the maths module,
// whose results are the same everywhere; only the platform layer (audio volume) may call them.
TEST(TrigTest, NoSourceOutsideThePlatformCallsTheCLibrarysTranscendentals) {
    const char* root = std::getenv("QX_SOURCE_DIR");
    ASSERT_NE(root, nullptr);
    // The first group rejects a preceding word character, dot, '>' or '~', so member calls such as
    // p->log( and longer names ending in a listed one do not match. The optional f or l also
    // catches forms such as sinf.
    const std::regex call(R"((^|[^\w.>~])(std::)?(sin|cos|tan|asin|acos|atan|atan2|sinh|cosh|tanh|)"
                          R"(asinh|acosh|atanh|exp|exp2|expm1|log|log2|log10|log1p|pow|hypot|cbrt|)"
                          R"(erf|erfc|tgamma|lgamma)[fl]?\s*\()");
    namespace fs = std::filesystem;
    const fs::path src = fs::path(root) / "src";
    int files = 0;
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(src)) {
        const fs::path rel = fs::relative(e.path(), src);
        // The first component of the relative path decides, so everything below src/platform is
        // skipped, at whatever depth.
        if (!e.is_regular_file() || *rel.begin() == "platform") {
            continue;
        }
        ++files;
        std::ifstream in(e.path());
        std::string line;
        for (int n = 1; std::getline(in, line); ++n) {
            // Text after // is cut off so that a function named in a line comment does not count
            // as a call. Without a // the find gives npos and the line stays whole.
            line = line.substr(0, line.find("//"));
            EXPECT_FALSE(std::regex_search(line, call)) << rel.string() << ":" << n << ": " << line;
        }
    }
    // Guards against passing on nothing when the root points to the wrong place.
    EXPECT_GT(files, 100);
}

TEST(AngleTest, WrapKeepsPiAndGivesUpAfterThirtyFourSteps) {
    struct Case {
        float in;
        float out;
    };
    // Expected values are compared exactly. Both ends, pi and -pi, stay as they are. For 1000
    // turns, 34 are removed and 966 remain, about 6069.56, so a caller cannot count on a result
    // within [-pi, pi] for huge input.
    const Case cases[] = {
        {7.0f, 0.716814518f},
        {-7.0f, -0.716814518f},
        {kPi, kPi},
        {-kPi, -kPi},
        {3.0f * kPi, 3.1415925f},
        {0.5f, 0.5f},
        {34.0f * kTwoPi, -4.48226929e-05f}, // 34 turns: just inside the step limit
        {35.0f * kTwoPi, 6.28314066f},      // one turn is left over
        {1000.0f * kTwoPi, 6069.55664f},
        {-1000.0f * kTwoPi, -6069.55664f},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(wrapAngleValue(c.in), c.out) << c.in;
        float stored = 0.0f;
        wrapAngleInto(&stored, c.in);
        EXPECT_EQ(stored, c.out);
    }
}

TEST(AngleTest, DiffIsTheShortestSignedTurn) {
    struct Case {
        float a, b, diff;
    };
    // The result is a minus b, wrapped: 3 - (-3) = 6, less a full turn, is about -0.283. Opposite
    // ends of the range, pi and -pi, are the same direction and give 0.
    const Case cases[] = {
        {3.0f, -3.0f, -0.283185482f}, {-3.0f, 3.0f, 0.283185482f},
        {0.1f, -0.1f, 0.200000003f},  {kPi, -kPi, 0.0f},
        {1.0f, 2.5f, -1.5f},
    };
    for (const auto& c : cases) {
        // The starting value 99 matches no expected result, so a call that wrote nothing would
        // fail.
        float d = 99.0f;
        angleDiff(c.a, c.b, &d);
        EXPECT_EQ(d, c.diff) << c.a << " " << c.b;
    }
}

TEST(AngleTest, SumsAndScalesWrap) {
    EXPECT_EQ(addAnglesWrapped(3.0f, 4.0f), 7.0f - kTwoPi);
    float a = 3.0f;
    addWrapAngle(&a, 4.0f);
    EXPECT_EQ(a, 7.0f - kTwoPi);
    float out = 0.0f;
    wrapAngleSum(&out, -3.0f, -4.0f);
    EXPECT_EQ(out, -7.0f + kTwoPi);
    scaleWrapAngle(2.0f, 3.5f, &out);
    EXPECT_EQ(out, 7.0f - kTwoPi);
}

TEST(MathsTest, PolarAndFloatWrappers) {
    Vec3 p;
    polarToXy(&p, 0.0f, 5.0f);
    EXPECT_EQ(p.x, 5.0f);
    EXPECT_EQ(p.y, 0.0f);
    polarToXy2(&p, 0.0f, 5.0f, 7.0f);
    EXPECT_EQ(p.x, 5.0f);
    Vec2 v;
    polarToVector(&v, kPi / 2.0f, 2.0f);
    // The float nearest pi/2 is not exactly pi/2, so the cosine leaves a tiny remainder and x
    // needs a tolerance.
    EXPECT_NEAR(v.x, 0.0f, 1e-6f);
    EXPECT_EQ(v.y, 2.0f);
    // Floor goes towards minus infinity; truncation would give -1.
    EXPECT_EQ(floatFloor(-1.5f), -2.0f);
    EXPECT_EQ(floatAbs(-1.5f), 1.5f);
    EXPECT_EQ(floatAtan2(1.0f, 0.0f), kPi / 2.0f);
    const float word = 1.25f;
    EXPECT_EQ(floatOfWord(&word), 1.25f);
}

TEST(MathsTest, SafeModuloNeverTraps) {
    EXPECT_EQ(safeModulo(7, 3), 1);
    EXPECT_EQ(safeModulo(-7, 3), -1);
    EXPECT_EQ(safeModulo(7, 0), 0);
    // The quotient of INT32_MIN and -1 does not fit in 32 bits, so the plain % is undefined in
    // C++, just as with a zero divisor. Both cases give 0 here, and otherwise the result takes the
    // sign of the dividend.
    EXPECT_EQ(safeModulo(INT32_MIN, -1), 0);
}

} // namespace
