/*
 * Builds 4x4 transforms and carries points through them to viewport pixels. Points are row
 * vectors, so translations sit in the last row and products read from left to right:
 * worldViewProjection multiplies world by view, then by projection. vec3Project and
 * vec3ProjectArray form that product and hand it to vec3ProjectThrough, which divides by w in
 * vec3TransformCoord and then scales to the viewport. A caller with many points for one set of
 * matrices saves work by making the product once.
 */
#include "core/maths/matrix.h"

#include <cmath>

#include "core/maths/maths.h"

gfx::Matrix matrixIdentity() {
    return gfx::kIdentityMatrix;
}

void matrixMultiply(gfx::Matrix* out, const gfx::Matrix& a, const gfx::Matrix& b) {
    // Summed into a local, so out may be the same matrix as a or b.
    gfx::Matrix r;
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k) {
                sum += a.m[i][k] * b.m[k][j];
            }
            r.m[i][j] = sum;
        }
    }
    *out = r;
}

void matrixScaling(gfx::Matrix* out, float x, float y, float z) {
    *out = matrixIdentity();
    out->m[0][0] = x;
    out->m[1][1] = y;
    out->m[2][2] = z;
}

void matrixTranslation(gfx::Matrix* out, float x, float y, float z) {
    *out = matrixIdentity();
    out->m[3][0] = x;
    out->m[3][1] = y;
    out->m[3][2] = z;
}

// A positive angle turns +y towards +z; matrixRotationY turns +z towards +x, and matrixRotationZ
// +x towards +y.
void matrixRotationX(gfx::Matrix* out, float angle) {
    float s;
    float c;
    floatSinCos(angle, &s, &c);
    *out = matrixIdentity();
    out->m[1][1] = c;
    out->m[1][2] = s;
    out->m[2][1] = -s;
    out->m[2][2] = c;
}

void matrixRotationY(gfx::Matrix* out, float angle) {
    float s;
    float c;
    floatSinCos(angle, &s, &c);
    *out = matrixIdentity();
    out->m[0][0] = c;
    out->m[0][2] = -s;
    out->m[2][0] = s;
    out->m[2][2] = c;
}

void matrixRotationZ(gfx::Matrix* out, float angle) {
    float s;
    float c;
    floatSinCos(angle, &s, &c);
    *out = matrixIdentity();
    out->m[0][0] = c;
    out->m[0][1] = s;
    out->m[1][0] = -s;
    out->m[1][1] = c;
}

void matrixLookAtLH(gfx::Matrix* out, Vec3 eye, Vec3 at, Vec3 up) {
    // The view axes: z towards the target, x to the right, y completing the set. eye and at must
    // differ and up must not be parallel to the view direction, or vec3Normalize returns zero and
    // the matrix collapses.
    const Vec3 z = vec3Normalize(at - eye);
    const Vec3 x = vec3Normalize(vec3Cross(up, z));
    const Vec3 y = vec3Cross(z, x);
    *out = gfx::Matrix{};
    out->m[0][0] = x.x;
    out->m[0][1] = y.x;
    out->m[0][2] = z.x;
    out->m[1][0] = x.y;
    out->m[1][1] = y.y;
    out->m[1][2] = z.y;
    out->m[2][0] = x.z;
    out->m[2][1] = y.z;
    out->m[2][2] = z.z;
    // Moves the eye to the origin, measured along the new axes.
    out->m[3][0] = -vec3Dot(x, eye);
    out->m[3][1] = -vec3Dot(y, eye);
    out->m[3][2] = -vec3Dot(z, eye);
    out->m[3][3] = 1.0f;
}

