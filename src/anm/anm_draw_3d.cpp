// The render types in 3D: billboards, quads placed by a world matrix, textured 3D quads from
// the managed buffer and 3D strips.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "anm/anm_draw.h"
#include "anm/anm_env.h"
#include "anm/anm_file.h"
#include "anm/anm_manager.h"
#include "anm/anm_transform.h"
#include "anm/anm_vm.h"
#include "core/app/window.h"
#include "core/draw/camera.h"
#include "core/draw/playfield.h"
#include "core/maths/maths.h"
#include "core/maths/numeric.h"
#include "platform/gfx/gfx.h"

using namespace anm_draw;

namespace {

// Places sprites in the 3D scene by one of two routes. Billboards and world quads are projected to
// screen corners on the CPU and handed to emitVmQuad, with fog worked out here as corner colours.
// Textured quads and strips instead set a world matrix and draw on the device directly, so they
// flush the sprite batch before touching any state. The draw cache remembers the texture
// transform, texture factor and vertex mode set last, and has to be updated along with the device.
// initAnm3dQuads must have built the vertex buffer before drawVm3dQuad can use it.
gfx::Device* device() {
    return g_d3dDevice.get();
}

ProjectViewportInf projectViewport(const CameraInf& camera) {
    const gfx::Viewport& vp = camera.m_viewport;
    return {static_cast<float>(vp.x),
            static_cast<float>(vp.y),
            static_cast<float>(vp.width),
            static_cast<float>(vp.height),
            vp.minZ,
            vp.maxZ};
}

// A NaN depth fails both comparisons and so counts as outside.
bool inDepthRange(float z) {
    return z >= 0.0f && z <= 1.0f;
}

// Fog distances are measured from this point, so the offset moves the fog together with the view.
Vec3 cameraEye(const CameraInf& camera) {
    return camera.m_position + camera.m_positionOffset;
}

bool hasOrigin(const AnmVmInf* vm) {
    return flagField(vm->m_runFlags, RUN_ORIGIN_SHIFT, 2) != 0;
}

// A parent alone is not enough: RUN_NO_INHERIT cuts the sprite loose from it.
bool inherits(const AnmVmInf* vm) {
    return vm->m_parentVm != nullptr && (vm->m_runFlags & RUN_NO_INHERIT) == 0;
}

// Both bits must be set; either one alone leaves the sprite undrawn.
bool shownBits(const AnmVmInf* vm) {
    return (vm->m_drawFlags & (DRAW_VISIBLE | DRAW_SHOWN)) == (DRAW_VISIBLE | DRAW_SHOWN);
}

uint32_t channelOf(float v) {
    return static_cast<uint32_t>(std::clamp(floatToInt(v), 0, 255));
}

// The colour moved toward the fog colour by f, with the alpha given.
uint32_t fogged(uint32_t argb, const FogInf& fog, float f, uint32_t alpha) {
    // The fog channels are on the same 0 to 255 scale as the colour bytes. With c = 200, fog 100
    // and f = 0.5 the result is 200 - 100 * 0.5 = 150; f = 1 gives the fog colour itself.
    const float channels[3] = {fog.r, fog.g, fog.b};
    // The alpha is shifted without a mask, so it must already lie within 0 to 255.
    uint32_t out = alpha << 24;
    for (int i = 0; i < 3; ++i) {
        const int shift = 16 - 8 * i;
        const auto c = static_cast<float>((argb >> shift) & 0xff);
        out |= channelOf(c - (c - channels[i]) * f) << shift;
    }
    return out;
}

// With start 100 and end 300, a distance of 200 gives 0.5. The result is not clamped: 400 gives
// 1.5 and a distance before the start is negative, so callers test against the start first and
// handle 1 and above themselves. An empty or reversed range counts as full fog, which also avoids
// dividing by zero.
float fogFraction(const FogInf& fog, float d) {
    const float range = fog.end - fog.start;
    return range > 0.0f ? (d - fog.start) / range : 1.0f;
}

// Multiplies in the rotations about X, Y and Z in the order given (each only when non-zero).
void rotate(gfx::Matrix* m, Vec3 r, const int (&order)[3]) {
    for (int axis : order) {
        const float angle = axis == 0 ? r.x : axis == 1 ? r.y : r.z;
        if (angle == 0.0f) {
            continue;
        }
        gfx::Matrix rot;
        if (axis == 0) {
            matrixRotationX(&rot, angle);
        } else if (axis == 1) {
            matrixRotationY(&rot, angle);
        } else {
            matrixRotationZ(&rot, angle);
        }
        // Each rotation is multiplied on the right, so the axis named first acts first on a
        // vertex. Callers write the translation row after this, or the rotations would swing the
        // position around the origin as well.
        matrixMultiply(m, *m, rot);
    }
}

// Axis 0 is X, 1 is Y and 2 is Z. The row is picked by the sprite's rotation order field, which
// can also hold 6 and 7, so the index has to be checked before use.
constexpr int kRotationOrders[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2},
                                       {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};

// The base matrix scaled by the sprite's scales.
gfx::Matrix scaledBase(const AnmVmInf* vm, float factor) {
    gfx::Matrix m = vm->m_baseMatrix;
    m.m[0][0] *= vm->m_scale.x * vm->m_scale2.x * factor;
    m.m[1][1] *= vm->m_scale.y * vm->m_scale2.y * factor;
    return m;
}

// The world matrix of render types 5 and 7, into the scratch matrix.
void buildWorldScratch(AnmVmInf* vm, AnmDrawInf* d) {
    gfx::Matrix m = scaledBase(vm, 1.0f);
    rotate(&m, vmWorldTransform(vm), kRotationOrders[0]);
    Vec3 t = vm->m_position + vm->m_basePos + vm->m_drawOffset;
    // Only a sprite without a parent gets the origin shift. The height difference is halved as an
    // integer, so a difference of 61 moves the sprite by 30 and keeps it on whole pixels.
    if (hasOrigin(vm) && vm->m_parentVm == nullptr) {
        t.x += static_cast<float>(anmScreenWidth()) / 2.0f;
        t.y += static_cast<float>((anmScreenHeight() - kPlayfieldHeightPixels) / 2);
    }
    if (inherits(vm)) {
        const AnmVmInf* p = vm->m_parentVm;
        // One level of parent is added, and only its translation; the parent's own origin shift is
        // not part of this sum.
        t += p->m_position + p->m_basePos + p->m_drawOffset;
    }
    m.m[3][0] = t.x;
    m.m[3][1] = t.y;
    m.m[3][2] = t.z;
    d->m_worldScratch = m;
}

// Sets the texture transform of stage 0 from the sprite's matrix, scroll and UV scale, unless
// it is the one set last.
void setTextureTransform(AnmVmInf* vm, AnmDrawInf* d) {
    gfx::Matrix t = vm->m_textureMatrix;
    // Row 2 is the translation of a 2D texture transform. A corner u of 0.25 with a scroll of 0.5
    // puts the left edge of the quad at 0.75.
    t.m[2][0] = vm->m_uvCorners[0].u + vm->m_uvScroll.x;
    t.m[2][1] = vm->m_uvCorners[0].v + vm->m_uvScroll.y;
    t.m[0][0] *= vm->m_uvScale.x;
    t.m[1][1] *= vm->m_uvScale.y;
    AnmDrawCacheInf& cache = d->m_drawCache;
    // The comparison is bytewise, so 0.0 and -0.0 count as different; that costs one needless
    // update and never skips a needed one.
    if (cache.m_textureTransformKnown &&
        std::memcmp(&cache.m_textureTransform, &t, sizeof t) == 0) {
        return;
    }
    // Sprites already queued were meant for the old transform, so they must go out before it
    // changes.
    flushSpriteBatch();
    cache.m_textureTransformKnown = true;
    cache.m_textureTransform = t;
    if (device() != nullptr) {
        device()->setTransform(gfx::TransformKind::Texture0, t);
    }
}

// Colour mode 0 takes the first colour and the other modes take the second. As with the texture
// transform, the batch is flushed only when the value really changes.
void setTextureFactor(AnmVmInf* vm, AnmDrawInf* d) {
    const uint32_t mode = flagField(vm->m_drawFlags, DRAW_COLOUR_MODE_SHIFT, 2);
    const uint32_t colour = argbOf(mode != 0 ? vm->m_colour2 : vm->m_colour1);
    AnmDrawCacheInf& cache = d->m_drawCache;
    if (!cache.m_textureFactorKnown || cache.m_textureFactor != colour) {
        flushSpriteBatch();
        cache.m_textureFactorKnown = true;
        cache.m_textureFactor = colour;
        if (device() != nullptr) {
            device()->states().textureFactor = colour;
        }
    }
}

// Both callers flush the sprite batch first, so queued sprites keep the depth write setting they
// were queued under.
void depthWritesFor(const AnmVmInf* vm) {
    if (device() == nullptr) {
        return;
    }
    if ((vm->m_drawFlags & DRAW_NO_Z_WRITE) != 0) {
        disableZWrite();
    } else {
        enableZWrite();
    }
}

// The four 3D corners of the template (TL, TR, BL, BR).
constexpr Vec3 kCorners3d[4] = {{-128, -128, 0}, {128, -128, 0}, {-128, 128, 0}, {128, 128, 0}};

} // namespace

