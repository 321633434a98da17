// Writing pixels into the image a sprite shows: the area of its current image in its texture,
// and a copy of a rectangle of a render target into that area (the pause menu's still picture
// of the playfield).
#pragma once

#include <cstdint>

#include "anm/anm_vm.h"

namespace gfx {
class Texture;
struct Rect;
} // namespace gfx
struct AnmTextureInf;

// The sprite's image rectangle in its texture, and the texture; false when there is none.
[[nodiscard]] bool vmImageArea(const AnmVmInf* vm, gfx::Rect* rect, AnmTextureInf** texture);

// Copies the rectangle from (left, top) to (right, bottom), both corners included, of a render
// target into the sprite's image, scaled to it by the nearest pixel. False when there is no
// device, the target cannot be read, or the rectangle or the image is empty.
[[nodiscard]] bool copyTargetToVmImage(gfx::Texture* source, int32_t left, int32_t top,
                                       int32_t right, int32_t bottom, AnmVmInf* vm);
