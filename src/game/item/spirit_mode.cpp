// The stock and the timed modes a full stock starts: their time bars, aura, emblem and
// orbiters, the extension by further tokens, the early end with its cancel wave, and the items
// and summon that follow a mode's end.
#include <algorithm>
#include <cassert>
#include <cmath>

#include "anm/anm_manager.h"
#include "core/input/input.h"
#include "core/maths/maths.h"
#include "core/maths/rng.h"
#include "core/sound/sound.h"
#include "game/bullet/bullet_manager.h"
#include "game/enemy/enemy_manager.h"
#include "game/gamestate.h"
#include "game/hud/front.h"
#include "game/item/item_manager.h"
#include "game/item/spirit.h"
#include "game/laser/laser.h"
#include "game/player/player.h"
#include "game/scene/game_scene.h"
#include "game/spell/spell_card.h"

namespace {

constexpr int32_t kScriptTimeBar = 30;
constexpr int32_t kScriptTimeBarFill = 31;
constexpr int32_t kScriptAura = 32;
constexpr int32_t kScriptEndEffect = 33;
// The three orbiters take consecutive scripts from here, 37 to 39, so a fourth orbiter would run
// into the emblem numbers.
constexpr int32_t kScriptOrbiter = 37;
// The mode kind is added to this base: kinds 1 to 3 give scripts 41 to 43. Kind 4 would give 44,
// the charge script, which is why the mixed mode gets no emblem.
constexpr int32_t kScriptEmblemBase = 40;
constexpr int32_t kScriptCharge = 44;
constexpr int32_t kGaugeModeInterrupt = 28;
constexpr int32_t kFirstBonus = 180;
constexpr int32_t kMixedDuration = 1140;
constexpr int32_t kShotTypeBonus = 480;
// Both the timer of the ending and the damage area of its wave are set from this, so the wave has
// an area for as long as it grows.
constexpr int32_t kEndingFrames = 40;
constexpr int32_t kOrbiterMode = 2;
constexpr int32_t kTouchingMode = 3;
constexpr float kOrbiterReach = 96.0f;
constexpr float kOrbiterRadius = 28.0f;
constexpr float kOrbiterTilt = 20.0f * (kPi / 180.0f);
constexpr float kWaveRadius = 200.0f;

RunStateInf& run() {
    return g_gameState.m_run;
}

Vec3 playerPos() {
    return playerPosition();
}

void setPlayerFlag(uint32_t flag) {
    g_player->m_playerFlags |= flag;
}

// A single bullet slot in use is enough. runSpiritMode asks this every frame to decide whether the
// mode's time runs down twice as fast.
bool playerShotActive() {
    for (const PlayerBullet& b : g_player->m_bullets) {
        if (b.m_state != 0) {
            return true;
        }
    }
    return false;
}

// The game speed as the timers take it: exactly 1 close to 1.
float frameSpeed() {
    const float s = currentGameSpeed();
    return s > 0.99f && s < 1.01f ? 1.0f : s;
}

bool scenePaused() {
    return (currentGameSceneFlags() & GAME_SCENE_PAUSED) != 0;
}

// A sprite at the player; the time bars and the summon charge stand on whole pixels.
void makeAtPlayer(AnmVmId* id, int32_t script, bool whole) {
    const Vec3 p = playerPos();
    const Vec3 at = whole ? Vec3{std::floor(p.x), std::floor(p.y), 0.0f} : p;
    (void)createVmAt(g_spiritInf->m_anm, id, script, &at, 0.0f, -1);
}

// An id whose sprite is gone is skipped. The flag goes with every change of the scale, so set
// lengths through here and not by writing the scale alone.
void setBarLength(AnmVmId id, float length) {
    if (AnmVmInf* vm = getVmById(id)) {
        vm->m_scale.x = length;
        vm->m_drawFlags |= DRAW_SCALE_CHANGED;
    }
}

void makeOrbiters(SpiritInf* s) {
    for (int32_t i = 0; i < kSpiritOrbiterCount; ++i) {
        makeAtPlayer(&s->m_orbiters[i], kScriptOrbiter + i, false);
    }
}

void deleteOrbiters(SpiritInf* s) {
    for (AnmVmId& id : s->m_orbiters) {
        deleteHeldVm(&id);
    }
}

// The aura is left out on purpose: an early end interrupts it and lets it play on through the
// ending, and finishMode deletes it afterwards.
void deleteModeSprites(SpiritInf* s) {
    deleteHeldVm(&s->m_timeBar);
    deleteHeldVm(&s->m_timeBarFill);
    deleteHeldVm(&s->m_emblem);
    deleteOrbiters(s);
}

// Orbiters are not hidden with the rest; runSpiritMode deletes them when a pause begins and makes
// them again when it is over.
void setModeSpritesShown(SpiritInf* s, bool shown) {
    for (AnmVmId* id : {&s->m_timeBar, &s->m_timeBarFill, &s->m_emblem, &s->m_aura}) {
        if (shown) {
            showVmById(id);
        } else {
            hideVmById(id);
        }
    }
}

void followPlayer(SpiritInf* s) {
    const Vec3 p = playerPos();
    // The bars are drawn in playfield units, as the other sprites of the mode are.
    const Vec3 whole{std::floor(p.x), std::floor(p.y), 0.0f};
    for (AnmVmId id : {s->m_timeBar, s->m_timeBarFill}) {
        if (AnmVmInf* vm = getVmById(id)) {
            vm->m_basePos = whole;
        }
    }
    for (AnmVmId id : {s->m_aura, s->m_emblem}) {
        if (AnmVmInf* vm = getVmById(id)) {
            vm->m_basePos = p;
        }
    }
    // Eight frames of mode time make one unit of length, so 840 frames left give a bar of 105
    // units.
    setBarLength(s->m_timeBarFill, static_cast<float>(run().m_modeTimer.cur) * 0.125f);
}

void runOrbiters(SpiritInf* s) {
    const Vec3 p = playerPos();
    for (AnmVmId id : s->m_orbiters) {
        AnmVmInf* vm = getVmById(id);
        if (vm == nullptr) {
            continue;
        }
        // The sprite's own rotation is the orbit angle, so nothing here advances it. The position
        // is worked out anew each frame from the player, 96 units away and 20 degrees behind that
        // rotation.
        const float a = vm->m_rotation.z - kOrbiterTilt;
        const Vec3 at{p.x + floatCos(a) * kOrbiterReach, p.y + floatSin(a) * kOrbiterReach, 0.0f};
        vm->m_basePos = at;
        g_bulletManager->cancelInCircleNotImmune(&at, kOrbiterRadius, 0);
        (void)g_laserManager->cancelInCircle(&at, kOrbiterRadius, 0, 1);
        // A new area is added for each orbiter on every frame. Its callback number leads hits to
        // spiritInterruptHook, which makes the mode's time run faster.
        const int32_t index = addDamageArea(g_player.get(), &at, 2, 5, kOrbiterRadius, 0.0f);
        if (PlayerDamageArea* area = damageAreaAt(g_player.get(), index)) {
            area->m_hitCallback = kSpiritAreaHitCallback;
        }
    }
}

// The ending wave grows to its full size as the last 40 frames run out.
void runEndingWave(SpiritInf* s) {
    // t falls from 1 to 0, and its fourth power makes the wave open fast and then settle: with 30
    // frames left the radius is about 137, with 20 left it is 187.5.
    const float t = static_cast<float>(run().m_modeTimer.cur) / static_cast<float>(kEndingFrames);
    const float radius = kWaveRadius * (1.0f - t * t * t * t);
    PlayerDamageArea* area = damageAreaAt(g_player.get(), s->m_endArea);
    // Without its area the wave has no centre, so the cancelling is skipped as well, while the
    // ending's timer still runs out.
    if (area == nullptr) {
        return;
    }
    area->m_radius = radius;
    const Vec3 centre = area->m_motion.m_pos;
    // Only an ending started by the bomb button passes item mode 1 to the cancels; one started by
    // a hit passes 0.
    const int32_t itemMode = (run().m_stateFlags & RUN_FLAG_MODE_BY_MISS) != 0 ? 0 : 1;
    g_bulletManager->cancelInCircle(&centre, radius, itemMode);
    (void)g_laserManager->cancelInCircle(&centre, radius, itemMode, 0);
}

void emptyStock() {
    // The count and all slots are cleared before the first updateSpiritSlot call, so no update
    // works on a half-emptied stock.
    run().m_tokenStock = 0;
    for (int32_t& slot : run().m_tokenSlots) {
        slot = 0;
    }
    for (int32_t slot = 0; slot < kTokenSlotCount; ++slot) {
        updateSpiritSlot(slot);
    }
}

// Ends the mode for good, whether its time ran out or the ending wave is over. The order matters:
// the items are released while the stock still holds their kinds, and the old mode's flags and
// sprites go before the queue can start a new mode.
void finishMode(SpiritInf* s) {
    RunStateInf& r = run();
    const bool ending = (r.m_stateFlags & RUN_FLAG_TOKEN_MODE_ENDING) != 0;
    // Only a mode that ran its full time shows the charge and restarts the idle timer; an early
    // end gets neither.
    if (!ending) {
        makeAtPlayer(&s->m_charge, kScriptCharge, true);
        setTimer(&r.m_tokenIdleTimer, 0);
    }
    deleteOrbiters(s);
    playSe(SeId::ModeEnd);
    deleteHeldVm(&s->m_aura);
    releaseStockItems();
    r.m_stateFlags &= ~(RUN_FLAG_TOKEN_MODE | RUN_FLAG_TOKEN_MODE_ENDING);
    deleteModeSprites(s);
    deleteHeldVm(&s->m_endEffect);
    if (r.m_modeKind == kTouchingMode) {
        setPlayerFlag(PLAYER_FLAG_TOKEN_TOUCHED);
    }
    emptyStock();
    // Re-adding the queue may start the next mode at once.
    const int32_t queued = std::clamp(r.m_tokenQueueCount, 0, kTokenSlotCount);
    int32_t kinds[kTokenSlotCount] = {};
    for (int32_t i = 0; i < queued; ++i) {
        kinds[i] = r.m_tokenQueue[i];
    }
    r.m_tokenQueueCount = 0;
    // Five queued tokens fill the emptied stock, and the fifth calls startSpiritMode from inside
    // this loop. Any clean-up of the old mode placed after it would damage the new one.
    for (int32_t i = 0; i < queued; ++i) {
        addSpiritStock(kinds[i]);
    }
}

// The mode's kind and length from the stock: a spirit kind in three or more slots, else mixed.
void chooseMode(int32_t* kind, int32_t* duration) {
    const RunStateInf& r = run();
    const int32_t stock = std::clamp(r.m_tokenStock, 0, kTokenSlotCount);
    // With five slots at most one kind can reach three, so the order of the search does not
    // matter.
    for (int32_t k = TOKEN_SPIRIT_FIRST; k <= TOKEN_SPIRIT_LAST; ++k) {
        int32_t n = 0;
        for (int32_t i = 0; i < stock; ++i) {
            n += r.m_tokenSlots[i] == k ? 1 : 0;
        }
        if (n >= 3) {
            *kind = k;
            *duration = n == 3 ? 840 : n == 4 ? 1140 : 1500;
            // Shot types count from 0 and spirit kinds from 1. Three slots of kind 1 with shot
            // type 0 give 840 + 480 = 1320 frames.
            if (k - 1 == r.m_shotType) {
                *duration += kShotTypeBonus;
            }
            return;
        }
    }
    *kind = kSpiritModeMixed;
    *duration = kMixedDuration;
}

// The special kinds 8 to 14 become patterns 1 to 7, which fit the four summon bits; 0 means no
// special token. With several in the stock the one in the highest slot wins.
uint32_t summonPattern() {
    const RunStateInf& r = run();
    uint32_t pattern = 0;
    for (int32_t i = 0; i < std::clamp(r.m_tokenStock, 0, kTokenSlotCount); ++i) {
        const int32_t k = r.m_tokenSlots[i];
        if (k >= TOKEN_SPECIAL_FIRST && k <= TOKEN_SPECIAL_LAST) {
            pattern = static_cast<uint32_t>(k - 7);
        }
    }
    return pattern;
}

} // namespace

