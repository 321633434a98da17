/*
 * Checks that the game's table of functions has every slot filled from the start, and that the
 * slots for parts not built yet give an empty answer and log the fact.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/app/boundary.h"
#include "core/log/log.h"
#include "every_slot.h"

namespace {

class BoundaryTest : public ::testing::Test {
protected:
    void SetUp() override {
        resetLogForTest();
        resetBoundaryForTest();
    }
    void TearDown() override { resetBoundaryForTest(); }
};

TEST_F(BoundaryTest, EverySlotStartsWithAFunction) {
    expectEverySlotHoldsAFunction(g_gameBoundary, "game");
    expectEverySlotHoldsAFunction(absentGameBoundary(), "game default");
}

TEST_F(BoundaryTest, WhatIsAbsentIsNamedOnceAndTakesItsAbsentPath) {
    EXPECT_FALSE(g_gameBoundary.createTitle());
    g_gameBoundary.destroyTitle();
    // Starts at 1, so the 0 expected below shows that the call wrote it.
    uint32_t flags = 1;
    EXPECT_FALSE(g_gameBoundary.gameSceneFlags(&flags));
    EXPECT_EQ(flags, 0u);
    const std::string log(g_log.m_text, g_log.length());
    const std::string title = "info : the title is not built yet\r\n";
    // Equal positions mean one line or none; the next check rules out none.
    EXPECT_EQ(log.find(title), log.rfind(title));
    EXPECT_NE(log.find(title), std::string::npos);
    EXPECT_NE(log.find("info : the game scene is not built yet\r\n"), std::string::npos);
}

} // namespace
