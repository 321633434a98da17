// The player's frame by state, its hit tests, the hit window, death and respawn.
#include <algorithm>
#include <cassert>

#include "anm/anm_draw.h"
#include "anm/anm_file.h"
#include "anm/anm_manager.h"
#include "anm/effect.h"
#include "core/input/input.h"
#include "core/maths/maths.h"
#include "core/maths/numeric.h"
#include "core/sound/sound.h"
#include "game/bullet/bullet_manager.h"
#include "game/enemy/enemy_manager.h"
#include "game/gamestate.h"
#include "game/hud/front.h"
#include "game/item/item_manager.h"
#include "game/item/spirit.h"
#include "game/laser/laser.h"
#include "game/pause/pause_menu.h"
#include "game/player/bomb.h"
#include "game/player/player.h"
#include "game/scene/game_scene.h"
#include "game/spell/spell_card.h"

namespace {

constexpr int32_t kAfterImageScript[3] = {17, 19, 21};
constexpr int32_t kItemPower = 1;
constexpr int32_t kItemTokenBase = 16;
// The test is inclusive, so counts 0 to 7 still allow an escape and count 8 kills.
constexpr int32_t kDeathBombFrames = 7;

// The tint takes effect through the colour mode field; clearTint resets that field and leaves the
// colour in place.
void setTint(AnmVmInf* vm, uint32_t argb) {
    vm->m_colour2 = colourOf(argb);
    setFlagField(&vm->m_drawFlags, DRAW_COLOUR_MODE_SHIFT, 2, 1);
}

void clearTint(AnmVmInf* vm) {
    setFlagField(&vm->m_drawFlags, DRAW_COLOUR_MODE_SHIFT, 2, 0);
}

bool tokenModeRunning() {
    const uint32_t f = g_gameState.m_run.m_stateFlags;
    return (f & RUN_FLAG_TOKEN_MODE) != 0 && (f & RUN_FLAG_TOKEN_MODE_ENDING) == 0;
}

bool playerAlive(const PlayerInf* p) {
    return p->m_state == PLAYER_ENTERING || p->m_state == PLAYER_NORMAL;
}

// A bomb started by the bomb button pressed this frame; true when one began.
bool tryBomb() {
    // startBomb comes after all three tests, so nothing is started unless the button was pressed
    // and a bomb is at hand.
    if (g_gameState.m_run.m_bombs <= 0 || canBomb() != 1 ||
        (g_playInput.m_pressed & INPUT_BOMB) == 0) {
        return false;
    }
    return startBomb() == 0;
}

void enteringFrame(PlayerInf* p) {
    const int32_t t = p->m_stateTimer.cur;
    // Rises from 480 to 400 over 60 counts; at count 30 the player is at 440.
    setPlayerPosition(p, p->m_pos.x, 480.0f - 80.0f * static_cast<float>(t) / 60.0f);
    // Overwrites the whole history, so it holds no trail back to the place of death.
    for (auto& h : p->m_history) {
        h[0] = p->m_posFixed[0];
        h[1] = p->m_posFixed[1];
    }
    if (t < 30) {
        // The circle around the place of death widens from 64 at count 0 to 558 at count 29.
        const float r = static_cast<float>(t * 512 / 30 + 64);
        (void)g_laserManager->cancelInCircle(&p->m_respawnPoint, r, 0, 1);
        (void)g_laserManager->cancelInCircle(&p->m_respawnPoint, r / 4.0f, 0, 0);
    } else {
        // The player may come back between two stages, while their spell card is made again.
        if (g_spellCard != nullptr && g_spellCard->active() && g_spellCard->m_cardId == 100) {
            g_bulletManager->cancelInCircle(&p->m_pos, 128.0f, 0);
        }
        g_bulletManager->cancelInCircleNotImmune(&p->m_pos, 640.0f, 0);
        (void)g_laserManager->cancelInCircle(&p->m_pos, 640.0f, 0, 0);
    }
    if (t >= 60) {
        p->m_state = PLAYER_NORMAL;
        setTimer(&p->m_stateTimer, 0);
    }
}

void dyingFrame(PlayerInf* p) {
    RunStateInf& run = g_gameState.m_run;
    const int32_t t = p->m_stateTimer.cur;
    // Happens once, on the frame the count arrives at 3.
    if (t == 3 && p->m_stateTimer.prev != 3) {
        const int32_t per = std::max(run.m_powerPerLevel, 1);
        // Takes half a level but never goes below one full level, and leaves a smaller amount
        // alone. With 100 per level, 400 becomes 350, 120 becomes 100 and 60 stays 60.
        run.m_power = std::max(run.m_power - per / 2, std::min(run.m_power, per));
        const Vec3 pos = p->m_pos;
        // Aims the fan at the middle column, 224 above the player.
        const float a = floatAtan2((pos.y - 224.0f) - pos.y, 0.0f - pos.x);
        for (int32_t i = 0; i < 7; ++i) {
            spawnItem(kItemPower, &pos, a + static_cast<float>(i) * kPi / 28.0f - kPi / 8.0f, 3.0f);
        }
        const int32_t token = kItemTokenBase + run.m_shotType;
        const Vec3 left{pos.x - 16.0f, pos.y - 96.0f, 0.0f};
        const Vec3 right{pos.x + 16.0f, pos.y - 96.0f, 0.0f};
        spawnItem(token, &left, -kPi / 2.0f, 2.2f);
        spawnItem(token, &right, -kPi / 2.0f, 2.2f);
        // Has to follow the loss of power, from which the options are worked out.
        setOptionsByPower(p);
    }
    if (t < 30) {
        return;
    }
    if (run.m_lives < 0 && t == 30) {
        if (!isReplayPlayback()) {
            openGameOver();
        }
        // Moves the count past 30, so the menu is not opened a second time and a later call goes
        // on to the respawn.
        tickTimer(&p->m_stateTimer);
        return;
    }
    p->m_state = PLAYER_ENTERING;
    setGameSpeed(1.0f);
    (void)addDamageArea(p, &p->m_pos, 30, 150, 32.0f, 16.0f);
    // Past frame 30 the game-over menu has been and its continue has dealt the bombs.
    const bool continued = t > 30 && !isReplayPlayback();
    if (!continued) {
        run.setBombCount(run.m_respawnBombs);
    }
    // Saved before the player is moved, because enteringFrame clears lasers around the place of
    // death.
    p->m_respawnPoint = p->m_pos;
    setPlayerPosition(p, 0.0f, 480.0f);
    // Covers the 60 counts of entering and leaves about 220 once the player has control.
    setTimer(&p->m_invulnTimer, 280);
    setTimer(&p->m_stateTimer, 0);
}

void leaveAfterImage(PlayerInf* p, bool red) {
    const int32_t c = std::clamp(g_gameState.m_run.m_character, 0, 2);
    AnmVmInf* vm = nullptr;
    AnmVmId id = 0;
    if (createVmAt(p->m_anmFile, &id, kAfterImageScript[c], &p->m_pos, 0.0f, kPlayerFxLayer, &vm) !=
            0 &&
        vm != nullptr) {
        // Copies the sprite shown now, so the image keeps the player's pose.
        setVmSprite(vm, p->m_vm.m_spriteIndex);
        if (red) {
            setTint(vm, 0xffff0000u);
        }
    }
}

void invulnerabilityLook(PlayerInf* p) {
    // While the player is invulnerable the blue flash on every third count hides the two speed
    // looks below.
    if (p->m_invulnTimer.cur > 0) {
        tickTimerDown(&p->m_invulnTimer);
        const TimerInf& t = p->m_stateTimer;
        if (t.cur != t.prev && t.cur % 3 == 0) {
            setTint(&p->m_vm, 0xff0000ffu);
        } else {
            clearTint(&p->m_vm);
        }
        return;
    }
    clearTint(&p->m_vm);
    if ((p->m_playerFlags & PLAYER_FLAG_SPEEDUP_SHOWN) != 0) {
        if (p->m_stateTimer.cur % 8 < 4) {
            setTint(&p->m_vm, 0xffff0000u);
        }
        leaveAfterImage(p, true);
    } else if (p->m_speedFactor > 1.01f) {
        if (p->m_stateTimer.cur % 8 < 4) {
            setTint(&p->m_vm, 0xffffff00u);
        }
        leaveAfterImage(p, false);
    }
}

void normalFrame(PlayerInf* p) {
    (void)tryBomb();
    movePlayer(p);
}

bool mayShoot(const PlayerInf* p) {
    // The delay count must have reached 20.
    return !dialogueRunning() && countLiveEnemies() > 0 &&
           !g_gameScene->hasFlag(GAME_SCENE_END_COUNTING) && p->m_shootDelayTimer.cur > 19 &&
           (p->m_playerFlags & PLAYER_FLAG_NO_SHOOTING) == 0;
}

} // namespace

