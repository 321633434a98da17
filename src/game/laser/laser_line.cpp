// The line laser: grows from its origin to its maximum length, then travels, bounces by
// spawning reflected copies, and is cut into shorter line lasers by cancels.
#include <algorithm>
#include <cmath>
#include <vector>

#include "anm/anm_draw.h"
#include "core/maths/collision.h"
#include "core/maths/maths.h"
#include "core/sound/sound.h"
#include "game/laser/laser_kinds.h"
#include "game/player/player.h"

namespace {

// Each base has the colour index added to it: colour 3 gives origin script 59 and tip script 94 or
// 86. That is why initialize checks the colour against kBulletColourCount before it starts a
// sprite.
constexpr int32_t kStartScript = 56;
constexpr int32_t kTipScriptSmall = 91;
constexpr int32_t kTipScriptLarge = 83;
// Entries started in one call and transform passes of one frame, so that a list that jumps back
// on itself still lets the frame end.
constexpr int32_t kMaxStarts = 64;
constexpr int32_t kMaxPasses = 64;

// The anchor field is written for the body alone, which update stretches to the laser's width and
// length; the origin flare keeps its own.
void drawFlags(AnmVmInf* vm, bool anchored) {
    setFlagField(&vm->m_drawFlags, DRAW_BLEND_SHIFT, 4, 1);
    if (anchored) {
        setFlagField(&vm->m_drawFlags, DRAW_ANCHOR_Y_SHIFT, 2, 2);
    }
    setFlagField(&vm->m_drawFlags, DRAW_RENDER_TYPE_SHIFT, 5, 1);
}

// The point where the segment from a to b crosses x = c (vertical) or y = c.
Vec3 crossing(Vec3 a, Vec3 b, bool vertical, float c) {
    // t is the share of the way from a to b at which the wall is met: a.y = 10, b.y = -10 and c =
    // 0 give da = -20 and t = 0.5. A segment parallel to the wall would divide by zero, so t is 1
    // there and the result is b itself.
    const float da = vertical ? b.x - a.x : b.y - a.y;
    const float t = da != 0.0f ? (c - (vertical ? a.x : a.y)) / da : 1.0f;
    return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, 0.0f};
}

} // namespace

// The sprites of a line laser or an infinite laser: the body on the type row's script, and the
// flare at the origin.
void startLaserBodyAndOrigin(LaserDataInf* l, AnmVmInf* body, AnmVmInf* origin) {
    // A type without a row, or a script that does not start, leaves the body as it was; the origin
    // flare is still tried.
    const BulletTypeInf* row = bulletTypeRow(l->m_type);
    if (row != nullptr && startLaserVm(body, row->m_script, lineLaserImages(l))) {
        interruptVm(body, 2);
        (void)runVm(body);
        // Written after the run, so that these fields hold whatever the script's first
        // instructions left in them.
        drawFlags(body, true);
    }
    if (startLaserVm(origin, kStartScript + l->m_colour)) {
        (void)runVm(origin);
        interruptVm(origin, 2);
        (void)runVm(origin);
        drawFlags(origin, false);
    }
}

