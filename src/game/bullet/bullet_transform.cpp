// The timed transforms of a bullet: the start of due entries, and the step of every running
// kind. Timed kinds test their duration before they act, so a duration of 0 ends at the first
// step without acting.
#include <cmath>
#include <cstring>
#include <optional>
#include <type_traits>

#include "anm/anm_file.h"
#include "anm/anm_manager.h"
#include "core/draw/playfield.h"
#include "core/maths/maths.h"
#include "core/maths/rng.h"
#include "core/sound/sound.h"
#include "game/bullet/bullet_manager.h"
#include "game/enemy/enemy_manager.h"
#include "game/laser/laser.h"
#include "game/player/player.h"

namespace {

// The markers are tested with <= and >=, not for equality, so a script value such as -999999 also
// counts as keep.
constexpr float kKeepValue = -999990.0f;
constexpr float kAimValue = 999990.0f;
// Lies above kAimValue, so it has to be tested before exAngle sees the value; otherwise it would
// be taken as a request to aim.
constexpr float kRememberedAngle = 9999990.0f;
// Bullets steered by an enemy's hook ease in and out to their point.
constexpr int32_t kSteerEasing = 9;
constexpr int32_t kSteerResumeEntry = 8;

float gs() {
    return currentGameSpeed();
}

Vec3 direction(float angle, float length) {
    float s;
    float c;
    floatSinCos(angle, &s, &c);
    return {c * length, s * length, 0.0f};
}

// Equal points have no direction; +y is returned, the same choice that shoot makes for its aim.
float angleFromTo(Vec3 from, Vec3 to) {
    if (from.x == to.x && from.y == to.y) {
        return kPi / 2.0f;
    }
    return floatAtan2(to.y - from.y, to.x - from.x);
}

float angleToPlayer(Vec3 from) {
    return angleFromTo(from, playerPosition());
}

// An angle parameter: keep the bullet's angle, aim at the player (plus the offset), or as given.
float exAngle(const BulletInf* b, float a, float offset) {
    if (a <= kKeepValue) {
        return b->m_angle;
    }
    // The offset counts only when aiming. A plain angle is returned as given, without wrapping.
    if (a >= kAimValue) {
        return wrapAngleValue(angleToPlayer(b->m_pos) + offset);
    }
    return a;
}

float exSpeed(const BulletInf* b, float s) {
    return s <= kKeepValue ? b->m_speed : s;
}

// Angle and speed are the source here and must be final before the call. The z part of the
// velocity is left alone.
void setVelocityFromAngle(BulletInf* b) {
    const Vec3 v = direction(b->m_angle, b->m_speed);
    b->m_vel.x = v.x;
    b->m_vel.y = v.y;
}

// Angle and speed follow a velocity that is not nearly zero.
void followVelocity(BulletInf* b, bool speedToo) {
    // A bullet almost at rest keeps its old heading, since the direction of a tiny vector means
    // nothing and would make the bullet snap round.
    if (floatAbs(b->m_vel.x) > 0.0001f || floatAbs(b->m_vel.y) > 0.0001f) {
        b->m_angle = floatAtan2(b->m_vel.y, b->m_vel.x);
        if (speedToo) {
            b->m_speed = std::sqrt(b->m_vel.x * b->m_vel.x + b->m_vel.y * b->m_vel.y);
        }
    }
}

void playExSound(const BulletInf* b, int32_t index) {
    // Entry 0 starts as the bullet is made, so it stays silent and the sound marks only later
    // changes. This relies on m_exIndex still pointing at the entry while it starts.
    if (index != 0 && b->m_exSound >= 0) {
        playSe(b->m_exSound);
    }
}

// Works out the turn once and stores it for exStepAim, which may use it many times. Random modes
// draw here, so all repeats of one entry turn by the same amount. Modes 2 and 3 read what an
// EX_REMEMBER entry stored earlier.
void startStep(BulletInf* b, const EtExInf& e) {
    BulletExState& st = b->m_exState;
    float target = exSpeed(b, e.m_fArg[1]);
    float a =
        e.m_fArg[0] >= kRememberedAngle ? st.m_rememberAngle : exAngle(b, e.m_fArg[0], e.m_fArg[2]);
    switch (e.m_iArg[2]) {
    case 2:
        a += angleFromTo(st.m_rememberPos, playerPosition());
        break;
    case 3:
        a += st.m_rememberAngle;
        break;
    case 5:
    case 6:
        a = rngSigned(&g_gameRng) * e.m_fArg[0];
        break;
    case 7:
        target = b->m_speed + rngSigned(&g_gameRng) * e.m_fArg[1];
        break;
    default:
        break;
    }
    st.m_stepAngle = a;
    st.m_stepSpeed = target;
    st.m_stepTurns = 0;
    st.m_stepRepeats = e.m_iArg[1];
    st.m_stepSlowFrames = e.m_iArg[0];
    st.m_stepMode = e.m_iArg[2];
    setTimer(&st.m_stepTimer, 0);
}

// Prepares the move but does not raise EX_MOVE_TO; each caller does that itself. The second
// integer packs two things: 0x109 means easing mode 9, with the target given relative to the
// bullet.
void startMoveTo(BulletInf* b, const EtExInf& e) {
    BulletExState& st = b->m_exState;
    st.m_moveTarget = {e.m_fArg[0], e.m_fArg[1], 0.0f};
    if ((e.m_iArg[1] & 0x100) != 0) {
        st.m_moveTarget += b->m_pos;
    }
    // exMoveTo puts this speed back on arrival, whatever happened to m_speed on the way.
    st.m_moveSavedSpeed = b->m_speed;
    st.m_moveInterp = Interp3Inf{};
    setInterpStart(&st.m_moveInterp, b->m_pos);
    setInterpGoal(&st.m_moveInterp, st.m_moveTarget);
    setInterpEndTime(&st.m_moveInterp, e.m_iArg[0]);
    setInterpMode(&st.m_moveInterp, e.m_iArg[1] & 0xff);
    resetInterpTimer(&st.m_moveInterp);
    st.m_moveFrames = e.m_iArg[0];
    st.m_moveStarted = false;
    setTimer(&st.m_moveTimer, 0);
}

bool startSetType(BulletInf* b, const EtExInf& e) {
    const int32_t type = static_cast<int16_t>(e.m_iArg[0]);
    // The colour takes the low 15 bits and bit 0x8000 asks for interrupt 2 below: 0x8003 is colour
    // 3 with the interrupt. The mask also keeps the colour from being negative.
    const int32_t colour = e.m_iArg[1] & 0x7fff;
    const BulletTypeInf* row = bulletTypeRow(type);
    // Tested before anything is written, so a bad entry leaves the bullet's look and hit size as
    // they were.
    if (row == nullptr || colour >= kBulletColourCount) {
        return false;
    }
    BulletManagerInf* m = g_bulletManager.get();
    b->m_type = static_cast<int16_t>(type);
    b->m_colour = static_cast<int16_t>(colour);
    b->m_hitSize = row->m_hitSize;
    b->m_layer = row->m_layer;
    AnmVmInf* vm = &b->m_vm;
    detachVmChildren(vm);
    resetVm(vm);
    vm->m_imageRemap = bulletTypeImages(type, colour, REMAP_BULLET);
    if (m->m_bulletAnm != nullptr && m->m_bulletAnm->script(row->m_script) != nullptr) {
        startVmScript(m->m_bulletAnm, vm, row->m_script);
        setFlagField(&vm->m_runFlags, RUN_ORIGIN_SHIFT, 2, 1);
    } else {
        clearVm(vm);
    }
    b->m_flags |= BULLET_CIRCLE;
    // Done even when the new type has no extra script, so that the old type's extra does not stay
    // with the bullet. It must come before createVmAt fills the same field again.
    deleteHeldVm(&b->m_extraVm);
    if (row->m_extraScript != 0) {
        (void)createVmAt(m->m_bulletAnm, &b->m_extraVm, row->m_extraScript, &b->m_pos, 0.0f, -1);
    }
    b->m_cancelScript = bulletCancelScript(*row, colour);
    if ((e.m_iArg[1] & 0x8000) != 0) {
        interruptVm(vm, 2);
    }
    return true;
}

// The two-entry shot: this entry and the next one.
void startShoot(BulletInf* b, const EtExInf& e, const EtExInf& next) {
    BulletShooterInf s;
    s.m_type = next.m_iArg[0];
    s.m_colour = next.m_iArg[1];
    s.m_pos = b->m_pos;
    s.m_angle1 = exAngle(b, e.m_fArg[0], 0.0f);
    s.m_angle2 = e.m_fArg[1];
    s.m_speed1 = exSpeed(b, e.m_fArg[2]);
    s.m_speed2 = e.m_fArg[3];
    s.m_aimMode = static_cast<int16_t>(e.m_iArg[0]);
    // The new bullets carry the parent's whole list but start at this entry. With a pair in
    // entries 0 and 1 and a start of 2, the children go on with what follows the shot.
    s.m_exStart = e.m_iArg[1];
    s.m_count = static_cast<int16_t>(e.m_iArg[2]);
    s.m_layers = static_cast<int16_t>(e.m_iArg[3]);
    s.m_exSound = -1;
    for (int32_t k = 0; k < kEtExCount; ++k) {
        s.m_ex[k] = b->m_ex[k];
    }
    (void)g_bulletManager->shoot(&s);
    // Cancelling comes last, because e and next are references into this bullet's own list.
    if (next.m_iArg[2] != 0) {
        b->cancel(0);
    }
}

void startLaser(BulletInf* b, const EtExInf& e) {
    spawnLaserFromBullet(g_laserManager.get(), b, e.m_iArg[0], &e);
    // Kind 0 reads the whole number as a yes or no, the other kind only bit 0x10000: a value of 1
    // cancels the bullet in the first case and not in the second.
    const bool cancelSelf = e.m_iArg[0] == 0 ? e.m_iArg[3] != 0 : (e.m_iArg[3] & 0x10000) != 0;
    if (cancelSelf) {
        b->cancel(0);
    }
}

// A count of 3 gives three jumps: the first arrival stores 3, the next two lower it to 2 and 1,
// and the fourth clears it and goes on, so the body runs four times. A count below 1 jumps every
// time. The bullet has a single counter, so counted loops cannot be nested.
void startJump(BulletInf* b, const EtExInf& e) {
    const int32_t times = e.m_iArg[1];
    if (times < 1) {
        b->m_exIndex = e.m_iArg[0];
    } else if (b->m_exRepeat == 0) {
        b->m_exRepeat = times;
        b->m_exIndex = e.m_iArg[0];
    } else if (b->m_exRepeat == 1) {
        b->m_exRepeat = 0;
        b->m_exIndex += 1;
    } else {
        b->m_exRepeat -= 1;
        b->m_exIndex = e.m_iArg[0];
    }
}

// The running kinds: their state set and their bit raised.
bool startRunning(BulletInf* b, const EtExInf& e) {
    BulletExState& st = b->m_exState;
    const float* f = e.m_fArg;
    const int32_t* i = e.m_iArg;
    switch (e.m_type) {
    case EX_SPEEDUP:
        setTimer(&st.m_speedupTimer, 0);
        break;
    case EX_ACCEL:
        st.m_accel = f[0];
        // The heading is fixed when the entry starts; a bullet told to aim does not follow the
        // player afterwards.
        st.m_accelVec = direction(exAngle(b, f[1], f[2]), f[0]);
        st.m_accelFrames = i[0];
        setTimer(&st.m_accelTimer, 0);
        playExSound(b, b->m_exIndex);
        break;
    case EX_ANGULAR:
        st.m_angularSpeed = f[0];
        st.m_angularTurn = f[1];
        st.m_angularFrames = i[0];
        setTimer(&st.m_angularTimer, 0);
        playExSound(b, b->m_exIndex);
        break;
    case EX_CHANGE_TO:
        st.m_changeFrames = i[0];
        // Going from speed 2 to 5 in 60 frames gives a step of 0.05. The test avoids a division by
        // zero; with no frames exChangeTo ends at its first call.
        st.m_changeStep = i[0] > 0 ? (f[0] - b->m_speed) / static_cast<float>(i[0]) : 0.0f;
        st.m_changeVec = direction(exAngle(b, f[1], f[2]), st.m_changeStep);
        setTimer(&st.m_changeTimer, 0);
        playExSound(b, b->m_exIndex);
        break;
    case EX_STEP:
        startStep(b, e);
        break;
    case EX_BOUNCE:
        st.m_bounceSpeed = f[0];
        // Bit 0x20 selects the entry's own box size. Without it the bullet bounces at the size of
        // the playfield.
        st.m_bounceBox =
            (i[1] & 0x20) != 0 ? Vec2{f[1], f[2]} : Vec2{kPlayfieldWidth, kPlayfieldHeight};
        st.m_bounceCount = 0;
        st.m_bounceLimit = i[0];
        st.m_bounceMask = i[1];
        break;
    case EX_OFFSCREEN:
        st.m_offscreenCountdown = static_cast<float>(i[0]);
        st.m_offscreenHeading = i[1];
        break;
    case EX_WRAP:
        st.m_wrapCount = 0;
        st.m_wrapLimit = i[0];
        st.m_wrapMask = i[1];
        break;
    case EX_MOVE_TO:
        startMoveTo(b, e);
        break;
    case EX_DRIFT:
        // A drift whose i0 is not above 0 would never let the frame end: the entry is skipped.
        if (i[0] <= 0) {
            return false;
        }
        st.m_driftVec = direction(f[0], f[1]);
        st.m_driftCountdown = static_cast<float>(i[0]);
        break;
    case EX_SCALE:
        b->m_scaleInterp = Interp1Inf{};
        setInterp1Start(&b->m_scaleInterp, f[0]);
        setInterp1Goal(&b->m_scaleInterp, f[1]);
        setInterp1EndTime(&b->m_scaleInterp, i[0]);
        setInterp1Mode(&b->m_scaleInterp, i[1]);
        resetInterpTimer1(&b->m_scaleInterp);
        b->m_flags |= BULLET_SCALED;
        break;
    case EX_WAIT:
        if (i[0] < 1) {
            return false;
        }
        st.m_waitCountdown = static_cast<float>(i[0]);
        // While the EX_WAIT bit is up, runPasses does not look for further entries, not even ones
        // marked async. EX_DELAY has no such effect and holds back only entries that are not
        // async.
        b->m_flags |= BULLET_WAITING;
        break;
    case EX_STEER:
        st.m_steerSpeed = f[0];
        st.m_steerOffset = f[1];
        st.m_steerBlend = f[2];
        st.m_steerFrames = i[0];
        setTimer(&st.m_steerTimer, 0);
        break;
    case EX_DELAY:
        if (i[0] < 1) {
            return false;
        }
        st.m_delayCountdown = static_cast<float>(i[0]);
        break;
    default:
        return false;
    }
    // The kind's value is itself the bit, so each running kind needs a bit of its own.
    b->m_exActive |= e.m_type;
    return true;
}

// A new running kind must be added here as well as in startRunning. Otherwise startEntry takes it
// for an instant one and skips it in its default case.
constexpr uint32_t kRunningKinds = EX_SPEEDUP | EX_ACCEL | EX_ANGULAR | EX_CHANGE_TO | EX_STEP |
                                   EX_BOUNCE | EX_OFFSCREEN | EX_WRAP | EX_MOVE_TO | EX_DRIFT |
                                   EX_SCALE | EX_WAIT | EX_STEER | EX_DELAY;

// The instant kinds and the running ones; false when the list ends here (an incomplete pair).
bool startEntry(BulletInf* b, const EtExInf& e) {
    const float* f = e.m_fArg;
    const int32_t* i = e.m_iArg;
    const uint32_t type = e.m_type;
    // Accepts exactly one running bit; a type that mixes two of them falls through to the switch.
    // The result of the start is ignored, so a refused entry is passed over like any other.
    if ((type & kRunningKinds) == type && (type & (type - 1)) == 0) {
        (void)startRunning(b, e);
        b->m_exIndex += 1;
        return true;
    }
    const bool pair = type == EX_SHOOT || type == EX_LASER;
    // The cursor stays on the entry, so the list goes no further: the entry is refused again each
    // time it is tried.
    if (pair && b->m_exIndex + 1 >= kEtExCount) {
        return false;
    }
    const int32_t index = b->m_exIndex;
    // Moved before the action, so the entry is already behind the bullet when its effect runs. A
    // jump puts the cursor back first, since startJump counts from its own entry.
    b->m_exIndex += pair ? 2 : 1;
    switch (type) {
    case EX_APPEAR:
        interruptVm(&b->m_vm, static_cast<int16_t>(i[0]) + 7);
        b->setState(BULLET_APPEARING);
        b->m_pos = b->m_pos - b->m_vel * 4.0f;
        break;
    case EX_IMMUNE:
        b->m_immune = i[0];
        break;
    case EX_SET_TYPE:
        (void)startSetType(b, e);
        break;
    case EX_CANCEL:
        if (i[0] == 1) {
            b->m_cancelScript = -1;
        }
        b->cancel(0);
        break;
    case EX_SOUND:
        playSePanned(b->m_pos.x, i[0]);
        break;
    case EX_SHOOT:
        startShoot(b, e, b->m_ex[index + 1]);
        break;
    case EX_TAG:
        b->m_tag = i[0];
        break;
    case EX_JUMP:
        b->m_exIndex = index;
        startJump(b, e);
        break;
    case EX_SET_VELOCITY:
        // From 990 up the angle is an aim with 999 as its zero: 999 points at the player and 999.5
        // half a radian past. Below -990 the bullet keeps its angle. In between the value is the
        // angle itself.
        if (f[0] >= 990.0f) {
            b->m_angle = wrapAngleValue(angleToPlayer(b->m_pos) + (f[0] - 999.0f));
        } else if (f[0] >= -990.0f) {
            b->m_angle = wrapAngleValue(f[0]);
        }
        if (f[1] >= -990.0f) {
            b->m_speed = f[1];
        }
        setVelocityFromAngle(b);
        break;
    case EX_BLEND:
        setFlagField(&b->m_vm.m_drawFlags, DRAW_BLEND_SHIFT, 4, i[0] == 2 ? 2 : i[0] == 1 ? 1 : 0);
        break;
    case EX_REMEMBER:
        b->m_exState.m_rememberPos = b->m_pos;
        b->m_exState.m_rememberAngle = b->m_angle;
        b->m_exState.m_rememberSpeed = b->m_speed;
        break;
    case EX_SPAWN_ENEMY:
        spawnEnemyFromBullet(e.m_subName, &b->m_pos, i, f);
        break;
    case EX_LAYER:
        // Layers outside the six draw lists are not taken.
        if (i[0] >= 0 && i[0] < kBulletLayerCount) {
            b->m_layer = i[0];
        }
        break;
    case EX_LASER:
        // Only the line and infinite lasers exist; another kind skips the pair.
        if (i[0] == 0 || i[0] == 1) {
            startLaser(b, e);
        }
        break;
    case EX_HIT_SIZE: {
        const BulletTypeInf* row = bulletTypeRow(b->m_type);
        // A negative size restores the one that belongs to the bullet's current type.
        b->m_hitSize = f[0] >= 0.0f ? f[0] : (row != nullptr ? row->m_hitSize : 0.0f);
        break;
    }
    default:
        break;
    }
    return true;
}

// Whether the entry at the cursor starts now: one is there, it may run beside what runs, and
// its own kind is not running.
[[gnu::always_inline]] inline bool entryDue(const BulletInf* b) {
    if (b->m_exIndex < 0 || b->m_exIndex >= kEtExCount) {
        return false;
    }
    const EtExInf& e = b->m_ex[b->m_exIndex];
    // Off-screen handling never holds back the next entry. The last test applies to async entries
    // too, since each kind has only one set of state: a second acceleration waits for the first,
    // while an async turn may join it.
    return e.m_type != EX_NONE && (e.m_async != 0 || (b->m_exActive & ~EX_OFFSCREEN) == 0) &&
           (b->m_exActive & e.m_type) == 0;
}

// Finds a loop that cannot end: what comes next depends on nothing but the state watched, so a
// state met again means the same round for ever. Each state is compared with one kept at every
// power of two of steps (Brent's way), which meets such a loop within a few of its rounds and
// never stops a loop that ends, however long it runs.
template <typename State>
struct LoopWatch {
    // Made only once a state is kept: most bullets leave before.
    std::optional<State> kept;
    uint64_t span = 1;
    uint64_t steps = 0;

