// The bomb object shared by the three classes: its making and freeing, the start, the two tasks,
// the screen shakes and what the player, the enemies and the items ask of it.
#include "game/player/bomb.h"

#include <algorithm>

#include "anm/anm_manager.h"
#include "anm/fade.h"
#include "core/app/frame_order.h"
#include "core/app/owned_task.h"
#include "core/maths/maths.h"
#include "core/sound/sound.h"
#include "game/bullet/bullet_manager.h"
#include "game/enemy/enemy_manager.h"
#include "game/gamestate.h"
#include "game/hud/front.h"
#include "game/item/spirit.h"
#include "game/laser/laser.h"
#include "game/player/bomb_parts.h"
#include "game/player/player.h"
#include "game/spell/spell_card.h"

namespace {

// Keeps the single bomb object and runs it from two tasks. makeBomb builds the class for the
// current character, and installBomb switches its tasks on and publishes it as g_bomb. startBomb
// marks it active and calls begin; from then on onBombTick calls update until that reports the
// end, which frees the same object for the next bomb. The rest are helpers for the classes, which
// hurt enemies through damage areas held by the player and tagged as the bomb's.
constexpr float kLastCardCancelRadius = 192.0f;
constexpr int32_t kShortShakeFrames = 8;
constexpr int32_t kShortShakeAmplitude = 6;

} // namespace

BombInf::~BombInf() {
    deleteVmById(m_beamVm);
    deleteVmById(m_bombVm);
    // Both tasks hold a raw pointer to this object, so they go before the orb block that an update
    // could still use.
    m_calcTask.reset();
    m_drawTask.reset();
    freeOrbBlock(this);
}

// The base deals no direct damage; a class that wants some overrides this.
int32_t BombInf::damageAt(const Vec3*, const Vec2*, float, float) {
    return 0;
}

std::unique_ptr<BombInf> makeBomb() {
    const RunStateInf& run = g_gameState.m_run;
    // Character 1 with shot type 2 gives 5, the last beam index, and character 2 with shot type 0
    // gives 6, the first of the slashes.
    const int32_t index = run.m_character * 3 + run.m_shotType;
    std::unique_ptr<BombInf> owned;
    if (index >= 3 && index <= 5) {
        owned = std::make_unique<BombKoldreAInf>();
    } else if (index >= 6 && index <= 8) {
        owned = std::make_unique<BombSenvoInf>();
    } else {
        owned = std::make_unique<BombTavixAInf>();
    }
    BombInf* b = owned.get();
    setTimer(&b->m_bombTimer, 0);
    // The tasks keep the raw address. It stays valid when the owner is moved into g_bomb, since
    // moving a unique_ptr does not move the object.
    b->m_calcTask = OwnedTask::make(onBombTick, b, kCalcBomb, false);
    b->m_drawTask = OwnedTask::make(onBombDraw, b, kDrawBomb, true);
    return owned;
}

BombInf* installBomb(std::unique_ptr<BombInf> made) {
    BombInf* b = made.get();
    if (b != nullptr) {
        b->m_calcTask.setEnabled(true);
        b->m_drawTask.setEnabled(true);
    }
    // The new bomb is stored before the old one is destroyed. Passing null simply clears g_bomb.
    // The returned pointer does not own anything.
    g_bomb = std::move(made);
    return b;
}

BombInf* createBomb() {
    return installBomb(makeBomb());
}

void destroyBomb() {
    // Afterwards canBomb answers 0, startBomb -1 and bombAge -1, so callers need no check of their
    // own.
    g_bomb.reset();
}

int32_t canBomb() {
    // Between two stages the bomb is being made again: nothing to start yet.
    if (g_bomb == nullptr || g_bomb->m_bombActive == 1) {
        return 0;
    }
    // Either of the two flags is enough to refuse.
    if ((g_gameState.m_run.m_stateFlags & (RUN_FLAG_TOKEN_MODE | RUN_FLAG_TOKEN_MODE_ENDING)) !=
        0) {
        return 0;
    }
    if (g_frontInf->m_msg != nullptr) {
        return 0;
    }
    // The stage's enemies are made before its bomb.
    return g_enemyManager->m_enemyCount != 0 ? 1 : 0;
}

int32_t startBomb() {
    BombInf* b = g_bomb.get();
    if (b == nullptr || b->m_bombActive != 0) {
        return -1;
    }
    // Set before begin runs, so bombRunning is already true for whatever begin calls.
    b->m_bombActive = 1;
    setTimer(&b->m_bombTimer, 0);
    RunStateInf& run = g_gameState.m_run;
    // The clamp keeps the stock from going below zero: 3 becomes 2, and 0 stays 0.
    run.m_bombs = std::clamp(run.m_bombs - 1, 0, kMaxBombs);
    setBombIcons(run.m_bombs, run.m_bombPieces);
    const Vec3 at = playerPos();
    // A bomb starts only among the stage's enemies, so its spell card object is made.
    if (g_spellCard->active() && g_spellCard->m_cardId == kSpellCardLast) {
        g_bulletManager->cancelInCircle(&at, kLastCardCancelRadius, 0);
    }
    playSePanned(at.x, SeId::Slash);
    (void)b->begin();
    g_enemyManager->m_sharedIntsB[2] = 0;
    return 0;
}

TaskResult onBombTick(void* arg) {
    auto* b = static_cast<BombInf*>(arg);
    if (b->m_bombActive != 0) {
        // update sees the timer before it advances, so its first call gets 0. On the ending frame
        // the timer is left as it is.
        if (b->update() != 0) {
            b->m_bombActive = 0;
        } else {
            tickTimer(&b->m_bombTimer);
        }
    }
    return TaskResult::Continue;
}