namespace anm_draw {

// Returns -1 when nothing is drawn: no camera, a depth outside the view, or a sprite lost
// completely in the fog.
int32_t drawVmBillboard(AnmVmInf* vm, bool fog) {
    Vec3 corners[4];
    if (projectVmBillboard(vm, corners) != 0) {
        return -1;
    }
    if (!fog) {
        return emitVmQuad(vm, corners, 0);
    }
    // Cannot be null here, since projectVmBillboard has already failed without a camera.
    const CameraInf* camera = currentCamera();
    Vec3 p = vm->m_basePos + vm->m_position + vm->m_drawOffset;
    if (hasOrigin(vm) && vm->m_parentVm == nullptr) {
        p.x += static_cast<float>(anmScreenWidth()) / 2.0f;
        p.y += static_cast<float>((anmScreenHeight() - kPlayfieldHeightPixels) / 2);
    }
    const FogInf& f = camera->m_fog;
    const float d = vec3Length(p - cameraEye(*camera));
    const uint32_t mode = flagField(vm->m_drawFlags, DRAW_COLOUR_MODE_SHIFT, 2);
    uint32_t a = argbOf(vm->m_colour1);
    uint32_t b = argbOf(vm->m_colour2);
    if (mode == 1) {
        a = b;
    }
    // Nearer than the fog's start the colours stay as they are.
    if (d > f.start) {
        const float k = fogFraction(f, d);
        // At full fog the billboard is dropped rather than drawn in the fog colour.
        if (k >= 1.0f) {
            return -1;
        }
        if (mode <= 1) {
            // A single colour loses alpha with the cube of the fog, so it stays solid for longer:
            // at k = 0.5 an alpha of 200 becomes 200 * 0.875 = 175. The two-colour modes below
            // fade linearly and would give 100.
            a = fogged(a, f, k, channelOf(static_cast<float>(a >> 24) * (1.0f - k * k * k)));
        } else {
            a = fogged(a, f, k, channelOf(static_cast<float>(a >> 24) * (1.0f - k)));
            b = fogged(b, f, k, channelOf(static_cast<float>(b >> 24) * (1.0f - k)));
        }
    }
    if (mode <= 1) {
        b = a;
    }
    // The order is TL, TR, BL, BR. Mode 2 gives a, b, a, b, a blend from left to right; mode 3
    // gives a, a, b, b, a blend from top to bottom; modes 0 and 1 have b equal to a and are flat.
    const uint32_t colours[4] = {a, mode == 3 || mode <= 1 ? a : b, mode == 2 || mode <= 1 ? a : b,
                                 b};
    return emitVmQuad(vm, corners, 0, colours);
}

// Types 5 and 7: the template's corners placed by the world matrix and projected through the
// camera, so that the quad is drawn where the matrix puts it.
int32_t drawVmWorldQuad(AnmVmInf* vm, bool fog) {
    AnmDrawInf* d = anmDrawState();
    const CameraInf* camera = currentCamera();
    if (camera == nullptr) {
        return -1;
    }
    buildWorldScratch(vm, d);
    const ProjectViewportInf vp = projectViewport(*camera);
    Vec3 corners[4];
    for (int i = 0; i < 4; ++i) {
        const Vec3 s =
            vec3Project(kCorners3d[i], vp, camera->m_projection, camera->m_view, d->m_worldScratch);
        // There is no clipping: one corner outside the depth range drops the whole quad.
        if (!inDepthRange(s.z)) {
            return -1;
        }
        corners[i] = s;
    }
    if (!fog) {
        return emitVmQuad(vm, corners, 0);
    }
    const uint32_t mode = flagField(vm->m_drawFlags, DRAW_COLOUR_MODE_SHIFT, 2);
    const uint32_t colour = argbOf(mode != 0 ? vm->m_colour2 : vm->m_colour1);
    const FogInf& f = camera->m_fog;
    const Vec3 eye = cameraEye(*camera);
    uint32_t colours[4];
    for (int i = 0; i < 4; ++i) {
        // Fog is worked out for each corner from its place in the world, so a long quad shades off
        // along its length.
        const Vec3 w = vec3TransformCoord(kCorners3d[i], d->m_worldScratch);
        const float dist = vec3Length(w - eye);
        uint32_t c = colour;
        if (dist > f.start) {
            const float k = fogFraction(f, dist);
            // Holding the fraction at 1 stops the colour from overshooting: with c = 200 and fog
            // 100, a fraction of 1.5 would give 50. Unlike a billboard, a fully fogged corner is
            // still drawn and keeps its alpha.
            c = k >= 1.0f ? fogged(colour, f, 1.0f, colour >> 24)
                          : fogged(colour, f, k, colour >> 24);
        }
        colours[i] = c;
    }
    return emitVmQuad(vm, corners, 0, colours);
}

// Draws one of the nine ready-made quads in the managed buffer, with size, rotation and place
// coming from the world matrix and the image area from the texture transform. Returns -1 if the
// sprite is hidden, its first colour has zero alpha or its texture cannot be set.
int32_t drawVm3dQuad(AnmVmInf* vm) {
    AnmDrawInf* d = anmDrawState();
    if (!shownBits(vm) || vm->m_colour1.a == 0) {
        return -1;
    }
    // This draw bypasses the batch, so sprites queued earlier have to be drawn now to keep the
    // order.
    flushSpriteBatch();
    depthWritesFor(vm);
    // With the flag set, the matrix stored in the sprite is used as it stands, and changes of
    // scale or rotation do not reach it.
    if ((vm->m_drawFlags & DRAW_KEEP_WORLD_MATRIX) == 0) {
        gfx::Matrix m = scaledBase(vm, resolutionFactor(vm));
        vm->m_drawFlags &= ~DRAW_SCALE_CHANGED;
        const auto order = flagField(vm->m_runFlags, RUN_ROTATION_ORDER_SHIFT, 3);
        const Vec3 r = vmWorldTransform(vm);
        // Orders 6 and 7 have no row in the table and leave the quad unrotated.
        if (order < 6) {
            rotate(&m, r, kRotationOrders[order]);
        }
        vm->m_drawFlags &= ~DRAW_ROTATION_CHANGED;
        vm->m_worldMatrix = m;
    }
    const float sx = vm->m_scale.x * vm->m_scale2.x;
    const float sy = vm->m_scale.y * vm->m_scale2.y;
    const Vec3 sum = vm->m_position + vm->m_basePos + vm->m_drawOffset;
    // The anchor offset is in unscaled units, so it is scaled before it is taken off: an offset of
    // 10 at scale 2 moves the quad by 20.
    Vec3 t = transformVmPoint(
        vm, {sum.x - vm->m_anchorOffset.x * sx, sum.y - vm->m_anchorOffset.y * sy, sum.z});
    // Only x and y take the result of transformVmPoint; the depth stays the plain sum.
    t.z = sum.z;
    // The translation goes into a copy, so the stored matrix can be kept between draws while the
    // position still follows the sprite.
    gfx::Matrix world = vm->m_worldMatrix;
    world.m[3][0] = t.x;
    world.m[3][1] = t.y;
    world.m[3][2] = t.z;
    if (device() != nullptr) {
        device()->setTransform(gfx::TransformKind::World, world);
    }
    setVmRenderState(vm);
    setTextureFactor(vm, d);
    if (!setVmTexture(vm)) {
        return -1;
    }
    setTextureTransform(vm, d);
    // Mode 2 means that the quad buffer is bound and the vertex arguments suit it. The strips and
    // the untextured shapes record other modes, which makes the next quad bind everything again.
    if (d->m_drawCache.m_vertexMode != 2) {
        if (device() != nullptr) {
            device()->setStreamSource(d->m_3dQuadBuffer.get());
        }
        setVertexArgs(true);
        d->m_drawCache.m_vertexMode = 2;
    }
    setModulate();
    if (device() != nullptr) {
        device()->setVertexFormat(gfx::VertexFormat::WorldTex);
        // Must match the layout built by initAnm3dQuads: horizontal anchor 1 with vertical anchor
        // 2 is quad 7, which starts at vertex 28.
        const auto quad = static_cast<uint32_t>(anchorH(vm) + 3 * anchorV(vm));
        device()->drawPrimitive(gfx::PrimitiveType::TriangleStrip, 4 * quad, 2);
    }
    return 0;
}

} // namespace anm_draw

