// A camera applied to the sprite renderer and the device: its transforms, the sprites' screen
// offset (the shake's on cameras 1 and 3) and its viewport.
#pragma once

#include <cstdint>

#include "core/draw/camera.h"

// Makes the slot the current camera: transforms, the sprites' screen offset, the viewport.
void applyCamera(int32_t slot);
// Applies slot 3 as a perspective camera looking along its look direction.
void setup3dCamera();
