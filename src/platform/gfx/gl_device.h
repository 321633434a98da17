// Inside the platform layer only: the OpenGL backend's constructor.
#pragma once

#include <memory>

#include "platform/gfx/gfx.h"

namespace gfx {

// An OpenGL 3.3 core device on the main window; null (with the reason on standard error) when
// the window is missing or the context cannot be made.
[[nodiscard]] std::unique_ptr<Device> createGlDevice(const PresentParams& params);

} // namespace gfx
