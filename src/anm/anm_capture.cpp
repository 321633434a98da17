/*
 * Finds where a sprite's image lies in its texture and fills that area from a render target. The
 * copy reads the target back, clips both rectangles, then converts row by row into the texture's
 * own texels in memory. The changed area is handed on for updating once all rows are written.
 */
#include "anm/anm_capture.h"

#include <algorithm>
#include <vector>

#include "anm/anm_draw.h"
#include "anm/anm_file.h"
#include "anm/anm_manager.h"
#include "anm/anm_texture.h"
#include "core/app/window.h"
#include "core/maths/numeric.h"
#include "platform/gfx/gfx.h"

bool vmImageArea(const AnmVmInf* vm, gfx::Rect* rect, AnmTextureInf** texture) {
    const AnmSpriteInf* image = anm_draw::vmImage(vm);
    AnmFileInf* file = anmFileBySlot(vmImageSlot(vm));
    // The entry index comes from the image, so it is checked against the file's count before it
    // picks a texture. On failure neither output is written.
    if (image == nullptr || file == nullptr || !file->m_textures || image->entryIndex < 0 ||
        image->entryIndex >= file->m_entryCount) {
        return false;
    }
    *texture = &file->m_textures[image->entryIndex];
    rect->x = floatToInt(image->left);
    rect->y = floatToInt(image->top);
    rect->width = floatToInt(image->right - image->left);
    rect->height = floatToInt(image->bottom - image->top);
    return true;
}

bool copyTargetToVmImage(gfx::Texture* source, int32_t left, int32_t top, int32_t right,
                         int32_t bottom, AnmVmInf* vm) {
    gfx::Device* device = g_d3dDevice.get();
    gfx::Rect dest;
    AnmTextureInf* texture = nullptr;
    if (device == nullptr || source == nullptr || vm == nullptr ||
        !vmImageArea(vm, &dest, &texture)) {
        return false;
    }
    gfx::PixelImage image;
    if (!device->readTarget(source, &image) || !image.pixels) {
        return false;
    }
    // Both rectangles are kept inside their images.
    left = std::max(left, 0);
    top = std::max(top, 0);
    // The right and bottom corners are included, so the last valid ones are width - 1 and height -
    // 1.
    right = std::min<int64_t>(right, int64_t{image.width} - 1);
    bottom = std::min<int64_t>(bottom, int64_t{image.height} - 1);
    AnmTexels& t = texture->m_texels;
    // The origin is clamped first so that the room left for the size cannot be negative: in a
    // texture 256 wide, x 250 with width 20 is cut to 6.
    dest.x = std::clamp<int32_t>(dest.x, 0, static_cast<int32_t>(t.width));
    dest.y = std::clamp<int32_t>(dest.y, 0, static_cast<int32_t>(t.height));
    dest.width = std::clamp<int32_t>(dest.width, 0, static_cast<int32_t>(t.width) - dest.x);
    dest.height = std::clamp<int32_t>(dest.height, 0, static_cast<int32_t>(t.height) - dest.y);
    // Measured after clipping, so what remains of the source is stretched over the whole image.
    // Columns 0 to 639 give 640; a rectangle wholly outside the target gives 0 or less and is
    // refused below.
    const int64_t sw = int64_t{right} - left + 1;
    const int64_t sh = int64_t{bottom} - top + 1;
    if (sw <= 0 || sh <= 0 || dest.width <= 0 || dest.height <= 0 ||
        t.bytes.size() < size_t{t.pitch()} * t.height) {
        return false;
    }
    const uint32_t texel = t.bytesPerTexel();
    std::vector<uint8_t> rgba(static_cast<size_t>(dest.width) * 4);
    for (int32_t row = 0; row < dest.height; ++row) {
        // With 480 source rows and 240 image rows, row 10 reads top + 20. As row stays below
        // dest.height, the result never passes bottom.
        const int64_t sy = top + row * sh / dest.height;
        const uint8_t* in = image.pixels.get() + static_cast<size_t>(sy) * image.pitch;
        for (int32_t col = 0; col < dest.width; ++col) {
            // The target's words are 0xAARRGGBB, little-endian.
            const uint8_t* p = in + static_cast<size_t>(left + col * sw / dest.width) * 4;
            uint8_t* out = &rgba[static_cast<size_t>(col) * 4];
            out[0] = p[2];
            out[1] = p[1];
            out[2] = p[0];
            // The target's alpha is dropped, so the copied picture is opaque.
            out[3] = 255;
        }
        // Byte offset of the row's first texel, counting each texture row as exactly t.width
        // texels.
        const size_t at = (size_t{uint32_t(dest.y + row)} * t.width + uint32_t(dest.x)) * texel;
        img::rgbaToTexels(t.format, rgba, std::span<uint8_t>(t.bytes).subspan(at),
                          static_cast<uint32_t>(dest.width));
    }
    updateAnmTexture(texture, uint32_t(dest.x), uint32_t(dest.y), uint32_t(dest.width),
                     uint32_t(dest.height));
    return true;
}
