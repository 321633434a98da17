// The infinite laser (warning, widening, full width, narrowing; regrows after cuts whose
// stretches fly off as line lasers) and the beam, which only holds its parameters.
#include <algorithm>
#include <vector>

#include "anm/anm_draw.h"
#include "core/maths/maths.h"
#include "core/sound/sound.h"
#include "game/enemy/enemy_manager.h"
#include "game/laser/laser_kinds.h"
#include "game/player/player.h"

// Parameters are copied in once at the start, and from then on each update runs the transform
// list, grows and turns the laser, steps its state by the state timer, then tests the player and
// sizes the body sprite from the resulting width and length. Area cancels mark samples every 16
// units and come here through cutAtMarks, which shortens the laser, while cancel removes it whole.
// The beam shares none of this stepping: its update does nothing.
int32_t LaserInfiniteInf::initialize(const void* params) {
    m_params = *static_cast<const LaserInfiniteParamInf*>(params);
    m_type = m_params.m_type;
    m_colour = m_params.m_colour;
    m_state = LASER_WARNING;
    m_kind = LASER_INFINITE;
    m_id = m_params.m_id;
    // An unknown type or colour leaves the laser marked removed before its sprites are started;
    // the return value is 0 either way.
    if (bulletTypeRow(m_type) == nullptr || m_colour < 0 || m_colour >= kBulletColourCount) {
        m_state = LASER_REMOVED;
        return 0;
    }
    startLaserBodyAndOrigin(this, &m_bodyVm, &m_originVm);
    m_pos = m_params.m_pos;
    if (m_params.m_shootSound >= 0) {
        playSePanned(m_pos.x, m_params.m_shootSound);
    }
    // Moved only after the sound is played, so the sound pans by the position given, not the
    // offset one.
    if (m_params.m_distance != 0.0f) {
        m_pos += laserDir(m_params.m_angle, m_params.m_distance);
    }
    m_length = m_params.m_length;
    m_speed = m_params.m_growSpeed;
    m_angle = m_params.m_angle;
    m_exIndex = m_params.m_exStart;
    m_width = 2.0f;
    setTimer(&m_grazeTimer, 0);
    return 0;
}

void LaserInfiniteInf::runTransforms() {
    // Only instant kinds act here, so the cursor only moves forward: one pass of the list.
    for (int32_t started = 0; started < kEtExCount; ++started) {
        if (m_exIndex < 0 || m_exIndex >= kEtExCount) {
            return;
        }
        const EtExInf& e = m_params.m_ex[m_exIndex];
        // An entry with m_async 0 holds the cursor here while any transform bits are active, and
        // is tried again on the next call.
        if (e.m_type == EX_NONE || (e.m_async == 0 && m_exActive != 0)) {
            return;
        }
        m_exIndex += 1;
        switch (e.m_type) {
        case EX_IMMUNE:
            m_immune = e.m_iArg[0];
            break;
        case EX_CANCEL:
            // The state timer is not reset, so time already spent in the current state counts
            // towards the warning.
            m_state = LASER_WARNING;
            break;
        case EX_BLEND:
            setFlagField(&m_bodyVm.m_drawFlags, DRAW_BLEND_SHIFT, 4, e.m_iArg[0] == 0 ? 0 : 1);
            break;
        default:
            break;
        }
    }
}

int32_t LaserInfiniteInf::update() {
    runTransforms();
    const float g = currentGameSpeed();
    // Also what regrows the laser after cutAtMarks has shortened it.
    if (m_length < m_params.m_maxLength) {
        m_length = std::min(m_length + m_speed * g, m_params.m_maxLength);
    }
    m_angle = wrapAngleValue(m_angle + m_params.m_angularSpeed * g);
    if ((m_params.m_flags & 0x1) != 0) {
        // Looked up by id every frame: the boss may have gone.
        if (const EnemyInf* boss = getBossBySlot(0)) {
            m_pos = getEnemyPos(boss);
        }
    }
    // When the boss's position was just taken, this is a fixed one-frame offset; otherwise it adds
    // up from frame to frame.
    m_pos += m_params.m_originVel * g;
    const float w = m_params.m_width;
    const int32_t t = m_stateTimer.cur;
    switch (m_state) {
    case LASER_WARNING:
        if (t >= m_params.m_warnTime) {
            setTimer(&m_stateTimer, 0);
            m_state = LASER_WIDENING;
        }
        break;
    case LASER_WIDENING:
        if (t < m_params.m_expandTime) {
            // With width 32 and an expand time of 16, timer 4 gives 8. An expand time of 0 never
            // reaches this division.
            m_width = m_stateTimer.curF * w / static_cast<float>(m_params.m_expandTime);
            break;
        }
        setTimer(&m_stateTimer, 0);
        m_width = w;
        m_state = LASER_ACTIVE;
        [[fallthrough]];
    case LASER_ACTIVE:
        // The timer is read afresh rather than from t, which still holds the value from before the
        // reset above.
        if (m_stateTimer.cur < m_params.m_activeTime) {
            break;
        }
        setTimer(&m_stateTimer, 0);
        m_state = LASER_NARROWING;
        [[fallthrough]];
    case LASER_NARROWING:
        // Returning here also keeps a shrink time of 0 from dividing by zero below.
        if (m_stateTimer.cur >= m_params.m_shrinkTime) {
            return 1;
        }
        m_width = w - static_cast<float>(m_stateTimer.cur) * w /
                          static_cast<float>(m_params.m_shrinkTime);
        break;
    default:
        break;
    }
    (void)collidePlayer(0);
    scaleLaserBody(&m_bodyVm, m_width, m_length);
    (void)runVm(&m_bodyVm);
    (void)runVm(&m_originVm);
    return 0;
}

