// The display libraries keep some allocations for the life of the process, and fontconfig
// never frees what it read from its configuration; they are not ours.
// Some are reported from libraries unloaded by then, known only by the C allocator they used,
// which this program's own code does not call.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n"
           "leak:libdbus-1.so\n"
           "leak:libubsan.so\n"
           "leak:libX11.so\n"
           "leak:libGLX_mesa.so\n"
           "leak:libgallium\n"
           "leak:swrast_dri.so\n"
           "leak:libLLVM\n"
           "leak:__interceptor_calloc\n"
           "leak:__interceptor_realloc\n"
           // fontconfig keeps blocks from parsing its configuration that it never frees.
           "leak:libfontconfig.so\n";
}
