/*
 * Drives the effect sprites through spawning, per-frame updates, interrupts and deletion, and
 * checks the block of data an effect keeps on its sprite. A test usually spawns a kind through the
 * effect manager, turns the id into a sprite, then calls updateWorld, or updateUi for the mask
 * transition, once per simulated frame. Ids rather than pointers decide whether a sprite is still
 * there, because an effect can delete its own sprite during an update. The draw counters of both
 * random generators are compared as well: a purely visual effect that drew from the replayed one
 * would shift its later numbers.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "anm/anm_env.h"
#include "anm/effect.h"
#include "anm/effect_data.h"
#include "stage_fixture.h"

namespace {

// effect.anm: every script shows image 0 for a long time, except the mask's closing children
// (7-10), which end together at frame 5, and the sparks (150, 151), which end at frame 40.
std::string effectAnmScripts() {
    std::string text;
    // The loop runs up to 194 because the mask transition's mask sprite uses script 194; a shorter
    // file would leave that index without a script.
    for (int i = 0; i <= 194; ++i) {
        int end = 1000;
        if (i >= 7 && i <= 10) {
            end = 5;
        } else if (i == 150 || i == 151) {
            end = 40;
        }
        // The number before an instruction is its frame, so script 7 shows its sprite at frame 0
        // and has "5 end".
        text += "script\n 0 sprite 0\n " + std::to_string(end) + " end\n";
    }
    return text;
}

// Gives a test an empty handle ring with its cursor at 0, plus the effect and bullet animation
// files.
class EffectTest : public StageTest {
protected:
    void SetUp() override {
        StageTest::SetUp();
        resetEffectsForTest();
        m_effectAnm = loadScripts(effectAnmScripts(), ANM_SLOT_EFFECT);
        loadScripts("script\n 0 sprite 0\n 1000 end\n", ANM_SLOT_BULLET);
        // A failed ASSERT in SetUp makes gtest skip the test body, so the tests can use
        // g_effectManager without a null check.
        ASSERT_TRUE(createEffectManager());
    }
    void TearDown() override {
        // Undoes SetUp in reverse: the manager goes while the stage fixture still stands, and the
        // base class comes last.
        destroyEffectManager();
        resetEffectsForTest();
        StageTest::TearDown();
    }

    // Spawns by kind and looks the resulting id up, giving null if nothing was made. idOut is
    // written in that case too, so a caller can check that a refused spawn left 0.
    AnmVmInf* spawnKind(int32_t kind, const Vec3* at = nullptr, AnmVmId* idOut = nullptr) {
        AnmVmId id = 0;
        EffectManagerInf::spawn(&id, kind, at, nullptr);
        if (idOut != nullptr) {
            *idOut = id;
        }
        return getVmById(id);
    }

    // Counts the entries whose id still resolves to a sprite. Entries not filled yet and sparks
    // that have ended add nothing, so a burst's first update gives 4 although the array has room
    // for 200.
    static int32_t liveSparks(const SparkEffectData* d) {
        int32_t n = 0;
        for (AnmVmId id : d->m_ids) {
            n += getVmById(id) != nullptr ? 1 : 0;
        }
        return n;
    }

    AnmFileInf* m_effectAnm = nullptr;
};

// Ids whose pool slot holds no sprite.
AnmVmId staleId(uint32_t slot) {
    // The slot takes the low 14 bits, so it must stay below 16384. The 77 above it keeps the id
    // nonzero, which matters because 0 marks an empty ring entry: slot 9000 gives 77 * 16384 +
    // 9000 = 1270568.
    return (77u << 14) | slot;
}

TEST_F(EffectTest, TheRingHandsOutSlotsAndSkipsVanishedSprites) {
    EffectManagerInf* m = g_effectManager.get();
    EXPECT_EQ(allocEffectSlot(), 0);
    EXPECT_EQ(m->m_cursor, 1);

    // The bare allocation moved the cursor on without making a sprite, so it is set back to let
    // the spawn land in slot 0.
    m->m_cursor = 0;
    const int32_t h = spawnEffectHandle(EFFECT_PLAIN, nullptr);
    // A handle is the slot number with the top bit set, so that slot 0 differs from 0, the result
    // of a failed spawn.
    EXPECT_EQ(static_cast<uint32_t>(h), 0x80000000u);
    EXPECT_NE(getVmById(m->m_handles[0]), nullptr);

    // Cursor at 1; slot 2 holds a vanished sprite: it is cleared, and the slot before the
    // first empty one, 2, is handed out.
    m->m_handles[2] = staleId(9000);
    EXPECT_EQ(allocEffectSlot(), 2);
    EXPECT_EQ(m->m_handles[2], 0u);
    EXPECT_EQ(m->m_cursor, 3);

    // The cursor wraps.
    m->m_cursor = 1023;
    EXPECT_EQ(allocEffectSlot(), 1023);
    EXPECT_EQ(m->m_cursor, 0);

    // The frame's clean-up forgets handles of sprites that are gone.
    m->m_handles[5] = staleId(9001);
    EffectManagerInf::calc(m);
    EXPECT_EQ(m->m_handles[5], 0u);
    // Slot 0 still belongs to the living plain sprite: the clean-up has to drop stale handles
    // without touching live ones.
    EXPECT_NE(m->m_handles[0], 0u);

    // A ring of nothing but vanished sprites keeps and makes nothing.
    for (int32_t i = 0; i < kEffectRingSize; ++i) {
        m->m_handles[i] = staleId(9002);
    }
    EXPECT_EQ(allocEffectSlot(), -1);
    // A search clears the stale handles it passes, as slot 2 showed, so the ring is filled again
    // before each attempt. Without this the next call would find empty entries and succeed.
    for (int32_t i = 0; i < kEffectRingSize; ++i) {
        m->m_handles[i] = staleId(9002);
    }
    EXPECT_EQ(addEffectHandle(123), 0);
    for (int32_t i = 0; i < kEffectRingSize; ++i) {
        m->m_handles[i] = staleId(9002);
    }
    updateWorld();
    AnmVmId before = 0;
    // The walk leaves the id of the last sprite in the list. Comparing it before and after the
    // refused spawn shows that no new sprite stayed behind at the tail.
    for (AnmVmNode* n = g_anmManager->m_worldHead; n != nullptr; n = n->next) {
        before = n->owner->m_vmId;
    }
    EXPECT_EQ(spawnEffectHandle(EFFECT_PLAIN, nullptr), 0);
    AnmVmId after = 0;
    for (AnmVmNode* n = g_anmManager->m_worldHead; n != nullptr; n = n->next) {
        after = n->owner->m_vmId;
    }
    EXPECT_EQ(before, after);
}

TEST_F(EffectTest, KindsOutsideTheTableMakeNothing) {
    for (int32_t kind : {-1, 6, 7, 1000}) {
        resetLogForTest();
        // Starting from 99 makes the 0 below prove that spawn writes the id even when it refuses
        // the kind.
        AnmVmId id = 99;
        EXPECT_EQ(EffectManagerInf::spawn(&id, kind, nullptr, nullptr), 0u);
        EXPECT_EQ(id, 0u);
        EXPECT_TRUE(logHas("does not exist")) << kind;
        // A refused kind must not use up a ring slot, so the cursor has to stay where it was.
        const int32_t cursor = g_effectManager->m_cursor;
        EXPECT_EQ(spawnEffectHandle(kind, nullptr), 0) << kind;
        EXPECT_EQ(g_effectManager->m_cursor, cursor) << kind;
    }
    AnmVmInf* plain = spawnKind(EFFECT_PLAIN);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->m_tickHookId, 0);
    AnmVmInf* sparks = spawnKind(EFFECT_SPARKS);
    ASSERT_NE(sparks, nullptr);
    EXPECT_EQ(sparks->m_tickHookId, 2);
    EXPECT_EQ(sparks->m_effectWord0, 1);
}

TEST_F(EffectTest, SparksFlyOutFourAFrameAndComeBack) {
    AnmVmInf* owner = spawnKind(EFFECT_SPARKS);
    ASSERT_NE(owner, nullptr);
    // I0 is the flight time in frames; the value 10 comes back below as the end time of the
    // position interpolation.
    owner->m_vars.i[0] = 10;
    owner->m_colour1 = {255, 255, 255, 200};
    owner->m_basePos = {0.0f, 100.0f, 0.0f};
    const uint32_t gameDraws = g_gameRng.drawCount;
    const uint32_t effectDraws = g_effectRng.drawCount;
    updateWorld();
    auto* data = effectData<SparkEffectData>(owner);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(liveSparks(data), 4);
    // Each new spark draws S, G (angle, radius each) and two tangent lengths: six numbers of
    // two 16-bit draws each.
    EXPECT_EQ(g_gameRng.drawCount - gameDraws, 48u);
    EXPECT_EQ(g_effectRng.drawCount, effectDraws);
    // Sparks made in one frame get darker: the first keeps 255 and the fourth has 45, a drop of
    // 210 over three steps. The alpha is the owner's 200 and is not dimmed.
    const AnmColour fourth = getVmById(data->m_ids[3])->m_colour1;
    EXPECT_EQ(fourth.b, 45);
    EXPECT_EQ(fourth.g, 45);
    EXPECT_EQ(fourth.r, 45);
    EXPECT_EQ(fourth.a, 200);
    EXPECT_EQ(getVmById(data->m_ids[0])->m_colour1.b, 255);
    EXPECT_EQ(data->m_states[0], 1);
    EXPECT_EQ(getVmById(data->m_ids[0])->m_posInterp.mode, EASE_HERMITE);
    EXPECT_EQ(getVmById(data->m_ids[0])->m_posInterp.endTime, 10);

    // At age I0 + 1 the first sparks turn back towards the owner.
    for (int i = 0; i < 11; ++i) {
        updateWorld();
    }
    // Twelve updates at four sparks have filled 48 entries. Entry 0 is past its 10 frames and on
    // its way back (state 2), while entry 47 was made in the latest update and still flies out
    // (state 1).
    EXPECT_EQ(data->m_states[0], 2);
    EXPECT_EQ(data->m_states[47], 1);
    for (int i = 0; i < 38; ++i) {
        updateWorld();
    }
    // 50 frames of making; the first children (made at frame 0) end at 40.
    EXPECT_EQ(data->m_timer.cur, 50);
    // 50 updates * 4 sparks = 200 entries, so index 199 is the last one made.
    EXPECT_NE(data->m_ids[199], 0u);
    // The burst deletes itself once the last child has gone.
    AnmVmId ownerId = owner->m_vmId;
    // The last sparks end about 40 frames after the 50th update, so 50 more are enough. The bound
    // also stops the test from hanging if the burst stays.
    for (int i = 0; i < 50 && getVmById(ownerId) != nullptr; ++i) {
        updateWorld();
    }
    EXPECT_EQ(getVmById(ownerId), nullptr);
}

TEST_F(EffectTest, SparksInterruptedBeforeTheirFirstTickMakeNothingAndGo) {
    AnmVmId id = 0;
    AnmVmInf* owner = spawnKind(EFFECT_SPARKS, nullptr, &id);
    ASSERT_NE(owner, nullptr);
    // The interrupt arrives before any update, so there are no children whose end could bring the
    // deletion about; the owner still has to go within two updates.
    interruptVm(owner, 1);
    updateWorld();
    updateWorld();
    EXPECT_EQ(getVmById(id), nullptr);
}

TEST_F(EffectTest, DeletingABurstDeletesItsSparks) {
    AnmVmId id = 0;
    AnmVmInf* owner = spawnKind(EFFECT_SPARKS, nullptr, &id);
    owner->m_vars.i[0] = 10;
    updateWorld();
    auto* data = effectData<SparkEffectData>(owner);
    const AnmVmId child = data->m_ids[0];
    ASSERT_NE(getVmById(child), nullptr);
    deleteVmById(id);
    // The spark's own script would run until frame 40, so its absence after two updates comes from
    // the deletion of its owner.
    updateWorld();
    updateWorld();
    EXPECT_EQ(getVmById(id), nullptr);
    EXPECT_EQ(getVmById(child), nullptr);
}

TEST_F(EffectTest, TrailGrowsAPointAFrameAndGoesAtSixtyFour) {
    const Vec3 at{10.0f, 20.0f, 0.0f};
    const uint32_t gameDraws = g_gameRng.drawCount;
    AnmVmId id = 0;
    AnmVmInf* vm = spawnKind(EFFECT_TRAIL, &at, &id);
    ASSERT_NE(vm, nullptr);
    auto* data = effectData<TrailEffectData>(vm);
    ASSERT_NE(data, nullptr);
    // The first point is the given position shifted by (320, 16): 10 + 320 = 330 and 20 + 16 = 36.
    EXPECT_FLOAT_EQ(data->m_points[0].x, 330.0f);
    EXPECT_FLOAT_EQ(data->m_points[0].y, 36.0f);
    // The colours are filled in at the start, well ahead of the single point that exists. Red
    // falls by 32 a point, so point 7 has 255 - 7 * 32 = 31; point 8 would come to -1 and holds 0,
    // with blue at full.
    EXPECT_EQ(data->m_colours[0].r, 255);
    EXPECT_EQ(data->m_colours[7].r, 31);
    EXPECT_EQ(data->m_colours[8].r, 0);
    EXPECT_EQ(data->m_colours[8].b, 255);
    EXPECT_EQ(data->m_colours[47].a, 15);
    EXPECT_EQ(data->m_colours[48].a, 255);
    EXPECT_EQ(vm->m_layer, 15);
    // The timer also counts the points, and spawning has already made the first.
    EXPECT_EQ(data->m_timer.cur, 1);
    updateWorld();
    EXPECT_EQ(data->m_timer.cur, 2);
    // The first point has lost 16 alpha; the new one is 4 to 9 away from it.
    EXPECT_EQ(data->m_colours[0].a, 239);
    const float dx = data->m_points[1].x - data->m_points[0].x;
    const float dy = data->m_points[1].y - data->m_points[0].y;
    const float step = std::sqrt(dx * dx + dy * dy);
    EXPECT_GE(step, 4.0f);
    EXPECT_LE(step, 9.0f);
    // The timer stands at 2, so 62 updates bring it to 64 with the trail still alive; it is gone
    // two updates later.
    for (int i = 0; i < 62; ++i) {
        updateWorld();
    }
    ASSERT_NE(getVmById(id), nullptr);
    EXPECT_EQ(data->m_timer.cur, 64);
    updateWorld();
    updateWorld();
    EXPECT_EQ(getVmById(id), nullptr);
    // Trails are looks only: the replayed generator is never touched.
    EXPECT_EQ(g_gameRng.drawCount, gameDraws);

    AnmVmInf* grey = spawnKind(EFFECT_TRAIL_GREY, &at);
    ASSERT_NE(grey, nullptr);
    auto* g = effectData<TrailEffectData>(grey);
    // The grey trail does not start from the shifted spawn position, which would be 330; its first
    // x is 0.
    EXPECT_FLOAT_EQ(g->m_points[0].x, 0.0f);
    EXPECT_EQ(g->m_colours[0].b, 255);
    EXPECT_EQ(g->m_colours[9].b, 80);
    EXPECT_EQ(grey->m_layer, 19);
}

TEST_F(EffectTest, RibbonNeedsTheEnemyAnimationFile) {
    // Outside a game the ribbon makes nothing, and the sprite made for it is deleted.
    AnmVmId id = 0;
    EXPECT_EQ(spawnKind(EFFECT_RIBBON, nullptr, &id), nullptr);
    EXPECT_EQ(id, 0u);
}

TEST_F(EffectTest, RibbonTravelsAndEndsWhenTheZeroAlphaReachesTheTail) {
    std::string scripts;
    for (int i = 0; i < 8; ++i) {
        scripts += "script\n 0 sprite 0\n 1000 end\n";
    }
    // The file has to be set before the spawn, because without it this kind makes no sprite.
    setRibbonAnimFile(loadScripts(scripts, ANM_SLOT_ENEMY_FIRST));
    const uint32_t effectDraws = g_effectRng.drawCount;
    const uint32_t gameDraws = g_gameRng.drawCount;
    AnmVmId id = 0;
    AnmVmInf* vm = spawnKind(EFFECT_RIBBON, nullptr, &id);
    ASSERT_NE(vm, nullptr);
    EXPECT_EQ(g_effectRng.drawCount - effectDraws, 12u);
    EXPECT_EQ(g_gameRng.drawCount, gameDraws);
    EXPECT_EQ(vm->m_fileSlot, ANM_SLOT_ENEMY_FIRST);
    EXPECT_EQ(vm->m_tickHookId, 5);
    EXPECT_EQ(vm->m_drawHookId, 7);
    updateWorld();
    auto* data = effectData<RibbonEffectData>(vm);
    ASSERT_NE(data, nullptr);
    for (const AnmVertex3DStrip& v : data->m_vertices) {
        EXPECT_FALSE(std::isnan(v.x) || std::isnan(v.y) || std::isnan(v.z));
    }
    // The 64 vertices form 32 pairs. u grows by 1/32 a pair, from 1/32 at pair 0 to 32/32 = 1 at
    // pair 31, while v tells the two sides apart: 1 on the even vertex, 0 on the odd one.
    EXPECT_FLOAT_EQ(data->m_vertices[0].u, 1.0f / 32.0f);
    EXPECT_FLOAT_EQ(data->m_vertices[63].u, 1.0f);
    EXPECT_EQ(data->m_vertices[1].v, 0.0f);
    EXPECT_EQ(data->m_vertices[0].v, 1.0f);
    // The head's colour reaches pair 1 one frame later.
    EXPECT_EQ(data->m_vertices[1].diffuse, 0xffffffffu);
    EXPECT_EQ(data->m_vertices[3].diffuse, 0x80ffffffu);
    updateWorld();
    EXPECT_EQ(data->m_vertices[3].diffuse >> 24, 0xffu);
    // Two updates have already run, so the count starts at 2. The limit of 400 ends the loop if
    // the ribbon never goes.
    int frames = 2;
    while (getVmById(id) != nullptr && frames < 400) {
        updateWorld();
        ++frames;
    }
    // The fade takes 160 frames; then the zero alpha walks the 32 pairs.
    EXPECT_GE(frames, 160 + 31);
    // The zero alpha needs 31 steps from pair 0 to pair 31; the upper bound leaves five frames of
    // slack.
    EXPECT_LE(frames, 160 + 36);
}

TEST_F(EffectTest, DiscWobblesScrollsAndWrapsItsTexture) {
    AnmVmInf* vm = spawnKind(EFFECT_PLAIN);
    ASSERT_NE(vm, nullptr);
    vm->m_basePos = {100.0f, 50.0f, 0.0f};
    const uint32_t gameDraws = g_gameRng.drawCount;
    // The disc is started by hand on a plain sprite. The base position must be set first, since
    // the centre vertex takes its x of 100 from it.
    startVmDiscEffect(vm);
    EXPECT_EQ(g_gameRng.drawCount - gameDraws, 130u);
    auto* data = effectData<DiscEffectData>(vm);
    ASSERT_NE(data, nullptr);
    // 31 radii serve 32 rim vertices because vertex 32 repeats vertex 1 to close the circle. Radii
    // stay within 8 of 80, and the speed limit is 1/15 plus a little for float rounding.
    for (int i = 0; i < 31; ++i) {
        EXPECT_GE(data->m_radii[i], 72.0f);
        EXPECT_LE(data->m_radii[i], 88.0f);
        EXPECT_LE(std::fabs(data->m_radiusSpeeds[i]), 0.06666667f + 1e-7f);
    }
    EXPECT_FLOAT_EQ(data->m_vertices[0].x, 100.0f);
    EXPECT_FLOAT_EQ(data->m_vertices[1].u, 0.0f);
    // A fixed speed makes one update predictable: vertex 1 goes to 0 - 0.01 + 1 = 0.99 and the
    // centre to 0.5 - 0.01 + 1 = 1.49. Adding the same whole number everywhere keeps the texture
    // in place; wrapping one vertex alone would stretch it.
    data->m_uSpeed = -0.01f;
    updateWorld();
    // Vertex 1 began at u 0: it went below 0, so every vertex gained 1.
    EXPECT_NEAR(data->m_vertices[1].u, 0.99f, 1e-5f);
    EXPECT_NEAR(data->m_vertices[0].u, 1.49f, 1e-5f);
    // Exact equality is wanted here, as a difference between the first and last rim vertex would
    // open a seam.
    EXPECT_EQ(data->m_vertices[32].x, data->m_vertices[1].x);
    EXPECT_EQ(data->m_vertices[32].u, data->m_vertices[1].u);
    EXPECT_EQ(data->m_vertices[5].diffuse >> 24, 0u);
    // A second start replaces the block.
    startVmDiscEffect(vm);
    EXPECT_NE(effectData<DiscEffectData>(vm), nullptr);
}

TEST_F(EffectTest, HooksIgnoreABlockOfAnotherKind) {
    AnmVmInf* vm = spawnKind(EFFECT_PLAIN);
    ASSERT_NE(vm, nullptr);
    startVmDiscEffect(vm);
    // The hooks are called directly, without an update, so this radius changes only if a hook
    // mistakes the disc's block for its own.
    const float r0 = effectData<DiscEffectData>(vm)->m_radii[0];
    EXPECT_EQ(tickEffectTrail(vm), 0);
    EXPECT_EQ(tickEffectSparks(vm), 0);
    EXPECT_EQ(tickEffectRibbon(vm), 0);
    EXPECT_EQ(tickEffectMask(vm), 0);
    EXPECT_EQ(interruptEffectSparks(vm, 1), 0);
    EXPECT_EQ(effectData<DiscEffectData>(vm)->m_radii[0], r0);
    EXPECT_EQ(effectData<TrailEffectData>(vm), nullptr);
}

TEST_F(EffectTest, MaskTransitionChoosesItsLayerAndEndsWhenItsChildrenEndTogether) {
    AnmVmId id = 0;
    EffectManagerInf::spawnFirst(&id);
    AnmVmInf* vm = getVmById(id);
    ASSERT_NE(vm, nullptr);
    EXPECT_EQ(vm->m_inList, 2);
    EXPECT_EQ(vm->m_layer, 40);
    auto* data = effectData<MaskEffectData>(vm);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->m_sprites->m_children[2].m_scriptIndex, 5);
    EXPECT_FLOAT_EQ(data->m_sprites->m_children[2].m_basePos.x, 320.0f);
    EXPECT_EQ(data->m_sprites->m_mask.m_scriptIndex, 194);

    // The interrupt number picks the mode, 8 giving 1 and 10 giving 3, and with it a new layer in
    // place of the initial 40.
    interruptVm(vm, 8);
    EXPECT_EQ(data->m_mode, 1);
    EXPECT_EQ(vm->m_layer, 23);
    EXPECT_EQ(flagField(vm->m_runFlags, RUN_ORIGIN_SHIFT, 2), 2u);
    interruptVm(vm, 10);
    EXPECT_EQ(data->m_mode, 3);
    EXPECT_EQ(vm->m_layer, 30);

    // Without destination alpha only the children are drawn: the blend states stay.
    interruptVm(vm, 7);
    const gfx::RenderStates before = g_d3dDevice->states();
    drawEffectMask(vm);
    EXPECT_EQ(g_d3dDevice->states().separateAlphaBlend, before.separateAlphaBlend);
    EXPECT_EQ(g_d3dDevice->states().alphaTest, before.alphaTest);

    // The scripts running now last 1000 frames, so the transition must survive these updates.
    for (int i = 0; i < 10; ++i) {
        updateUi();
    }
    ASSERT_NE(getVmById(id), nullptr);
    // The closing scripts end together: the transition goes with them.
    interruptVm(vm, 1);
    // Script 7 is one of the closing scripts that end at frame 5, so ten updates are enough to see
    // the sprite go.
    EXPECT_EQ(data->m_sprites->m_children[0].m_scriptIndex, 7);
    for (int i = 0; i < 10 && getVmById(id) != nullptr; ++i) {
        updateUi();
    }
    EXPECT_EQ(getVmById(id), nullptr);
}

TEST_F(EffectTest, AnimationInstructionStartsAnEffectOnItsOwnSprite) {
    // Both instructions run at frame 0 in script order. pos has to come first, because the trail
    // takes its first point from the sprite's position when it starts: 5 + 320 = 325 and 6 + 16 =
    // 22.
    AnmFileInf* f = loadScripts("script\n 0 pos 5 6 0\n 0 effect 2\n 1000 end\n", 12);
    AnmVmInf* vm = spawn(f, 0);
    ASSERT_NE(vm, nullptr);
    EXPECT_EQ(vm->m_tickHookId, 3);
    auto* data = effectData<TrailEffectData>(vm);
    ASSERT_NE(data, nullptr);
    EXPECT_FLOAT_EQ(data->m_points[0].x, 325.0f);
    EXPECT_FLOAT_EQ(data->m_points[0].y, 22.0f);
}

} // namespace
