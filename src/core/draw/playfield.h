// The playfield: the area play happens in, 384 by 448 at one screen scale. Gameplay positions
// have x = 0 at its middle and y = 0 at its top edge, so it spans x -192 to 192 and y 0 to 448.
// At one screen scale its viewport's top left corner is at (32, 16) of the 640 by 480 screen.
#pragma once

#include <cstdint>

inline constexpr int32_t kPlayfieldWidthPixels = 384;
inline constexpr int32_t kPlayfieldHeightPixels = 448;
inline constexpr float kPlayfieldWidth = 384.0f;
inline constexpr float kPlayfieldHeight = 448.0f;
inline constexpr float kPlayfieldHalfWidth = 192.0f;
inline constexpr float kPlayfieldLeft = -kPlayfieldHalfWidth;
inline constexpr float kPlayfieldRight = kPlayfieldHalfWidth;
inline constexpr float kPlayfieldTop = 0.0f;
inline constexpr float kPlayfieldBottom = kPlayfieldHeight;
inline constexpr float kPlayfieldMiddleY = 224.0f;
inline constexpr int32_t kPlayfieldViewportX = 32;
inline constexpr int32_t kPlayfieldViewportY = 16;

static_assert(kPlayfieldWidth == static_cast<float>(kPlayfieldWidthPixels) &&
              kPlayfieldHeight == static_cast<float>(kPlayfieldHeightPixels) &&
              kPlayfieldHalfWidth * 2.0f == kPlayfieldWidth &&
              kPlayfieldMiddleY * 2.0f == kPlayfieldHeight);
