// The curve laser: a trail of nodes, node i showing where the head was i frames earlier along
// a path of time pieces; drawn as one strip, cut by cancels into shorter trails.
#include <algorithm>
#include <bit>
#include <cmath>
#include <span>

#include "anm/anm_draw.h"
#include "anm/anm_file.h"
#include "core/app/system.h"
#include "core/maths/maths.h"
#include "core/maths/numeric.h"
#include "core/sound/sound.h"
#include "game/laser/laser_kinds.h"
#include "game/player/player.h"

namespace {

constexpr int32_t kCurveBodyScriptType1 = 322;
constexpr int32_t kCurveBodyScriptBase = 142;
constexpr int32_t kHeadScript = 56;
constexpr float kOpenEnd = 999999.0f;
constexpr uint32_t kExFreeze = 0x10000000;
// A cursor past the list: copies made by cuts run no transforms.
constexpr int32_t kNoTransforms = 99;
constexpr int32_t kMaxStarts = 64;
// Pieces one laser may hold: a list that jumps back over its piece entries stops adding.
constexpr int32_t kMaxPieces = 64;
// Whole frames a turning piece is stepped through at most: no clock counting up from a piece's
// start gets this far (a float clock stops gaining whole frames at 2^24), so only an age that
// data hands a piece is held here, and a trail circling for ever keeps circling.
constexpr int32_t kMaxTurnFrames = 1 << 24;

float length2(Vec3 v) {
    return std::sqrt(v.x * v.x + v.y * v.y);
}

// The first piece whose time span holds the age, or null.
const CurvePieceInf* pieceAt(const CurvePieceInf* p, float age) {
    for (; p != nullptr; p = p->m_next) {
        // Spans are half open, so an age on a border belongs to the later piece: with [0, 60) and
        // [60, 90), age 60 is in the second.
        if (p->m_startTime <= age && age < p->m_endTime) {
            return p;
        }
    }
    return nullptr;
}

// Whether the walk was stepped on this motion: what the steps read, bit for bit.
bool walkedOn(const CurveWalk& w, const CurvePieceInf& p) {
    // A negative frame count fails at once and so marks a walk not yet started. Comparing bits
    // keeps 0 and -0 apart and lets a value that is not a number match itself. The start time is
    // left out because the steps depend on frames since the start, not on the clock. A new input
    // to the steps in turningHead must be added here and in startWalk, or a stale walk would be
    // carried on.
    return w.m_frames >= 0 && std::bit_cast<uint32_t>(p.m_startPos.x) == w.m_fromPos[0] &&
           std::bit_cast<uint32_t>(p.m_startPos.y) == w.m_fromPos[1] &&
           std::bit_cast<uint32_t>(p.m_startPos.z) == w.m_fromPos[2] &&
           std::bit_cast<uint32_t>(p.m_angle) == w.m_fromAngle &&
           std::bit_cast<uint32_t>(p.m_speed) == w.m_fromSpeed &&
           std::bit_cast<uint32_t>(p.m_accel) == w.m_accel &&
           std::bit_cast<uint32_t>(p.m_turn) == w.m_turn;
}

// The head at the piece's start, no frame stepped.
void startWalk(const CurvePieceInf& p, CurveWalk* w) {
    w->m_fromPos[0] = std::bit_cast<uint32_t>(p.m_startPos.x);
    w->m_fromPos[1] = std::bit_cast<uint32_t>(p.m_startPos.y);
    w->m_fromPos[2] = std::bit_cast<uint32_t>(p.m_startPos.z);
    w->m_fromAngle = std::bit_cast<uint32_t>(p.m_angle);
    w->m_fromSpeed = std::bit_cast<uint32_t>(p.m_speed);
    w->m_accel = std::bit_cast<uint32_t>(p.m_accel);
    w->m_turn = std::bit_cast<uint32_t>(p.m_turn);
    w->m_frames = 0;
    w->m_pos = p.m_startPos;
    w->m_angle = p.m_angle;
    w->m_speed = p.m_speed;
}

// The turning head at t frames into its piece: whole frames stepped one at a time (on from the
// walk when it stands at or before them on this motion, else from the start), then the part of
// a frame. Carried or not, every frame is the same three steps in the same order, so the head
// is the same bit for bit.
CurvePointInf turningHead(const CurvePieceInf& p, float t, CurveWalk* w) {
    const float whole = std::floor(t);
    const int32_t frames = std::clamp(floatToInt(whole), 0, kMaxTurnFrames);
    // The clock can go back, as when dropLeading moves the head down the trail. Steps are not
    // undone, so the walk then starts again; otherwise just the new frames are stepped.
    if (!walkedOn(*w, p) || w->m_frames > frames) {
        startWalk(p, w);
    }
    Vec3 pos = w->m_pos;
    float angle = w->m_angle;
    float speed = w->m_speed;
    for (int32_t k = w->m_frames; k < frames; ++k) {
        // The position moves with the old heading and speed before those change.
        // evalCurveNodeCurved undoes such a step, so the two have to change together.
        pos += laserDir(angle, speed);
        angle = wrapAngleValue(angle + p.m_turn);
        speed += p.m_accel;
    }
    // Saved at the whole frame, before the fraction is added, so that the next call goes on from a
    // true step. At t = 7.25 the walk stands at 7 and the result lies a quarter of the next step
    // further.
    w->m_frames = frames;
    w->m_pos = pos;
    w->m_angle = angle;
    w->m_speed = speed;
    CurvePointInf out{pos, speed, angle};
    out.pos += laserDir(angle, speed * (t - whole));
    return out;
}

} // namespace

