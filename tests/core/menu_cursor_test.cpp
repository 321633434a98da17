/*
 * These tests check how a menu cursor moves over a list in which some items are disabled, and how
 * cursor and item count are saved and restored for nested menus. A table of cases covers moving by
 * a step, with and without wrapping; separate tests cover setting, disabling, pushing and popping.
 * All state sits in one MenuCursorInf that each test builds afresh and passes by pointer.
 */
#include <gtest/gtest.h>

#include <vector>

#include "core/input/menu_cursor.h"

namespace {

MenuCursorInf makeMenu(int32_t count, int32_t cursor, bool wrap,
                       const std::vector<int32_t>& disabled = {}) {
    MenuCursorInf m;
    m.m_count = count;
    m.m_cursor = cursor;
    m.m_wrap = wrap ? 1 : 0;
    for (int32_t d : disabled) {
        // Writes the list directly instead of through disableMenuItem, so the cursor stays where
        // the case put it even on a disabled item. There is no bounds check: at most kMaxDisabled
        // entries may be passed.
        m.m_disabled[m.m_disabledCount++] = d;
    }
    return m;
}

struct MoveCase {
    const char* name;
    int32_t count;
    int32_t cursor;
    bool wrap;
    std::vector<int32_t> disabled;
    int32_t step;
    int32_t expected;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case's name in
// failure messages.
void PrintTo(const MoveCase& c, std::ostream* os) {
    *os << c.name;
}

class MoveMenuCursor : public ::testing::TestWithParam<MoveCase> {};

TEST_P(MoveMenuCursor, LandsOnTheExpectedItem) {
    const MoveCase& c = GetParam();
    MenuCursorInf m = makeMenu(c.count, c.cursor, c.wrap, c.disabled);
    moveMenuCursor(&m, c.step);
    EXPECT_EQ(m.m_cursor, c.expected);
}

// Wrapping is modulo the count: 4 + 7 = 11 gives 1 of 5, and -12 gives 3. INT32_MAX from 4 also
// ends at 1, although the plain 32-bit sum would overflow. Disabled items are passed over in the
// direction of the step; if no enabled one is found, the cursor stays.
const MoveCase kMoveCases[] = {
    {"WrapPastEnd", 5, 4, true, {}, 1, 0},
    {"StopAtEnd", 5, 4, false, {}, 1, 4},
    {"WrapBeforeStart", 5, 0, true, {}, -1, 4},
    {"StopAtStart", 5, 0, false, {}, -1, 0},
    {"SkipsDisabled", 5, 0, false, {1, 2}, 1, 3},
    {"SkipsDisabledAcrossWrap", 5, 3, true, {4, 0}, 1, 1},
    {"AllDisabledKeepsCursor", 3, 1, true, {0, 1, 2}, 1, 1},
    {"DisabledEndWithoutWrapKeepsCursor", 5, 3, false, {4}, 1, 3},
    {"LargeStepWraps", 5, 4, true, {}, 7, 1},
    {"LargeNegativeStepWraps", 5, 0, true, {}, -12, 3},
    {"LargeStepStops", 5, 1, false, {}, 40, 4},
    {"HugeStepDoesNotOverflow", 5, 4, true, {}, INT32_MAX, 1},
    {"NoItemsNothingMoves", 0, 2, true, {}, 1, 2},
};

// The case name becomes part of the test's name, so it must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Table, MoveMenuCursor, ::testing::ValuesIn(kMoveCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MenuCursor, SetClampsAndSkipsDisabledWrappingToZero) {
    MenuCursorInf m = makeMenu(5, 0, false, {4, 0});
    setMenuCursor(&m, 9); // clamped to 4, disabled; 0 disabled; 1
    EXPECT_EQ(m.m_cursor, 1);
    // -3 is clamped to 0, which is disabled, so the cursor goes on to 1.
    setMenuCursor(&m, -3);
    EXPECT_EQ(m.m_cursor, 1);
    MenuCursorInf all = makeMenu(2, 0, false, {0, 1});
    setMenuCursor(&all, 1); // terminates, stays in range
    EXPECT_EQ(all.m_cursor, 1);
    MenuCursorInf empty = makeMenu(0, 0, false);
    // With no items there is no range to clamp to, and the value is stored as given.
    setMenuCursor(&empty, 7);
    EXPECT_EQ(empty.m_cursor, 7);
}

TEST(MenuCursor, DisablingTheItemUnderTheCursorMovesItToTheNextEnabled) {
    MenuCursorInf m = makeMenu(4, 2, false, {3});
    disableMenuItem(&m, 2);
    // Item 3 is disabled too, so the search goes round to 0 even though wrapping is off for this
    // menu.
    EXPECT_EQ(m.m_cursor, 0);
    EXPECT_EQ(m.m_disabledCount, 2);
    // Disabling the same item again takes another slot each time, so repeats alone can fill the
    // list.
    for (int i = 0; i < 20; ++i) {
        disableMenuItem(&m, 1); // the list is full at 16; later ones are dropped
    }
    EXPECT_EQ(m.m_disabledCount, MenuCursorInf::kMaxDisabled);
}

TEST(MenuCursor, PushAndPopRestoreCursorAndCountAndClearDisabled) {
    MenuCursorInf m = makeMenu(5, 3, true, {1});
    pushMenuCursor(&m);
    EXPECT_EQ(m.m_disabledCount, 0);
    m.m_count = 2;
    m.m_cursor = 1;
    disableMenuItem(&m, 0);
    popMenuCursor(&m);
    EXPECT_EQ(m.m_cursor, 3);
    EXPECT_EQ(m.m_count, 5);
    EXPECT_EQ(m.m_depth, 0);
    // The disabled list is not part of the save: item 1 was disabled before the push and is
    // enabled after the pop, so a menu must disable its items again.
    EXPECT_EQ(m.m_disabledCount, 0);
}

TEST(MenuCursor, PopOnAnEmptyStackZeroesTheCursorOnly) {
    MenuCursorInf m = makeMenu(5, 3, true);
    popMenuCursor(&m);
    EXPECT_EQ(m.m_cursor, 0);
    EXPECT_EQ(m.m_count, 5);
    EXPECT_EQ(m.m_depth, 0);
}

TEST(MenuCursor, AFullStackStillGivesTheNewestSaveBack) {
    MenuCursorInf m = makeMenu(30, 0, false);
    for (int32_t i = 0; i < 18; ++i) {
        m.m_cursor = i;
        pushMenuCursor(&m);
    }
    EXPECT_EQ(m.m_depth, MenuCursorInf::kStackSize);
    popMenuCursor(&m);
    // Saves 0 to 15 fill the 16 places, then 16 and 17 each overwrite the top one. The first pop
    // therefore gives 17 and the next 14; 15 and 16 are lost.
    EXPECT_EQ(m.m_cursor, 17);
    popMenuCursor(&m);
    EXPECT_EQ(m.m_cursor, 14);
    for (int i = 0; i < 20; ++i) {
        popMenuCursor(&m);
    }
    EXPECT_EQ(m.m_cursor, 0);
    EXPECT_EQ(m.m_depth, 0);
}

} // namespace
