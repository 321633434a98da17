/*
 * Tests how sprites become draw calls: which state changes split a batch, what state a draw
 * carries, and which sprites and layers are drawn at all. A test takes sprites from the fixture,
 * changes their flags or fields and passes them to drawVm, which queues quads in a shared batch. A
 * flush turns the queued quads into one recorded draw, and the tests read the counts, states and
 * vertices back from the headless device. Batch, cached device states and hook table are shared by
 * all sprites, so tests reset or restore what they touch.
 */
#include <functional>
#include <string>

#include "anm/anm_texture.h"

#include "anm/anm_draw.h"
#include "anm/draw_fixture.h"

namespace {

using Variation = std::function<void(AnmVmInf*)>;

// One sequence of sprites drawn in order, with the number of quads expected in each resulting
// draw. The counts add up to the number of sprites.
struct BatchCase {
    const char* name;
    std::vector<Variation> sprites;
    std::vector<uint32_t> quadsPerDraw;
};

const Variation plain = [](AnmVmInf*) {};
const Variation additive = [](AnmVmInf* vm) { setBlend(vm, 1); };
// Mode 12 lies outside the modes 0 to 9 whose device state is checked further down, but it still
// counts as a different blend.
const Variation noBlendState = [](AnmVmInf* vm) { setBlend(vm, 12); };
const Variation pointFilter = [](AnmVmInf* vm) { vm->m_runFlags |= RUN_POINT_FILTER; };
// Horizontal addressing is a 2-bit field at bit 0 of the run flags, vertical addressing one at bit
// 30 of the draw flags. Value 1 clamps and 2 mirrors.
const Variation clampU = [](AnmVmInf* vm) { setFlagField(&vm->m_runFlags, 0, 2, 1); };
const Variation mirrorV = [](AnmVmInf* vm) { setFlagField(&vm->m_drawFlags, 30, 2, 2); };
// The alpha stays above 0, since a sprite with both colours transparent would not be drawn.
const Variation recoloured = [](AnmVmInf* vm) { vm->m_colour1 = {1, 2, 3, 0x80}; };
const Variation moved = [](AnmVmInf* vm) { vm->m_position = {300, 200, 0}; };

TEST_F(DrawTest, TheBatchFlushesExactlyWhenAStateChanges) {
    const BatchCase cases[] = {
        {"same state", {plain, plain, plain}, {3}},
        {"colour and place are no state", {plain, recoloured, moved}, {3}},
        {"another blend between", {plain, additive, plain}, {1, 1, 1}},
        {"a blend without device state still splits", {plain, noBlendState, plain}, {1, 1, 1}},
        {"filter", {plain, pointFilter, pointFilter}, {1, 2}},
        {"address u", {plain, clampU, clampU, plain}, {1, 2, 1}},
        {"address v", {mirrorV, plain}, {1, 1}},
    };
    for (const BatchCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Cases must not affect one another: the reset empties the batch, the unknown mark forgets
        // the states last set, and clearing drops the draws of the case before.
        resetSpriteBatch();
        markSpriteStatesUnknown();
        device()->clearCalls();
        for (const Variation& v : c.sprites) {
            AnmVmInf* vm = sprite();
            v(vm);
            EXPECT_EQ(drawVm(vm), 0);
        }
        // Traced for the filter case: the second sprite's filter differs, so the first quad goes
        // out alone; the third matches the second and joins it, giving 1 and 2.
        EXPECT_EQ(batchQuads(), c.quadsPerDraw);
    }
}

TEST_F(DrawTest, AnotherTextureSplitsTheBatchAndTheSameOneIsSetOnce) {
    AnmFileInf* other = loadScripts("script\n 0 sprite 1\n 1 static\n 2 end\n", 4);
    ASSERT_NE(other, nullptr);
    device()->clearCalls();
    AnmVmInf* a = sprite();
    AnmVmInf* b = spawn(other, 0);
    // This sprite comes straight from spawn and not from the fixture's helper, so it is made
    // drawable here.
    b->m_drawFlags |= DRAW_VISIBLE | DRAW_SHOWN;
    b->m_position = {50, 50, 0};
    b->m_colour1 = {0xff, 0xff, 0xff, 0xff};
    for (AnmVmInf* vm : {a, a, b, a}) {
        (void)drawVm(vm);
    }
    // The first two share a texture and a draw; b forces a flush, and the return to a forces
    // another. That makes three draws with one texture change each, the count checked below.
    EXPECT_EQ(batchQuads(), (std::vector<uint32_t>{2, 1, 1}));
    int setTextures = 0;
    for (const gfx::RecordedCall& call : device()->calls()) {
        setTextures += call.kind == gfx::CallKind::SetTexture ? 1 : 0;
    }
    EXPECT_EQ(setTextures, 3);
    // Once the cache is unknown the same texture is set again.
    markSpriteStatesUnknown();
    (void)drawVm(a);
    // The flush puts the draw last in the call list, so the entry before it has to be the repeated
    // SetTexture, although a's texture was also the last one used.
    flushSpriteBatch();
    EXPECT_EQ(device()->calls()[device()->calls().size() - 2].kind, gfx::CallKind::SetTexture);
}

// A negative image shows image 258 of the text overlay's file, drawn from that file's texture;
// the next image of the sprite's own is drawn from its own again.
TEST_F(DrawTest, TheFallbackImageIsDrawnFromTheTextOverlaysFile) {
    std::string ascii = "entry\n size 32 32\n name @\n";
    for (int i = 0; i < 259; ++i) {
        // Widths repeat every 8 images so that a wrong index shows: image 258 is 2 + 2 x (258 % 8)
        // = 6 wide, its neighbour 257 is 4.
        ascii += " sprite 0 0 " + std::to_string(2 + 2 * (i % 8)) + " 2\n";
    }
    AnmFileInf* text = load(ANM_SLOT_ASCII, ascii + " script\n 0 end\n", "ascii.anm");
    ASSERT_NE(text, nullptr);
    AnmFileInf* own = loadScripts("script\n 0 sprite -1\n 1000 end\n"
                                  "script\n 0 sprite -1\n 0 sprite 1\n 1000 end\n",
                                  4);
    ASSERT_NE(own, nullptr);
    const gfx::Texture* textTexture = text->m_textures[0].m_texture->gfxTexture();
    const gfx::Texture* ownTexture = own->m_textures[0].m_texture->gfxTexture();
    // The texture check below tells the two files apart only if their textures differ.
    ASSERT_NE(textTexture, ownTexture);
    struct Case {
        int32_t script;
        const gfx::Texture* texture;
        float width;
        // The right edge in texture coordinates, pixel over texture size: 6 / 32 in the overlay's
        // file. In the sprite's own, 48 / 64 with a width of 32 puts the left edge at pixel 16.
        float uRight;
    } cases[] = {{0, textTexture, 6.0f, 6.0f / 32.0f}, {1, ownTexture, 32.0f, 48.0f / 64.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        device()->clearCalls();
        AnmVmInf* vm = spawn(own, c.script);
        ASSERT_NE(vm, nullptr);
        vm->m_position = {100.0f, 100.0f, 0.0f};
        // DRAW_SHOWN alone is added here; drawVm also needs DRAW_VISIBLE, so the sprite must have
        // that by the time spawn returns.
        vm->m_drawFlags |= DRAW_SHOWN;
        setFlagField(&vm->m_runFlags, RUN_ORIGIN_SHIFT, 2, 0);
        setFlagField(&vm->m_runFlags, RUN_RES_SCALE_SHIFT, 3, 0);
        vm->m_colour1 = {0xff, 0xff, 0xff, 0xff};
        ASSERT_EQ(drawVm(vm), 0);
        flushSpriteBatch();
        ASSERT_FALSE(device()->draws().empty());
        const gfx::RecordedDraw& d = device()->draws().back();
        EXPECT_EQ(d.texture, c.texture);
        // Steps back six vertices from the end to reach the last quad of the draw. Its top-right
        // corner less its top-left gives the width on screen.
        const uint32_t base = d.vertexCount() - 6;
        EXPECT_FLOAT_EQ(d.vertexFloat(base + kQuadCorner[1], VX) -
                            d.vertexFloat(base + kQuadCorner[0], VX),
                        c.width);
        EXPECT_FLOAT_EQ(d.vertexFloat(base + kQuadCorner[1], VU), c.uRight);
    }
}

TEST_F(DrawTest, BlendModesSetTheRecordedState) {
    using F = gfx::BlendFactor;
    using O = gfx::BlendOp;
    struct Row {
        uint32_t mode;
        F src;
        F dest;
        O op;
        bool alphaTest;
    };
    const Row rows[] = {
        {0, F::SrcAlpha, F::InvSrcAlpha, O::Add, true},
        {1, F::SrcAlpha, F::One, O::Add, true},
        {2, F::SrcAlpha, F::One, O::RevSubtract, true},
        {3, F::One, F::Zero, O::Add, false},
        {4, F::InvDestColour, F::InvSrcColour, O::Add, true},
        {5, F::DestColour, F::Zero, O::Add, true},
        {6, F::InvSrcColour, F::InvSrcAlpha, O::Add, true},
        {7, F::DestAlpha, F::InvDestAlpha, O::Add, true},
        {8, F::SrcAlpha, F::One, O::Min, true},
        {9, F::SrcAlpha, F::One, O::Max, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.mode);
        device()->clearCalls();
        AnmVmInf* vm = sprite();
        setBlend(vm, r.mode);
        (void)drawVm(vm);
        // lastDraw flushes first, so the sprite of this mode goes out now and none is left pending
        // for the next.
        const gfx::RecordedDraw& d = lastDraw();
        EXPECT_EQ(d.states.srcBlend, r.src);
        EXPECT_EQ(d.states.destBlend, r.dest);
        EXPECT_EQ(d.states.blendOp, r.op);
        // Mode 3, which overwrites the target with One and Zero, is the one mode in the table
        // without the alpha test.
        EXPECT_EQ(d.states.alphaTest, r.alphaTest);
        EXPECT_EQ(d.states.colourOp, gfx::TextureOp::Modulate);
        EXPECT_EQ(d.states.colourArg2, gfx::TextureArg::Diffuse);
        EXPECT_EQ(d.format, gfx::VertexFormat::ScreenColourTex);
    }
    // Filter and addressing.
    AnmVmInf* vm = sprite();
    vm->m_runFlags |= RUN_POINT_FILTER;
    // The two directions get different values, mirror for U and clamp for V, so that mixing up the
    // fields would fail the checks.
    setFlagField(&vm->m_runFlags, 0, 2, 2);
    setFlagField(&vm->m_drawFlags, 30, 2, 1);
    (void)drawVm(vm);
    const gfx::RecordedDraw& d = lastDraw();
    EXPECT_EQ(d.states.magFilter, gfx::Filter::Point);
    EXPECT_EQ(d.states.addressU, gfx::Address::Mirror);
    EXPECT_EQ(d.states.addressV, gfx::Address::Clamp);
}

TEST_F(DrawTest, FlushesKeepTheVerticesAndTheFrameRewindsThem) {
    AnmDrawInf* d = anmDrawState();
    AnmVmInf* vm = sprite();
    (void)drawVm(vm);
    (void)drawVm(vm);
    EXPECT_EQ(d->m_pendingQuads, 2u);
    flushSpriteBatch();
    EXPECT_EQ(d->m_pendingQuads, 0u);
    // Two quads of six vertices make 12. With nothing pending, the start of the unflushed vertices
    // and the write position are equal, and the next quad is written behind those already drawn.
    EXPECT_EQ(d->m_pendingVertex, 12u);
    EXPECT_EQ(d->m_writeVertex, 12u);
    flushSpriteBatch(); // nothing pending: no draw
    EXPECT_EQ(device()->draws().size(), 1u);
    (void)drawVm(vm);
    EXPECT_EQ(batchQuads(), (std::vector<uint32_t>{2, 1}));
    // Rewinds both positions to the start of the vertex buffer, which a flush alone does not do.
    resetSpriteBatch();
    EXPECT_EQ(d->m_writeVertex, 0u);
    EXPECT_EQ(d->m_pendingVertex, 0u);
}

TEST_F(DrawTest, QuadsPastTheBatchAreDroppedWithOneLogLine) {
    AnmVertex2d quad[4];
    for (uint32_t i = 0; i < kQuadBatchQuads; ++i) {
        ASSERT_EQ(appendSpriteQuad(quad), 0);
    }
    // A full batch refuses the quad with 1, where an accepted one gives 0. The pending count stays
    // at the capacity, so nothing is written past the end.
    EXPECT_EQ(appendSpriteQuad(quad), 1);
    EXPECT_EQ(appendSpriteQuad(quad), 1);
    EXPECT_EQ(anmDrawState()->m_pendingQuads, kQuadBatchQuads);
    EXPECT_TRUE(logHas("sprite batch is full"));
}

// Kept outside the test because the hook receives nothing but the sprite and has no other place to
// count.
int g_hookCalls = 0;
int32_t countingHook(AnmVmInf*) {
    ++g_hookCalls;
    return 0;
}

TEST_F(DrawTest, HiddenTransparentOrDeletedSpritesDrawNothingButTheirHookRuns) {
    // The hook table is shared by all tests, so the entry is put back at the end. The checks in
    // between are EXPECTs, which do not leave the test early and skip that step.
    const AnmTickFunc saved = g_anmDrawFuncs[5];
    g_anmDrawFuncs[5] = countingHook;
    struct Case {
        const char* name;
        std::function<void(AnmVmInf*)> change;
    };
    const Case cases[] = {
        {"not visible", [](AnmVmInf* vm) { vm->m_drawFlags &= ~DRAW_VISIBLE; }},
        {"not shown", [](AnmVmInf* vm) { vm->m_drawFlags &= ~DRAW_SHOWN; }},
        {"delete requested", [](AnmVmInf* vm) { vm->m_runFlags |= RUN_DELETE_REQUESTED; }},
        {"both colours transparent",
         [](AnmVmInf* vm) {
             vm->m_colour1.a = 0;
             vm->m_colour2.a = 0;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_hookCalls = 0;
        AnmVmInf* vm = sprite();
        vm->m_drawHookId = 5;
        c.change(vm);
        // A result of -1 means no quad was queued; the hook must have run once all the same.
        EXPECT_EQ(drawVm(vm), -1);
        EXPECT_EQ(g_hookCalls, 1);
    }
    EXPECT_TRUE(batchQuads().empty());
    // Colour 2 alone keeps a quad drawable.
    AnmVmInf* vm = sprite();
    // Colour 2 keeps the alpha of 0xff from the fixture, which is enough for the quad to be drawn.
    vm->m_colour1.a = 0;
    EXPECT_EQ(drawVm(vm), 0);
    g_anmDrawFuncs[5] = saved;
}

TEST_F(DrawTest, LayersRouteSpritesOfBothListsToTheirTasks) {
    struct Row {
        int32_t layer;
        bool ui;
        int32_t task;
    };
    // In these rows world layers 36 and 38 go to tasks 12 lower, and UI layers 25 and 30 to tasks
    // 12 higher. UI layers 5 and 31 fall back to task 38, while 40 keeps its number.
    const Row rows[] = {
        {5, false, 5},  {38, false, 26}, {36, false, 24}, {24, false, 24}, {5, true, 38},
        {25, true, 37}, {30, true, 42},  {40, true, 40},  {31, true, 38},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(layerDrawnBy(r.layer, r.ui), r.task) << r.layer << (r.ui ? " ui" : " world");
    }
    // Every task layer has its priority; layers 32-35 have none.
    EXPECT_EQ(layerTaskPriority(0), 5);
    EXPECT_EQ(layerTaskPriority(31), 83);
    EXPECT_EQ(layerTaskPriority(42), 84);
    EXPECT_EQ(layerTaskPriority(33), -1);

    AnmVmInf* world = sprite();
    world->m_layer = 38;
    AnmVmInf* gone = sprite();
    gone->m_layer = 26;
    gone->m_runFlags |= RUN_DELETE_REQUESTED;
    // Task 26 draws the world sprite of layer 38, as the table says. The other sprite is on layer
    // 26 itself but is left out because its deletion was requested.
    EXPECT_EQ(drawVmLayer(26), TaskResult::Continue);
    EXPECT_EQ(batchQuads(), (std::vector<uint32_t>{1}));
    // Without this, the draw of task 26 would still be in the record and be counted for task 38.
    device()->clearCalls();
    EXPECT_EQ(drawVmLayer(38), TaskResult::Continue);
    EXPECT_TRUE(batchQuads().empty());
}

TEST_F(DrawTest, TheManagerRegistersOneDrawTaskPerLayer) {
    // The draw tasks are registered when the manager is created, so it is made again once the
    // lists exist.
    destroyAnmManager();
    g_taskLists = std::make_unique<TaskListInf>();
    TaskListInf& lists = *g_taskLists;
    ASSERT_NE(createAnmManager(), nullptr);
    int tasks = 0;
    int32_t last = -1;
    bool ordered = true;
    for (TaskNodeInf* n = lists.m_drawHead.m_node.next; n != nullptr; n = n->next) {
        // Counts by callback, so that other draw tasks in the list would not matter. Equal
        // priorities may follow each other; a lower one after a higher one breaks the order.
        if (n->owner->m_onTick == drawVmLayerTask) {
            ++tasks;
            ordered = ordered && n->owner->m_priority >= last;
            last = n->owner->m_priority;
        }
    }
    EXPECT_EQ(tasks, kLayerTaskCount);
    EXPECT_TRUE(ordered);
    destroyAnmManager();
    EXPECT_EQ(lists.m_drawHead.m_node.next, nullptr);
    g_taskLists.reset();
    // Gives the fixture a manager again, as it had when the test began.
    ASSERT_NE(createAnmManager(), nullptr);
}

} // namespace
