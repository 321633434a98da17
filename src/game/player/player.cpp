/*
 * Creates and destroys the player, moves it and its options on each frame, and tells other code
 * where it is. The position is kept twice, as fixed-point integers in m_posFixed and as pixels in
 * m_pos; the integers lead and the pixels are derived from them, so code that moves the player
 * must write both. movePlayer reads the input, steps the position, records it in m_history and
 * then updates the options, some of which trail along that history. setOptionsByPower rebuilds the
 * options when the power level changes. updatePlayerBoxes works from m_pos as it stands, so it has
 * to run after a move.
 */
#include "game/player/player.h"

#include <algorithm>
#include <cassert>

#include "anm/anm_draw.h"
#include "anm/anm_file.h"
#include "anm/anm_manager.h"
#include "core/app/frame_order.h"
#include "core/app/owned_task.h"
#include "core/files/file.h"
#include "core/input/input.h"
#include "core/log/log.h"
#include "core/maths/maths.h"
#include "core/maths/numeric.h"
#include "core/sound/sound.h"
#include "game/bullet/bullet_manager.h"
#include "game/enemy/enemy_manager.h"
#include "game/gamestate.h"
#include "game/hud/front.h"

// Holds the shot file between two players when the same stage is restarted. destroyPlayer moves it
// in and loadShotFile moves it out, so it has one owner at a time.
std::unique_ptr<ShtFile> g_cachedSht;

namespace {

constexpr const char* kPlayerAnmNames[3] = {"pl00.anm", "pl01.anm", "pl02.anm"};
constexpr int32_t kOptionScript[3] = {15, 17, 16};
constexpr int32_t kFullPowerScript[3] = {16, 18, 18};
// Steps in x and y, indexed by the result of playerDirection, so the two must keep the same order.
// The diagonals begin at 5, which movePlayer relies on.
constexpr int32_t kDirections[9][2] = {{0, 0},   {0, -1}, {0, 1},  {-1, 0}, {1, 0},
                                       {-1, -1}, {1, -1}, {-1, 1}, {1, 1}};

int32_t character() {
    return g_gameState.m_run.m_character;
}

Vec3 fixedToPixels(int32_t x, int32_t y) {
    return {static_cast<float>(x) / kPlayerFixedScale, static_cast<float>(y) / kPlayerFixedScale,
            0.0f};
}

// An id whose sprite is gone is passed over, so callers need not check it first.
void placeVm(AnmVmId id, Vec3 pos) {
    if (AnmVmInf* vm = getVmById(id)) {
        vm->m_basePos = pos;
    }
}

// On its next update each option jumps to its target instead of easing toward it. Without this the
// options would drift across the field after the player is placed somewhere new.
void setSnapFlags(PlayerInf* p) {
    for (int32_t k = 0; k < kPlayerOptionCount; ++k) {
        p->m_options[k].m_snap = 1;
    }
}

// With every entry on the player's present place, a trailing option has no old path left to
// follow.
void fillHistory(PlayerInf* p) {
    for (auto& h : p->m_history) {
        h[0] = p->m_posFixed[0];
        h[1] = p->m_posFixed[1];
    }
}

} // namespace

// The hit box and the attraction box reach their full half sizes to each side. The narrow item box
// takes half of m_itemHalf, so with 30 it reaches 15 to each side and the wide one reaches 30.
void updatePlayerBoxes(PlayerInf* p) {
    const Vec3 pos = p->m_pos;
    p->m_hitBox[0] = pos - p->m_hitHalf;
    p->m_hitBox[1] = pos + p->m_hitHalf;
    p->m_itemBox[0] = pos - p->m_itemHalf * 0.5f;
    p->m_itemBox[1] = pos + p->m_itemHalf * 0.5f;
    p->m_attractBox[0] = pos - p->m_attractHalf;
    p->m_attractBox[1] = pos + p->m_attractHalf;
    p->m_itemBoxWide[0] = pos - p->m_itemHalf;
    p->m_itemBoxWide[1] = pos + p->m_itemHalf;
}