    // Compares before it keeps, or a state would match itself. States are kept at calls 1, 3, 7,
    // 15 and so on; a loop of three states running from the start is caught at call 6, which
    // equals call 3.
    [[nodiscard]] bool cameBack(const State& now) {
        if (kept.has_value() && now == *kept) {
            return true;
        }
        if (++steps == span) {
            kept = now;
            span *= 2;
            steps = 0;
        }
        return false;
    }
};

// Which entry starts next is decided by the cursor, the jump counter and the kinds running alone.
struct StartState {
    int32_t index = 0;
    int32_t repeat = 0;
    uint32_t active = 0;
    bool operator==(const StartState&) const = default;
};

// Which transforms end in a pass is decided by the bullet's own fields, which the passes of one
// frame change and nothing else does meanwhile.
struct PassState {
    static_assert(std::is_trivially_copyable_v<BulletFields>);
    uint8_t bytes[sizeof(BulletFields)];

    static PassState of(const BulletInf* b) {
        PassState s;
        std::memcpy(s.bytes, static_cast<const BulletFields*>(b), sizeof s.bytes);
        return s;
    }
    // Bytes are compared rather than values, so a NaN field equals itself and cannot hide a
    // repeating state.
    bool operator==(const PassState& o) const {
        return std::memcmp(bytes, o.bytes, sizeof bytes) == 0;
    }
};

} // namespace

