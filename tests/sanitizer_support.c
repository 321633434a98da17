// Linked into the sanitizer builds of the test programs and of the game that tests start.
#include <dlfcn.h>

// Libraries stay loaded until the program ends: once one is unloaded, the leak checker can no
// longer tell that what it allocated was its own, and could only be told to ignore every
// allocation. The display and GL libraries are unloaded whenever video is shut down.
int dlclose(void* handle) {
    (void)handle;
    return 0;
}

// A fault found by UBSan ends the program: say where it came from.
const char* __ubsan_default_options(void) {
    return "print_stacktrace=1";
}