// params must point to a LaserLineParamInf. It is copied whole first because callers such as
// cutAtMarks pass a local variable, and everything later reads m_params. The result is 0 even for
// a refused laser; only m_state tells the two apart.
int32_t LaserLineInf::initialize(const void* params) {
    m_params = *static_cast<const LaserLineParamInf*>(params);
    m_type = m_params.m_type;
    m_colour = m_params.m_colour;
    m_state = LASER_ACTIVE;
    m_kind = LASER_LINE;
    if (bulletTypeRow(m_type) == nullptr || m_colour < 0 || m_colour >= kBulletColourCount) {
        // A type or colour outside the tables: the laser goes at its first update.
        m_state = LASER_REMOVED;
        return 0;
    }
    startLaserBodyAndOrigin(this, &m_bodyVm, &m_startVm);
    // Types up to 17, and type 38, take the small tip. Type 20 in colour 2 gets script 83 + 2 =
    // 85.
    const bool small = m_type <= 17 || m_type == 38;
    if (startLaserVm(&m_tipVm, (small ? kTipScriptSmall : kTipScriptLarge) + m_colour)) {
        (void)runVm(&m_tipVm);
        if (small) {
            setFlagField(&m_tipVm.m_drawFlags, DRAW_BLEND_SHIFT, 4, 1);
        }
    }
    // Both timers must run out before update may remove the laser for being outside the playfield.
    // At the start the 30 decides; an EX_OFFSCREEN entry that sets the edge timer to 120 keeps the
    // laser until that one has run out too.
    setTimer(&m_graceTimer, 30);
    setTimer(&m_edgeTimer, 3);
    m_pos = m_params.m_pos;
    // Panned from the position as given, before the start distance moves m_pos along the angle. A
    // negative number means no sound.
    if (m_params.m_shootSound >= 0) {
        playSePanned(m_pos.x, m_params.m_shootSound);
    }
    setTimer(&m_grazeTimer, 0);
    setTimer(&m_lifeTimer, 0);
    if (m_params.m_distance != 0.0f) {
        m_pos += laserDir(m_params.m_angle, m_params.m_distance);
    }
    m_width = m_params.m_width;
    m_speed = m_params.m_speed;
    m_angle = m_params.m_angle;
    m_length = m_params.m_length;
    // m_travelled also serves as the mark that the laser has left its origin: update and draw
    // handle the flare only while it is exactly 0. A laser that starts longer than its maximum
    // gets 0.01 and so begins without the flare.
    m_travelled = m_params.m_maxLength < m_length ? 0.01f : 0.0f;
    m_vel = laserDir(m_angle, m_speed);
    // Bounced copies and cut-off pieces are made from the parent's m_params, so they read the
    // entry list from m_exStart again, with the bounce counts already lowered by the parent.
    m_exIndex = m_params.m_exStart;
    return 0;
}

// The starts the line and curve lasers share; false for a kind the caller handles.
bool startLaserEntry(LaserDataInf* l, EtExInf& e, AnmVmInf* body, const AnmImageRemap& remap) {
    // True means the entry is used up, even if it set nothing going, as with a bounce count of 0.
    // Entries that set a bit in m_exActive work on over later frames; the others take full effect
    // here.
    LaserExState& st = l->m_exState;
    const int32_t* i = e.m_iArg;
    switch (e.m_type) {
    case EX_SPEEDUP:
    case EX_WRAP:
        l->m_exActive |= e.m_type;
        return true;
    case EX_STEP:
        st.m_turnAngle = e.m_fArg[0];
        // A turn speed of -999 or below stands for the speed the laser has when the entry starts.
        st.m_turnSpeed = e.m_fArg[1] <= -999.0f ? l->m_speed : e.m_fArg[1];
        st.m_turnSlowFrames = i[0];
        st.m_turnRepeats = i[1];
        st.m_turnMode = i[2];
        st.m_turnCount = 0;
        setTimer(&st.m_turnTimer, 0);
        l->m_exActive |= EX_STEP;
        return true;
    case EX_BOUNCE:
        // The entry itself counts the bounces down: copies made from the list bounce once less.
        if (i[0] > 0) {
            st.m_bounceSpeed = e.m_fArg[0] < 0.0f ? l->m_speed : e.m_fArg[0];
            // With a count of 2 the list holds 1 after this, and this laser bounces. Its copy
            // starts from that list, lowers it to 0 and still bounces; the copy of the copy finds
            // 0 and sets no bounce going.
            e.m_iArg[0] -= 1;
            st.m_bouncesLeft = e.m_iArg[0];
            st.m_bounceCount = 0;
            st.m_bounceMask = i[1];
            l->m_exActive |= EX_BOUNCE;
        }
        return true;
    case EX_IMMUNE:
        l->m_immune = i[0];
        return true;
    case EX_SET_TYPE:
        // An unknown type changes nothing. Otherwise only the body sprite is restarted: m_type
        // stays, so cancel goes on passing the old type to laserCancelAt.
        if (const BulletTypeInf* row = bulletTypeRow(i[0])) {
            (void)startLaserVm(body, row->m_script + i[1], remap);
        }
        return true;
    case EX_CANCEL:
        l->m_state = LASER_WARNING;
        return true;
    case EX_SOUND:
        playSePanned(l->m_pos.x, i[0]);
        return true;
    case EX_TAG:
        l->m_id = i[0];
        return true;
    case EX_JUMP:
        // A target outside the list is caught by the range check in LaserLineInf::runTransforms,
        // which then starts nothing more.
        l->m_exIndex = i[0];
        return true;
    case EX_BLEND:
        setFlagField(&body->m_drawFlags, DRAW_BLEND_SHIFT, 4, i[0] == 0 ? 0 : 1);
        return true;
    default:
        return false;
    }
}

