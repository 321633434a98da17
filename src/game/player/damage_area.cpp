// The damage areas: circles and rotated boxes in a ring inside the player, through which every
// shot, bomb and token mode hurts the enemies; the damage query each enemy makes once a frame;
// and the graze reaction.
#include <algorithm>
#include <cassert>
#include <cmath>

#include "anm/anm_file.h"
#include "anm/anm_manager.h"
#include "core/maths/collision.h"
#include "core/maths/maths.h"
#include "core/maths/rng.h"
#include "core/sound/sound.h"
#include "game/gamestate.h"
#include "game/hud/popup.h"
#include "game/item/item_manager.h"
#include "game/player/bomb.h"
#include "game/player/player.h"

namespace {

constexpr int32_t kScoreCap = 999999999;
constexpr int32_t kGrazeCap = 99999999;
constexpr uint32_t kGrazePopupColour = 0xffc0c0ffu;

// The slot a new area takes: the first inactive one after the cursor; with every slot active,
// the one after the cursor, untouched (the caller learns so through *fresh).
int32_t takeAreaSlot(PlayerInf* p, bool* fresh) {
    int32_t slot = p->m_areaCursor;
    for (int32_t i = 0; i < kPlayerAreaCount; ++i) {
        slot = (slot + 1) % kPlayerAreaCount;
        if ((p->m_areas[slot].m_flags & AREA_ACTIVE) == 0) {
            *fresh = true;
            p->m_areaCursor = slot;
            return slot;
        }
    }
    *fresh = false;
    p->m_areaCursor = (p->m_areaCursor + 1) % kPlayerAreaCount;
    return p->m_areaCursor;
}

// Everything a former area left in the slot is reset here except its flags and its shape, which
// the two callers set. Cap, interval, group and callback go back to their defaults, so whoever
// wants others must set them after the area is added.
void startArea(PlayerDamageArea* a, const Vec3* centre, int32_t lifetime, int32_t damage) {
    a->m_motion = MotionInf{};
    setMotionPos(&a->m_motion, *centre);
    a->m_turn = 0.0f;
    setTimer(&a->m_lifetime, lifetime);
    a->m_damage = damage;
    a->m_dealt = 0;
    a->m_cap = kAreaNoCap;
    a->m_interval = 1;
    a->m_stamp = 0;
    a->m_cooldown = 0;
    a->m_group = 0;
    a->m_bullet = 0;
    a->m_hitCallback = 0;
}

// A circle against a box turned by the angle about its centre.
bool circleHitsBox(const Vec3& circle, float radius, const Vec3& centre, float width, float height,
                   float angle) {
    const float dx = circle.x - centre.x;
    const float dy = circle.y - centre.y;
    // The offset is turned into the box's own axes, where clamping it gives the nearest point of
    // the box. With a width of 96, a circle centred at u = 60, v = 0 is 12 away from the edge, so
    // a radius of 12 just touches, and a touch counts.
    const float c = floatCos(-angle);
    const float s = floatSin(-angle);
    const float u = dx * c - dy * s;
    const float v = dx * s + dy * c;
    const float nu = std::clamp(u, -width / 2.0f, width / 2.0f);
    const float nv = std::clamp(v, -height / 2.0f, height / 2.0f);
    const float eu = u - nu;
    const float ev = v - nv;
    return eu * eu + ev * ev <= radius * radius;
}

// A null boxSize means the enemy is a circle of the given radius. Otherwise it is a box and the
// radius is not used. Each pairing of circle and box has its own test.
bool areaTouches(const PlayerDamageArea& a, const Vec3* centre, const Vec2* boxSize, float radius,
                 float boxAngle) {
    const Vec3 at = a.m_motion.m_pos;
    const bool circle = (a.m_flags & AREA_CIRCLE) != 0;
    if (circle && boxSize == nullptr) {
        const float dx = at.x - centre->x;
        const float dy = at.y - centre->y;
        const float r = a.m_radius + radius;
        return r * r >= dx * dx + dy * dy;
    }
    if (circle) {
        return circleHitsBox(at, a.m_radius, *centre, boxSize->x, boxSize->y, boxAngle);
    }
    // The roles are swapped here: the enemy is the circle and the area is the box.
    if (boxSize == nullptr) {
        return circleHitsBox(*centre, radius, at, a.m_width, a.m_height, a.m_angle);
    }
    return overlapRotatedRects(at, a.m_width, a.m_height, a.m_angle, *centre, boxSize->x,
                               boxSize->y, boxAngle);
}

// The result is -1 when the area has no usable callback, which the caller reads as "keep the
// area's own damage". Callback 0 means none.
int32_t runAreaHit(PlayerInf* p, PlayerDamageArea* a, const Vec3* queryCentre) {
    if (a->m_hitCallback <= 0 || a->m_hitCallback >= kAreaHitFuncCount ||
        g_areaHitFuncs[a->m_hitCallback] == nullptr) {
        return -1;
    }
    return g_areaHitFuncs[a->m_hitCallback](p, a, queryCentre);
}

} // namespace

