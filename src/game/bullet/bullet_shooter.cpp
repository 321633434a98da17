// Firing an emitter: the aim, the angle and speed of every bullet by aim mode, and the making
// of one bullet from a free record.
#include "anm/anm_file.h"
#include "anm/anm_manager.h"
#include "core/log/log.h"
#include "core/maths/maths.h"
#include "core/maths/rng.h"
#include "core/sound/sound.h"
#include "game/bullet/bullet_manager.h"
#include "game/player/player.h"

namespace {

// Bullets fired from inside the transforms of bullets being made: past this depth the new
// bullets start their transforms at their first update, so a list that fires itself cannot
// recurse without end.
constexpr int32_t kMaxShootDepth = 8;
// Spawn attempts of one shot: a shot whose bullets are all dropped by the no-spawn radius never
// empties the pool, and counts and layers from a script reach 32767 each.
constexpr int32_t kMaxSpawnAttempts = 65536;

// The symmetric fan: bullet 0 in the middle (odd n) or half a step right of it (even n), the
// others alternating sides.
float fanOffset(int32_t i, int32_t n, float a2) {
    // With n = 5 the offsets for i = 0 to 4 are 0, -a2, a2, -2 a2 and 2 a2; with n = 4 they are
    // a2/2, -a2/2, 3 a2/2 and -3 a2/2. The integer divisions form the pairs, so they must come
    // before the casts to float.
    const float f = (n % 2 != 0) ? static_cast<float>((i + 1) / 2) * a2
                                 : static_cast<float>(i / 2) * a2 + a2 / 2.0f;
    return (i % 2 != 0) ? -f : f;
}

// The layer picks the fan step and the ring angle k is added to it; odd layers then negate the
// whole sum. Their ring is walked the other way round, which makes layers 1 and 2 of three mirror
// images of each other.
float layerFanOffset(int32_t i, int32_t n, int32_t l, int32_t layers, float a2) {
    const float k = kTwoPi * static_cast<float>(i) / static_cast<float>(n);
    const float g = (layers % 2 != 0) ? static_cast<float>((l + 1) / 2) * a2 + k
                                      : static_cast<float>(l / 2) * a2 + a2 / 2.0f + k;
    return (l % 2 != 0) ? -g : g;
}

// The two layers of a mirrored pair share a speed.
float layerPairSpeed(int32_t l, int32_t layers, float s1, float s2) {
    if (layers <= 1) {
        return s1;
    }
    // Dropping the low bit pairs the layers: for 5 layers m is 0, 2, 2, 4, 4, so the speeds are
    // s1, halfway, halfway, s2, s2. For 4 layers m is 0, 0, 2, 2 and the last pair gets two thirds
    // of the way to s2.
    const int32_t m = ((layers % 2 != 0) ? l + 1 : l) & ~1;
    return s1 + (s2 - s1) * static_cast<float>(m) / static_cast<float>(layers - 1);
}

struct AngleSpeed {
    float angle;
    float speed;
};

// The angle comes back unwrapped; spawnBullet wraps it. shoot passes only i below m_count, so fn
// is at least 1 in the divisions.
AngleSpeed aimModeAngle(const BulletShooterInf* s, int32_t i, int32_t l, float aim) {
    const int32_t n = s->m_count;
    const int32_t layers = s->m_layers;
    const float a1 = s->m_angle1;
    const float a2 = s->m_angle2;
    const float s1 = s->m_speed1;
    const float s2 = s->m_speed2;
    const float sl =
        layers <= 1 ? s1 : s1 - (s1 - s2) * static_cast<float>(l) / static_cast<float>(layers - 1);
    const float fi = static_cast<float>(i);
    const float fn = static_cast<float>(n);
    const float ring = kTwoPi * fi / fn;
    const float layerTurn = a2 * static_cast<float>(l);
    switch (s->m_aimMode) {
    case AIM_FAN_AIMED:
        return {a1 + aim + fanOffset(i, n, a2), sl};
    case AIM_FAN:
        return {a1 + fanOffset(i, n, a2), sl};
    case AIM_RING_AIMED:
        return {a1 + aim + ring + layerTurn, sl};
    case AIM_RING:
        return {a1 + ring + layerTurn, sl};
    case AIM_RING_OFFSET_AIMED:
        return {a1 + aim + kPi / fn + ring + layerTurn, sl};
    case AIM_RING_OFFSET:
        return {a1 + kPi / fn + ring + layerTurn, sl};
    case AIM_RANDOM_ANGLE:
        return {a1 + rngSigned(&g_gameRng) * a2, sl};
    case AIM_RANDOM_SPEED:
        return {a1 + ring + layerTurn, s1 + rng01(&g_gameRng) * s2};
    case AIM_RANDOM: {
        // The angle is drawn before the speed. Each draw moves g_gameRng on, so another order or
        // number of draws changes what later users get from the same seed.
        const float r1 = rngSigned(&g_gameRng);
        const float r2 = rng01(&g_gameRng);
        return {a1 + r1 * a2, s1 + r2 * s2};
    }
    case AIM_LAYER_FAN_RING_AIMED:
        return {a1 + aim + layerFanOffset(i, n, l, layers, a2), layerPairSpeed(l, layers, s1, s2)};
    case AIM_LAYER_FAN_RING:
        return {a1 + layerFanOffset(i, n, l, layers, a2), layerPairSpeed(l, layers, s1, s2)};
    case AIM_PETAL_RING:
        // Here s2 also sets how deep the petals cut: with s2 = 0.5 the bullets at ring angles 0
        // and pi keep the full sl and those at a quarter turn get half. a1 turns the finished
        // shape without altering it.
        return {a1 + ring, (1.0f - floatAbs(floatSin(ring)) * s2) * sl};
    case AIM_PETAL_RING_OFFSET:
        return {a1 + ring + kPi / fn, (1.0f - floatAbs(floatSin(ring + kPi / fn)) * s2) * sl};
    default:
        return {0.0f, sl};
    }
}

// The emitter's type and colour index the type table.
bool shotInTable(BulletManagerInf* m, const BulletShooterInf* s) {
    if (bulletTypeRow(s->m_type) != nullptr && s->m_colour >= 0 &&
        s->m_colour < kBulletColourCount) {
        return true;
    }
    // One message per manager, so an emitter that fires a bad type again and again does not flood
    // the log.
    if (!m->m_badShotLogged) {
        m->m_badShotLogged = true;
        logErrorPrintf(&g_log, "error : bullet type %d colour %d is not in the table\r\n",
                       s->m_type, s->m_colour);
    }
    return false;
}

// Reads the type and colour from the bullet itself, so both must be stored before the call.
void startBulletSprite(BulletManagerInf* m, BulletInf* b, const BulletTypeInf& row) {
    AnmVmInf* vm = &b->m_vm;
    resetVm(vm);
    vm->m_imageRemap = bulletTypeImages(b->m_type, b->m_colour, REMAP_BULLET);
    if (m->m_bulletAnm != nullptr && m->m_bulletAnm->script(row.m_script) != nullptr) {
        startVmScript(m->m_bulletAnm, vm, row.m_script);
        setFlagField(&vm->m_runFlags, RUN_ORIGIN_SHIFT, 2, 1);
    } else {
        clearVm(vm);
    }
    b->m_flags |= BULLET_CIRCLE;
    if (row.m_extraScript != 0) {
        (void)createVmAt(m->m_bulletAnm, &b->m_extraVm, row.m_extraScript, &b->m_pos, 0.0f, -1);
    }
}

} // namespace

