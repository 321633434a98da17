// 4x4 matrices and 3-vectors with the conventions the drawing code expects: left-handed
// coordinates, row vectors (v' = v * M), depth from 0 to 1 after projection.
#pragma once

#include <cstdint>
#include <span>

#include "core/maths/vec.h"
#include "platform/gfx/matrix.h"

// A viewport for projection: pixels with a top-left origin and the depth range.
struct ProjectViewportInf {
    float x = 0.0f;
    float y = 0.0f;
    float width = 0.0f;
    float height = 0.0f;
    float minZ = 0.0f;
    float maxZ = 1.0f;
};

[[nodiscard]] gfx::Matrix matrixIdentity();
// out = a * b: a's transform first, then b's.
void matrixMultiply(gfx::Matrix* out, const gfx::Matrix& a, const gfx::Matrix& b);
void matrixScaling(gfx::Matrix* out, float x, float y, float z);
void matrixTranslation(gfx::Matrix* out, float x, float y, float z);
void matrixRotationX(gfx::Matrix* out, float angle);
void matrixRotationY(gfx::Matrix* out, float angle);
void matrixRotationZ(gfx::Matrix* out, float angle);
void matrixLookAtLH(gfx::Matrix* out, Vec3 eye, Vec3 at, Vec3 up);
// fovY in radians, aspect width / height.
void matrixPerspectiveFovLH(gfx::Matrix* out, float fovY, float aspect, float zNear, float zFar);

[[nodiscard]] float vec3Dot(Vec3 a, Vec3 b);
[[nodiscard]] Vec3 vec3Cross(Vec3 a, Vec3 b);
[[nodiscard]] float vec3Length(Vec3 v);
// The zero vector stays zero.
[[nodiscard]] Vec3 vec3Normalize(Vec3 v);
// (v, 1) * m.
[[nodiscard]] Vec4 vec3Transform(Vec3 v, const gfx::Matrix& m);
// (v, 1) * m divided by w.
[[nodiscard]] Vec3 vec3TransformCoord(Vec3 v, const gfx::Matrix& m);
// world x view x projection, the product the projections below take.
[[nodiscard]] gfx::Matrix worldViewProjection(const gfx::Matrix& projection,
                                              const gfx::Matrix& view, const gfx::Matrix& world);
// Object space to viewport pixels through a product made once by worldViewProjection.
[[nodiscard]] Vec3 vec3ProjectThrough(Vec3 v, const ProjectViewportInf& viewport,
                                      const gfx::Matrix& wvp);
// Object space to viewport pixels through world, view and projection.
[[nodiscard]] Vec3 vec3Project(Vec3 v, const ProjectViewportInf& viewport,
                               const gfx::Matrix& projection, const gfx::Matrix& view,
                               const gfx::Matrix& world);
void vec3ProjectArray(std::span<Vec3> out, std::span<const Vec3> in,
                      const ProjectViewportInf& viewport, const gfx::Matrix& projection,
                      const gfx::Matrix& view, const gfx::Matrix& world);