// Indices start at 1 so that 0 can stand for no area.
PlayerDamageArea* damageAreaAt(PlayerInf* p, int32_t index) {
    if (p == nullptr || index < 1 || index > kPlayerAreaCount) {
        return nullptr;
    }
    return &p->m_areas[index - 1];
}

int32_t addDamageArea(PlayerInf* p, const Vec3* centre, int32_t lifetime, int32_t damage,
                      float radius, float growth) {
    bool fresh = false;
    const int32_t slot = takeAreaSlot(p, &fresh);
    if (fresh) {
        PlayerDamageArea* a = &p->m_areas[slot];
        a->m_flags = (a->m_flags | AREA_ACTIVE | AREA_CIRCLE) & ~AREA_SETS_HIT_FLAG;
        startArea(a, centre, lifetime, damage);
        a->m_radius = radius;
        a->m_growth = growth;
    }
    return slot + 1;
}

int32_t addDamageBox(PlayerInf* p, const Vec3* centre, float angle, int32_t lifetime,
                     int32_t damage, float width, float height) {
    bool fresh = false;
    const int32_t slot = takeAreaSlot(p, &fresh);
    if (fresh) {
        PlayerDamageArea* a = &p->m_areas[slot];
        // The slot may have held a circle before, so the circle flag has to be cleared, or
        // areaTouches would test the wrong shape.
        a->m_flags = (a->m_flags | AREA_ACTIVE) & ~(AREA_CIRCLE | AREA_SETS_HIT_FLAG);
        startArea(a, centre, lifetime, damage);
        a->m_width = width;
        a->m_height = height;
        a->m_angle = wrapAngleValue(angle);
    }
    return slot + 1;
}

// The lifetime is counted down after the move, and an area whose count falls below 1 is switched
// off in the same pass. An area of lifetime 1 is thus there for the queries made before the next
// update and gone after it.
void updateDamageAreas(PlayerInf* p) {
    for (PlayerDamageArea& a : p->m_areas) {
        if ((a.m_flags & AREA_ACTIVE) == 0) {
            continue;
        }
        advanceMotion(&a.m_motion);
        updateMotion(&a.m_motion);
        a.m_radius += a.m_growth;
        a.m_angle = wrapAngleValue(a.m_angle + a.m_turn);
        tickTimerDown(&a.m_lifetime);
        // The cooldown goes on falling below zero. Queries skip the area while it is 1 or more.
        a.m_cooldown -= 1;
        if (a.m_lifetime.cur < 1) {
            a.m_flags &= ~AREA_ACTIVE;
        }
    }
}

