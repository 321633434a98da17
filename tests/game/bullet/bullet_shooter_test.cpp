// Emitters: the aim modes, layers and counts, the pool limit, the no-spawn radius and the type
// table.
#include <cmath>

#include "core/maths/maths.h"
#include "game/bullet_fixture.h"

using namespace bullettest;

namespace {

// Fires shots from emitters set up by hand and checks the bullets through the manager's active
// list, its counters and the return codes. The aim modes run from a table whose rows hold the
// emitter's inputs and the expected angle and speed of each bullet. The remaining tests cover the
// random draws, placement, the pool when full and when reused, refused shots, and sample rows of
// the type table. Direct calls to spawnBullet are used where the reason for a refusal matters,
// since shoot returns 0 in those cases too.
constexpr float kEps = 1e-4f;

struct AimCase {
    const char* name;
    int16_t mode;
    int16_t count;
    int16_t layers;
    // a1 and s1 become the emitter's main angle and speed, a2 and s2 its second pair. What the
    // second pair does depends on the mode: a2 is the gap between bullets in a fan but the turn
    // from layer to layer in a ring.
    float a1, a2, s1, s2;
    // Angles and speeds of the bullets in firing order (layers outer, count inner).
    std::vector<float> angles;
    // Runs parallel to angles, so both need one entry per bullet, count times layers.
    std::vector<float> speeds;
};

// The emitter sits at (0, 100) and the player at (0, 200): the aim is pi/2.
constexpr float kAim = kPi / 2;

// An odd fan starts at its centre and then alternates sides; an even one straddles it, so a gap of
// 0.2 gives +0.1 and -0.1. FanLayers spreads speed evenly from s1 to s2: (4 - 1) / 2 = 1.5 a
// layer, hence 4, 2.5, 1. A ring of four steps by pi/2, and its offset form starts half a step
// round, at pi/4. The unknown mode ignores a1 = 1 and fires at angle 0 with speed s1.
const AimCase kAimCases[] = {
    {"AimedFanOdd",
     AIM_FAN_AIMED,
     3,
     1,
     0.1f,
     0.2f,
     2,
     0,
     {kAim + 0.1f, kAim + 0.1f - 0.2f, kAim + 0.1f + 0.2f},
     {2, 2, 2}},
    {"AimedFanOne", AIM_FAN_AIMED, 1, 1, 0.1f, 0.2f, 2, 0, {kAim + 0.1f}, {2}},
    {"AimedFanEven", AIM_FAN_AIMED, 2, 1, 0, 0.2f, 2, 0, {kAim + 0.1f, kAim - 0.1f}, {2, 2}},
    {"FanLayers", AIM_FAN, 1, 3, 0, 0, 4, 1, {0, 0, 0}, {4, 2.5f, 1}},
    {"AimedRing",
     AIM_RING_AIMED,
     4,
     2,
     0,
     0.1f,
     1,
     1,
     {kAim, kAim + kPi / 2, kAim + kPi, kAim - kPi / 2, kAim + 0.1f, kAim + kPi / 2 + 0.1f,
      kAim - kPi + 0.1f, kAim - kPi / 2 + 0.1f},
     {1, 1, 1, 1, 1, 1, 1, 1}},
    {"Ring", AIM_RING, 2, 1, 0.5f, 0, 3, 0, {0.5f, 0.5f - kPi}, {3, 3}},
    {"AimedOffsetRing",
     AIM_RING_OFFSET_AIMED,
     2,
     1,
     0,
     0,
     1,
     0,
     {kAim + kPi / 2, kAim - kPi / 2},
     {1, 1}},
    {"OffsetRing",
     AIM_RING_OFFSET,
     4,
     1,
     0,
     0,
     1,
     0,
     {kPi / 4, 3 * kPi / 4, -3 * kPi / 4, -kPi / 4},
     {1, 1, 1, 1}},
    // Mirrored pairs of layers share a speed; with three layers the middle one stands alone.
    {"LayerFanRingEven", AIM_LAYER_FAN_RING, 1, 2, 0, 0.2f, 1, 3, {0.1f, -0.1f}, {1, 1}},
    {"LayerFanRingOdd", AIM_LAYER_FAN_RING, 1, 3, 0, 0.2f, 1, 3, {0, -0.2f, 0.2f}, {1, 3, 3}},
    {"AimedLayerFanRing",
     AIM_LAYER_FAN_RING_AIMED,
     2,
     1,
     0,
     0.2f,
     1,
     0,
     {kAim, kAim + kPi},
     {1, 1}},
    {"PetalRing", AIM_PETAL_RING, 4, 1, 0, 0, 2, 1, {0, kPi / 2, kPi, -kPi / 2}, {2, 0, 2, 0}},
    {"OffsetPetalRing", AIM_PETAL_RING_OFFSET, 2, 1, 0, 0, 2, 1, {kPi / 2, -kPi / 2}, {0, 0}},
    {"UnknownMode", 40, 2, 1, 1, 1, 2, 0, {0, 0}, {2, 2}},
};

class AimModeTest : public BulletTest, public testing::WithParamInterface<AimCase> {};

TEST_P(AimModeTest, FiresTheAnglesAndSpeedsOfItsMode) {
    const AimCase& c = GetParam();
    g_player->m_pos = {0, 200, 0};
    BulletShooterInf s = shooter({0, 100, 0}, c.a1, c.s1);
    s.m_aimMode = c.mode;
    s.m_count = c.count;
    s.m_layers = c.layers;
    s.m_angle2 = c.a2;
    s.m_speed2 = c.s2;
    ASSERT_EQ(m_manager->shoot(&s), 0);
    // The active list holds the newest first.
    std::vector<BulletInf*> made;
    for (BulletNode* n = m_manager->m_activeList.next; n != nullptr; n = n->next) {
        // Inserting at the front undoes the list's order: a walk that meets bullets 2, 1, 0 leaves
        // 0, 1, 2, which matches the table.
        made.insert(made.begin(), n->owner);
    }
    // Must stop the test on a mismatch, because the loop indexes the expected values by bullet
    // number.
    ASSERT_EQ(made.size(), c.angles.size());
    for (size_t k = 0; k < made.size(); ++k) {
        // Table angles may be written more than half a turn out, such as kAim + kPi, so the
        // expected value is wrapped before it is compared.
        EXPECT_NEAR(made[k]->m_angle, wrapAngleValue(c.angles[k]), kEps) << "bullet " << k;
        EXPECT_NEAR(made[k]->m_speed, c.speeds[k], kEps) << "bullet " << k;
        EXPECT_NEAR(made[k]->m_vel.x, std::cos(made[k]->m_angle) * made[k]->m_speed, kEps);
    }
}

// The row's name becomes part of the test's name, so it must be unique and hold only letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Modes, AimModeTest, testing::ValuesIn(kAimCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(BulletTest, AimedModesFireStraightDownWhenThePlayerIsOnTheEmitter) {
    g_player->m_pos = {10, 50, 0};
    // The offset ring is left out because its bullets start half a ring step away from the aim.
    for (int16_t mode : {AIM_FAN_AIMED, AIM_RING_AIMED, AIM_LAYER_FAN_RING_AIMED}) {
        BulletShooterInf s = shooter({10, 50, 0}, 0, 1);
        s.m_aimMode = mode;
        BulletInf* b = shootOne(s);
        ASSERT_NE(b, nullptr);
        EXPECT_NEAR(b->m_angle, kPi / 2, kEps) << mode;
    }
}