int32_t LaserInfiniteInf::collidePlayer(int32_t grazeOnly) {
    // A warning or narrowing laser cannot touch the player.
    if ((m_state != LASER_WIDENING && m_state != LASER_ACTIVE) || !(m_length > 16.0f)) {
        return 0;
    }
    // Both formulas give 16 at width 32, so the hit width does not jump; at 80 it is 48.
    const float width = m_width < 32.0f ? m_width / 2.0f : m_width - (m_width + 16.0f) / 3.0f;
    return collideLaserBox(this, m_pos, m_length * 0.9f, width, grazeOnly);
}

int32_t LaserInfiniteInf::cancel(int32_t itemMode, int32_t respectImmunity) {
    if (immuneTo(respectImmunity)) {
        return 0;
    }
    const int32_t n = laserSamplesOf(this);
    forEachLaserSample(this, [&](int32_t, Vec3 p) {
        if (!outsidePlayfield(p, 16.0f)) {
            laserCancelAt(m_type, m_colour, &p, itemMode);
        }
    });
    m_state = LASER_REMOVED;
    // Counts every sample, including those outside the playfield that gave no effect.
    return n;
}

void LaserInfiniteInf::cutAtMarks(const std::vector<uint8_t>& marks, int32_t) {
    const auto firstCancelled =
        static_cast<int32_t>(std::find(marks.begin(), marks.end(), 1) - marks.begin());
    // Marks 0 0 1 1 0 0 0 leave length 32 here, and samples 4 to 6 become a line laser starting at
    // 72 with length 48. A cut at the first sample leaves length 0.
    m_length = kLaserSampleStep * static_cast<float>(firstCancelled);
    forEachUnmarkedRun(marks, firstCancelled, [&](int32_t i, int32_t end) {
        Vec3 first;
        pointAt(8.0f + kLaserSampleStep * static_cast<float>(i), &first);
        // Only the run's first sample decides whether the whole run is kept.
        if (!outsidePlayfield(first, 32.0f)) {
            LaserLineParamInf p;
            initLaserLineParams(&p);
            p.m_pos = first;
            p.m_angle = m_angle;
            p.m_maxLength = kLaserSampleStep * static_cast<float>(end - i);
            p.m_length = p.m_maxLength;
            // The distance from the piece's start to this laser's full length.
            p.m_range = m_params.m_maxLength - (8.0f + kLaserSampleStep * static_cast<float>(i));
            p.m_width = m_width;
            p.m_speed = 8.0f;
            p.m_type = m_type;
            p.m_colour = m_colour;
            (void)spawnLaserFromLaser(LASER_LINE, &p);
        }
    });
}

void LaserInfiniteInf::draw() {
    drawLaserBody(&m_bodyVm, m_pos, m_angle);
    // The origin sprite's position is set only here, so it follows the laser at each draw.
    m_originVm.m_basePos = m_pos;
    (void)drawVm(&m_originVm);
}

void setLaserOriginVel(LaserDataInf* laser, Vec3 vel) {
    // The kind check must come before the cast, since other kinds lack these parameters; they are
    // ignored.
    if (laser->m_kind == LASER_INFINITE) {
        static_cast<LaserInfiniteInf*>(laser)->m_params.m_originVel = vel;
    }
}

void setLaserAngularSpeed(LaserDataInf* laser, float speed) {
    if (laser->m_kind == LASER_INFINITE) {
        static_cast<LaserInfiniteInf*>(laser)->m_params.m_angularSpeed = speed;
    }
}

// The beam ------------------------------------------------------------------------------------

int32_t LaserBeamInf::initialize(const void* params) {
    m_params = *static_cast<const LaserBeamParamInf*>(params);
    m_pos = m_params.m_pos;
    m_length = m_params.m_length;
    m_angle = m_params.m_angle;
    m_colour = m_params.m_colour;
    m_id = m_params.m_id;
    m_state = LASER_WARNING;
    m_kind = LASER_BEAM;
    m_width = 1.0f;
    return 0;
}

void LaserBeamInf::setFlag(int32_t value) {
    // Only the lowest bit of value counts: 3 sets the flag, 2 clears it, and the other flag bits
    // stay.
    m_beamFlags = (m_beamFlags & ~1u) | (static_cast<uint32_t>(value) & 1u);
}

int32_t LaserBeamInf::cancel(int32_t, int32_t respectImmunity) {
    // Any cancel that respects immunity leaves the beam alone, and no cancel gives items or a
    // count.
    if (respectImmunity == 0) {
        startDeferredDeletion();
    }
    return 0;
}

void LaserBeamInf::pointAt(float distance, Vec3* out) const {
    laserPointAt(this, distance, out);
}
