/*
 * Makes one of the system's cameras current and passes its transforms, screen offset and viewport
 * on. Both entry points record the camera, flush the sprite batch and end in the same helper; the
 * perspective one rebuilds its matrices in between, since the helper sends whatever the camera
 * holds.
 */
#include "anm/anm_camera.h"

#include "anm/anm_draw.h"
#include "anm/fade.h"
#include "core/app/system.h"
#include "core/app/window.h"
#include "core/maths/matrix.h"

namespace {

// Hands the camera's state to the renderer and the device.
void useCamera(CameraInf* c) {
    // Cameras in other slots keep the offset they already hold.
    if (c->m_slot == kStageCameraSlot) {
        c->m_screenOffset = g_shakeOffset;
    } else if (c->m_slot == 1) {
        c->m_screenOffset = g_shakeOffsetScaled;
    }
    setTransforms(c->m_view, c->m_projection);
    setScreenOffset(c->m_screenOffset);
    if (g_d3dDevice != nullptr) {
        g_d3dDevice->setViewport(c->m_viewport);
    }
}

} // namespace

void applyCamera(int32_t slot) {
    if (slot < 0 || slot >= kCameraCount) {
        return;
    }
    CameraInf* c = &g_system.m_cameras[slot];
    g_system.m_currentCamera = c;
    g_system.m_currentCameraSlot = slot;
    // Quads still pending belong to the previous camera, so they must be drawn before the
    // transforms and viewport change.
    flushSpriteBatch();
    useCamera(c);
}

void setup3dCamera() {
    CameraInf* c = g_stageCamera;
    g_system.m_currentCamera = c;
    g_system.m_currentCameraSlot = kStageCameraSlot;
    flushSpriteBatch();
    const Vec3 eye = c->m_position + c->m_positionOffset;
    matrixLookAtLH(&c->m_view, eye, eye + c->m_lookDir, c->m_up);
    const gfx::Viewport& vp = c->m_viewport;
    const float aspect =
        vp.height != 0 ? static_cast<float>(vp.width) / static_cast<float>(vp.height) : 1.0f;
    matrixPerspectiveFovLH(&c->m_projection, c->m_fov, aspect, 30.0f, 8000.0f);
    c->m_right = vec3Normalize(vec3Cross(c->m_lookDir, c->m_up));
    useCamera(c);
}
