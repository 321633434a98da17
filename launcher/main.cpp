// The launcher's entry point. It reads no arguments of its own.
#include <SDL.h>

#include <cstdio>

#include "launcher.h"

namespace {

// Standard error always gets the message; the box is shown when a display is there.
void showFailureMessage(const char* message) {
    std::fprintf(stderr, "%s\n", message);
    std::fflush(stderr);
    (void)SDL_ShowSimpleMessageBox(0, "", message, nullptr);
}

} // namespace

int main() {
    return launcher::launcherMain(showFailureMessage);
}
