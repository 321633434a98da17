// The four cameras: 0 the playfield, 1 the playfield scaled to the screen, 2 the whole screen,
// 3 the stage camera, which the stage background fills every frame.
#pragma once

#include <cstdint>

#include "core/maths/matrix.h"
#include "core/maths/timer.h"
#include "core/maths/vec.h"
#include "platform/gfx/gfx.h"

struct CameraInf {
    Vec3 m_position;
    Vec3 m_facing;
    Vec3 m_up;
    // normalise(facing + facing offset), kept by the stage.
    Vec3 m_lookDir;
    // normalise(look direction x up), for billboards.
    Vec3 m_right;
    Vec3 m_positionOffset;
    Vec3 m_facingOffset;
    float m_fov = 0.0f;
    int32_t m_width = 0;
    int32_t m_height = 0;
    gfx::Matrix m_view;
    gfx::Matrix m_projection;
    gfx::Viewport m_viewport;
    int32_t m_slot = 0;
    Vec2 m_screenOffset;
    // The stage camera's position change of this frame.
    Vec3 m_cameraJump;
    FogInf m_fog;
};

inline constexpr int32_t kCameraCount = 4;
inline constexpr int32_t kStageCameraSlot = 3;
// 30 degrees.
inline constexpr float kSystemCameraFov = 0.5235988f;

// The stage camera, slot 3.
extern CameraInf* const g_stageCamera;

// Sets up the four cameras for the screen size and scale, and the screen-top origin.
void initCameras();
// A camera that shows the plane z = 0 at one pixel per unit inside its viewport.
void updateCameraMatrices(CameraInf* camera);
// Takes every setting of the camera but its matrices and its shake offset, which the main
// thread's drawing rewrites at any moment (the offset before every use), and makes the matrices
// again from the viewport and field of view taken: for a loader thread, which must not read what
// the main thread writes meanwhile.
void takeCameraSettings(CameraInf* to, const CameraInf& from);
// The camera last applied, null before the first.
[[nodiscard]] CameraInf* currentCamera();
[[nodiscard]] CameraInf* cameraSlot(int32_t slot);
