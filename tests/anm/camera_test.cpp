/*
 * Checks the camera slots, how a camera is handed to the device and the sprite drawing state, and
 * the matrix helpers beneath both. Most checks project known points and compare the pixels they
 * land on, so view, projection and viewport are tested together. Window size, cameras and shake
 * offsets are globals, which the fixture resets before and after each test. The device is a
 * headless one, so its stored viewport and transforms can be read back without a screen.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "anm/anm_camera.h"
#include "anm/anm_draw.h"
#include "anm/anm_manager.h"
#include "anm/anm_system.h"
#include "anm/fade.h"
#include "app/app.h"
#include "app/system_tasks.h"
#include "core/app/tasks.h"
#include "core/draw/camera.h"
#include "core/maths/matrix.h"
#include "platform/gfx/headless.h"

namespace {

class CameraTest : public ::testing::Test {
protected:
    void SetUp() override {
        resetAppForTest();
        resetSystemForTest();
        resetFadeForTest();
    }
    void TearDown() override {
        resetFadeForTest();
        resetSystemForTest();
        resetAppForTest();
    }
};

struct ViewportRow {
    uint32_t x, y, w, h;
};

// One window size with its scale, and the viewport that each slot, by index, must have for it.
struct ScaleCase {
    int32_t width, height;
    float scale;
    ViewportRow slots[4];
};

// Slots 0 and 1 grow with the scale: 32 * 1.5 = 48 and 384 * 1.5 = 576. Slot 2 covers the whole
// window. Slot 3 keeps 408 x 472 at any scale and is centred: (960 - 408) / 2 = 276 and (720 -
// 472) / 2 = 124.
TEST_F(CameraTest, SlotsHaveTheirViewportsAndShowPlaneZeroAtOnePixelPerUnit) {
    const ScaleCase cases[] = {
        {640,
         480,
         1.0f,
         {{32, 16, 384, 448}, {128, 16, 384, 448}, {0, 0, 640, 480}, {116, 4, 408, 472}}},
        {960,
         720,
         1.5f,
         {{48, 24, 576, 672}, {192, 24, 576, 672}, {0, 0, 960, 720}, {276, 124, 408, 472}}},
        {1280,
         960,
         2.0f,
         {{64, 32, 768, 896}, {256, 32, 768, 896}, {0, 0, 1280, 960}, {436, 244, 408, 472}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        g_window.g_screenSize = {c.width, c.height};
        g_window.g_screenScale = c.scale;
        initCameras();
        EXPECT_FLOAT_EQ(g_screenTopOrigin.x, c.width / 2.0f);
        EXPECT_FLOAT_EQ(g_screenTopOrigin.y, 16.0f * c.scale);
        for (int32_t slot = 0; slot < kCameraCount; ++slot) {
            SCOPED_TRACE(slot);
            const CameraInf& cam = *cameraSlot(slot);
            EXPECT_EQ(cam.m_slot, slot);
            EXPECT_EQ(cam.m_viewport.x, c.slots[slot].x);
            EXPECT_EQ(cam.m_viewport.y, c.slots[slot].y);
            EXPECT_EQ(cam.m_viewport.width, c.slots[slot].w);
            EXPECT_EQ(cam.m_viewport.height, c.slots[slot].h);
            EXPECT_FLOAT_EQ(cam.m_fov, kSystemCameraFov);
            const ProjectViewportInf vp{static_cast<float>(cam.m_viewport.x),
                                        static_cast<float>(cam.m_viewport.y),
                                        static_cast<float>(cam.m_viewport.width),
                                        static_cast<float>(cam.m_viewport.height),
                                        0.0f,
                                        1.0f};
            const float x0 = vp.x;
            const float y0 = vp.y;
            const float x1 = vp.x + vp.width;
            const float y1 = vp.y + vp.height;
            // Positions are in window pixels, not relative to the viewport. The corners and the
            // centre fix scale and origin; the last point is off both axes.
            const Vec3 points[] = {{x0, y0, 0},
                                   {x1, y0, 0},
                                   {x0, y1, 0},
                                   {x1, y1, 0},
                                   {(x0 + x1) / 2, (y0 + y1) / 2, 0},
                                   {x0 + 10, y0 + 3, 0}};
            for (const Vec3& p : points) {
                // On the plane z = 0 a point must come out at its own x and y, so sprites can be
                // placed in pixels. A depth strictly between 0 and 1 keeps that plane inside the
                // clip range.
                const Vec3 s = vec3Project(p, vp, cam.m_projection, cam.m_view, matrixIdentity());
                EXPECT_NEAR(s.x, p.x, 0.02f);
                EXPECT_NEAR(s.y, p.y, 0.02f);
                EXPECT_GT(s.z, 0.0f);
                EXPECT_LT(s.z, 1.0f);
            }
        }
    }
}

// Slot 3 gets the plain shake offset, slot 1 the scaled one, and slots 2 and 0 get none.
TEST_F(CameraTest, ApplyingACameraSetsItsViewportAndHandsOnTheShakeOffsets) {
    g_taskLists = std::make_unique<TaskListInf>();
    g_d3dDevice = std::make_unique<gfx::HeadlessDevice>(gfx::PresentParams{});
    createSpriteManager();
    initCameras();
    g_shakeOffset = {3.0f, -2.0f};
    g_shakeOffsetScaled = {4.5f, -3.0f};

    struct Row {
        int32_t slot;
        Vec2 offset;
    };
    // Slots 2 and 0 come after the shaken ones on purpose: their zero offset shows that applying a
    // camera clears what the last one left.
    for (const Row& r : {Row{3, {3.0f, -2.0f}}, Row{1, {4.5f, -3.0f}}, Row{2, {}}, Row{0, {}}}) {
        SCOPED_TRACE(r.slot);
        applyCamera(r.slot);
        EXPECT_EQ(currentCamera(), cameraSlot(r.slot));
        EXPECT_EQ(g_d3dDevice->viewport().x, cameraSlot(r.slot)->m_viewport.x);
        EXPECT_EQ(g_d3dDevice->viewport().width, cameraSlot(r.slot)->m_viewport.width);
        EXPECT_FLOAT_EQ(anmDrawState()->m_screenOffset.x, r.offset.x);
        EXPECT_FLOAT_EQ(anmDrawState()->m_screenOffset.y, r.offset.y);
        EXPECT_EQ(std::memcmp(&g_d3dDevice->transform(gfx::TransformKind::View),
                              &cameraSlot(r.slot)->m_view, sizeof(gfx::Matrix)),
                  0);
        EXPECT_EQ(std::memcmp(&g_d3dDevice->transform(gfx::TransformKind::Projection),
                              &cameraSlot(r.slot)->m_projection, sizeof(gfx::Matrix)),
                  0);
    }
    // Taken down in the reverse order of the set-up, the sprite manager before the task lists.
    destroyAnmManager();
    shutdownTaskLists();
}

TEST_F(CameraTest, StageCameraLooksAlongItsDirectionWithItsViewportAspect) {
    // Must come before the fields are set, because it gives the camera its viewport, from which
    // the aspect is taken.
    initCameras();
    CameraInf* cam = g_stageCamera;
    cam->m_position = {0.0f, 100.0f, -200.0f};
    cam->m_positionOffset = {10.0f, 0.0f, 0.0f};
    cam->m_lookDir = vec3Normalize({0.0f, -0.5f, 1.0f});
    cam->m_up = {0.0f, 1.0f, 0.0f};
    cam->m_fov = 0.8f;
    // Derives the right vector and both matrices from the fields above and makes this the current
    // camera.
    setup3dCamera();
    EXPECT_EQ(currentCamera(), cam);
    // The order of the cross product decides the sign: direction times up gives (-1, 0, 0) for
    // this view.
    const Vec3 right = vec3Normalize(vec3Cross(cam->m_lookDir, cam->m_up));
    EXPECT_FLOAT_EQ(cam->m_right.x, right.x);
    EXPECT_FLOAT_EQ(cam->m_right.y, right.y);
    EXPECT_FLOAT_EQ(cam->m_right.z, right.z);
    // A point straight ahead lands in the middle of the viewport; the aspect is the viewport's.
    const gfx::Viewport& v = cam->m_viewport;
    const ProjectViewportInf vp{float(v.x), float(v.y), float(v.width), float(v.height), 0, 1};
    // The eye is the position plus its offset. Leaving the offset out would move the projected
    // point off the centre.
    const Vec3 eye = cam->m_position + cam->m_positionOffset;
    const Vec3 ahead = eye + cam->m_lookDir * 500.0f;
    const Vec3 s = vec3Project(ahead, vp, cam->m_projection, cam->m_view, matrixIdentity());
    EXPECT_NEAR(s.x, vp.x + vp.width / 2, 0.01f);
    EXPECT_NEAR(s.y, vp.y + vp.height / 2, 0.01f);
    // The projection divides x, but not y, by width / height, so the ratio of the two scale
    // entries gives the aspect back.
    EXPECT_NEAR(cam->m_projection.m[1][1] / cam->m_projection.m[0][0], 408.0f / 472.0f, 1e-5f);
    // Near 30, far 8000: depth 0 at the near plane and 1 at the far plane.
    const float zn = 30.0f;
    const float zf = 8000.0f;
    // 8000 / 7970 is about 1.00376, and the entry below it about -30.113. A distance of 30 gives
    // 30.113 - 30.113 = 0, and one of 8000 gives 8000, which is 1 after the division by the
    // distance.
    EXPECT_NEAR(cam->m_projection.m[2][2], zf / (zf - zn), 1e-5f);
    EXPECT_NEAR(cam->m_projection.m[3][2], -zn * zf / (zf - zn), 1e-2f);
}

// Points are rows multiplied from the left, so in a product the first matrix acts first.
TEST(MatrixTest, HelpersFollowRowVectorLeftHandedConventions) {
    gfx::Matrix t;
    matrixTranslation(&t, 1.0f, 2.0f, 3.0f);
    gfx::Matrix rz;
    matrixRotationZ(&rz, 3.1415927f / 2.0f);
    gfx::Matrix both;
    matrixMultiply(&both, rz, t); // rotate first, then move
    // The quarter turn takes (1, 0, 0) to (0, 1, 0), and the move then gives (1, 3, 3). In the
    // other order the result would be (-2, 2, 3).
    const Vec3 p = vec3TransformCoord({1.0f, 0.0f, 0.0f}, both);
    EXPECT_NEAR(p.x, 1.0f, 1e-6f);
    EXPECT_NEAR(p.y, 3.0f, 1e-6f);
    EXPECT_NEAR(p.z, 3.0f, 1e-6f);
    gfx::Matrix rx;
    matrixRotationX(&rx, 3.1415927f / 2.0f);
    const Vec3 q = vec3TransformCoord({0.0f, 1.0f, 0.0f}, rx);
    // Positive angles turn y toward z about the x axis, and z toward x about the y axis.
    EXPECT_NEAR(q.z, 1.0f, 1e-6f);
    gfx::Matrix ry;
    matrixRotationY(&ry, 3.1415927f / 2.0f);
    const Vec3 r = vec3TransformCoord({0.0f, 0.0f, 1.0f}, ry);
    EXPECT_NEAR(r.x, 1.0f, 1e-6f);
    // A zero vector has no direction; it must stay zero and not turn into NaN through a division
    // by its length.
    const Vec3 zero = vec3Normalize({});
    EXPECT_EQ(zero.x, 0.0f);
    EXPECT_EQ(zero.y, 0.0f);
    EXPECT_EQ(zero.z, 0.0f);
    // Looking down +z from the origin leaves points unchanged.
    gfx::Matrix view;
    matrixLookAtLH(&view, {0, 0, 0}, {0, 0, 1}, {0, 1, 0});
    const Vec3 same = vec3TransformCoord({1.0f, 2.0f, 3.0f}, view);
    EXPECT_NEAR(same.x, 1.0f, 1e-6f);
    EXPECT_NEAR(same.y, 2.0f, 1e-6f);
    EXPECT_NEAR(same.z, 3.0f, 1e-6f);
    Vec3 in[2] = {{0, 0, 5}, {1, 1, 5}};
    Vec3 out[2];
    gfx::Matrix proj;
    matrixPerspectiveFovLH(&proj, 1.0f, 1.0f, 1.0f, 100.0f);
    // The first point lies on the view axis and lands in the middle of the 100 x 100 viewport, at
    // x = 50.
    vec3ProjectArray(out, in, {0, 0, 100, 100, 0, 1}, proj, view, matrixIdentity());
    EXPECT_NEAR(out[0].x, 50.0f, 1e-4f);
    EXPECT_LT(out[1].y, 50.0f); // +y is up in view space, so higher on screen
}

} // namespace
