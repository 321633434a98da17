/*
 * Checks the movement instructions of the enemy script and the ones that spawn children. Each test
 * writes a short main sub, spawns an enemy that runs it and compares positions, angles or
 * interpolation goals with values worked out by hand. An enemy has an absolute and a relative
 * motion, which run side by side and add up to the position that getEnemyPos gives. The
 * instructions at time 0 run inside createEnemy, so their effect on the enemy's data can be read
 * at once, while movement needs frames. The eased and circling positions are floored to
 * hundredths, hence the tolerance of 0.011.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "enemy_fixture.h"

namespace enemytest {
namespace {

// run() brings an enemy to the point from which frames can be counted: its time 0 instructions are
// done and the walk it sits out is over, so frame(n) afterwards gives exactly n steps of movement.
class EnemyMotion : public EnemyTest {
protected:
    // An enemy at (x, 100) whose main sub runs the lines; mirrored on request.
    EnemyInf* run(const std::string& lines, float x = 0.0f, bool mirrored = false) {
        // The long wait keeps the enemy alive, since one whose main sub ends is deleted. The idle
        // sub is there for tests that spawn a second enemy beside this one.
        start("sub main\n" + lines + "\n    wait 100000\n    end\n" + kIdle);
        EnemySpawnInf s;
        s.x = x;
        s.y = 100.0f;
        s.life = 100;
        s.mirror = mirrored ? 1 : 0;
        EnemyInf* e = createEnemy("main", &s);
        // Made outside the manager's walk, it sits out the next one as made during it would.
        frame();
        return e;
    }
    static Vec3 pos(const EnemyInf* e) { return getEnemyPos(e); }
};

TEST_F(EnemyMotion, APositionOfMinusNineNinesKeepsThatCoordinate) {
    // The second value is -999998.875 as a float, two steps of 0.0625 away from the sentinel, so
    // an exact comparison can still tell them apart.
    EnemyInf* e = run("    pos -999999.0, 150.0\n    relpos 5.0, -999998.9", 30.0f);
    EXPECT_FLOAT_EQ(e->m_data.m_absMotion.m_pos.x, 30.0f);
    EXPECT_FLOAT_EQ(e->m_data.m_absMotion.m_pos.y, 150.0f);
    // Just above the sentinel is a value like any other.
    EXPECT_FLOAT_EQ(e->m_data.m_relMotion.m_pos.y, -999998.9f);
}

// Move-to over 10 frames from (0, 100) to (100, 200): after n frames the eased fraction of the
// way, floored to hundredths.
struct MoveCase {
    const char* name;
    int32_t mode;
    int32_t frames;
    float fraction;
};
void PrintTo(const MoveCase& c, std::ostream* os) {
    *os << c.name;
}
class EnemyMoveTo : public EnemyMotion, public ::testing::WithParamInterface<MoveCase> {};

// Both axes cover 100 units, so one fraction serves for both: x is 100 times it, and y is 100 more
// than that.
TEST_P(EnemyMoveTo, ReachesTheEasedPointOnEachFrame) {
    const MoveCase& c = GetParam();
    EnemyInf* e = run("    moveto 10, " + std::to_string(c.mode) + ", 100.0, 200.0");
    frame(c.frames);
    EXPECT_NEAR(pos(e).x, 100.0f * c.fraction, 0.011f);
    EXPECT_NEAR(pos(e).y, 100.0f + 100.0f * c.fraction, 0.011f);
}

// With t as the frames over 10, mode 1 gives t squared (0.5 to 0.25), mode 2 t cubed (0.4 to
// 0.064) and mode 4 one less (1 - t) squared (0.5 to 0.75). Mode 9 gives 2 t squared in its first
// half, so 0.2 becomes 0.08. The last two cases check that the goal is met on frame 10 and held
// after it.
INSTANTIATE_TEST_SUITE_P(Cases, EnemyMoveTo,
                         ::testing::Values(MoveCase{"LinearHalfway", 0, 5, 0.5f},
                                           MoveCase{"SquareIn", 1, 5, 0.25f},
                                           MoveCase{"CubeIn", 2, 4, 0.064f},
                                           MoveCase{"SquareOut", 4, 5, 0.75f},
                                           MoveCase{"InOutFirstHalf", 9, 2, 0.08f},
                                           MoveCase{"ArrivesExactly", 1, 10, 1.0f},
                                           MoveCase{"StaysAfterwards", 4, 15, 1.0f}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(EnemyMotion, MovesPerAxisByOffsetAndOnTheHermiteCurve) {
    EnemyInf* e = run("    movebyaxes 4, 0, 1, 40.0, 40.0\n    relmovehermite 4, 0.0, 0.0, "
                      "0.0, 20.0, 0.0, 0.0",
                      10.0f, true);
    // Two of four frames is t = 0.5 for both moves. The absolute x covers half of -40, the
    // absolute y a quarter of 40.
    frame(2);
    // Mirrored: the offset's x turns round; x is linear, y squared.
    EXPECT_NEAR(e->m_data.m_absMotion.m_pos.x, 10.0f - 20.0f, 0.011f);
    EXPECT_NEAR(e->m_data.m_absMotion.m_pos.y, 100.0f + 10.0f, 0.011f);
    // Hermite with flat tangents: half way at half time.
    EXPECT_NEAR(e->m_data.m_relMotion.m_pos.y, 10.0f, 0.011f);
}

// A move of no frames does not jump to its target. It only ends the running move, so the enemy
// stays at x 30 and not at the 0 that the instruction names.
TEST_F(EnemyMotion, AMoveOfNoFramesOrAFlattenStopsARunningMoveWhereItIs) {
    for (const char* stop : {"    moveto 0, 0, 0.0, 0.0", "    flatten"}) {
        EnemyInf* e = run(std::string("    moveto 10, 0, 100.0, 100.0\n    +3:\n") + stop);
        frame(3);
        const float x = pos(e).x;
        EXPECT_NEAR(x, 30.0f, 0.011f) << stop;
        // The linear move covers 10 a frame, so an enemy that had not been stopped would be at 80
        // by now.
        frame(5);
        EXPECT_FLOAT_EQ(pos(e).x, x) << stop;
        // Each pass loads another script, so it gets a new manager, and a new scene and player
        // with it.
        resetEnemiesForTest();
        installStandIns();
    }
}

TEST_F(EnemyMotion, FlattenFoldsTheRelativePositionIntoTheAbsoluteOne) {
    EnemyInf* e = run("    relpos 5.0, 7.0\n    relanglespeed 0.0, 1.0\n    flatten", 10.0f);
    // Flattening must also end the relative speed of 1. If it did not, these frames would move the
    // relative position off 0 again.
    frame(3);
    EXPECT_FLOAT_EQ(e->m_data.m_absMotion.m_pos.x, 15.0f);
    EXPECT_FLOAT_EQ(e->m_data.m_absMotion.m_pos.y, 107.0f);
    EXPECT_FLOAT_EQ(e->m_data.m_relMotion.m_pos.x, 0.0f);
    EXPECT_FLOAT_EQ(pos(e).x, 15.0f);
}

// The direction a mirrored enemy takes for angle 0 at speed 2, by instruction.
TEST_F(EnemyMotion, AMirroredEnemyTurnsMirrorAwareAnglesAround) {
    // Mirroring turns an angle a into pi - a, so 0 becomes pi and one step of 2 goes to the left.
    // The raw instruction leaves the angle alone, and setting angle and speed apart must give the
    // same as setting them together.
    const struct {
        const char* line;
        float dx;
    } cases[] = {{"    anglespeed 0.0, 2.0", -2.0f},
                 {"    anglespeedraw 0.0, 2.0", 2.0f},
                 {"    angle 0.0\n    speed 2.0", -2.0f}};
    for (const auto& c : cases) {
        EnemyInf* e = run(c.line, 0.0f, true);
        frame();
        EXPECT_NEAR(pos(e).x, c.dx, 0.011f) << c.line;
        EXPECT_NEAR(pos(e).y, 100.0f, 0.011f) << c.line;
        resetEnemiesForTest();
        installStandIns();
    }
}

TEST_F(EnemyMotion, AngleChangesOverTimeGoTheShortWayRound) {
    EnemyInf* e = run("    angle 3.0\n    anglespeedtime 10, 0, -3.0, 1.0\n"
                      "    relangle 3.0\n    relturn 10, 0, -3.0");
    const Interp1Inf& abs = e->m_data.m_absAngleInterp;
    EXPECT_FLOAT_EQ(abs.start, 3.0f);
    // Going from 3.0 down to -3.0 would turn by 6.0. Adding a full turn to the goal makes it about
    // 3.283, a turn of only 0.283.
    EXPECT_FLOAT_EQ(abs.goal, -3.0f + kTwoPi);
    const Interp1Inf& rel = e->m_data.m_relAngleInterp;
    EXPECT_FLOAT_EQ(rel.start, 3.0f);
    EXPECT_NEAR(rel.goal, 3.0f + (kTwoPi - 6.0f), 1e-5f);
    // Half of the ten frames puts the angle midway between 3.0 and 3.283, which is pi. The check
    // takes the absolute value because pi and -pi are the same direction.
    frame(5);
    // Through pi, not through 0.
    EXPECT_NEAR(std::fabs(e->m_data.m_absMotion.m_angle), kPi, 0.01f);
}

TEST_F(EnemyMotion, PerFrameChangesAddEachFrameAndTurnRoundWhenMirrored) {
    // In mode 7 the values are not goals but amounts added on each frame. Two frames turn the
    // angle by -0.5 in all and bring the speed from 0 to 1.0.
    EnemyInf* e = run("    anglespeed 3.0, 0.0\n    anglespeedtime 4, 7, 0.25, 0.5", 0.0f, true);
    // Mirrored: the start is pi - 3.0 and the change -0.25.
    frame(2);
    EXPECT_NEAR(e->m_data.m_absMotion.m_angle, kPi - 3.0f - 0.5f, 1e-5f);
    EXPECT_NEAR(e->m_data.m_absMotion.m_speed, 1.0f, 1e-6f);
    // The sentinel also means "leave as it is" here; taken as an amount it would give a huge
    // negative speed.
    EnemyInf* other = run("    speedtime 4, 7, -999999.0");
    frame(2);
    EXPECT_FLOAT_EQ(other->m_data.m_absMotion.m_speed, 0.0f);
}

TEST_F(EnemyMotion, OrbitsAndEllipsesCircleTheirCentreFrameByFrame) {
    // Both turn by 0.1 a frame from angle 0, so after n frames the angle is 0.1 n. The ellipse's
    // last argument narrows its x axis to half of the radius, 20 against 40 in y.
    EnemyInf* e =
        run("    orbit 0.0, 0.1, 50.0, 0.0\n    relellipse 0.0, 0.1, 40.0, 0.0, 0.0, 0.5");
    // The orbit's centre is where the enemy stood; the ellipse's is the relative origin.
    for (int32_t n = 1; n <= 4; ++n) {
        frame();
        const float a = 0.1f * static_cast<float>(n);
        EXPECT_NEAR(e->m_data.m_absMotion.m_pos.x, 50.0f * std::cos(a), 0.011f) << n;
        EXPECT_NEAR(e->m_data.m_absMotion.m_pos.y, 100.0f + 50.0f * std::sin(a), 0.011f) << n;
        EXPECT_NEAR(e->m_data.m_relMotion.m_pos.x, 20.0f * std::cos(a), 0.011f) << n;
        EXPECT_NEAR(e->m_data.m_relMotion.m_pos.y, 40.0f * std::sin(a), 0.011f) << n;
    }
}

TEST_F(EnemyMotion, AnEllipseOverTimeCentresOnWhereTheEnemyStandsEvenOnAnEllipse) {
    EnemyInf* e = run("    ellipse 0.0, 0.0, 10.0, 0.0, 0.0, 1.0\n    +5:\n"
                      "    ellipsetime 10, 0, 0.0, 10.0, 0.0, 0.0, 1.0");
    frame(6);
    // While an enemy circles, m_velocity holds the centre and not a speed. The first ellipse has
    // put the enemy at (10, 100), and that point must become the new centre, not the old centre
    // (0, 100).
    EXPECT_FLOAT_EQ(e->m_data.m_absMotion.m_velocity.x, 10.0f);
    EXPECT_FLOAT_EQ(e->m_data.m_absMotion.m_velocity.y, 100.0f);
}

TEST_F(EnemyMotion, AnOrbitGrowsItsRadiusOverTimeAndFollowsANewCentre) {
    EnemyInf* e = run("    orbit 0.0, 0.0, 10.0, 0.0\n    orbittime 10, 0, 0.0, 30.0, 0.0\n"
                      "    +5:\n    orbitcentre 50.0, -999999.0");
    // The radius grows from 10 to 30 over ten frames, 2 a frame, so it is 18 after four. With the
    // angle held at 0 the enemy stands that far to the right of x 0.
    frame(4);
    EXPECT_NEAR(e->m_data.m_absMotion.m_pos.x, 18.0f, 0.011f);
    frame();
    // The radius of this frame around the new centre.
    EXPECT_FLOAT_EQ(e->m_data.m_absMotion.m_velocity.x, 50.0f);
    EXPECT_FLOAT_EQ(e->m_data.m_absMotion.m_velocity.y, 100.0f);
    // The radius has reached 20 on the fifth frame, and the new centre is at x 50. The sentinel
    // has kept the centre's y at 100.
    EXPECT_NEAR(pos(e).x, 70.0f, 0.011f);
}

// The wander's direction by where the enemy stands in its rectangle (centre (0, 200), 200 x
// 200), from the same draws of the random generator.
TEST_F(EnemyMotion, WandersAwayFromTheRectanglesEdgesAndNeverStraightUpOrDown) {
    const struct {
        float x, y;
        int32_t side; // -1 left, 1 right of the rectangle's middle half
        // -1 above the middle half, 1 below it, 0 within. The rectangle spans y 100..300, so its
        // middle half is 150..250.
        int32_t vertical;
    } cases[] = {{-80.0f, 200.0f, -1, 0},
                 {80.0f, 200.0f, 1, 0},
                 {-80.0f, 120.0f, -1, -1},
                 {80.0f, 280.0f, 1, 1}};
    for (const auto& c : cases) {
        start(std::string("sub main\n    movelimit 0.0, 200.0, 200.0, 200.0\n") +
              "    wander 30, 0, 3.0\n    wait 100000\n    end\n");
        // The copy has to be taken before the spawn, because wander runs in the spawn frame and
        // draws from the game's generator. The same draw from the copy then gives the angle it
        // used.
        RngInf copy = g_gameRng;
        EnemySpawnInf s;
        s.x = c.x;
        s.y = c.y;
        EnemyInf* e = createEnemy("main", &s);
        const float r = randAngle(&copy);
        // A third of the random angle stays within 60 degrees of straight right. On the right-hand
        // side half a turn is added, so the enemy heads back towards the middle from either side.
        float expected = c.side < 0 ? r / 3.0f : wrapAngleValue(r / 3.0f + kPi);
        if (c.vertical < 0) {
            // Positive angles point down the screen: near the top the sign is forced to positive,
            // near the bottom to negative.
            expected = std::fabs(expected);
        } else if (c.vertical > 0) {
            expected = -std::fabs(expected);
        }
        EXPECT_FLOAT_EQ(e->m_data.m_absAngleInterp.goal, expected) << c.x << "," << c.y;
        // The wander starts at the speed asked for and slows to a stop over its 30 frames.
        EXPECT_FLOAT_EQ(e->m_data.m_absSpeedInterp.start, 3.0f);
        EXPECT_FLOAT_EQ(e->m_data.m_absSpeedInterp.goal, 0.0f);
        resetEnemiesForTest();
        installStandIns();
    }
}

TEST_F(EnemyMotion, SnapsToTheBossOrAnEnemyOnlyWhenThereIsOne) {
    // With no boss in slot 0 and no enemy 999, both instructions leave the position alone. The
    // third waits until time 2, which gives the test room to put a boss in the slot first.
    EnemyInf* e = run("    postoboss\n    postoenemy 999\n    +2:\n    postoboss", 10.0f);
    EXPECT_FLOAT_EQ(pos(e).x, 10.0f);
    EnemyInf* boss = spawn("idle", 70.0f, 30.0f);
    setBossSlot(0, boss);
    frame(2);
    EXPECT_FLOAT_EQ(pos(e).x, 70.0f);
    EXPECT_FLOAT_EQ(pos(e).y, 30.0f);
}

// ---- children ----

struct ChildCase {
    const char* name;
    const char* line;
    bool parentMirrored;
    float x;
    bool mirrored;
};
void PrintTo(const ChildCase& c, std::ostream* os) {
    *os << c.name;
}
class EnemyChild : public EnemyMotion, public ::testing::WithParamInterface<ChildCase> {};

TEST_P(EnemyChild, SpawnsAtItsOffsetOrPointMirroredAsAsked) {
    const ChildCase& c = GetParam();
    start(std::string("sub main\n    ") + c.line + "\n    wait 100000\n    end\n" + kIdle);
    EnemySpawnInf s;
    s.x = 50.0f;
    s.y = 100.0f;
    s.mirror = c.parentMirrored ? 1 : 0;
    s.ints[2] = 7;
    s.floats[5] = 2.5f;
    EnemyInf* parent = createEnemy("main", &s);
    ASSERT_EQ(count(), 2);
    // The parent's script spawns the child while createEnemy is still running the parent's first
    // frame, so both exist on return, with the child at the head of the list.
    EnemyInf* child = g_enemyManager->m_head->owner;
    ASSERT_NE(child, parent);
    EXPECT_FLOAT_EQ(getEnemyPos(child).x, c.x);
    EXPECT_FLOAT_EQ(getEnemyPos(child).y, 120.0f);
    EXPECT_EQ(child->m_data.has(ENEMY_MIRRORED), c.mirrored);
    EXPECT_EQ(child->m_parentId, parent->m_id);
    // The parent's variables are passed on to the child, while life, score and main drop come from
    // the instruction's last three arguments.
    EXPECT_EQ(child->m_data.m_ints[2], 7);
    EXPECT_FLOAT_EQ(child->m_data.m_floats[5], 2.5f);
    EXPECT_EQ(child->m_data.m_life.life, 30);
    EXPECT_EQ(child->m_data.m_scoreValue, 40);
    EXPECT_EQ(child->m_data.m_drops.mainKind, 2);
}

// The parent stands at x 50, so an offset of 10 gives 60, or 40 when the parent is mirrored. A
// point is taken as it is, or with its x negated under a mirrored parent. The child takes over the
// parent's mirroring, and the mirror forms turn that round, so a mirrored parent then gets an
// unmirrored child.
INSTANTIATE_TEST_SUITE_P(
    Cases, EnemyChild,
    ::testing::Values(
        ChildCase{"AtAnOffset", "spawn \"idle\", 10.0, 20.0, 30, 40, 2", false, 60.0f, false},
        ChildCase{"MirroredOffset", "spawn \"idle\", 10.0, 20.0, 30, 40, 2", true, 40.0f, true},
        ChildCase{"AskedMirroredFromAMirror", "spawnmirror \"idle\", 10.0, 20.0, 30, 40, 2", true,
                  40.0f, false},
        ChildCase{"AtAPoint", "spawnabs \"idle\", 10.0, 120.0, 30, 40, 2", false, 10.0f, false},
        ChildCase{"AtAMirroredPoint", "spawnabsmirror \"idle\", 10.0, 120.0, 30, 40, 2", true,
                  -10.0f, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(EnemyMotion, NoChildIsMadeAtTheLimitOrBesideALiveBoss) {
    start(std::string("sub main\n    spawn \"idle\", 0.0, 0.0, 1, 0, 0\n") +
          "    spawnnoboss \"idle\", 0.0, 0.0, 1, 0, 0\n    wait 100000\n    end\n" + kIdle);
    EnemyInf* boss = spawn("idle");
    setBossSlot(0, boss);
    spawn("main");
    // The boss, the parent and one child: the boss holds back the second.
    EXPECT_EQ(count(), 3);
    // The boss slot is emptied so that only the limit can refuse a child. It does not stop
    // createEnemy called from outside a script: the second parent is added as the fourth enemy,
    // and neither of its children is.
    g_enemyManager->m_enemyLimit = 3;
    setBossSlot(0, nullptr);
    spawn("main");
    EXPECT_EQ(count(), 4);
}

} // namespace
} // namespace enemytest
