// The sprite manager's four screen-copy requests: a rectangle of the back buffer copied into a
// texture of a loaded file once a frame is drawn.
#pragma once

#include <cstdint>

#include "platform/gfx/gfx.h"

inline constexpr int32_t kScreenCopyRequestCount = 4;

// One request as the sprite manager keeps it; a file slot of -1 marks a free request.
struct ScreenCopyRequestInf {
    int32_t m_fileSlot = -1;
    int32_t m_textureIndex = 0;
    gfx::Rect m_source;
    gfx::Rect m_dest;
};

// A pending request resolved to its texture.
struct ScreenCopyInf {
    gfx::Texture* texture = nullptr;
    gfx::Rect source;
    gfx::Rect dest;
};

// Request i (0-3) when it is pending and its file and texture exist.
[[nodiscard]] bool screenCopyRequest(int32_t index, ScreenCopyInf* out);
void freeScreenCopyRequest(int32_t index);
