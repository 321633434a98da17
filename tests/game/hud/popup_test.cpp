// The score popups over their life: the ring of slots, the stored digits, the rise, the end
// after 60 frames, and the spacing, alpha and images they are drawn with.
#include <gtest/gtest.h>

#include <cmath>

#include "core/app/tasks.h"
#include "core/maths/timer.h"
#include "game/hud/popup.h"

namespace {

// Runs the popups through the real task lists. The lists have to exist before createPopupInf, and
// the tasks must be enabled or runCalcTasks would not age the popups. TearDown goes the other way
// round.
class PopupTest : public testing::Test {
protected:
    void SetUp() override {
        setGameSpeed(1.0f);
        g_taskLists = std::make_unique<TaskListInf>();
        ASSERT_NE(createPopupInf(), nullptr);
        enablePopupTasks();
    }
    void TearDown() override {
        destroyPopupInf();
        g_taskLists.reset();
    }
};

TEST_F(PopupTest, EleventhPopupReusesTheFirstSlotAndDigitsAreStoredLowFirst) {
    // Ten popups fill the ring, so the next one lands on slot 0 again.
    for (int32_t i = 0; i < 10; ++i) {
        addPopupNumber({0.0f, 100.0f, 0.0f}, 123, 0xffffffff);
    }
    addPopupNumber({5.0f, 100.0f, 0.0f}, -7, 0xff00ff00);
    const PopupNumberInf& first = g_popup->m_slots[0];
    EXPECT_EQ(first.m_position.x, 5.0f);
    EXPECT_EQ(first.m_digitCount, 1);
    // A negative number has no digits of its own: it is stored as one special glyph, whatever its
    // size.
    EXPECT_EQ(first.m_digits[0], kPopupSpecialGlyph);
    EXPECT_FALSE(g_popup->m_slots[10].m_active);
    // Slot 1 still holds 123 from the loop, stored as 3, 2, 1.
    const PopupNumberInf& second = g_popup->m_slots[1];
    ASSERT_EQ(second.m_digitCount, 3);
    EXPECT_EQ(second.m_digits[0], 3);
    EXPECT_EQ(second.m_digits[2], 1);
    // The ring moves on to slot 1, and zero must still store one digit or nothing would be drawn.
    addPopupNumber({}, 0, 0);
    EXPECT_EQ(g_popup->m_slots[1].m_digitCount, 1);
    EXPECT_EQ(g_popup->m_slots[1].m_digits[0], 0);
}

TEST_F(PopupTest, PopupRisesSlowerEachFrameAndEndsAfterSixtyFrames) {
    addPopupNumber({0.0f, 100.0f, 0.0f}, 50, 0xffffffff);
    const PopupNumberInf& slot = g_popup->m_slots[0];
    float y = slot.m_position.y;
    // The first step has to be below 2 pixels, and each later one below the step before it.
    float lastStep = 2.0f;
    // Covers frames 1 to 59, in which the popup has to stay active. The call after the loop is the
    // 60th and ends it.
    for (int32_t frame = 1; frame < kPopupLifeFrames; ++frame) {
        (void)runCalcTasks();
        ASSERT_TRUE(slot.m_active) << frame;
        const float step = y - slot.m_position.y;
        EXPECT_GT(step, 0.0f);
        EXPECT_LT(step, lastStep);
        lastStep = step;
        y = slot.m_position.y;
    }
    (void)runCalcTasks();
    EXPECT_FALSE(slot.m_active);
}

TEST(PopupDraw, SpacingAlphaAndImagesFollowAgeAndDistance) {
    // The spacing closes from 8 to 2 pixels at age 4 and opens again by age 8. A negative age need
    // only give a finite number.
    EXPECT_EQ(popupDigitSpacing(0), 8.0f);
    EXPECT_EQ(popupDigitSpacing(4), 2.0f);
    EXPECT_EQ(popupDigitSpacing(8), 8.0f);
    EXPECT_TRUE(std::isfinite(popupDigitSpacing(-1)));
    // The input is a squared distance: 4096 is 64 pixels and 16384 is 128. The alpha rises evenly
    // in the square between them, so 10240, the midpoint, gives 192.
    struct Alpha {
        int32_t d2;
        int32_t alpha;
    } alphas[] = {{0, 128}, {4096, 128}, {10240, 192}, {16384, 255}, {16385, 255}};
    for (const auto& a : alphas) {
        EXPECT_EQ(popupAlpha(a.d2), a.alpha) << a.d2;
    }
    // A digit changes image near its end and then vanishes as -1. Raising e from 1 to 3 brings the
    // first change forward from age 50 to 46. The special glyph keeps its image even at age 59.
    struct Image {
        uint8_t digit;
        int32_t e;
        int32_t age;
        int32_t image;
    } images[] = {{5, 1, 49, 264},
                  {5, 1, 50, 275},
                  {5, 1, 54, 285},
                  {5, 1, 58, -1},
                  {5, 3, 45, 264},
                  {5, 3, 46, 275},
                  {kPopupSpecialGlyph, 9, 59, 269}};
    for (const auto& i : images) {
        EXPECT_EQ(popupDigitImage(i.digit, i.e, i.age), i.image)
            << int(i.digit) << " " << i.e << " " << i.age;
    }
}

} // namespace
