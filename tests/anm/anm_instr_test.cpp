/*
 * Checks what single script instructions and the helpers behind them do to a sprite's fields. Most
 * tests assemble a short script, spawn a sprite from it and compare its fields. Spawning already
 * runs the script's first frame, so instructions at time 0 have taken effect, and interpolations
 * have moved one step, before the first updateWorld. Layers, point transforms and angle wrapping
 * are also checked by direct calls.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "anm/anm_transform.h"
#include "anm_fixture.h"
#include "app/system_tasks.h"
#include "core/maths/maths.h"

namespace {

using AnmInstrTest = AnmTest;

// Reads one float of the raw vertex block, which holds two vertices a pair. At 56 bytes a pair a
// vertex takes 28, so pair 4, vertex 0, field 6 starts at byte 8 * 28 + 24 = 248. The caller must
// keep within m_specialDataSize; nothing here checks it.
float vertexFloat(const AnmVmInf* vm, int pair, int vertex, int field) {
    float v;
    std::memcpy(&v, vm->m_specialData.get() + (pair * 2 + vertex) * kAnmVertex2dSize + field * 4,
                4);
    return v;
}

struct LayerCase {
    int32_t layer;
    uint32_t origin;
    uint32_t resScale; // after starting from 0
};

// The layers sit at the edges of the ranges: the origin changes at 3, 20 and 24, and the scaling
// is set from 20 on, except at 32.
TEST_F(AnmInstrTest, SetVmLayerPicksTheOriginAndTheResolutionScaling) {
    const LayerCase cases[] = {{0, 0, 0},  {2, 0, 0},  {3, 1, 0},  {19, 1, 0},
                               {20, 2, 1}, {23, 2, 1}, {24, 0, 1}, {25, 0, 1},
                               {31, 0, 1}, {32, 0, 0}, {36, 0, 1}, {42, 0, 1}};
    for (const LayerCase& c : cases) {
        AnmVmInf vm;
        resetVm(&vm);
        // Starts from 3, an origin no case expects, so a layer that should give 0 must really
        // write it.
        setFlagField(&vm.m_runFlags, RUN_ORIGIN_SHIFT, 2, 3);
        setVmLayer(&vm, c.layer);
        EXPECT_EQ(vm.m_layer, c.layer);
        EXPECT_EQ(flagField(vm.m_runFlags, RUN_ORIGIN_SHIFT, 2), c.origin) << c.layer;
        EXPECT_EQ(flagField(vm.m_runFlags, RUN_RES_SCALE_SHIFT, 3), c.resScale) << c.layer;
    }
}

TEST_F(AnmInstrTest, TransformVmPointScalesThenFollowsTheRootOrTheOrigin) {
    g_window.g_screenScale = 2.0f;
    g_playfieldOrigin = {100.0f, 10.0f};
    AnmVmInf root;
    resetVm(&root);
    root.m_position = {50.0f, 60.0f, 0.0f};
    root.m_rotation.z = kPi / 2.0f;
    AnmVmInf vm;
    resetVm(&vm);
    setFlagField(&vm.m_runFlags, RUN_RES_SCALE_SHIFT, 3, 2);
    setFlagField(&vm.m_runFlags, RUN_ORIGIN_SHIFT, 2, 1);
    Vec3 p = transformVmPoint(&vm, {3.0f, 4.0f, 5.0f});
    // Scaling mode 2 leaves the point at its size although the screen scale is 2: 3 + 100 and 4 +
    // 10.
    EXPECT_FLOAT_EQ(p.x, 103.0f);
    EXPECT_FLOAT_EQ(p.y, 14.0f);
    EXPECT_FLOAT_EQ(p.z, 5.0f);
    vm.m_rootVm = &root;
    vm.m_runFlags |= RUN_ROTATE_WITH_ROOT;
    p = transformVmPoint(&vm, {3.0f, 4.0f, 0.0f});
    // The root's quarter turn takes (3, 4) to (-4, 3), which is then added to the root's position;
    // the playfield origin no longer counts.
    EXPECT_NEAR(p.x, 50.0f - 4.0f, 1e-4f);
    EXPECT_NEAR(p.y, 60.0f + 3.0f, 1e-4f);
    vm.m_runFlags |= RUN_NO_INHERIT;
    p = transformVmPoint(&vm, {3.0f, 4.0f, 0.0f});
    // Without inheritance the root is ignored and the origin applies again.
    EXPECT_FLOAT_EQ(p.x, 103.0f);
    setFlagField(&vm.m_runFlags, RUN_RES_SCALE_SHIFT, 3, 3);
    // Mode 3 multiplies by the screen scale before the origin is added: 3 * 2 + 100.
    EXPECT_FLOAT_EQ(transformVmPoint(&vm, {3.0f, 0.0f, 0.0f}).x, 106.0f);
}

TEST_F(AnmInstrTest, SettersAndFlagsTakeOnlyTheirBits) {
    AnmFileInf* f = loadScripts(R"(
  script
    0 sprite 1
    0 renderType 3
    0 blend 0x2f
    0 anchor -1
    0 resScale 9
    0 pos 1 2 3
    0 rotate 0.1 0.2 0.3
    0 scale 2 3
    0 colour 0x110 0x20 0x30
    0 alpha 0x1ff
    0 colour2 4 5 6
    0 flipX
    0 flipX
    0 flipY
    0 layer 0x103
    0 uvScale 0.5 0.25
    0 anchorOffset 7 8
    0 address 1 2
    0 static
    1 end
)");
    // Several arguments are too wide on purpose. Each must be cut to its field, as 0x2f to 0xf for
    // the blend and 0x103 to 3 for the layer, without spilling into the flags beside it.
    AnmVmInf* vm = spawn(f, 0);
    EXPECT_EQ(vm->m_spriteIndex, 1);
    EXPECT_FLOAT_EQ(vm->m_imageSize.x, 32.0f);
    EXPECT_EQ(vm->renderType(), 3);
    EXPECT_EQ(flagField(vm->m_drawFlags, DRAW_BLEND_SHIFT, 4), 0xfu);
    EXPECT_EQ(flagField(vm->m_drawFlags, DRAW_ANCHOR_X_SHIFT, 2), 3u);
    EXPECT_EQ(flagField(vm->m_drawFlags, DRAW_ANCHOR_Y_SHIFT, 2), 3u);
    EXPECT_EQ(vm->m_drawFlags & DRAW_SUSPENDED, 0u); // the anchors leave their neighbours alone
    // 9 cut to three bits is 1, and the later layer instruction does not clear it.
    EXPECT_EQ(flagField(vm->m_runFlags, RUN_RES_SCALE_SHIFT, 3), 1u);
    EXPECT_EQ(vm->m_runFlags & RUN_ROTATE_WITH_ROOT, 0u);
    EXPECT_FLOAT_EQ(vm->m_position.z, 3.0f);
    EXPECT_FLOAT_EQ(vm->m_rotation.y, 0.2f);
    EXPECT_FLOAT_EQ(vm->m_scale.x, 2.0f); // two flips restore it
    // A flip negates the scale as well as toggling its flag, so the two must stay in step.
    EXPECT_FLOAT_EQ(vm->m_scale.y, -3.0f);
    EXPECT_EQ(vm->m_drawFlags & DRAW_FLIP_X, 0u);
    EXPECT_NE(vm->m_drawFlags & DRAW_FLIP_Y, 0u);
    EXPECT_EQ(vm->m_colour1.r, 0x10);
    EXPECT_EQ(vm->m_colour1.b, 0x30);
    EXPECT_EQ(vm->m_colour1.a, 0xff);
    EXPECT_EQ(vm->m_colour2.g, 5);
    EXPECT_EQ(vm->m_layer, 3);
    EXPECT_FLOAT_EQ(vm->m_uvScale.y, 0.25f);
    EXPECT_FLOAT_EQ(vm->m_anchorOffset.y, 8.0f);
    EXPECT_EQ(flagField(vm->m_runFlags, RUN_ADDRESS_U_SHIFT, 2), 1u);
    EXPECT_EQ(flagField(vm->m_drawFlags, DRAW_ADDRESS_V_SHIFT, 2), 2u);
}

TEST_F(AnmInstrTest, PositionWritesGoToTheDrawOffsetWhileBitTenIsSet) {
    AnmVmInf vm;
    resetVm(&vm);
    AnmFileInf* f = loadScripts("script\n 0 pos 5 6 7\n 0 posFromBase\n 0 static\n 1 end\n");
    AnmVmInf* s = spawn(f, 0);
    EXPECT_FLOAT_EQ(s->m_position.x, 0.0f); // replaced by the (zero) base position
    s->m_drawFlags |= DRAW_TO_DRAW_OFFSET;
    // Rewinding both the offset and the timer makes the next update run the script from its start,
    // this time with the flag set.
    s->m_scriptOffset = 0;
    setTimer(&s->m_timer, 0);
    updateWorld();
    // posFromBase runs again after pos, yet the 6 stays: that instruction does not write its zero
    // to the draw offset.
    EXPECT_FLOAT_EQ(s->m_drawOffset.y, 6.0f);
}

TEST_F(AnmInstrTest, RotationWrapsAndScrollStaysInRange) {
    AnmFileInf* f = loadScripts(R"(
  script
    0 rotate 0 0 3.1
    0 angularVel 0 0 0.1
    0 uScroll 0.2
    0 vScroll -0.1
    0 scaleGrowth 0.5 0.25
    1000 end
)");
    AnmVmInf* vm = spawn(f, 0);
    // 3.1 + 0.1 passes pi, so a full turn is taken off.
    EXPECT_NEAR(vm->m_rotation.z, 3.2f - kTwoPi, 1e-5f);
    // Scroll wraps by 2, not by 1: -0.1 becomes 1.9, and below 1.9 + 0.2 becomes 0.1.
    EXPECT_FLOAT_EQ(vm->m_uvScroll.y, 1.9f);
    EXPECT_FLOAT_EQ(vm->m_scale.x, 1.5f);
    vm->m_uvScroll.x = 1.9f;
    updateWorld();
    EXPECT_NEAR(vm->m_uvScroll.x, 0.1f, 1e-6f);
}

// Sprites wrap by at most 33 turns each way; the maths module's wrap takes one turn more.
TEST_F(AnmInstrTest, SpriteAnglesWrapAtMostThirtyThreeTurns) {
    const struct {
        float turns;
        float left; // turns still on the wrapped angle
    } cases[] = {{33, 0}, {34, 1}, {-33, 0}, {-34, -1}};
    // With 34 turns the sprite's wrap stops one short and leaves 0.5 + 2 pi, while the other wrap
    // gets back to 0.5.
    for (const auto& c : cases) {
        const float a = 0.5f + c.turns * kTwoPi;
        EXPECT_NEAR(wrapSpriteAngle(a), 0.5f + c.left * kTwoPi, 1e-3f) << c.turns;
        EXPECT_NEAR(wrapAngleValue(a), 0.5f, 1e-3f) << c.turns;
    }
    // The angular velocity step wraps the sprite's way.
    AnmFileInf* f = loadScripts(R"(
  script
    0 rotate 0 0 214.1283
    0 angularVel 0 0 0.0001
    1000 end
)");
    AnmVmInf* vm = spawn(f, 0);
    // 214.1283 is 0.5 plus 34 turns. One turn is left, so only the velocity step has wrapped the
    // angle; a wrap in rotate as well would have removed it.
    EXPECT_NEAR(vm->m_rotation.z, 0.5f + kTwoPi, 1e-3f);
}

TEST_F(AnmInstrTest, InterpolationsMoveOverTheirFrames) {
    AnmFileInf* f = loadScripts(R"(
  script
    0 posTime 4 0 40 0 -8
    0 alphaTime 5 0 0
    0 colourTime 2 0 100 0 0x1ff
    0 scaleTime 4 0 3 5
    0 rotateZTime 2 0 1.0
    1000 end
)");
    AnmVmInf* vm = spawn(f, 0);
    // One step is done: 40 / 4 = 10 for x, 255 * 4 / 5 = 204 for alpha, and a quarter of the way
    // from 1 to 5 for the y scale.
    EXPECT_FLOAT_EQ(vm->m_position.x, 10.0f);
    EXPECT_EQ(vm->m_colour1.a, 204);
    EXPECT_EQ(vm->m_colour1.r, 177); // 255 -> 100, half way, truncated
    EXPECT_FLOAT_EQ(vm->m_scale.y, 2.0f);
    // Four more steps make five in all, just enough for the alpha fade, the longest of them.
    for (int i = 0; i < 4; ++i) {
        updateWorld();
    }
    EXPECT_FLOAT_EQ(vm->m_position.x, 40.0f);
    EXPECT_FLOAT_EQ(vm->m_position.z, -8.0f);
    EXPECT_EQ(vm->m_colour1.a, 0);
    EXPECT_EQ(vm->m_colour1.r, 100);
    EXPECT_EQ(vm->m_colour1.b, 0xff); // the low byte of the goal
    EXPECT_FLOAT_EQ(vm->m_scale.x, 3.0f);
    EXPECT_FLOAT_EQ(vm->m_rotation.z, 1.0f);
    // A finished interpolation puts its end time back to 0, which marks it as idle.
    EXPECT_EQ(vm->m_posInterp.endTime, 0);
}

TEST_F(AnmInstrTest, InterpolationStartValuesFollowTheirQuirks) {
    AnmFileInf* f = loadScripts(R"(
  script
    0 scale 2 2
    0 scale2Time 2 0 4 4
    0 posPolarTime 1 0 1.5707964 100
    0 fadeTo 10 2
    0 posBezier 2 0 0 0 9 9 9 0 0 0
    1000 end
)");
    // The Bezier move is started after the polar one in the same frame and takes over the
    // position, so x ends at 9 below.
    AnmVmInf* vm = spawn(f, 0);
    // scale2 started from the first scale (2), half way to 4.
    EXPECT_FLOAT_EQ(vm->m_scale2.x, 3.0f);
    EXPECT_EQ(vm->m_colour1.a, 132); // 255 -> 10 in two frames, half way
    updateWorld();
    EXPECT_FLOAT_EQ(vm->m_position.x, 9.0f); // the Bezier move ends on its goal
    EXPECT_FLOAT_EQ(vm->m_scale2.y, 4.0f);
    AnmFileInf* g = loadScripts("script\n 0 pos 50 50 0\n 0 posPolarTime 1 0 1.5707964 100\n"
                                " 1000 end\n",
                                4);
    AnmVmInf* polar = spawn(g, 0);
    // Absolute, not relative to the start.
    EXPECT_NEAR(polar->m_position.x, 0.0f, 1e-4f);
    // Radius 100 at a quarter turn is (0, 100); counted from the start at (50, 50) it would be
    // (50, 150).
    EXPECT_FLOAT_EQ(polar->m_position.y, 100.0f);
}

// The ring is built after the frame's instructions have run, so the variables, scale and position
// set below the ring instruction still shape it. I0 counts pairs including the closing one: 5
// pairs make 4 segments of 90 degrees.
TEST_F(AnmInstrTest, AClosedRingHasItsPairsAndAClosingCopy) {
    AnmFileInf* f = loadScripts(R"(
  script
    0 ring 5
    0 iset $I0 5
    0 iset $I1 1
    0 scale 2 10
    0 pos 100 100 0
    1000 end
)");
    AnmVmInf* vm = spawn(f, 0);
    ASSERT_EQ(vm->renderType(), 9);
    ASSERT_EQ(vm->m_specialDataSize, 5 * 56);
    // The y scale is the radius and the x scale the width, half to each side: 10 + 1 and 10 - 1.
    const float outer = 11.0f;
    const float inner = 9.0f;
    EXPECT_FLOAT_EQ(vertexFloat(vm, 0, 0, 0), 100.0f + outer);
    EXPECT_FLOAT_EQ(vertexFloat(vm, 0, 1, 0), 100.0f + inner);
    EXPECT_NEAR(vertexFloat(vm, 1, 0, 1), 100.0f + outer, 1e-4f);
    EXPECT_NEAR(vertexFloat(vm, 2, 0, 0), 100.0f - outer, 1e-4f);
    EXPECT_FLOAT_EQ(vertexFloat(vm, 0, 0, 3), 1.0f); // rhw
    // The fifth pair is the first again, with its own v.
    EXPECT_FLOAT_EQ(vertexFloat(vm, 4, 0, 0), vertexFloat(vm, 0, 0, 0));
    // v runs from 0 to 1 around the ring, so pair 4 has 4 / 4 and pair 2 has 2 / 4.
    EXPECT_FLOAT_EQ(vertexFloat(vm, 4, 0, 6), 1.0f);
    EXPECT_FLOAT_EQ(vertexFloat(vm, 2, 0, 6), 0.5f);
}

TEST_F(AnmInstrTest, RingsWithTooFewSegmentsOrTooSmallABlockBuildNothing) {
    // 0 and 1 pairs enclose no segment, and 6 would write past the block of 5. The block must stay
    // zeroed in each case.
    for (const char* setup : {"0 iset $I0 0", "0 iset $I0 1", "0 iset $I0 6"}) {
        AnmFileInf* f = loadScripts(std::string("script\n 0 ring 5\n ") + setup +
                                    "\n 0 scale 2 10\n 1000 end\n");
        AnmVmInf* vm = spawn(f, 0);
        for (int i = 0; i < 5 * 56; ++i) {
            ASSERT_EQ(vm->m_specialData[i], 0) << setup;
        }
        // The sprites of an unloaded file go in the next update, so each round starts with slot 3
        // cleared.
        unloadAnm(3);
        updateWorld();
    }
    // No block at all, and a block asked for with a negative count.
    // The script goes on after it, and the sprite keeps its id.
    AnmFileInf* f = loadScripts(
        "script\n 0 renderType 9\n 0 iset $I0 5\n 0 band -3\n 0 iset $I1 7\n 1000 end\n");
    AnmVmInf* vm = spawn(f, 0);
    EXPECT_EQ(vm->m_specialData, nullptr);
    EXPECT_EQ(vm->m_vars.i[1], 7);
    // A script that has ended has offset -1, so this shows it is still running.
    EXPECT_GE(vm->m_scriptOffset, 0);
    EXPECT_EQ(getVmById(vm->m_vmId), vm);
}

TEST_F(AnmInstrTest, ImageChoiceGuards) {
    // A count of 0 chooses the first image; a negative image without the text overlay's
    // file keeps the image.
    AnmFileInf* f = loadScripts("script\n 0 randSprite 1 0\n 1 sprite -1\n 1000 end\n");
    AnmVmInf* vm = spawn(f, 0);
    EXPECT_EQ(vm->m_spriteIndex, 1);
    updateWorld();
    EXPECT_EQ(vm->m_spriteIndex, 1);
    EXPECT_EQ(vm->m_imageTime, 1);
    // With it, image 258 of that file.
    std::string ascii = "entry\n size 16 16\n name @\n";
    // 259 images make 258 the last valid index; the widths cycle through 1 to 16 to fit the
    // texture.
    for (int i = 0; i < 259; ++i) {
        ascii += " sprite 0 0 " + std::to_string(1 + i % 16) + " 1\n";
    }
    ASSERT_NE(load(ANM_SLOT_ASCII, ascii + " script\n 0 end\n", "ascii.anm"), nullptr);
    AnmVmInf* other = spawn(f, 0);
    updateWorld();
    EXPECT_EQ(other->m_spriteIndex, 258);
    // Only the image comes from the other file; the sprite still belongs to slot 3.
    EXPECT_EQ(other->m_fileSlot, 3);
}

TEST_F(AnmInstrTest, ChildInstructionsMakeSpritesOfTheSameFile) {
    AnmFileInf* f = loadScripts(R"(
  script
    0 fset $F0 4.5
    0 childAt 1 7 8
    0 copyAt 1 9 10
    0 childUi 1
    1000 end
  script
    0 parentVars
    1000 end
)");
    AnmVmInf* parent = spawn(f, 0);
    // The search goes newest first: the UI child is number 0 and the childAt one number 1.
    AnmVmInf* child = findChildByScript(parent, 1, 1);
    ASSERT_NE(child, nullptr);
    EXPECT_FLOAT_EQ(child->m_drawOffset.x, 7.0f);
    // The child's own script never sets F0; parentVars took the 4.5 from the parent.
    EXPECT_FLOAT_EQ(child->m_vars.f[0], 4.5f);
    AnmVmInf* ui = findChildByScript(parent, 1, 0);
    // The UI child is in the other list, so the world list holds just the child, the copy and the
    // parent, in that order.
    EXPECT_EQ(g_anmManager->m_uiHead->owner, ui);
    // The copy is no child.
    EXPECT_EQ(findChildByScript(parent, 1, 2), nullptr);
    // Made in the parent's first frame, before the parent itself was listed.
    AnmVmInf* copy = g_anmManager->m_worldTail->prev->owner;
    EXPECT_EQ(g_anmManager->m_worldTail->owner, parent);
    EXPECT_FLOAT_EQ(copy->m_drawOffset.x, 9.0f);
    EXPECT_EQ(copy->m_parentVm, nullptr);
}

} // namespace