TEST_F(BulletTest, RandomModesDrawFromTheGameRandomNumbersInOrder) {
    struct Case {
        int16_t mode;
        // Counts 32-bit values, one for each quantity the mode randomises; AIM_RANDOM draws for
        // both angle and speed.
        uint32_t drawsPerBullet;
    };
    for (Case c : {Case{AIM_RANDOM_ANGLE, 1}, Case{AIM_RANDOM_SPEED, 1}, Case{AIM_RANDOM, 2}}) {
        BulletShooterInf s = shooter({0, 100, 0}, 1.0f, 2.0f);
        s.m_aimMode = c.mode;
        s.m_count = 5;
        s.m_angle2 = 0.5f;
        s.m_speed2 = 1.0f;
        const uint32_t before = g_gameRng.drawCount;
        ASSERT_EQ(m_manager->shoot(&s), 0);
        // One 32-bit value is two 16-bit steps.
        EXPECT_EQ(g_gameRng.drawCount - before, 5 * c.drawsPerBullet * 2) << c.mode;
        for (BulletNode* n = m_manager->m_activeList.next; n != nullptr; n = n->next) {
            const BulletInf* b = n->owner;
            if (c.mode != AIM_RANDOM_SPEED) {
                // The second angle is a spread to either side, so 1.0 with 0.5 gives 0.5 to 1.5.
                EXPECT_LE(std::fabs(b->m_angle - 1.0f), 0.5f + kEps);
            } else {
                // The second speed is added on top only, so 2.0 with 1.0 gives 2.0 up to but not
                // including 3.0.
                EXPECT_GE(b->m_speed, 2.0f);
                EXPECT_LT(b->m_speed, 3.0f);
            }
        }
        // Empties the active list so that the next mode's walk sees its own bullets alone.
        m_manager->reset();
    }
}

