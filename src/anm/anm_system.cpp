#include "anm/anm_system.h"

#include "anm/anm_draw.h"
#include "anm/anm_file.h"
#include "anm/anm_manager.h"
#include "anm/anm_texture.h"
#include "anm/anm_vm.h"
#include "anm/ascii.h"
#include "anm/effect.h"
#include "core/app/boundary.h"
#include "core/app/window.h"

namespace {

bool preloadHook(int32_t slot, const char* name) {
    const AnmFileInf* file = preloadAnim(slot, name);
    // A file whose textures were cut short by a close is not there to be used.
    return file != nullptr && file->ready();
}

uint32_t createSpriteHook(int32_t slot, int32_t script) {
    AnmFileInf* file = anmFileBySlot(slot);
    if (file == nullptr || g_anmManager == nullptr || file->script(script) == nullptr) {
        return 0;
    }
    AnmVmId id = 0;
    return createVm(file, &id, script, 0);
}

void deleteSpriteHook(uint32_t id) {
    if (g_anmManager != nullptr) {
        deleteVmById(id);
    }
}

gfx::Texture* slotTextureHook(int32_t slot, int32_t index) {
    AnmFileInf* file = anmFileBySlot(slot);
    if (file == nullptr || index < 0 || index >= file->m_entryCount || !file->m_textures) {
        return nullptr;
    }
    const AnmDeviceTexturePtr& texture = file->m_textures[index].m_texture;
    return texture != nullptr ? texture->gfxTexture() : nullptr;
}

AnmVmInf* newBlankVmHook() {
    // The caller owns it and hands it back to deleteVmHook.
    return std::make_unique<AnmVmInf>().release();
}

void deleteVmHook(AnmVmInf* vm) {
    if (vm != nullptr) {
        // Listed children of the discarded sprite must not keep it as their parent.
        detachVmChildren(vm);
        const std::unique_ptr<AnmVmInf> owned(vm);
    }
}

bool startVmScriptHook(AnmVmInf* vm, int32_t slot, int32_t script) {
    AnmFileInf* file = anmFileBySlot(slot);
    if (file == nullptr || file->script(script) == nullptr) {
        return false;
    }
    initVmAndRun(file, vm, script);
    return true;
}

void setVmColour1Hook(AnmVmInf* vm, uint32_t argb) {
    vm->m_colour1 = colourOf(argb);
}

void clearVmPointFilterHook(AnmVmInf* vm) {
    vm->m_runFlags &= ~RUN_POINT_FILTER;
}

// The device exists by now: textures of the files loaded from here on are made on it.
void createManagerHook() {
    useGfxForAnmTextures(g_d3dDevice.get());
    (void)createAnmManager();
}

} // namespace

void installAnmSystemHooks() {
    g_anmBoundary.createSpriteManager = createManagerHook;
    g_anmBoundary.destroySpriteManager = destroyAnmManager;
    g_anmBoundary.preloadAnim = preloadHook;
    g_anmBoundary.unloadAnim = unloadAnm;
    g_anmBoundary.stepAnmSlots = stepAnmSlots;
    g_anmBoundary.createSprite = createSpriteHook;
    g_anmBoundary.deleteSprite = deleteSpriteHook;
    g_anmBoundary.createEffectManager = createEffectManager;
    g_anmBoundary.destroyEffectManager = destroyEffectManager;
    g_anmBoundary.slotTexture = slotTextureHook;
    g_anmBoundary.newBlankVm = newBlankVmHook;
    g_anmBoundary.deleteVm = deleteVmHook;
    g_anmBoundary.startVmScript = startVmScriptHook;
    g_anmBoundary.setVmColour1 = setVmColour1Hook;
    g_anmBoundary.clearVmPointFilter = clearVmPointFilterHook;
    installAnmDrawHooks();
    installAsciiHooks();
}