// Starts entries from m_exIndex on until the list ends, EX_NONE stops it, or an entry without
// m_async finds a transform still active. The index stays on the entry that could not start, so
// the next pass tries it again.
void LaserLineInf::runTransforms() {
    LaserExState& st = m_exState;
    for (int32_t started = 0; started < kMaxStarts; ++started) {
        if (m_exIndex < 0 || m_exIndex >= kEtExCount) {
            return;
        }
        const int32_t index = m_exIndex;
        EtExInf& e = m_params.m_ex[index];
        if (e.m_type == EX_NONE || (e.m_async == 0 && m_exActive != 0)) {
            return;
        }
        const float* f = e.m_fArg;
        const int32_t* i = e.m_iArg;
        // Entry 0 starts without this sound. stepTurn and bounceOffWalls look only at m_exSound
        // and not at the index.
        const bool sound = index != 0 && m_params.m_exSound >= 0;
        // Moved on before the entry runs, so that EX_JUMP and EX_SHOOT can put their own index
        // over it.
        m_exIndex += 1;
        if (startLaserEntry(this, e, &m_bodyVm, lineLaserImages(this))) {
            continue;
        }
        switch (e.m_type) {
        case EX_ACCEL: {
            st.m_accel = f[0];
            float a = f[1];
            // An angle of -990 or below means the laser's present angle, 990 or above the aim
            // angle taken once from m_pos; values between are used as they are.
            if (a <= -990.0f) {
                a = m_angle;
            } else if (a >= 990.0f) {
                a = laserAimAngle(m_pos);
            }
            st.m_accelAngle = a;
            st.m_accelFrames = i[0];
            st.m_accelVec = laserDir(a, f[0]);
            setTimer(&st.m_accelTimer, 0);
            m_exActive |= EX_ACCEL;
            if (sound) {
                playSePanned(m_pos.x, m_params.m_exSound);
            }
            break;
        }
        case EX_ANGULAR:
            m_exActive |= EX_ANGULAR;
            if (sound) {
                playSePanned(m_pos.x, m_params.m_exSound);
            }
            break;
        case EX_OFFSCREEN:
            setTimer(&m_edgeTimer, i[0]);
            break;
        case EX_SHOOT:
            // A shot takes two entries, this one and the next. In the last place there is no
            // second one, so the index goes back and each later pass stops here too.
            if (index + 1 >= kEtExCount) {
                m_exIndex = index;
                return;
            }
            m_exIndex = index + 2;
            laserShoot(this, m_params.m_ex, index, pointAtTip());
            if (m_params.m_ex[index + 1].m_iArg[2] != 0) {
                (void)cancel(0, 0);
            }
            break;
        case EX_DELAY:
            // The delay has no effect of its own: its bit in m_exActive holds back the next entry
            // without m_async until the countdown ends.
            st.m_delayCountdown = static_cast<float>(i[0]);
            m_exActive |= EX_DELAY;
            break;
        default:
            break;
        }
    }
}

// The tip is not stored but worked out from origin, angle and length at each call, so it is right
// after any of them changes.
Vec3 LaserLineInf::pointAtTip() const {
    Vec3 p = m_pos + m_angleSinCos.dir(m_angle, m_length);
    p.z = 0.0f;
    return p;
}