// What a token does depends on the state: it fills a free slot, waits in the queue during an
// ending, or extends a running mode. Kinds outside 1 to 14, the changing ones included, are
// ignored.
void addSpiritStock(int32_t kind) {
    RunStateInf& r = run();
    if (kind < TOKEN_SPIRIT_FIRST || kind > TOKEN_SPECIAL_LAST) {
        return;
    }
    if (r.m_tokenStock >= 0 && r.m_tokenStock < kTokenSlotCount) {
        r.m_tokenSlots[r.m_tokenStock] = kind;
        // The count must include the new slot before the mode starts, since chooseMode and
        // summonPattern read only the slots below it.
        ++r.m_tokenStock;
        updateSpiritSlot(r.m_tokenStock - 1);
        if (r.m_tokenStock == kTokenSlotCount) {
            startSpiritMode();
        }
        return;
    }
    // The running flag stays on through the ending: test the ending first.
    if ((r.m_stateFlags & RUN_FLAG_TOKEN_MODE_ENDING) != 0) {
        // The queue holds one full stock; further tokens collected during the same ending are
        // dropped.
        if (r.m_tokenQueueCount >= 0 && r.m_tokenQueueCount < kTokenSlotCount) {
            r.m_tokenQueue[r.m_tokenQueueCount++] = kind;
        }
        return;
    }
    if ((r.m_stateFlags & RUN_FLAG_TOKEN_MODE) == 0) {
        return;
    }
    // An extending token never enters the stock, so its items are given now and not at the mode's
    // end.
    if (kind >= TOKEN_BOMB_PIECE && kind <= TOKEN_POINT) {
        const Vec3 p = playerPos();
        Vec3 point{p.x, p.y - 80.0f, 0.0f};
        spawnStockItems(kind, &point);
    }
    addTimer(&r.m_modeTimer, static_cast<float>(r.m_modeBonus) * frameSpeed());
    // Each extension is worth less than the last: 180, 120, 80, 53, 35, then 23 frames. At 30 or
    // below the bonus stops shrinking, so it never reaches 0.
    if (r.m_modeBonus > 30) {
        r.m_modeBonus = r.m_modeBonus * 2 / 3;
    }
    // An extension can refill the bar but not pass the mode's full length, so the fill stays
    // inside its frame.
    if (r.m_modeTimer.cur > r.m_modeDuration) {
        setSpiritModeTimer(&r.m_modeTimer, r.m_modeDuration);
    }
}

