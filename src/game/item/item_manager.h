// The items of a stage: power, point, life and bomb items that enemies and the player drop, and
// the small score items that cancelled bullets turn into. One fixed pool with a free list for
// each kind; items are tossed, fall, fly to the player and are collected into the run state.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "anm/anm_vm.h"
#include "core/app/owned_task.h"
#include "core/app/tasks.h"
#include "core/maths/timer.h"
#include "core/maths/vec.h"
#include "core/util/list.h"
#include "core/util/record_marks.h"

struct AnmFileInf;

inline constexpr int32_t kItemOrdinaryCount = 600;
inline constexpr int32_t kItemCancelCount = 4096;
inline constexpr int32_t kItemCount = kItemOrdinaryCount + kItemCancelCount;
inline constexpr int32_t kItemLiveWords = (kItemCount + 63) / 64;

enum ItemType : int32_t {
    ITEM_POWER = 1,
    ITEM_POINT = 2,
    ITEM_BIG_POWER = 3,
    ITEM_LIFE_PIECE = 4,
    ITEM_LIFE = 5,
    ITEM_BOMB_PIECE = 6,
    ITEM_BOMB = 7,
    ITEM_FULL_POWER = 8,
    ITEM_CANCEL_FIRST = 9,
    ITEM_CANCEL_LAST = 14,
    ITEM_BOMB_PIECE_ALIAS = 15,
    ITEM_TOKEN_FIRST = 16,
    ITEM_TOKEN_LAST = 32,
    ITEM_RANDOM_TOKEN = 33,
};

// The small score item a cancelled bullet turns into.
inline constexpr int32_t kItemPointSmall = ITEM_CANCEL_FIRST;

enum ItemState : int32_t {
    ITEM_FREE = 0,
    ITEM_FALLING = 1,
    ITEM_TOSSED = 2,
    ITEM_ATTRACTED = 3,
    ITEM_MAGNET = 4,
    ITEM_WAITING = 5,
};

// Item and arrow scripts of types 1-14 (index type - 1; -1: no arrow).
extern const int16_t g_itemScriptTable[14][2];
// Worth of the cancel items 9-14.
extern const int32_t g_itemValueTable[6];

struct ItemInf;

// An item's plain fields, reset as one value; its two sprites are cleared on their own.
struct ItemFields {
    ListNode<ItemInf> m_link;
    Vec3 m_pos;
    Vec3 m_vel;
    TimerInf m_age;
    int32_t m_state = ITEM_FREE;
    int32_t m_type = 0;
    int32_t m_arrowShown = 0;
    float m_attractSpeed = 0.0f;
    int32_t m_appearDelay = 0;
    int32_t m_appearSound = -1;
};

struct ItemInf : ItemFields {
    AnmVmInf m_vm;
    AnmVmInf m_arrowVm;
};

struct ItemManagerInf {
    OwnedTask m_calcEntry;
    OwnedTask m_drawEntry;
    OwnedTask m_quietDrawEntry;
    std::unique_ptr<ItemInf[]> m_items;
    ListNode<ItemInf> m_freeOrdinary;
    ListNode<ItemInf> m_freeCancel;
    uint32_t m_spawnCounter = 0;
    // Chooses the kinds of the player's token-mode drops with the spawn counter; nothing raises
    // it, so they are the first tier's.
    int32_t m_tierCounter = 0;
    AnmFileInf* m_anm = nullptr;
    // One bit a slot, set while its item is not free: the walks over the pool read these
    // words instead of every item's state.
    std::array<uint64_t, kItemLiveWords> m_liveBits{};
    // The slots spawned into since the pool was last reset: only they need clearing again.
    RecordMarks<kItemCount> m_usedSlots;

    // Made with both lists whole and its tasks registered; null (and logged) when the item
    // sprites' file is missing.
    [[nodiscard]] static ItemManagerInf* create();
    static void destroy(ItemManagerInf* manager);
    void reset();

    // The new item, or null: the free list was empty, the type is a token (handed to the
    // tokens) or not a type at all.
    ItemInf* spawnItem(int32_t type, const Vec3* pos, float angle, float speed, int32_t appearDelay,
                       int32_t appearSound);

    static TaskResult calc(void* arg);
    static TaskResult draw(void* arg);
    static TaskResult drawQuiet(void* arg);

    // One item's frame; false when it was freed.
    bool calcItem(ItemInf* item);
    void freeItem(ItemInf* item);
    void setLive(const ItemInf* item, bool live);
};

// Owned by the game's object record (game/scene/game_objects.h).
extern std::unique_ptr<ItemManagerInf>& g_itemManager;

// An item of the kind at the point, moving at the angle and speed, for the enemies, the bullets
// and the player alike; nothing without an item manager.
void spawnItem(int32_t type, const Vec3* pos, float angle, float speed);

// The score value of a point item collected now; the popup colour goes out.
[[nodiscard]] int32_t pointItemValue(float playerY, int32_t itemState, uint32_t* colour);
// The life pieces the next extend needs after so many extends.
[[nodiscard]] int32_t lifePiecesForExtend(int32_t extends, int32_t difficulty);
// The y above which the player collects every item by itself.
[[nodiscard]] float autoCollectLine();
// A collected item's effect on the run state at the point.
void applyItemEffect(int32_t type, int32_t itemState, const Vec3* at);
// The launch angle of a token dropped at the point: away from both axes by 20 degrees, drawn
// around the direction to the player (at most 100 draws).
[[nodiscard]] float chooseTokenLaunchAngle(const Vec3* from);
