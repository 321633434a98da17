// The player: the character under the user's control. It loads its sprite file and its shot
// file, moves by the play input at two speeds, carries up to four options, fires its shots,
// tests enemy bullets, lasers and enemies against itself, grants a short window in which a
// bomb cancels a hit, dies, drops items, respawns and stays invulnerable for a while. One
// exists per game scene, published as g_player.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>

#include "anm/anm_vm.h"
#include "core/app/owned_task.h"
#include "core/app/tasks.h"
#include "core/maths/motion.h"
#include "core/maths/timer.h"
#include "core/maths/vec.h"
#include "game/player/shot_file.h"

struct AnmFileInf;

inline constexpr int32_t kPlayerOptionSlots = 12;
inline constexpr int32_t kPlayerOptionCount = 4;
inline constexpr int32_t kPlayerBulletCount = 256;
inline constexpr int32_t kPlayerAreaCount = 256;
inline constexpr int32_t kPlayerHistoryLength = 33;
// m_optionShotLevel: one slot per option, then the player's own.
inline constexpr int32_t kPlayerShotLevelSlots = 7;
inline constexpr int32_t kPlayerOwnShotSlot = kPlayerOptionCount;

// Fixed point: 1/128 pixel.
inline constexpr int32_t kPlayerFixedScale = 128;
inline constexpr int32_t kPlayerMinX = -23552;
inline constexpr int32_t kPlayerMaxX = 23552;
inline constexpr int32_t kPlayerMinY = 4096;
inline constexpr int32_t kPlayerMaxY = 55296;

enum PlayerState : int32_t {
    PLAYER_ENTERING = 0,
    PLAYER_NORMAL = 1,
    PLAYER_DYING = 2,
    PLAYER_HIT_WINDOW = 4,
};

// Results of the player's hit tests.
enum PlayerHit : int32_t { PLAYER_HIT_NONE = 0, PLAYER_HIT = 1, PLAYER_GRAZE = 2 };

// The player's states the items read.
inline constexpr int32_t kPlayerStateDying = PLAYER_DYING;
inline constexpr int32_t kPlayerStateHit = PLAYER_HIT_WINDOW;

// What the items read of the player each frame.
struct ItemPlayerView {
    Vec3 pos;
    int32_t state = 0;
    // Corners (low, high) of the item-collect box and the two magnet boxes.
    Vec3 collectBox[2];
    Vec3 magnetFocused[2];
    Vec3 magnetUnfocused[2];
    // The shot file's item speed.
    float itemSpeed = 0.0f;
};

// m_playerFlags.
inline constexpr uint32_t PLAYER_FLAG_STAGE_END = 0x2;
inline constexpr uint32_t PLAYER_FLAG_NO_SHOOTING = 0x4;
inline constexpr uint32_t PLAYER_FLAG_SPEEDUP_SHOWN = 0x20;
inline constexpr uint32_t PLAYER_FLAG_TOKEN_TOUCHED = 0x40;

// The play input's slow button.
inline constexpr uint32_t kPlayerSlowButton = 0x8;

// The effect manager's file scripts the player starts.
inline constexpr int32_t kFxGrazeSpark = 24;
inline constexpr int32_t kFxFocusMarker = 26;
inline constexpr int32_t kFxDeath = 28;
inline constexpr int32_t kFxHit = 29;
inline constexpr int32_t kFxShotSpark = 149;
inline constexpr int32_t kPlayerFxLayer = 14;
inline constexpr int32_t kPlayerShotLayer = 12;

struct PlayerInf;
struct PlayerOption;
struct PlayerDamageArea;
using PlayerOptionFunc = void (*)(PlayerInf* player, PlayerOption* option);

struct PlayerOption {
    // 2 while placed.
    int32_t m_active = 0;
    int32_t m_targetX = 0;
    int32_t m_targetY = 0;
    int32_t m_x = 0;
    int32_t m_y = 0;
    int32_t m_offsetX = 0;
    int32_t m_offsetY = 0;
    int32_t m_focusOffsetX = 0;
    int32_t m_focusOffsetY = 0;
    float m_aimAngle = 0.0f;
    AnmVmId m_vm = 0;
    AnmVmId m_fullPowerVm = 0;
    int32_t m_trailIndex = 0;
    int32_t m_snap = 0;
    PlayerOptionFunc m_onFrame = nullptr;
};