CurvePointInf evalCurvePathFirst(const CurvePieceInf& p, float age) {
    // A walk of its own makes a turning piece step from its start and leaves the head's carried
    // walk alone, which suits single questions such as where a piece ends.
    CurveWalk fresh;
    return evalCurvePathFirst(p, age, &fresh);
}

CurvePointInf evalCurvePathFirst(const CurvePieceInf& p, float age, CurveWalk* walk) {
    const float t = age - p.m_startTime;
    CurvePointInf out;
    switch (p.m_motion) {
    case 0:
        out.pos = p.m_startPos + p.m_dir * (t * p.m_speed);
        out.speed = p.m_speed;
        out.angle = p.m_angle;
        break;
    case 1:
        // A turn below -990 is a marker, not an angle: the piece gains speed along m_dir.
        // Otherwise m_turn is the heading, and m_accel the speed, of a second velocity added to
        // the first.
        if (p.m_turn < -990.0f) {
            const float h = 2.0f * p.m_speed + t * p.m_accel;
            // The closed form of a sum of t + 1 growing steps: with speed 2, gain 1 and t = 3, h
            // is 7 and 7 * 4 / 2 = 14, the same as 2 + 3 + 4 + 5.
            out.pos = p.m_startPos + p.m_dir * (h * (t + 1.0f) / 2.0f);
            out.speed = p.m_speed + t * p.m_accel;
            out.angle = p.m_angle;
        } else {
            const Vec3 v = laserDir(p.m_angle, p.m_speed) + laserDir(p.m_turn, p.m_accel);
            out.pos = p.m_startPos + v * t;
            out.pos.z = p.m_startPos.z;
            out.speed = length2(v);
            out.angle = floatAtan2(v.y, v.x);
        }
        break;
    default:
        out = turningHead(p, t, walk);
        break;
    }
    return out;
}

namespace {

// The node behind prev on a turning or accelerating piece.
[[gnu::noinline]] CurvePointInf evalCurveNodeCurved(const CurvePieceInf& p,
                                                    const CurvePointInf& prev, float age) {
    CurvePointInf out;
    switch (p.m_motion) {
    case 1:
        if (p.m_turn < -990.0f) {
            out.pos = prev.pos - p.m_dir * (prev.speed - p.m_accel);
            out.speed = p.m_speed - p.m_accel;
            out.angle = prev.angle;
        } else {
            const Vec3 v = laserDir(prev.angle, -prev.speed) + laserDir(p.m_turn, -p.m_accel);
            out.pos = prev.pos + v;
            out.speed = length2(v);
            out.angle = floatAtan2(v.y, v.x);
        }
        break;
    default: {
        // Undoes one turning step across a whole-frame border. For age 7.25 the node before stands
        // at 8.25: a quarter step back along its heading reaches frame 8, then heading and speed
        // drop to the earlier frame's and three quarters of that step are taken back. The fraction
        // of the age can stand for the fraction of piece time because appendPiece starts its
        // pieces on whole frames.
        const float f = age - std::floor(age);
        out.pos = prev.pos - laserDir(prev.angle, prev.speed * f);
        out.speed = prev.speed - p.m_accel;
        out.angle = wrapAngleValue(prev.angle - p.m_turn);
        out.pos = out.pos - laserDir(out.angle, out.speed * (1.0f - f));
        break;
    }
    }
    return out;
}

// A straight piece, the common one, in place: the trail's walk steps every node each frame.
[[gnu::always_inline]] inline CurvePointInf curveNodeBehind(const CurvePieceInf& p,
                                                            const CurvePointInf& prev, float age) {
    if (p.m_motion != 0) {
        return evalCurveNodeCurved(p, prev, age);
    }
    CurvePointInf out;
    out.pos = prev.pos - p.m_dir * p.m_speed;
    out.speed = p.m_speed;
    out.angle = p.m_angle;
    return out;
}

} // namespace

CurvePointInf evalCurvePathNode(const CurvePieceInf& p, const CurvePointInf& prev, float age) {
    return curveNodeBehind(p, prev, age);
}

LaserCurveInf::~LaserCurveInf() = default;

