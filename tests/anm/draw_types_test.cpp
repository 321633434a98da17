/*
 * Draws sprites of the different render types into a headless device and checks the recorded
 * vertices, states and return values against numbers worked out by hand. A test typically makes a
 * sprite, sets its fields, calls drawVm and reads the last draw back, by corner or by raw vertex
 * word. The flat 2D types are also compared word for word with plainQuad, a second calculation
 * that finds positions through plainPoint. Billboard and world-matrix tests first give the current
 * camera flatCamera's matrices, so that projected corners can be worked out by hand. Recorded
 * draws pile up within a test, so cases either call clearCalls first or rely on the index of their
 * draw.
 */
#include <array>
#include <cmath>
#include <cstring>

#include "anm/anm_camera.h"
#include "anm/draw_fixture.h"
#include "core/maths/maths.h"

namespace {

struct Corner {
    float x;
    float y;
};

// The corners TL, TR, BL, BR of the last batch quad.
std::vector<Corner> corners(const gfx::RecordedDraw& d) {
    std::vector<Corner> out;
    // A quad is six vertices, two triangles, and a batched draw can hold several quads, so the
    // last six belong to the newest sprite. The draw must hold at least one quad: with fewer than
    // six vertices the unsigned subtraction would wrap.
    const uint32_t base = d.vertexCount() - 6;
    for (uint32_t i : kQuadCorner) {
        out.push_back({d.vertexFloat(base + i, VX), d.vertexFloat(base + i, VY)});
    }
    return out;
}

// The size check is an ASSERT because the loop indexes both lists with the size of the first. An
// ASSERT leaves only this helper, so the calling test carries on after a mismatch.
void expectCorners(const std::vector<Corner>& got, const std::vector<Corner>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_NEAR(got[i].x, want[i].x, 1e-3f) << "corner " << i;
        EXPECT_NEAR(got[i].y, want[i].y, 1e-3f) << "corner " << i;
    }
}

// With a 16 x 16 image centred on (10.3, 20.7) the top left corner is (2.3, 12.7). Type 0 rounds
// that to (2, 13) and takes off half a pixel, giving (1.5, 12.5). Type 2 keeps the fraction and
// only adds the screen offset: (2.3 + 1, 12.7 + 2) = (3.3, 14.7).
TEST_F(DrawTest, TypeZeroLandsOnPixelCentresAndTypeTwoDoesNot) {
    AnmVmInf* snapped = sprite(10.3f, 20.7f, 0);
    (void)drawVm(snapped);
    expectCorners(corners(lastDraw()),
                  {{1.5f, 12.5f}, {17.5f, 12.5f}, {1.5f, 28.5f}, {17.5f, 28.5f}});
    device()->clearCalls();
    AnmVmInf* raw = sprite(10.3f, 20.7f, 2);
    anmDrawState()->m_screenOffset = {1.0f, 2.0f};
    (void)drawVm(raw);
    expectCorners(corners(lastDraw()),
                  {{3.3f, 14.7f}, {19.3f, 14.7f}, {3.3f, 30.7f}, {19.3f, 30.7f}});
}

TEST_F(DrawTest, AnchorsScalesAndOffsetsPlaceTheCorners) {
    struct Case {
        uint32_t h;
        uint32_t v;
        float scale;
        // Taken off the corner before scaling, so a positive offset moves the image left and up:
        // {4, -2} moves the top left corner from (92, 92) to (88, 94).
        Vec2 anchorOffset;
        Corner tl;
        Corner br;
    };
    // Image 16 x 16 at (100, 100), type 2.
    const Case cases[] = {
        {0, 0, 1.0f, {}, {92, 92}, {108, 108}},      {1, 1, 1.0f, {}, {100, 100}, {116, 116}},
        {2, 2, 1.0f, {}, {84, 84}, {100, 100}},      {1, 2, 2.0f, {}, {100, 68}, {132, 100}},
        {3, 3, 1.0f, {}, {92, 92}, {108, 108}}, // no row of its own: the centre
        {0, 0, 1.0f, {4, -2}, {88, 94}, {104, 110}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.h << c.v << " x" << c.scale);
        device()->clearCalls();
        AnmVmInf* vm = sprite(100, 100, 2);
        setFlagField(&vm->m_drawFlags, DRAW_ANCHOR_X_SHIFT, 2, c.h);
        setFlagField(&vm->m_drawFlags, DRAW_ANCHOR_Y_SHIFT, 2, c.v);
        // The case's scale goes into x of one pair and y of the other, so the corners come out
        // right only if both pairs are multiplied in. In the fourth case 16 x 2 = 32 in each
        // direction: from x = 100 rightwards to 132, and from y = 100 upwards to 68.
        vm->m_scale = {c.scale, 1.0f};
        vm->m_scale2 = {1.0f, c.scale};
        vm->m_anchorOffset = c.anchorOffset;
        (void)drawVm(vm);
        const std::vector<Corner> got = corners(lastDraw());
        EXPECT_NEAR(got[0].x, c.tl.x, 1e-3f);
        EXPECT_NEAR(got[0].y, c.tl.y, 1e-3f);
        EXPECT_NEAR(got[3].x, c.br.x, 1e-3f);
        EXPECT_NEAR(got[3].y, c.br.y, 1e-3f);
    }
}

