/*
 * Runs a stage's collectable tokens, from launch through bouncing and changing kind to being
 * collected into the run's stock. The calc task, updateSpirit, moves the listed tokens first, then
 * fades the gauge, advances a pending summon and runs the token mode. Tokens live in a fixed pool
 * and, while in use, in a linked list, both owned by g_spiritInf; stock, idle timer and flags live
 * in g_gameState.m_run. createSpirit must come first. clearSpiritTokens raises the between-stages
 * flag, which holds the summon's idle timer still until resetSpiritGauge lowers it.
 */
#include "game/item/spirit.h"

#include <cassert>
#include <cmath>

#include "anm/anm_file.h"
#include "anm/anm_manager.h"
#include "core/app/frame_order.h"
#include "core/app/owned_task.h"
#include "core/log/log.h"
#include "core/maths/maths.h"
#include "core/maths/rng.h"
#include "core/sound/sound.h"
#include "game/gamestate.h"
#include "game/player/player.h"
#include "game/scene/game_objects.h"
#include "game/scene/game_scene.h"

namespace {

constexpr int32_t kScriptGauge = 29;
constexpr int32_t kGaugeShowInterrupt = 34;
// The first change comes after 240 ticks of the form timer, later ones after 180; the timer stands
// still while the player is near.
constexpr int32_t kFormChangeFrames = 240;
constexpr int32_t kFormChangeAgain = 180;
constexpr int32_t kAgeFading = 7800;
// From this age a token no longer bounces, so it flies straight on and is removed once outside the
// field.
constexpr int32_t kAgeNoBounce = 8400;
constexpr int32_t kSummonFrames = 120;
// Squared, to compare without a root: 24 units here, 60 for the near distance. setTokenDirection
// also uses this one as the spacing between tokens, so changing it alters more than collection.
constexpr float kCollectDistance2 = 576.0f;
constexpr float kNearDistance2 = 3600.0f;
constexpr float kTurnAway = 3.8832221f;

float distance2(const Vec3& a, const Vec3& b) {
    const float dx = a.x - b.x;
    const float dy = a.y - b.y;
    return dx * dx + dy * dy;
}

bool livePlay() {
    return g_gameScene->m_isReplay == 0;
}

// Unlinks the node, so a caller walking the list must have read its next pointer beforehand.
void deleteToken(SpiritInf* s, SpiritTokenInf* t) {
    deleteHeldVm(&t->m_vm);
    unlinkNode(&t->m_link);
    t->m_inUse = false;
    --s->m_tokenCount;
}

// Resetting the slot wipes its link, so the owner is set again. The token is not yet counted or
// listed; appendToken does both.
SpiritTokenInf* takeFreeToken(SpiritInf* s) {
    for (SpiritTokenInf& t : s->m_pool) {
        if (!t.m_inUse) {
            t = SpiritTokenInf{};
            t.m_link.owner = &t;
            t.m_inUse = true;
            return &t;
        }
    }
    return nullptr;
}

// Adds at the tail, so tokens are updated in the order they were spawned.
void appendToken(SpiritInf* s, SpiritTokenInf* t) {
    ListNode<SpiritTokenInf>* last = &s->m_tokens;
    while (last->next != nullptr) {
        last = last->next;
    }
    linkAfter(last, &t->m_link);
    ++s->m_tokenCount;
}

void startTokenSprite(SpiritTokenInf* t, int32_t script) {
    deleteHeldVm(&t->m_vm);
    (void)createVmAt(g_spiritInf->m_anm, &t->m_vm, script, &t->m_pos, 0.0f, -1);
}

// One component after a bounce: a crawl becomes 0.5-0.8 in its own sign.
float unstick(float c) {
    if (std::fabs(c) >= 0.2f) {
        return c;
    }
    const float v = 0.5f + 0.3f * rng01(&g_gameRng);
    return c < 0.0f ? -v : v;
}

// Reverses a component only when the token is past the edge and still heading outward; without the
// direction test, a token beyond the edge would flip back and forth every frame. Going through the
// angle brings the direction back to unit length after unstick has changed a component.
void bounce(SpiritTokenInf* t) {
    Vec3& d = t->m_dir;
    const Vec3& p = t->m_pos;
    bool bounced = false;
    if ((p.x <= -180.0f && d.x < 0.0f) || (p.x >= 180.0f && d.x > 0.0f)) {
        d.x = -d.x;
        bounced = true;
    }
    if ((p.y <= 128.0f && d.y < 0.0f) || (p.y >= 384.0f && d.y > 0.0f)) {
        d.y = -d.y;
        bounced = true;
    }
    if (!bounced) {
        return;
    }
    d.x = unstick(d.x);
    d.y = unstick(d.y);
    setTokenDirection(t, floatAtan2(d.y, d.x));
}

// While the player is near, the kind is held and the timer does not run. On arrival a timer below
// 60 is raised to 90, so a token about to change keeps its kind for a while after the player
// leaves. Interrupt 2 marks the last 60 ticks: it is sent on crossing 60, or on leaving with 60 or
// less remaining.
void changeForm(SpiritTokenInf* t, bool near) {
    TimerInf& form = t->m_formTimer;
    const bool wasNear = (t->m_flags & TOKEN_PLAYER_NEAR) != 0;
    if (near && !wasNear) {
        t->m_flags |= TOKEN_PLAYER_NEAR;
        interruptVmById(t->m_vm, 8);
        if (form.cur < 60) {
            setTimer(&form, 90);
        }
    }
    if (near) {
        return;
    }
    if (wasNear) {
        t->m_flags &= ~TOKEN_PLAYER_NEAR;
        interruptVmById(t->m_vm, form.cur > 60 ? 3 : 2);
    }
    tickTimerDown(&form);
    if (form.cur <= 60 && form.prev > 60) {
        interruptVmById(t->m_vm, 2);
    }
    if (form.cur > 0) {
        return;
    }
    setTimer(&form, kFormChangeAgain);
    // Cycles 1, 2, 3 and back to 1: 3 % 3 + 1 is 1.
    t->m_kind = t->m_kind % 3 + 1;
    startTokenSprite(t, t->m_kind - 1);
    // The new sprite has not had the fading interrupt that the old one got at this age, so it is
    // sent again.
    if (t->m_age.cur >= kAgeFading) {
        interruptAndRunVm(t->m_vm, 9);
    }
    playSePanned(t->m_pos.x, SeId::FormChange);
}

void makeTasks(SpiritInf* s) {
    s->m_calcEntry = OwnedTask(newTaskEntry(updateSpirit));
    s->m_calcEntry->m_arg = s;
    s->m_drawEntry = OwnedTask(newTaskEntry([](void*) { return TaskResult::Continue; }));
    s->m_drawEntry->m_arg = s;
    if (g_taskLists != nullptr) {
        (void)addCalcTask(s->m_calcEntry.get(), kCalcSpirits);
        (void)addDrawTask(s->m_drawEntry.get(), kDrawSpirits);
    }
}

// The launch angles (degrees) of the summon by the player's place: e, s, r, q, f.
constexpr int16_t kSummonAngles[6][5] = {
    {-30, -60, -38, -45, -52}, {-150, -30, -130, -45, -65}, {210, 240, 218, 225, 232},
    {30, 60, 38, 45, 52},      {30, 150, 50, 135, 115},     {150, 120, 142, 135, 128},
};

// Index into kSummonAngles: rows 0-2 for y from 160 up, 3-5 for smaller y, each by column. A
// player at (-100, 200) gets row 0, one at (100, 100) gets row 5.
int32_t summonRegion(const Vec3& p) {
    const int32_t column = p.x < -80.0f ? 0 : p.x > 80.0f ? 2 : 1;
    return (p.y >= 160.0f ? 0 : 3) + column;
}

int32_t randomSpirit() {
    return TOKEN_CHANGING_FIRST + static_cast<int32_t>(rngNext32(&g_gameRng) % 3);
}

// The pattern in the run flags picks the set: 0 launches two random tokens, 3 a fixed set of five,
// and the others five with at least one life piece. Tokens start 64 or 96 units less in y than the
// player.
void launchSummon(const Vec3& player) {
    const int16_t* a = kSummonAngles[summonRegion(player)];
    const auto rad = [a](int32_t i) { return wrapAngleValue(a[i] * (kPi / 180.0f)); };
    const Vec3 low{player.x, player.y - 64.0f, 0.0f};
    const Vec3 high{low.x, low.y - 32.0f, 0.0f};
    const uint32_t pattern =
        (g_gameState.m_run.m_stateFlags & RUN_FLAG_SUMMON_MASK) >> RUN_FLAG_SUMMON_SHIFT;
    if (pattern == 0) {
        (void)spawnSpiritToken(&low, randomSpirit(), rad(0));
        (void)spawnSpiritToken(&low, randomSpirit(), rad(1));
        return;
    }
    if (pattern == 3) {
        (void)spawnSpiritToken(&low, TOKEN_POWER, rad(0));
        (void)spawnSpiritToken(&low, TOKEN_POINT, rad(1));
        (void)spawnSpiritToken(&high, TOKEN_LIFE_PIECE, rad(2));
        (void)spawnSpiritToken(&high, TOKEN_BOMB_PIECE, rad(3));
        (void)spawnSpiritToken(&high, TOKEN_BOMB_PIECE, rad(4));
        return;
    }
    (void)spawnSpiritToken(&low, randomSpirit(), rad(0));
    (void)spawnSpiritToken(&low, randomSpirit(), rad(1));
    (void)spawnSpiritToken(&high, TOKEN_LIFE_PIECE, rad(2));
    (void)spawnSpiritToken(&high, pattern == 2 ? TOKEN_BOMB_PIECE : randomSpirit(), rad(3));
    (void)spawnSpiritToken(&high, randomSpirit(), rad(4));
}

// The y limits differ so the gauge does not flicker at the edge: at x = -100 it fades past y =
// 400, stays faded at 390 and returns below 384.
void fadeGauge(SpiritInf* s, const Vec3& player) {
    uint32_t& flags = g_gameState.m_run.m_stateFlags;
    if ((flags & RUN_FLAG_GAUGE_FADED) == 0) {
        if (player.y > 400.0f && player.x < -64.0f) {
            interruptVmById(s->m_gauge, 3);
            flags |= RUN_FLAG_GAUGE_FADED;
        }
    } else if (player.y < 384.0f || player.x > -64.0f) {
        interruptVmById(s->m_gauge, 2);
        flags &= ~RUN_FLAG_GAUGE_FADED;
    }
}

} // namespace

