#include "game/scene/state_hash.h"

#include <bit>

#include "core/files/bytes.h"
#include "core/maths/rng.h"
#include "game/bullet/bullet_manager.h"
#include "game/enemy/enemy_manager.h"
#include "game/gamestate.h"
#include "game/item/item_manager.h"
#include "game/laser/laser.h"
#include "game/player/player.h"

namespace {

// FNV-1a over the bytes as they are written: the same state hashes the same in every build.
class StateHasher {
public:
    void bytes(const std::vector<uint8_t>& data) {
        for (uint8_t b : data) {
            byte(b);
        }
    }
    void u32(uint32_t v) {
        for (int i = 0; i < 4; ++i) {
            byte(static_cast<uint8_t>(v >> (8 * i)));
        }
    }
    void f32(float v) { u32(std::bit_cast<uint32_t>(v)); }
    void vec(const Vec3& v) {
        f32(v.x);
        f32(v.y);
        f32(v.z);
    }
    [[nodiscard]] uint64_t value() const { return m_hash; }

private:
    void byte(uint8_t b) {
        m_hash ^= b;
        m_hash *= 0x100000001b3ull;
    }
    uint64_t m_hash = 0xcbf29ce484222325ull;
};

void hashEnemies(StateHasher& h) {
    if (g_enemyManager == nullptr) {
        h.u32(0);
        return;
    }
    h.u32(static_cast<uint32_t>(g_enemyManager->m_enemyCount));
    for (const EnemyNode* node = g_enemyManager->m_head; node != nullptr; node = node->next) {
        const EnemyInf* enemy = node->owner;
        h.u32(static_cast<uint32_t>(enemy->m_id));
        h.vec(getEnemyPos(enemy));
        h.u32(static_cast<uint32_t>(enemy->m_data.m_life.life));
    }
}

void hashBullets(StateHasher& h) {
    if (g_bulletManager == nullptr) {
        h.u32(0);
        return;
    }
    h.u32(static_cast<uint32_t>(g_bulletManager->activeCount()));
    for (const BulletNode* node = g_bulletManager->m_activeList.first(); node != nullptr;
         node = node->m_next) {
        const BulletInf* bullet = node->m_data;
        h.vec(bullet->m_pos);
        h.f32(bullet->m_speed);
        h.f32(bullet->m_angle);
        h.u32(bullet->m_state);
        h.u32(static_cast<uint32_t>(bullet->m_type));
    }
}

void hashPlayer(StateHasher& h) {
    if (g_player == nullptr) {
        h.u32(0);
        return;
    }
    h.vec(g_player->m_pos);
    h.u32(static_cast<uint32_t>(g_player->m_state));
}

void hashLasers(StateHasher& h) {
    if (g_laserManager == nullptr) {
        h.u32(0);
        return;
    }
    h.u32(static_cast<uint32_t>(g_laserManager->m_count));
    for (const LaserDataInf* l = g_laserManager->first(); l != nullptr; l = l->m_next) {
        h.u32(static_cast<uint32_t>(l->m_kind));
        h.u32(static_cast<uint32_t>(l->m_state));
        h.vec(l->m_pos);
        h.f32(l->m_angle);
        h.f32(l->m_length);
    }
}

void hashItems(StateHasher& h) {
    if (g_itemManager == nullptr || g_itemManager->m_items == nullptr) {
        h.u32(0);
        return;
    }
    for (int32_t i = 0; i < kItemCount; ++i) {
        const ItemInf& item = g_itemManager->m_items[i];
        if (item.m_state != ITEM_FREE) {
            h.u32(static_cast<uint32_t>(i));
            h.u32(static_cast<uint32_t>(item.m_type));
            h.u32(static_cast<uint32_t>(item.m_state));
            h.vec(item.m_pos);
        }
    }
}

} // namespace

uint64_t hashGameState() {
    StateHasher h;
    ByteWriter run;
    writeRunState(run, g_gameState.m_run);
    h.bytes(run.bytes());
    h.u32(g_gameRng.state);
    h.u32(g_gameRng.drawCount);
    hashEnemies(h);
    hashBullets(h);
    hashPlayer(h);
    hashLasers(h);
    hashItems(h);
    return h.value();
}
