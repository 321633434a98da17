/*
 * Answers the sprite code's questions about the window, quit flags, stage camera and origins by
 * reading the shared globals afresh on each call, so nothing is cached here.
 */
#include "anm/anm_env.h"

#include "core/app/frame.h"
#include "core/app/game_scene_flags.h"
#include "core/app/system.h"
#include "core/app/window.h"
#include "core/draw/camera.h"
#include "core/log/log.h"

std::atomic<const std::atomic<uint32_t>*> g_gameSceneFlagWord{nullptr};

float anmScreenScale() {
    return g_window.g_screenScale;
}
int32_t anmScreenWidth() {
    return g_window.g_screenSize.width;
}
int32_t anmScreenHeight() {
    return g_window.g_screenSize.height;
}
bool anmQuitRequested() {
    return (g_runtimeFlags & (RUNTIME_CLOSE_REQUESTED | RUNTIME_RESTART_REQUESTED)) != 0;
}
Vec3 stageCameraEye() {
    return g_stageCamera->m_position + g_stageCamera->m_positionOffset;
}
Vec3 stageCameraTarget() {
    // The target is built from the eye, so a position offset moves both alike and the view
    // direction stays m_lookDir.
    return stageCameraEye() + g_stageCamera->m_lookDir;
}
Vec3 stageCameraJump() {
    return g_stageCamera->m_cameraJump;
}
Vec2 playfieldOrigin() {
    return g_playfieldOrigin;
}
Vec2 screenTopOrigin() {
    return g_screenTopOrigin;
}