int32_t BulletManagerInf::shoot(const BulletShooterInf* s) {
    if (!shotInTable(this, s)) {
        return 0;
    }
    const Vec3 player = playerPosition();
    // The aim is taken once from the emitter, so all bullets of the shot share it. A player
    // exactly on the emitter gives no direction, and +y is used instead.
    const float aim = (player.x == s->m_pos.x && player.y == s->m_pos.y)
                          ? kPi / 2.0f
                          : floatAtan2(player.y - s->m_pos.y, player.x - s->m_pos.x);
    int32_t attempts = 0;
    ++m_shootDepth;
    for (int32_t l = 0; l < s->m_layers && attempts < kMaxSpawnAttempts; ++l) {
        int32_t i = 0;
        // Dropped bullets count as attempts too. With a count of 32767 and three layers, the limit
        // stops the shot two bullets into the third layer.
        for (; i < s->m_count && attempts < kMaxSpawnAttempts; ++i, ++attempts) {
            if (spawnBullet(s, i, l, aim) == 1) {
                break;
            }
        }
        // Attempts left over with i short of the count mean that spawnBullet found the pool empty,
        // so further layers are pointless.
        if (i < s->m_count && attempts < kMaxSpawnAttempts) {
            break;
        }
    }
    --m_shootDepth;
    if ((s->m_flags & SHOOTER_PLAY_SOUND) != 0) {
        playSePanned(s->m_pos.x, s->m_shootSound);
    }
    return 0;
}