TaskResult onPlayerTick(void* player) {
    return updatePlayer(static_cast<PlayerInf*>(player));
}

// The state's own step comes first, then areas, look and timers, then firing, and the bullets
// last. That order matters: a shot fired this frame also takes its first step this frame, which is
// what its start one step back allows for.
TaskResult updatePlayer(PlayerInf* p) {
    switch (p->m_state) {
    case PLAYER_ENTERING:
        enteringFrame(p);
        // The frame that finishes the entry already gives control, so no frame is lost between the
        // two states.
        if (p->m_state == PLAYER_NORMAL) {
            normalFrame(p);
        }
        break;
    case PLAYER_NORMAL:
        normalFrame(p);
        break;
    case PLAYER_HIT_WINDOW:
        if (p->m_stateTimer.cur <= kDeathBombFrames) {
            // A running token mode takes the hit in place of a life, before a bomb is tried.
            if (tokenModeRunning()) {
                endSpiritMode(1);
                cancelDeath(p);
            } else if (tryBomb()) {
                cancelDeath(p);
            }
        } else {
            killPlayer(p);
            // killPlayer has just set the count to 0, so the dying state gets its first frame
            // right away.
            dyingFrame(p);
        }
        break;
    case PLAYER_DYING:
        dyingFrame(p);
        break;
    default:
        break;
    }
    updateDamageAreas(p);
    invulnerabilityLook(p);
    // Reset after invulnerabilityLook has read it, so a speed-up has to be set again for each
    // frame.
    p->m_speedFactor = 1.0f;
    (void)runVm(&p->m_vm);
    updatePlayerBoxes(p);
    tickTimer(&p->m_stateTimer);
    tickTimer(&p->m_focusDelayTimer);
    tickTimer(&p->m_shootDelayTimer);
    if (mayShoot(p)) {
        updateShooting(p);
    } else {
        // A count of -1 also ends running lasers, whose frame callback tests it in the bullet loop
        // below.
        setTimer(&p->m_shotTimer, -1);
        setTimer(&p->m_shotTimer2, -1);
        dropCharge(p);
    }
    for (PlayerBullet& b : p->m_bullets) {
        if (b.m_state != 0) {
            updateShot(p, &b);
        }
    }
    if (AnmVmInf* charge = getVmById(p->m_chargeVm)) {
        charge->m_basePos = p->m_pos;
    }
    // Cleared at the end, once the lasers have read it.
    p->m_playerFlags &= ~PLAYER_FLAG_TOKEN_TOUCHED;
    return TaskResult::Continue;
}

