#include "anm/anm_env.h"

#include "core/log.h"

AnmEnvInf g_anmEnv;

void resetAnmEnvForTest() {
    g_anmEnv = AnmEnvInf{};
}

float anmScreenScale() {
    return g_anmEnv.screenScale;
}
int32_t anmScreenWidth() {
    return g_anmEnv.screenWidth;
}
int32_t anmScreenHeight() {
    return g_anmEnv.screenHeight;
}
bool anmQuitRequested() {
    return g_anmEnv.quitRequested;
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
