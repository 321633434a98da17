// What the system tasks and the loading screen make in this layer: the sprite manager, the
// sprites that are not listed (the drawing stages' composite sprites), listed sprites from a
// script of a loaded file, and the render-target textures of a file in a slot.
#pragma once

#include <cstdint>
#include <memory>

namespace gfx {
class Texture;
}
struct AnmVmInf;

// The sprite manager, made once the device exists: files loaded from then on get their
// textures on it.
void createSpriteManager();
// A listed sprite from a script of the file in a slot; its id, 0 when the file, the script or
// the manager is missing.
[[nodiscard]] uint32_t createSlotSprite(int32_t slot, int32_t script);
void deleteSlotSprite(uint32_t id);
// Texture i of the file in a slot, null when there is none.
[[nodiscard]] gfx::Texture* slotTexture(int32_t slot, int32_t index);
// Detaches the listed children of a discarded blank sprite before freeing it, so that none
// keeps it as their parent.
struct BlankVmDelete {
    void operator()(AnmVmInf* vm) const;
};
using BlankVmPtr = std::unique_ptr<AnmVmInf, BlankVmDelete>;
// A blank sprite outside the lists.
[[nodiscard]] BlankVmPtr newBlankVm();
// Starts the sprite on a script of the file in a slot and runs it once; false when the file or
// the script is missing.
[[nodiscard]] bool startSlotVmScript(AnmVmInf* vm, int32_t slot, int32_t script);