TEST_F(BulletTest, DistancePlacesBulletsAlongTheirAngle) {
    BulletShooterInf s = shooter({5, 100, 3}, kPi / 2, 1);
    s.m_distance = 10;
    BulletInf* b = shootOne(s);
    EXPECT_NEAR(b->m_pos.x, 5, kEps);
    EXPECT_NEAR(b->m_pos.y, 110, kEps);
    // The emitter's z of 3 is not carried over; the bullet gets its own depth.
    EXPECT_FLOAT_EQ(b->m_pos.z, 0.1f);
}

TEST_F(BulletTest, AFullPoolRefusesTheRestOfTheShotAndOverwritesNothing) {
    BulletShooterInf s = shooter({0, 100, 0}, 0, 0);
    // 700 bullets in 3 layers ask for 2100, which is 100 more than the pool holds.
    s.m_count = 700;
    s.m_layers = 3;
    s.m_flags = SHOOTER_PLAY_SOUND;
    s.m_shootSound = 21;
    ASSERT_EQ(m_manager->shoot(&s), 0);
    EXPECT_EQ(m_manager->activeCount(), kBulletPoolSize);
    // The sound belongs to the shot, not to its bullets, so it is requested once.
    EXPECT_EQ(soundRequests(21), 1);
    // Record 1999 was taken first.
    BulletNode* last = m_manager->m_activeList.next;
    while (last->next != nullptr) {
        last = last->next;
    }
    // The walk goes to the tail because the list is newest first, which puts the first bullet made
    // at the end.
    EXPECT_EQ(last->owner->m_index, kBulletPoolSize - 1);

    const Vec3 before = m_manager->m_records[0].m_pos;
    BulletShooterInf more = shooter({50, 50, 0}, 1, 1);
    // spawnBullet reports a full pool with 1, while shoot below still returns 0, so callers of
    // shoot cannot tell that bullets were dropped.
    EXPECT_EQ(m_manager->spawnBullet(&more, 0, 0, 0), 1);
    ASSERT_EQ(m_manager->shoot(&more), 0);
    EXPECT_EQ(m_manager->activeCount(), kBulletPoolSize);
    EXPECT_FLOAT_EQ(m_manager->m_records[0].m_pos.x, before.x);
    // The array has one record beyond the pool, and running out must not hand it out or change its
    // state.
    EXPECT_EQ(m_manager->m_records[kBulletPoolSize].m_state, BULLET_SPARE);
}

TEST_F(BulletTest, ReleasedRecordsAreReusedLastInFirstOut) {
    BulletInf* a = shootOne(shooter({0, 100, 0}, 0, 0));
    BulletInf* b = shootOne(shooter({0, 100, 0}, 0, 0));
    a->release();
    b->release();
    EXPECT_EQ(shootOne(shooter({0, 100, 0}, 0, 0)), b);
    EXPECT_EQ(shootOne(shooter({0, 100, 0}, 0, 0)), a);
}