void LaserCurveInf::freePieces() {
    // Unlinked first: m_path is a member and outlives the pieces, so its pointer would dangle once
    // the vector frees them.
    m_path.m_next = nullptr;
    m_ownedPieces.clear();
}

CurvePieceInf* LaserCurveInf::newPiece(const CurvePieceInf& from) {
    // Pieces are held by pointer, so growth of the vector does not move them and the m_next and
    // m_prevPiece links stay valid. The vector owns them; the links own nothing.
    m_ownedPieces.push_back(std::make_unique<CurvePieceInf>(from));
    return m_ownedPieces.back().get();
}

void LaserCurveInf::release() {
    freePieces();
    m_nodes.clear();
    m_vertices.clear();
    // Makes draw lay out colours and texture coordinates afresh, as the vertices that held them
    // are gone.
    m_laidOutNodes = -1;
    m_nodeCount = 0;
}

int32_t LaserCurveInf::initialize(const void* params) {
    m_params = *static_cast<const LaserCurveParamInf*>(params);
    // The pieces belong to the caller, for a cut trail to the laser it was cut from, so they are
    // read during this call and the stored pointer is cleared.
    const CurvePieceInf* pieces = m_params.m_pieces;
    m_params.m_pieces = nullptr;
    m_type = m_params.m_type;
    m_colour = m_params.m_colour;
    m_state = LASER_ACTIVE;
    m_kind = LASER_CURVE;
    // Node counts and clocks come from the script: a trail of none, or a clock that is not a
    // number, makes no laser; the trail holds at most 256 nodes.
    if (m_params.m_nodeCount < 1 || !std::isfinite(m_params.m_clock) ||
        bulletTypeRow(m_type) == nullptr || m_colour < 0 || m_colour >= kBulletColourCount) {
        // A refused laser also returns 0, so the state is what tells it apart from a started one.
        m_state = LASER_REMOVED;
        return 0;
    }
    m_nodeCount = std::min(m_params.m_nodeCount, kCurveMaxNodes);
    m_params.m_nodeCount = m_nodeCount;
    const int32_t body = m_type == 1 ? kCurveBodyScriptType1 : m_type + kCurveBodyScriptBase;
    if (startLaserVm(&m_bodyVm, body, curveLaserImages(this))) {
        interruptVm(&m_bodyVm, 2);
        (void)runVm(&m_bodyVm);
        setFlagField(&m_bodyVm.m_drawFlags, DRAW_BLEND_SHIFT, 4, 1);
        setFlagField(&m_bodyVm.m_drawFlags, DRAW_ANCHOR_Y_SHIFT, 2, 2);
        setFlagField(&m_bodyVm.m_drawFlags, DRAW_RENDER_TYPE_SHIFT, 5, 1);
    }
    if (startLaserVm(&m_headVm, kHeadScript + m_colour)) {
        (void)runVm(&m_headVm);
        interruptVm(&m_headVm, 2);
        (void)runVm(&m_headVm);
        setFlagField(&m_headVm.m_drawFlags, DRAW_BLEND_SHIFT, 4, 1);
        setFlagField(&m_headVm.m_drawFlags, DRAW_RENDER_TYPE_SHIFT, 5, 1);
    }
    // Two vertices a node, one for each edge of the strip. Cuts lower m_nodeCount without
    // shrinking the vector, and draw then uses its leading part.
    m_vertices.assign(static_cast<size_t>(2 * m_nodeCount), AnmVertex2D{});
    m_laidOutNodes = -1;
    m_nodes.assign(static_cast<size_t>(m_nodeCount), CurveNodeInf{});
    // The start distance is folded into the position and cleared, because cutByRect copies
    // m_params for its new trails and would otherwise shift them a second time.
    if (m_params.m_distance != 0.0f) {
        m_params.m_pos += laserDir(m_params.m_angle, m_params.m_distance);
        m_params.m_distance = 0.0f;
    }
    m_pos = m_params.m_pos;
    m_width = m_params.m_width;
    m_angle = m_params.m_angle;
    m_speed = m_params.m_speed;
    m_vel = laserDir(m_angle, m_speed);
    for (CurveNodeInf& n : m_nodes) {
        n.m_pos = m_pos;
        n.m_angle = m_angle;
        n.m_segLen = m_speed;
    }
    // The clock is the head's age. A trail split off by a cut begins with the age its first node
    // already had, not at 0.
    m_lifeTimer.curF = m_params.m_clock;
    m_lifeTimer.cur = floatToInt(std::floor(m_params.m_clock));
    m_lifeTimer.prev = m_lifeTimer.cur;
    if (pieces == nullptr) {
        m_path = CurvePieceInf{};
        m_path.m_endTime = kOpenEnd;
        m_path.m_startPos = m_pos;
        m_path.m_dir = laserDir(m_angle, 1.0f);
        m_path.m_angle = m_angle;
        m_path.m_speed = m_speed;
        m_exIndex = m_params.m_exStart;
    } else {
        // The path is copied piece by piece, so a trail flies on after the laser it was cut from
        // frees its own. The first piece lives in m_path, the others in m_ownedPieces.
        m_path = *pieces;
        m_path.m_prevPiece = nullptr;
        CurvePieceInf* tail = &m_path;
        for (const CurvePieceInf* p = pieces->m_next; p != nullptr; p = p->m_next) {
            CurvePieceInf* copy = newPiece(*p);
            copy->m_prevPiece = tail;
            copy->m_next = nullptr;
            tail->m_next = copy;
            tail = copy;
        }
        tail->m_next = nullptr;
        m_exIndex = kNoTransforms;
    }
    evaluateNodes();
    setTimer(&m_graceTimer, 30);
    if (m_params.m_shootSound >= 0) {
        playSePanned(m_pos.x, m_params.m_shootSound);
    }
    setTimer(&m_grazeTimer, 0);
    return 0;
}