void BulletInf::runTransforms() {
    // A chain of instant entries runs whole here, however many jumps it takes; only one whose
    // jumps can never end is stopped, where it stands, to go on next frame.
    LoopWatch<StartState> watch;
    // Tested afresh after every start, because the entry just started may have raised a bit that
    // holds back the next one.
    while (entryDue(this) && startEntry(this, m_ex[m_exIndex])) {
        if (watch.cameBack({m_exIndex, m_exRepeat, m_exActive})) {
            return;
        }
    }
}

namespace {

// The passes of a bullet with something running or due, kept apart from the test for them, so
// that the many bullets with neither leave without the passes' set-up.
[[gnu::noinline]] void runPasses(BulletInf* b) {
    // Passes repeat while transforms end; only passes that bring the bullet back to where it
    // was (a zero-length transform behind an endless jump) are stopped, until next frame.
    LoopWatch<PassState> watch;
    for (;;) {
        if ((b->m_exActive & EX_WAIT) == 0 && entryDue(b)) {
            b->runTransforms();
        }
        if (b->m_exActive == 0) {
            break;
        }
        // Counts the transforms that end in this pass. If there are some, another pass follows, so
        // the next entry begins in the same frame without a gap. Kinds still running step again in
        // that pass.
        int32_t ended = 0;
        BulletExState& st = b->m_exState;
        if ((b->m_exActive & EX_SPEEDUP) != 0) {
            if (st.m_speedupTimer.cur > 16) {
                b->m_exActive &= ~EX_SPEEDUP;
                ++ended;
            } else {
                // A burst on top of m_speed, which itself stays unchanged: 5 extra at timer 0, 2.5
                // at 8 and none at 16, so the velocity is back to normal when the transform ends.
                const float v = b->m_speed + 5.0f - 5.0f * st.m_speedupTimer.curF / 16.0f;
                float s;
                float c;
                floatSinCos(b->m_angle, &s, &c);
                b->m_vel.x = c * v;
                b->m_vel.y = s * v;
                tickTimer(&st.m_speedupTimer);
            }
        }
        // The order matters, since later steps overwrite the velocity of earlier ones. exAngular
        // rebuilds it from the angle and speed that the two steps before it have updated, and
        // exMoveTo replaces it outright.
        ended += (b->m_exActive & EX_ACCEL) != 0 ? b->exAccel() : 0;
        ended += (b->m_exActive & EX_CHANGE_TO) != 0 ? b->exChangeTo() : 0;
        ended += (b->m_exActive & EX_ANGULAR) != 0 ? b->exAngular() : 0;
        ended += (b->m_exActive & EX_STEP) != 0 ? b->exStepAim() : 0;
        ended += (b->m_exActive & EX_BOUNCE) != 0 ? b->exBounce() : 0;
        ended += (b->m_exActive & EX_STEER) != 0 ? b->exSteerToPlayer() : 0;
        ended += (b->m_exActive & EX_MOVE_TO) != 0 ? b->exMoveTo() : 0;
        if ((b->m_exActive & EX_DRIFT) != 0) {
            // The drift never ends by itself: it moves the bullet for as long as it lives.
            b->m_pos += st.m_driftVec * gs();
        }
        ended += (b->m_exActive & EX_OFFSCREEN) != 0 ? b->exScreenEdge() : 0;
        if ((b->m_exActive & EX_DELAY) != 0) {
            st.m_delayCountdown -= gs();
            // This ends below 1 and the wait below ends at 0. From 3 both take three steps at game
            // speed 1, but at 0.5 the delay takes five and the wait six.
            if (st.m_delayCountdown < 1.0f) {
                b->m_exActive &= ~EX_DELAY;
                ++ended;
            }
        }
        if ((b->m_exActive & EX_WAIT) != 0) {
            st.m_waitCountdown -= gs();
            if (st.m_waitCountdown <= 0.0f) {
                b->m_flags &= ~BULLET_WAITING;
                b->m_exActive &= ~EX_WAIT;
                ++ended;
            }
        }
        if (b->m_immune != 0) {
            --b->m_immune;
        }
        if (ended == 0 || watch.cameBack(PassState::of(b))) {
            break;
        }
    }
}

} // namespace