TEST_F(DrawTest, RotatedQuadsTurnAboutThePositionAndInheritTheParentScale) {
    AnmVmInf* vm = sprite(100, 100, 1);
    vm->m_rotation.z = kPi / 2.0f;
    (void)drawVm(vm);
    // A quarter turn clockwise on screen: TL (-8, -8) goes to (8, -8).
    expectCorners(corners(lastDraw()), {{108, 92}, {108, 108}, {92, 92}, {92, 108}});

    device()->clearCalls();
    AnmVmInf* parent = sprite();
    parent->m_scale = {2.0f, 0.5f};
    AnmVmInf* child = sprite(50, 50, 2);
    child->m_parentVm = parent;
    (void)drawVm(child);
    // The parent's scale (2, 0.5) makes the 16 x 16 image 32 x 8 about (50, 50). The parent's
    // position plays no part, since only m_parentVm is set and not m_rootVm.
    expectCorners(corners(lastDraw()), {{34, 46}, {66, 46}, {34, 54}, {66, 54}});
    child->m_runFlags |= RUN_NO_INHERIT;
    (void)drawVm(child);
    expectCorners(corners(lastDraw()), {{42, 42}, {58, 42}, {42, 58}, {58, 58}});
    child->m_parentVm = nullptr;
}

// The vertices of a 2D quad as the plain formula gives them: corner offsets from the anchor,
// sizes and scales, turned for types 1 and 3, placed at the sprite's point through its root or
// origin, moved by the screen offset and, for type 0, snapped to pixel centres.
struct Vertex {
    // Seven 4-byte fields in the order of the recorded vertex words. The bitwise test compares
    // this struct with seven such words by memcmp, so the order and the lack of padding matter.
    float x, y, z, rhw;
    uint32_t colour;
    float u, v;
};

// Follows the chain of roots. Each sprite scales its own point by its own resolution setting,
// optionally turns it by its root's z rotation, and adds the root's point found the same way. An
// origin is added only where the chain ends, at a sprite without a root or with RUN_NO_INHERIT;
// the origin field of a sprite placed through its root is ignored.
Vec3 plainPoint(AnmVmInf* vm, Vec3 p) {
    const uint32_t res = flagField(vm->m_runFlags, RUN_RES_SCALE_SHIFT, 3);
    const float s = g_window.g_screenScale;
    // Settings 1 and 3 scale the point by the screen scale, 2 and 4 by half of it: at scale 1.5
    // the factors are 1.5 and 0.75. This comes before the turn and before the root's point is
    // added, so the root's point is not scaled by the child's setting.
    p = p * (res == 1 || res == 3 ? s : res == 2 || res == 4 ? s * 0.5f : 1.0f);
    if (vm->m_rootVm != nullptr && (vm->m_runFlags & RUN_NO_INHERIT) == 0) {
        AnmVmInf* root = vm->m_rootVm;
        if ((vm->m_runFlags & RUN_ROTATE_WITH_ROOT) != 0) {
            const float sn = floatSin(root->m_rotation.z);
            const float cs = floatCos(root->m_rotation.z);
            p = {p.x * cs - p.y * sn, p.y * cs + p.x * sn, p.z};
        }
        return p + plainPoint(root, root->m_position + root->m_basePos + root->m_drawOffset);
    }
    const uint32_t origin = flagField(vm->m_runFlags, RUN_ORIGIN_SHIFT, 2);
    const Vec2 o = origin == 1 ? playfieldOrigin() : origin >= 2 ? screenTopOrigin() : Vec2{};
    p.x += o.x;
    p.y += o.y;
    return p;
}

// The result is compared bit for bit, so the order of the float operations is part of the
// expectation: regrouping a sum or product here can change the last bit and fail the test although
// the formula is algebraically the same.
std::array<Vertex, 6> plainQuad(AnmVmInf* vm, Vec2 screenOffset) {
    // Rows are the anchor settings and columns the corners TL, TR, BL, BR, as fractions of the
    // image size. Row 0 centres the image on the point, row 1 puts its left or top edge there, and
    // row 2 its right or bottom edge.
    constexpr float kH[3][4] = {{-0.5f, 0.5f, -0.5f, 0.5f}, {0, 1, 0, 1}, {-1, 0, -1, 0}};
    constexpr float kV[3][4] = {{-0.5f, -0.5f, 0.5f, 0.5f}, {0, 0, 1, 1}, {-1, -1, 0, 0}};
    const int32_t type = vm->renderType();
    // The two-bit field can hold 3, which has no row in the tables; the remainder sends it to row
    // 0, the centre.
    const auto h = flagField(vm->m_drawFlags, DRAW_ANCHOR_X_SHIFT, 2) % 3;
    const auto v = flagField(vm->m_drawFlags, DRAW_ANCHOR_Y_SHIFT, 2) % 3;
    float sx = vm->m_scale.x * vm->m_scale2.x;
    float sy = vm->m_scale.y * vm->m_scale2.y;
    if (vm->m_parentVm != nullptr && (vm->m_runFlags & RUN_NO_INHERIT) == 0) {
        sx *= vm->m_parentVm->m_scale.x * vm->m_parentVm->m_scale2.x;
        sy *= vm->m_parentVm->m_scale.y * vm->m_parentVm->m_scale2.y;
    }
    const uint32_t res = flagField(vm->m_runFlags, RUN_RES_SCALE_SHIFT, 3);
    // Sizes scale for settings 1 and 2 only, while plainPoint also scales positions for 3 and 4;
    // with those two a sprite moves with the screen scale but keeps its image size.
    const float rf = res == 1   ? g_window.g_screenScale
                     : res == 2 ? g_window.g_screenScale / 2.0f
                                : 1.0f;
    const bool turned = type == 1 || type == 3;
    // The angle comes from vmWorldTransform, so this calculation takes the combined rotation of
    // sprite and root as given and checks only what the quad does with it.
    const float r = turned ? vmWorldTransform(vm).z : 0.0f;
    const float sn = floatSin(r);
    const float cs = floatCos(r);
    const Vec3 pos = plainPoint(vm, vm->m_position + vm->m_basePos + vm->m_drawOffset);
    // Depth is the plain sum of the three z values. It does not come from pos, whose z has been
    // through the resolution scale and the root.
    const float z = vm->m_basePos.z + vm->m_position.z + vm->m_drawOffset.z;
    const AnmUv* c = vm->m_uvCorners;
    const Vec2 s = vm->m_uvScroll;
    const Vec2 k = vm->m_uvScale;
    // The scale stretches the texture from the left corner for u and from the top corner for v;
    // those corners only get the scroll. With u from 0 to 0.25, scale 1.5 and scroll 0.125, the
    // left edge is 0.125 and the right edge 0.375 + 0.125 = 0.5.
    const float us[4] = {c[0].u + s.x, c[0].u + (c[1].u - c[0].u) * k.x + s.x, c[2].u + s.x,
                         c[2].u + (c[3].u - c[2].u) * k.x + s.x};
    const float vs[4] = {c[0].v + s.y, c[1].v + s.y, c[0].v + (c[2].v - c[0].v) * k.y + s.y,
                         c[1].v + (c[3].v - c[1].v) * k.y + s.y};
    Vertex q[4];
    for (int i = 0; i < 4; ++i) {
        const float ox = (kH[h][i] * vm->m_imageSize.x - vm->m_anchorOffset.x) * rf * sx;
        const float oy = (kV[v][i] * vm->m_imageSize.y - vm->m_anchorOffset.y) * rf * sy;
        float x = turned ? pos.x + ox * cs - oy * sn : pos.x + ox;
        float y = turned ? pos.y + ox * sn + oy * cs : pos.y + oy;
        x += screenOffset.x;
        y += screenOffset.y;
        // Snapping comes after the screen offset, so a shaken type 0 sprite still lands on pixel
        // centres. nearbyint sends ties to the even number in the default rounding mode: 2.5
        // becomes 2 and then 1.5, while 3.5 becomes 4 and then 3.5.
        if (type == 0) {
            x = std::nearbyint(x) - 0.5f;
            y = std::nearbyint(y) - 0.5f;
        }
        q[i] = {x, y, z, 1.0f, argbOf(vm->m_colour1), us[i], vs[i]};
    }
    // Two triangles, TL TR BL and TR BL BR, which share the diagonal.
    return {q[0], q[1], q[2], q[1], q[2], q[3]};
}

