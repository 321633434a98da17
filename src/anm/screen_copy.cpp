/*
 * Resolves one of the sprite manager's pending copy requests to a live texture and its two
 * rectangles. Resolving leaves the request pending; it stays so until freeScreenCopyRequest marks
 * its slot free.
 */
#include "anm/screen_copy.h"

#include "anm/anm_manager.h"

namespace {

ScreenCopyRequestInf* requestAt(int32_t index) {
    if (g_anmManager == nullptr || index < 0 || index >= kScreenCopyRequestCount) {
        return nullptr;
    }
    return &g_anmManager->m_screenCopies[index];
}

} // namespace

bool screenCopyRequest(int32_t index, ScreenCopyInf* out) {
    const ScreenCopyRequestInf* r = requestAt(index);
    if (r == nullptr || r->m_fileSlot < 0) {
        return false;
    }
    const AnmFileInf* file = anmFileBySlot(r->m_fileSlot);
    if (file == nullptr || !file->ready() || r->m_textureIndex < 0 ||
        r->m_textureIndex >= file->m_entryCount || !file->m_textures) {
        return false;
    }
    // A texture entry can exist before its device texture does, so both links are tested; on
    // false, out is left unwritten.
    const AnmDeviceTexturePtr& made = file->m_textures[r->m_textureIndex].m_texture;
    gfx::Texture* texture = made ? made->gfxTexture() : nullptr;
    if (texture == nullptr) {
        return false;
    }
    *out = {texture, r->m_source, r->m_dest};
    return true;
}

void freeScreenCopyRequest(int32_t index) {
    if (ScreenCopyRequestInf* r = requestAt(index)) {
        r->m_fileSlot = -1;
    }
}