SpiritInf* createSpirit() {
    g_spiritInf = std::make_unique<SpiritInf>();
    SpiritInf* s = g_spiritInf.get();
    s->m_anm = preloadAnim(ANM_SLOT_SPIRIT, "spirit.anm");
    if (s->m_anm == nullptr) {
        logErrorPrintf(&g_log, "error : spirit.anm が読み込めません\r\n");
        destroySpirit();
        return nullptr;
    }
    makeTasks(s);
    g_areaHitFuncs[kSpiritAreaHitCallback] = spiritInterruptHook;
    // A replay keeps the run state it already has; only live play starts from an empty stock and
    // cleared flags.
    if (livePlay()) {
        RunStateInf& run = g_gameState.m_run;
        run.m_tokenStock = 0;
        run.m_tokenQueueCount = 0;
        setTimer(&run.m_tokenIdleTimer, 0);
        setTimer(&run.m_modeTimer, 0);
        run.m_modeDuration = 0;
        run.m_modeKind = kSpiritModeNone;
        run.m_modeBonus = 0;
        run.m_stateFlags = 0;
    }
    return s;
}

void destroySpirit() {
    SpiritInf* s = g_spiritInf.get();
    if (s == nullptr) {
        return;
    }
    // The tasks go first because they hold a pointer to this object. The tokens go before the
    // sprite file they were made from, and g_spiritInf last, since clearSpiritTokens reads it.
    s->m_calcEntry.reset();
    s->m_drawEntry.reset();
    if (s->m_anm != nullptr) {
        clearSpiritTokens();
        unloadAnm(ANM_SLOT_SPIRIT);
    }
    if (g_areaHitFuncs[kSpiritAreaHitCallback] == spiritInterruptHook) {
        g_areaHitFuncs[kSpiritAreaHitCallback] = nullptr;
    }
    g_spiritInf.reset();
}

