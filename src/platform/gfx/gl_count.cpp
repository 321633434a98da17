/*
 * Counts OpenGL calls by swapping the loader's function pointers for small wrappers. countGlCalls
 * zeroes the shared counters and walks the QX_GL_COUNTED table, installing or removing one Counted
 * wrapper per entry point. While installed, a wrapper adds to the counters through count and then
 * forwards to the function the context supplied. Because the swap happens in the pointers that
 * callers already go through, the calling code needs no change. glCallCounts returns a copy of the
 * totals.
 */
#include "platform/gfx/gl_count.h"

#include <SDL.h>
#include <epoxy/gl.h>

#include <type_traits>

namespace gfx {

namespace {

// Shared by all the wrappers and changed without a lock, so counted calls and reads of the totals
// belong on one thread.
GlCallCounts g_counts;

// The names must match the second column of QX_GL_COUNTED, which is pasted after Kind:: when the
// table is expanded.
enum class Kind { Other, Draw, Upload, Uniform, Clear };

// Every kind raises the overall total, and all but Other raise one more counter: a glClear adds 1
// to calls and 1 to clears.
void count(Kind kind) {
    ++g_counts.calls;
    switch (kind) {
    case Kind::Draw:
        ++g_counts.draws;
        break;
    case Kind::Upload:
        ++g_counts.uploads;
        break;
    case Kind::Uniform:
        ++g_counts.uniforms;
        break;
    case Kind::Clear:
        ++g_counts.clears;
        break;
    case Kind::Other:
        break;
    }
}

// Stands in one entry point's pointer, calling the function the context gives for its name (the
// loader's own pointer may still be its resolving stub, which calls through the pointer again).
template <auto* Slot, Kind K,
          typename F = std::remove_pointer_t<std::remove_cvref_t<decltype(*Slot)>>>
struct Counted;

// Matching the function type as R(A...) recovers the parameter list, so call has exactly the
// signature its pointer expects. Slot is a template argument, which gives each entry point its own
// s_real and s_saved even where two share a signature, as glEnable and glDisable do.
template <auto* Slot, Kind K, typename R, typename... A>
struct Counted<Slot, K, R(A...)> {
    static inline R (*s_real)(A...) = nullptr;

    static R call(A... args) {
        count(K);
        // Returning the call expression works for void functions too, so one template covers entry
        // points with and without a result.
        return s_real(args...);
    }
    static void install(bool on, const char* name) {
        // Skipping a pointer that is already wrapped matters when counting is turned on twice:
        // otherwise s_saved would become call itself, and turning counting off would leave the
        // wrapper in place.
        if (on && *Slot != &call) {
            // The address is looked up at each install because it can depend on the current
            // context. If the lookup gives null, the pointer is left alone and that entry point
            // works on uncounted.
            s_real = reinterpret_cast<R (*)(A...)>(SDL_GL_GetProcAddress(name));
            if (s_real != nullptr) {
                // By now s_real is set, so call cannot run with a null target once the pointer is
                // swapped. The loader's own pointer is kept apart from s_real, as it is what has
                // to be put back.
                s_saved = *Slot;
                *Slot = &call;
            }
        } else if (!on && *Slot == &call) {
            *Slot = s_saved;
        }
    }
    // Read only while the wrapper is installed, so turning counting off without having turned it
    // on never writes this null into the pointer.
    static inline R (*s_saved)(A...) = nullptr;
};

// Entry points not listed here are neither wrapped nor counted. Mapping and unmapping are both
// Upload, so one mapped transfer adds 2 to uploads. A new row needs a name for which the loader
// has an epoxy_ pointer.
#define QX_GL_COUNTED(X)                                                                           \
    X(glDrawArrays, Draw)                                                                          \
    X(glBufferData, Upload)                                                                        \
    X(glBufferSubData, Upload)                                                                     \
    X(glMapBufferRange, Upload)                                                                    \
    X(glUniform1i, Uniform)                                                                        \
    X(glUniform1f, Uniform)                                                                        \
    X(glUniform2f, Uniform)                                                                        \
    X(glUniform3f, Uniform)                                                                        \
    X(glUniform4f, Uniform)                                                                        \
    X(glUniformMatrix4fv, Uniform)                                                                 \
    X(glClear, Clear)                                                                              \
    X(glUnmapBuffer, Upload)                                                                       \
    X(glUseProgram, Other)                                                                         \
    X(glViewport, Other)                                                                           \
    X(glDepthRange, Other)                                                                         \
    X(glActiveTexture, Other)                                                                      \
    X(glBindTexture, Other)                                                                        \
    X(glBindSampler, Other)                                                                        \
    X(glSamplerParameteri, Other)                                                                  \
    X(glEnable, Other)                                                                             \
    X(glDisable, Other)                                                                            \
    X(glScissor, Other)                                                                            \
    X(glColorMask, Other)                                                                          \
    X(glBlendFunc, Other)                                                                          \
    X(glBlendFuncSeparate, Other)                                                                  \
    X(glBlendEquation, Other)                                                                      \
    X(glBlendEquationSeparate, Other)                                                              \
    X(glDepthFunc, Other)                                                                          \
    X(glDepthMask, Other)                                                                          \
    X(glFrontFace, Other)                                                                          \
    X(glCullFace, Other)                                                                           \
    X(glBindBuffer, Other)                                                                         \
    X(glBindVertexArray, Other)                                                                    \
    X(glEnableVertexAttribArray, Other)                                                            \
    X(glDisableVertexAttribArray, Other)                                                           \
    X(glVertexAttribPointer, Other)                                                                \
    X(glVertexAttrib4f, Other)                                                                     \
    X(glVertexAttrib2f, Other)                                                                     \
    X(glClearColor, Other)                                                                         \
    X(glClearDepth, Other)                                                                         \
    X(glBindFramebuffer, Other)                                                                    \
    X(glBlitFramebuffer, Other)                                                                    \
    X(glTexSubImage2D, Other)                                                                      \
    X(glReadPixels, Other)                                                                         \
    X(glPixelStorei, Other)                                                                        \
    X(glFlush, Other)                                                                              \
    X(glGetError, Other)

} // namespace

void countGlCalls(bool on) {
    // The reset happens when counting is turned off as well, so the totals have to be read with
    // glCallCounts before that call.
    g_counts = {};
// The row for glClear becomes Counted<&epoxy_glClear, Kind::Clear>::install(on, "glClear"). The
// name is used only with ## and #, which keeps the loader's own glClear macro from expanding it
// first.
#define QX_INSTALL(name, kind) Counted<&epoxy_##name, Kind::kind>::install(on, #name);
    QX_GL_COUNTED(QX_INSTALL)
#undef QX_INSTALL
}

// The copy does not change with later calls, so subtracting two of them gives the calls made in
// between.
GlCallCounts glCallCounts() {
    return g_counts;
}

} // namespace gfx
