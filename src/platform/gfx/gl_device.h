// Inside the platform layer only: the OpenGL backend's constructor.
#pragma once

#include <memory>

#include "platform/gfx/gfx.h"

namespace gfx {

// An OpenGL 3.3 core device on the main window; null (with the reason on standard error) when
// the window is missing or the context cannot be made.
[[nodiscard]] std::unique_ptr<Device> createGlDevice(const PresentParams& params);

// Tests: every clear of an OpenGL device is made at once as asked, none merged or left out, so
// that a frame drawn so can be held beside one drawn the usual way. Nothing on other backends.
void makeClearsAsAsked(Device* device, bool on);

} // namespace gfx
