// The layer passes: each draws the sprites of its own layer from both lists, in list order,
// however the lists and the layers change between frames and between passes.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <vector>

#include "anm/anm_draw.h"
#include "anm/anm_manager.h"
#include "anm/draw_fixture.h"

namespace {

// The layers with passes, in drawing order.
std::vector<int32_t> passesInOrder() {
    std::vector<int32_t> layers;
    for (int32_t layer = 0; layer <= 42; ++layer) {
        if (layerTaskPriority(layer) >= 0) {
            layers.push_back(layer);
        }
    }
    std::stable_sort(layers.begin(), layers.end(), [](int32_t a, int32_t b) {
        return layerTaskPriority(a) < layerTaskPriority(b);
    });
    return layers;
}

class LayerPassTest : public DrawTest {
protected:
    // A sprite told apart by its x position, in either list, at its front or back.
    AnmVmInf* layered(int32_t layer, bool ui, bool front) {
        AnmVmInf* vm = nullptr;
        AnmVmId id = 0;
        const Vec3 pos{0.0f, 0.0f, 0.0f};
        createVmEx(m_file, &id, 0, &pos, 0.0f, layer,
                   (ui ? ANM_CREATE_UI : 0) | (front ? ANM_CREATE_FRONT : 0), &vm);
        EXPECT_NE(vm, nullptr);
        vm->m_position = {static_cast<float>(20 + 4 * m_next++), 100.0f, 0.0f};
        vm->m_drawFlags |= DRAW_VISIBLE | DRAW_SHOWN;
        setFlagField(&vm->m_runFlags, RUN_ORIGIN_SHIFT, 2, 0);
        setFlagField(&vm->m_runFlags, RUN_RES_SCALE_SHIFT, 3, 0);
        vm->m_colour1 = {0xff, 0xff, 0xff, 0xff};
        return vm;
    }

    // What the passes [from, to) of a frame must draw: for each, each list walked in order.
    std::vector<float> expected(size_t from = 0, size_t to = SIZE_MAX) {
        std::vector<float> xs;
        const std::vector<int32_t> passes = passesInOrder();
        for (size_t i = from; i < std::min(to, passes.size()); ++i) {
            const int32_t pass = passes[i];
            for (const bool ui : {false, true}) {
                for (AnmVmNode* n = ui ? g_anmManager->m_uiHead : g_anmManager->m_worldHead;
                     n != nullptr; n = n->next) {
                    const AnmVmInf* vm = n->owner;
                    if ((vm->m_runFlags & (RUN_DELETE_REQUESTED | RUN_BEING_DELETED)) == 0 &&
                        layerDrawnBy(vm->m_layer, ui) == pass) {
                        xs.push_back(vm->m_position.x);
                    }
                }
            }
        }
        return xs;
    }

    // The sprites a frame of every pass drew, in order, told by their quads' left edges; the
    // change is made before the pass of that index.
    std::vector<float> drawn(size_t changeAt = SIZE_MAX, const std::function<void()>& change = {}) {
        device()->clearCalls();
        resetSpriteBatch();
        markSpriteStatesUnknown();
        const std::vector<int32_t> passes = passesInOrder();
        for (size_t i = 0; i < passes.size(); ++i) {
            if (i == changeAt) {
                change();
            }
            (void)drawVmLayer(passes[i]);
        }
        flushSpriteBatch();
        std::vector<float> xs;
        for (const gfx::RecordedDraw& d : device()->draws()) {
            for (uint32_t q = 0; q < d.count / 2; ++q) {
                // 16 pixels wide, on whole pixels: the left edge is half a pixel left of x - 8.
                xs.push_back(d.vertexFloat(q * 6, VX) + 8.5f);
            }
        }
        return xs;
    }

    int32_t m_next = 0;
};

TEST_F(LayerPassTest, EachPassDrawsItsOwnSpritesInListOrderAcrossChanges) {
    // Layers of every kind: plain, the UI range and the screen range seen from both lists,
    // one without a pass, and the layers the UI list's sprites fall back to.
    const int32_t layers[] = {0, 5, 20, 24, 30, 36, 38, 42, 50, 3, 28, 39, 12};
    std::vector<AnmVmInf*> vms;
    for (int32_t i = 0; i < 78; ++i) {
        vms.push_back(layered(layers[i % 13], i % 3 == 0, i % 5 == 0));
    }
    const std::vector<float> first = expected();
    ASSERT_GT(first.size(), 60u);
    EXPECT_EQ(drawn(), first);

    // Between frames: layers move, deletions are asked for, sprites come at both ends.
    setVmLayer(vms[4], 36);
    vms[10]->m_layer = 24;
    vms[7]->m_runFlags |= RUN_DELETE_REQUESTED;
    (void)layered(5, false, true);
    (void)layered(38, true, false);
    EXPECT_EQ(drawn(), expected());

    // Between frames, layers written directly and nothing else: one from a layer without a
    // pass to one with, one the other way, one between passes.
    ASSERT_EQ(vms[8]->m_layer, 50);
    vms[8]->m_layer = 5;
    vms[3]->m_layer = 50;
    vms[13]->m_layer = 20;
    EXPECT_EQ(drawn(), expected());

    // During a frame: a sprite made and one moved after the first passes are drawn by later
    // passes of the same frame, as a walk at each pass would find them.
    std::vector<float> want = expected(0, 3);
    const std::vector<float> got = drawn(3, [&] {
        (void)layered(42, false, false);
        setVmLayer(vms[1], 42);
        vms[2]->m_runFlags |= RUN_DELETE_REQUESTED;
        const std::vector<float> rest = expected(3);
        want.insert(want.end(), rest.begin(), rest.end());
    });
    EXPECT_EQ(got, want);

    // During a frame, a layer written directly and nothing else: later passes see it too.
    want = expected(0, 5);
    const std::vector<float> moved = drawn(5, [&] {
        vms[6]->m_layer = 39;
        const std::vector<float> rest = expected(5);
        want.insert(want.end(), rest.begin(), rest.end());
    });
    EXPECT_EQ(moved, want);
}

} // namespace
