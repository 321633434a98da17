#include <gtest/gtest.h>

#include <cmath>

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

} // namespace