void BulletInf::runTransformPasses() {
    // Most bullets have nothing running and nothing due.
    if (m_exActive != 0 || entryDue(this)) {
        runPasses(this);
    }
}

int32_t BulletInf::exAccel() {
    BulletExState& st = m_exState;
    if (st.m_accelTimer.cur >= st.m_accelFrames) {
        m_exActive &= ~EX_ACCEL;
        return 1;
    }
    // followVelocity normally replaces this sum by the length of the velocity. It stands only
    // while the velocity is nearly zero.
    m_speed += st.m_accel * gs();
    m_vel += st.m_accelVec * gs();
    followVelocity(this, true);
    tickTimer(&st.m_accelTimer);
    return 0;
}

int32_t BulletInf::exChangeTo() {
    BulletExState& st = m_exState;
    if (st.m_changeTimer.cur >= st.m_changeFrames) {
        m_exActive &= ~EX_CHANGE_TO;
        return 1;
    }
    m_speed += st.m_changeStep * gs();
    m_vel += st.m_changeVec * gs();
    // The speed is not taken from the velocity, so it reaches the entry's target by its own steps
    // even if the change pulls in another direction.
    followVelocity(this, false);
    tickTimer(&st.m_changeTimer);
    return 0;
}

int32_t BulletInf::exAngular() {
    BulletExState& st = m_exState;
    if (st.m_angularTimer.cur >= st.m_angularFrames) {
        m_exActive &= ~EX_ANGULAR;
        return 1;
    }
    // One value serves the turn, the speed and the timer, so the total turn does not depend on the
    // game speed: 0.1 over 60 frames is 6 radians either way.
    const float g = gs();
    m_angle = wrapAngleInRange(m_angle + st.m_angularTurn * g);
    m_speed += st.m_angularSpeed * g;
    setVelocityFromAngle(this);
    tickTimerAt(&st.m_angularTimer, g);
    return 0;
}

