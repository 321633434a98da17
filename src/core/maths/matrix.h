// 4x4 matrices and 3-vectors with the conventions the drawing code expects: left-handed
// coordinates, row vectors (v' = v * M), depth from 0 to 1 after projection.
#pragma once

#include <cstdint>
#include <span>

#include "core/maths/vec.h"

struct Mat4 {
    // m[row][column]; the translation is the last row.
    float m[4][4] = {};
};

// A viewport for projection: pixels with a top-left origin and the depth range.
struct ProjectViewportInf {
    float x = 0.0f;
    float y = 0.0f;
    float width = 0.0f;
    float height = 0.0f;
    float minZ = 0.0f;
    float maxZ = 1.0f;
};

[[nodiscard]] Mat4 matrixIdentity();
// out = a * b: a's transform first, then b's.
void matrixMultiply(Mat4* out, const Mat4& a, const Mat4& b);
void matrixTranslation(Mat4* out, float x, float y, float z);
void matrixRotationX(Mat4* out, float angle);
void matrixRotationY(Mat4* out, float angle);
void matrixRotationZ(Mat4* out, float angle);
void matrixLookAtLH(Mat4* out, Vec3 eye, Vec3 at, Vec3 up);
// fovY in radians, aspect width / height.
void matrixPerspectiveFovLH(Mat4* out, float fovY, float aspect, float zNear, float zFar);

[[nodiscard]] float vec3Dot(Vec3 a, Vec3 b);
[[nodiscard]] Vec3 vec3Cross(Vec3 a, Vec3 b);
[[nodiscard]] float vec3Length(Vec3 v);
// The zero vector stays zero.
[[nodiscard]] Vec3 vec3Normalize(Vec3 v);
// (v, 1) * m.
[[nodiscard]] Vec4 vec3Transform(Vec3 v, const Mat4& m);
// (v, 1) * m divided by w.
[[nodiscard]] Vec3 vec3TransformCoord(Vec3 v, const Mat4& m);
// Object space to viewport pixels through world, view and projection.
[[nodiscard]] Vec3 vec3Project(Vec3 v, const ProjectViewportInf& viewport, const Mat4& projection,
                               const Mat4& view, const Mat4& world);
void vec3ProjectArray(std::span<Vec3> out, std::span<const Vec3> in,
                      const ProjectViewportInf& viewport, const Mat4& projection, const Mat4& view,
                      const Mat4& world);
