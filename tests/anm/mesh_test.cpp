/*
 * Tests the sprite mesh, a grid of points drawn by animation VMs: one root VM and a row of strip
 * VMs, where strip i joins columns i and i + 1. Creating a mesh makes the VMs, laying it out
 * places the points and fills the strips' vertices, and the root's draw callback copies later
 * changes of the points into the strips. The tests look at both ends, the mesh's own points and
 * the vertex memory of the strips, and finish with empty meshes and strips deleted behind the
 * mesh's back.
 */
#include <gtest/gtest.h>

#include "anm/mesh.h"
#include "stage_fixture.h"

namespace {

class MeshTest : public StageTest {
protected:
    void SetUp() override {
        StageTest::SetUp();
        // Sixty identical scripts fill the text slot, so a script index from 0 to 59 finds one
        // that shows sprite 0 and lives until frame 1000.
        std::string scripts;
        for (int i = 0; i < 60; ++i) {
            scripts += "script\n 0 sprite 0\n 1000 end\n";
        }
        loadScripts(scripts, ANM_SLOT_TEXT);
        // While this is false, create returns a mesh with no columns, as the last test shows, so
        // it has to be set before a mesh is built.
        g_surfaceA.exists = true;
    }
    void TearDown() override {
        // The flag is global and outlives the fixture, so it is put back for the tests that
        // follow.
        g_surfaceA.exists = false;
        StageTest::TearDown();
    }