void clearSpiritTokens() {
    SpiritInf* s = g_spiritInf.get();
    assert(s != nullptr);
    while (s->m_tokens.next != nullptr) {
        deleteToken(s, s->m_tokens.next->owner);
    }
    g_gameState.m_run.m_stateFlags |= RUN_FLAG_BETWEEN_STAGES;
}

int32_t spiritTokenCount() {
    return g_spiritInf->m_tokenCount;
}

// Returns 0 on success and -1 when nothing was spawned. Every refusal comes before the token is
// set up, so a failed call leaves the list and count untouched.
int32_t spawnSpiritToken(const Vec3* pos, int32_t kind, float angle) {
    SpiritInf* s = g_spiritInf.get();
    // Outside a game (a script run on its own) there are no tokens to spawn.
    if (s == nullptr) {
        return -1;
    }
    if (kind < TOKEN_SPIRIT_FIRST || kind > TOKEN_CHANGING_LAST) {
        logPrintf(&g_log, "トークンの種類 %d はありません\r\n", kind);
        return -1;
    }
    if (s->m_tokenCount >= kMaxSpiritTokens) {
        return -1;
    }
    SpiritTokenInf* t = takeFreeToken(s);
    if (t == nullptr) {
        return -1;
    }
    t->m_pos = *pos;
    setTimer(&t->m_age, 0);
    setTimer(&t->m_outside, 0);
    int32_t script = kind - 1;
    if (kind >= TOKEN_CHANGING_FIRST) {
        script = kind - TOKEN_CHANGING_FIRST;
        t->m_kind = kind - 14;
        t->m_flags |= TOKEN_CHANGING;
        setTimer(&t->m_formTimer, kFormChangeFrames);
    } else {
        t->m_kind = kind;
    }
    startTokenSprite(t, script);
    if (kind <= TOKEN_SPIRIT_LAST) {
        interruptVmById(t->m_vm, 7);
    }
    setTokenDirection(t, angle);
    appendToken(s, t);
    if (kind >= TOKEN_SPECIAL_FIRST && kind <= TOKEN_SPECIAL_LAST) {
        if (livePlay()) {
            unlockTrophy(kind + 25);
        }
        playSePanned(pos->x, SeId::LifeAppear);
    } else {
        playSePanned(pos->x, SeId::Token);
    }
    return 0;
}