// One frame of transforms: passes while a step ends, each pass starting what is due.
void runLaserTransformPasses(LaserDataInf* l, bool curve) {
    // A pass starts what is due and then steps each active transform. If one ended, another pass
    // follows at once, so that the entry waiting behind it begins in the same frame; transforms
    // still running are stepped again in that pass.
    LaserExState& st = l->m_exState;
    for (int32_t pass = 0; pass < kMaxPasses; ++pass) {
        l->runTransforms();
        if (l->m_exActive == 0) {
            return;
        }
        int32_t ended = 0;
        auto step = [&](uint32_t bit, int32_t r) {
            if (r != 0) {
                l->m_exActive &= ~bit;
                ++ended;
            }
        };
        if (!curve && (l->m_exActive & EX_ACCEL) != 0) {
            step(EX_ACCEL, l->stepAccelerate());
        }
        if ((l->m_exActive & EX_STEP) != 0 && st.m_turnMode == 0) {
            step(EX_STEP, l->stepTurn());
        }
        if (!curve && (l->m_exActive & EX_BOUNCE) != 0) {
            step(EX_BOUNCE, l->bounceOffWalls());
        }
        // Only the curve laser has a hold step. In a line laser the EX_OFFSCREEN entry sets
        // m_edgeTimer and no bit.
        if (curve && (l->m_exActive & EX_OFFSCREEN) != 0) {
            step(EX_OFFSCREEN, l->stepHold());
        }
        if ((l->m_exActive & EX_DELAY) != 0) {
            // At full speed a delay of 3 goes 2, 1, 0 and ends in its third step. At half speed it
            // goes 2.5, 2, 1.5, 1, 0.5 and ends in the fifth.
            st.m_delayCountdown -= currentGameSpeed();
            step(EX_DELAY, st.m_delayCountdown < 1.0f ? 1 : 0);
        }
        // Lowered by one a pass whatever the game speed, and only while some transform is active,
        // since the return above comes first.
        if (l->m_immune != 0) {
            --l->m_immune;
        }
        if (ended == 0) {
            return;
        }
    }
}

// A result of 1 makes updateAll delete the laser. Transforms run first so that the movement uses
// this frame's speed and angle, and position and length are settled before the edge and player
// tests.
int32_t LaserLineInf::update() {
    runLaserTransformPasses(this, false);
    const float g = currentGameSpeed();
    if (m_length >= m_params.m_maxLength) {
        m_travelled += m_speed * g;
        m_pos += m_vel * g;
        // Travelled distance plus length is how far the tip has come. Past the range the tip is
        // held and the laser shortens from behind: range 300, length 100 and 250 travelled leave a
        // length of 50. m_maxLength must shrink with it, or the next update would take the growing
        // branch.
        if (m_params.m_range > 0.0f && m_travelled + m_length > m_params.m_range) {
            m_length = m_params.m_range - m_travelled;
            m_params.m_maxLength = m_length;
            if (m_length <= 0.0f) {
                return 1;
            }
        }
    } else {
        m_length = std::min(m_length + m_speed * g, m_params.m_maxLength);
    }
    if (m_graceTimer.cur > 0) {
        tickTimerDown(&m_graceTimer);
    }
    if (m_edgeTimer.cur > 0) {
        tickTimerDown(&m_edgeTimer);
    }
    // Only the two ends are tested, and either of them inside keeps the laser.
    if (m_graceTimer.cur < 1 && m_edgeTimer.cur < 1 && outsidePlayfield(m_pos, m_width) &&
        outsidePlayfield(pointAtTip(), m_width)) {
        return 1;
    }
    (void)collidePlayer(0);
    // Scaled after the player test, because a hit there may cut the laser and change its length.
    scaleLaserBody(&m_bodyVm, m_width, m_length);
    (void)runVm(&m_bodyVm);
    if (m_travelled == 0.0f) {
        (void)runVm(&m_startVm);
    }
    (void)runVm(&m_tipVm);
    tickTimer(&m_lifeTimer);
    return 0;
}

int32_t LaserLineInf::stepAccelerate() {
    LaserExState& st = m_exState;
    if (st.m_accelTimer.cur >= st.m_accelFrames) {
        return 1;
    }
    const float g = currentGameSpeed();
    // Both values are moved on because they serve different phases: m_speed drives the growth,
    // m_vel the travel.
    m_speed += st.m_accel * g;
    m_vel += st.m_accelVec * g;
    // The angle follows the velocity. When both parts are almost zero they give no usable
    // direction, so the last angle is kept.
    if (std::fabs(m_vel.x) > 0.0001f || std::fabs(m_vel.y) > 0.0001f) {
        m_angle = floatAtan2(m_vel.y, m_vel.x);
    }
    tickTimer(&st.m_accelTimer);
    return 0;
}