void LaserCurveInf::evaluateNodes() {
    // The special case has to place nodes as the loop below would, so a change to one needs the
    // same change in the other.
    if (m_path.m_next == nullptr && m_path.m_motion == 0) {
        evaluateStraightNodes();
        return;
    }
    const float clock = m_lifeTimer.curF;
    bool havePrev = false;
    CurvePointInf prev;
    for (int32_t i = 0; i < m_nodeCount; ++i) {
        CurveNodeInf& n = m_nodes[i];
        const float a = clock - static_cast<float>(i);
        CurvePointInf pt;
        // A negative age means the node has not left yet, so it waits at the spawn point. With the
        // clock at 2.5, nodes 0 to 2 have ages 2.5, 1.5 and 0.5, while node 3 and those after it
        // wait.
        if (a < 0.0f) {
            pt = {m_params.m_pos, m_params.m_speed, m_params.m_angle};
        } else if (const CurvePieceInf* p = pieceAt(&m_path, a)) {
            // Only the head is worked out from the piece's start; a later node steps back from the
            // one before, using the piece that holds its own age. That is why one carried walk is
            // enough.
            pt = havePrev ? curveNodeBehind(*p, prev, a) : evalCurvePathFirst(*p, a, &m_headWalk);
        } else {
            pt = {n.m_pos, n.m_segLen, n.m_angle};
        }
        n.m_pos = pt.pos;
        n.m_segLen = pt.speed;
        n.m_angle = pt.angle;
        prev = pt;
        havePrev = a >= 0.0f;
    }
}

// The path of one straight piece, as most trails fly: each node one step behind the one before,
// the step worked out once, and what every node reads held outside the nodes it writes.
void LaserCurveInf::evaluateStraightNodes() {
    const CurvePieceInf& p = m_path;
    const float clock = m_lifeTimer.curF;
    const Vec3 step = p.m_dir * p.m_speed;
    const float start = p.m_startTime;
    const float end = p.m_endTime;
    const float speed = p.m_speed;
    const float angle = p.m_angle;
    const Vec3 origin = m_params.m_pos;
    const float originSpeed = m_params.m_speed;
    const float originAngle = m_params.m_angle;
    const int32_t count = m_nodeCount;
    CurveNodeInf* nodes = m_nodes.data();
    bool havePrev = false;
    Vec3 prev;
    for (int32_t i = 0; i < count; ++i) {
        CurveNodeInf& n = nodes[i];
        const float a = clock - static_cast<float>(i);
        if (a < 0.0f) {
            n.m_pos = origin;
            n.m_segLen = originSpeed;
            n.m_angle = originAngle;
            prev = origin;
            havePrev = false;
            continue;
        }
        // An age outside the piece leaves the node in its old place, and the next node still steps
        // from there.
        Vec3 pos = n.m_pos;
        if (start <= a && a < end) {
            if (havePrev) {
                pos = prev - step;
                n.m_segLen = speed;
                n.m_angle = angle;
            } else {
                const CurvePointInf first = evalCurvePathFirst(p, a);
                pos = first.pos;
                n.m_segLen = first.speed;
                n.m_angle = first.angle;
            }
            n.m_pos = pos;
        }
        prev = pos;
        havePrev = a >= 0.0f;
    }
}

void LaserCurveInf::appendPiece(int32_t motion, const EtExInf& e) {
    CurvePieceInf* last = &m_path;
    int32_t count = 1;
    while (last->m_next != nullptr) {
        last = last->m_next;
        ++count;
    }
    // Room for two is asked for up front, as a change of limited length adds two pieces. m_path
    // counts as the first: at 62 pieces a change still fits, at 63 it is dropped.
    if (count + 2 > kMaxPieces) {
        return;
    }
    const float s = static_cast<float>(e.m_iArg[1]);
    CurvePieceInf* piece = appendPieceAfter(last, s, motion);
    // Set before the straight piece is added, because appendPieceAfter works out where this one
    // ends and needs its gain and turn for that. An entry starting at 60 and lasting 30 gives the
    // spans [60, 90) and [90, kOpenEnd).
    piece->m_accel = e.m_fArg[0];
    piece->m_turn = e.m_fArg[1];
    // A change of limited length is followed by a straight flight.
    if (e.m_iArg[0] >= 0) {
        (void)appendPieceAfter(piece, s + static_cast<float>(e.m_iArg[0]), 0);
    }
}

