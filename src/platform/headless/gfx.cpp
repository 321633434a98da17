// Devices in a program without a window: the headless backend only.
#include "platform/gfx/gfx.h"
#include "platform/gfx/headless.h"
#include "platform/os/os.h"

namespace gfx {

std::unique_ptr<Device> createDevice(Backend backend, const PresentParams& params) {
    if (backend == Backend::Headless) {
        return std::make_unique<HeadlessDevice>(params);
    }
    os::reportError("gfx: no OpenGL device in this program");
    return nullptr;
}

} // namespace gfx