// Needs a full stock and a live token manager. Kind, duration and timer are set before
// showSpiritModeSprites, which reads all three.
void startSpiritMode() {
    SpiritInf* s = g_spiritInf.get();
    assert(s != nullptr);
    RunStateInf& r = run();
    int32_t kind = 0;
    int32_t duration = 0;
    chooseMode(&kind, &duration);
    r.m_modeKind = kind;
    r.m_modeDuration = duration;
    setSpiritModeTimer(&r.m_modeTimer, duration);
    interruptAndRunVm(s->m_gauge, kGaugeModeInterrupt + kind - 1);
    r.m_stateFlags |= RUN_FLAG_TOKEN_MODE;
    r.m_modeBonus = kFirstBonus;
    showSpiritModeSprites();
    if (kind != kOrbiterMode) {
        setPlayerFlag(PLAYER_FLAG_TOKEN_TOUCHED);
    }
    playSe(SeId::ModeStart);
    // The old pattern is cleared first, so a stock without a special token leaves no summon from
    // an earlier mode.
    r.m_stateFlags = (r.m_stateFlags & ~RUN_FLAG_SUMMON_MASK) |
                     ((summonPattern() << RUN_FLAG_SUMMON_SHIFT) & RUN_FLAG_SUMMON_MASK);
    r.m_tokenQueueCount = 0;
}