// One round is a slowdown followed by a turn. With speed 4 and 20 slow frames the velocity is 4 at
// timer 0, 3 at 5 and 2 at 10, while m_speed keeps its value for the formula.
int32_t BulletInf::exStepAim() {
    BulletExState& st = m_exState;
    const int32_t slow = st.m_stepSlowFrames;
    if (st.m_stepTimer.cur < slow) {
        const float v = m_speed - st.m_stepTimer.curF * m_speed / static_cast<float>(slow);
        float s;
        float c;
        floatSinCos(m_angle, &s, &c);
        m_vel.x = c * v;
        m_vel.y = s * v;
        tickTimer(&st.m_stepTimer);
    }
    // Tested again after the tick, so the turn happens in the very call that completes the
    // slowdown. With 0 slow frames the bullet turns at the first call.
    if (st.m_stepTimer.cur < slow) {
        return 0;
    }
    if (m_exSound >= 0) {
        playSe(m_exSound);
    }
    st.m_stepTurns += 1;
    switch (st.m_stepMode) {
    case 0:
    case 5:
        m_angle += st.m_stepAngle;
        break;
    case 1:
    case 6:
        // The aim is taken anew at every turn, so repeated turns follow the player. Modes 2 to 4
        // use an angle fixed at the start, and mode 7 changes only the speed.
        m_angle = angleToPlayer(m_pos) + st.m_stepAngle;
        break;
    case 2:
    case 3:
    case 4:
        m_angle = st.m_stepAngle;
        break;
    default:
        break;
    }
    m_angle = wrapAngleValue(m_angle);
    m_speed = st.m_stepSpeed;
    // Restarts the slowdown for the next round, which now brakes from the speed just set.
    setTimer(&st.m_stepTimer, 0);
    setVelocityFromAngle(this);
    // A repeat count of 0 or less ends after one turn.
    if (st.m_stepTurns >= st.m_stepRepeats) {
        m_exActive &= ~EX_STEP;
        return 1;
    }
    return 0;
}

