// Linked into the sanitizer builds of the test programs and of the game they start.
// Libraries stay loaded until the program ends: once one is unloaded, the leak checker can no
// longer tell that what it allocated was its own, and could only be told to ignore every
// allocation. The display and GL libraries are unloaded whenever video is shut down.
#include <dlfcn.h>

int dlclose(void* handle) {
    (void)handle;
    return 0;
}
