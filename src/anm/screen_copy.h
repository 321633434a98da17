// The sprite manager's four screen-copy requests: a rectangle of the back buffer copied into a
// texture of a loaded file once a frame is drawn. Not built yet: no request is ever pending.
#pragma once

#include <cstdint>

#include "platform/gfx/gfx.h"

struct ScreenCopyInf {
    gfx::Texture* texture = nullptr;
    gfx::Rect source;
    gfx::Rect dest;
};

// Request i (0-3) when it is pending and its texture exists.
[[nodiscard]] bool screenCopyRequest(int32_t index, ScreenCopyInf* out);
void freeScreenCopyRequest(int32_t index);