TEST_F(DrawTest, TwoDimensionalQuadsAreTheirFormulaBitForBit) {
    g_window.g_screenScale = 1.5f;
    AnmVmInf* parent = sprite(200, 40, 2);
    parent->m_scale = {1.25f, -0.75f};
    parent->m_scale2 = {0.5f, 3.0f};
    parent->m_rotation.z = 0.8f;
    struct Case {
        int32_t type;
        float rotation;
        Vec2 scale;
        Vec2 scale2;
        // Both anchors packed into one number: the low two bits are the horizontal setting and the
        // next two the vertical one. So 6 is right and top, 9 is left and bottom, and 15 is
        // setting 3 in both directions.
        uint32_t anchor;
        uint32_t res;
        uint32_t origin;
        bool child;
        uint32_t runFlags;
    };
    // Flipped (negative) scales, angles past a turn, -0, anchors 0-3, both resolution scales,
    // every origin, a parent's scale and a root's turn; two in a row with the same flags, and a
    // third with only its resolution and origin flags changed.
    const Case cases[] = {
        {0, 0.0f, {1, 1}, {1, 1}, 0, 0, 0, false, 0},
        {0, 0.0f, {-1.3f, 0.7f}, {1, -2}, 5, 1, 1, false, 0},
        {0, 0.0f, {2.1f, -0.4f}, {1, 1}, 5, 1, 1, false, 0},
        {0, 0.0f, {1.1f, 0.9f}, {1, 1}, 5, 2, 3, false, 0},
        {2, 0.0f, {0.33f, 3.1f}, {1.7f, 1}, 10, 2, 2, false, 0},
        {1, 0.3f, {1, 1}, {1, 1}, 0, 0, 0, false, 0},
        {1, -0.0f, {2, -1}, {1, 1}, 15, 0, 0, false, 0},
        {1, 7.5f, {0.9f, 1.1f}, {-1, 1}, 6, 1, 1, false, 0},
        {3, -2.9f, {1.4f, 0.6f}, {1, 1}, 9, 2, 3, false, 0},
        {1, 1.2f, {1, 1}, {1, 1}, 0, 1, 0, true, 0},
        {2, 0.0f, {0.5f, 2}, {1, 1}, 4, 0, 0, true, RUN_ROTATE_WITH_ROOT},
        {3, 2.2f, {1, -1}, {1.5f, 1}, 1, 1, 0, true, RUN_ROTATE_WITH_ROOT},
        {0, 0.0f, {1, 1}, {1, 1}, 0, 0, 0, true, RUN_NO_INHERIT},
    };
    const Vec2 screenOffset{3.25f, -1.75f};
    std::vector<AnmVmInf*> sprites;
    for (const Case& c : cases) {
        AnmVmInf* vm = sprite(123.4f, 201.9f, c.type);
        vm->m_rotation = {0.0f, 0.0f, c.rotation};
        vm->m_scale = c.scale;
        vm->m_scale2 = c.scale2;
        vm->m_anchorOffset = {1.5f, -2.25f};
        vm->m_drawOffset = {0.5f, 0.25f, 0.125f};
        vm->m_basePos = {-7.0f, 3.0f, 0.5f};
        vm->m_uvScroll = {0.125f, 0.0625f};
        vm->m_uvScale = {1.5f, 0.75f};
        setFlagField(&vm->m_drawFlags, DRAW_ANCHOR_X_SHIFT, 2, c.anchor & 3);
        setFlagField(&vm->m_drawFlags, DRAW_ANCHOR_Y_SHIFT, 2, c.anchor >> 2);
        setFlagField(&vm->m_runFlags, RUN_RES_SCALE_SHIFT, 3, c.res);
        setFlagField(&vm->m_runFlags, RUN_ORIGIN_SHIFT, 2, c.origin);
        vm->m_runFlags |= c.runFlags;
        if (c.child) {
            vm->m_parentVm = parent;
            vm->m_rootVm = parent;
        }
        sprites.push_back(vm);
    }
    // Texture corners and scroll of -0, and snapped edges at -0.25 and -0.5 (to -0), 2.5 and 3.5
    // (ties to even) after the screen offset.
    AnmVmInf* edges = sprite(-3.5f, 1.25f, 0);
    edges->m_imageSize = {2.75f, 4.0f};
    setFlagField(&edges->m_drawFlags, DRAW_ANCHOR_X_SHIFT, 2, 1);
    setFlagField(&edges->m_drawFlags, DRAW_ANCHOR_Y_SHIFT, 2, 1);
    setFlagField(&edges->m_runFlags, RUN_RES_SCALE_SHIFT, 3, 0);
    setFlagField(&edges->m_runFlags, RUN_ORIGIN_SHIFT, 2, 0);
    edges->m_uvScroll = {-0.0f, -0.0f};
    edges->m_uvScale = {-0.0f, 2.0f};
    for (AnmUv& c : edges->m_uvCorners) {
        c = {-0.0f, -0.0f};
    }
    sprites.push_back(edges);
    // Each drawn twice, so that a turned quad also draws from what it kept of the last time,
    // then once more all in one run, as a layer draws them, each from what the last sprite's
    // flags decided when they are its own.
    anmDrawState()->m_screenOffset = screenOffset;
    for (int round = 0; round < 2; ++round) {
        for (AnmVmInf* vm : sprites) {
            ASSERT_EQ(drawVm(vm), 0);
        }
    }
    // The pass is carried from one sprite to the next, so what one sprite's flags decided can be
    // used by its neighbour. That makes the order of the list part of the test: neighbours with
    // equal flags and neighbours with slightly different ones both have to come out right.
    AnmQuadPass run = currentQuadPass();
    for (AnmVmInf* vm : sprites) {
        ASSERT_EQ(drawVmIn(vm, &run), 0);
    }
    const gfx::RecordedDraw& d = lastDraw();
    // Three drawings of each sprite at six vertices make 18 per sprite, and all of them must be in
    // a single recorded draw. For the 14 sprites here that is 252 vertices. The loop below relies
    // on this when it finds quad n's sprite as n modulo the list size.
    ASSERT_EQ(d.vertexCount(), 18 * sprites.size());
    for (size_t n = 0; n < 3 * sprites.size(); ++n) {
        SCOPED_TRACE(testing::Message() << "quad " << n);
        const std::array<Vertex, 6> want = plainQuad(sprites[n % sprites.size()], screenOffset);
        for (uint32_t i = 0; i < 6; ++i) {
            const uint32_t at = static_cast<uint32_t>(n) * 6 + i;
            uint32_t got[7];
            for (uint32_t f = 0; f < 7; ++f) {
                got[f] = d.vertexWord(at, f);
            }
            // Comparing words rather than floats tells -0 from 0, which a float comparison would
            // treat as equal.
            EXPECT_EQ(std::memcmp(got, &want[i], sizeof got), 0)
                << "vertex " << i << ": " << d.vertexFloat(at, VX) << "," << d.vertexFloat(at, VY)
                << " for " << want[i].x << "," << want[i].y;
        }
    }
    for (AnmVmInf* vm : sprites) {
        vm->m_parentVm = nullptr;
        vm->m_rootVm = nullptr;
    }
}

