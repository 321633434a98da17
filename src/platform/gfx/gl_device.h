// Inside the platform layer only: the OpenGL backend's constructor.
#pragma once

#include <memory>

#include "platform/gfx/gfx.h"

namespace gfx {

// An OpenGL 3.3 core device on the main window; null (with the reason on standard error) when
// the window is missing or the context cannot be made.
[[nodiscard]] std::unique_ptr<Device> createGlDevice(const PresentParams& params);

// Tests: an OpenGL device makes every clear at once as asked, none merged or left out, and reads
// every texture with the filter asked for, so that a frame drawn so can be held beside one drawn
// the usual way. Nothing on other backends.
void makeDrawnAsAsked(Device* device, bool on);

} // namespace gfx
