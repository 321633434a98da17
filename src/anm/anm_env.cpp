#include "anm/anm_env.h"

#include "anm/anm_file.h"
#include "anm/anm_manager.h"
#include "core/app.h"
#include "core/camera.h"
#include "core/frame.h"
#include "core/log.h"
#include "core/system.h"
#include "core/system_hooks.h"
#include "platform/gfx/gfx.h"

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
    const uint32_t* flags =
        g_frameHooks.gameSceneFlags != nullptr ? g_frameHooks.gameSceneFlags() : nullptr;
    return flags != nullptr && (*flags & 0x2u) != 0;
}
Vec3 stageCameraEye() {
    return g_stageCamera->m_position + g_stageCamera->m_positionOffset;
}
Vec3 stageCameraTarget() {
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

void spawnAnmEffect(AnmVmInf*, int32_t kind) {
    debugLog("effect %d: the effect manager is not built yet\n", kind);
}
void startVmDiscEffect(AnmVmInf*) {
    debugLog("disc effect: the effect manager is not built yet\n");
}

namespace {

// The sprite manager is made with the first use of the animation files, once the device and
// the task lists exist.
AnmManagerInf* ensureAnmManager() {
    if (g_anmManager == nullptr) {
        (void)createAnmManager();
        useGfxGetterForAnmTextures(+[]() -> gfx::Device* { return g_d3dDevice.get(); });
    }
    return g_anmManager;
}

bool hookPreloadAnim(int32_t slot, const char* name) {
    ensureAnmManager();
    AnmFileInf* file = preloadAnim(slot, name);
    return file != nullptr && !file->m_loadFailed.load();
}

bool hookStepAnmSlots() {
    return g_anmManager == nullptr || stepAnmSlots();
}

uint32_t hookCreateSprite(int32_t slot, int32_t script) {
    AnmVmId id = 0;
    return createVm(anmFileBySlot(slot), &id, script, -1);
}

AnmVmInf* hookNewBlankVm() {
    auto* vm = new AnmVmInf;
    resetVm(vm);
    vm->m_poolIndex = kAnmHeapIndex;
    return vm;
}

void hookDeleteVm(AnmVmInf* vm) {
    if (vm != nullptr) {
        detachVmChildren(vm);
        delete vm;
    }
}

bool hookStartVmScript(AnmVmInf* vm, int32_t slot, int32_t script) {
    AnmFileInf* file = anmFileBySlot(slot);
    if (file == nullptr || file->script(script) == nullptr) {
        return false;
    }
    startVmScript(file, vm, script);
    return true;
}

void hookSetVmColour1(AnmVmInf* vm, uint32_t argb) {
    vm->m_colour1 = {static_cast<uint8_t>(argb), static_cast<uint8_t>(argb >> 8),
                     static_cast<uint8_t>(argb >> 16), static_cast<uint8_t>(argb >> 24)};
}

gfx::Texture* hookSlotTexture(int32_t slot, int32_t index) {
    AnmFileInf* file = anmFileBySlot(slot);
    if (file == nullptr || index < 0 || index >= file->m_entryCount ||
        !file->m_textures[index].m_texture) {
        return nullptr;
    }
    return file->m_textures[index].m_texture->gfxTexture();
}

} // namespace

void installAnmHooks() {
    g_anmHooks.preloadAnim = hookPreloadAnim;
    g_anmHooks.unloadAnim = unloadAnm;
    g_anmHooks.stepAnmSlots = hookStepAnmSlots;
    g_anmHooks.createSprite = hookCreateSprite;
    g_anmHooks.deleteSprite = deleteVmById;
    g_spriteHooks.newBlankVm = hookNewBlankVm;
    g_spriteHooks.deleteVm = hookDeleteVm;
    g_spriteHooks.startVmScript = hookStartVmScript;
    g_spriteHooks.setVmColour1 = hookSetVmColour1;
    g_spriteHooks.clearVmPointFilter = [](AnmVmInf* vm) { vm->m_runFlags &= ~RUN_POINT_FILTER; };
    g_spriteHooks.slotTexture = hookSlotTexture;
}