CurvePieceInf* LaserCurveInf::appendPieceAfter(CurvePieceInf* last, float start, int32_t motion) {
    last->m_endTime = start;
    // The closed piece is evaluated exactly at its end, so that place, heading and speed carry
    // over the join. pieceAt would no longer match it at this age, hence the direct call.
    const CurvePointInf at = evalCurvePathFirst(*last, start);
    CurvePieceInf* piece = newPiece({});
    piece->m_prevPiece = last;
    piece->m_startTime = start;
    piece->m_endTime = kOpenEnd;
    piece->m_motion = motion;
    piece->m_startPos = at.pos;
    piece->m_angle = at.angle;
    piece->m_speed = at.speed;
    piece->m_dir = laserDir(at.angle, 1.0f);
    last->m_next = piece;
    return piece;
}

void LaserCurveInf::runTransforms() {
    LaserExState& st = m_exState;
    // Bounds the starts in one call, so that a list jumping back on itself cannot hold up the
    // frame.
    for (int32_t started = 0; started < kMaxStarts; ++started) {
        if (m_exIndex < 0 || m_exIndex >= kEtExCount) {
            return;
        }
        const int32_t index = m_exIndex;
        EtExInf& e = m_params.m_ex[index];
        // An entry that is not asynchronous waits until nothing is active; an asynchronous one
        // waits only while its own kind is. The cursor stays put, so the next call tries the same
        // entry.
        if (e.m_type == EX_NONE || (e.m_async == 0 && m_exActive != 0) ||
            (m_exActive & e.m_type) != 0) {
            return;
        }
        const int32_t* i = e.m_iArg;
        // Moved on before the entry starts, so that a case below can still overwrite it: a shot
        // skips its second entry, or puts the cursor back when there is none.
        m_exIndex += 1;
        if (startLaserEntry(this, e, &m_bodyVm, curveLaserImages(this))) {
            continue;
        }
        switch (e.m_type) {
        case EX_ACCEL:
            appendPiece(1, e);
            break;
        case EX_ANGULAR:
            appendPiece(2, e);
            break;
        case EX_OFFSCREEN:
            st.m_holdCountdown = static_cast<float>(i[0]);
            m_exActive |= EX_OFFSCREEN;
            break;
        case EX_SHOOT:
            if (index + 1 >= kEtExCount) {
                m_exIndex = index;
                return;
            }
            m_exIndex = index + 2;
            laserShoot(this, m_params.m_ex, index, {m_pos.x, m_pos.y, 0.0f});
            // Here the second entry asks for the laser to be spent on the shot: every third node
            // leaves its effect, then the trail is removed.
            if (m_params.m_ex[index + 1].m_iArg[2] != 0) {
                for (int32_t n = 0; n < m_nodeCount; n += 3) {
                    curveCancelAt(m_colour, &m_nodes[n].m_pos, 0);
                }
                m_state = LASER_REMOVED;
            }
            break;
        // Bit 0 sets or clears the freeze. update skips evaluateNodes meanwhile but the clock goes
        // on, so released nodes jump to where the path has them by then.
        case kExFreeze:
            m_listFlags = (i[0] & 1) != 0 ? m_listFlags | LASER_NODES_FROZEN
                                          : m_listFlags & ~LASER_NODES_FROZEN;
            break;
        case EX_DELAY:
            if (i[0] >= 1) {
                st.m_delayCountdown = static_cast<float>(i[0]);
                m_exActive |= EX_DELAY;
            }
            break;
        default:
            break;
        }
    }
}

int32_t LaserCurveInf::update() {
    // The order matters: transforms may add pieces, the nodes are then placed on the path, and the
    // field test and collision read those places. The clock ticks last, so the starting clock gets
    // a frame of its own.
    runLaserTransformPasses(this, true);
    if ((m_listFlags & LASER_NODES_FROZEN) == 0) {
        evaluateNodes();
    }
    // The trail must lie wholly outside, each node with the full width as margin. The 30 frames of
    // grace let a laser start outside the field and fly in; an active EX_OFFSCREEN holds the test
    // back too.
    if (m_graceTimer.cur < 1 && (m_exActive & EX_OFFSCREEN) == 0) {
        const bool allOutside = std::all_of(
            m_nodes.begin(), m_nodes.begin() + m_nodeCount,
            [this](const CurveNodeInf& n) { return outsidePlayfield(n.m_pos, m_width); });
        if (allOutside) {
            return 1;
        }
    } else if (m_graceTimer.cur > 0) {
        tickTimerDown(&m_graceTimer);
    }
    (void)collidePlayer(0);
    (void)runVm(&m_bodyVm);
    (void)runVm(&m_headVm);
    tickTimer(&m_lifeTimer);
    return 0;
}

