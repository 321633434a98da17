// The parts of sprite drawing that the interpreter reads.
#pragma once

#include <cstdint>

#include "core/vec.h"

struct AnmVmInf;

// The four screen corners of the sprite's quad (render types 0-3); returns the render type.
int32_t vmScreenCorners(AnmVmInf* vm, Vec3 corners[4]);
// The sprite's world rotation: its own plus its root's unless it inherits nothing.
Vec3 vmWorldTransform(AnmVmInf* vm);
