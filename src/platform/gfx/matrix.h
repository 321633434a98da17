// The one 4x4 matrix of the program, for row vectors (v' = v * M): m[row][column], the
// translation in the last row. All zero unless set, as the maths helpers expect.
#pragma once

namespace gfx {

struct Matrix {
    float m[4][4] = {};
};

inline constexpr Matrix kIdentityMatrix = {{{1.0f, 0.0f, 0.0f, 0.0f},
                                            {0.0f, 1.0f, 0.0f, 0.0f},
                                            {0.0f, 0.0f, 1.0f, 0.0f},
                                            {0.0f, 0.0f, 0.0f, 1.0f}}};

} // namespace gfx