// Avoids sending a token along with a close neighbour: a dot product of 0.96 means headings within
// about 16 degrees. Each clash turns the angle by about 222 degrees and tries again; after ten
// turns the direction is taken as it is, so the loop ends even in a crowd.
void setTokenDirection(SpiritTokenInf* token, float angle) {
    for (int32_t turns = 0;; ++turns) {
        token->m_dir = {floatCos(angle), floatSin(angle), 0.0f};
        if (turns >= 10) {
            return;
        }
        bool clash = false;
        for (ListNode<SpiritTokenInf>* n = g_spiritInf->m_tokens.next; n != nullptr && !clash;
             n = n->next) {
            const SpiritTokenInf* o = n->owner;
            clash = o != token && distance2(o->m_pos, token->m_pos) < kCollectDistance2 &&
                    o->m_dir.x * token->m_dir.x + o->m_dir.y * token->m_dir.y >= 0.96f;
        }
        if (!clash) {
            return;
        }
        angle += kTurnAway;
    }
}

// Returns true when the token is finished; the caller deletes it, as it is the one walking the
// list.
bool updateSpiritToken(SpiritTokenInf* t) {
    const Vec3 player = g_player->m_pos;
    if ((t->m_flags & TOKEN_COLLECTED) != 0) {
        // Closes a quarter of the gap each frame: 24 units from a still player becomes 18, then
        // 13.5. The age was set to 0 on collection, so it now times this flight.
        t->m_dir = (player - t->m_pos) * 0.25f;
        t->m_pos = t->m_pos + t->m_dir;
        if (t->m_age.cur >= 10) {
            return true;
        }
    } else {
        const float d2 = distance2(player, t->m_pos);
        if (d2 < kCollectDistance2) {
            playSePanned(t->m_pos.x, SeId::TokenCollect);
            addSpiritStock(t->m_kind);
            t->m_flags |= TOKEN_COLLECTED;
            interruptAndRunVm(t->m_vm, 1);
            setTimer(&t->m_age, 0);
            return false;
        }
        const bool near = d2 < kNearDistance2;
        const float speed = near ? 0.5f : 1.0f;
        if ((t->m_flags & TOKEN_CHANGING) != 0) {
            changeForm(t, near);
        }
        const Vec3& p = t->m_pos;
        if (p.x >= -208.0f && p.x <= 208.0f && p.y >= -16.0f && p.y <= 464.0f) {
            setTimer(&t->m_outside, 0);
        } else {
            tickTimer(&t->m_outside);
            if (t->m_outside.cur >= 120 || t->m_age.cur >= 130) {
                return true;
            }
        }
        t->m_pos = t->m_pos + t->m_dir * speed;
        // Comparing with the previous age sends the interrupt once, on the frame that crosses the
        // limit.
        if (t->m_age.cur >= kAgeFading && t->m_age.prev < kAgeFading) {
            interruptAndRunVm(t->m_vm, 9);
        }
        if (t->m_age.cur < kAgeNoBounce) {
            bounce(t);
        }
    }
    if (AnmVmInf* vm = getVmById(t->m_vm)) {
        vm->m_basePos = t->m_pos;
    }
    tickTimer(&t->m_age);
    return false;
}

