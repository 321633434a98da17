// Untextured shapes: rectangles, soft rectangles, outlines, lines, discs, circles and rings,
// drawn straight from the shape arena.
#include <cmath>
#include <cstring>

#include "anm/anm_draw.h"
#include "anm/anm_transform.h"
#include "anm/anm_vm.h"
#include "core/app/window.h"
#include "core/maths/maths.h"
#include "platform/gfx/gfx.h"

using namespace anm_draw;

namespace {

// Segments a round shape may have: more would not fit the arena anyway.
constexpr int32_t kMaxSegments = 8192;

// Turns a sprite's size, scale, rotation and colours into coloured screen vertices and draws them
// without a texture. drawVmShape works out a common frame, picks a shape by render type and passes
// it to a helper, which reserves arena space, fills it and calls drawArena. Reserving does not
// claim the space: only drawArena moves the shared m_shapeUsed mark, so each reservation must be
// drawn before the next is made. A shape that does not fit in the arena is silently left out.
gfx::Device* device() {
    return g_d3dDevice.get();
}

// Sizes here already include the scales and the resolution factor, so the helpers use them as
// screen lengths.
struct ShapeFrame {
    Vec3 position;
    float rotation = 0.0f;
    float width = 0.0f;
    float height = 0.0f;
};

// An image width of 32 at scale 2, under a parent at scale 0.5 and with a resolution factor of 2,
// gives 32 * 2 * 0.5 * 2 = 64. Of the parent's rotation only the part about Z is added.
ShapeFrame shapeFrame(AnmVmInf* vm) {
    ShapeFrame f;
    f.rotation = vm->m_rotation.z;
    f.width = vm->m_imageSize.x * vm->m_scale.x;
    f.height = vm->m_imageSize.y * vm->m_scale.y;
    f.position = transformVmPoint(vm, vm->m_position + vm->m_basePos + vm->m_drawOffset);
    if (vm->m_parentVm != nullptr && (vm->m_runFlags & RUN_NO_INHERIT) == 0) {
        f.width *= vm->m_parentVm->m_scale.x;
        f.height *= vm->m_parentVm->m_scale.y;
        f.rotation += vm->m_parentVm->m_rotation.z;
    }
    // Besides measuring, this sets the sprite's render state. It has to come before the drawing,
    // since drawDisc changes the depth state afterwards.
    setVmRenderState(vm);
    const float rf = resolutionFactor(vm);
    f.width *= rf;
    f.height *= rf;
    return f;
}

// Room for n vertices in the arena, or null when they do not fit.
AnmShapeVertex* reserve(AnmDrawInf* d, int32_t n) {
    // Compared in 64 bits against the bytes still free, so a large n cannot wrap around and seem
    // to fit.
    if (n <= 0 || uint64_t(n) * sizeof(AnmShapeVertex) > kShapeArenaBytes - d->m_shapeUsed) {
        return nullptr;
    }
    return reinterpret_cast<AnmShapeVertex*>(d->m_shapeArena.get() + d->m_shapeUsed);
}

// Draws n vertices from the arena's free space and keeps them there.
void drawArena(AnmDrawInf* d, gfx::PrimitiveType type, uint32_t primitives, int32_t n) {
    // Queued sprites need the old texture operations, so they go out before these change.
    flushSpriteBatch();
    if (device() != nullptr) {
        gfx::RenderStates& s = device()->states();
        // The stage passes its second argument through instead of multiplying by a texture. The
        // operations are written directly, so the cached modulate and vertex modes are changed
        // too; otherwise the next textured draw would take its own setup as still in place.
        s.colourOp = gfx::TextureOp::SelectArg2;
        s.alphaOp = gfx::TextureOp::SelectArg2;
        d->m_drawCache.m_modulate = 0;
        setVertexArgs(false);
        d->m_drawCache.m_vertexMode = 1;
        device()->setVertexFormat(gfx::VertexFormat::ScreenColour);
        device()->drawPrimitiveUp(
            type, primitives,
            {d->m_shapeArena.get() + d->m_shapeUsed, size_t(n) * sizeof(AnmShapeVertex)},
            sizeof(AnmShapeVertex));
    }
    // The mark moves on even without a device, so the arena fills up in the same way.
    d->m_shapeUsed += static_cast<uint32_t>(n) * sizeof(AnmShapeVertex);
}

AnmShapeVertex vertexAt(Vec3 p, float x, float y, uint32_t colour) {
    return {p.x + x, p.y + y, p.z, 1.0f, colour};
}

// Shifting by 25 halves the alpha and drops its lowest bit: 255 becomes 127 and 1 becomes 0. The
// colour bits are untouched.
uint32_t halfAlpha(uint32_t argb) {
    return (argb & 0x00ffffffu) | ((argb >> 25) << 24);
}

// The anchored, rotated corners of a rectangle (TL, TR, BL, BR).
void rectCorners(const AnmVmInf* vm, const ShapeFrame& f, float w, float h, Vec2 out[4]) {
    // The same anchor rule as for billboards: an extent of 100 spans 0 to 100 for anchor 1, -100
    // to 0 for anchor 2 and -50 to 50 otherwise.
    auto range = [](int32_t anchor, float extent, float* lo, float* hi) {
        *lo = anchor == 1 ? 0.0f : anchor == 2 ? -extent : -extent / 2.0f;
        *hi = anchor == 1 ? extent : anchor == 2 ? 0.0f : extent / 2.0f;
    };
    float x0 = 0, x1 = 0, y0 = 0, y1 = 0;
    range(anchorH(vm), w, &x0, &x1);
    range(anchorV(vm), h, &y0, &y1);
    const float xs[4] = {x0, x1, x0, x1};
    const float ys[4] = {y0, y0, y1, y1};
    float s;
    float c;
    floatSinCos(f.rotation, &s, &c);
    for (int i = 0; i < 4; ++i) {
        // Turned about the frame's position, which is added only later, in vertexAt.
        out[i] = {xs[i] * c - ys[i] * s, xs[i] * s + ys[i] * c};
    }
}

// Takes the size apart from the frame so that a soft rectangle can draw a larger one behind
// itself.
void drawRect(AnmDrawInf* d, const AnmVmInf* vm, const ShapeFrame& f, float w, float h,
              uint32_t left, uint32_t right) {
    AnmShapeVertex* v = reserve(d, 4);
    if (v == nullptr) {
        return;
    }
    Vec2 c[4];
    rectCorners(vm, f, w, h, c);
    for (int i = 0; i < 4; ++i) {
        // Even corners are TL and BL, odd ones TR and BR, so the colours blend from left to right.
        v[i] = vertexAt(f.position, c[i].x, c[i].y, (i & 1) == 0 ? left : right);
    }
    drawArena(d, gfx::PrimitiveType::TriangleStrip, 2, 4);
}

void drawOutline(AnmDrawInf* d, const AnmVmInf* vm, const ShapeFrame& f, uint32_t left,
                 uint32_t right) {
    AnmShapeVertex* v = reserve(d, 5);
    if (v == nullptr) {
        return;
    }
    Vec2 c[4];
    rectCorners(vm, f, f.width, f.height, c);
    // The corners are stored in strip order, so the loop goes TL, TR, BR, BL and back to TL;
    // taking them as 0, 1, 2, 3 would draw a diagonal.
    static constexpr int kLoop[5] = {0, 1, 3, 2, 0};
    for (int i = 0; i < 5; ++i) {
        const int k = kLoop[i];
        v[i] = vertexAt(f.position, c[k].x, c[k].y, (k & 1) == 0 ? left : right);
    }
    drawArena(d, gfx::PrimitiveType::LineStrip, 4, 5);
}

// The frame's width is the line's length and its height is not used. The anchor decides whether
// the position is the start, the end or the middle.
void drawLine(AnmDrawInf* d, const AnmVmInf* vm, const ShapeFrame& f, uint32_t start,
              uint32_t end) {
    AnmShapeVertex* v = reserve(d, 2);
    if (v == nullptr) {
        return;
    }
    const int32_t anchor = anchorH(vm);
    const float from = anchor == 1 ? 0.0f : anchor == 2 ? -f.width : -f.width / 2.0f;
    Vec2 dir;
    polarToVec2(&dir, f.rotation, 1.0f);
    v[0] = vertexAt(f.position, dir.x * from, dir.y * from, start);
    v[1] = vertexAt(f.position, dir.x * (from + f.width), dir.y * (from + f.width), end);
    drawArena(d, gfx::PrimitiveType::LineList, 1, 2);
}

// n + 1 rim points from the rotation on, the last one the first again.
void rimPoints(const ShapeFrame& f, int32_t n, float radius, Vec2* out) {
    float angle = f.rotation;
    // n must be at least 1, which drawVmShape checks. With n = 4 the points lie a quarter turn
    // apart.
    const float step = kTwoPi / static_cast<float>(n);
    for (int32_t i = 0; i < n; ++i) {
        polarToVec2(&out[i], angle, radius);
        angle = wrapAngleValue(angle + step);
    }
    // Copied rather than computed, so rounding added up over the steps cannot leave a gap where
    // the shape closes.
    out[n] = out[0];
}

// The frame's width is the radius, not the diameter. The fan needs the centre and n + 1 rim
// points: 32 segments take 34 vertices and make 32 triangles.
void drawDisc(AnmDrawInf* d, const ShapeFrame& f, int32_t n, uint32_t centre, uint32_t rim) {
    AnmShapeVertex* v = reserve(d, n + 2);
    if (v == nullptr) {
        return;
    }
    std::unique_ptr<Vec2[]> points = std::make_unique<Vec2[]>(size_t(n) + 1);
    rimPoints(f, n, f.width, points.get());
    v[0] = vertexAt(f.position, 0.0f, 0.0f, centre);
    for (int32_t i = 0; i <= n; ++i) {
        v[i + 1] = vertexAt(f.position, points[i].x, points[i].y, rim);
    }
    // The disc covers whatever depth is already there and leaves no depth of its own. The flush
    // comes before the depth test changes, so queued sprites are still drawn under theirs.
    if (device() != nullptr) {
        disableZWrite();
        flushSpriteBatch();
        device()->states().depthFunc = gfx::CompareFunc::Always;
    }
    drawArena(d, gfx::PrimitiveType::TriangleFan, static_cast<uint32_t>(n), n + 2);
}

// Again the width is the radius; n + 1 points give n lines, the last one closing the circle.
void drawCircle(AnmDrawInf* d, const ShapeFrame& f, int32_t n, uint32_t colour) {
    AnmShapeVertex* v = reserve(d, n + 1);
    if (v == nullptr) {
        return;
    }
    std::unique_ptr<Vec2[]> points = std::make_unique<Vec2[]>(size_t(n) + 1);
    rimPoints(f, n, f.width, points.get());
    for (int32_t i = 0; i <= n; ++i) {
        v[i] = vertexAt(f.position, points[i].x, points[i].y, colour);
    }
    drawArena(d, gfx::PrimitiveType::LineStrip, static_cast<uint32_t>(n), n + 1);
}

void drawRing(AnmDrawInf* d, const ShapeFrame& f, int32_t n, uint32_t colour) {
    AnmShapeVertex* v = reserve(d, 2 * (n + 1));
    if (v == nullptr) {
        return;
    }
    std::unique_ptr<Vec2[]> points = std::make_unique<Vec2[]>(size_t(n) + 1);
    rimPoints(f, n, 1.0f, points.get());
    // The width is the radius of the ring's middle and the height its thickness: 50 and 10 give a
    // band from 45 to 55. The rim points have radius 1, so one set serves both edges.
    const float inner = f.width - f.height / 2.0f;
    const float outer = f.width + f.height / 2.0f;
    for (int32_t i = 0; i <= n; ++i) {
        v[2 * i] = vertexAt(f.position, points[i].x * inner, points[i].y * inner, colour);
        v[2 * i + 1] = vertexAt(f.position, points[i].x * outer, points[i].y * outer, colour);
    }
    // Each step round the ring adds an inner and an outer vertex, and so two triangles.
    drawArena(d, gfx::PrimitiveType::TriangleStrip, static_cast<uint32_t>(2 * n), 2 * (n + 1));
}

} // namespace

