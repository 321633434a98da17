// Character 1's bomb: a wide beam straight ahead that turns slowly while the player moves
// sideways. The player moves at half speed and does not shoot while it is out.
#include "anm/anm_manager.h"
#include "core/maths/maths.h"
#include "core/sound/sound.h"
#include "game/gamestate.h"
#include "game/player/bomb.h"
#include "game/player/bomb_parts.h"
#include "game/spell/spell_card.h"

namespace {

constexpr int32_t kDuration = 300;
constexpr int32_t kLongDuration = 450;
// A beam whose script does not end on its interrupt is taken away this long after the end.
constexpr int32_t kBeamEndGrace = 120;
constexpr int32_t kBeamScript = 22;
constexpr int32_t kLongBeamScript = 29;
constexpr int32_t kSegmentScript = 28;
constexpr int32_t kLongSegmentScript = 35;
constexpr int32_t kEffectScript = 36;
constexpr int32_t kSparkScript = 20;
// This is an angle in radians added per update, 0.15 degrees. If the player moves sideways without
// a break, 300 updates swing the beam about 45 degrees.
constexpr float kTurn = 0.0026179939f;
constexpr float kBeamLength = 512.0f;

struct BeamBox {
    float distance;
    float height;
    int32_t damage;
};
// The distance is measured along the beam from the player to the centre of a box kBeamLength long.
// The first box spans 208 - 256 = -48 to 208 + 256 = 464, so it begins a little behind the player.
// An enemy on the axis can stand in all three boxes at once.
constexpr BeamBox kBeamBoxes[3] = {{208.0f, 32.0f, 50}, {240.0f, 128.0f, 15}, {304.0f, 256.0f, 15}};
constexpr int32_t kLongTipDamage = 40;

bool longBomb() {
    return g_gameState.m_run.m_shotType == 1;
}

int32_t duration() {
    return longBomb() ? kLongDuration : kDuration;
}

// The player shoots and moves freely again.
void releasePlayer() {
    g_player->m_playerFlags &= ~PLAYER_FLAG_NO_SHOOTING;
    g_player->m_speedFactor = 1.0f;
}

} // namespace

int32_t BombKoldreAInf::begin() {
    m_bombPos = playerPos();
    // y grows downward, so minus a quarter turn points the beam straight up.
    m_beamAngle = -kPi / 2.0f;
    playSe(SeId::BombBegin);
    (void)makeBombSprite(&m_beamVm, longBomb() ? kLongBeamScript : kBeamScript, &m_bombPos);
    spellCardCaptureCheck();
    keepPlayerInvulnerable(120);
    countBombUsed();
    startBombShakeEnvelope(3, 60, longBomb() ? 420 : 240, 30);
    (void)makeBombSprite(&m_bombVm, kEffectScript, &m_bombPos);
    g_player->m_playerFlags |= PLAYER_FLAG_NO_SHOOTING;
    return 0;
}

int32_t BombKoldreAInf::update() {
    const int32_t t = m_bombTimer.cur;
    AnmVmInf* beam = checkVmId(&m_beamVm);
    keepPlayerInvulnerable(40);
    // This also catches a beam sprite that begin() failed to make. It has to come before the first
    // use of the pointer below.
    if (beam == nullptr) {
        // However the beam went, the player gets its shot back.
        interruptVmById(m_bombVm, 1);
        releasePlayer();
        return -1;
    }
    if (t > duration() + kBeamEndGrace) {
        deleteHeldVm(&m_beamVm);
        interruptVmById(m_bombVm, 1);
        releasePlayer();
        return -1;
    }
    // Between the end and the grace limit the beam sprite plays out its ending. It adds no boxes
    // and cancels nothing, but the player stays invulnerable. In the short bomb this covers counts
    // 301 to 420.
    if (t > duration()) {
        return 0;
    }
    if (t == duration()) {
        interruptVmById(m_beamVm, 1);
        interruptVmById(m_bombVm, 1);
        releasePlayer();
    }
    setVmRotationZ(beam, m_beamAngle);
    // From straight up, a smaller angle leans the beam left and a larger one leans it right, so it
    // swings toward the side the player moves to.
    if (g_player->m_velocity.x < 0.0f) {
        m_beamAngle -= kTurn;
    } else if (g_player->m_velocity.x > 0.0f) {
        m_beamAngle += kTurn;
    }
    g_player->m_speedFactor = 0.5f;
    m_bombPos = playerPos();
    // The boxes last one frame and are added on every third count. Without the timerChanged test,
    // a count that stands still over several updates would add them again.
    if (timerChanged(m_bombTimer) && t % 3 == 0) {
        for (int32_t i = 0; i < 3; ++i) {
            const BeamBox& box = kBeamBoxes[i];
            const bool tip = i == 2 && longBomb();
            const Vec3 centre = m_bombPos + Vec3{floatCos(m_beamAngle) * box.distance,
                                                 floatSin(m_beamAngle) * box.distance, 0.0f};
            const int32_t index = addBombBox(
                &centre, m_beamAngle, tip ? kLongTipDamage : box.damage, kBeamLength, box.height);
            // damageAreaAt takes the one-based index that addBombBox returns and gives null for 0,
            // so the index needs no test of its own.
            PlayerDamageArea* a = tip ? damageAreaAt(g_player.get(), index) : nullptr;
            if (a != nullptr) {
                a->m_hitCallback = kAreaHitBeamSpark;
            }
        }
    }
    setSpriteBase(&m_beamVm, m_bombPos);
    setSpriteBase(&m_bombVm, m_bombPos);
    (void)cancelBullets();
    return 0;
}

// The bullets are cleared where the beam is drawn. Each child sprite of the beam gives one box
// that follows its scale, so a scale of 2 on y clears 320 instead of 160. The walk stops at the
// first child number that is not found.
int32_t BombKoldreAInf::cancelBullets() {
    const int32_t script = longBomb() ? kLongSegmentScript : kSegmentScript;
    for (int32_t n = 0;; ++n) {
        AnmVmInf* beam = checkVmId(&m_beamVm);
        AnmVmInf* segment = beam != nullptr ? findChildByScript(beam, script, n) : nullptr;
        if (segment == nullptr) {
            break;
        }
        const Vec2 size{48.0f * segment->m_scale.x, 160.0f * segment->m_scale.y};
        Vec3 centre;
        vmAbsolutePosition(segment, &centre);
        cancelInBox(&centre, size, m_beamAngle);
    }
    return 0;
}

// The variables get a step of length 6.5 along the beam, so the spark has the beam's direction at
// the moment of the hit. Returning -1 tells calcEnemyDamage to keep the area's own damage.
int32_t onBeamSparkHit(PlayerInf*, PlayerDamageArea*, const Vec3* queryCentre) {
    AnmVmInf* spark = nullptr;
    AnmVmId id = 0;
    (void)createVmAt(playerAnm(), &id, kSparkScript, queryCentre, 0.0f, -1, &spark);
    if (spark != nullptr && g_bomb != nullptr) {
        spark->m_vars.f[4] = 6.5f * floatCos(g_bomb->m_beamAngle);
        spark->m_vars.f[5] = 6.5f * floatSin(g_bomb->m_beamAngle);
    }
    return -1;
}