TEST_F(DrawTest, TextureCoordinatesFollowCornersScaleAndScroll) {
    struct Case {
        Vec2 scale;
        Vec2 scroll;
        float want[4][2];
    };
    // Image 0 covers u 0..0.25, v 0..0.25 of its 64 x 64 texture.
    const Case cases[] = {
        {{1, 1}, {0, 0}, {{0, 0}, {0.25f, 0}, {0, 0.25f}, {0.25f, 0.25f}}},
        {{2, 1}, {0, 0}, {{0, 0}, {0.5f, 0}, {0, 0.25f}, {0.5f, 0.25f}}},
        {{1, 0.5f},
         {0.5f, 0.25f},
         {{0.5f, 0.25f}, {0.75f, 0.25f}, {0.5f, 0.375f}, {0.75f, 0.375f}}},
    };
    for (const Case& c : cases) {
        device()->clearCalls();
        AnmVmInf* vm = sprite(100, 100, 2);
        vm->m_uvScale = c.scale;
        vm->m_uvScroll = c.scroll;
        (void)drawVm(vm);
        const gfx::RecordedDraw& d = lastDraw();
        for (int i = 0; i < 4; ++i) {
            EXPECT_NEAR(d.vertexFloat(kQuadCorner[i], VU), c.want[i][0], 1e-5f) << i;
            EXPECT_NEAR(d.vertexFloat(kQuadCorner[i], VV), c.want[i][1], 1e-5f) << i;
        }
    }
}