// The stop-and-turn of the line and curve lasers: slow down, turn, go on at the new speed.
int32_t stepLaserTurn(LaserDataInf* l, int32_t exSound) {
    LaserExState& st = l->m_exState;
    // m_speed stays untouched while slowing, so each frame is worked out from the full speed:
    // speed 6 with 30 slow frames gives 4 at frame 10. With 0 slow frames this block and its
    // division are skipped, and the turn comes in the first step.
    if (st.m_turnTimer.cur < st.m_turnSlowFrames) {
        const float t = st.m_turnTimer.curF;
        l->m_vel = laserDir(l->m_angle,
                            l->m_speed - t * l->m_speed / static_cast<float>(st.m_turnSlowFrames));
        tickTimer(&st.m_turnTimer);
    }
    // The turn comes in the step whose frame brings the timer to the slow frames.
    if (st.m_turnTimer.cur < st.m_turnSlowFrames) {
        return 0;
    }
    if (exSound >= 0) {
        playSePanned(l->m_pos.x, exSound);
    }
    st.m_turnCount += 1;
    l->m_angle += st.m_turnAngle;
    l->m_speed = st.m_turnSpeed;
    setTimer(&st.m_turnTimer, 0);
    l->m_vel = laserDir(l->m_angle, l->m_speed);
    // The timer was set back above, so the next step begins another slow-down, now from
    // m_turnSpeed, until the repeats are done. A repeat count of 0 still turns once.
    return st.m_turnCount >= st.m_turnRepeats ? 1 : 0;
}

int32_t LaserLineInf::stepTurn() {
    return stepLaserTurn(this, m_params.m_exSound);
}

int32_t LaserLineInf::bounceOffWalls() {
    const Vec3 tip = pointAtTip();
    // Only the tip is tested. A tip exactly on a wall gets past this return but crosses nothing
    // below, so the bounce stays active.
    if (tip.x > kPlayfieldLeft && tip.x < kPlayfieldRight && tip.y > 0.0f &&
        tip.y < kPlayfieldBottom) {
        return 0;
    }
    const LaserExState& st = m_exState;
    struct Wall {
        int32_t bit;
        bool crossed;
        bool vertical;
        float at;
    };
    const Wall walls[] = {{0x1, tip.y < 0.0f, false, 0.0f},
                          {0x2, tip.y > kPlayfieldBottom, false, kPlayfieldBottom},
                          {0x4, tip.x < kPlayfieldLeft, true, kPlayfieldLeft},
                          {0x8, tip.x > kPlayfieldRight, true, kPlayfieldRight}};
    bool matched = false;
    // A tip beyond a corner has crossed two walls and spawns one copy for each of them that is in
    // the mask.
    for (const Wall& w : walls) {
        if ((st.m_bounceMask & w.bit) == 0 || !w.crossed) {
            continue;
        }
        matched = true;
        // With bit 0x10 the wall still counts as hit, so the sound plays and the bounce ends, but
        // no copy is made.
        if ((st.m_bounceMask & 0x10) != 0) {
            continue;
        }
        LaserLineParamInf p = m_params;
        p.m_pos = crossing(m_pos, tip, w.vertical, w.at);
        // Off the top or bottom the angle changes sign. Off a side it is mirrored left to right:
        // angle 0, heading right, becomes -pi, heading left.
        p.m_angle = w.vertical ? wrapAngleValue(-m_angle - kPi) : -m_angle;
        p.m_speed = st.m_bounceSpeed;
        // A start distance left in place would make initialize move the copy away from the wall.
        p.m_distance = 0.0f;
        (void)spawnLaserFromLaser(LASER_LINE, &p);
    }
    if (!matched) {
        return 0;
    }
    if (m_params.m_exSound >= 0) {
        playSePanned(m_pos.x, m_params.m_exSound);
    }
    // This laser is not turned: it flies on through the wall. Ending the transform keeps it from
    // spawning a copy in each later frame that its tip is outside.
    return 1;
}