TaskResult onBombDraw(void* arg) {
    (void)static_cast<BombInf*>(arg)->draw();
    // draw is called even while no bomb is active, so an override has to cope with the idle state.
    return TaskResult::Continue;
}

void vmAbsolutePosition(const AnmVmInf* vm, Vec3* out) {
    Vec3 p = vm->m_position + vm->m_basePos + vm->m_drawOffset;
    const AnmVmInf* parent = vm->m_parentVm;
    // A sprite without a parent, or one flagged not to inherit, ends the recursion with its own
    // sum.
    if (parent != nullptr && (vm->m_runFlags & RUN_NO_INHERIT) == 0) {
        if ((vm->m_runFlags & RUN_ROTATE_WITH_ROOT) != 0) {
            const float c = floatCos(parent->m_rotation.z);
            const float s = floatSin(parent->m_rotation.z);
            // Turns the offset by the parent's angle before the parent's position is added. An
            // offset of (10, 0) under a quarter turn becomes (0, 10), and with the parent at (100,
            // 50) the result is (100, 60).
            p = {p.x * c - p.y * s, p.y * c + p.x * s, p.z};
        }
        Vec3 up;
        vmAbsolutePosition(parent, &up);
        p = p + up;
    }
    *out = p;
}

int32_t bombAge() {
    // A bomb in its first frame has age 0, so test for a negative value and not for zero.
    return g_bomb != nullptr && g_bomb->m_bombActive != 0 ? g_bomb->m_bombTimer.cur : -1;
}

bool bombRunning() {
    return g_bomb != nullptr && g_bomb->m_bombActive != 0;
}

void startBombShake() {
    (void)createFade(FADE_SHAKE, kShortShakeFrames, kShortShakeAmplitude, kShortShakeAmplitude, 0,
                     0);
}

void startBombShakeEnvelope(int32_t amplitude, int32_t rampUp, int32_t hold, int32_t rampDown) {
    (void)createFade(FADE_SHAKE_ENVELOPE, amplitude, rampUp, hold, rampDown, 0);
}

// Shared helpers of the classes.

void freeOrbBlock(BombInf* b) {
    // Classes without orbs never fill the block, and a second call finds it empty; both end here.
    if (!b->m_orbBlock) {
        return;
    }
    // An orb whose sprite went on its own leaves its area behind: it goes with the block.
    for (int32_t i = 0; i < kBombOrbCount; ++i) {
        endOrbArea(&b->m_orbBlock[i]);
    }
    b->m_orbBlock.reset();
}

// Looks the area up anew on each call and gives null unless it is still active and tagged as a
// bomb's, so do not keep the pointer.
PlayerDamageArea* orbArea(const BombOrb* orb) {
    PlayerDamageArea* a = damageAreaAt(g_player.get(), orb->m_area);
    // The slot may have ended by its cap and gone to another owner since.
    if (a == nullptr || (a->m_flags & AREA_ACTIVE) == 0 || (a->m_flags & kBombAreaFlag) == 0) {
        return nullptr;
    }
    return a;
}

void endOrbArea(BombOrb* orb) {
    if (PlayerDamageArea* a = orbArea(orb)) {
        a->m_flags &= ~AREA_ACTIVE;
    }
    // Forgotten even when the lookup failed, so the orb cannot reach a slot that has since been
    // reused.
    orb->m_area = 0;
}

int32_t addBombCircle(const Vec3* at, int32_t lifetime, int32_t damage, float radius,
                      float growth) {
    const int32_t index = addDamageArea(g_player.get(), at, lifetime, damage, radius, growth);
    // The tag is added after creation and only if the area exists. Without it orbArea would not
    // recognise the area.
    if (PlayerDamageArea* a = damageAreaAt(g_player.get(), index)) {
        a->m_flags |= kBombAreaFlag;
    }
    return index;
}

int32_t addBombBox(const Vec3* at, float angle, int32_t damage, float width, float height) {
    const int32_t index = addDamageBox(g_player.get(), at, angle, 0, damage, width, height);
    if (PlayerDamageArea* a = damageAreaAt(g_player.get(), index)) {
        a->m_flags |= kBombAreaFlag;
    }
    return index;
}

void keepPlayerInvulnerable(int32_t frames) {
    // Sets the time and does not add to it: 30 replaces a remaining 100.
    setTimer(&g_player->m_invulnTimer, frames);
}

Vec3 playerPos() {
    return playerPosition();
}

AnmFileInf* playerAnm() {
    return g_player->m_anmFile;
}

void countBombUsed() {
    ++g_enemyManager->m_sharedIntsB[1];
}

AnmVmId makeBombSprite(AnmVmId* id, int32_t script, const Vec3* at) {
    // The script number counts within the player's own animation file, so the player must exist.
    return createVmAt(playerAnm(), id, script, at, 0.0f, -1);
}

void setSpriteBase(AnmVmId* id, const Vec3& at) {
    // A sprite that has already ended is skipped silently.
    if (AnmVmInf* vm = checkVmId(id)) {
        vm->m_basePos = at;
    }
}

bool timerChanged(const TimerInf& t) {
    // False while the timer stands still, so work done once per count is not repeated.
    return t.cur != t.prev;
}

void cancelAround(const Vec3* at, float radius, int32_t laserItemMode) {
    // The item mode reaches the lasers only; the bullets go through the variant that spares immune
    // ones.
    g_bulletManager->cancelInCircleNotImmune(at, radius, 0);
    (void)g_laserManager->cancelInCircle(at, radius, laserItemMode, 1);
}

void cancelInBox(const Vec3* centre, Vec2 size, float angle) {
    g_bulletManager->cancelInRect(centre, size, angle, 0);
    (void)g_laserManager->cancelInRect(centre, size, angle);
}

void resetBombForTest() {
    destroyBomb();
}