TEST_F(DrawTest, ColourModesAndTheParentColour) {
    // The initialiser order is blue, green, red, alpha, so this is 0xffff0000 as a packed colour,
    // and the blue below, with alpha 0x80, is 0x800000ff.
    const AnmColour red{0, 0, 0xff, 0xff};
    const AnmColour blue{0xff, 0, 0, 0x80};
    struct Case {
        uint32_t mode;
        uint32_t want[4];
    };
    // Mode 0 uses the first colour throughout and mode 1 the second. Mode 2 runs from the first on
    // the left to the second on the right, and mode 3 from the first at the top to the second at
    // the bottom.
    const Case cases[] = {
        {0, {0xffff0000, 0xffff0000, 0xffff0000, 0xffff0000}},
        {1, {0x800000ff, 0x800000ff, 0x800000ff, 0x800000ff}},
        {2, {0xffff0000, 0x800000ff, 0xffff0000, 0x800000ff}},
        {3, {0xffff0000, 0xffff0000, 0x800000ff, 0x800000ff}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        device()->clearCalls();
        AnmVmInf* vm = sprite();
        vm->m_colour1 = red;
        vm->m_colour2 = blue;
        setFlagField(&vm->m_drawFlags, DRAW_COLOUR_MODE_SHIFT, 2, c.mode);
        (void)drawVm(vm);
        const gfx::RecordedDraw& d = lastDraw();
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(d.vertexWord(kQuadCorner[i], VC), c.want[i]) << i;
        }
    }
    // A parent at 0x80808080 leaves the child alone; 0xffffffff takes it times 255 / 128, clamped.
    AnmVmInf* parent = sprite();
    AnmVmInf* child = sprite();
    child->m_parentVm = parent;
    child->m_runFlags |= RUN_PARENT_COLOUR;
    child->m_colour1 = {0x40, 0x90, 0x10, 0x80};
    // For the white parent each channel c becomes c x 255 / 128, cut to a whole number: 0x10 = 16
    // gives 31.875, so 0x1f; 0x40 = 64 gives 127.5, so 0x7f; 0x90 = 144 gives about 286, held at
    // 0xff. The factor is read from the parent's m_finalColour, set by hand here because the
    // parent itself is not drawn.
    for (const auto& [p, want] : {std::pair{AnmColour{0x80, 0x80, 0x80, 0x80}, 0x80109040u},
                                  std::pair{AnmColour{0xff, 0xff, 0xff, 0xff}, 0xff1fff7fu}}) {
        device()->clearCalls();
        parent->m_finalColour = p;
        (void)drawVm(child);
        EXPECT_EQ(lastDraw().vertexWord(0, VC), want);
        EXPECT_EQ(argbOf(child->m_finalColour), want);
    }
    child->m_parentVm = nullptr;
}

TEST_F(DrawTest, QuadsWhollyOutsideTheViewportAreCulled) {
    // Camera 0: the playfield at (32, 16), 384 x 448. A 16 x 16 centred quad.
    applyCamera(0);
    struct Case {
        float x;
        float y;
        bool drawn;
    };
    // Pairs one pixel either side of each limit. The playfield spans x 32 to 416 and y 16 to 464,
    // and the quad reaches 8 pixels from its centre. At x = 23 its right edge is 31, outside; at
    // 25 it is 33, inside. At y = 473 its top edge is 465, outside; at 471 it is 463, inside.
    const Case cases[] = {
        {200, 200, true},  {23, 200, false}, {25, 200, true},   {200, 7, false},  {200, 9, true},
        {425, 200, false}, {423, 200, true}, {200, 473, false}, {200, 471, true},
    };
    // Each also flipped both ways, so that its right edge comes before its left.
    for (const Case& c : cases) {
        for (const float flip : {1.0f, -1.0f}) {
            SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " scale " << flip);
            device()->clearCalls();
            AnmVmInf* vm = sprite(c.x, c.y, 2);
            vm->m_scale = {flip, flip};
            (void)drawVm(vm);
            EXPECT_EQ(batchQuads().size(), c.drawn ? 1u : 0u);
        }
    }
}

// Projection and view that leave points alone: screen x = (1 + x) x 320, y = (1 - y) x 240.
void flatCamera(CameraInf* camera) {
    camera->m_view = matrixIdentity();
    camera->m_projection = matrixIdentity();
    camera->m_position = {0.0f, 0.0f, -1.0f};
    camera->m_positionOffset = {};
    camera->m_right = {1.0f, 0.0f, 0.0f};
}

// Both sides use the projected length of the camera's right vector, so the height also counts 320
// pixels to the unit, not 240: 16 x 320 x 0.5 x 0.02 = 51.2, from 94.4 to 145.6. Depths 1.5 and
// -0.1 lie outside the range 0 to 1, and drawVm returns -1 for them.
TEST_F(DrawTest, BillboardsAreSizedByTheProjectedUnitAndCulledOutsideTheDepthRange) {
    flatCamera(currentCamera());
    AnmVmInf* vm = sprite(0.5f, 0.5f, 4);
    vm->m_position.z = 0.25f;
    vm->m_scale = {0.01f, 0.02f};
    EXPECT_EQ(drawVm(vm), 0);
    // Centre (480, 120); one unit of x is 320 pixels: W = 16 x 320 x 0.5 x 0.01 = 25.6.
    expectCorners(corners(lastDraw()),
                  {{467.2f, 94.4f}, {492.8f, 94.4f}, {467.2f, 145.6f}, {492.8f, 145.6f}});
    EXPECT_NEAR(lastDraw().vertexFloat(0, VZ), 0.25f, 1e-6f);
    vm->m_position.z = 1.5f;
    EXPECT_EQ(drawVm(vm), -1);
    vm->m_position.z = -0.1f;
    EXPECT_EQ(drawVm(vm), -1);
}