TaskResult onPlayerDraw(void* player) {
    auto* p = static_cast<PlayerInf*>(player);
    if (p->m_state == PLAYER_DYING) {
        return TaskResult::Continue;
    }
    p->m_vm.m_position = p->m_pos;
    // Drawn in playfield units, from the playfield's origin.
    setFlagField(&p->m_vm.m_runFlags, RUN_ORIGIN_SHIFT, 2, 1);
    (void)drawVm(&p->m_vm);
    return TaskResult::Continue;
}

// For callers that have already found the overlap. A player who is alive but invulnerable takes no
// hit, yet the answer is still PLAYER_HIT, unlike in hitTestRotatedBox.
int32_t hitTestCircleWithin(PlayerInf* p, int32_t grazeOnly) {
    if (dialogueRunning()) {
        return PLAYER_HIT_NONE;
    }
    if (grazeOnly != 0) {
        return PLAYER_GRAZE;
    }
    if (!playerAlive(p)) {
        return PLAYER_HIT_NONE;
    }
    if (p->m_invulnTimer.cur <= 0) {
        hitPlayer(p);
    }
    return PLAYER_HIT;
}

int32_t hitTestRotatedBox(const Vec3* origin, float length, float width, float angle,
                          int32_t grazeOnly) {
    PlayerInf* p = g_player.get();
    assert(p != nullptr);
    const float dx = p->m_pos.x - origin->x;
    const float dy = p->m_pos.y - origin->y;
    float s;
    float c;
    // Turning by the negative angle puts the player in the box's own frame: u runs along its
    // length from the origin and v across it, with 0 on the middle line.
    floatSinCos(-angle, &s, &c);
    const float u = dx * c - dy * s;
    const float v = dx * s + dy * c;
    const float hx = p->m_hitHalf.x;
    const float hy = p->m_hitHalf.y;
    const float half = width / 2.0f;
    // The graze zone uses 16 times the hit half size, so a half size of 2 reaches 32 beyond the
    // box.
    if (!(u - 16.0f * hx <= length && v - 16.0f * hy <= half && u + 16.0f * hx >= 0.0f &&
          v + 16.0f * hy >= -half)) {
        return PLAYER_HIT_NONE;
    }
    if (!(u - hx <= length && v - hy <= half && u + hx >= 0.0f && v + hy >= -half)) {
        return PLAYER_GRAZE;
    }
    if (dialogueRunning()) {
        return PLAYER_HIT_NONE;
    }
    if (grazeOnly != 0) {
        return PLAYER_GRAZE;
    }
    if (playerAlive(p) && p->m_invulnTimer.cur <= 0) {
        hitPlayer(p);
        return PLAYER_HIT;
    }
    return PLAYER_HIT_NONE;
}

