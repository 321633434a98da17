// A sprite grid mesh: 17 columns by n rows of points over an area of the screen, drawn as 16
// vertical strips of text.anm script 59 on layer 34. Every point samples the off-screen
// picture at its laid-out place, so moving the points or tinting them distorts the picture.
#pragma once

#include <cstdint>
#include <memory>

#include "anm/anm_render.h"
#include "anm/anm_vm.h"
#include "core/maths/vec.h"

inline constexpr int32_t kMeshColumns = 17;
inline constexpr int32_t kMeshStrips = kMeshColumns - 1;
inline constexpr int32_t kMeshLayer = 34;
inline constexpr int32_t kMeshScript = 59;

struct SpriteMeshInf;
// Deletes the mesh's sprites with it, so that no hook reaches a freed mesh.
struct SpriteMeshDelete {
    void operator()(SpriteMeshInf* mesh) const;
};
using SpriteMeshPtr = std::unique_ptr<SpriteMeshInf, SpriteMeshDelete>;

struct SpriteMeshInf {
    // 17; 0 for an empty mesh.
    int32_t m_columnCount = 0;
    int32_t m_rowCount = 0;
    AnmVmId m_root = 0;
    // Strips are kept by id only: one deleted from outside is skipped.
    AnmVmId m_stripIds[kMeshStrips] = {};
    // Column after column: column c, row r at c x rows + r.
    std::unique_ptr<AnmVertex2D[]> m_vertices;
    std::unique_ptr<Vec3[]> m_points;

    [[nodiscard]] AnmVertex2D& vertex(int32_t column, int32_t row) {
        return m_vertices[column * m_rowCount + row];
    }
    [[nodiscard]] Vec3& point(int32_t column, int32_t row) {
        return m_points[column * m_rowCount + row];
    }

    // A mesh of n rows; empty without the off-screen surface or with fewer than 2 rows.
    [[nodiscard]] static SpriteMeshPtr create(int32_t n);
    static void layout(SpriteMeshInf* mesh, float x, float y, float width, float height);
    static void uploadVertices(SpriteMeshInf* mesh);
    // Draw hook 4 of the root sprite.
    static int32_t vmCallback(AnmVmInf* root);
};

// One strip sprite with its block of 2n vertices; 0 when it cannot be made.
AnmVmId createStripSprite(int32_t n);