// Projects the sprite's position and builds the rectangle around it in screen space, so it faces
// the viewer whatever the camera's angle. On -1 the corners are left unwritten.
int32_t projectVmBillboard(AnmVmInf* vm, Vec3 corners[4]) {
    const CameraInf* camera = currentCamera();
    if (camera == nullptr) {
        return -1;
    }
    const float rz = vmWorldTransform(vm).z;
    const Vec3 p = vm->m_basePos + vm->m_position + vm->m_drawOffset;
    gfx::Matrix world;
    matrixTranslation(&world, p.x, p.y, p.z);
    const ProjectViewportInf vp = projectViewport(*camera);
    const Vec3 a = vec3Project({}, vp, camera->m_projection, camera->m_view, world);
    if (!inDepthRange(a.z)) {
        return -1;
    }
    // Projecting a point one camera right vector away shows how long that vector is on screen at
    // this depth, which makes far sprites smaller.
    const Vec3 b = vec3Project(camera->m_right, vp, camera->m_projection, camera->m_view, world);
    const float unit = vec3Length(b - a);
    // An image 64 wide with a unit of 2 and scales of 1 comes out 64 * 2 * 0.5 = 64 pixels wide.
    const float w = vm->m_imageSize.x * unit * 0.5f * vm->m_scale.x * vm->m_scale2.x;
    const float h = vm->m_imageSize.y * unit * 0.5f * vm->m_scale.y * vm->m_scale2.y;
    // Anchor 1 starts at the point, 2 ends there and anything else is centred: an extent of 64
    // spans 0 to 64, -64 to 0 or -32 to 32.
    auto range = [](int32_t anchor, float extent, float* lo, float* hi) {
        *lo = anchor == 1 ? 0.0f : anchor == 2 ? -extent : -extent / 2.0f;
        *hi = anchor == 1 ? extent : anchor == 2 ? 0.0f : extent / 2.0f;
    };
    float x0 = 0.0f, x1 = 0.0f, y0 = 0.0f, y1 = 0.0f;
    range(anchorH(vm), w, &x0, &x1);
    range(anchorV(vm), h, &y0, &y1);
    const float xs[4] = {x0, x1, x0, x1};
    const float ys[4] = {y0, y0, y1, y1};
    float s;
    float c;
    floatSinCos(rz, &s, &c);
    for (int i = 0; i < 4; ++i) {
        // The corners turn about the projected point and share its depth, so the quad lies flat to
        // the screen.
        corners[i] = {a.x + xs[i] * c - ys[i] * s, a.y + xs[i] * s + ys[i] * c, a.z};
    }
    return 0;
}