int32_t LaserLineInf::collidePlayer(int32_t grazeOnly) {
    // A laser of length 16 or less, or width 3 or less, neither hits nor grazes.
    if (!(m_length > 16.0f && m_width > 3.0f)) {
        return 0;
    }
    Vec3 origin = m_pos + m_angleSinCos.dir(m_angle, m_length / 10.0f);
    // The tested box leaves out a tenth at each end: a length of 200 is tested from 20 on, over
    // 160. Flag 0x2 tests the full length.
    float length = m_length * 4.0f / 5.0f;
    if ((m_params.m_flags & 0x2) != 0) {
        origin = m_pos;
        length = m_length;
    }
    // The box is narrower than the sprite: width 20 is tested as 10, width 48 as 48 - 32 = 16.
    const float width = m_width < 32.0f ? m_width / 2.0f : m_width - (m_width + 16.0f) / 2.0f;
    return collideLaserBox(this, origin, length, width, grazeOnly);
}

int32_t collideLaserBox(LaserDataInf* l, Vec3 origin, float length, float width,
                        int32_t grazeOnly) {
    // Result 1 cancels the laser in a 32 by 32 square round the player, 2 counts a graze, and
    // others do nothing. The result goes back to the caller as it came.
    const int32_t r = laserBoxTest(origin, length, width, l->m_angle, grazeOnly);
    if (r == 1) {
        const Vec3 player = playerPosition();
        (void)l->cancelInRect(&player, {32.0f, 32.0f}, 0.0f, 0, 1);
    } else if (r == 2) {
        grazeLaserLine(l);
    }
    return r;
}

// A graze every third frame of grazing, where the laser's line passes nearest the player.
void grazeLaserLine(LaserDataInf* l) {
    // The timer ticks only in this function, so frames without a graze do not count towards the
    // three. It starts at 0, so the first graze counts at once.
    if (l->m_grazeTimer.cur % 3 == 0) {
        const Vec3 player = playerPosition();
        // Found by crossing the laser's line with one through the player at right angles to it.
        Vec3 at;
        (void)intersectLines(&at.x, &at.y, l->m_pos, l->m_angle, player, l->m_angle + kPi / 2.0f);
        grazeBullet(&at);
    }
    tickTimer(&l->m_grazeTimer);
}

int32_t LaserLineInf::cancel(int32_t itemMode, int32_t respectImmunity) {
    if (immuneTo(respectImmunity)) {
        return 0;
    }
    const int32_t n = laserSamplesOf(this);
    forEachLaserSample(this,
                       [&](int32_t, Vec3 p) { laserCancelAt(m_type, m_colour, &p, itemMode); });
    // Only marked here, not freed: runTransforms and the manager's walks are still using the
    // object, and updateAll deletes it later.
    m_state = LASER_REMOVED;
    return n;
}

int32_t LaserStraightInf::cancelInArea(const LaserCutArea& area, int32_t itemMode,
                                       int32_t respectImmunity) {
    if (immuneTo(respectImmunity)) {
        return 0;
    }
    // Holds one byte for each sample along the laser, non-zero where it was cancelled. The marking
    // and the cut are separate steps, so cutAtMarks sees the whole pattern at once.
    std::vector<uint8_t> marks;
    const int32_t cancelled = markLaserSamples(this, area, itemMode, &marks);
    if (cancelled != 0) {
        cutAtMarks(marks, cancelled);
    }
    return cancelled;
}