void matrixPerspectiveFovLH(gfx::Matrix* out, float fovY, float aspect, float zNear, float zFar) {
    const float ys = 1.0f / floatTan(fovY / 2.0f);
    const float xs = ys / aspect;
    *out = gfx::Matrix{};
    out->m[0][0] = xs;
    out->m[1][1] = ys;
    // With the 1 in m[2][3], w becomes the view-space z, and the division by w maps zNear to 0 and
    // zFar to 1. For 1 and 101 the terms are 1.01 and -1.01: z = 101 gives (102.01 - 1.01) / 101 =
    // 1. zNear and zFar must differ.
    out->m[2][2] = zFar / (zFar - zNear);
    out->m[2][3] = 1.0f;
    out->m[3][2] = -zNear * zFar / (zFar - zNear);
}

float vec3Dot(Vec3 a, Vec3 b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

Vec3 vec3Cross(Vec3 a, Vec3 b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

float vec3Length(Vec3 v) {
    return std::sqrt(vec3Dot(v, v));
}

Vec3 vec3Normalize(Vec3 v) {
    const float len = vec3Length(v);
    if (len == 0.0f) {
        return {};
    }
    return {v.x / len, v.y / len, v.z / len};
}

Vec4 vec3Transform(Vec3 v, const gfx::Matrix& m) {
    Vec4 r;
    r.x = v.x * m.m[0][0] + v.y * m.m[1][0] + v.z * m.m[2][0] + m.m[3][0];
    r.y = v.x * m.m[0][1] + v.y * m.m[1][1] + v.z * m.m[2][1] + m.m[3][1];
    r.z = v.x * m.m[0][2] + v.y * m.m[1][2] + v.z * m.m[2][2] + m.m[3][2];
    r.w = v.x * m.m[0][3] + v.y * m.m[1][3] + v.z * m.m[2][3] + m.m[3][3];
    return r;
}

Vec3 vec3TransformCoord(Vec3 v, const gfx::Matrix& m) {
    const Vec4 r = vec3Transform(v, m);
    // No division by zero: such a point becomes the origin, which vec3ProjectThrough then places
    // at the viewport's centre.
    if (r.w == 0.0f) {
        return {};
    }
    return {r.x / r.w, r.y / r.w, r.z / r.w};
}

Vec3 vec3ProjectThrough(Vec3 v, const ProjectViewportInf& viewport, const gfx::Matrix& wvp) {
    const Vec3 ndc = vec3TransformCoord(v, wvp);
    // x and y from -1..1 are spread over the viewport, with y flipped because pixels count
    // downwards: at 640 x 480 from (0, 0), (0, 0) lands on (320, 240) and y = 1 on the top row.
    return {viewport.x + (1.0f + ndc.x) * viewport.width / 2.0f,
            viewport.y + (1.0f - ndc.y) * viewport.height / 2.0f,
            viewport.minZ + ndc.z * (viewport.maxZ - viewport.minZ)};
}

gfx::Matrix worldViewProjection(const gfx::Matrix& projection, const gfx::Matrix& view,
                                const gfx::Matrix& world) {
    gfx::Matrix wv;
    gfx::Matrix wvp;
    matrixMultiply(&wv, world, view);
    matrixMultiply(&wvp, wv, projection);
    return wvp;
}

Vec3 vec3Project(Vec3 v, const ProjectViewportInf& viewport, const gfx::Matrix& projection,
                 const gfx::Matrix& view, const gfx::Matrix& world) {
    return vec3ProjectThrough(v, viewport, worldViewProjection(projection, view, world));
}

void vec3ProjectArray(std::span<Vec3> out, std::span<const Vec3> in,
                      const ProjectViewportInf& viewport, const gfx::Matrix& projection,
                      const gfx::Matrix& view, const gfx::Matrix& world) {
    const gfx::Matrix wvp = worldViewProjection(projection, view, world);
    // The shorter span sets the count; further elements of out stay as they were.
    const size_t n = out.size() < in.size() ? out.size() : in.size();
    for (size_t i = 0; i < n; ++i) {
        out[i] = vec3ProjectThrough(in[i], viewport, wvp);
    }
}
