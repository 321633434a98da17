#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/draw/playfield.h"
#include "core/maths/matrix.h"

#include "anm/anm_camera.h"
#include "stage_fixture.h"

namespace {

using StageCullTest = StageTest;

// A camera at the origin looking along +z with tan(fov / 2) = 1/2: a point (x, y, 1000)
// lands at x_ndc = x / (500 aspect), y_ndc = y / 500 inside the stage viewport, whose edges
// stand 12 pixels outside the playfield's.
struct Probe {
    float x;
    float y;
    bool culled;
    const char* what;
};

TEST_F(StageCullTest, InstancesAtThePlayfieldEdgesAtEachScreenScale) {
    const float aspect = 408.0f / 472.0f;
    // The playfield's right edge: x_ndc = 192 / 204; its bottom: y_ndc = -(448 - 236 + 12) / 236.
    const float right = 192.0f / 204.0f * 500.0f * aspect;
    const float bottom = -(224.0f / 236.0f) * 500.0f;
    const Probe probes[] = {
        {0.0f, 0.0f, false, "centre"},
        {right - 10.0f, 0.0f, false, "inside the right edge"},
        {right + 10.0f, 0.0f, true, "past the right edge"},
        {-(right - 10.0f), 0.0f, false, "inside the left edge"},
        {-(right + 10.0f), 0.0f, true, "past the left edge"},
        {0.0f, bottom + 10.0f, false, "inside the bottom edge"},
        {0.0f, bottom - 10.0f, true, "past the bottom edge"},
        {0.0f, -bottom - 10.0f, false, "inside the top edge"},
        {0.0f, -bottom + 10.0f, true, "past the top edge"},
    };
    StdObject object;
    object.m_size = {2.0f, 2.0f, 2.0f};
    for (float scale : {1.0f, 1.5f, 2.0f}) {
        setScreenScale(scale);
        auto stage = std::make_unique<StageInf>();
        CameraInf& cam = stage->m_script.m_camera;
        cam = *g_stageCamera;
        cam.m_position = {};
        cam.m_lookDir = {0.0f, 0.0f, 1.0f};
        cam.m_up = {0.0f, 1.0f, 0.0f};
        cam.m_fov = 2.0f * std::atan(0.5f);
        *g_stageCamera = cam;
        setup3dCamera();
        for (const Probe& p : probes) {
            EXPECT_EQ(
                isStageInstanceCulled(stage.get(), object, {p.x, p.y, 1000.0f}, *g_stageCamera),
                p.culled)
                << p.what << " at scale " << scale;
        }
        // Behind the camera, and beyond the draw distance (3100).
        EXPECT_TRUE(isStageInstanceCulled(stage.get(), object, {0, 0, -1000}, *g_stageCamera));
        EXPECT_TRUE(isStageInstanceCulled(stage.get(), object, {0, 0, 3200}, *g_stageCamera));
        EXPECT_FALSE(isStageInstanceCulled(stage.get(), object, {0, 0, 3000}, *g_stageCamera));
        // A big box that only reaches into the playfield is kept.
        StdObject wide = object;
        wide.m_size.x = 400.0f;
        EXPECT_FALSE(
            isStageInstanceCulled(stage.get(), wide, {right + 150.0f, 0, 1000}, *g_stageCamera));
    }
}

// The cull as its plain formula: every point of the box projected, the rectangle of those in
// the depth range against the playfield's.
bool plainCull(const StageInf* stage, const StdObject& object, Vec3 at, const CameraInf& camera) {
    const Vec3 d = object.m_position + at - (camera.m_position + camera.m_positionOffset);
    if (d.x * d.x + d.y * d.y + d.z * d.z > stage->m_script.m_drawDistanceSq) {
        return true;
    }
    const float w = object.m_size.x / 2.0f;
    const float h = object.m_size.y / 2.0f;
    const float z = object.m_size.z / 2.0f;
    const Vec3 box[16] = {{-w, -h, -z}, {w, -h, -z}, {-w, h, -z},     {w, h, -z},
                          {-w, -h, z},  {w, -h, z},  {-w, h, z},      {w, h, z},
                          {0, h, -z},   {0, -h, -z}, {0, -h, z},      {0, h, z},
                          {0, h, 0},    {0, -h, 0},  {0, -h, -z / 2}, {0, h, z / 2}};
    Vec3 points[16];
    for (int i = 0; i < 16; ++i) {
        points[i] = object.m_position + box[i];
    }
    gfx::Matrix world;
    matrixTranslation(&world, at.x, at.y, at.z);
    const gfx::Viewport& vp = camera.m_viewport;
    Vec3 projected[16];
    vec3ProjectArray(projected, points,
                     {static_cast<float>(vp.x), static_cast<float>(vp.y),
                      static_cast<float>(vp.width), static_cast<float>(vp.height), vp.minZ,
                      vp.maxZ},
                     camera.m_projection, camera.m_view, world);
    float minX = std::numeric_limits<float>::max();
    float minY = minX;
    float maxX = -minX;
    float maxY = -minX;
    bool any = false;
    for (const Vec3& p : projected) {
        if (p.z >= 0.0f && p.z <= 1.0f) {
            any = true;
            minX = std::min(minX, p.x);
            maxX = std::max(maxX, p.x);
            minY = std::min(minY, p.y);
            maxY = std::max(maxY, p.y);
        }
    }
    const float k = static_cast<float>(vp.height) / 472.0f;
    return !any || maxX < g_playfieldOrigin.x - kPlayfieldHalfWidth * k ||
           minX > g_playfieldOrigin.x + kPlayfieldHalfWidth * k || maxY < g_playfieldOrigin.y ||
           minY > g_playfieldOrigin.y + kPlayfieldHeight * k;
}

TEST_F(StageCullTest, EveryInstanceIsCulledAsItsWholeBoxSays) {
    // A turned, tilted camera, so that boxes lie across the edges, straddle the camera's plane
    // and stretch past the draw distance; sizes from flat to wider than the playfield.
    auto stage = std::make_unique<StageInf>();
    CameraInf& cam = stage->m_script.m_camera;
    cam = *g_stageCamera;
    cam.m_position = {30.0f, -40.0f, 0.0f};
    cam.m_lookDir = {0.3f, -0.5f, 1.0f};
    cam.m_up = {0.1f, 1.0f, 0.0f};
    cam.m_fov = 1.1f;
    *g_stageCamera = cam;
    setup3dCamera();
    int32_t culled = 0;
    int32_t kept = 0;
    for (const Vec3 size : {Vec3{2, 2, 2}, Vec3{300, 20, 0}, Vec3{40, 900, 60}, Vec3{0, 0, 0}}) {
        StdObject object;
        object.m_size = size;
        object.m_position = {5.0f, -3.0f, 7.0f};
        for (float z = -300.0f; z <= 3300.0f; z += 450.0f) {
            for (float y = -1500.0f; y <= 1500.0f; y += 125.0f) {
                for (float x = -1500.0f; x <= 1500.0f; x += 125.0f) {
                    const Vec3 at{x, y, z};
                    const bool want = plainCull(stage.get(), object, at, *g_stageCamera);
                    ASSERT_EQ(isStageInstanceCulled(stage.get(), object, at, *g_stageCamera), want)
                        << x << "," << y << "," << z << " size " << size.x << "," << size.y << ","
                        << size.z;
                    ++(want ? culled : kept);
                }
            }
        }
    }
    // Both answers are common.
    EXPECT_GT(culled, 1000);
    EXPECT_GT(kept, 1000);
}

} // namespace