// Returns 0 for a bullet made, 1 when no free record is left, which makes shoot stop, and -1 for a
// bullet dropped, after which shoot goes on with the next.
int32_t BulletManagerInf::spawnBullet(const BulletShooterInf* s, int32_t i, int32_t l, float aim) {
    const BulletTypeInf* row = bulletTypeRow(s->m_type);
    BulletNode* node = m_freeList.next;
    if (node == nullptr) {
        return 1;
    }
    if (row == nullptr || s->m_colour < 0 || s->m_colour >= kBulletColourCount) {
        return -1;
    }
    BulletInf* b = node->owner;
    m_usedRecords.mark(static_cast<size_t>(b->m_index));
    unlinkNode(node);
    linkAfter(&m_activeList, &b->m_activeNode);

    const AngleSpeed as = aimModeAngle(s, i, l, aim);
    b->m_speed = as.speed;
    b->m_angle = wrapAngleValue(wrapAngleValue(as.angle));
    b->m_pos = s->m_pos;
    if (s->m_distance != 0.0f) {
        float sn;
        float cs;
        floatSinCos(b->m_angle, &sn, &cs);
        b->m_pos.x += cs * s->m_distance;
        b->m_pos.y += sn * s->m_distance;
    }
    b->m_pos.z = 0.1f;
    b->m_flags |= BULLET_IN_USE;
    b->setState(BULLET_ACTIVE);
    setTimer(&b->m_lifeTimer, 0);
    b->m_immune = 0;
    b->m_scale = 1.0f;
    b->m_scaleInterp.endTime = 0;
    if (m_noSpawnRadius > 0.0f) {
        const Vec3 p = playerPosition();
        const float dx = p.x - b->m_pos.x;
        const float dy = p.y - b->m_pos.y;
        // The squared distance is compared directly, so m_noSpawnRadius holds a squared length:
        // 1024 keeps 32 units clear. The test uses the position after m_distance has shifted it.
        if (dx * dx + dy * dy < m_noSpawnRadius) {
            b->release();
            return -1;
        }
    }
    float sn;
    float cs;
    floatSinCos(b->m_angle, &sn, &cs);
    b->m_vel.x = cs * b->m_speed;
    b->m_vel.y = sn * b->m_speed;
    b->m_type = static_cast<int16_t>(s->m_type);
    b->m_colour = static_cast<int16_t>(s->m_colour);
    b->m_flags = (b->m_flags & ~(BULLET_GRAZED | BULLET_DELETE)) | BULLET_COLLIDES;
    startBulletSprite(this, b, *row);
    b->m_cancelScript = bulletCancelScript(*row, s->m_colour);
    b->m_layer = row->m_layer;
    b->m_exSound = s->m_exSound;
    b->m_offscreenGrace = 5;
    b->m_hitSize = row->m_hitSize;
    b->m_exActive = 0;
    b->m_exRepeat = 0;
    b->m_exIndex = s->m_exStart;
    // The bullet gets its own copy of the list, because its cursor and transforms go on reading it
    // long after the shot.
    for (int32_t k = 0; k < kEtExCount; ++k) {
        b->m_ex[k] = s->m_ex[k];
    }
    const EtExInf* first =
        b->m_exIndex >= 0 && b->m_exIndex < kEtExCount ? &b->m_ex[b->m_exIndex] : nullptr;
    // An appear entry at the start is handled here, and the cursor steps past it so that
    // runTransforms does not start it again. The bullet begins four velocity steps back, which is
    // why the velocity is set earlier.
    if (first != nullptr && first->m_type == EX_APPEAR) {
        const int16_t k = static_cast<int16_t>(first->m_iArg[0]);
        if (k != 1) {
            interruptVm(&b->m_vm, k + 7);
        }
        b->setState(BULLET_APPEARING);
        b->m_pos = b->m_pos - b->m_vel * 4.0f;
        b->m_exIndex += 1;
    } else {
        interruptVm(&b->m_vm, 2);
    }
    // shoot raises the depth before spawning, so an outermost shot has depth 1 and a shot nested
    // to depth 9 is the first whose bullets skip this call.
    if (m_shootDepth <= kMaxShootDepth) {
        b->runTransforms();
    }
    (void)runVm(&b->m_vm);
    return 0;
}