void showSpiritModeSprites() {
    SpiritInf* s = g_spiritInf.get();
    const RunStateInf& r = run();
    // Sprites still held are deleted first, so this can be called again for a mode that is already
    // running.
    deleteModeSprites(s);
    deleteHeldVm(&s->m_aura);
    makeAtPlayer(&s->m_timeBar, kScriptTimeBar, true);
    makeAtPlayer(&s->m_timeBarFill, kScriptTimeBarFill, true);
    // The two extra units make the back bar slightly longer than a full fill: 1140 frames give
    // 144.5 against 142.5.
    setBarLength(s->m_timeBar, static_cast<float>(r.m_modeDuration) * 0.125f + 2.0f);
    setBarLength(s->m_timeBarFill, static_cast<float>(r.m_modeTimer.cur) * 0.125f);
    if (r.m_modeKind == kOrbiterMode) {
        makeOrbiters(s);
    }
    if (r.m_modeKind >= TOKEN_SPIRIT_FIRST && r.m_modeKind <= TOKEN_SPIRIT_LAST) {
        makeAtPlayer(&s->m_emblem, kScriptEmblemBase + r.m_modeKind, false);
    }
    makeAtPlayer(&s->m_aura, kScriptAura, false);
}

// One frame of the mode. The ending flag is read once at the top, so an end begun by the bomb
// button in this frame gets its first wave step in the next.
void runSpiritMode() {
    SpiritInf* s = g_spiritInf.get();
    RunStateInf& r = run();
    const bool ending = (r.m_stateFlags & RUN_FLAG_TOKEN_MODE_ENDING) != 0;
    if (scenePaused()) {
        // The suspended flag makes the hiding happen once per pause. The early return also holds
        // the timer and the orbiters' hit countdown.
        if ((r.m_stateFlags & RUN_FLAG_MODE_SUSPENDED) == 0) {
            r.m_stateFlags |= RUN_FLAG_MODE_SUSPENDED;
            setModeSpritesShown(s, false);
            deleteOrbiters(s);
        }
        return;
    }
    if ((r.m_stateFlags & RUN_FLAG_MODE_SUSPENDED) != 0) {
        r.m_stateFlags &= ~RUN_FLAG_MODE_SUSPENDED;
        setModeSpritesShown(s, true);
        // endSpiritMode has already removed the orbiters, so a pause during the ending must not
        // bring them back.
        if (r.m_modeKind == kOrbiterMode && !ending) {
            makeOrbiters(s);
        }
    }
    // Dialogue and the gap between stages hold a running mode's timer, but an ending always runs
    // out.
    if (ending || (!dialogueRunning() && (r.m_stateFlags & RUN_FLAG_BETWEEN_STAGES) == 0)) {
        tickTimerDown(&r.m_modeTimer);
        // Shots in flight or a recent orbiter hit take a second tick, so 840 frames last only 420
        // under constant fire. The fill sprite is run once more to keep pace.
        if (!ending && (playerShotActive() || s->m_orbiterHitCountdown > 0)) {
            tickTimerDown(&r.m_modeTimer);
            if (AnmVmInf* fill = getVmById(s->m_timeBarFill)) {
                (void)runVm(fill);
            }
        }
        // The second frame taken off may pass 0: the mode ends at 0, and that is what the
        // next stage's record keeps.
        if (r.m_modeTimer.curF < 0.0f) {
            setSpiritModeTimer(&r.m_modeTimer, 0);
        }
    }
    if (s->m_orbiterHitCountdown > 0) {
        --s->m_orbiterHitCountdown;
    }
    if (!ending) {
        followPlayer(s);
        if (r.m_modeKind == kOrbiterMode) {
            runOrbiters(s);
        }
        // This comes before the test for 0: pressing the button on the very last frame sets the
        // timer to 40 and gives an ending instead of a plain finish.
        if ((g_playInput.m_current & INPUT_BOMB) != 0) {
            endSpiritMode(0);
        }
    } else if (r.m_modeTimer.cur > 0) {
        runEndingWave(s);
    }
    if (r.m_modeTimer.cur <= 0) {
        finishMode(s);
    }
}