TEST_F(DrawTest, DistanceFogFadesBillboardsAndHidesThemAtTheEnd) {
    CameraInf* camera = currentCamera();
    flatCamera(camera);
    camera->m_fog.start = 1.0f;
    camera->m_fog.end = 3.0f;
    camera->m_fog.r = 0.0f;
    camera->m_fog.g = 0.0f;
    camera->m_fog.b = 255.0f;
    AnmVmInf* vm = sprite(0.0f, 0.0f, 6);
    vm->m_colour1 = {0, 0, 0xff, 0xff};
    vm->m_scale = {0.01f, 0.01f};
    // The eye is at z -1: depth 0.5 is 1.5 away, so f = 0.25.
    vm->m_position.z = 0.5f;
    ASSERT_EQ(drawVm(vm), 0);
    // f is (1.5 - 1) / (3 - 1). The colour moves a quarter of the way to the fog: red 255 x 0.75 =
    // 191 and blue 255 x 0.25 = 63, cut to whole numbers. Alpha falls with the cube of f, so it
    // hardly changes at first: 255 x (1 - 1/64) gives 251.
    const float f = 0.25f;
    const uint32_t alpha = static_cast<uint32_t>(255.0f * (1.0f - f * f * f));
    const uint32_t want = alpha << 24 | 191u << 16 | 63u;
    EXPECT_EQ(lastDraw().vertexWord(0, VC), want);
    // At the fog start: unfogged.
    device()->clearCalls();
    vm->m_position.z = 0.0f;
    ASSERT_EQ(drawVm(vm), 0);
    EXPECT_EQ(lastDraw().vertexWord(0, VC), 0xffff0000u);
    // Past the fog end (with the origin moved in): not drawn.
    vm->m_position = {-320.0f, 0.0f, 0.5f};
    setFlagField(&vm->m_runFlags, RUN_ORIGIN_SHIFT, 2, 1);
    // In depth alone the sprite is 1.5 from the eye, already past this end, so the result does not
    // depend on which x and y the origin gives.
    camera->m_fog.end = 1.2f;
    EXPECT_EQ(drawVm(vm), -1);
}

TEST_F(DrawTest, WorldMatrixQuadsAreDrawnWhereTheirCornersProject) {
    flatCamera(currentCamera());
    AnmVmInf* vm = sprite(0.25f, 0.0f, 5);
    // The base matrix maps the 256 template to the 16 x 16 image: scale it to 0.5 x 0.25.
    vm->m_scale = {1.0f / 32.0f, 1.0f / 64.0f};
    ASSERT_EQ(drawVm(vm), 0);
    // Corners x 0.25 -/+ 0.25, y -/+ 0.125: screen x (1 + x) x 320, y (1 - y) x 240.
    expectCorners(corners(lastDraw()), {{320, 270}, {480, 270}, {320, 210}, {480, 210}});
    // Type 7 fogs each corner by its distance from the eye (z -1).
    CameraInf* camera = currentCamera();
    camera->m_fog = {};
    camera->m_fog.start = 0.5f;
    camera->m_fog.end = 1.5f;
    camera->m_fog.g = 255.0f;
    setFlagField(&vm->m_drawFlags, DRAW_RENDER_TYPE_SHIFT, 5, 7);
    vm->m_colour1 = {0, 0, 0xff, 0x40};
    device()->clearCalls();
    ASSERT_EQ(drawVm(vm), 0);
    const gfx::RecordedDraw& d = lastDraw();
    // TL is at (0, -0.125, 0): distance sqrt(1 + 1/64) = 1.00778, f = 0.50778.
    const float dist = std::sqrt(1.0f + 0.125f * 0.125f);
    // About 0.508, giving red 125 and green 129. Alpha stays at the sprite's own 0x40: this type
    // fogs the colour only, unlike the billboard fog, which fades alpha as well.
    const float f = (dist - 0.5f) / 1.0f;
    const uint32_t red = static_cast<uint32_t>(255.0f - 255.0f * f);
    const uint32_t green = static_cast<uint32_t>(255.0f * f);
    EXPECT_EQ(d.vertexWord(0, VC), 0x40000000u | red << 16 | green << 8);
    // Behind the camera: not drawn.
    vm->m_position.z = -5.0f;
    EXPECT_EQ(drawVm(vm), -1);
}

TEST_F(DrawTest, TexturedThreeDimensionalQuadsUseTheAnchoredBufferQuad) {
    struct Case {
        uint32_t h;
        uint32_t v;
        uint32_t start;
    };
    // The buffer holds one quad of four vertices for each of the nine anchor pairs, so the start
    // is 4 x (h + 3 v): for {2, 1} that is 4 x 5 = 20. Setting 3 falls back to the centred quad at
    // 0.
    const Case cases[] = {{0, 0, 0}, {1, 0, 4}, {2, 1, 20}, {2, 2, 32}, {3, 3, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.h << c.v);
        device()->clearCalls();
        AnmVmInf* vm = sprite(10, 20, 8);
        setFlagField(&vm->m_drawFlags, DRAW_ANCHOR_X_SHIFT, 2, c.h);
        setFlagField(&vm->m_drawFlags, DRAW_ANCHOR_Y_SHIFT, 2, c.v);
        vm->m_colour1 = {0x10, 0x20, 0x30, 0x40};
        ASSERT_EQ(drawVm(vm), 0);
        const gfx::RecordedDraw& d = device()->draws().back();
        EXPECT_TRUE(d.fromBuffer);
        EXPECT_EQ(d.startVertex, c.start);
        EXPECT_EQ(d.format, gfx::VertexFormat::WorldTex);
        // The buffer's vertices carry no colour, so the sprite's colour reaches the device as the
        // texture factor. The bytes given as blue, green, red, alpha read 0x40302010 when packed.
        EXPECT_EQ(d.states.textureFactor, 0x40302010u);
        EXPECT_EQ(d.states.colourArg2, gfx::TextureArg::TextureFactor);
        EXPECT_FLOAT_EQ(d.world.m[3][0], 10.0f);
        EXPECT_FLOAT_EQ(d.world.m[3][1], 20.0f);
        // 16 / 256 of the template, times the scale.
        EXPECT_FLOAT_EQ(d.world.m[0][0], 0.0625f);
        EXPECT_TRUE(d.states.depthWrite);
    }
    // Colour 1 transparent: nothing, whatever colour 2 is.
    AnmVmInf* vm = sprite(10, 20, 8);
    vm->m_colour1.a = 0;
    EXPECT_EQ(drawVm(vm), -1);
}

