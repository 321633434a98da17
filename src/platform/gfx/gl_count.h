// Counts of the OpenGL calls the device makes, for benchmark runs only: counting wraps the GL
// entry points of the current context while it is on, and costs nothing while it is off.
#pragma once

#include <cstdint>

namespace gfx {

struct GlCallCounts {
    uint64_t calls = 0;    // every counted call
    uint64_t draws = 0;    // glDrawArrays
    uint64_t uploads = 0;  // vertex data sent: glBufferData, glBufferSubData, mapping and unmapping
    uint64_t uniforms = 0; // glUniform*
    uint64_t clears = 0;   // glClear
};

// Starts counting from zero (on) or stops it (off). Only with a current GL context.
void countGlCalls(bool on);
[[nodiscard]] GlCallCounts glCallCounts();

} // namespace gfx
