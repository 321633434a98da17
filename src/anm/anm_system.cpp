/*
 * Reaches files by slot number and checks that the file, the script or the texture is there before
 * using it. Sprites come in two kinds: listed ones known by an id, and blank ones that the caller
 * owns and starts on a script itself.
 */
#include "anm/anm_system.h"

#include "anm/anm_file.h"
#include "anm/anm_manager.h"
#include "anm/anm_texture.h"
#include "anm/anm_vm.h"
#include "core/app/window.h"

uint32_t createSlotSprite(int32_t slot, int32_t script) {
    AnmFileInf* file = anmFileBySlot(slot);
    if (file == nullptr || g_anmManager == nullptr || file->script(script) == nullptr) {
        return 0;
    }
    AnmVmId id = 0;
    return createVm(file, &id, script, 0);
}

void deleteSlotSprite(uint32_t id) {
    if (g_anmManager != nullptr) {
        deleteVmById(id);
    }
}

gfx::Texture* slotTexture(int32_t slot, int32_t index) {
    AnmFileInf* file = anmFileBySlot(slot);
    // The entry count alone is not enough: the texture array is tested too before it is indexed.
    if (file == nullptr || index < 0 || index >= file->m_entryCount || !file->m_textures) {
        return nullptr;
    }
    const AnmDeviceTexturePtr& texture = file->m_textures[index].m_texture;
    return texture != nullptr ? texture->gfxTexture() : nullptr;
}

BlankVmPtr newBlankVm() {
    return BlankVmPtr(new AnmVmInf);
}

void BlankVmDelete::operator()(AnmVmInf* vm) const {
    // Must come before the delete, as the children are found through the sprite itself.
    detachVmChildren(vm);
    delete vm;
}

bool startSlotVmScript(AnmVmInf* vm, int32_t slot, int32_t script) {
    AnmFileInf* file = anmFileBySlot(slot);
    if (file == nullptr || file->script(script) == nullptr) {
        return false;
    }
    initVmAndRun(file, vm, script);
    return true;
}

// The device exists by now: textures of the files loaded from here on are made on it.
void createSpriteManager() {
    useGfxForAnmTextures(g_d3dDevice.get());
    (void)createAnmManager();
}