// Starts the ending and leaves the rest to runSpiritMode and finishMode. The running flag stays
// on, and a call with no mode running or during an ending does nothing, so a hit cannot restart
// the wave.
void endSpiritMode(int32_t byMiss) {
    SpiritInf* s = g_spiritInf.get();
    RunStateInf& r = run();
    assert(s != nullptr);
    if ((r.m_stateFlags & RUN_FLAG_TOKEN_MODE) == 0 ||
        (r.m_stateFlags & RUN_FLAG_TOKEN_MODE_ENDING) != 0) {
        return;
    }
    deleteHeldVm(&s->m_endEffect);
    makeAtPlayer(&s->m_endEffect, kScriptEndEffect, false);
    playSe(SeId::Slash);
    interruptVmById(s->m_aura, 2);
    deleteModeSprites(s);
    r.m_stateFlags |= RUN_FLAG_TOKEN_MODE_ENDING;
    if (byMiss != 0) {
        r.m_stateFlags |= RUN_FLAG_MODE_BY_MISS;
    } else {
        r.m_stateFlags &= ~RUN_FLAG_MODE_BY_MISS;
    }
    setSpiritModeTimer(&r.m_modeTimer, kEndingFrames);
    const Vec3 p = g_player->m_pos;
    // The area stays where the player was at this moment. Its radius of 8 is only a start, as
    // runEndingWave sets it anew each frame.
    s->m_endArea = addDamageArea(g_player.get(), &p, kEndingFrames, 5, 8.0f, 0.0f);
    if (r.m_modeKind == kTouchingMode) {
        setPlayerFlag(PLAYER_FLAG_TOKEN_TOUCHED);
    }
    if ((r.m_stateFlags & RUN_FLAG_SCRIPT_SPARES_CARD) == 0 && byMiss == 0) {
        spellCardCaptureCheck();
    }
    // A miss ends the mode by force as much as the bomb button does.
    setTimer(&g_player->m_invulnTimer, 60);
    // The mode may end between two stages, while the enemies are made again.
    if (g_enemyManager != nullptr) {
        g_enemyManager->m_sharedIntsB[1] += 1;
        g_enemyManager->m_sharedIntsB[2] = 0;
    }
}

