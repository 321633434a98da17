// Linked into the ThreadSanitizer builds of every test program and of the game that tests
// start, so that each of them applies the same options and suppressions, whatever its
// environment says.

// A report fails the program that made it.
const char* __tsan_default_options(void) {
    return "halt_on_error=1:second_deadlock_stack=1";
}

// Races inside third-party libraries, which are not built with the checker. By library only,
// never a function of ours: a race of our own must still fail its test.
const char* __tsan_default_suppressions(void) {
    return "";
}