namespace {

// Both sprites of every option slot, the full-power ones too, fade and come back together.
void interruptOptionSprites(PlayerInf* p, int32_t n) {
    for (PlayerOption& o : p->m_options) {
        interruptVmById(o.m_vm, n);
        interruptVmById(o.m_fullPowerVm, n);
    }
}

void switchOffOption(PlayerOption* o) {
    interruptVmById(o->m_vm, 1);
    interruptVmById(o->m_fullPowerVm, 1);
    o->m_fullPowerVm = 0;
    o->m_active = 0;
}

// A cached file of the same slot is handed over and leaves the cache empty. Otherwise the cached
// one is dropped before the new file is read. The result is null when reading or parsing fails.
[[nodiscard]] std::unique_ptr<ShtFile> loadShotFile(int32_t slot, int32_t scriptCount) {
    if (g_cachedSht && g_cachedSht->m_slot == slot) {
        return std::move(g_cachedSht);
    }
    g_cachedSht.reset();
    uint32_t size = 0;
    FileBuffer image = readFileWhole(kShtFileNames[slot], &size, 0);
    if (!image) {
        return nullptr;
    }
    auto sht = parseShotFile(image.bytes(), kShtFileNames[slot], scriptCount);
    if (sht) {
        // The slot is noted so that the comparison above can recognise the file if it is cached
        // later.
        sht->m_slot = slot;
    }
    return sht;
}

} // namespace

// Diagonals are tested first, and opposite keys are settled by the order of the tests. Up with
// down gives down, left with right gives left, and up with both sides gives up-left.
int32_t playerDirection(uint32_t b) {
    const bool up = (b & INPUT_UP) != 0;
    const bool down = (b & INPUT_DOWN) != 0;
    const bool left = (b & INPUT_LEFT) != 0;
    const bool right = (b & INPUT_RIGHT) != 0;
    if (up && left) {
        return 5;
    }
    if (down && left) {
        return 7;
    }
    if (up && right) {
        return 6;
    }
    if (down && right) {
        return 8;
    }
    if (down) {
        return 2;
    }
    if (up) {
        return 1;
    }
    if (left) {
        return 3;
    }
    return right ? 4 : 0;
}

// Whole levels count: with 100 power per level, 250 power is level 2. The level does not exceed
// what the shot file holds. The fallback for the divisor keeps a run that has not set it from
// dividing by zero.
int32_t playerPowerLevel(const PlayerInf* p) {
    const int32_t per = g_gameState.m_run.m_powerPerLevel > 0 ? g_gameState.m_run.m_powerPerLevel
                                                              : kShtPowerPerLevel;
    const int32_t levels = p->m_sht ? p->m_sht->m_header.m_levels : kShtMaxLevels;
    return std::clamp(g_gameState.m_run.m_power / per, 0, levels);
}

PlayerInf* createPlayer() {
    // The player is published before it is set up, because destroyPlayer works on g_player and has
    // to clean up after a failed initPlayer.
    g_player = std::make_unique<PlayerInf>();
    PlayerInf* p = g_player.get();
    if (initPlayer(p) != 0) {
        destroyPlayer();
        return nullptr;
    }
    return p;
}