void releaseStockItems() {
    const RunStateInf& r = run();
    const Vec3 p = playerPos();
    Vec3 point{p.x, p.y - 80.0f, 0.0f};
    // The same point goes through every call, so the item tokens stack upwards at 80, 110 and 140
    // units above the player. Other kinds leave the point alone and make no gap.
    for (int32_t i = 0; i < std::clamp(r.m_tokenStock, 0, kTokenSlotCount); ++i) {
        spawnStockItems(r.m_tokenSlots[i], &point);
    }
}

void spawnStockItems(int32_t kind, Vec3* point) {
    constexpr float kUp = -kPi / 2.0f;
    constexpr float kSpeed = 2.2f;
    constexpr int32_t kDelay = 10;
    if (kind < TOKEN_BOMB_PIECE || kind > TOKEN_POINT) {
        return;
    }
    if (kind == TOKEN_BOMB_PIECE || kind == TOKEN_LIFE_PIECE) {
        const int32_t type = kind == TOKEN_BOMB_PIECE ? ITEM_BOMB_PIECE : ITEM_LIFE_PIECE;
        (void)g_itemManager->spawnItem(type, point, kUp, kSpeed, kDelay, -1);
    } else {
        playSe(SeId::Summon);
        const int32_t type = kind == TOKEN_POWER ? ITEM_POWER : ITEM_POINT;
        // The thirty items spread wider and appear later as i grows. The last lies up to 58 units
        // to either side and 29 below the point, with a delay of 68 against 10 for the first.
        for (int32_t i = 0; i < 30; ++i) {
            const float a = rng01(&g_gameRng) * kPi;
            const float fi = static_cast<float>(i);
            const Vec3 at{point->x + floatCos(a) * 2.0f * fi, point->y + floatSin(a) * fi, 0.0f};
            (void)g_itemManager->spawnItem(type, &at, kUp, kSpeed, kDelay + 2 * i, -1);
        }
    }
    point->y -= 30.0f;
}

int32_t spiritInterruptHook(PlayerInf*, PlayerDamageArea*, const Vec3*) {
    // Each hit sets the countdown back to 20 and does not add to it, so several orbiters hitting
    // at once drain the mode no faster than one.
    g_spiritInf->m_orbiterHitCountdown = 20;
    return -1;
}