TEST_F(DrawTest, TheTextureTransformFollowsEachQuadsScroll) {
    // Two quads on one image: the second, unscrolled, must not keep the first one's scroll.
    AnmVmInf* scrolled = sprite(10, 20, 8);
    scrolled->m_uvScroll = {0.0f, 0.5f};
    AnmVmInf* plain = sprite(10, 20, 8);
    plain->m_uvScale = {2.0f, 1.0f};
    ASSERT_EQ(drawVm(scrolled), 0);
    ASSERT_EQ(drawVm(plain), 0);
    ASSERT_EQ(device()->draws().size(), 2u);
    EXPECT_FLOAT_EQ(device()->draws()[0].texture0.m[2][1], 0.5f);
    EXPECT_FLOAT_EQ(device()->draws()[1].texture0.m[2][1], 0.0f);
    // The image's 16 / 64 of the texture, times the UV scale.
    EXPECT_FLOAT_EQ(device()->draws()[1].texture0.m[0][0], 0.5f);
    EXPECT_FLOAT_EQ(device()->draws()[1].texture0.m[1][1], 0.25f);
}

TEST_F(DrawTest, RotationOrdersOfThreeDimensionalQuads) {
    const Vec3 r = {0.3f, -0.7f, 1.1f};
    // Axes 0, 1 and 2 are x, y and z, listed in the order they are applied. The field has three
    // bits, so 6 and 7 are possible too; for those the expected matrix keeps only the 16 / 256
    // scale, without any rotation.
    const int orders[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
    for (uint32_t order = 0; order < 8; ++order) {
        SCOPED_TRACE(order);
        AnmVmInf* vm = sprite(0, 0, 8);
        vm->m_rotation = r;
        setFlagField(&vm->m_runFlags, RUN_ROTATION_ORDER_SHIFT, 3, order);
        ASSERT_EQ(drawVm(vm), 0);
        gfx::Matrix want = matrixIdentity();
        want.m[0][0] = 0.0625f;
        want.m[1][1] = 0.0625f;
        if (order < 6) {
            for (int axis : orders[order]) {
                gfx::Matrix rot;
                const float a = axis == 0 ? r.x : axis == 1 ? r.y : r.z;
                axis == 0   ? matrixRotationX(&rot, a)
                : axis == 1 ? matrixRotationY(&rot, a)
                            : matrixRotationZ(&rot, a);
                // Multiplying on the right applies each rotation after those before it, and all of
                // them after the scale.
                matrixMultiply(&want, want, rot);
            }
        }
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) {
                EXPECT_NEAR(vm->m_worldMatrix.m[i][j], want.m[i][j], 1e-6f) << i << j;
            }
        }
    }
}

// A vertex block of n pairs for the sprite.
void giveVertices(AnmVmInf* vm, int32_t pairs, int32_t vertexSize, int32_t allocatedPairs) {
    allocVmSpecialData(vm, allocatedPairs * 2 * vertexSize);
    vm->m_vertexCount() = pairs;
}

TEST_F(DrawTest, StripsFansAndBandsDrawTheirBlockAndRefuseShortOnes) {
    struct Case {
        int32_t type;
        int32_t pairs;
        int32_t allocated;
        bool drawn;
    };
    // A block may be larger than needed (3 pairs in room for 4), but a count beyond the block is
    // refused, as are a single pair and a negative count. n pairs are 2 n vertices and, in a strip
    // or a fan, 2 n - 2 triangles: 4 pairs make 6.
    const Case cases[] = {
        {9, 4, 4, true},  {12, 3, 4, true}, {11, 4, 4, true},   {24, 4, 4, true},
        {9, 5, 4, false}, {9, 1, 1, false}, {11, -3, 4, false}, {25, 9, 4, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.type << " " << c.pairs);
        device()->clearCalls();
        AnmVmInf* vm = sprite(0, 0, c.type);
        const bool band = c.type >= 24;
        giveVertices(vm, c.pairs, band ? kAnmVertex3dSize : kAnmVertex2dSize, c.allocated);
        const int32_t result = drawVm(vm);
        EXPECT_EQ(result, c.drawn ? 0 : -1);
        ASSERT_EQ(device()->draws().size(), c.drawn ? 1u : 0u);
        if (c.drawn) {
            const gfx::RecordedDraw& d = device()->draws()[0];
            EXPECT_EQ(d.count, static_cast<uint32_t>(2 * c.pairs - 2));
            EXPECT_EQ(d.type, c.type == 11 ? gfx::PrimitiveType::TriangleFan
                                           : gfx::PrimitiveType::TriangleStrip);
            EXPECT_EQ(d.format, band ? gfx::VertexFormat::WorldColourTex
                                     : gfx::VertexFormat::ScreenColourTex);
        }
    }
}