// A result of -1 may leave the sprite file loaded, so the caller has to run destroyPlayer, as
// createPlayer does.
int32_t initPlayer(PlayerInf* p) {
    RunStateInf& run = g_gameState.m_run;
    if (run.m_character < 0 || run.m_character > 2 || run.m_shotType < 0 || run.m_shotType > 2) {
        logErrorPrintf(&g_log, "error : character %d shot type %d does not exist\r\n",
                       run.m_character, run.m_shotType);
        return -1;
    }
    p->m_anmFile = preloadAnim(ANM_SLOT_PLAYER, kPlayerAnmNames[run.m_character]);
    if (p->m_anmFile != nullptr) {
        // Each character has three consecutive slots, so character 2 with shot type 1 takes slot
        // 7. The sprite file must be loaded first, because its script count is passed to the
        // parser.
        p->m_sht = loadShotFile(run.m_character * 3 + run.m_shotType, p->m_anmFile->m_scriptCount);
    }
    if (p->m_anmFile == nullptr || !p->m_sht) {
        logErrorPrintf(&g_log, "自機データが見つかりません。データが壊れています\r\n");
        return -1;
    }
    p->m_calcTask = OwnedTask(newTaskEntry(onPlayerTick));
    // The tasks hold a plain pointer to the player, so they must not outlive it.
    p->m_calcTask->m_arg = p;
    p->m_drawTask = OwnedTask(newTaskEntry(onPlayerDraw));
    p->m_drawTask->m_arg = p;
    if (g_taskLists != nullptr) {
        (void)addCalcTask(p->m_calcTask.get(), kCalcPlayer);
        (void)addDrawTask(p->m_drawTask.get(), kDrawPlayer);
    }
    initVmAndRun(p->m_anmFile, &p->m_vm, 0);
    // The position has to be set before updatePlayerBoxes below, which builds the boxes around it.
    setPlayerPosition(p, 0.0f, 400.0f);
    const ShtHeader& h = p->m_sht->m_header;
    for (int32_t i = 0; i < 4; ++i) {
        // The order is straight, straight focused, diagonal, diagonal focused, as movePlayer picks
        // them. The file's pixel speeds become fixed-point ones here.
        p->m_speeds[i] = floatToInt(h.m_speeds[i] * static_cast<float>(kPlayerFixedScale));
    }
    // The run takes its power limit from the shot file, so full power differs with the number of
    // levels the file has.
    run.m_powerMax = h.m_levels * kShtPowerPerLevel;
    run.m_powerPerLevel = kShtPowerPerLevel;
    setTimer(&p->m_shotTimer, -1);
    setTimer(&p->m_shotTimer2, -1);
    p->m_hitHalf = {1.5f, 1.5f, 5.0f};
    p->m_itemHalf = {30.0f, 30.0f, 5.0f};
    p->m_attractHalf = {50.0f, 50.0f, 5.0f};
    updatePlayerBoxes(p);
    setTimer(&p->m_stateTimer, 0);
    setTimer(&p->m_shootDelayTimer, 0);
    setTimer(&p->m_invulnTimer, 0);
    p->m_optionFollow = 30;
    p->m_optionCount = 0;
    p->m_speedFactor = 1.0f;
    for (PlayerOption& o : p->m_options) {
        o.m_y = -400 * kPlayerFixedScale;
    }
    p->m_playerFlags &= ~PLAYER_FLAG_NO_SHOOTING;
    for (int32_t i = 0; i < kPlayerBulletCount; ++i) {
        p->m_bullets[i].m_index = i;
    }
    return 0;
}

void enablePlayerTasks() {
    g_player->m_calcTask->setEnabled(true);
    g_player->m_drawTask->setEnabled(true);
}

void destroyPlayer() {
    PlayerInf* p = g_player.get();
    if (p == nullptr) {
        return;
    }
    // The tasks go first, since they point at the player that is about to be taken down.
    p->m_calcTask.reset();
    p->m_drawTask.reset();
    // Unpublished before its sprites go, freed when the teardown ends.
    const std::unique_ptr<PlayerInf> owned = std::move(g_player);
    // The focus marker comes from the effect file, so deleteVmsOfFile for the player's own file
    // would not reach it.
    deleteHeldVm(&p->m_focusVm);
    if (p->m_anmFile != nullptr) {
        deleteVmsOfFile(p->m_anmFile);
        // On a restart of the same stage the sprite file stays loaded and the shot file moves to
        // the cache. Otherwise both are let go.
        if ((g_gameState.m_playMode & PLAY_MODE_RESTART_SAME_STAGE) != 0) {
            g_cachedSht = std::move(p->m_sht);
        } else {
            unloadAnm(ANM_SLOT_PLAYER);
            g_cachedSht.reset();
        }
    }
    // This sprite lies inside the player's own memory, so its children are detached before that
    // memory is freed at the end of the function.
    detachVmChildren(&p->m_vm);
}

// Returns the player to normal play without moving it. The options are set from the current power,
// and the history is filled from the current position.
void resetPlayer(PlayerInf* p) {
    p->m_state = PLAYER_NORMAL;
    setTimer(&p->m_shotTimer, -1);
    setTimer(&p->m_shotTimer2, -1);
    setTimer(&p->m_stateTimer, 0);
    setTimer(&p->m_focusDelayTimer, 0);
    setTimer(&p->m_shootDelayTimer, 0);
    deleteHeldVm(&p->m_focusVm);
    setLifeIcons(g_gameState.m_run.m_lives, g_gameState.m_run.m_lifePieces);
    p->m_playerFlags &= ~PLAYER_FLAG_STAGE_END;
    // Brings back the option sprites that startPlayerStageEndFade sent away with 3.
    interruptOptionSprites(p, 2);
    p->m_stageEndFrames = 0;
    setOptionsByPower(p);
    p->m_playerFlags &= ~PLAYER_FLAG_NO_SHOOTING;
    p->m_speedFactor = 1.0f;
    std::fill(std::begin(p->m_optionShotLevel), std::end(p->m_optionShotLevel), 0);
    p->m_tokenHitScore = 0;
    p->m_areaCursor = 0;
    setTimer(&p->m_chargeTimer, 0);
    fillHistory(p);
}