// Draws a strip from the caller's vertices, which carry their own colours and are read during the
// call. Besides hidden sprites, it refuses fewer than 3 vertices and a count that the span does
// not hold.
int32_t drawVm3dStrip(AnmVmInf* vm, std::span<const uint8_t> vertices, int32_t count) {
    AnmDrawInf* d = anmDrawState();
    // The count is known to be positive before it is widened, and the product is taken in 64 bits
    // so that a large count cannot wrap past the size test.
    if (d == nullptr || !shownBits(vm) || count < 3 || vertices.data() == nullptr ||
        uint64_t(count) * sizeof(AnmVertex3d) > vertices.size()) {
        return -1;
    }
    flushSpriteBatch();
    depthWritesFor(vm);
    // This overwrites the sprite's own base matrix, and the stored world matrix below is replaced
    // too, translation included.
    vm->m_baseMatrix = matrixIdentity();
    gfx::Matrix m = matrixIdentity();
    m.m[0][0] = vm->m_scale.x * vm->m_scale2.x;
    m.m[1][1] = vm->m_scale.y * vm->m_scale2.y;
    rotate(&m, vm->m_rotation, kRotationOrders[0]);
    Vec3 t = vm->m_position + vm->m_basePos + vm->m_drawOffset;
    if (hasOrigin(vm) && vm->m_parentVm == nullptr) {
        t.x += static_cast<float>(anmScreenWidth()) / 2.0f;
    }
    m.m[3][0] = t.x;
    m.m[3][1] = t.y;
    m.m[3][2] = t.z;
    vm->m_worldMatrix = m;
    if (device() != nullptr) {
        device()->setTransform(gfx::TransformKind::World, m);
    }
    setVmRenderState(vm);
    setTextureFactor(vm, d);
    if (!setVmTexture(vm)) {
        return -1;
    }
    setTextureTransform(vm, d);
    if (d->m_drawCache.m_vertexMode != 5) {
        setVertexArgs(false);
        d->m_drawCache.m_vertexMode = 5;
    }
    setModulate();
    if (device() != nullptr) {
        device()->setVertexFormat(gfx::VertexFormat::WorldColourTex);
        // A strip has two triangles fewer than vertices: 6 vertices make 4.
        device()->drawPrimitiveUp(gfx::PrimitiveType::TriangleStrip,
                                  static_cast<uint32_t>(count - 2), vertices, sizeof(AnmVertex3d));
    }
    return 0;
}

