/*
 * Supplies the shared groundwork for lasers: aiming, sampling along a beam, sprite setup and
 * drawing, the player box test, cancel effects, and turning transform entries into new bullets or
 * lasers. A body sprite is started by startLaserVm, sized by scaleLaserBody and placed by
 * drawLaserBody. Spawning reads two neighbouring entries, fills a parameter block and hands it to
 * a manager. Only constants live here; the sprite file, the player and the managers come from
 * globals or arguments on each call.
 */
#include <algorithm>
#include <cmath>
#include <cstring>

#include "anm/anm_draw.h"
#include "anm/anm_file.h"
#include "anm/anm_manager.h"
#include "core/maths/maths.h"
#include "game/bullet/bullet_manager.h"
#include "game/laser/laser_kinds.h"
#include "game/player/player.h"

namespace {

// Thresholds, not exact codes: an argument at or below this keeps the current angle or speed, and
// an angle at or above kAimValue points at the player.
constexpr float kKeepValue = -999990.0f;
constexpr float kAimValue = 999990.0f;
// Samples of one laser: lasers far longer than the playfield are only sampled this far.
constexpr int32_t kMaxSamples = 4096;
// Scripts for the colours lie two apart from each base, so colour 3 on this one is script 215.
constexpr int32_t kEffectScriptLine = 209;
constexpr int32_t kEffectScriptCurved = 257;
constexpr int32_t kEffectScriptLarge = 281;
constexpr int32_t kEtExInfiniteShootSound = 18;
// The first of a curve laser's trail images, one a colour.
constexpr int32_t kCurveTrailImage = 524;

AnmFileInf* laserAnm() {
    return g_laserManager->m_laserAnm;
}

// The fields a bullet's laser takes alike whatever its kind, then the spawn.
template <typename Params>
void spawnWithBulletFields(LaserManagerInf* m, int32_t kind, Params* p, const BulletInf* b,
                           const EtExInf& e, float angle) {
    p->m_pos = b->m_pos;
    p->m_angle = angle;
    p->m_maxLength = e.m_fArg[3];
    p->m_length = e.m_fArg[2];
    p->m_type = e.m_iArg[1];
    p->m_colour = e.m_iArg[2];
    std::copy(std::begin(b->m_ex), std::end(b->m_ex), p->m_ex);
    (void)m->spawnLaser(kind, p);
}

} // namespace

// Touching the edge from outside already counts as outside: with m = 8, a y of -8 is out, while -7
// still overlaps the top.
bool outsidePlayfield(Vec3 p, float m) {
    return p.x + m <= kPlayfieldLeft || p.x - m >= kPlayfieldRight || p.y + m <= 0.0f ||
           p.y - m >= kPlayfieldBottom;
}

float laserAimAngle(Vec3 from) {
    const Vec3 p = playerPosition();
    // With the player exactly on the point there is no direction to take, so a quarter turn is
    // used, straight down as y grows downwards.
    return p.x == from.x && p.y == from.y ? kPi / 2.0f : floatAtan2(p.y - from.y, p.x - from.x);
}

float laserExAngle(float a, float keep, Vec3 from) {
    return a <= kKeepValue ? keep : a >= kAimValue ? laserAimAngle(from) : a;
}

void laserPointAt(const LaserDataInf* l, float distance, Vec3* out) {
    float s;
    float c;
    floatSinCos(l->m_angle, &s, &c);
    out->x = l->m_pos.x + c * distance;
    out->y = l->m_pos.y + s * distance;
    out->z += l->m_pos.z;
}

bool insideRotatedRect(Vec3 p, const Vec3* centre, Vec2 size, float angle) {
    const float dx = p.x - centre->x;
    const float dy = p.y - centre->y;
    float s;
    float c;
    // Turning the offset by the negative angle brings the point into the rectangle's own frame,
    // where two plain comparisons are enough. size is the full extent: 32 reaches 16 to each side.
    floatSinCos(-angle, &s, &c);
    const float u = dx * c - dy * s;
    const float v = dx * s + dy * c;
    return std::fabs(u) <= size.x / 2.0f && std::fabs(v) <= size.y / 2.0f;
}

int32_t laserSampleCount(float length) {
    if (!(length >= kLaserSampleStep)) {
        return 0;
    }
    // Counts the whole steps that fit: 2.5 steps of length give floor(1.5) + 1 = 2. The cap is
    // compared as a float, before the conversion, because a huge length would not fit an int32_t.
    const float n = std::floor((length - kLaserSampleStep) / kLaserSampleStep) + 1.0f;
    return n >= static_cast<float>(kMaxSamples) ? kMaxSamples : static_cast<int32_t>(n);
}

int32_t laserSamplesOf(const LaserDataInf* laser) {
    if (laser->m_kind == LASER_INFINITE && !(laser->m_length > kLaserSampleStep)) {
        return 0;
    }
    return laserSampleCount(laser->m_length);
}