// The pixel position is worked out from the converted integers and not from x and y, so both forms
// agree exactly. The place is not clamped and the history is left alone, unlike in
// placePlayerFixed.
void setPlayerPosition(PlayerInf* p, float x, float y) {
    p->m_posFixed[0] = floatToInt(x * static_cast<float>(kPlayerFixedScale));
    p->m_posFixed[1] = floatToInt(y * static_cast<float>(kPlayerFixedScale));
    p->m_pos = fixedToPixels(p->m_posFixed[0], p->m_posFixed[1]);
    setSnapFlags(p);
}

// The coordinates are already fixed-point and are clamped to the player's limits. The history is
// refilled as well, so trailing options start from the new place.
void placePlayerFixed(PlayerInf* p, int32_t x, int32_t y, int32_t focus) {
    p->m_posFixed[0] = std::clamp(x, kPlayerMinX, kPlayerMaxX);
    p->m_posFixed[1] = std::clamp(y, kPlayerMinY, kPlayerMaxY);
    p->m_pos = fixedToPixels(p->m_posFixed[0], p->m_posFixed[1]);
    p->m_isFocused = focus != 0 ? 1 : 0;
    fillHistory(p);
    setSnapFlags(p);
}

// This starts a count that movePlayer carries on. Meanwhile the options close in on the player,
// and updateOption switches them off when the count reaches 30.
void startPlayerStageEndFade() {
    g_player->m_playerFlags |= PLAYER_FLAG_STAGE_END;
    interruptOptionSprites(g_player.get(), 3);
    g_player->m_stageEndFrames = 0;
}

float angleToPlayer(const Vec3* point) {
    const Vec3 pos = g_player->m_pos;
    // Two equal points have no direction between them, so straight down is given.
    if (pos.x == point->x && pos.y == point->y) {
        return kPi / 2.0f;
    }
    return floatAtan2(pos.y - point->y, pos.x - point->x);
}

// Full-power sprites are checked on each call, but the options themselves are rebuilt only when
// their number changes. A call at an unchanged level therefore keeps their sprites and offsets.
void setOptionsByPower(PlayerInf* p) {
    const int32_t level = std::min(playerPowerLevel(p), kPlayerOptionCount);
    const int32_t c = std::clamp(character(), 0, 2);
    const bool full = level >= p->m_sht->m_header.m_levels;
    for (int32_t k = 0; k < kPlayerOptionCount; ++k) {
        PlayerOption& o = p->m_options[k];
        if (!full) {
            interruptVmById(o.m_fullPowerVm, 1);
            o.m_fullPowerVm = 0;
        } else if (k < level && getVmById(o.m_fullPowerVm) == nullptr) {
            const Vec3 at = fixedToPixels(o.m_x, o.m_y);
            o.m_fullPowerVm = 0;
            (void)createVmAt(p->m_anmFile, &o.m_fullPowerVm, kFullPowerScript[c], &at, 0.0f,
                             kPlayerFxLayer);
        }
    }
    if (p->m_optionCount != level) {
        const ShtHeader& h = p->m_sht->m_header;
        // Every option is rebuilt, not just the added one, because each level has its own layout.
        // Level 3 reads the three offsets that start at kShtOptionBase[3].
        for (int32_t k = 0; k < level; ++k) {
            PlayerOption& o = p->m_options[k];
            deleteVmById(o.m_vm);
            o.m_vm = 0;
            o.m_trailIndex = k;
            const Vec2 off = h.m_optionOffsets[kShtOptionBase[level] + k];
            const Vec2 foff = h.m_optionOffsetsFocused[kShtOptionBase[level] + k];
            o.m_offsetX = floatToInt(off.x * kPlayerFixedScale);
            o.m_offsetY = floatToInt(off.y * kPlayerFixedScale);
            o.m_focusOffsetX = floatToInt(foff.x * kPlayerFixedScale);
            o.m_focusOffsetY = floatToInt(foff.y * kPlayerFixedScale);
            const bool focused = p->m_isFocused != 0;
            // The option starts on its target, so a new one does not fly in from its old place.
            o.m_x = o.m_targetX = p->m_posFixed[0] + (focused ? o.m_focusOffsetX : o.m_offsetX);
            o.m_y = o.m_targetY = p->m_posFixed[1] + (focused ? o.m_focusOffsetY : o.m_offsetY);
            const Vec3 at = fixedToPixels(o.m_x, o.m_y);
            (void)createVmAt(p->m_anmFile, &o.m_vm, kOptionScript[c], &at, 0.0f, kPlayerFxLayer);
            o.m_active = 2;
            // Character 2's options follow the player's path. Those of the others keep to their
            // offsets.
            o.m_onFrame = c == 2 ? trailOption : nullptr;
        }
        for (int32_t k = level; k < kPlayerOptionCount; ++k) {
            interruptVmById(p->m_options[k].m_vm, 1);
            p->m_options[k].m_active = 0;
        }
    }
    p->m_optionCount = level;
    p->m_optionLevel = level;
    setSnapFlags(p);
}