TaskResult updateSpirit(void* arg) {
    auto* s = static_cast<SpiritInf*>(arg);
    for (ListNode<SpiritTokenInf>* n = s->m_tokens.next; n != nullptr;) {
        // Read before the update, because deleteToken unlinks the current node.
        ListNode<SpiritTokenInf>* next = n->next;
        if (updateSpiritToken(n->owner)) {
            deleteToken(s, n->owner);
        }
        n = next;
    }
    fadeGauge(s, g_player->m_pos);
    if (getVmById(s->m_charge) != nullptr) {
        summonSpiritTokens();
    }
    if ((g_gameState.m_run.m_stateFlags & RUN_FLAG_TOKEN_MODE) != 0) {
        runSpiritMode();
    }
    return TaskResult::Continue;
}

// Called each frame while the charge sprite exists. Once the idle timer reaches 120 the charge is
// deleted, which also ends these calls, and the tokens launch; they first move on the next frame.
void summonSpiritTokens() {
    SpiritInf* s = g_spiritInf.get();
    RunStateInf& run = g_gameState.m_run;
    const Vec3 player = g_player->m_pos;
    if (AnmVmInf* charge = getVmById(s->m_charge)) {
        charge->m_basePos = {std::floor(player.x), std::floor(player.y), 0.0f};
    }
    if ((run.m_stateFlags & RUN_FLAG_BETWEEN_STAGES) == 0) {
        tickTimer(&run.m_tokenIdleTimer);
    }
    if (run.m_tokenIdleTimer.cur < kSummonFrames) {
        return;
    }
    deleteHeldVm(&s->m_charge);
    playSe(SeId::Summon);
    launchSummon(player);
}

void resetSpiritGauge() {
    SpiritInf* s = g_spiritInf.get();
    assert(s != nullptr);
    for (TaskEntryInf* e : {s->m_calcEntry.get(), s->m_drawEntry.get()}) {
        if (e != nullptr) {
            e->setEnabled(true);
        }
    }
    // An existing gauge is kept. A new one needs its slots filled from the stock, because they are
    // child sprites of the gauge.
    if (getVmById(s->m_gauge) == nullptr) {
        (void)createVm(s->m_anm, &s->m_gauge, kScriptGauge, -1);
        interruptAndRunVm(s->m_gauge, kGaugeShowInterrupt);
        for (int32_t slot = 0; slot < kTokenSlotCount; ++slot) {
            updateSpiritSlot(slot);
        }
    }
    RunStateInf& run = g_gameState.m_run;
    run.m_stateFlags &= ~(RUN_FLAG_GAUGE_FADED | RUN_FLAG_BETWEEN_STAGES);
    if ((run.m_stateFlags & RUN_FLAG_TOKEN_MODE) != 0) {
        showSpiritModeSprites();
    }
}

// Brings one slot's two child sprites in line with the stock. With a stock of 2 and kind 3 in slot
// 1, script 15 gets interrupts 4 and 9 and script 25 gets 4; with a stock of 1 both get 5.
void updateSpiritSlot(int32_t slot) {
    SpiritInf* s = g_spiritInf.get();
    assert(s != nullptr);
    if (slot < 0 || slot >= kTokenSlotCount) {
        return;
    }
    const AnmVmId first = findChildIdByScript(&s->m_gauge, 14 + slot);
    const AnmVmId second = findChildIdByScript(&s->m_gauge, 24 + slot);
    const RunStateInf& run = g_gameState.m_run;
    if (slot < run.m_tokenStock) {
        interruptAndRunVm(first, 4);
        interruptAndRunVm(first, 6 + run.m_tokenSlots[slot]);
        interruptAndRunVm(second, 4);
    } else {
        interruptAndRunVm(first, 5);
        interruptAndRunVm(second, 5);
    }
}