struct PlayerBullet {
    // Bit 0: copy position, angle, size and damage into the own area every frame; bit 1:
    // fired while focused.
    uint32_t m_flags = 0;
    int32_t m_index = 0;
    AnmVmId m_vm = 0;
    TimerInf m_age;
    MotionInf m_motion;
    // 0 free, 1 flying, 2 ending.
    int32_t m_state = 0;
    int32_t m_target = 0;
    int32_t m_hitting = 0;
    int32_t m_hitShown = 0;
    int32_t m_damage = 0;
    float m_width = 0.0f;
    float m_height = 0.0f;
    // (table << 8) | entry.
    int32_t m_entryId = 0;
    // 1-256, 0 none.
    int32_t m_area = 0;
};

inline constexpr uint32_t PLAYER_BULLET_FOLLOWS_AREA = 0x1;
inline constexpr uint32_t PLAYER_BULLET_FOCUSED = 0x2;

struct PlayerDamageArea {
    // Bit 0 active; bit 1 circle (else rotated box); bit 2 a hit sets the caller's hit flag.
    uint32_t m_flags = 0;
    float m_radius = 0.0f;
    float m_growth = 0.0f;
    float m_angle = 0.0f;
    float m_turn = 0.0f;
    float m_width = 0.0f;
    float m_height = 0.0f;
    MotionInf m_motion;
    TimerInf m_lifetime;
    int32_t m_damage = 0;
    int32_t m_dealt = 0;
    int32_t m_cap = 0;
    int32_t m_interval = 1;
    int32_t m_stamp = 0;
    int32_t m_cooldown = 0;
    int32_t m_group = 0;
    int32_t m_bullet = 0;
    int32_t m_callbackStamp = 0;
    int32_t m_hitCallback = 0;
};

inline constexpr uint32_t AREA_ACTIVE = 0x1;
inline constexpr uint32_t AREA_CIRCLE = 0x2;
inline constexpr uint32_t AREA_SETS_HIT_FLAG = 0x4;
inline constexpr int32_t kAreaNoCap = 9999999;
// The area-hit callbacks by an area's hit callback index: 1 and 2 the shots, 3 the beam bomb,
// 4 the token modes (filled by their owners). A result that is not negative is the hit's
// damage. The centre is the enemy area's that the query tested.
inline constexpr int32_t kAreaHitFuncCount = 5;
using AreaHitFunc = int32_t (*)(PlayerInf* player, PlayerDamageArea* area, const Vec3* queryCentre);
extern AreaHitFunc g_areaHitFuncs[kAreaHitFuncCount];
inline constexpr int32_t kAreaBulletCap = 10000000;

// The enemy area a damage query tests, kept while its hit callbacks run (the laser fits its
// length to it).
struct DamageQueryInf {
    Vec3 m_centre;
    Vec2 m_boxSize;
    bool m_isBox = false;
    float m_radius = 0.0f;
    float m_boxAngle = 0.0f;
};