namespace {

void cancelEffectAt(int32_t base, int32_t colour, const Vec3* point, int32_t itemMode) {
    AnmFileInf* file = laserAnm();
    // A negative base means no effect script. That, a missing file or a colour out of range skips
    // only the effect; cancelBulletToItem below still runs.
    if (base >= 0 && file != nullptr && colour >= 0 && colour < kBulletColourCount) {
        AnmVmId id = 0;
        (void)createVmAt(file, &id, base + 2 * colour, point, 0.0f, -1);
    }
    cancelBulletToItem(itemMode, point);
}

} // namespace

void laserCancelAt(int32_t type, int32_t colour, const Vec3* point, int32_t itemMode) {
    int32_t base = -1;
    // 34 and 38 are picked out before the ranges are tried. Types 18 to 31 then take the curved
    // base, 32 and 33 the large one, and 35 to 37 or 39 and up keep -1.
    if (type < 18 || type == 34 || type == 38) {
        base = kEffectScriptLine;
    } else if (type <= 31) {
        base = kEffectScriptCurved;
    } else if (type <= 33) {
        base = kEffectScriptLarge;
    }
    cancelEffectAt(base, colour, point, itemMode);
}

void curveCancelAt(int32_t colour, const Vec3* point, int32_t itemMode) {
    // A trail leaves the small sparks whatever bullet type it is drawn with.
    cancelEffectAt(kEffectScriptLine, colour, point, itemMode);
}

void scaleLaserBody(AnmVmInf* vm, float width, float length) {
    const AnmFileInf* file = laserAnm();
    const int32_t n = vm->m_spriteIndex;
    if (file == nullptr || !file->m_sprites || n < 0 || n >= file->m_spriteCount) {
        return;
    }
    const AnmSpriteInf& image = file->m_sprites[n];
    // An empty image would give an infinite scale.
    if (image.imageWidth <= 0.0f || image.imageHeight <= 0.0f) {
        return;
    }
    // Wanted size over image size: a width of 8 on an image 16 wide gives 0.5. The length goes on
    // y, which is why drawLaserBody adds a quarter turn to the angle.
    vm->m_scale = {width / image.imageWidth, length / image.imageHeight};
    vm->m_drawFlags |= DRAW_SCALE_CHANGED;
}

void drawLaserBody(AnmVmInf* vm, Vec3 origin, float angle) {
    vm->m_basePos = origin;
    vm->m_rotation.z = wrapAngleValue(angle + kPi / 2.0f);
    vm->m_drawFlags |= DRAW_ROTATION_CHANGED;
    (void)drawVm(vm);
}

bool startLaserVm(AnmVmInf* vm, int32_t script, const AnmImageRemap& remap) {
    resetVm(vm);
    AnmFileInf* file = laserAnm();
    if (file == nullptr || file->script(script) == nullptr) {
        clearVm(vm);
        return false;
    }
    vm->m_imageRemap = remap;
    startVmScript(file, vm, script);
    setFlagField(&vm->m_runFlags, RUN_ORIGIN_SHIFT, 2, 1);
    return true;
}

void copyLaserVm(AnmVmInf* dst, const AnmVmInf& src) {
    clearVm(dst);
    // Assigning through the base type copies just the prototype part. The run state below is
    // listed by hand, so a field added to AnmVmInf itself is not copied until it is added here.
    static_cast<AnmVmPrototypeFields&>(*dst) = src;
    // The run state of a sprite that no list holds: its clocks, hooks and data, but neither its
    // id nor its links, which belong to the original alone.
    dst->m_timer = src.m_timer;
    dst->m_ageTimer = src.m_ageTimer;
    dst->m_slowdown = src.m_slowdown;
    if (src.m_specialData && src.m_specialDataSize > 0) {
        const auto n = static_cast<size_t>(src.m_specialDataSize);
        // The copy gets a buffer of its own, so the two sprites share no data. If the allocation
        // fails, the size is not set either.
        dst->m_specialData = allocAnmSpecialData(n);
        if (dst->m_specialData) {
            std::memcpy(dst->m_specialData.get(), src.m_specialData.get(), n);
            dst->m_specialDataSize = src.m_specialDataSize;
        }
    }
    dst->m_specialKind = src.m_specialKind;
    dst->m_tickHookId = src.m_tickHookId;
    dst->m_drawHookId = src.m_drawHookId;
    dst->m_destroyHookId = src.m_destroyHookId;
    dst->m_interruptHookId = src.m_interruptHookId;
    dst->m_effectWord0 = src.m_effectWord0;
    dst->m_effectWord1 = src.m_effectWord1;
    dst->m_imageRemap = src.m_imageRemap;
    dst->m_basePos = src.m_basePos;
    dst->m_worldRotation = src.m_worldRotation;
}