int32_t LaserCurveInf::collidePlayer(int32_t grazeOnly) {
    float c = 0.0f;
    int32_t result = 0;
    bool grazed = false;
    Vec3 grazeAt;
    const bool grazeFrame = m_grazeTimer.cur % 3 == 0;
    // A straight stretch shares one angle: its sine and cosine are kept for the next node.
    SinCosKeep keep;
    // A hit cuts the trail: the count is read again after each node tested.
    for (int32_t i = 0;; ++i) {
        // Nodes short of 16 units from the head only add up their lengths.
        const int32_t count = m_nodeCount;
        const CurveNodeInf* nodes = m_nodes.data();
        for (; i + 1 < count; ++i) {
            // c carries over between nodes, so once 16 units are reached the following nodes are
            // tested as well. With lengths of 6 the first one tested is node 2, where c is 18. The
            // last node is not tested.
            c += nodes[i].m_segLen;
            if (!(c < 16.0f)) {
                break;
            }
        }
        if (i + 1 >= count) {
            break;
        }
        const CurveNodeInf n = nodes[i];
        const Vec3 start = n.m_pos + keep.dir(n.m_angle, n.m_segLen / 2.0f);
        const int32_t r = laserBoxTest(start, n.m_segLen, m_width / 2.0f, n.m_angle, grazeOnly);
        if (r == 1) {
            result = 1;
            // The square reaches 16 to each side of the player. An item mode of 0 is passed, and a
            // laser that immuneTo reports as immune keeps its nodes.
            const Vec3 player = playerPosition();
            (void)cancelInRect(&player, {32.0f, 32.0f}, 0.0f, 0, 1);
        } else if (r == 2 && !grazed && grazeFrame) {
            grazed = true;
            grazeAt = start;
            result = std::max(result, 2);
        }
    }
    if (grazed) {
        grazeBullet(&grazeAt);
    }
    tickTimer(&m_grazeTimer);
    return result;
}

void LaserCurveInf::draw() {
    const int32_t n = m_nodeCount;
    if (n < 1) {
        return;
    }
    float vTop = 0.0f;
    float vBottom = 1.0f;
    const AnmFileInf* file = g_laserManager->m_laserAnm;
    const int32_t image = m_bodyVm.m_spriteIndex;
    if (file != nullptr && file->m_sprites && image >= 0 && image < file->m_spriteCount) {
        vTop = file->m_sprites[image].vTop;
        vBottom = file->m_sprites[image].vBottom;
    }
    const float ox = g_playfieldOrigin.x;
    const float oy = g_playfieldOrigin.y;
    const float halfWidth = m_width / 2.0f;
    float prevSide = 0.0f;
    // Nodes of a straight stretch share their angle: its sine and cosine are kept for the next
    // node (by the angle's bits, so that -0 and 0 stay apart).
    uint32_t sinCosBits = 0;
    // Zero bits stand for angle 0, whose sine and cosine are the values set here, so the first
    // node needs no special case.
    float sn = 0.0f;
    float cs = 1.0f;
    for (int32_t i = 0; i < n; ++i) {
        const CurveNodeInf& node = m_nodes[i];
        const float side = wrapAngleInRange(node.m_angle + kPi / 2.0f);
        // Inner nodes use the mean of two normals, so the strip bends evenly. Halving the wrapped
        // difference keeps the mean on the short side: from 3.0 to -3.0 the difference of -6.0
        // wraps to about 0.28 and gives 3.14, where a plain mean would give 0.
        const float a =
            i == 0 ? side : wrapAngleInRange(prevSide + wrapAngleInRange(side - prevSide) / 2.0f);
        prevSide = side;
        if (const auto bits = std::bit_cast<uint32_t>(a); bits != sinCosBits) {
            floatSinCos(a, &sn, &cs);
            sinCosBits = bits;
        }
        const Vec3 off{cs * halfWidth, sn * halfWidth, 0.0f};
        AnmVertex2D& v0 = m_vertices[2 * i];
        AnmVertex2D& v1 = m_vertices[2 * i + 1];
        v0.x = node.m_pos.x + off.x + ox;
        v0.y = node.m_pos.y + off.y + oy;
        v1.x = node.m_pos.x - off.x + ox;
        v1.y = node.m_pos.y - off.y + oy;
    }
    const auto top = std::bit_cast<uint32_t>(vTop);
    const auto bottom = std::bit_cast<uint32_t>(vBottom);
    // Positions are written on each draw, but colour and texture coordinates only when the node
    // count or the image changes. After a cut u is spread again, from 0 at the head to 1 at the
    // tail, so the image still covers the whole trail.
    if (n != m_laidOutNodes || top != m_laidOutTop || bottom != m_laidOutBottom) {
        for (int32_t i = 0; i < n; ++i) {
            const float u = n > 1 ? static_cast<float>(i) / static_cast<float>(n - 1) : 0.0f;
            for (AnmVertex2D* v : {&m_vertices[2 * i], &m_vertices[2 * i + 1]}) {
                v->z = 0.0f;
                v->rhw = 1.0f;
                v->diffuse = 0xffffffffu;
                v->u = u;
            }
            m_vertices[2 * i].v = vTop;
            m_vertices[2 * i + 1].v = vBottom;
        }
        m_laidOutNodes = n;
        m_laidOutTop = top;
        m_laidOutBottom = bottom;
    }
    if (n > 1) {
        const auto bytes = std::as_bytes(std::span(m_vertices.data(), static_cast<size_t>(2 * n)));
        (void)drawVmStrip(&m_bodyVm, {reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()},
                          2 * n);
    }
    // Nodes that have not left yet sit at the spawn point, so while the clock is this low the last
    // node marks where the trail comes out, and the sprite is drawn there.
    if (m_lifeTimer.cur <= n) {
        m_headVm.m_basePos = m_nodes[n - 1].m_pos;
        (void)drawVm(&m_headVm);
    }
}