struct PlayerInf {
    OwnedTask m_calcTask;
    OwnedTask m_drawTask;
    AnmFileInf* m_anmFile = nullptr;
    AnmVmInf m_vm;
    Vec3 m_pos;
    int32_t m_posFixed[2] = {};
    TimerInf m_stateTimer;
    TimerInf m_focusDelayTimer;
    TimerInf m_shootDelayTimer;
    PlayerOption m_options[kPlayerOptionSlots];
    PlayerBullet m_bullets[kPlayerBulletCount];
    int32_t m_areaCursor = 0;
    PlayerDamageArea m_areas[kPlayerAreaCount];
    int32_t m_state = PLAYER_ENTERING;
    AnmVmId m_focusVm = 0;
    int32_t m_isFocused = 0;
    TimerInf m_shotTimer;
    TimerInf m_shotTimer2;
    int32_t m_optionCount = 0;
    int32_t m_optionShotLevel[kPlayerShotLevelSlots] = {};
    TimerInf m_invulnTimer;
    uint32_t m_playerFlags = 0;
    int32_t m_speeds[4] = {};
    Vec2 m_velocity;
    Vec3 m_lastMove;
    int32_t m_optionFollow = 30;
    int32_t m_stageEndFrames = 0;
    float m_speedFactor = 1.0f;
    // The factor on the damage its areas deal this frame; the enemies read it and set it back to
    // 1 after their frame.
    float m_damageMultiplier = 1.0f;
    int32_t m_optionLevel = 0;
    int32_t m_history[kPlayerHistoryLength][2] = {};
    Vec3 m_hitBox[2];
    Vec3 m_hitHalf;
    Vec3 m_itemHalf;
    Vec3 m_attractHalf;
    Vec3 m_itemBox[2];
    Vec3 m_attractBox[2];
    Vec3 m_itemBoxWide[2];
    Vec3 m_respawnPoint;
    int32_t m_lastVx = 0;
    int32_t m_lastVy = 0;
    int32_t m_direction = 0;
    std::unique_ptr<ShtFile> m_sht;
    TimerInf m_chargeTimer;
    AnmVmId m_chargeVm = 0;
    Vec3 m_releasePoint;
    int32_t m_tokenHitScore = 0;
    DamageQueryInf m_query;
};

// Owned by the game's object record (game/scene/game_objects.h).
extern std::unique_ptr<PlayerInf>& g_player;
// The shot file kept across a retry on the same stage.
extern std::unique_ptr<ShtFile> g_cachedSht;

// Made on the game scene's loading thread, with both tasks registered disabled; null (and
// logged) when the sprite or shot file is missing or damaged.
[[nodiscard]] PlayerInf* createPlayer();
[[nodiscard]] int32_t initPlayer(PlayerInf* p);
void destroyPlayer();
// The game scene's stage start lets the tasks run.
void enablePlayerTasks();
void resetPlayer(PlayerInf* p);

TaskResult onPlayerTick(void* player);
TaskResult onPlayerDraw(void* player);
TaskResult updatePlayer(PlayerInf* p);
void movePlayer(PlayerInf* p);
// The hit, item and attraction boxes around the position.
void updatePlayerBoxes(PlayerInf* p);

void setPlayerPosition(PlayerInf* p, float x, float y);
// A replay stage's start: the position in 1/128 px (kept in the playfield) and the focus; the
// history and the options follow.
void placePlayerFixed(PlayerInf* p, int32_t x, int32_t y, int32_t focus);
// The stage-end fade: the options close in on the player and go.
void startPlayerStageEndFade();
void setOptionsByPower(PlayerInf* p);
// One frame of a placed option; the trailing options of character 2 follow the history.
void updateOption(PlayerInf* p, PlayerOption* o);
void trailOption(PlayerInf* p, PlayerOption* o);
[[nodiscard]] float angleToPlayer(const Vec3* point);

// Where the player is; without one, where it starts (bullets aim there).
[[nodiscard]] Vec3 playerPosition();
// False while the player is entering or dying; true without a player.
[[nodiscard]] bool playerInNormalPlay();
// What the items read of the player; false without one.
bool playerItemView(ItemPlayerView* out);
// The damage multiplier of the player's shots (1 without a player).
[[nodiscard]] float playerDamageMultiplier();
// After the enemies' frame: the speed-up mark from the multiplier, then the multiplier back
// to 1.
void settlePlayerDamageMultiplier();