TEST_F(BulletTest, ABulletInsideTheNoSpawnRadiusIsReleasedAtOnce) {
    g_player->m_pos = {0, 100, 0};
    BulletShooterInf s = shooter({0, 100, 0}, 0, 1);
    s.m_count = 2;
    s.m_distance = 0;
    m_manager->setNoSpawnRadius(25.0f);
    // -1 marks a bullet refused for being too near the player, as distinct from 1 for a full pool.
    // The count of 0 shows that its record is not kept.
    EXPECT_EQ(m_manager->spawnBullet(&s, 0, 0, 0), -1);
    EXPECT_EQ(m_manager->activeCount(), 0);
    s.m_pos = {0, 110, 0};
    EXPECT_EQ(m_manager->spawnBullet(&s, 0, 0, 0), 0);
    EXPECT_EQ(m_manager->activeCount(), 1);
}

TEST_F(BulletTest, AnAppearanceMarkerStartsTheBulletAppearing) {
    BulletInf* b = shootOne(shooter({0, 100, 0}, 0, 2, {ex(EX_APPEAR, {0})}));
    EXPECT_EQ(b->m_state, BULLET_APPEARING);
    EXPECT_EQ(b->m_exIndex, 1);
    // The bullet starts behind the emitter: at angle 0 and speed 2, -8 is four frames of travel
    // backwards.
    EXPECT_NEAR(b->m_pos.x, -8.0f, kEps);
}

TEST_F(BulletTest, TypesAndColoursOutsideTheTableFireNothing) {
    // 44 and 16 are the first values past the end, as the last valid type is 43 and the last valid
    // colour 15.
    for (auto [type, colour] : {std::pair{44, 0}, std::pair{-1, 0}, std::pair{0, 16}}) {
        BulletShooterInf s = shooter({0, 100, 0}, 0, 1);
        s.m_type = type;
        s.m_colour = colour;
        EXPECT_EQ(m_manager->shoot(&s), 0);
        EXPECT_EQ(m_manager->activeCount(), 0);
    }
}

TEST(BulletTypeTable, RowsFollowTheirRules) {
    struct Case {
        int32_t type, colour;
        int32_t script, image0, image1, image2, cancel;
        float hitSize;
        int32_t layer;
    };
    // Each row reads type, colour, script, three images, cancel script, hit size, layer. In the
    // image columns -1 and 0 are different values: type 25 has 0 in its third image for colour 0
    // but -1 for colour 1.
    const Case cases[] = {
        {0, 0, 35, 0, 323, 336, 161, 2.4f, 5},   {0, 15, 35, 15, 330, 351, 206, 2.4f, 5},
        {17, 2, 52, 322, 324, 337, 8, 4.0f, 3},  {25, 0, 108, -1, -1, 0, 260, 6.0f, 2},
        {25, 1, 108, -1, -1, -1, 260, 6.0f, 2},  {38, 3, 158, 355, -1, 339, 218, 4.0f, 2},
        {39, 0, 317, -1, -1, 0, 260, 4.0f, 3},   {39, 1, 317, -1, -1, -1, 0, 4.0f, 3},
        {18, 10, 72, 0, 0, 0, 0, 8.5f, 1},       {32, 3, 80, 435, 0, 0, 290, 14.0f, 0},
        {43, 7, 321, 575, 330, 0, 278, 5.0f, 2},
    };
    for (const Case& c : cases) {
        const BulletTypeInf* row = bulletTypeRow(c.type);
        ASSERT_NE(row, nullptr);
        const BulletColourImages& e = row->m_colourImages[c.colour];
        EXPECT_EQ(row->m_script, c.script) << c.type;
        EXPECT_EQ(e.m_image[0], c.image0) << c.type << "/" << c.colour;
        EXPECT_EQ(e.m_image[1], c.image1) << c.type << "/" << c.colour;
        EXPECT_EQ(e.m_image[2], c.image2) << c.type << "/" << c.colour;
        EXPECT_EQ(bulletCancelScript(*row, c.colour), c.cancel) << c.type << "/" << c.colour;
        EXPECT_FLOAT_EQ(row->m_hitSize, c.hitSize) << c.type;
        EXPECT_EQ(row->m_layer, c.layer) << c.type;
    }
    EXPECT_EQ(bulletTypeRow(44), nullptr);
}

} // namespace