// Option k aims at history entry 8k + 7, so each one trails eight steps behind the one before. The
// last option writes entry 8 * kPlayerOptionCount while focused, so the history must be longer
// than that.
void trailOption(PlayerInf* p, PlayerOption* o) {
    const int32_t k = std::clamp(o->m_trailIndex, 0, kPlayerOptionCount - 1);
    auto& h = p->m_history;
    if (p->m_isFocused != 0) {
        o->m_focusOffsetX = 0;
        o->m_focusOffsetY = -25 * kPlayerFixedScale;
        // While focused, the far end of the option's stretch is pinned 25 pixels above the player
        // and the entries between are spread evenly. For option 0 the near end is the player, so
        // entry 7 lies 7/8 of the way up, 21.875 pixels above.
        h[8 * k + 8][0] = p->m_posFixed[0];
        h[8 * k + 8][1] = p->m_posFixed[1] - 25 * kPlayerFixedScale;
        for (int32_t j = 1; j < 8; ++j) {
            for (int32_t a = 0; a < 2; ++a) {
                h[8 * k + j][a] = h[8 * k][a] + (h[8 * k + 8][a] - h[8 * k][a]) * j / 8;
            }
        }
    }
    o->m_targetX = h[8 * k + 7][0];
    o->m_targetY = h[8 * k + 7][1];
}

// Only an option whose m_active is 2 is moved. The target is worked out first, then the option
// jumps or eases toward it, and last its sprites are placed.
void updateOption(PlayerInf* p, PlayerOption* o) {
    if (o->m_active != 2) {
        return;
    }
    if ((p->m_playerFlags & PLAYER_FLAG_STAGE_END) == 0) {
        const bool focused = p->m_isFocused != 0;
        o->m_targetX = p->m_posFixed[0] + (focused ? o->m_focusOffsetX : o->m_offsetX);
        o->m_targetY = p->m_posFixed[1] + (focused ? o->m_focusOffsetY : o->m_offsetY);
        // The hook runs after the plain target is set, so it can replace it.
        if (o->m_onFrame != nullptr) {
            o->m_onFrame(p, o);
        }
    } else {
        o->m_targetX = p->m_posFixed[0];
        o->m_targetY = p->m_posFixed[1];
        if (p->m_stageEndFrames > 29) {
            switchOffOption(o);
            return;
        }
    }
    // The mark is used up by one jump, and after that the option eases again.
    if (o->m_snap != 0) {
        o->m_snap = 0;
        o->m_x = o->m_targetX;
        o->m_y = o->m_targetY;
    } else if (p->m_optionFollow > 29) {
        // m_optionFollow is a percentage of the distance left. At 30, a gap of 1000 units closes
        // by 300, then by 210. Below 30 the option stays where it is.
        const int32_t dx = (o->m_targetX - o->m_x) * p->m_optionFollow / 100;
        const int32_t dy = (o->m_targetY - o->m_y) * p->m_optionFollow / 100;
        // The division drops fractions, so a gap of 3 units would give a step of 0 and never
        // close. Setting the option on its target ends the approach.
        if (dx == 0 && dy == 0) {
            o->m_x = o->m_targetX;
            o->m_y = o->m_targetY;
        } else {
            o->m_x += dx;
            o->m_y += dy;
        }
    }
    const Vec3 at = fixedToPixels(o->m_x, o->m_y);
    placeVm(o->m_vm, at);
    placeVm(o->m_fullPowerVm, at + Vec3{0.0f, -32.0f, 0.0f});
}