// Opens the hit window and takes no life yet. The new state itself bars further hits, since
// playerAlive is false in it.
void hitPlayer(PlayerInf* p) {
    playSe(SeId::PlayerHit);
    AnmVmId id = 0;
    (void)createVmAt(anmFileBySlot(ANM_SLOT_EFFECT), &id, kFxHit, &p->m_pos, 0.0f, kPlayerFxLayer);
    spellCardCaptureCheck();
    setTimer(&p->m_stateTimer, 0);
    p->m_state = PLAYER_HIT_WINDOW;
    setTimer(&p->m_invulnTimer, 6);
    startVmScript(p->m_anmFile, &p->m_vm, 0);
}

void killPlayer(PlayerInf* p) {
    RunStateInf& run = g_gameState.m_run;
    // The death effect is one of the effects the manager keeps, made only when it has room.
    if (const int32_t slot = allocEffectSlot(); slot >= 0) {
        (void)createVmAt(anmFileBySlot(ANM_SLOT_EFFECT), &g_effectManager->m_handles[slot],
                         kFxDeath, &p->m_pos, 0.0f, kPlayerFxLayer);
    }
    run.m_lives -= 1;
    run.m_bombs = std::clamp(run.m_respawnBombs, 0, kMaxBombs);
    refreshBombIcons();
    // Below 0 there is no life left to show, and dyingFrame goes to the game-over menu.
    if (run.m_lives >= 0) {
        setLifeIcons(run.m_lives, run.m_lifePieces);
    }
    p->m_state = PLAYER_DYING;
    setTimer(&p->m_stateTimer, 0);
    setTimer(&p->m_invulnTimer, 180);
    startVmScript(p->m_anmFile, &p->m_vm, 0);
    for (int32_t k = 0; k < kPlayerOptionCount; ++k) {
        PlayerOption& o = p->m_options[k];
        interruptVmById(o.m_vm, 1);
        interruptVmById(o.m_fullPowerVm, 1);
        // The handle is forgotten after its interrupt, so the sprite plays its end by itself.
        o.m_fullPowerVm = 0;
        o.m_active = 0;
    }
    p->m_optionCount = 0;
    spellCardCaptureCheck();
    // A miss between two stages finds no enemies.
    if (g_enemyManager != nullptr) {
        g_enemyManager->m_sharedIntsB[0] += 1;
        g_enemyManager->m_sharedIntsB[2] = 0;
    }
    if (tokenModeRunning()) {
        setTimer(&run.m_modeTimer, 1);
    }
    if (run.m_misses < 999999) {
        run.m_misses += 1;
    }
}

// Called from the hit window, before killPlayer has run, so no life or power has been lost and
// nothing has to be given back.
void cancelDeath(PlayerInf* p) {
    setTimer(&p->m_stateTimer, 60);
    p->m_state = PLAYER_NORMAL;
}