int32_t BulletInf::exBounce() {
    BulletExState& st = m_exState;
    const Vec2 area = g_bulletManager->m_bounceArea;
    // An area set on the manager overrides the box of every bouncing bullet. Both are full sizes,
    // centred on x = 0 and kPlayfieldMiddleY.
    const Vec2 box = area.x > 0.0f ? area : st.m_bounceBox;
    const float hw = box.x / 2.0f;
    const float hh = box.y / 2.0f;
    Vec3& p = m_pos;
    if (p.x > -hw && p.x < hw && p.y > kPlayfieldMiddleY - hh && p.y < kPlayfieldMiddleY + hh) {
        return 0;
    }
    const int32_t mask = st.m_bounceMask;
    // Mask bits 1, 2, 4 and 8 enable the top, bottom, left and right edges. Bit 0x10 makes a
    // crossing count and sound without turning the bullet back.
    const bool reflect = (mask & 0x10) == 0;
    bool counted = false;
    if ((mask & 0x1) != 0 && p.y < kPlayfieldMiddleY - hh) {
        counted = true;
        if (reflect) {
            m_angle = wrapAngleValue(-m_angle);
            p.y = (kPlayfieldHeight - 2.0f * hh) - p.y;
        }
    }
    if ((mask & 0x2) != 0 && p.y >= kPlayfieldMiddleY + hh) {
        counted = true;
        if (reflect) {
            m_angle = wrapAngleValue(-m_angle);
            p.y = (kPlayfieldHeight + 2.0f * hh) - p.y;
        }
    }
    if ((mask & 0x8) != 0 && p.x >= hw) {
        counted = true;
        if (reflect) {
            m_angle = wrapAngleValue(-m_angle - kPi);
            // The overshoot is folded back inside: with hw = 192 a bullet at 195 lands at 189. The
            // angle is mirrored as well, so 0 becomes a half turn.
            p.x = 2.0f * hw - p.x;
        }
    }
    if ((mask & 0x4) != 0 && p.x < -hw) {
        counted = true;
        if (reflect) {
            m_angle = wrapAngleValue(-m_angle - kPi);
            p.x = -2.0f * hw - p.x;
        }
    }
    if (st.m_bounceSpeed > -990.0f) {
        m_speed = st.m_bounceSpeed;
    }
    setVelocityFromAngle(this);
    if (counted) {
        st.m_bounceCount += 1;
        if (m_exSound >= 0) {
            playSe(m_exSound);
        }
    }
    // Reached only from outside the box, so a limit of 0 or less lasts until the bullet first
    // leaves it. A limit of 2 ends with the second counted crossing.
    if (st.m_bounceCount >= st.m_bounceLimit) {
        m_exActive &= ~EX_BOUNCE;
        return 1;
    }
    return 0;
}