// Returns false when there are fewer than two points or no room for them, and true once they are
// in the arena, even without a device. The upper limit on the count keeps the conversion to a
// signed number in range before reserve tests the real size.
bool drawShapeLineStrip(const ColourVertexInf* vertices, uint32_t count) {
    AnmDrawInf* d = anmDrawState();
    if (d == nullptr || vertices == nullptr || count < 2 || count > kShapeArenaBytes) {
        return false;
    }
    // Asks for one vertex more than is drawn; drawArena claims only count of them.
    AnmShapeVertex* v = reserve(d, static_cast<int32_t>(count) + 1);
    if (v == nullptr) {
        return false;
    }
    // A raw copy, so ColourVertexInf must keep the same layout as AnmShapeVertex.
    std::memcpy(v, vertices, size_t{count} * sizeof(AnmShapeVertex));
    drawArena(d, gfx::PrimitiveType::LineStrip, count - 1, static_cast<int32_t>(count));
    return true;
}

namespace anm_draw {

// Returns 0 in every case, also for a render type not listed or a shape that was left out.
int32_t drawVmShape(AnmVmInf* vm) {
    AnmDrawInf* d = anmDrawState();
    const ShapeFrame f = shapeFrame(vm);
    const uint32_t c1 = argbOf(vm->m_colour1);
    const uint32_t c2 = argbOf(vm->m_colour2);
    // Only the outline and the line look at the colour mode; the other two-coloured shapes use the
    // second colour whatever it says.
    const bool mode = flagField(vm->m_drawFlags, DRAW_COLOUR_MODE_SHIFT, 2) != 0;
    const int32_t n = vm->m_vertexCount();
    // A round shape with no segments would divide by zero in rimPoints, so counts outside 1 to
    // kMaxSegments draw nothing.
    const bool round = n >= 1 && n <= kMaxSegments;
    switch (vm->renderType()) {
    case 16:
        drawRect(d, vm, f, f.width, f.height, c1, c1);
        break;
    case 20:
        drawRect(d, vm, f, f.width, f.height, c1, c2);
        break;
    case 21:
    case 22: {
        const uint32_t right = vm->renderType() == 22 ? c2 : c1;
        // The soft edge is a rectangle one pixel larger at half alpha, drawn first so that the
        // full one covers its middle. When centred, it shows half a pixel on each side.
        drawRect(d, vm, f, f.width + 1.0f, f.height + 1.0f, halfAlpha(c1), halfAlpha(right));
        drawRect(d, vm, f, f.width, f.height, c1, right);
        break;
    }
    case 27:
        drawOutline(d, vm, f, c1, mode ? c2 : c1);
        break;
    case 26:
        drawLine(d, vm, f, c1, mode ? c2 : c1);
        break;
    case 17:
        if (round) {
            // The first colour is the centre and the second the rim.
            drawDisc(d, f, n, c1, c2);
        }
        break;
    case 18:
        if (round) {
            drawCircle(d, f, n, c1);
        }
        break;
    case 19:
        if (round) {
            drawRing(d, f, n, c1);
        }
        break;
    default:
        break;
    }
    return 0;
}

} // namespace anm_draw