void LaserLineInf::cutAtMarks(const std::vector<uint8_t>& marks, int32_t cancelled) {
    // The first run of unmarked samples stays this laser; later runs become new ones. Marks 1 1 0
    // 0 0 1 0 0 0 move the origin on by 32, leave a length of 48, and spawn a second laser of 48
    // whose origin lies 8 + 96 = 104 from the old one.
    const auto n = static_cast<int32_t>(marks.size());
    if (cancelled == n) {
        startDeferredDeletion();
        return;
    }
    // Kept because the sample numbers count from the old origin, while m_pos moves when leading
    // samples are cut.
    const Vec3 origin = m_pos;
    const float angle = m_angle;
    int32_t k = 0;
    while (k < n && marks[k] != 0) {
        ++k;
    }
    if (k > 0) {
        const float cut = kLaserSampleStep * static_cast<float>(k);
        m_pos += laserDir(m_angle, cut);
        m_length -= cut;
        if (m_length <= 24.0f) {
            startDeferredDeletion();
        }
        // With the maximum equal to the length the rest does not grow again but travels on.
        m_params.m_maxLength = m_length;
        // Not zero, which also ends the origin flare: the laser no longer begins where it was
        // shot.
        m_travelled = cut;
    }
    int32_t j = k;
    while (j < n && marks[j] == 0) {
        ++j;
    }
    if (j < n) {
        const float kept = kLaserSampleStep * static_cast<float>(j - k);
        // The maximum loses as much as the length does, so a growing laser keeps the growth it had
        // left: length 100 of 200 cut to 48 may still reach 148.
        m_params.m_maxLength -= m_length - kept;
        m_length = kept;
        if (m_length < 24.0f) {
            startDeferredDeletion();
        }
    }
    // The runs of uncancelled samples beyond become lasers of their own.
    forEachUnmarkedRun(marks, j, [&](int32_t i, int32_t end) {
        const float runLength = kLaserSampleStep * static_cast<float>(end - i);
        // One sample is 16 long, so a single one left between two cuts is dropped and a run needs
        // at least two.
        if (runLength > 24.0f) {
            LaserLineParamInf p = m_params;
            // At the run's first sample, as the samples lie: 8 + 16 i from the old origin.
            p.m_pos = origin + laserDir(angle, 8.0f + kLaserSampleStep * static_cast<float>(i));
            p.m_angle = angle;
            // Both lengths are the same, so that the piece starts at full length and travels from
            // its first update.
            p.m_maxLength = runLength;
            p.m_length = runLength;
            p.m_distance = 0.0f;
            (void)spawnLaserFromLaser(LASER_LINE, &p);
        }
    });
}

void LaserLineInf::draw() {
    drawLaserBody(&m_bodyVm, m_pos, m_angle);
    m_tipVm.m_basePos = pointAtTip();
    (void)drawVm(&m_tipVm);
    if (m_travelled == 0.0f) {
        m_startVm.m_basePos = m_pos;
        (void)drawVm(&m_startVm);
    }
}

// 2 when the circle overlaps the rectangle from the origin along the angle, half the width
// either side.
int32_t laserRectHitsCircle(const LaserDataInf* l, const Vec3* point, float radius) {
    const float dx = point->x - l->m_pos.x;
    const float dy = point->y - l->m_pos.y;
    float s;
    float c;
    floatSinCos(l->m_angle, &s, &c);
    // The point is turned into the laser's own axes, u along it and v across, and clamped to the
    // rectangle to find the nearest place on it. With length 100 and width 10, a point at u = 110,
    // v = 5 is nearest to (100, 5), 10 away.
    const float u = dx * c + dy * s;
    const float v = -dx * s + dy * c;
    const float nu = std::clamp(u, 0.0f, l->m_length);
    const float nv = std::clamp(v, -l->m_width / 2.0f, l->m_width / 2.0f);
    const float du = u - nu;
    const float dv = v - nv;
    // Compared as squares, which needs no root. A circle that just touches counts as a hit.
    return du * du + dv * dv <= radius * radius ? 2 : 0;
}

// Segments of 16 inside the manager's last cancel rectangle, counted into the manager.
int32_t sweepLaserSegments(const LaserDataInf* l) {
    // The centre and size are those LaserManagerInf::cancelInRect stored last. Nothing is
    // cancelled here, the samples are only counted.
    const Vec3 c = g_laserManager->m_cancelCentre;
    const Vec2 size = {g_laserManager->m_cancelSize.x, g_laserManager->m_cancelSize.y};
    int32_t inside = 0;
    forEachLaserSample(
        l, [&](int32_t, Vec3 p) { inside += insideRotatedRect(p, &c, size, 0.0f) ? 1 : 0; });
    g_laserManager->m_sweepCount += inside;
    return inside;
}

std::unique_ptr<LaserDataInf> LaserLineInf::clone() const {
    auto copy = std::make_unique<LaserLineInf>();
    static_cast<LaserDataInf&>(*copy) = *this;
    // The assignment above copied the list node too. The copy is in no list, so its links must not
    // point at the live laser's neighbours.
    copy->m_link = {};
    copy->m_params = m_params;
    copyLaserVm(&copy->m_bodyVm, m_bodyVm);
    copyLaserVm(&copy->m_startVm, m_startVm);
    copyLaserVm(&copy->m_tipVm, m_tipVm);
    return copy;
}