// The order matters: focus decides the speed, the speed gives the step, and the new position
// enters the history before the options read it.
void movePlayer(PlayerInf* p) {
    const int32_t dir = playerDirection(g_playInput.m_current);
    p->m_direction = dir;
    // The slow button has no effect while no enemy is alive or before the delay count reaches 4.
    // The options' follow rate then goes back to 30 as well.
    if (countLiveEnemies() < 1 || p->m_focusDelayTimer.cur < 4) {
        p->m_isFocused = 0;
        p->m_optionFollow = 30;
    } else {
        p->m_isFocused = (g_playInput.m_current & kPlayerSlowButton) != 0 ? 1 : 0;
    }
    const bool diagonal = dir >= 5;
    int32_t speed;
    if (p->m_isFocused == 0) {
        // The id is dropped along with the marker, so the next focus makes a new one instead of
        // finding the fading one.
        interruptVmById(p->m_focusVm, 1);
        p->m_focusVm = 0;
        speed = diagonal ? p->m_speeds[2] : p->m_speeds[0];
    } else {
        // A marker is made only when none is alive, or holding the button would add one on every
        // frame.
        if (getVmById(p->m_focusVm) == nullptr) {
            p->m_focusVm = 0;
            AnmVmInf* marker = nullptr;
            (void)createVmAt(anmFileBySlot(ANM_SLOT_EFFECT), &p->m_focusVm, kFxFocusMarker,
                             &p->m_pos, 0.0f, kPlayerFxLayer, &marker);
            if (marker != nullptr) {
                marker->m_scale = {1.0f, 1.0f};
            }
        }
        speed = diagonal ? p->m_speeds[3] : p->m_speeds[1];
    }
    // The factor lets other code slow the player; the beam bomb sets it to one half.
    const float s = static_cast<float>(speed) * p->m_speedFactor;
    const int32_t vx = floatToInt(static_cast<float>(kDirections[dir][0]) * s);
    const int32_t vy = floatToInt(static_cast<float>(kDirections[dir][1]) * s);
    // The lean follows the sideways velocity's sign changes.
    int32_t lean = -1;
    // A script is started only when the sideways direction changes, since starting it on each
    // frame would hold it at its beginning. Turning straight from right to left goes to script 1
    // without the return script 4 between.
    if (vx < 0 && p->m_lastVx >= 0) {
        lean = 1;
    } else if (vx > 0 && p->m_lastVx <= 0) {
        lean = 3;
    } else if (vx == 0 && p->m_lastVx < 0) {
        lean = 2;
    } else if (vx == 0 && p->m_lastVx > 0) {
        lean = 4;
    }
    if (lean >= 0) {
        startVmScript(p->m_anmFile, &p->m_vm, lean);
    }
    p->m_lastVx = vx;
    p->m_lastVy = vy;
    const float speedNow = currentGameSpeed();
    p->m_velocity = {static_cast<float>(vx) * speedNow, static_cast<float>(vy) * speedNow};
    // Standing still leaves m_lastMove alone, so it keeps the last direction moved.
    if (dir != 0) {
        p->m_lastMove = {p->m_velocity.x, p->m_velocity.y, 0.0f};
    }
    const int32_t stepX = floatToInt(p->m_velocity.x);
    const int32_t stepY = floatToInt(p->m_velocity.y);
    // The sum is made in 64 bits so that it cannot overflow before it is clamped.
    const int64_t nx = static_cast<int64_t>(p->m_posFixed[0]) + stepX;
    const int64_t ny = static_cast<int64_t>(p->m_posFixed[1]) + stepY;
    p->m_posFixed[0] = static_cast<int32_t>(std::clamp<int64_t>(nx, kPlayerMinX, kPlayerMaxX));
    p->m_posFixed[1] = static_cast<int32_t>(std::clamp<int64_t>(ny, kPlayerMinY, kPlayerMaxY));
    p->m_pos = fixedToPixels(p->m_posFixed[0], p->m_posFixed[1]);
    placeVm(p->m_focusVm, p->m_pos);
    auto& h = p->m_history;
    // The history moves on only while a step is asked for, so trailing options keep their spacing
    // when the player stands. Pushing against the edge still counts as a step.
    if (stepX != 0 || stepY != 0) {
        // With two options, live is 16: the entries from 17 on take entry 16's place, then entries
        // 0 to 16 move up by one. An option added later thus starts from the tail of the trail.
        const int32_t live = std::min(8 * p->m_optionCount, kPlayerHistoryLength - 1);
        for (int32_t i = live + 1; i < kPlayerHistoryLength; ++i) {
            h[i][0] = h[live][0];
            h[i][1] = h[live][1];
        }
        // The loop runs downward so that each entry is read before it is overwritten.
        for (int32_t i = std::min(live + 1, kPlayerHistoryLength - 1); i > 0; --i) {
            h[i][0] = h[i - 1][0];
            h[i][1] = h[i - 1][1];
        }
    }
    // Entry 0 is the player's present place, even on a frame without a step; trailOption starts
    // from it while focused.
    h[0][0] = p->m_posFixed[0];
    h[0][1] = p->m_posFixed[1];
    if ((p->m_playerFlags & PLAYER_FLAG_STAGE_END) != 0) {
        ++p->m_stageEndFrames;
    }
    for (PlayerOption& o : p->m_options) {
        updateOption(p, &o);
    }
    // A count of 0 makes the next setOptionsByPower see a change and build the options again,
    // provided the power level is above 0.
    if (p->m_stageEndFrames > 29) {
        p->m_optionCount = 0;
    }
}