int32_t LaserCurveInf::markNodes(const LaserCutArea& area, int32_t itemMode,
                                 std::vector<uint8_t>* marks) {
    const int32_t n = m_nodeCount;
    marks->assign(static_cast<size_t>(n), 0);
    int32_t marked = 0;
    for (int32_t i = 0; i < n; ++i) {
        if (area.contains(m_nodes[i].m_pos)) {
            (*marks)[i] = 1;
            ++marked;
        }
    }
    // Every tenth node marked leaves the effect and the item.
    for (int32_t i = 0; i < n; i += 10) {
        // Fixed positions are looked at, not every tenth of the marked ones: marking nodes 8 to 21
        // leaves effects at 10 and 20, marking 12 to 18 leaves none.
        if ((*marks)[i] != 0) {
            curveCancelAt(m_colour, &m_nodes[i].m_pos, itemMode);
        }
    }
    if (marked == n) {
        startDeferredDeletion();
    }
    return marked;
}

void LaserCurveInf::dropLeading(int32_t k) {
    std::copy(m_nodes.begin() + k, m_nodes.begin() + m_nodeCount, m_nodes.begin());
    const float g = currentGameSpeed();
    // The clock goes back with the cut, or evaluateNodes would put the new head where the old one
    // was. At normal speed a clock of 50 with 5 nodes dropped becomes 45, the age node 5 had.
    m_lifeTimer.curF -= static_cast<float>(k) * (g != 1.0f ? g : 1.0f);
    m_lifeTimer.cur = floatToInt(std::floor(m_lifeTimer.curF));
    m_nodeCount -= k;
}

int32_t LaserCurveInf::cancel(int32_t, int32_t respectImmunity) {
    if (immuneTo(respectImmunity)) {
        return 0;
    }
    // Effects lie closer together than in markNodes: 10 nodes leave them at 0, 3, 6 and 9. The
    // value returned counts nodes, not effects.
    for (int32_t i = 0; i < m_nodeCount; i += 3) {
        curveCancelAt(m_colour, &m_nodes[i].m_pos, 0);
    }
    m_state = LASER_REMOVED;
    return m_nodeCount;
}

int32_t LaserCurveInf::cancelInCircle(const Vec3* centre, float radius, int32_t itemMode,
                                      int32_t respectImmunity) {
    return cancelInArea(LaserCutArea::circle(centre, radius), itemMode, respectImmunity);
}

int32_t LaserCurveInf::cancelInRect(const Vec3* centre, Vec2 size, float angle, int32_t itemMode,
                                    int32_t respectImmunity) {
    return cancelInArea(LaserCutArea::rectangle(centre, size, angle), itemMode, respectImmunity);
}

int32_t LaserCurveInf::cancelInArea(const LaserCutArea& area, int32_t itemMode,
                                    int32_t respectImmunity) {
    if (immuneTo(respectImmunity)) {
        return 0;
    }
    const int32_t n = m_nodeCount;
    std::vector<uint8_t> marks;
    const int32_t marked = markNodes(area, itemMode, &marks);
    // Past this point at least one mark is set and one is clear. The searches without a bound, the
    // one for k here and the first in cutByCircle, depend on that.
    if (marked == 0 || marked == n) {
        return marked;
    }
    int32_t k = 0;
    while (marks[k] != 0) {
        ++k;
    }
    if (area.rect) {
        cutByRect(marks, k);
    } else {
        cutByCircle(marks, k);
    }
    return marked;
}