int32_t BulletInf::exSteerToPlayer() {
    BulletExState& st = m_exState;
    if (st.m_steerTimer.cur >= st.m_steerFrames) {
        m_exActive &= ~EX_STEER;
        return 1;
    }
    const float a = wrapAngleValue(angleToPlayer(m_pos) + st.m_steerOffset);
    // Closes a fixed share of the gap to the wanted velocity at each step: from 0 towards 5 with a
    // blend of 0.1 it becomes 0.5, then 0.95. A blend of 1 turns at once.
    m_vel.x = (floatCos(a) * st.m_steerSpeed - m_vel.x) * st.m_steerBlend + m_vel.x;
    m_vel.y = (floatSin(a) * st.m_steerSpeed - m_vel.y) * st.m_steerBlend + m_vel.y;
    m_vel.z = 0.0f;
    m_speed = std::sqrt(m_vel.x * m_vel.x + m_vel.y * m_vel.y);
    m_angle = floatAtan2(m_vel.y, m_vel.x);
    tickTimer(&st.m_steerTimer);
    return 0;
}

int32_t BulletInf::exMoveTo() {
    BulletExState& st = m_exState;
    if (st.m_moveTimer.cur >= st.m_moveFrames) {
        // Set outright, so rounding along the way leaves no error. The angle is still that of the
        // last step, so the bullet flies on in the direction it arrived from.
        m_pos = st.m_moveTarget;
        m_speed = st.m_moveSavedSpeed;
        setVelocityFromAngle(this);
        m_vel.z = 0.0f;
        m_exActive &= ~EX_MOVE_TO;
        return 1;
    }
    // The bullet may have moved between startMoveTo and this first step, so the path is made to
    // begin where it is now.
    if (!st.m_moveStarted) {
        st.m_moveStarted = true;
        setInterpStart(&st.m_moveInterp, m_pos);
    }
    Vec3 point;
    stepInterp3(&st.m_moveInterp, &point);
    // The position is not written here. The velocity becomes the gap to the next point: from x =
    // 100 to 103 it is 3.
    m_vel = {point.x - m_pos.x, point.y - m_pos.y, 0.0f};
    followVelocity(this, false);
    tickTimer(&st.m_moveTimer);
    return 0;
}