// The result is the running bomb's own damage plus that of every area that passes the tests below,
// limited by the shot file. A dryRun other than 0 leaves out the callbacks, the areas' dealt
// totals and the score.
int32_t calcEnemyDamage(const Vec3* centre, const Vec2* boxSize, float radius, float boxAngle,
                        int32_t* hitFlag, Vec3* hitPos, int32_t dryRun, int32_t stamp) {
    *hitFlag = 0;
    PlayerInf* p = g_player.get();
    assert(p != nullptr);
    // When the player's count has not moved, as can happen when the game runs slowly, no damage is
    // given, or one count would hurt several times.
    if (p->m_stateTimer.cur == p->m_stateTimer.prev) {
        return 0;
    }
    int32_t total = 0;
    if (bombRunning()) {
        total = g_bomb->damageAt(centre, boxSize, radius, boxAngle);
        *hitFlag = total > 0 ? 1 : 0;
    }
    // The query is stored before the loop, so a hit callback, which receives the player, can read
    // the enemy's shape.
    p->m_query = {*centre, boxSize != nullptr ? *boxSize : Vec2{}, boxSize != nullptr, radius,
                  boxAngle};
    // The largest damage of each group in this query.
    int32_t groupDamage[5] = {};
    bool groupHit[5] = {};
    for (PlayerDamageArea& a : p->m_areas) {
        if ((a.m_flags & AREA_ACTIVE) == 0 || a.m_lifetime.cur == a.m_lifetime.prev ||
            a.m_cooldown >= 1) {
            continue;
        }
        // An interval below 1 counts as 1, which also keeps the modulo below from dividing by
        // zero.
        const int32_t interval = a.m_interval > 0 ? a.m_interval : 1;
        if (a.m_lifetime.cur % interval != 0 ||
            !areaTouches(a, centre, boxSize, radius, boxAngle)) {
            continue;
        }
        // Group numbers outside 1 to 4 count as no group, which keeps the index inside the two
        // arrays.
        const int32_t group = a.m_group >= 1 && a.m_group <= 4 ? a.m_group : 0;
        // Only a strictly larger hit of the group shuts an area out: a tied one still hits.
        if (group != 0 && groupHit[group] && groupDamage[group] > a.m_damage) {
            continue;
        }
        // A stamp other than 0 keeps an area from hitting again in a further query with the same
        // stamp. It is written after the touch and group tests, so a miss does not use it up.
        if (stamp != 0) {
            if (a.m_stamp == stamp) {
                continue;
            }
            a.m_stamp = stamp;
        }
        if ((a.m_flags & AREA_SETS_HIT_FLAG) != 0) {
            *hitFlag = 1;
        }
        // The damage is copied before the cap below can clear m_damage, so the hit that reaches
        // the cap still counts in full.
        int32_t damage = a.m_damage;
        if (dryRun == 0) {
            if (a.m_hitCallback != 0) {
                a.m_callbackStamp = stamp;
                const int32_t r = runAreaHit(p, &a, centre);
                // A result of 0 or more replaces the damage, so a callback can also turn it into
                // nothing. A negative one leaves it as it was.
                if (r >= 0) {
                    damage = r;
                }
            }
            a.m_dealt += a.m_damage;
        }
        if (hitPos != nullptr) {
            *hitPos = a.m_motion.m_pos;
        }
        // With a cap of 400 and 15 per hit, 26 hits make 390 and the area lives on. The 27th makes
        // 405 and switches it off.
        if (a.m_cap < kAreaNoCap && a.m_dealt >= a.m_cap) {
            a.m_flags &= ~AREA_ACTIVE;
            a.m_damage = 0;
        }
        // A group counts once per query: the new hit takes the place of the former one. Hits of 10
        // and then 20 in one group give 10, then 10 - 10 + 20 = 20. In the other order the 10 is
        // shut out above.
        if (group != 0) {
            total -= groupDamage[group];
            groupDamage[group] = damage;
            groupHit[group] = true;
        }
        total += damage;
    }
    const int32_t result = std::min(total, p->m_sht->m_header.m_damageCap);
    if (dryRun == 0 && result != 0) {
        RunStateInf& run = g_gameState.m_run;
        // The division is done in whole numbers. A result of 80 gives (8 + 10) / 10 = 1 point and
        // one of 500 gives (50 + 10) / 10 = 6.
        const int64_t score = static_cast<int64_t>(run.m_score) + (result / 10 + 10) / 10;
        run.m_score = static_cast<int32_t>(std::min<int64_t>(score, kScoreCap));
    }
    return result;
}

// Both graze counters rise and stop at the cap, and the popup shows the second one. The spark
// appears halfway between the bullet and the player.
void grazeBullet(const Vec3* position) {
    PlayerInf* p = g_player.get();
    assert(p != nullptr);
    RunStateInf& run = g_gameState.m_run;
    run.m_graze = std::min(run.m_graze + 1, kGrazeCap);
    run.m_graze2 = std::min(run.m_graze2 + 1, kGrazeCap);
    const Vec3 mid = (*position + p->m_pos) * 0.5f;
    AnmVmId id = 0;
    (void)createVmAt(anmFileBySlot(ANM_SLOT_EFFECT), &id, kFxGrazeSpark, &mid, 0.0f,
                     kPlayerFxLayer);
    addPopupNumber(mid, run.m_graze2, kGrazePopupColour);
    playSePanned(position->x, SeId::Graze);
}

void spawnTokenModeDrop(PlayerInf* p, const Vec3* position) {
    while ((g_gameState.m_run.m_stateFlags & RUN_FLAG_TOKEN_MODE) != 0 &&
           p->m_tokenHitScore >= 100) {
        // The drop is made only when the item manager's free list holds an item.
        ItemManagerInf* m = g_itemManager.get();
        const int32_t tier = m->m_tierCounter;
        // The counter moves on even when no item is free, so the cycle of kinds does not wait for
        // a free item.
        const uint32_t c = ++m->m_spawnCounter;
        if (m->m_freeOrdinary.next != nullptr) {
            // The tier picks a window of kinds and the counter steps through it. At tier 300 with
            // the counter at 13, the kind is 4 + 13 % 8 = 9.
            uint32_t kind;
            if (tier < 256) {
                kind = c % 4;
            } else if (tier < 512) {
                kind = 4 + c % 8;
            } else if (tier < 1024) {
                kind = 8 + c % 16;
            } else {
                kind = 16 + c % 32;
            }
            // The item leaves upward, with a random lean scaled by 30 degrees.
            const float angle = -kPi / 2.0f + rngSigned(&g_gameRng) * kPi / 6.0f;
            const float speed = 1.0f + 1.2f * rng01(&g_gameRng);
            spawnItem(static_cast<int32_t>(kind), position, angle, speed);
        }
        // The hundred is paid whether or not an item was free, which is what ends the loop when
        // the list is empty. A score of 250 makes two passes and leaves 50.
        p->m_tokenHitScore -= 100;
    }
}