// Can be called again: it replaces the old buffer. The corner template is filled even without a
// device, while the buffer needs one.
void initAnm3dQuads() {
    AnmDrawInf* d = anmDrawState();
    if (d == nullptr) {
        return;
    }
    static constexpr float kUv[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    for (int i = 0; i < 4; ++i) {
        d->m_3dCorners[i] = {kCorners3d[i].x, kCorners3d[i].y, 0.0f, kUv[i][0], kUv[i][1]};
    }
    // The span of each anchor: centre, left or top, right or bottom.
    static constexpr float kLo[3] = {-128.0f, 0.0f, -256.0f};
    AnmQuadVertex3d quads[36];
    // Nine quads of four vertices, the horizontal anchor running fastest. For h = 1 and v = 2 the
    // quad spans x from 0 to 256 and y from -256 to 0.
    for (int v = 0; v < 3; ++v) {
        for (int h = 0; h < 3; ++h) {
            AnmQuadVertex3d* q = &quads[4 * (h + 3 * v)];
            for (int i = 0; i < 4; ++i) {
                q[i] = {kLo[h] + 256.0f * kUv[i][0], kLo[v] + 256.0f * kUv[i][1], 0.0f, kUv[i][0],
                        kUv[i][1]};
            }
        }
    }
    if (device() == nullptr) {
        return;
    }
    // The assignment below frees the old buffer, so the device must let go of it first or it would
    // keep a dangling pointer.
    if (device()->streamSource() == d->m_3dQuadBuffer.get()) {
        device()->setStreamSource(nullptr);
    }
    d->m_3dQuadBuffer = device()->createVertexBuffer(
        gfx::VertexFormat::WorldTex, {reinterpret_cast<const uint8_t*>(quads), sizeof quads});
    // Forces the next quad to bind the new buffer even if mode 2 was the last one used.
    d->m_drawCache.m_vertexMode = kStateUnknown;
}

// Unbinds the buffer before freeing it, for the same reason as in initAnm3dQuads, which must run
// again before more quads are drawn.
void releaseAnm3dQuads() {
    AnmDrawInf* d = anmDrawState();
    if (d == nullptr) {
        return;
    }
    if (device() != nullptr && device()->streamSource() == d->m_3dQuadBuffer.get()) {
        device()->setStreamSource(nullptr);
    }
    d->m_3dQuadBuffer.reset();
}
