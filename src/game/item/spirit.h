// The tokens: floating pickups that fill the five-slot stock, and the timed modes a full stock
// starts. The stock, queue, mode timer, kind, duration, bonus and state flags live in the run
// state so that they carry over stages and are saved with every replay stage; the token manager
// owns the tokens, the stock gauge and the mode's sprites.
#pragma once

#include <cstdint>
#include <memory>

#include "anm/anm_vm.h"
#include "core/app/owned_task.h"
#include "core/app/tasks.h"
#include "core/maths/timer.h"
#include "core/maths/vec.h"
#include "core/util/list.h"

struct AnmFileInf;
struct PlayerInf;
struct PlayerDamageArea;

inline constexpr int32_t kMaxSpiritTokens = 40;
inline constexpr int32_t kSpiritOrbiterCount = 3;
// The player's damage-area hit callback of the token modes.
inline constexpr int32_t kSpiritAreaHitCallback = 4;

// Token kind = item type - 15.
enum TokenKind : int32_t {
    TOKEN_SPIRIT_FIRST = 1,
    TOKEN_SPIRIT_LAST = 3,
    TOKEN_BOMB_PIECE = 4,
    TOKEN_LIFE_PIECE = 5,
    TOKEN_POWER = 6,
    TOKEN_POINT = 7,
    TOKEN_SPECIAL_FIRST = 8,
    TOKEN_SPECIAL_LAST = 14,
    TOKEN_CHANGING_FIRST = 15,
    TOKEN_CHANGING_LAST = 17,
};

// m_modeKind.
inline constexpr int32_t kSpiritModeNone = 0;
inline constexpr int32_t kSpiritModeMixed = 4;

// The token bits of the run state's m_stateFlags (0x2, 0x4 and 0x800 in gamestate.h).
inline constexpr uint32_t RUN_FLAG_GAUGE_FADED = 0x1;
inline constexpr uint32_t RUN_FLAG_MODE_BY_MISS = 0x8;
inline constexpr uint32_t RUN_FLAG_SUMMON_SHIFT = 4;
inline constexpr uint32_t RUN_FLAG_SUMMON_MASK = 0xf0;
inline constexpr uint32_t RUN_FLAG_MODE_SUSPENDED = 0x100;
inline constexpr uint32_t RUN_FLAG_BETWEEN_STAGES = 0x200;

// SpiritTokenInf::m_flags.
inline constexpr uint32_t TOKEN_COLLECTED = 0x1;
inline constexpr uint32_t TOKEN_CHANGING = 0x2;
inline constexpr uint32_t TOKEN_PLAYER_NEAR = 0x4;

struct SpiritTokenInf {
    ListNode<SpiritTokenInf> m_link;
    AnmVmId m_vm = 0;
    int32_t m_kind = 0;
    Vec3 m_pos;
    // A unit vector, z 0.
    Vec3 m_dir;
    TimerInf m_age;
    TimerInf m_outside;
    TimerInf m_formTimer;
    uint32_t m_flags = 0;
    // Whether the slot of the manager's pool holds a token.
    bool m_inUse = false;
};

struct SpiritInf {
    OwnedTask m_calcEntry;
    OwnedTask m_drawEntry;
    AnmFileInf* m_anm = nullptr;
    int32_t m_tokenCount = 0;
    // The live tokens in the order they were made (a header node).
    ListNode<SpiritTokenInf> m_tokens;
    AnmVmId m_gauge = 0;
    AnmVmId m_timeBar = 0;
    AnmVmId m_timeBarFill = 0;
    AnmVmId m_aura = 0;
    AnmVmId m_endEffect = 0;
    AnmVmId m_emblem = 0;
    AnmVmId m_charge = 0;
    // The damage area of the mode's ending wave (1-256), 0 none.
    int32_t m_endArea = 0;
    AnmVmId m_orbiters[kSpiritOrbiterCount] = {};
    int32_t m_orbiterHitCountdown = 0;
    SpiritTokenInf m_pool[kMaxSpiritTokens];
};

// Owned by the game's object record (game/scene/game_objects.h).
extern std::unique_ptr<SpiritInf>& g_spiritInf;

// Made on the game scene's loading thread with both tasks registered disabled; null (and
// logged) when spirit.anm is missing. A live game starts with an empty stock and no mode.
[[nodiscard]] SpiritInf* createSpirit();
void destroySpirit();
// The stage end: every token goes and the mode's timer and the summon are held.
void clearSpiritTokens();
// The stage start: the tasks run, the gauge shows the stock and a running mode shows again.
void resetSpiritGauge();

// 0 made, -1 with every token in use, a kind that is not a token or no token manager.
int32_t spawnSpiritToken(const Vec3* pos, int32_t kind, float angle);
// Points the token along the angle, turned away from a close token going the same way.
void setTokenDirection(SpiritTokenInf* token, float angle);
// One token's frame; true when it is to be removed.
bool updateSpiritToken(SpiritTokenInf* token);
TaskResult updateSpirit(void* spirit);

void addSpiritStock(int32_t kind);
void updateSpiritSlot(int32_t slot);
void startSpiritMode();
void runSpiritMode();
// The mode ends early: by the bomb button (0) or by a hit during it (1).
void endSpiritMode(int32_t byMiss);

// The running mode's time bars, emblem and aura at the player (its start, a new stage).
void showSpiritModeSprites();

// The stock's item tokens become items above the player.
void releaseStockItems();
// One item token's items at the point, which then moves up.
void spawnStockItems(int32_t kind, Vec3* point);
void summonSpiritTokens();

// The damage-area hit callback of the orbiters.
int32_t spiritInterruptHook(PlayerInf* player, PlayerDamageArea* area, const Vec3* queryCentre);

// The number of live tokens (0 without a token manager).
[[nodiscard]] int32_t spiritTokenCount();