    // Views a strip's special data as vertices: row r has its left vertex at index 2r and its
    // right one at 2r + 1. The result is null once the VM is gone, and the tests index it
    // unchecked, so the id must name a live strip.
    static AnmVertex2D* stripVertices(AnmVmId id) {
        AnmVmInf* vm = getVmById(id);
        return vm != nullptr ? reinterpret_cast<AnmVertex2D*>(vm->m_specialData.get()) : nullptr;
    }
};

TEST_F(MeshTest, StripsCoverTheGridWithTwoTrianglesPerRow) {
    for (int32_t rows : {17, 7}) {
        SpriteMeshPtr mesh = SpriteMeshInf::create(rows);
        ASSERT_EQ(mesh->m_columnCount, 17);
        EXPECT_EQ(mesh->m_rowCount, rows);
        AnmVmInf* root = getVmById(mesh->m_root);
        ASSERT_NE(root, nullptr);
        EXPECT_EQ(root->renderType(), 0);
        EXPECT_EQ(root->m_drawHookId, 4);
        EXPECT_EQ(root->m_layer, 34);
        for (AnmVmId id : mesh->m_stripIds) {
            AnmVmInf* strip = getVmById(id);
            ASSERT_NE(strip, nullptr);
            EXPECT_EQ(strip->renderType(), 12);
            // Drawn as 2 x rows - 2 triangles: 32 for 17 rows, 12 for 7.
            EXPECT_EQ(strip->m_vertexCount(), rows);
            // Two vertices of 28 bytes for each row: 952 bytes for 17 rows, 392 for 7.
            EXPECT_EQ(strip->m_specialDataSize, 2 * rows * 28);
            EXPECT_EQ(flagField(strip->m_drawFlags, DRAW_BLEND_SHIFT, 4), 0u);
            EXPECT_EQ(flagField(strip->m_runFlags, RUN_ORIGIN_SHIFT, 2), 0u);
            EXPECT_EQ(stripVertices(id)[1].diffuse, 0xffffffffu);
        }
        // The root stands before its strips, so its hook fills them before they draw.
        AnmVmNode* n = g_anmManager->m_worldHead;
        // Nodes are compared by owner because the list also links VMs that don't belong to this
        // mesh's root; a walk that runs off the end leaves null for the assertion.
        while (n != nullptr && n->owner != root) {
            n = n->next;
        }
        ASSERT_NE(n, nullptr);
        EXPECT_EQ(n->next->owner, getVmById(mesh->m_stripIds[0]));
        mesh.reset();
    }
}

TEST_F(MeshTest, LayoutPlacesTheGridOverThePlayfieldAndSamplesThePicture) {
    SpriteMeshPtr mesh = SpriteMeshInf::create(7);
    SpriteMeshInf::layout(mesh.get(), -192.0f, 320.0f, 384.0f, 128.0f);
    for (int32_t c = 0; c < 17; ++c) {
        for (int32_t r = 0; r < 7; ++r) {
            const AnmVertex2D& v = mesh->vertex(c, r);
            // The playfield's origin adds (320, 16). In x, -192 + 320 = 128, and 384 over 16 gaps
            // is 24 a column, so column 16 stands at 512. In y, 320 + 16 = 336, and 128 over 6
            // gaps is about 21.33 a row, so row 6 stands at 464.
            EXPECT_FLOAT_EQ(v.x, 128.0f + 24.0f * static_cast<float>(c));
            EXPECT_NEAR(v.y, 336.0f + 128.0f / 6.0f * static_cast<float>(r), 1e-3f);
            EXPECT_FLOAT_EQ(v.u, v.x / 640.0f);
            EXPECT_FLOAT_EQ(v.v, v.y / 480.0f);
            EXPECT_EQ(v.diffuse, 0xffffffffu);
            EXPECT_FLOAT_EQ(mesh->point(c, r).x, v.x);
        }
    }
    EXPECT_FLOAT_EQ(mesh->vertex(0, 0).u, 0.2f);
    EXPECT_FLOAT_EQ(mesh->vertex(16, 0).u, 0.8f);
    EXPECT_FLOAT_EQ(mesh->vertex(0, 0).v, 0.7f);
    EXPECT_NEAR(mesh->vertex(0, 6).v, 0.9667f, 1e-4f);
    // Strip i's pair r is (column i, row r) then (column i + 1, row r).
    const AnmVertex2D* s3 = stripVertices(mesh->m_stripIds[3]);
    // Row 2 is the pair at indices 4 and 5.
    EXPECT_FLOAT_EQ(s3[4].x, mesh->vertex(3, 2).x);
    EXPECT_FLOAT_EQ(s3[5].x, mesh->vertex(4, 2).x);
    EXPECT_FLOAT_EQ(s3[5].y, mesh->vertex(4, 2).y);

    // Points left of or above the screen sample at 0, never below.
    SpriteMeshInf::layout(mesh.get(), -400.0f, -100.0f, 384.0f, 128.0f);
    // The corner lands at x = -400 + 320 = -80 and y = -100 + 16 = -84, both clamped to 0, while
    // column 16 is at 304 and so samples at 0.475.
    EXPECT_EQ(mesh->vertex(0, 0).u, 0.0f);
    EXPECT_EQ(mesh->vertex(0, 0).v, 0.0f);
    EXPECT_GT(mesh->vertex(16, 6).u, 0.0f);
    mesh.reset();
}

TEST_F(MeshTest, MovedPointsReachTheStripsWhenTheRootIsDrawn) {
    SpriteMeshPtr mesh = SpriteMeshInf::create(7);
    SpriteMeshInf::layout(mesh.get(), -192.0f, 320.0f, 384.0f, 128.0f);
    // Only the working vertex changes here; the point keeps the laid-out position, which the
    // checks below use as their reference.
    mesh->vertex(5, 3).x += 4.0f;
    mesh->vertex(5, 3).diffuse = 0x80ffffffu;
    SpriteMeshInf::vmCallback(getVmById(mesh->m_root));
    const AnmVertex2D* s4 = stripVertices(mesh->m_stripIds[4]);
    // Column 5 is the right side of strip 4, so row 3 is at index 2 * 3 + 1 = 7.
    EXPECT_FLOAT_EQ(s4[7].x, mesh->point(5, 3).x + 4.0f);
    EXPECT_EQ(s4[7].diffuse, 0x80ffffffu);
    // The texture coordinates stay where the point was laid out.
    EXPECT_FLOAT_EQ(s4[7].u, mesh->point(5, 3).x / 640.0f);
    mesh.reset();
}

TEST_F(MeshTest, TwoRowStripsAreLeftBlankUntilUploaded) {
    SpriteMeshPtr mesh = SpriteMeshInf::create(2);
    ASSERT_EQ(mesh->m_columnCount, 17);
    AnmVmInf* strip = getVmById(mesh->m_stripIds[0]);
    EXPECT_EQ(strip->renderType(), 0);
    EXPECT_EQ(stripVertices(mesh->m_stripIds[0])[0].diffuse, 0u);
    SpriteMeshInf::layout(mesh.get(), 0.0f, 0.0f, 160.0f, 100.0f);
    EXPECT_EQ(stripVertices(mesh->m_stripIds[0])[0].diffuse, 0xffffffffu);
    // Index 3 is the right vertex of row 1: 0 + 16 + 100 = 116.
    EXPECT_FLOAT_EQ(stripVertices(mesh->m_stripIds[0])[3].y, 116.0f);
    mesh.reset();
}

TEST_F(MeshTest, EmptyMeshesAndStripsGoneFromOutsideAreSafe) {
    for (int32_t rows : {1, 0, -3}) {
        // A grid needs two rows to have any area, so fewer give an empty mesh that layout, upload
        // and release must still accept.
        SpriteMeshPtr mesh = SpriteMeshInf::create(rows);
        EXPECT_EQ(mesh->m_columnCount, 0) << rows;
        SpriteMeshInf::layout(mesh.get(), 0, 0, 100, 100);
        SpriteMeshInf::uploadVertices(mesh.get());
        mesh.reset();
    }
    g_surfaceA.exists = false;
    SpriteMeshPtr empty = SpriteMeshInf::create(17);
    EXPECT_EQ(empty->m_columnCount, 0);
    EXPECT_EQ(empty->m_root, 0u);
    SpriteMeshInf::layout(empty.get(), 0, 0, 100, 100);
    empty.reset();
    g_surfaceA.exists = true;

    SpriteMeshPtr mesh = SpriteMeshInf::create(7);
    const AnmVmId gone = mesh->m_stripIds[2];
    const AnmVmId kept = mesh->m_stripIds[3];
    deleteVmById(gone);
    // Protection keeps this strip alive when the mesh is released, so the end of the test can tell
    // it from the root, which does go.
    getVmById(kept)->m_runFlags |= RUN_PROTECTED;
    updateWorld();
    EXPECT_EQ(getVmById(gone), nullptr);
    // Strip 2 no longer exists, so the upload inside layout has to pass over an id that finds no
    // VM.
    SpriteMeshInf::layout(mesh.get(), -192.0f, 320.0f, 384.0f, 128.0f);
    // The id is copied out because the mesh that holds it is released on the next line.
    const AnmVmId root = mesh->m_root;
    mesh.reset();
    updateWorld();
    EXPECT_EQ(getVmById(root), nullptr);
    ASSERT_NE(getVmById(kept), nullptr);
    getVmById(kept)->m_runFlags &= ~RUN_PROTECTED;
}

} // namespace
