/*
 * Runs fades, dims and screen shakes tick by tick and checks their alpha, shake offsets, random
 * draws and recorded draw calls. A fade is set up in the test's own memory by initFade, or made by
 * createFade, and links its entries into g_taskLists; runCalcTasks then advances it and
 * runDrawTasks paints its rectangle. A fade that ends unlinks itself and clears its tick callback,
 * which is how the tests notice the end. One that is still linked must be removed before its
 * memory goes, or the list would keep pointing at it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <vector>

#include "anm/anm_draw.h"
#include "anm/anm_env.h"
#include "anm/anm_manager.h"
#include "anm/anm_system.h"
#include "anm/fade.h"
#include "app/app.h"
#include "app/frame_loop.h"
#include "core/app/game_scene_flags.h"
#include "core/app/tasks.h"
#include "core/maths/rng.h"
#include "platform/gfx/headless.h"

namespace {

// The game scene's flag word, as the game scene publishes it.
std::atomic<uint32_t> g_sceneFlags{0};

// Gives a test empty task lists, generators with known seeds and a game scene with no flag set.
class FadeTest : public ::testing::Test {
protected:
    void SetUp() override {
        resetAppForTest();
        resetFrameForTest();
        resetFadeForTest();
        // At speed 1 a tick advances a timer by one whole frame, which the expected alpha tables
        // rely on.
        setGameSpeed(1.0f);
        g_taskLists = std::make_unique<TaskListInf>();
        g_sceneFlags = 0;
        // A published word of 0 stands for a scene that is running normally; a null pointer means
        // there is no game scene, and the envelope shake then waits.
        g_gameSceneFlagWord = &g_sceneFlags;
        rngSeed(&g_gameRng, 0);
        rngSeed(&g_effectRng, 0);
    }
    void TearDown() override {
        g_gameSceneFlagWord = nullptr;
        g_taskLists.reset();
        resetFadeForTest();
        resetFrameForTest();
        resetAppForTest();
    }

    // Ticks a fade held by the test until it ends or the limit; the alpha after each tick.
    static std::vector<int32_t> run(FadeInf* fade, int limit, int* endedOn) {
        std::vector<int32_t> alphas;
        *endedOn = 0;
        for (int i = 1; i <= limit; ++i) {
            (void)runCalcTasks();
            // The alpha is stored before the end check, so the list includes the value of the
            // ending tick. Reading it then is possible because the test owns the fade.
            alphas.push_back(fade->m_alpha);
            if (fade->m_calcEntry.m_onTick == nullptr) {
                *endedOn = i;
                break;
            }
        }
        return alphas;
    }

    static int calcEntries() {
        int n = 0;
        // The walk starts after the head, which belongs to the list itself and is not a task.
        for (TaskNodeInf* node = g_taskLists->m_calcHead.m_node.next; node != nullptr;
             node = node->next) {
            ++n;
        }
        return n;
    }
};

// One row of the alpha table. The length of alphas is also the tick limit, so a fade that stays
// must list as many ticks as should be watched.
struct AlphaCase {
    const char* name;
    int32_t kind;
    int32_t duration;
    int32_t p1;
    int32_t p2;
    std::vector<int32_t> alphas;
    int endedOn; // 0: still running after the listed ticks
};

TEST_F(FadeTest, FadesStepTheirAlphaAndEndOnTheirFrame) {
    // Tick n shows frame n - 1, cut to a whole number: on tick 2 a four-frame fade-in has 255 * 3
    // / 4 = 191.25, so 191, and it ends on tick 5. A fade-out stays two ticks longer at 255. The
    // repeat runs p1 rounds and takes its peak from the top byte of p2, 0x80 = 128. With no length
    // a fade ends on its first tick, except the dim, which stays at 128.
    const AlphaCase cases[] = {
        {"in", FADE_IN_FULL_SCREEN, 4, 0, 0, {255, 191, 127, 63, 0}, 5},
        {"in from full", FADE_IN_VIEWPORT, 2, 0, 0, {255, 127, 0}, 3},
        {"out holds two frames", FADE_OUT_VIEWPORT, 4, 0, 0, {0, 63, 127, 191, 255, 255, 255}, 7},
        {"out full screen", FADE_OUT_FULL_SCREEN, 2, 0, 0, {0, 127, 255, 255, 255}, 5},
        {"hold", FADE_HOLD_VIEWPORT, 3, 0, 0, {255, 255, 255, 255}, 4},
        {"repeat twice",
         FADE_REPEAT_PLAYFIELD,
         2,
         2,
         static_cast<int32_t>(0x80ffffffu),
         {128, 64, 0, 64, 0},
         5},
        {"dim stays", FADE_DIM_VIEWPORT, 4, 0, 0, {0, 32, 64, 96, 128, 128, 128}, 0},
        {"in of no length", FADE_IN_FULL_SCREEN, 0, 0, 0, {0}, 1},
        {"out of no length", FADE_OUT_VIEWPORT, 0, 0, 0, {255}, 1},
        {"hold of no length", FADE_HOLD_VIEWPORT, 0, 0, 0, {255}, 1},
        {"repeat of no length", FADE_REPEAT_PLAYFIELD, 0, 3, -1, {0}, 1},
        {"dim of no length is full at once", FADE_DIM_FIXED_RECT, 0, 0, 0, {128, 128}, 0},
        {"negative length", FADE_IN_VIEWPORT, -5, 0, 0, {255}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FadeInf fade;
        ASSERT_TRUE(initFade(&fade, c.kind, c.duration, c.p1, c.p2, 0, 40));
        int endedOn = 0;
        const auto alphas = run(&fade, static_cast<int>(c.alphas.size()), &endedOn);
        EXPECT_EQ(alphas, c.alphas);
        EXPECT_EQ(endedOn, c.endedOn);
        // The dims are still linked at this point and the fade is local to the loop body, so it
        // has to leave the lists before it goes out of scope.
        removeFade(&fade);
    }
    destroyAnmManager();
}

TEST_F(FadeTest, DimGoesBackOverEightFramesOnceTheOwnerAsks) {
    FadeInf fade;
    ASSERT_TRUE(initFade(&fade, FADE_DIM_VIEWPORT, 2, 0, 0, 0, 40));
    int endedOn = 0;
    (void)run(&fade, 5, &endedOn);
    EXPECT_EQ(fade.m_alpha, 128);
    // The owner asks by setting the flag and restarting the timer; both are needed, since the
    // eight frames are counted from 0. Alpha falls by 16 a frame, reaches 0 on the ninth tick, and
    // the fade ends on the tenth.
    fade.m_fadeBack = 1;
    setTimer(&fade.m_timer, 0);
    const auto alphas = run(&fade, 20, &endedOn);
    EXPECT_EQ(alphas, (std::vector<int32_t>{128, 112, 96, 80, 64, 48, 32, 16, 0, 0}));
    EXPECT_EQ(endedOn, 10);
}

TEST_F(FadeTest, FadeOutWaitsWhileTheGameIsPausedOrLoading) {
    FadeInf fade;
    ASSERT_TRUE(initFade(&fade, FADE_OUT_FULL_SCREEN, 10, 0, 0, 0, 40));
    int endedOn = 0;
    (void)run(&fade, 3, &endedOn);
    g_sceneFlags = GAME_SCENE_SKIP_CALC;
    (void)run(&fade, 1, &endedOn);
    // The reference alpha is read after one tick with a flag set; each flag alone must then hold
    // it for five ticks. Those 15 ticks are more than the fade's 10 frames, so a fade that kept
    // running would have ended.
    const int32_t before = fade.m_alpha;
    for (uint32_t flag : {GAME_SCENE_SKIP_CALC, GAME_SCENE_LOADING, GAME_SCENE_PAUSED}) {
        g_sceneFlags = flag;
        (void)run(&fade, 5, &endedOn);
        EXPECT_EQ(fade.m_alpha, before);
        EXPECT_EQ(endedOn, 0);
    }
    g_sceneFlags = 0;
    (void)run(&fade, 1, &endedOn);
    (void)run(&fade, 1, &endedOn);
    EXPECT_GT(fade.m_alpha, before);
    removeFade(&fade);
}

TEST_F(FadeTest, CancelEndsEveryKindOnItsNextTickAndFreesTheMadeOnes) {
    for (int32_t kind = 0; kind < FADE_KIND_COUNT; ++kind) {
        // The returned pointers are not kept, because the cancel below frees these fades.
        ASSERT_NE(createFade(kind, 100, 1, 2, 3, 40), nullptr);
    }
    FadeInf inPlace;
    ASSERT_TRUE(initFade(&inPlace, FADE_OUT_VIEWPORT, 100, 0, 0, 0, 40));
    (void)runCalcTasks();
    EXPECT_EQ(calcEntries(), FADE_KIND_COUNT + 1);
    // One flag reaches every linked fade on the next run, and their draw entries must leave
    // together with their calc entries.
    g_fadeCancel = 1;
    (void)runCalcTasks();
    EXPECT_EQ(calcEntries(), 0);
    EXPECT_EQ(g_taskLists->m_drawHead.m_node.next, nullptr);
    // The one built in place is left to its owner, untouched but unlinked.
    EXPECT_EQ(inPlace.m_calcEntry.m_onTick, nullptr);
}

TEST_F(FadeTest, KindsOutsideTheTableAreRefused) {
    for (int32_t kind : {-1, 10, 255}) {
        EXPECT_EQ(createFade(kind, 10, 0, 0, 0, 40), nullptr);
        FadeInf fade;
        // A refused initFade links nothing, so this local fade can go out of scope without
        // removeFade; the zero count below confirms it.
        EXPECT_FALSE(initFade(&fade, kind, 10, 0, 0, 0, 40));
    }
    EXPECT_EQ(calcEntries(), 0);
}

// The offsets one shake tick gives for amplitude h from a copy of the generator.
Vec2 expectedAxis(RngInf* rng, float h, float scale, Vec2* scaled) {
    // Advances the caller's generator by one 32-bit number for x and then one for y; the order
    // matters because both come from the same stream. One number decides the plain and the scaled
    // offset together: with h = 4, scale 1.5 and a remainder of 2 they are -4 and -6.
    Vec2 out;
    float* axes[2] = {&out.x, &out.y};
    float* scaledAxes[2] = {&scaled->x, &scaled->y};
    for (int i = 0; i < 2; ++i) {
        const uint32_t r = rngNext32(rng) % 3u;
        *axes[i] = r == 0 ? 0.0f : r == 1 ? h : -h;
        *scaledAxes[i] = r == 0 ? 0.0f : r == 1 ? h * scale : -(h * scale);
    }
    return out;
}

TEST_F(FadeTest, EnvelopeShakeRampsHoldsAndEndsOnTheReplayedGenerator) {
    g_window.g_screenScale = 1.5f;
    rngSeed(&g_gameRng, 0x1234);
    rngSeed(&g_effectRng, 0x4321);
    FadeInf fade;
    // For this kind the length argument is the amplitude, 8. The next three are the frames of
    // rise, hold and fall, 10 + 20 + 10, so the shake ends on its 40th counted tick.
    ASSERT_TRUE(initFade(&fade, FADE_SHAKE_ENVELOPE, 8, 10, 20, 10, 0));
    // The copy is taken after initFade, so the model stands exactly where the first tick will
    // start drawing.
    RngInf model = g_gameRng;
    std::vector<float> amplitudes;
    for (int tick = 1; tick <= 39; ++tick) {
        SCOPED_TRACE(tick);
        (void)runCalcTasks();
        ASSERT_NE(fade.m_calcEntry.m_onTick, nullptr);
        // Here tick 1 already counts as frame 1. Tick 5 gives 8 * 0.5 = 4, ticks 10 to 29 give the
        // full 8, and tick 35 gives 8 * (40 - 35) / 10 = 4 again.
        const float c = tick < 10 ? tick / 10.0f : tick < 30 ? 1.0f : (40.0f - tick) / 10.0f;
        Vec2 scaled;
        const Vec2 off = expectedAxis(&model, 8.0f * c, 1.5f, &scaled);
        EXPECT_FLOAT_EQ(g_shakeOffset.x, off.x);
        EXPECT_FLOAT_EQ(g_shakeOffset.y, off.y);
        EXPECT_FLOAT_EQ(g_shakeOffsetScaled.x, scaled.x);
        EXPECT_FLOAT_EQ(g_shakeOffsetScaled.y, scaled.y);
        EXPECT_EQ(g_gameRng.drawCount, model.drawCount);
    }
    EXPECT_EQ(g_gameRng.drawCount, 156u); // two 32-bit draws a tick
    // Paused or between stages: no tick and no draw.
    g_sceneFlags = GAME_SCENE_SPRITES_PAUSED;
    (void)runCalcTasks();
    EXPECT_EQ(g_gameRng.drawCount, 156u); // two 32-bit draws a tick
    // The paused tick did not count, so the next one is the 40th and ends the shake.
    g_sceneFlags = 0;
    (void)runCalcTasks();
    EXPECT_EQ(fade.m_calcEntry.m_onTick, nullptr);
    EXPECT_EQ(g_effectRng.drawCount, 0u);
}

TEST_F(FadeTest, EnvelopeShakeWaitsWithoutAGameScene) {
    g_gameSceneFlagWord = nullptr;
    FadeInf fade;
    // The whole envelope is three frames long, so ten ticks would finish it if the missing scene
    // did not hold it back.
    ASSERT_TRUE(initFade(&fade, FADE_SHAKE_ENVELOPE, 8, 1, 1, 1, 0));
    int endedOn = 0;
    (void)run(&fade, 10, &endedOn);
    EXPECT_EQ(endedOn, 0);
    EXPECT_EQ(g_gameRng.drawCount, 0u);
    removeFade(&fade);
}

TEST_F(FadeTest, ShakeInterpolatesItsAmplitudeOnTheEffectGenerator) {
    g_window.g_screenScale = 2.0f;
    rngSeed(&g_effectRng, 77);
    rngSeed(&g_gameRng, 5);
    FadeInf fade;
    // 2 and 10 are the first and last amplitudes over 4 frames, so ticks 1 to 3 shake by 4, 6 and
    // 8. Tick 4 ends the shake without drawing numbers, which leaves 3 ticks * 4 draws = 12.
    ASSERT_TRUE(initFade(&fade, FADE_SHAKE, 4, 2, 10, 0, 0));
    RngInf model = g_effectRng;
    for (int tick = 1; tick <= 3; ++tick) {
        (void)runCalcTasks();
        Vec2 scaled;
        const Vec2 off = expectedAxis(&model, 2.0f + 8.0f * tick / 4.0f, 2.0f, &scaled);
        EXPECT_FLOAT_EQ(g_shakeOffset.x, off.x);
        EXPECT_FLOAT_EQ(g_shakeOffset.y, off.y);
        EXPECT_FLOAT_EQ(g_shakeOffsetScaled.x, scaled.x);
        EXPECT_FLOAT_EQ(g_shakeOffsetScaled.y, scaled.y);
    }
    (void)runCalcTasks();
    EXPECT_EQ(fade.m_calcEntry.m_onTick, nullptr);
    EXPECT_EQ(g_effectRng.drawCount, 12u);
    EXPECT_EQ(g_gameRng.drawCount, 0u);

    // Amplitudes whose difference does not fit 32 bits still interpolate.
    ASSERT_TRUE(initFade(&fade, FADE_SHAKE, 4, -2000000000, 2000000000, 0, 0));
    // The fade has ended, so its memory can be used again. The difference of 4000000000 exceeds
    // 2147483647, the largest signed 32-bit value; one frame of four gives -2000000000 +
    // 1000000000 = -1e9.
    model = g_effectRng;
    (void)runCalcTasks();
    Vec2 scaled;
    const Vec2 off = expectedAxis(&model, -1e9f, 2.0f, &scaled);
    EXPECT_FLOAT_EQ(g_shakeOffset.x, off.x);
    EXPECT_FLOAT_EQ(g_shakeOffset.y, off.y);
    for (int tick = 2; tick <= 4; ++tick) {
        (void)runCalcTasks();
    }
    EXPECT_EQ(fade.m_calcEntry.m_onTick, nullptr);
}

TEST_F(FadeTest, DrawsColourTheirRectangleAndLeaveTheSpriteStatesUnknown) {
    auto device = std::make_unique<gfx::HeadlessDevice>(gfx::PresentParams{960, 720});
    // The plain pointer is kept because ownership moves to g_d3dDevice, while the recorded calls
    // are read through the headless type.
    gfx::HeadlessDevice* headless = device.get();
    g_d3dDevice = std::move(device);
    // The sprite manager without its layer tasks: the fades are all that draws here.
    std::unique_ptr<TaskListInf> lists = std::move(g_taskLists);
    createSpriteManager();
    // The lists go back before the first fade is made, since a fade links its entries into them.
    g_taskLists = std::move(lists);
    g_window.g_screenSize = {960, 720};
    // This rectangle is x, y, width and height, while the expected ones hold edges: right is 48 +
    // 576 = 624 and bottom 24 + 672 = 696.
    g_window.g_playfieldRect = {48.0f, 24.0f, 576.0f, 672.0f};
    gfx::Viewport small;
    small.x = 10;
    small.y = 20;
    small.width = 30;
    small.height = 40;

    struct DrawCase {
        int32_t kind;
        int32_t p1;
        int32_t p2;
        FadeRectInf rect;
        uint32_t colour;
        bool wholeScreenViewport;
    };
    // After one tick the colour joins p1's lower 24 bits with the current alpha: a fade-in starts
    // at ff, replacing the aa given in p1, and a dim starts at 0 but is still drawn. The repeat
    // takes its whole colour from p2, as p1 is its count.
    const DrawCase cases[] = {
        {FADE_IN_FULL_SCREEN, 0x123456, 0, {0, 0, 960, 720}, 0xff123456u, true},
        {FADE_IN_VIEWPORT,
         static_cast<int32_t>(0xaa00ff00u),
         0,
         {0, 0, 960, 720},
         0xff00ff00u,
         false},
        {FADE_DIM_FIXED_RECT, 0x0000ff, 0, {128, 16, 512, 464}, 0x000000ffu, false},
        {FADE_REPEAT_PLAYFIELD,
         1,
         static_cast<int32_t>(0x40ff8000u),
         {48, 24, 624, 696},
         0x40ff8000u,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        // The small viewport shows which kinds set their own: the full-screen fade must draw with
        // a width of 960, the others keep the 30 set here.
        g_d3dDevice->setViewport(small);
        FadeInf fade;
        ASSERT_TRUE(initFade(&fade, c.kind, 10, c.p1, c.p2, 0, 40));
        (void)runCalcTasks();
        headless->clearCalls();
        // A known blend mode is put in the cache so that the check for kBlendUnknown means
        // something. If the fade left it, later sprite code could take the 3 as still set on the
        // device.
        anmDrawState()->m_drawCache.m_blendMode = 3;
        (void)runDrawTasks();
        ASSERT_EQ(headless->draws().size(), 1u);
        const gfx::RecordedDraw& q = headless->draws()[0];
        ASSERT_EQ(q.vertexCount(), 4u);
        EXPECT_FLOAT_EQ(q.vertexFloat(0, 0), c.rect.left);
        EXPECT_FLOAT_EQ(q.vertexFloat(0, 1), c.rect.top);
        EXPECT_FLOAT_EQ(q.vertexFloat(3, 0), c.rect.right);
        EXPECT_FLOAT_EQ(q.vertexFloat(3, 1), c.rect.bottom);
        // All four corners carry the same colour, and the fourth float is 1, as a vertex already
        // in screen coordinates needs.
        for (uint32_t i = 0; i < 4; ++i) {
            EXPECT_EQ(q.vertexWord(i, 4), c.colour);
            EXPECT_FLOAT_EQ(q.vertexFloat(i, 3), 1.0f);
        }
        EXPECT_EQ(q.viewport.width, c.wholeScreenViewport ? 960u : 30u);
        // Selecting the diffuse colour keeps a bound texture out of the fill. The ops must be back
        // at Modulate afterwards, or sprites drawn next would lose their texture.
        EXPECT_EQ(q.states.colourOp, gfx::TextureOp::SelectArg1);
        EXPECT_EQ(q.states.colourArg1, gfx::TextureArg::Diffuse);
        EXPECT_EQ(q.states.alphaArg1, gfx::TextureArg::Diffuse);
        EXPECT_EQ(q.states.srcBlend, gfx::BlendFactor::SrcAlpha);
        EXPECT_EQ(q.states.destBlend, gfx::BlendFactor::InvSrcAlpha);
        EXPECT_EQ(anmDrawState()->m_drawCache.m_blendMode, kBlendUnknown);
        EXPECT_EQ(g_d3dDevice->states().colourOp, gfx::TextureOp::Modulate);
        EXPECT_EQ(g_d3dDevice->states().alphaOp, gfx::TextureOp::Modulate);
        removeFade(&fade);
    }
    destroyAnmManager();
}

} // namespace
