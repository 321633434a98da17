// Linked into the sanitizer builds of every test program and of the game that tests start, so
// that each of them applies the same leak suppressions, whatever its environment says.
#include <dlfcn.h>

// Leaks inside third-party libraries. By library only, never a function of ours: a leak of our
// own must still fail its test.
const char* __lsan_default_suppressions(void) {
    // The session bus connection that SDL opens for its input and screen saver services keeps
    // its read buffer after SDL_Quit.
    return "leak:libdbus-1.so\n"
           // fontconfig keeps what it parsed from its configuration until FcFini, and stores
           // its pattern elements by offset, so that the checker cannot follow them.
           "leak:libfontconfig.so\n"
           // The software GL driver keeps what it made for a context whose window was
           // destroyed from outside before the context could be made current.
           "leak:swrast_dri.so\n";
}

// Libraries stay loaded until the program ends: once one is unloaded, the leak checker can no
// longer tell that what it allocated was its own, and could only be told to ignore every
// allocation. The display and GL libraries are unloaded whenever video is shut down.
int dlclose(void* handle) {
    (void)handle;
    return 0;
}

// Stricter than the defaults: pointers to the locals of a returned function, and globals whose
// initialisers read other files' globals before those are made.
const char* __asan_default_options(void) {
    return "detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1";
}

// A fault found by UBSan ends the program: say where it came from.
const char* __ubsan_default_options(void) {
    return "print_stacktrace=1";
}