Vec3 playerPosition() {
    return g_player->m_pos;
}

// Any state other than entering or dying counts as normal play.
bool playerInNormalPlay() {
    return g_player->m_state != PLAYER_ENTERING && g_player->m_state != PLAYER_DYING;
}

// The enemies give a box by its centre; the test takes it from the middle of one end.
int32_t hitTestCentredBox(const Vec3* centre, float width, float height, float angle) {
    Vec3 half;
    // Half the width along the angle leads back to the near end. At angle 0 and width 100, the
    // origin is 50 to the left of the centre.
    polarToXy(&half, angle, width / 2.0f);
    const Vec3 origin = *centre - half;
    return hitTestRotatedBox(&origin, width, height, angle, 0);
}

// The focused magnet is the attraction box, the unfocused one the wide item box.
bool playerItemView(ItemPlayerView* out) {
    // The boxes are those of the last updatePlayerBoxes, so a move made since then shows in pos
    // but not in them.
    const PlayerInf* p = g_player.get();
    assert(p != nullptr);
    out->pos = p->m_pos;
    out->state = p->m_state;
    out->collectBox[0] = p->m_itemBox[0];
    out->collectBox[1] = p->m_itemBox[1];
    out->magnetFocused[0] = p->m_attractBox[0];
    out->magnetFocused[1] = p->m_attractBox[1];
    out->magnetUnfocused[0] = p->m_itemBoxWide[0];
    out->magnetUnfocused[1] = p->m_itemBoxWide[1];
    out->itemSpeed = p->m_sht != nullptr ? p->m_sht->m_header.m_itemSize : 0.0f;
    return true;
}

float playerDamageMultiplier() {
    return g_player->m_damageMultiplier;
}

void settlePlayerDamageMultiplier() {
    PlayerInf* p = g_player.get();
    assert(p != nullptr);
    if (p->m_damageMultiplier > 1.01f) {
        p->m_playerFlags |= PLAYER_FLAG_SPEEDUP_SHOWN;
    } else {
        p->m_playerFlags &= ~PLAYER_FLAG_SPEEDUP_SHOWN;
    }
    p->m_damageMultiplier = 1.0f;
}

void resetPlayerForTest() {
    destroyPlayer();
    // destroyPlayer can put the shot file into the cache, so the cache is emptied after it.
    g_cachedSht.reset();
}