void LaserCurveInf::cutByCircle(const std::vector<uint8_t>& marks, int32_t k) {
    const auto n = static_cast<int32_t>(marks.size());
    if (k > 0) {
        dropLeading(k);
        return;
    }
    int32_t m = 0;
    while (marks[m] == 0) {
        ++m;
    }
    int32_t r = m;
    while (r < n && marks[r] != 0) {
        ++r;
    }
    if (r < n) {
        std::copy(m_nodes.begin() + r, m_nodes.begin() + n, m_nodes.begin());
        m_nodeCount = n - r;
    } else {
        // The marked run reaches the tail, so shortening the trail is enough; the head and its
        // clock stay as they are.
        m_nodeCount = m;
    }
}

void LaserCurveInf::cutByRect(const std::vector<uint8_t>& marks, int32_t k) {
    const auto n = static_cast<int32_t>(marks.size());
    // m ends the first unmarked run, the part this laser keeps. For marks 1 1 0 0 0 0 0 1 0 0 0 0,
    // k is 2 and m is 7: nodes 8 to 11 become a new trail and this one keeps 5.
    int32_t m = k;
    while (m < n && marks[m] == 0) {
        ++m;
    }
    // Every later run of more than 3 nodes flies on as a trail of its own.
    const float clock = m_lifeTimer.curF;
    forEachUnmarkedRun(marks, m, [&](int32_t i, int32_t end) {
        if (end - i > 3) {
            LaserCurveParamInf p = m_params;
            p.m_nodeCount = end - i;
            p.m_shootSound = -1;
            p.m_pieces = &m_path;
            // i counts from the old head, so the clock is the one read before dropLeading lowers
            // it: at 50, a run starting at node 8 gets 42.
            p.m_clock = clock - static_cast<float>(i);
            (void)spawnLaserFromLaser(LASER_CURVE, &p);
        }
    });
    if (k > 0) {
        dropLeading(k);
    }
    m_nodeCount = m - k;
    // The kept part meets the same limit as the runs above: fewer than 4 nodes do not fly on.
    if (m_nodeCount < 4) {
        startDeferredDeletion();
    }
}

int32_t curveStepVelocity(LaserCurveInf* l) {
    LaserExState& st = l->m_exState;
    if (st.m_accelTimer.cur >= st.m_accelFrames) {
        return 1;
    }
    const float g = currentGameSpeed();
    // Turn and gain are amounts for a full-speed frame: at game speed 0.5 a turn of 0.04 adds
    // 0.02. The velocity is rebuilt from both, so it comes after them.
    l->m_angle = wrapAngleValue(l->m_angle + st.m_accelAngle * g);
    l->m_speed += st.m_accel * g;
    l->m_vel = laserDir(l->m_angle, l->m_speed);
    tickTimer(&st.m_accelTimer);
    return 0;
}

int32_t LaserCurveInf::stepAccelerate() {
    return curveStepVelocity(this);
}

int32_t LaserCurveInf::stepAngularAccel() {
    return curveStepVelocity(this);
}

int32_t LaserCurveInf::stepTurn() {
    return stepLaserTurn(this, m_params.m_exSound);
}

int32_t LaserCurveInf::stepHold() {
    // The countdown loses the game speed on each call, so a hold of 60 lasts 120 calls at speed
    // 0.5.
    m_exState.m_holdCountdown -= currentGameSpeed();
    return m_exState.m_holdCountdown <= 0.0f ? 1 : 0;
}

void LaserCurveInf::pointAt(float distance, Vec3* out) const {
    laserPointAt(this, distance, out);
}

int32_t LaserCurveInf::hitTestCircle(const Vec3* point, float radius) const {
    // Each node counts as a disc half the trail's width in radius: a radius of 10 and a width of
    // 12 reach 16 from a node, the rim included.
    const float r = radius + m_width / 2.0f;
    for (int32_t i = 0; i < m_nodeCount; ++i) {
        const float dx = m_nodes[i].m_pos.x - point->x;
        const float dy = m_nodes[i].m_pos.y - point->y;
        if (dx * dx + dy * dy <= r * r) {
            return 2;
        }
    }
    return 0;
}

int32_t LaserCurveInf::sweepRect() {
    const Vec3 c = g_laserManager->m_cancelCentre;
    const Vec2 size = {g_laserManager->m_cancelSize.x, g_laserManager->m_cancelSize.y};
    int32_t inside = 0;
    for (int32_t i = 0; i < m_nodeCount; ++i) {
        inside += insideRotatedRect(m_nodes[i].m_pos, &c, size, 0.0f) ? 1 : 0;
    }
    // Added, not assigned, so that the counts of several lasers can sum up in the manager. The
    // nodes are just counted; none is marked or cut.
    g_laserManager->m_sweepCount += inside;
    return inside;
}
