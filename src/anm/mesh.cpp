/*
 * Keeps a grid of textured vertices over a rectangle of the screen and shows it through strip
 * sprites, each of which joins two neighbouring columns. create allocates the grid, a root sprite
 * and the strips; layout then spreads the grid over a rectangle. The grid is the master copy, and
 * uploadVertices copies it into the vertex blocks the strips own. The root's draw hook repeats
 * that copy, so changes made to the grid in between reach the strips. The deleter unhooks the root
 * and deletes the sprites before it frees the grid.
 */
#include "anm/mesh.h"

#include <cstring>

#include "anm/anm_file.h"
#include "anm/anm_hooks.h"
#include "anm/anm_manager.h"
#include "core/app/system.h"
#include "core/app/window.h"
#include "core/maths/numeric.h"

namespace {

constexpr int32_t kStripRenderType = 12;
constexpr uint32_t kWhite = 0xffffffffu;

// Each row has a left and a right vertex, so 16 rows need 32.
int32_t stripBlockSize(int32_t rows) {
    return 2 * rows * static_cast<int32_t>(sizeof(AnmVertex2D));
}

void setRenderType(AnmVmInf* vm, uint32_t type) {
    setFlagField(&vm->m_drawFlags, DRAW_RENDER_TYPE_SHIFT, 5, type);
}

} // namespace

// Returns 0 if no sprite could be made. With fewer than three rows, or without a block, it still
// returns a valid id, but the sprite gets render type 0 instead of the strip type.
AnmVmId createStripSprite(int32_t n) {
    AnmVmId id = 0;
    AnmVmInf* vm = nullptr;
    createVm(anmFileBySlot(ANM_SLOT_TEXT), &id, kMeshScript, kMeshLayer, &vm);
    vm = getVmById(id);
    if (vm == nullptr) {
        return 0;
    }
    allocVmSpecialData(vm, stripBlockSize(n), AnmSpecialKind::Vertices);
    if (n < 3 || !vm->m_specialData) {
        setRenderType(vm, 0);
        return id;
    }
    // Holds the number of rows, half the number of vertices in the block.
    vm->m_vertexCount() = n;
    setRenderType(vm, kStripRenderType);
    auto* v = reinterpret_cast<AnmVertex2D*>(vm->m_specialData.get());
    for (int32_t i = 0; i < 2 * n; ++i) {
        v[i] = AnmVertex2D{};
        v[i].diffuse = kWhite;
    }
    return id;
}

// Gives back a mesh object in every case. One that could not be set up keeps a column count of 0,
// which layout and uploadVertices check before they touch the arrays.
SpriteMeshPtr SpriteMeshInf::create(int32_t n) {
    SpriteMeshPtr mesh(new SpriteMeshInf);
    // Layout divides by n - 1: a mesh of fewer than two rows stays empty.
    if (!g_surfaceA.exists || n < 2) {
        return mesh;
    }
    mesh->m_columnCount = kMeshColumns;
    mesh->m_rowCount = n;
    const size_t count = static_cast<size_t>(kMeshColumns) * static_cast<size_t>(n);
    mesh->m_vertices = std::make_unique<AnmVertex2D[]>(count);
    mesh->m_points = std::make_unique<Vec3[]>(count);

    AnmVmInf* root = nullptr;
    createVm(anmFileBySlot(ANM_SLOT_TEXT), &mesh->m_root, kMeshScript, kMeshLayer, &root);
    root = getVmById(mesh->m_root);
    if (root != nullptr) {
        setRenderType(root, 0);
        root->m_drawHookId = DRAW_HOOK_MESH;
        // A plain pointer that owns nothing: the mesh must outlive it, so the deleter clears it
        // before freeing the mesh.
        root->m_hookArg = mesh.get();
    }
    // The root stands before its strips in the world list, so its hook fills them first.
    for (AnmVmId& stripId : mesh->m_stripIds) {
        // A strip that could not be made leaves an id of 0, and the upload passes over it.
        stripId = createStripSprite(n);
        if (AnmVmInf* strip = getVmById(stripId)) {
            setFlagField(&strip->m_drawFlags, DRAW_BLEND_SHIFT, 4, 0);
            setFlagField(&strip->m_runFlags, RUN_ORIGIN_SHIFT, 2, 0);
        }
    }
    return mesh;
}

