#include "anm/anm_env.h"

#include "core/app.h"
#include "core/log.h"
#include "core/system.h"

AnmEnvInf g_anmEnv;

void resetAnmEnvForTest() {
    g_anmEnv = AnmEnvInf{};
}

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
    // 0x100: a restart was asked for.
    return (g_runtimeFlags & (RUNTIME_CLOSE_REQUESTED | 0x100u)) != 0;
}
bool anmGameScenePaused() {
    return g_anmEnv.gameScenePaused;
}
Vec3 stageCameraEye() {
    return g_anmEnv.cameraEye;
}
Vec3 stageCameraTarget() {
    return g_anmEnv.cameraTarget;
}
Vec3 stageCameraJump() {
    return g_anmEnv.cameraJump;
}
Vec2 playfieldOrigin() {
    return g_anmEnv.playfieldOrigin;
}
Vec2 screenTopOrigin() {
    return g_anmEnv.screenTopOrigin;
}