int32_t BulletInf::exScreenEdge() {
    BulletExState& st = m_exState;
    // Runs down wherever the bullet is, so the transform ends in time even if it never leaves the
    // playfield.
    st.m_offscreenCountdown -= gs();
    float w = 0.0f;
    float h = 0.0f;
    const AnmFileInf* file = g_bulletManager->m_bulletAnm;
    const int32_t n = m_vm.m_spriteIndex;
    if (file != nullptr && file->m_sprites && n >= 0 && n < file->m_spriteCount) {
        w = file->m_sprites[n].imageWidth;
        h = file->m_sprites[n].imageHeight;
    }
    const Vec3& p = m_pos;
    const bool inside = p.x - w / 2 >= kPlayfieldLeft && p.x + w / 2 <= kPlayfieldRight &&
                        p.y - h / 2 >= 0.0f && p.y + h / 2 <= kPlayfieldBottom;
    if (st.m_offscreenHeading != 0 && !inside) {
        float dy;
        float dx;
        floatSinCos(m_angle, &dy, &dx);
        // The field is widened by half the sprite, so its corners mark where the sprite would just
        // touch the edge.
        const Vec2 corners[4] = {{kPlayfieldLeft - w / 2, -h / 2},
                                 {kPlayfieldRight + w / 2, -h / 2},
                                 {kPlayfieldLeft - w / 2, kPlayfieldBottom + h / 2},
                                 {kPlayfieldRight + w / 2, kPlayfieldBottom + h / 2}};
        bool right = false;
        bool left = false;
        for (const Vec2& c : corners) {
            float cx = c.x - p.x;
            float cy = c.y - p.y;
            const float len = std::sqrt(cx * cx + cy * cy);
            if (len > 0.0f) {
                cx /= len;
                cy /= len;
            }
            const float cross = dx * cy - dy * cx;
            const float dot = dx * cx + dy * cy;
            // The sign of the cross product tells on which side of the heading a corner lies, and
            // the dot product drops corners behind the bullet.
            if (dot >= 0.0f && cross <= 0.0f) {
                right = true;
            }
            if (dot >= 0.0f && cross >= 0.0f) {
                left = true;
            }
        }
        // Only corners ahead on both sides mean that the path can still meet the field. A bullet
        // past the right edge flying right has them all behind it and ends here.
        if (!right || !left) {
            m_exActive &= ~EX_OFFSCREEN;
            return 1;
        }
    }
    if (st.m_offscreenCountdown <= 0.0f) {
        m_exActive &= ~EX_OFFSCREEN;
        return 1;
    }
    return 0;
}

// Sends the bullets whose tag lies from first to last, both included, to points on a circle, in
// the order of the active list. With centre (0, 200), radius 50, angle 0 and a quarter-turn step
// the first three go to (50, 200), (0, 250) and (-50, 200).
void BulletManagerInf::steerTaggedBullets(int32_t first, int32_t last, Vec2 centre, float radius,
                                          float angle, float step, int32_t frames) {
    for (BulletNode* n = m_activeList.next; n != nullptr; n = n->next) {
        BulletInf* b = n->owner;
        if ((b->m_state != BULLET_ACTIVE && b->m_state != BULLET_APPEARING) || b->m_tag < first ||
            b->m_tag > last) {
            continue;
        }
        EtExInf e;
        e.m_type = EX_MOVE_TO;
        e.m_fArg[0] = centre.x + floatCos(angle) * radius;
        e.m_fArg[1] = centre.y + floatSin(angle) * radius;
        e.m_iArg[0] = frames;
        e.m_iArg[1] = kSteerEasing;
        startMoveTo(b, e);
        // The move replaces whatever ran, and the list goes on from its entry 8 afterwards.
        b->m_exActive = EX_MOVE_TO;
        b->m_exIndex = kSteerResumeEntry;
        // Advanced only for a bullet that was taken, so skipped ones leave no gaps on the circle.
        angle = wrapAngleValue(angle + step);
    }
}
