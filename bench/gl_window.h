// A 640x480 window with an OpenGL device that presents at once, for the benchmarks that draw on
// GL (run under xvfb-run); null, with why, when there is no display or no device.
#pragma once

#include <cstdlib>
#include <memory>
#include <string>

#include "platform/gfx/gfx.h"
#include "platform/window/window.h"

inline std::unique_ptr<gfx::Device> openGlWindow(const char* title, std::string* why) {
    if (std::getenv("DISPLAY") == nullptr || !win::initVideo(false)) {
        *why = "no display: run under xvfb-run";
        return nullptr;
    }
    win::WindowDesc desc;
    desc.title = title;
    desc.width = 640;
    desc.height = 480;
    gfx::PresentParams params;
    params.interval = gfx::PresentInterval::Immediate;
    std::unique_ptr<gfx::Device> device;
    if (win::createMainWindow(desc)) {
        device = gfx::createDevice(gfx::Backend::OpenGL, params);
    }
    if (device == nullptr) {
        *why = "no GL device";
        win::shutdownVideo();
    }
    return device;
}