int32_t laserBoxTest(Vec3 origin, float length, float width, float angle, int32_t grazeOnly) {
    // The box test turns the player into the box's frame, and reaches no further from the
    // origin than the box's length, half width and the graze margin; a player plainly beyond
    // (with room for rounding) is missed without the turn. A value that is not a number fails
    // the test below and goes to the box test, which misses it in the same way.
    const PlayerInf* p = g_player.get();
    const float dx = std::fabs(p->m_pos.x - origin.x);
    const float dy = std::fabs(p->m_pos.y - origin.y);
    const float reach = std::fabs(length) + std::fabs(width / 2.0f) +
                        16.0f * (std::fabs(p->m_hitHalf.x) + std::fabs(p->m_hitHalf.y));
    // The larger axis offset is never more than the true distance. A box 100 long and 8 wide with
    // hit halves of 2 gives 100 + 4 + 64 = 168, a limit of about 169.2, so a player 170 away on x
    // is missed at once.
    if (std::max(dx, dy) > reach * 1.001f + 1.0f) {
        return PLAYER_HIT_NONE;
    }
    return hitTestRotatedBox(&origin, length, width, angle, grazeOnly);
}

int32_t spawnLaserFromLaser(int32_t kind, const void* params) {
    return g_laserManager->spawnLaser(kind, params);
}

void laserShoot(const LaserDataInf* l, const EtExInf* ex, int32_t index, Vec3 from) {
    // A shot is described by this entry and the next, so an entry in the last slot shoots nothing.
    if (index + 1 >= kEtExCount) {
        return;
    }
    const EtExInf& e = ex[index];
    const EtExInf& next = ex[index + 1];
    BulletShooterInf s;
    s.m_type = next.m_iArg[0];
    s.m_colour = next.m_iArg[1];
    s.m_pos = from;
    s.m_angle1 = laserExAngle(e.m_fArg[0], l->m_angle, l->m_pos);
    s.m_angle2 = e.m_fArg[1];
    s.m_speed1 = e.m_fArg[2] <= kKeepValue ? l->m_speed : e.m_fArg[2];
    s.m_speed2 = e.m_fArg[3];
    s.m_aimMode = static_cast<int16_t>(e.m_iArg[0]);
    s.m_exStart = e.m_iArg[1];
    s.m_count = static_cast<int16_t>(e.m_iArg[2]);
    s.m_layers = static_cast<int16_t>(e.m_iArg[3]);
    s.m_exSound = -1;
    // The bullets receive the whole transform list, with m_exStart naming their own place in it.
    std::copy(ex, ex + kEtExCount, s.m_ex);
    (void)g_bulletManager->shoot(&s);
}

void spawnLaserFromBullet(LaserManagerInf* m, const BulletInf* b, int32_t kind,
                          const EtExInf* pair) {
    const EtExInf& e = pair[0];
    const EtExInf& n = pair[1];
    const float angle = laserExAngle(e.m_fArg[0], b->m_angle, b->m_pos);
    const float speed = e.m_fArg[1] <= kKeepValue ? b->m_speed : e.m_fArg[1];
    if (kind == LASER_LINE) {
        LaserLineParamInf p;
        initLaserLineParams(&p);
        p.m_range = n.m_fArg[0];
        p.m_width = n.m_fArg[1];
        p.m_speed = speed;
        p.m_distance = n.m_fArg[2];
        p.m_exStart = n.m_iArg[2];
        p.m_flags = 1;
        p.m_shootSound = n.m_iArg[0];
        p.m_exSound = n.m_iArg[1];
        spawnWithBulletFields(m, LASER_LINE, &p, b, e, angle);
    } else if (kind == LASER_INFINITE) {
        LaserInfiniteParamInf p;
        initLaserInfiniteParams(&p);
        p.m_width = n.m_fArg[0];
        p.m_growSpeed = speed;
        p.m_warnTime = n.m_iArg[0];
        p.m_expandTime = n.m_iArg[1];
        p.m_activeTime = n.m_iArg[2];
        p.m_shrinkTime = n.m_iArg[3];
        p.m_shootSound = kEtExInfiniteShootSound;
        p.m_exSound = -1;
        p.m_id = 0;
        p.m_distance = n.m_fArg[1];
        // One argument packs two bytes: bits 8 to 15 are the first transform, the low byte the
        // flags, with bit 1 forced on. 0x0305 gives a start of 3 and flags of 0x07.
        p.m_exStart = (e.m_iArg[3] >> 8) & 0xff;
        p.m_flags = static_cast<uint32_t>(e.m_iArg[3] | 2) & 0xffu;
        spawnWithBulletFields(m, LASER_INFINITE, &p, b, e, angle);
    }
}

AnmImageRemap lineLaserImages(const LaserDataInf* l) {
    return bulletTypeImages(l->m_type, l->m_colour, REMAP_LINE_LASER);
}

AnmImageRemap curveLaserImages(const LaserDataInf* l) {
    AnmImageRemap remap;
    remap.owner = REMAP_CURVE_LASER;
    // Colour 5 picks image 529; a colour out of range leaves the remap's mode at its default.
    if (l->m_colour >= 0 && l->m_colour < kBulletColourCount) {
        remap.mode = AnmImageRemap::Mode::Every;
        remap.images[0] = static_cast<int16_t>(l->m_colour + kCurveTrailImage);
    }
    return remap;
}