// The hit tests answer PLAYER_HIT_NONE, PLAYER_HIT or PLAYER_GRAZE; PLAYER_HIT_NONE without a
// player.
// A circle within the player's hit radius: what the hit does to the player and what it answers.
int32_t hitTestCircleWithin(PlayerInf* p, int32_t grazeOnly);
// The player's side of the circle test, the same for every circle tested in one pass that moves
// no player: the enemy bullets read it once for all of theirs.
struct PlayerReach {
    PlayerInf* player = nullptr;
    float hitRadius = 0.0f;
    float hitRadius2 = 0.0f;
    // The graze reach squared of a circle of radius up to 100, whose reach is 40 beyond the hit
    // radius.
    float grazeReach2 = 0.0f;
};
// A player still loading its shot file counts as none: every bullet pass reads this, even one
// with nothing to test.
[[nodiscard]] inline PlayerReach playerReach() {
    PlayerReach r;
    PlayerInf* p = g_player.get();
    if (p->m_sht) {
        r.player = p;
        r.hitRadius = p->m_sht->m_header.m_hitRadius;
        r.hitRadius2 = r.hitRadius * r.hitRadius;
        const float g = 40.0f + r.hitRadius;
        r.grazeReach2 = g * g;
    }
    return r;
}
// Every enemy bullet asks this every frame, and nearly all are far away: the distance tests are
// inline, the hit itself is not.
inline int32_t hitTestCircleFrom(const PlayerReach& reach, const Vec3* centre, float radius,
                                 int32_t grazeOnly) {
    PlayerInf* p = reach.player;
    if (p == nullptr) {
        return PLAYER_HIT_NONE;
    }
    const float dx = centre->x - p->m_pos.x;
    const float dy = centre->y - p->m_pos.y;
    const float d2 = dx * dx + dy * dy;
    const float r2 = radius * radius;
    if (d2 < reach.hitRadius2 + r2) {
        return hitTestCircleWithin(p, grazeOnly);
    }
    // radius / 2.5 is at most 40 up to a radius of 100 (rounding keeps the order).
    float g2 = reach.grazeReach2;
    if (!(radius <= 100.0f)) {
        const float g = std::max(40.0f, radius / 2.5f) + reach.hitRadius;
        g2 = g * g;
    }
    return d2 < g2 + r2 ? PLAYER_GRAZE : PLAYER_HIT_NONE;
}
inline int32_t hitTestCircle(const Vec3* centre, float radius, int32_t grazeOnly) {
    return hitTestCircleFrom(playerReach(), centre, radius, grazeOnly);
}
// A box from the origin along the angle, of the length and of half the width either side
// (lasers).
int32_t hitTestRotatedBox(const Vec3* origin, float length, float width, float angle,
                          int32_t grazeOnly);
// A box by its centre, its width along the angle and its height across (enemy bodies).
int32_t hitTestCentredBox(const Vec3* centre, float width, float height, float angle);
void hitPlayer(PlayerInf* p);
void killPlayer(PlayerInf* p);
void cancelDeath(PlayerInf* p);

// The direction 0-8 of the play input's direction bits.
[[nodiscard]] int32_t playerDirection(uint32_t buttons);
// The power level, kept within the shot file's levels.
[[nodiscard]] int32_t playerPowerLevel(const PlayerInf* p);

// Tests: no player, no cached shot file.
void resetPlayerForTest();

// The shots and damage areas (player_shot.cpp, damage_area.cpp).
int32_t addDamageArea(PlayerInf* p, const Vec3* centre, int32_t lifetime, int32_t damage,
                      float radius, float growth);
int32_t addDamageBox(PlayerInf* p, const Vec3* centre, float angle, int32_t lifetime,
                     int32_t damage, float width, float height);
// The area an index names (1-256), or null.
[[nodiscard]] PlayerDamageArea* damageAreaAt(PlayerInf* p, int32_t index);
void updateDamageAreas(PlayerInf* p);
void updateShooting(PlayerInf* p);
void fireShots(PlayerInf* p, int32_t shotCount, int32_t secondCount);
int32_t spawnShot(PlayerInf* p, int32_t entryId, int32_t shotCount, const Vec3* base);
void updateShot(PlayerInf* p, PlayerBullet* b);
// Frees a bullet: sprite deleted, area ended.
void freeShot(PlayerInf* p, PlayerBullet* b);
// Drops the charge of character 2: sounds stopped, sprite deleted.
void dropCharge(PlayerInf* p);
int32_t calcEnemyDamage(const Vec3* centre, const Vec2* boxSize, float radius, float boxAngle,
                        int32_t* hitFlag, Vec3* hitPos, int32_t dryRun, int32_t stamp);
void grazeBullet(const Vec3* position);
void spawnTokenModeDrop(PlayerInf* p, const Vec3* position);
