// The real item manager for the tests that check what was dropped: the item scripts for a small
// bullet.anm, and the live items read back from the pool.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "anm/anm_file.h"
#include "anm_slot_load.h"
#include "core/log/log.h"
#include "core/maths/vec.h"
#include "datakit/anm_asm.h"
#include "game/item/item_manager.h"
#include "game/item/spirit.h"

namespace itempool {

// A bullet.anm holding the item scripts alone.
inline constexpr const char* kItemAnm = R"(entry
  size 64 64
  format 5
  texture 64 64 5
    fill FFFFFFFF
  sprite 0 0 16 16
  script 112 30 1
    0 sprite 0
    0 end
)";

// Token scripts showing image 0 and waiting.
inline constexpr const char* kSpiritAnm = R"(entry
  size 16 16
  format 5
  texture 16 16 5
    fill FFFFFFFF
  sprite 0 0 16 16
  script 0 45 1
    0 sprite 0
    0 wait
    0 end
)";

// bullet.anm (kItemAnm) into its slot from the test's archive files and the item manager on it;
// with tokens, spirit.anm and the token manager too. Both go with destroyItemManagers.
inline void makeItemManagers(std::map<std::string, std::vector<uint8_t>>& files, bool tokens) {
    std::string error;
    ASSERT_TRUE(datakit::assembleAnm(kItemAnm, ".", &files["bullet.anm"], &error)) << error;
    ASSERT_TRUE(loadAnmSlotReady(ANM_SLOT_BULLET, "bullet.anm")) << g_log.m_text;
    ASSERT_NE(ItemManagerInf::create(), nullptr) << g_log.m_text;
    if (tokens) {
        ASSERT_TRUE(datakit::assembleAnm(kSpiritAnm, ".", &files["spirit.anm"], &error)) << error;
        ASSERT_TRUE(loadAnmSlotReady(ANM_SLOT_SPIRIT, "spirit.anm")) << g_log.m_text;
        ASSERT_NE(createSpirit(), nullptr) << g_log.m_text;
    }
}

inline void destroyItemManagers() {
    destroySpirit();
    ItemManagerInf::destroy(g_itemManager.get());
}

struct ItemMade {
    Vec3 pos;
    int32_t type;
    float angle;
    float speed;
};

// The live items: the ordinary pool, then the cancel pool, each in the order its slots are
// taken.
inline std::vector<ItemMade> itemsMade() {
    std::vector<ItemMade> out;
    if (g_itemManager == nullptr) {
        return out;
    }
    for (int32_t i = 0; i < kItemCount; ++i) {
        const ItemInf& item = g_itemManager->m_items[i];
        if (item.m_state != ITEM_FREE) {
            out.push_back({item.m_pos, item.m_type, std::atan2(item.m_vel.y, item.m_vel.x),
                           std::hypot(item.m_vel.x, item.m_vel.y)});
        }
    }
    return out;
}

inline std::vector<int32_t> kindsMade() {
    std::vector<int32_t> out;
    for (const ItemMade& m : itemsMade()) {
        out.push_back(m.type);
    }
    return out;
}

} // namespace itempool
