/*
 * Checks the queue of on-screen text: how numbers and scores are formatted, which style and
 * position a string takes, and how strings are dropped when the queue is full or their frames run
 * out. The number and score calls take no overlay and find it through a global pointer, so the
 * fixture makes a fresh overlay for each test and points the global at it. Most checks read the
 * text of the newest entry.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "anm/ascii.h"
#include "app/app.h"

namespace {

class AsciiTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_inf = std::make_unique<AsciiInf>();
        g_asciiInf = m_inf.get();
        g_window.g_screenScale = 1.0f;
    }
    void TearDown() override {
        // Cleared before the fixture's member is destroyed, so the global does not point at freed
        // memory.
        g_asciiInf = nullptr;
        g_window.g_screenScale = 1.0f;
    }
    // Needs at least one queued string, since it reads the entry at count - 1.
    [[nodiscard]] std::string last() const {
        return m_inf->m_strings[m_inf->m_stringCount - 1].m_text;
    }

    std::unique_ptr<AsciiInf> m_inf;
};

// The groups after the first keep their leading zeros: 1000001 must not become "1,0,1". The
// largest 32-bit value gives the longest text.
TEST_F(AsciiTest, NumbersAreGroupedByThousands) {
    const std::pair<uint32_t, const char*> cases[] = {
        {0, "0"},
        {999, "999"},
        {1000, "1,000"},
        {1234567, "1,234,567"},
        {1000001, "1,000,001"},
        {999999999, "999,999,999"},
        {1000000000, "1,000,000,000"},
        {4294967295u, "4,294,967,295"},
    };
    for (auto [n, shown] : cases) {
        printAsciiNumber({}, n);
        EXPECT_EQ(last(), shown) << n;
    }
}

// The second number is added as one more digit, so the value shown is a * 10 + d. The first comma
// therefore appears once a reaches 100: 99 and 9 give "999", 100 and 0 give "1,000".
TEST_F(AsciiTest, ScoresShowTheirLastDigitAfterTheGroups) {
    struct Case {
        uint32_t a, d;
        const char* shown;
    };
    const Case cases[] = {
        {12, 3, "123"},
        {99, 9, "999"},
        {100, 0, "1,000"},
        {12345, 0, "123,450"},
        {100000, 5, "1,000,005"},
        {12345678, 9, "123,456,789"},
        {123456789, 1, "1,234,567,891"},
    };
    for (const Case& c : cases) {
        printAsciiScore({}, c.a, c.d);
        EXPECT_EQ(last(), c.shown) << c.a << " " << c.d;
    }
}

TEST_F(AsciiTest, StringsTakeTheStyleAndTheScaledPosition) {
    // The scale applies to all three coordinates, depth included: 0.5 becomes 1.0.
    g_window.g_screenScale = 2.0f;
    m_inf->m_printColour = 0x80ff0000;
    m_inf->m_printScaleX = 1.5f;
    m_inf->m_printScaleY = 0.5f;
    m_inf->m_printShadow = 1;
    m_inf->m_printFont = 4;
    m_inf->m_printPass = 2;
    m_inf->m_printDuration = 30;
    m_inf->m_printHAlign = 0;
    m_inf->m_printVAlign = 2;
    printAscii(m_inf.get(), {10.0f, 20.0f, 0.5f}, "%s %d", "stage", 3);
    const AsciiString& s = m_inf->m_strings[0];
    EXPECT_STREQ(s.m_text, "stage 3");
    EXPECT_EQ(s.m_position.x, 20.0f);
    EXPECT_EQ(s.m_position.y, 40.0f);
    EXPECT_EQ(s.m_position.z, 1.0f);
    EXPECT_EQ(s.m_colour, 0x80ff0000u);
    EXPECT_EQ(s.m_scaleX, 1.5f);
    EXPECT_EQ(s.m_scaleY, 0.5f);
    EXPECT_EQ(s.m_shadow, 1);
    EXPECT_EQ(s.m_font, 4);
    EXPECT_EQ(s.m_passKey, 2);
    EXPECT_EQ(s.m_remainingFrames, 30);
    EXPECT_EQ(s.m_hAlign, 0);
    EXPECT_EQ(s.m_vAlign, 2);

    printAsciiFont1(m_inf.get(), {}, "%.1f fps", 59.94);
    EXPECT_EQ(last(), "59.9 fps");
    // Font 1 holds for this string although the print style still says 4.
    EXPECT_EQ(m_inf->m_strings[1].m_font, 1);
}

TEST_F(AsciiTest, TheQueueAndTheTextHaveLimits) {
    const std::string longText(300, 'x');
    printAscii(m_inf.get(), {}, "%s", longText.c_str());
    EXPECT_EQ(last(), std::string(255, 'x'));
    // Starts at 1 because the long text already fills entry 0, so each later entry's text equals
    // its index.
    for (int32_t i = 1; i < kAsciiMaxStrings; ++i) {
        printAscii(m_inf.get(), {}, "%d", i);
    }
    ASSERT_EQ(m_inf->m_stringCount, kAsciiMaxStrings);
    // The 321st is dropped, and a font-1 print that is dropped changes no other string.
    printAscii(m_inf.get(), {}, "dropped");
    printAsciiFont1(m_inf.get(), {}, "dropped too");
    EXPECT_EQ(m_inf->m_stringCount, kAsciiMaxStrings);
    EXPECT_EQ(last(), "319");
    EXPECT_EQ(m_inf->m_strings[kAsciiMaxStrings - 1].m_font, 0);
}

// Each text is its own duration. A string with duration n outlives n ticks and goes in the next
// one: the zeros go in the first, the 1 in the second, the 2s in the third.
TEST_F(AsciiTest, TicksDropStringsWhoseFramesRunOutAndKeepTheOrder) {
    for (int32_t duration : {0, 2, 1, 0, 2}) {
        m_inf->m_printDuration = duration;
        printAscii(m_inf.get(), {}, "%d", duration);
    }
    auto texts = [&] {
        std::string all;
        for (int32_t i = 0; i < m_inf->m_stringCount; ++i) {
            all += m_inf->m_strings[i].m_text;
        }
        return all;
    };
    EXPECT_EQ(tickAscii(m_inf.get()), TaskResult::Continue);
    EXPECT_EQ(texts(), "212");
    (void)tickAscii(m_inf.get());
    EXPECT_EQ(texts(), "22");
    (void)tickAscii(m_inf.get());
    EXPECT_EQ(texts(), "");
}

// Runs without the fixture, so there is no overlay. Passing means that none of the calls touches a
// null overlay.
TEST(AsciiWithoutOverlay, PrintingDoesNothing) {
    g_asciiInf = nullptr;
    printAsciiNumber({}, 5);
    printAsciiScore({}, 1, 2);
    printAscii(nullptr, {}, "x");
    queueAscii(nullptr, {}, "x");
}

} // namespace
