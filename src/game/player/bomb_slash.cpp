// Character 2's bomb: slashes that cross the playfield from alternate sides, each wider with
// every frame of its age, coming faster and faster.
#include "anm/anm_manager.h"
#include "core/draw/playfield.h"
#include "core/maths/maths.h"
#include "core/maths/rng.h"
#include "core/sound/sound.h"
#include "game/gamestate.h"
#include "game/player/bomb.h"
#include "game/player/bomb_parts.h"
#include "game/spell/spell_card.h"

namespace {

constexpr int32_t kDuration = 260;
constexpr int32_t kLongDuration = 350;
constexpr int32_t kEffectScript = 30;
constexpr uint8_t kEffectAlpha = 224;
constexpr float kSlashSide = kPlayfieldHalfWidth;
constexpr float kSlashReach = 256.0f;
constexpr float kSlashWidth = 96.0f;
constexpr float kSlashGrowth = 128.0f;
constexpr int32_t kSlashDamage = 30;
// The slash number modulo 11 picks the entry, and a random shift scaled by 48 is added, so
// repeated entries do not land on the same line.
constexpr float kSlashHeights[11] = {224.0f, 192.0f, 320.0f, 224.0f, 64.0f, 80.0f,
                                     384.0f, 320.0f, 96.0f,  128.0f, 224.0f};

bool longBomb() {
    return g_gameState.m_run.m_shotType == 1;
}

// Even slashes belong to the left side and odd ones to the right, each side with its own script.
// Once kBombSlashCount slashes exist, no more are made; slots are not used again within one bomb.
void makeSlash(BombSenvoInf* b) {
    const int32_t n = b->m_slashCount;
    if (n >= kBombSlashCount) {
        return;
    }
    const bool odd = n % 2 != 0;
    b->m_slashY[n] = kSlashHeights[n % 11] + 48.0f * rngSigned(&g_gameRng);
    b->m_slashSides[n] = odd ? kSlashSide : -kSlashSide;
    const int32_t script = (longBomb() ? 24 : 22) + (odd ? 1 : 0);
    const Vec3 at{0.0f, b->m_slashY[n], 0.0f};
    (void)makeBombSprite(&b->m_slashVms[n], script, &at);
    setTimer(&b->m_slashAges[n], 0);
    ++b->m_slashCount;
    // The interval shrinks before it is loaded into the timer. The short bomb starts at 25, so its
    // waits run 23, 21 and so on down to 7. The long one starts at 15 and goes down to 5.
    if (b->m_slashInterval > (longBomb() ? 6 : 8)) {
        b->m_slashInterval -= 2;
    }
    setTimer(&b->m_slashTimer, b->m_slashInterval);
    playSe(SeId::Slash);
    playSe(SeId::Burst);
}

} // namespace

int32_t BombSenvoInf::begin() {
    m_bombPos = playerPos();
    playSe(SeId::BombBegin);
    spellCardCaptureCheck();
    keepPlayerInvulnerable(120);
    countBombUsed();
    startBombShakeEnvelope(1, 6, longBomb() ? 320 : 230, 30);
    AnmVmInf* effect = nullptr;
    (void)createVmAt(playerAnm(), &m_bombVm, kEffectScript, &m_bombPos, 0.0f, -1, &effect);
    if (effect != nullptr) {
        effect->m_colour1.a = kEffectAlpha;
        effect->m_alpha2Interp.handle2 = kEffectAlpha;
        markVmInterpsUsed(effect, ANM_INTERP_ALPHA2);
    }
    m_slashInterval = longBomb() ? 15 : 25;
    // A timer at zero passes the test in update(), so the first slash does not wait for an
    // interval.
    setTimer(&m_slashTimer, 0);
    m_slashCount = 0;
    setTimer(&m_bombTimer, 0);
    return 0;
}

int32_t BombSenvoInf::update() {
    const int32_t t = m_bombTimer.cur;
    keepPlayerInvulnerable(40);
    if (t > (longBomb() ? kLongDuration : kDuration)) {
        interruptVmById(m_bombVm, 1);
        return -1;
    }
    if (timerChanged(m_bombTimer) && m_slashTimer.cur <= 0) {
        makeSlash(this);
    }
    tickTimerDown(&m_slashTimer);
    for (int32_t n = 0; n < kBombSlashCount; ++n) {
        // This skips slots not yet used as well as slashes whose sprite has ended. A slash does
        // damage for as long as its sprite lives.
        const AnmVmInf* slash = checkVmId(&m_slashVms[n]);
        if (slash == nullptr) {
            continue;
        }
        const float rot = slash->m_rotation.z;
        Vec3 v;
        // The box's centre lies 256 from the slash's base point, at a right angle to the sprite's
        // rotation, and the side decides which way.
        polarToXy(&v, rot + kPi / 2.0f, kSlashReach);
        const Vec3 base{0.0f, m_slashY[n], 0.0f};
        const Vec3 centre = m_slashSides[n] >= 0.0f ? base + v : base - v;
        // The height runs along the line from the base point to the centre. At age 0 it is zero,
        // and at age 4 it is 512, which reaches back to the base point. The box lasts one frame,
        // so it is made again here with the current size and rotation.
        const float height = kSlashGrowth * m_slashAges[n].curF;
        (void)addBombBox(&centre, rot, kSlashDamage, kSlashWidth, height);
        cancelInBox(&centre, {kSlashWidth, height}, rot);
        tickTimer(&m_slashAges[n]);
    }
    (void)cancelBullets();
    return 0;
}