// Spreads the grid evenly, with the last column and row on the far edges. A height of 448 over 8
// rows gives 7 gaps of 64.
void SpriteMeshInf::layout(SpriteMeshInf* mesh, float x, float y, float width, float height) {
    if (mesh == nullptr || mesh->m_columnCount == 0) {
        return;
    }
    // The playfield's origin is brought to whole pixels before the grid is built on it.
    const float ox = static_cast<float>(floatToInt(g_playfieldOrigin.x));
    const float oy = static_cast<float>(floatToInt(g_playfieldOrigin.y));
    const float w = static_cast<float>(g_window.g_screenSize.width);
    const float h = static_cast<float>(g_window.g_screenSize.height);
    const int32_t rows = mesh->m_rowCount;
    float px = ox + x;
    for (int32_t c = 0; c < mesh->m_columnCount; ++c) {
        float py = oy + y;
        for (int32_t r = 0; r < rows; ++r) {
            mesh->point(c, r) = {px, py, 0.0f};
            AnmVertex2D& v = mesh->vertex(c, r);
            v.x = px;
            v.y = py;
            v.z = 0.0f;
            v.rhw = 1.0f;
            v.diffuse = kWhite;
            // Each vertex takes the texture at its own place on the screen: x = 160 on a screen
            // 640 wide gives u = 0.25. An undistorted grid therefore shows a screen-sized picture
            // in place.
            v.u = px / w;
            v.v = py / h;
            if (v.u < 0.0f) {
                v.u = 0.0f;
            }
            if (v.v < 0.0f) {
                v.v = 0.0f;
            }
            py += height / static_cast<float>(rows - 1);
        }
        px += width / static_cast<float>(kMeshStrips);
    }
    // Copies at once, so the strips hold the new layout without waiting for the hook.
    uploadVertices(mesh);
}

// Turns the grid into strips: in each row, strip i gets the vertex of column i and then that of
// column i + 1. An inner column goes into two strips with the same values, so no gap opens between
// them.
void SpriteMeshInf::uploadVertices(SpriteMeshInf* mesh) {
    if (mesh == nullptr || mesh->m_columnCount == 0) {
        return;
    }
    const int32_t rows = mesh->m_rowCount;
    for (int32_t i = 0; i < kMeshStrips; ++i) {
        AnmVmInf* strip = getVmById(mesh->m_stripIds[i]);
        // A strip whose script replaced its block is skipped rather than overrun.
        if (strip == nullptr || !strip->m_specialData ||
            strip->m_specialKind != AnmSpecialKind::Vertices ||
            strip->m_specialDataSize < stripBlockSize(rows)) {
            continue;
        }
        auto* pair = reinterpret_cast<AnmVertex2D*>(strip->m_specialData.get());
        for (int32_t r = 0; r < rows; ++r) {
            pair[2 * r] = mesh->vertex(i, r);
            pair[2 * r + 1] = mesh->vertex(i + 1, r);
        }
    }
}

// Runs as the root's draw hook. A cleared argument is harmless, because uploadVertices returns on
// null.
int32_t SpriteMeshInf::vmCallback(AnmVmInf* root) {
    uploadVertices(static_cast<SpriteMeshInf*>(root->m_hookArg));
    return 0;
}

// Reads the mesh without a null check, so it needs a real one.
void SpriteMeshDelete::operator()(SpriteMeshInf* mesh) const {
    if (AnmVmInf* root = getVmById(mesh->m_root)) {
        // The hook must not reach the freed mesh if the root outlives this frame.
        root->m_drawHookId = 0;
        root->m_hookArg = nullptr;
    }
    deleteVmById(mesh->m_root);
    mesh->m_root = 0;
    for (AnmVmId& id : mesh->m_stripIds) {
        deleteVmById(id);
        id = 0;
    }
    // Comes last, because the ids of the sprites to delete are read from the mesh.
    delete mesh;
}
