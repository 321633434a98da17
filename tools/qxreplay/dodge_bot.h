// A player for whole games on the sample data: it reads the game as a player sees it (bullets
// and their motion, lasers, enemies) and picks each frame the move that keeps it furthest from
// what would hit it over the next frames, shooting all the while, and bombs when nothing is
// safe. Only its input words reach the game, so its games replay like any other.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "core/input/input.h"
#include "game/bullet/bullet_manager.h"
#include "game/enemy/enemy.h"
#include "game/enemy/enemy_manager.h"
#include "game/laser/laser.h"
#include "game/player/bomb.h"
#include "game/player/player.h"
#include "game/player/shot_file.h"

namespace dodge_bot {

// Frames looked ahead, and how near a threat may come before the move is counted as a hit.
constexpr int32_t kHorizon = 14;
constexpr float kMargin = 2.5f;

struct Threat {
    float x, y, vx, vy, radius;
};

class DodgeBot {
public:
    // The input word for this frame.
    uint32_t next() {
        const PlayerInf* p = g_player.get();
        if (p == nullptr || p->m_sht == nullptr) {
            return INPUT_SHOT;
        }
        gatherThreats(p->m_pos.x, p->m_pos.y);
        const float hit = p->m_sht->m_header.m_hitRadius;
        const float* speeds = p->m_sht->m_header.m_speeds;
        const float targetX = aimX(p->m_pos.x);

        uint32_t best = 0;
        float bestCost = 1e30f;
        int32_t bestFirstHit = kHorizon + 1;
        for (uint32_t slow : {0u, 1u}) {
            for (int32_t dx = -1; dx <= 1; ++dx) {
                for (int32_t dy = -1; dy <= 1; ++dy) {
                    const bool diagonal = dx != 0 && dy != 0;
                    const float speed = speeds[(diagonal ? 2 : 0) + slow];
                    int32_t firstHit = kHorizon + 1;
                    const float cost = moveCost(p->m_pos.x, p->m_pos.y, dx * speed, dy * speed, hit,
                                                targetX, &firstHit);
                    if (cost < bestCost) {
                        bestCost = cost;
                        bestFirstHit = firstHit;
                        best = (slow != 0 ? INPUT_SLOW : 0u) |
                               (dx < 0   ? INPUT_LEFT
                                : dx > 0 ? INPUT_RIGHT
                                         : 0u) |
                               (dy < 0   ? INPUT_UP
                                : dy > 0 ? INPUT_DOWN
                                         : 0u);
                    }
                }
            }
        }
        uint32_t word = best | INPUT_SHOT;
        // Nothing keeps it clear of the next frames: a bomb, pressed afresh.
        if (bestFirstHit <= 3 && m_bombHeld == 0 && g_bomb != nullptr && canBomb() != 0) {
            word |= INPUT_BOMB;
            m_bombHeld = 2;
        } else if (m_bombHeld > 0) {
            --m_bombHeld;
        }
        return word;
    }

private:
    void gatherThreats(float px, float py) {
        m_threats.clear();
        m_lasers.clear();
        constexpr float kReach = 140.0f;
        if (g_bulletManager != nullptr && g_bulletManager->m_records != nullptr) {
            for (int32_t i = 0; i < kBulletPoolSize; ++i) {
                const BulletInf& b = g_bulletManager->m_records[i];
                if (b.m_state == BULLET_FREE || b.m_state == BULLET_HIT ||
                    b.m_state == BULLET_CANCELLED || (b.m_flags & BULLET_COLLIDES) == 0 ||
                    b.m_hitSize <= 0.0f) {
                    continue;
                }
                if (std::fabs(b.m_pos.x - px) > kReach || std::fabs(b.m_pos.y - py) > kReach) {
                    continue;
                }
                const float r =
                    (b.m_flags & BULLET_SCALED) != 0 ? b.m_hitSize * b.m_scale : b.m_hitSize;
                m_threats.push_back({b.m_pos.x, b.m_pos.y, b.m_vel.x, b.m_vel.y, r});
            }
        }
        m_enemyXs.clear();
        if (g_enemyManager != nullptr) {
            for (EnemyNode* n = g_enemyManager->m_head; n != nullptr; n = n->next) {
                const EnemyInf* e = n->owner;
                if (e == nullptr) {
                    continue;
                }
                const EnemyDataInf& d = e->m_data;
                const Vec3 pos = d.position();
                if (!d.has(ENEMY_HIDDEN) && pos.y < py - 40.0f) {
                    m_enemyXs.push_back(pos.x);
                }
                if (d.has(ENEMY_NO_CONTACT | ENEMY_HIDDEN | ENEMY_ATTACHED)) {
                    continue;
                }
                if (std::fabs(pos.x - px) > kReach || std::fabs(pos.y - py) > kReach) {
                    continue;
                }
                const float r = std::max(d.m_bodyBox.x, d.m_bodyBox.y) / 2.0f;
                m_threats.push_back({pos.x, pos.y, 0.0f, 0.0f, r});
            }
        }
        if (g_laserManager != nullptr) {
            for (LaserDataInf* l = g_laserManager->first(); l != nullptr; l = l->next()) {
                m_lasers.push_back(l);
            }
        }
    }

    // Under the nearest enemy above, else the middle of the field.
    [[nodiscard]] float aimX(float px) const {
        float best = 0.0f;
        float bestGap = 1e30f;
        for (float x : m_enemyXs) {
            if (std::fabs(x - px) < bestGap) {
                bestGap = std::fabs(x - px);
                best = x;
            }
        }
        return best;
    }

    // The cost of holding a move over the horizon: hits weigh by how soon they come, near
    // passes a little, and the way from where the shot lands.
    float moveCost(float x, float y, float vx, float vy, float hit, float targetX,
                   int32_t* firstHit) const {
        float cost = 0.0f;
        for (int32_t t = 1; t <= kHorizon; ++t) {
            x = std::clamp(x + vx, -184.0f, 184.0f);
            y = std::clamp(y + vy, 32.0f, 432.0f);
            bool hitNow = false;
            float nearest = 1e30f;
            for (const Threat& b : m_threats) {
                const float bx = b.x + b.vx * static_cast<float>(t);
                const float by = b.y + b.vy * static_cast<float>(t);
                const float dx = bx - x;
                const float dy = by - y;
                const float reach = std::sqrt(hit * hit + b.radius * b.radius) + kMargin;
                const float gap = std::sqrt(dx * dx + dy * dy) - reach;
                if (gap < 0.0f) {
                    hitNow = true;
                }
                nearest = std::min(nearest, gap);
            }
            if (!hitNow && t <= 4) {
                const Vec3 at{x, y, 0.0f};
                for (const LaserDataInf* l : m_lasers) {
                    if (l->hitTestCircle(&at, hit + kMargin) != 0) {
                        hitNow = true;
                        break;
                    }
                }
            }
            if (hitNow) {
                *firstHit = std::min(*firstHit, t);
                cost += 1000.0f * static_cast<float>(kHorizon + 1 - t);
            } else if (nearest < 12.0f) {
                cost += (12.0f - nearest) * (t <= 5 ? 2.0f : 0.5f);
            }
        }
        cost += 0.02f * std::fabs(x - targetX) + 0.02f * std::fabs(y - 380.0f);
        return cost;
    }

    std::vector<Threat> m_threats;
    std::vector<const LaserDataInf*> m_lasers;
    std::vector<float> m_enemyXs;
    int32_t m_bombHeld = 0;
};

} // namespace dodge_bot