TEST_F(DrawTest, ShapesDrawFromTheArena) {
    // A disc of 32 segments: the centre and 33 rim points, the last equal to the first.
    AnmVmInf* disc = sprite(100, 100, 17);
    // For shapes this field counts segments around the rim, not vertex pairs as it does for
    // strips.
    disc->m_vertexCount() = 32;
    disc->m_colour2 = {0, 0xff, 0, 0xff};
    ASSERT_EQ(drawVm(disc), 0);
    {
        const gfx::RecordedDraw& d = device()->draws().back();
        EXPECT_EQ(d.type, gfx::PrimitiveType::TriangleFan);
        EXPECT_EQ(d.vertexCount(), 34u);
        EXPECT_EQ(d.format, gfx::VertexFormat::ScreenColour);
        EXPECT_EQ(d.states.colourOp, gfx::TextureOp::SelectArg2);
        EXPECT_EQ(d.states.depthFunc, gfx::CompareFunc::Always);
        EXPECT_FLOAT_EQ(d.vertexFloat(0, VX), 100.0f);
        EXPECT_FLOAT_EQ(d.vertexFloat(1, VX), 116.0f); // radius = width 16, angle 0
        EXPECT_EQ(d.vertexFloat(33, VX), d.vertexFloat(1, VX));
        EXPECT_EQ(d.vertexFloat(33, VY), d.vertexFloat(1, VY));
        EXPECT_EQ(d.vertexWord(0, VC), 0xffffffffu);
        EXPECT_EQ(d.vertexWord(5, VC), 0xff00ff00u);
    }
    // A soft rectangle: first one pixel larger at half alpha, then the rectangle itself.
    device()->clearCalls();
    AnmVmInf* soft = sprite(100, 100, 21);
    soft->m_colour1 = {0x10, 0x20, 0x30, 0xff};
    ASSERT_EQ(drawVm(soft), 0);
    ASSERT_EQ(device()->draws().size(), 2u);
    const gfx::RecordedDraw& big = device()->draws()[0];
    const gfx::RecordedDraw& rect = device()->draws()[1];
    // One pixel larger in all means half a pixel on each side: 92 - 0.5 = 91.5. Its alpha is 0xff
    // halved and cut to 0x7f, with the colour unchanged.
    EXPECT_FLOAT_EQ(big.vertexFloat(0, VX), 91.5f);
    EXPECT_EQ(big.vertexWord(0, VC), 0x7f302010u);
    EXPECT_FLOAT_EQ(rect.vertexFloat(0, VX), 92.0f);
    EXPECT_FLOAT_EQ(rect.vertexFloat(3, VY), 108.0f);
    EXPECT_EQ(rect.vertexWord(0, VC), 0xff302010u);
    // An outline closes on its first corner; a ring pairs inner and outer points.
    device()->clearCalls();
    AnmVmInf* outline = sprite(100, 100, 27);
    ASSERT_EQ(drawVm(outline), 0);
    EXPECT_EQ(device()->draws()[0].type, gfx::PrimitiveType::LineStrip);
    EXPECT_EQ(device()->draws()[0].vertexCount(), 5u);
    EXPECT_EQ(device()->draws()[0].vertexFloat(4, VX), device()->draws()[0].vertexFloat(0, VX));
    AnmVmInf* ring = sprite(100, 100, 19);
    ring->m_vertexCount() = 8;
    ASSERT_EQ(drawVm(ring), 0);
    // Eight segments of two triangles each. The ring and the line below are found by their index,
    // so a draw added before them without a clearCalls would shift these numbers.
    EXPECT_EQ(device()->draws()[1].count, 16u);
    EXPECT_FLOAT_EQ(device()->draws()[1].vertexFloat(0, VX), 108.0f); // 16 - 16 / 2
    EXPECT_FLOAT_EQ(device()->draws()[1].vertexFloat(1, VX), 124.0f); // 16 + 16 / 2
    // A line from the anchored start, along the rotation.
    AnmVmInf* line = sprite(100, 100, 26);
    line->m_rotation.z = kPi / 2.0f;
    ASSERT_EQ(drawVm(line), 0);
    EXPECT_NEAR(device()->draws()[2].vertexFloat(0, VY), 92.0f, 1e-4f);
    EXPECT_NEAR(device()->draws()[2].vertexFloat(1, VY), 108.0f, 1e-4f);
    // Counts that make no shape draw nothing.
    device()->clearCalls();
    // Unlike the strips, which return -1 for a bad count, a shape with an impossible count returns
    // 0 and simply adds no draw.
    for (int32_t n : {0, -5, 1 << 30}) {
        disc->m_vertexCount() = n;
        EXPECT_EQ(drawVm(disc), 0);
    }
    EXPECT_TRUE(device()->draws().empty());
}

TEST_F(DrawTest, ShapesThatDoNotFitTheArenaAreSkipped) {
    AnmVmInf* disc = sprite(100, 100, 17);
    // One disc takes 8002 x 20 = 160040 bytes. Four take 640160 and fit; a fifth would need 800200
    // and is skipped. A change to the arena's size or the vertex size can move that limit and the
    // expected count of 4.
    disc->m_vertexCount() = 8000; // 8002 vertices of 20 bytes a disc
    for (int i = 0; i < 5; ++i) {
        (void)drawVm(disc);
    }
    EXPECT_EQ(device()->draws().size(), 4u);
    // Resetting the batch makes the arena's room available again, while the device keeps its
    // recorded draws, so the next disc brings the count from 4 to 5.
    resetSpriteBatch();
    (void)drawVm(disc);
    EXPECT_EQ(device()->draws().size(), 5u);
}

TEST_F(DrawTest, ScreenCornersOfOtherCodeByRenderType) {
    AnmVmInf* vm = sprite(50, 60, 0);
    Vec3 c[4];
    EXPECT_EQ(vmScreenCorners(vm, c), 0);
    // 50 - 8 = 42 exactly: these corners are not snapped, although drawing the same type 0 sprite
    // would snap them to pixel centres.
    EXPECT_FLOAT_EQ(c[0].x, 42.0f);
    EXPECT_FLOAT_EQ(c[3].y, 68.0f);
    setFlagField(&vm->m_drawFlags, DRAW_RENDER_TYPE_SHIFT, 5, 8);
    EXPECT_EQ(vmScreenCorners(vm, c), 8);
}

} // namespace
