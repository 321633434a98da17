/*
 * Sets up the four cameras in g_system and derives their matrices. initCameras reads the window's
 * size and scale, so these must be set first; it gives each camera its viewport and then has
 * updateCameraMatrices compute view and projection from viewport and field of view. Later changes
 * to either need that call again, as takeCameraSettings does for a copied camera.
 */
#include "core/draw/camera.h"

#include "core/app/system.h"
#include "core/app/window.h"
#include "core/draw/playfield.h"
#include "core/maths/maths.h"
#include "core/maths/numeric.h"

CameraInf* const g_stageCamera = &g_system.m_cameras[kStageCameraSlot];

namespace {

uint32_t scaled(int32_t v, float scale) {
    return static_cast<uint32_t>(floatToInt(static_cast<float>(v) * scale));
}

void setViewport(CameraInf* c, uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
    c->m_viewport.x = x;
    c->m_viewport.y = y;
    c->m_viewport.width = w;
    c->m_viewport.height = h;
}

} // namespace

void initCameras() {
    const int32_t w = g_window.g_screenSize.width;
    const int32_t h = g_window.g_screenSize.height;
    const float scale = g_window.g_screenScale;
    CameraInf* cams = g_system.m_cameras;

    CameraInf& c2 = cams[2];
    c2 = CameraInf{};
    c2.m_up = {0.0f, 1.0f, 0.0f};
    c2.m_fov = kSystemCameraFov;
    setViewport(&c2, 0, 0, static_cast<uint32_t>(w), static_cast<uint32_t>(h));
    c2.m_viewport.minZ = 0.0f;
    c2.m_viewport.maxZ = 1.0f;
    c2.m_width = w;
    c2.m_height = h;
    c2.m_slot = 2;

    // Copies the full-screen camera for its up vector, field of view and size; slot and viewport
    // are then replaced. Cameras 1 and 3 start from this one in the same way.
    cams[0] = c2;
    cams[0].m_slot = 0;
    setViewport(&cams[0], scaled(kPlayfieldViewportX, scale), scaled(kPlayfieldViewportY, scale),
                scaled(kPlayfieldWidthPixels, scale), scaled(kPlayfieldHeightPixels, scale));
    cams[1] = cams[0];
    cams[1].m_slot = 1;
    setViewport(&cams[1], scaled(128, scale), scaled(kPlayfieldViewportY, scale),
                scaled(kPlayfieldWidthPixels, scale), scaled(kPlayfieldHeightPixels, scale));
    cams[3] = cams[0];
    cams[3].m_slot = 3;
    // Centres a fixed 408 x 472 area that ignores the scale: on 640 x 480 it starts at (116, 4).
    setViewport(&cams[3], static_cast<uint32_t>((w - 408) / 2),
                static_cast<uint32_t>((h - 472) / 2), 408, 472);

    // Runs after all viewports are set, because the matrices depend on them.
    for (int32_t i = 0; i < kCameraCount; ++i) {
        updateCameraMatrices(&cams[i]);
    }
    g_screenTopOrigin = {static_cast<float>(w) / 2.0f, 16.0f * scale};
}

void updateCameraMatrices(CameraInf* camera) {
    const gfx::Viewport& vp = camera->m_viewport;
    const float cx = static_cast<float>(vp.x) + static_cast<float>(vp.width) / 2.0f;
    const float cy = static_cast<float>(vp.y) + static_cast<float>(vp.height) / 2.0f;
    const float halfHeight = static_cast<float>(vp.height / 2);
    // At this distance half the viewport height fills half the field of view: height 480 at 30
    // degrees gives 240 / tan(15 degrees), about 896. The field of view must not be zero.
    const float distance = halfHeight / floatTan(camera->m_fov / 2.0f);
    // The up vector points to negative y, so y grows downwards as in screen pixels.
    matrixLookAtLH(&camera->m_view, {cx, cy, distance}, {cx, cy, 0.0f}, {0.0f, -1.0f, 0.0f});
    // A viewport of zero height takes aspect 1 and so avoids the division by zero.
    const float aspect =
        vp.height != 0 ? static_cast<float>(vp.width) / static_cast<float>(vp.height) : 1.0f;
    matrixPerspectiveFovLH(&camera->m_projection, camera->m_fov, aspect, 1.0f, 10000.0f);
}

void takeCameraSettings(CameraInf* to, const CameraInf& from) {
    to->m_position = from.m_position;
    to->m_facing = from.m_facing;
    to->m_up = from.m_up;
    to->m_lookDir = from.m_lookDir;
    to->m_right = from.m_right;
    to->m_positionOffset = from.m_positionOffset;
    to->m_facingOffset = from.m_facingOffset;
    to->m_fov = from.m_fov;
    to->m_width = from.m_width;
    to->m_height = from.m_height;
    to->m_viewport = from.m_viewport;
    to->m_slot = from.m_slot;
    to->m_cameraJump = from.m_cameraJump;
    to->m_fog = from.m_fog;
    // Comes last, since it reads the viewport and field of view just copied.
    updateCameraMatrices(to);
}

CameraInf* currentCamera() {
    return g_system.m_currentCamera;
}

CameraInf* cameraSlot(int32_t slot) {
    return slot >= 0 && slot < kCameraCount ? &g_system.m_cameras[slot] : nullptr;
}
