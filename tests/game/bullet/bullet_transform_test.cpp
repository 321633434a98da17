// The timed transforms: each kind over its frames against hand-computed values, the chaining
// of entries, and lists built to spin, which must still let the frame end.
#include <cmath>

#include "core/maths/maths.h"
#include "game/bullet_fixture.h"

using namespace bullettest;

namespace {

// Gives a bullet a list of timed entries, runs a set number of frames and compares where it ends
// up with values worked out by hand. Two tables drive most of it: one for the movement each kind
// produces, one for lists that could loop forever or hold values out of range. The single tests
// cover when a waiting entry may start, how counts run out, and shots fired from a bullet's own
// list. Entries begin running while the bullet is being spawned, so several tests check results
// without stepping a frame.
constexpr float kEps = 1e-3f;

struct PathCase {
    const char* name;
    // Copied into the emitter's list from slot 0 on, so a jump target in a row is an index into
    // this vector.
    std::vector<EtExInf> ex;
    float angle;
    float speed;
    int32_t frames;
    // Accel, for example, adds 0.5 before each move: ten frames at 1.5 up to 6 cover 37.5, and the
    // eleventh adds 6, giving 43.5. Angular also turns before it moves, so its first step already
    // points at pi/8. In JumpRunsTheLoopThreeTimes a jump count of 2 means three runs in all, and
    // the frames move 2, 3, 4 and 4, which makes 13. Bounce rows do not use this field.
    Vec3 pos;
    // The angle and speed after the frames (NaN: not checked).
    float endAngle;
    float endSpeed;
};

// NaN rather than a number, because 0 is a real expected angle and speed.
const float kNone = std::nanf("");

// Every bullet starts at (0, 224); the player is at (0, 400).
const PathCase kPathCases[] = {
    {"Speedup", {ex(EX_SPEEDUP)}, 0, 1, 17, {59.5f, 224, 0}, 0, 1},
    {"Accel", {ex(EX_ACCEL, {10}, {0.5f, 0, 0})}, 0, 1, 11, {43.5f, 224, 0}, 0, 6},
    {"AccelAimedAtThePlayer",
     {ex(EX_ACCEL, {1}, {1, 999990, 0})},
     kPi / 2,
     0,
     1,
     {0, 225, 0},
     kPi / 2,
     1},
    {"Angular",
     {ex(EX_ANGULAR, {4}, {0, kPi / 8})},
     0,
     2,
     4,
     {4.02734f, 230.02734f, 0},
     kPi / 2,
     2},
    {"ChangeTo", {ex(EX_CHANGE_TO, {4}, {3, kPi / 2, 0})}, 0, 1, 4, {4, 229, 0}, 1.10715f, 3},
    {"StepTurnsAndSpeedsUp",
     {ex(EX_STEP, {2, 1, 0}, {kPi / 2, 3, 0})},
     0,
     2,
     3,
     {2, 230, 0},
     kPi / 2,
     3},
    {"StepTowardsThePlayer",
     {ex(EX_STEP, {1, 1, 1}, {0, -999990, 0})},
     0,
     2,
     2,
     {0, 228, 0},
     kPi / 2,
     2},
    {"BounceOffTheRightWall", {ex(EX_BOUNCE, {1, 0xf}, {-999})}, 0, 10, 3, {-0, 0, 0}, kNone, 10},
    {"BounceOnlyCounts", {ex(EX_BOUNCE, {1, 0x1f}, {-999})}, 0, 10, 3, {-0, 0, 0}, 0, 10},
    {"MoveTo", {ex(EX_MOVE_TO, {4, 0}, {40, 300})}, 0, 1, 4, {40, 300, 0}, kNone, kNone},
    {"MoveToRelative", {ex(EX_MOVE_TO, {4, 0x100}, {40, 76})}, 0, 1, 4, {40, 300, 0}, kNone, kNone},
    {"SetVelocityAimed",
     {ex(EX_SET_VELOCITY, {}, {1000, 2})},
     0,
     5,
     1,
     {-1.68294f, 225.08060f, 0},
     kPi / 2 + 1,
     2},
    {"SetVelocityKeeps", {ex(EX_SET_VELOCITY, {}, {-995, -995})}, 0, 3, 1, {3, 224, 0}, 0, 3},
    {"DriftEveryFrameWhateverItsI0", {ex(EX_DRIFT, {3}, {kPi / 2, 2})}, 0, 0, 5, {0, 234, 0}, 0, 0},
    {"Steer", {ex(EX_STEER, {2}, {4, 0, 0.5f})}, 0, 2, 2, {1.48851f, 229.0f, 0}, kNone, kNone},
    {"WaitHoldsTheBullet", {ex(EX_WAIT, {3})}, 0, 2, 3, {2, 224, 0}, 0, 2},
    {"DelayOnlyPostponesTheNextEntry",
     {ex(EX_DELAY, {3}), ex(EX_SET_VELOCITY, {}, {kPi / 2, 5})},
     0,
     2,
     3,
     {4, 229, 0},
     kPi / 2,
     5},
    {"JumpRunsTheLoopThreeTimes",
     {ex(EX_ACCEL, {1}, {1, 0, 0}), ex(EX_JUMP, {0, 2})},
     0,
     1,
     4,
     {13, 224, 0},
     0,
     4},
};

class PathTest : public BulletTest, public testing::WithParamInterface<PathCase> {};

TEST_P(PathTest, TheTransformMovesTheBulletAsComputed) {
    const PathCase& c = GetParam();
    // The row's name selects the start position and the checks below, so renaming a bounce row
    // changes what is tested.
    const bool bounce = std::string(c.name).find("Bounce") == 0;
    BulletShooterInf s = shooter({bounce ? 180.0f : 0.0f, 224, 0}, c.angle, c.speed);
    for (size_t k = 0; k < c.ex.size(); ++k) {
        s.m_ex[k] = c.ex[k];
    }
    BulletInf* b = shootOne(s);
    ASSERT_NE(b, nullptr);
    calc(c.frames);
    ASSERT_NE(b->m_state, BULLET_FREE);
    if (bounce) {
        // From 180 at 10 a frame: 190, 200, then the wall at 192 reflects 200 to 184 and the
        // bullet moves back; counting only lets it go on to 210.
        const bool reflects = std::string(c.name) == "BounceOffTheRightWall";
        EXPECT_NEAR(b->m_pos.x, reflects ? 174.0f : 210.0f, kEps);
        // Compared through the cosine, since a bullet flying left may hold its angle as either pi
        // or -pi.
        EXPECT_NEAR(std::cos(b->m_angle), reflects ? -1.0f : 1.0f, kEps);
        // The row allows one bounce, and the entry must end once that is used, also when it only
        // counts.
        EXPECT_EQ(b->m_exActive & EX_BOUNCE, 0u);
    } else {
        EXPECT_NEAR(b->m_pos.x, c.pos.x, kEps);
        EXPECT_NEAR(b->m_pos.y, c.pos.y, kEps);
    }
    // NaN compares unequal to everything, itself included, so the skip needs isnan.
    if (!std::isnan(c.endAngle)) {
        EXPECT_NEAR(b->m_angle, c.endAngle, kEps);
    }
    if (!std::isnan(c.endSpeed)) {
        EXPECT_NEAR(b->m_speed, c.endSpeed, kEps);
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, PathTest, testing::ValuesIn(kPathCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(BulletTest, AWaitingEntryStartsAndIsSteppedInTheFrameTheRunningOneEnds) {
    // The turn behind a 2-frame acceleration acts in frame 3, the frame the acceleration ends.
    BulletInf* b = shootOne(
        shooter({0, 224, 0}, 0, 1, {ex(EX_ACCEL, {2}, {0, 0, 0}), ex(EX_ANGULAR, {5}, {0, 0.1f})}));
    calc(2);
    EXPECT_NEAR(b->m_angle, 0.0f, kEps);
    calc();
    // If the turn were only started in this frame and stepped from the next, the angle would still
    // be 0 here.
    EXPECT_NEAR(b->m_angle, 0.1f, kEps);
    // Compared as a whole mask, which also proves that the acceleration's bit was cleared.
    EXPECT_EQ(b->m_exActive, static_cast<uint32_t>(EX_ANGULAR));
}

TEST_F(BulletTest, TheEdgeTransformHoldsBackNoWaitingEntry) {
    BulletInf* b =
        shootOne(shooter({0, 224, 0}, 0, 1, {ex(EX_OFFSCREEN, {100, 0}), ex(EX_TAG, {42})}));
    // No frame has run yet, so the tag was set during the spawn while the edge entry ahead of it
    // was still active.
    EXPECT_EQ(b->m_tag, 42);
    EXPECT_NE(b->m_exActive & EX_OFFSCREEN, 0u);
}

TEST_F(BulletTest, AnEntryOfAKindAlreadyRunningWaitsEvenWhenAsync) {
    BulletInf* b = shootOne(
        shooter({0, 224, 0}, 0, 1,
                {ex(EX_DELAY, {5}, {}, 1), ex(EX_DELAY, {5}, {}, 1), ex(EX_TAG, {7}, {}, 1)}));
    // The first delay started and the list stopped at the second. The tag behind it is not
    // reached, although it is marked async too, because entries are taken strictly in order.
    EXPECT_EQ(b->m_exIndex, 1);
    EXPECT_EQ(b->m_tag, 0);
}

TEST_F(BulletTest, StepGivesItsCyclesAndEndsWithTheLast) {
    // Three stop-and-turn cycles of 10 frames each.
    BulletInf* b = shootOne(shooter({0, 224, 0}, 0, 1, {ex(EX_STEP, {10, 3, 0}, {0.5f, 1, 0})}));
    // Turns fall on frames 10, 20 and 30. After 29 frames two of them have been made, 2 * 0.5 =
    // 1.0, and frame 30 both makes the third and ends the entry.
    calc(29);
    EXPECT_NE(b->m_exActive & EX_STEP, 0u);
    EXPECT_NEAR(b->m_angle, 1.0f, kEps);
    calc();
    EXPECT_EQ(b->m_exActive & EX_STEP, 0u);
    EXPECT_NEAR(b->m_angle, 1.5f, kEps);
}

TEST_F(BulletTest, ScaleGrowsTheBulletAndItsHitSize) {
    BulletInf* b = shootOne(shooter({0, 224, 0}, 0, 0, {ex(EX_SCALE, {4, 0}, {1, 3})}));
    calc(2);
    // Growth is linear: halfway through four frames the scale is 1 + (3 - 1) * 2 / 4 = 2.
    EXPECT_NEAR(b->m_scale, 2.0f, kEps);
    EXPECT_NE(b->m_flags & BULLET_SCALED, 0u);
    calc(2);
    EXPECT_NEAR(b->m_scale, 3.0f, kEps);
    EXPECT_EQ(b->m_exActive & EX_SCALE, 0u);
    // The flag outlives the transform, because the bullet stays at scale 3 after the entry has
    // ended.
    EXPECT_NE(b->m_flags & BULLET_SCALED, 0u);
}

TEST_F(BulletTest, TheWrapBringsTheBulletInAtTheOtherEdge) {
    BulletInf* b = shootOne(shooter({195, 224, 0}, 0, 10, {ex(EX_WRAP, {1, 8})}));
    calc();
    // The move takes it from 195 to 205, past the edge, and the wrap shifts it by 400 to -195. The
    // single allowed wrap is then used up.
    EXPECT_NEAR(b->m_pos.x, 205.0f - 400.0f, kEps);
    EXPECT_EQ(b->m_exActive & EX_WRAP, 0u);
}

TEST_F(BulletTest, AShotFromABulletStartsItsBulletsAtTheGivenEntry) {
    // Entry 0 fires a ring of 4 type-2 bullets starting at entry 2 (a tag), then cancels the
    // parent.
    BulletShooterInf s = shooter(
        {0, 224, 0}, 0, 1,
        {ex(EX_SHOOT, {AIM_RING, 2, 4, 1}, {0, 0, 2, 0}), ex(EX_NONE, {2, 1, 1}), ex(EX_TAG, {9})});
    (void)shootOne(s);
    // The shot takes two entries, the second being the EX_NONE one that carries further settings.
    // Four children plus the parent make five, as a cancelled bullet stays on the active list for
    // now.
    ASSERT_EQ(m_manager->activeCount(), 5);
    int32_t tagged = 0;
    for (BulletNode* n = m_manager->m_activeList.next; n != nullptr; n = n->next) {
        const BulletInf* b = n->owner;
        // The type tells children from the parent, which keeps the emitter's type 0.
        if (b->m_type == 2) {
            ++tagged;
            EXPECT_EQ(b->m_tag, 9);
            EXPECT_EQ(b->m_colour, 1);
            EXPECT_EQ(b->m_exSound, -1);
        } else {
            EXPECT_EQ(b->m_state, BULLET_CANCELLED);
        }
    }
    EXPECT_EQ(tagged, 4);
}

TEST_F(BulletTest, BulletsFiredDuringTheWalkWaitForTheNextFrame) {
    // The delay keeps the shot from going off during the spawn; it fires inside the first calc
    // instead, while the manager is walking its bullets.
    BulletInf* parent = shootOne(shooter(
        {0, 224, 0}, 0, 0, {ex(EX_DELAY, {1}), ex(EX_SHOOT, {AIM_FAN, 5, 1, 1}, {0, 0, 1, 0})}));
    parent->m_ex[2] = EtExInf{};
    calc();
    ASSERT_EQ(m_manager->activeCount(), 2);
    // The list is newest first, so its head is the bullet fired in this frame.
    BulletInf* child = m_manager->m_activeList.next->owner;
    ASSERT_NE(child, parent);
    // The child was added during the walk but not stepped by it, so its life starts one frame
    // behind the parent's.
    EXPECT_EQ(child->m_lifeTimer.cur, 0);
    EXPECT_EQ(parent->m_lifeTimer.cur, 1);
    calc();
    EXPECT_EQ(child->m_lifeTimer.cur, 1);
}

// Each pass ends the zero-length acceleration and the next pass jumps back to it: a hundred
// rounds of passes, all in the frame.
TEST_F(BulletTest, AJumpLoopOverAZeroLengthTransformEndsInOneFrame) {
    BulletInf* b = shootOne(shooter({0, 224, 0}, 0, 1, {ex(EX_ACCEL, {0}), ex(EX_JUMP, {0, 100})}));
    ASSERT_NE(b, nullptr);
    calc();
    // Both entries are done: once the hundred jumps are spent the list moves on past the jump
    // instead of going back.
    EXPECT_EQ(b->m_exIndex, 2);
    EXPECT_EQ(b->m_exRepeat, 0);
    EXPECT_EQ(b->m_exActive, 0u);
}

// Lists built to spin: each must end the frame, and a bad value changes nothing else.
struct SpinCase {
    const char* name;
    std::vector<EtExInf> ex;
};

// The first two rows can never leave their list, so the frame has to cut them off. The rows that
// end in a tag check that a bad entry is passed over and the list goes on. TypeOutsideTheTable
// tries a bad type and then a bad colour with a valid type.
const SpinCase kSpinCases[] = {
    {"ZeroLengthAccelWithEndlessJump", {ex(EX_ACCEL, {0}), ex(EX_JUMP, {0, 0})}},
    {"InstantEntriesWithEndlessJump", {ex(EX_TAG, {1}), ex(EX_JUMP, {0, 0})}},
    {"DriftOfNoFrames", {ex(EX_DRIFT, {0}, {0, 1}), ex(EX_TAG, {3})}},
    {"LaserOfAnUnknownKind", {ex(EX_LASER, {5}), ex(EX_NONE), ex(EX_TAG, {3})}},
    {"JumpBeforeTheList", {ex(EX_JUMP, {-1, 0})}},
    {"JumpPastTheList", {ex(EX_JUMP, {40, 0})}},
    {"LayerOutsideTheDrawLists", {ex(EX_LAYER, {99}), ex(EX_TAG, {3})}},
    {"TypeOutsideTheTable", {ex(EX_SET_TYPE, {99, 0}), ex(EX_SET_TYPE, {0, 40}), ex(EX_TAG, {3})}},
};

class SpinTest : public BulletTest, public testing::WithParamInterface<SpinCase> {};

TEST_P(SpinTest, TheFrameEnds) {
    const SpinCase& c = GetParam();
    BulletShooterInf s = shooter({0, 224, 0}, 0, 1);
    for (size_t k = 0; k < c.ex.size(); ++k) {
        s.m_ex[k] = c.ex[k];
    }
    BulletInf* b = shootOne(s);
    ASSERT_NE(b, nullptr);
    // Returning from this call is the main check; a list that spins would hang the test here
    // rather than fail it.
    calc(3);
    EXPECT_EQ(b->m_state, BULLET_ACTIVE);
    EXPECT_EQ(b->m_type, 0);
    EXPECT_EQ(b->m_colour, 0);
    EXPECT_GE(b->m_layer, 0);
    EXPECT_LT(b->m_layer, kBulletLayerCount);
    // Rows that end in a jump say nothing about the tag, so it is compared only where a tag entry
    // closes the list.
    if (c.ex.back().m_type == EX_TAG) {
        EXPECT_EQ(b->m_tag, 3);
    }
}

INSTANTIATE_TEST_SUITE_P(Guards, SpinTest, testing::ValuesIn(kSpinCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(BulletTest, AShotAtTheLastEntryHasNoPartnerAndEndsTheList) {
    BulletShooterInf s = shooter({0, 224, 0}, 0, 1);
    // A shot reads its second half from the next entry, and in the last slot there is none. The
    // shot must fire nothing and leave the index where it is rather than step past the array.
    s.m_exStart = kEtExCount - 1;
    s.m_ex[kEtExCount - 1] = ex(EX_SHOOT, {AIM_FAN, 0, 1, 1}, {0, 0, 1, 0});
    BulletInf* b = shootOne(s);
    calc();
    EXPECT_EQ(m_manager->activeCount(), 1);
    EXPECT_EQ(b->m_exIndex, kEtExCount - 1);
}

TEST_F(BulletTest, AShotThatFiresItselfIsBounded) {
    // Each new bullet starts at entry 0, which fires again.
    BulletShooterInf s =
        shooter({0, 224, 0}, 0, 1, {ex(EX_SHOOT, {AIM_RING, 0, 2, 1}, {0, 0, 1, 0})});
    ASSERT_EQ(m_manager->shoot(&s), 0);
    const int32_t made = m_manager->activeCount();
    EXPECT_GT(made, 1);
    // Strictly below the pool size, so the chain is ended by a limit of its own and not by the
    // pool running dry.
    EXPECT_LT(made, kBulletPoolSize);
    calc(30);
    EXPECT_LE(m_manager->activeCount(), kBulletPoolSize);
}

TEST_F(BulletTest, ACancelEntryEndsTheBulletWithoutItsEffectWhenAsked) {
    BulletInf* b = shootOne(shooter({0, 224, 0}, 0, 1, {ex(EX_CANCEL, {1})}));
    EXPECT_EQ(b->m_state, BULLET_CANCELLED);
    // A value of -1 means no cancel effect is to be played. The entry acts during the spawn, so
    // the bullet is already cancelled when shootOne returns.
    EXPECT_EQ(b->m_cancelScript, -1);
    EXPECT_TRUE(itemsMade().empty());
}

} // namespace
