/*
 * Draws through OpenGL 3.3 for a Device whose callers speak in fixed-function render states. A
 * draw picks a shader variant from the current states, makes the postponed clears it depends on,
 * then sends bindings, uniforms and states through a cache that leaves out values GL already
 * holds. Clears wait on their target until a draw, copy, upload, read or present needs them. Code
 * that changes a cached state by calling GL directly has to call forgetState afterwards, or a
 * later change may be taken for one already made. Objects made here need the device's context when
 * they are deleted.
 */
#include "platform/gfx/gl_device.h"

#include <SDL.h>
#include <epoxy/gl.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/gfx/headless.h"
#include "platform/os/os.h"
#include "platform/window/sdl_window.h"
#include "platform/window/window.h"

namespace gfx {

namespace {

// A colour texture with its framebuffer and depth buffer, so it can be drawn into.
struct GlTarget {
    // GL names, with 0 standing for no object, since GL never hands out 0. A texture made without
    // a framebuffer keeps both framebuffer and depth at 0.
    GLuint texture = 0;
    GLuint framebuffer = 0;
    GLuint depth = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    // Clears not yet made, of colour and of depth, each a rectangle of the target: made only
    // when something reads what they would leave, so that a later clear of a larger rectangle
    // or a draw that replaces every pixel of it takes its place.
    bool colourPending = false;
    // The rectangle and colour mean something only while colourPending is set; they are not reset
    // when the clear is made or dropped.
    Rect colourRect;
    uint32_t colourArgb = 0;
    bool depthPending = false;
    Rect depthRect;
    float depthZ = 1.0f;

    // Creates the objects with direct GL calls, so the caller must forget its cached state
    // afterwards. The target must hold no objects beforehand, as their names would be overwritten
    // and lost. On failure the names made so far stay in the struct, for deleteObjects to release.
    [[nodiscard]] bool make(uint32_t w, uint32_t h, bool withFramebuffer) {
        width = w;
        height = h;
        glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_2D, texture);
        // The null pointer allocates storage without filling it. A plain texture therefore has
        // undefined pixels until updateTexture writes them; a render target is cleared further
        // down.
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, static_cast<GLsizei>(width),
                     static_cast<GLsizei>(height), 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
        // Level 0 is the only one allocated, so sampling is told not to look for further levels.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glBindTexture(GL_TEXTURE_2D, 0);
        // A plain texture stops here. It is never drawn into, so it needs neither a depth buffer
        // nor a framebuffer.
        if (!withFramebuffer) {
            return glGetError() == GL_NO_ERROR;
        }
        glGenRenderbuffers(1, &depth);
        glBindRenderbuffer(GL_RENDERBUFFER, depth);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, static_cast<GLsizei>(width),
                              static_cast<GLsizei>(height));
        glBindRenderbuffer(GL_RENDERBUFFER, 0);
        glGenFramebuffers(1, &framebuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth);
        bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
        // A new target starts cleared, as the other backend's do.
        if (complete) {
            // glClear obeys the scissor test and the depth mask, and an earlier draw may have left
            // either in a state that would spare part of the target. Both are set first so that
            // the whole of it is cleared.
            glDisable(GL_SCISSOR_TEST);
            glClearColor(0, 0, 0, 0);
            glClearDepth(1.0);
            glDepthMask(GL_TRUE);
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        }
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        return complete && glGetError() == GL_NO_ERROR;
    }

    // Deletes the GL objects and forgets them; the target may be made again.
    void deleteObjects() {
        // Names of 0 are passed over, so this does nothing on a target that was never made and
        // also cleans up one that make left half built. Resetting the struct at the end drops any
        // clear still waiting along with the names.
        if (framebuffer != 0) {
            glDeleteFramebuffers(1, &framebuffer);
        }
        if (depth != 0) {
            glDeleteRenderbuffers(1, &depth);
        }
        if (texture != 0) {
            glDeleteTextures(1, &texture);
        }
        *this = {};
    }
};

// One program does what the fixed-function stage 0 did: pre-transformed or transformed
// vertices, the colour and alpha operations, the texture transform, alpha test and linear fog.
// One program a combination of the stage's operations, so that every choice below is made when
// the program is compiled (K_* are defined in front of the source) and none per pixel.
constexpr const char* kVertexShader = R"(
layout(location = 0) in vec4 a_pos;
layout(location = 1) in vec4 a_colour;
layout(location = 2) in vec2 a_uv;
uniform vec2 u_targetSize;
uniform vec2 u_viewportSize;
uniform mat4 u_worldView;
uniform mat4 u_projection;
uniform mat4 u_texMatrix;
uniform float u_fogStart;
uniform float u_fogEnd;
out vec4 v_colour;
out vec2 v_uv;
out float v_fog;
void main() {
    v_colour = a_colour;
    v_fog = 1.0;
    v_uv = a_uv;
    if (K_SCREEN == 1) {
        // Pixel centres lie on whole numbers there and half a pixel further here.
        vec2 p = (a_pos.xy + 0.5) / u_targetSize * 2.0 - 1.0;
        gl_Position = vec4(p, a_pos.z * 2.0 - 1.0, 1.0);
        return;
    }
    vec4 eye = u_worldView * vec4(a_pos.xyz, 1.0);
    vec4 c = u_projection * eye;
    // Rows run top-down and depth runs 0..w, with the same half-pixel shift.
    c.y = -c.y;
    c.xy += c.w / u_viewportSize;
    c.z = 2.0 * c.z - c.w;
    gl_Position = c;
    if (K_TEX_TRANSFORM == 1) {
        v_uv = (u_texMatrix * vec4(a_uv, 1.0, 0.0)).xy;
    }
    if (K_FOG == 1) {
        float range = u_fogEnd - u_fogStart;
        v_fog = range != 0.0 ? clamp((u_fogEnd - eye.z) / range, 0.0, 1.0)
                             : (eye.z < u_fogEnd ? 1.0 : 0.0);
    }
}
)";

// The stage's arithmetic. In arg, 2 is the texture, 3 the constant factor and any other number the
// vertex colour; in op, 1 and 2 pass an argument through, 3 multiplies, 4 adds up to 1.0 and the
// rest give the vertex colour. Alpha is turned back into a whole number from 0 to 255 before the
// test, so equality with the reference is exact: 0.502 becomes floor(128.01 + 0.5) = 128. A fog
// value of 1 leaves the colour alone and 0 gives pure fog.
constexpr const char* kFragmentShader = R"(
in vec4 v_colour;
in vec2 v_uv;
in float v_fog;
out vec4 o_colour;
uniform sampler2D u_texture;
uniform vec4 u_factor;
uniform float u_alphaRef;
uniform vec3 u_fogColour;
vec4 arg(int a, vec4 tex) {
    if (a == 2) return tex;
    if (a == 3) return u_factor;
    return v_colour;
}
vec4 op(int o, vec4 a1, vec4 a2) {
    if (o == 1) return a1;
    if (o == 2) return a2;
    if (o == 3) return a1 * a2;
    if (o == 4) return min(a1 + a2, vec4(1.0));
    return v_colour;
}
bool passes(int f, float a, float ref) {
    if (f == 0) return false;
    if (f == 1) return a < ref;
    if (f == 2) return a == ref;
    if (f == 3) return a <= ref;
    if (f == 4) return a > ref;
    if (f == 5) return a != ref;
    if (f == 6) return a >= ref;
    return true;
}
void main() {
    vec4 tex = texture(u_texture, v_uv);
    vec3 rgb = op(K_COLOUR_OP, arg(K_COLOUR_ARG1, tex), arg(K_COLOUR_ARG2, tex)).rgb;
    float a = op(K_ALPHA_OP, arg(K_ALPHA_ARG1, tex), arg(K_ALPHA_ARG2, tex)).a;
    if (K_ALPHA_TEST == 1 && !passes(K_ALPHA_FUNC, floor(a * 255.0 + 0.5), u_alphaRef)) {
        discard;
    }
    if (K_FOG == 1) {
        rgb = mix(u_fogColour, rgb, v_fog);
    }
    o_colour = vec4(rgb, a);
}
)";

// What a program variant is compiled for: each field a K_* constant of the sources.
struct ProgramKey {
    // The first three fields and alphaTest are 0 or 1. The others carry the numeric values of the
    // render state enumerations, which the comparisons in the fragment shader are written against,
    // so renumbering an enumeration means changing the shader too.
    uint8_t screen = 0;
    uint8_t texTransform = 0;
    uint8_t fog = 0;
    uint8_t colourOp = 0;
    uint8_t colourArg1 = 0;
    uint8_t colourArg2 = 0;
    uint8_t alphaOp = 0;
    uint8_t alphaArg1 = 0;
    uint8_t alphaArg2 = 0;
    uint8_t alphaTest = 0;
    uint8_t alphaFunc = 0;

    // A new field joins the comparison by itself, but it also needs its #define in programSource
    // and a place in the positional key that makeResources builds.
    bool operator==(const ProgramKey&) const = default;
};

// Both shader stages are given the same header, so they agree on each constant. GLSL wants
// #version ahead of everything else, which is why the two bodies carry none.
std::string programSource(const ProgramKey& k, const char* body) {
    // With three digits in all eleven fields the header comes to 284 characters, so it fits. A
    // longer one would be cut short by snprintf, and the last defines would be missing or broken.
    char head[512];
    std::snprintf(head, sizeof head,
                  "#version 330 core\n#define K_SCREEN %d\n#define K_TEX_TRANSFORM %d\n"
                  "#define K_FOG %d\n#define K_COLOUR_OP %d\n#define K_COLOUR_ARG1 %d\n"
                  "#define K_COLOUR_ARG2 %d\n#define K_ALPHA_OP %d\n#define K_ALPHA_ARG1 %d\n"
                  "#define K_ALPHA_ARG2 %d\n#define K_ALPHA_TEST %d\n#define K_ALPHA_FUNC %d\n",
                  k.screen, k.texTransform, k.fog, k.colourOp, k.colourArg1, k.colourArg2,
                  k.alphaOp, k.alphaArg1, k.alphaArg2, k.alphaTest, k.alphaFunc);
    return std::string(head) + body;
}

// A value the device last gave GL; unknown until first set, and again after code that changes
// GL state behind the device's back.
template <typename T>
struct Cached {
    T value{};
    // Kept apart from the value so that the first update reports a change even when the new value
    // equals the default one, such as a texture name of 0.
    bool known = false;

    // True when the value differs from the one GL holds, which it then becomes.
    [[nodiscard]] bool update(const T& v) {
        // Callers make the GL call only when this function returns true. The value is recorded
        // before that call, so a caller that ignored the result would leave the cache claiming
        // something GL was never told.
        if (known && value == v) {
            return false;
        }
        value = v;
        known = true;
        return true;
    }
};

GLenum glBlendFactor(BlendFactor f) {
    switch (f) {
    case BlendFactor::Zero:
        return GL_ZERO;
    case BlendFactor::One:
        return GL_ONE;
    case BlendFactor::SrcColour:
        return GL_SRC_COLOR;
    case BlendFactor::InvSrcColour:
        return GL_ONE_MINUS_SRC_COLOR;
    case BlendFactor::SrcAlpha:
        return GL_SRC_ALPHA;
    case BlendFactor::InvSrcAlpha:
        return GL_ONE_MINUS_SRC_ALPHA;
    case BlendFactor::DestAlpha:
        return GL_DST_ALPHA;
    case BlendFactor::InvDestAlpha:
        return GL_ONE_MINUS_DST_ALPHA;
    case BlendFactor::DestColour:
        return GL_DST_COLOR;
    case BlendFactor::InvDestColour:
        return GL_ONE_MINUS_DST_COLOR;
    }
    // Reached only by a number outside the enumeration.
    return GL_ONE;
}

GLenum glBlendOp(BlendOp op) {
    switch (op) {
    case BlendOp::Add:
        return GL_FUNC_ADD;
    case BlendOp::Subtract:
        return GL_FUNC_SUBTRACT;
    case BlendOp::RevSubtract:
        return GL_FUNC_REVERSE_SUBTRACT;
    case BlendOp::Min:
        return GL_MIN;
    case BlendOp::Max:
        return GL_MAX;
    }
    return GL_FUNC_ADD;
}

GLenum glCompare(CompareFunc f) {
    // Indexed by the enumeration's value, in the same order as the cases of passes() in the
    // fragment shader. The mask keeps the index within the eight entries whatever number comes in.
    static constexpr GLenum kFuncs[] = {GL_NEVER,   GL_LESS,     GL_EQUAL,  GL_LEQUAL,
                                        GL_GREATER, GL_NOTEQUAL, GL_GEQUAL, GL_ALWAYS};
    return kFuncs[static_cast<int32_t>(f) & 7];
}

GLenum glAddress(Address a) {
    switch (a) {
    case Address::Wrap:
        return GL_REPEAT;
    case Address::Mirror:
        return GL_MIRRORED_REPEAT;
    case Address::Clamp:
        return GL_CLAMP_TO_EDGE;
    }
    return GL_REPEAT;
}

// No mipmapped filters appear here, because textures have a single level.
GLenum glFilter(Filter f) {
    return f == Filter::Linear ? GL_LINEAR : GL_NEAREST;
}

GLenum glPrimitive(PrimitiveType type) {
    switch (type) {
    case PrimitiveType::TriangleList:
        return GL_TRIANGLES;
    case PrimitiveType::TriangleStrip:
        return GL_TRIANGLE_STRIP;
    case PrimitiveType::TriangleFan:
        return GL_TRIANGLE_FAN;
    case PrimitiveType::LineList:
        return GL_LINES;
    case PrimitiveType::LineStrip:
        return GL_LINE_STRIP;
    }
    return GL_TRIANGLES;
}

// Splits 0xAARRGGBB into red, green, blue and alpha from 0 to 1, the order glClearColor and the
// shader vectors use. For example 0x80ff0000 gives 1, 0, 0 and 128 / 255 = 0.502.
void argbToFloats(uint32_t argb, float out[4]) {
    out[0] = static_cast<float>((argb >> 16) & 0xff) / 255.0f;
    out[1] = static_cast<float>((argb >> 8) & 0xff) / 255.0f;
    out[2] = static_cast<float>(argb & 0xff) / 255.0f;
    out[3] = static_cast<float>((argb >> 24) & 0xff) / 255.0f;
}

// Row by column product a * b. Vectors are rows multiplied from the left, so the result applies a
// first and b second: world times view takes a vertex to the world and then to the eye.
Matrix multiply(const Matrix& a, const Matrix& b) {
    Matrix out;
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k) {
                sum += a.m[r][k] * b.m[k][c];
            }
            out.m[r][c] = sum;
        }
    }
    return out;
}

// Returns 0 when the source does not compile, after reporting GL's log and deleting the shader. GL
// never uses 0 for a real shader, so callers can test for it.
GLuint compileShader(GLenum kind, const char* source) {
    GLuint shader = glCreateShader(kind);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok == 0) {
        char log[1024] = {};
        glGetShaderInfoLog(shader, sizeof log, nullptr, log);
        os::reportError("gfx: shader: %s", log);
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

// Owns one GL buffer, filled once by createVertexBuffer. The name stays 0 until then, and the
// destructor passes over 0. Deleting makes a GL call, so a buffer has to go while the device's
// context still exists.
class GlVertexBuffer final : public VertexBuffer {
public:
    GlVertexBuffer(VertexFormat format, uint32_t count) : VertexBuffer(format, count) {}
    ~GlVertexBuffer() override {
        if (buffer != 0) {
            glDeleteBuffers(1, &buffer);
        }
    }
    GLuint buffer = 0;
};

// A texture with the GL objects behind it. Like a vertex buffer it has to be destroyed before the
// device, since its destructor deletes GL objects. Clears can wait on its target only if it is a
// render target, because setRenderTarget refuses the others.
class GlTexture final : public Texture {
public:
    GlTexture(uint32_t width, uint32_t height, TextureUsage usage)
        : Texture(width, height, usage) {}
    ~GlTexture() override { target.deleteObjects(); }

    GlTarget target;
};

// A compiled variant of the drawing program, with the uniform values it was last given.
struct GlProgram {
    // Index into kComponents, locations, values and the name table in programFor. All of them
    // follow this order, so a new uniform goes into the same place in each.
    enum Uniform : int32_t {
        U_TARGET_SIZE,
        U_VIEWPORT_SIZE,
        U_WORLD_VIEW,
        U_PROJECTION,
        U_TEX_MATRIX,
        U_FOG_START,
        U_FOG_END,
        U_FACTOR,
        U_ALPHA_REF,
        U_FOG_COLOUR,
        kUniformCount
    };
    // Number of floats for each uniform. setUniform copies that many from its caller and picks the
    // GL call by it; 16 stands for a matrix.
    static constexpr int32_t kComponents[kUniformCount] = {2, 2, 16, 16, 16, 1, 1, 4, 1, 3};

    ProgramKey key;
    GLuint program = 0;
    // A location of -1 marks a uniform this variant does not use, as when the fog code is compiled
    // out.
    GLint locations[kUniformCount] = {};
    // Uniform values belong to the GL program object and outlast a change of program. That is why
    // they are cached here, where forgetState does not touch them, and not with the device's
    // states.
    Cached<std::array<float, 16>> values[kUniformCount];

    ~GlProgram() {
        if (program != 0) {
            glDeleteProgram(program);
        }
    }
};

// The GL state the device set last. Every draw sends only what differs from it.
struct GlStateCache {
    // A default-constructed cache has every entry unknown, which is how forgetState empties it.
    // Each entry is to be changed only together with its GL call.
    Cached<GLuint> program;
    Cached<bool> scissor;
    // Position, then width and height, for both rectangles.
    Cached<std::array<GLint, 4>> scissorRect;
    Cached<std::array<GLint, 4>> viewport;
    Cached<std::array<float, 2>> depthRange;
    Cached<bool> blend;
    Cached<std::array<GLenum, 4>> blendFunc;
    Cached<std::array<GLenum, 2>> blendEquation;
    Cached<bool> depthTest;
    Cached<GLenum> depthFunc;
    Cached<bool> depthMask;
    Cached<bool> cull;
    Cached<GLenum> cullFace;
    // The texture on unit 0, the one unit used for drawing.
    Cached<GLuint> texture;
    // Minifying filter, magnifying filter, then the wrap modes across and down, as last given to
    // the device's sampler object.
    Cached<std::array<GLint, 4>> sampler;
    Cached<GLuint> drawFramebuffer;
    Cached<GLuint> readFramebuffer;
    Cached<GLuint> arrayBuffer;
    // The buffer and layout the vertex attributes point into.
    Cached<std::pair<GLuint, VertexFormat>> attributes;
    Cached<std::array<float, 4>> clearColour;
    Cached<float> clearDepth;
};

// The stream buffer's size: a frame's sprites fit many times over before it is renewed.
constexpr GLsizeiptr kStreamBytes = GLsizeiptr{4} << 20;

class GlDevice final : public Device {
public:
    // The GL objects are deleted while the context still exists, and the context goes last. The
    // programs are cleared by hand because members are destroyed after this body has run, when
    // their destructors would have no context left. Each name is tested, so a device whose init
    // stopped early is taken down the same way.
    ~GlDevice() override {
        m_backBuffer.deleteObjects();
        m_programs.clear();
        if (m_streamBuffer != 0) {
            glDeleteBuffers(1, &m_streamBuffer);
        }
        if (m_sampler != 0) {
            glDeleteSamplers(1, &m_sampler);
        }
        if (m_white != 0) {
            glDeleteTextures(1, &m_white);
        }
        if (m_vertexArray != 0) {
            glDeleteVertexArrays(1, &m_vertexArray);
        }
        if (m_context != nullptr) {
            SDL_GL_DeleteContext(m_context);
        }
    }

    // Makes the context, then the lasting resources, then the back buffer through reset. On false
    // the device is not usable, but its destructor releases whatever was made up to that point.
    // The main window must exist already.
    [[nodiscard]] bool init(const PresentParams& params) {
        SDL_Window* window = win::mainSdlWindow();
        if (window == nullptr) {
            os::reportError("gfx: no window");
            return false;
        }
        // A window destroyed from outside meanwhile is the lost window, not a device fault.
        const bool made = win::withWindowHeld([&] {
            m_context = SDL_GL_CreateContext(window);
            return m_context != nullptr;
        });
        if (!made) {
            if (!win::windowLost()) {
                os::reportError("gfx: %s", SDL_GetError());
            }
            return false;
        }
        // The version comes as ten times the major number plus the minor one, so 3.3 reads as 33.
        // The shaders ask for the matching language version, 330.
        if (epoxy_gl_version() < 33) {
            os::reportError("gfx: OpenGL 3.3 is needed, %d.%d found", epoxy_gl_version() / 10,
                            epoxy_gl_version() % 10);
            return false;
        }
        GLint maxSize = 0;
        glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
        m_caps.maxTextureWidth = static_cast<uint32_t>(maxSize);
        m_caps.maxTextureHeight = static_cast<uint32_t>(maxSize);
        // Core OpenGL draws only with a vertex array object bound. This one stays bound for the
        // life of the device, so the cached attribute layout describes it alone.
        glGenVertexArrays(1, &m_vertexArray);
        glBindVertexArray(m_vertexArray);
        // The resources come before reset because they do not depend on the size of the screen,
        // and a later reset can then leave them as they are.
        if (!makeResources()) {
            return false;
        }
        return reset(params);
    }

    [[nodiscard]] Backend backend() const override { return Backend::OpenGL; }

    // When on, clear goes to GL at once and texelPerPixel stops replacing the filters the states
    // ask for. A clear that was already waiting stays so until something needs it or the next
    // clear makes it.
    void setDrawnAsAsked(bool on) { m_asAsked = on; }

    // Adopts new presentation parameters and goes back to drawing into the back buffer. A zero
    // width or height is refused before anything changes, which also keeps present from dividing
    // by zero.
    [[nodiscard]] bool reset(const PresentParams& params) override {
        if (params.backBufferWidth == 0 || params.backBufferHeight == 0) {
            return false;
        }
        // The back buffer is made anew only when there is none or its size changes. A reset that
        // merely changes the swap interval keeps the pixels.
        if (m_backBuffer.texture == 0 || params.backBufferWidth != m_params.backBufferWidth ||
            params.backBufferHeight != m_params.backBufferHeight) {
            m_backBuffer.deleteObjects();
            const bool made =
                m_backBuffer.make(params.backBufferWidth, params.backBufferHeight, true);
            // Done before the result is looked at, because make binds objects by itself whether or
            // not it succeeds. Deleting the old objects also undoes their bindings in GL, and
            // their names may be handed out again.
            forgetState();
            if (!made) {
                os::reportError("gfx: back buffer %ux%u cannot be made", params.backBufferWidth,
                                params.backBufferHeight);
                return false;
            }
        }
        m_params = params;
        // Adaptive sync is not asked for: the interval is 1 or 0 as the game says.
        SDL_GL_SetSwapInterval(params.interval == PresentInterval::VerticalBlank ? 1 : 0);
        // Also sets the viewport to the whole target, so a viewport from before the reset does not
        // carry over.
        setRenderTarget(nullptr);
        return true;
    }

    void beginScene() override {}
    // Hands the queued commands to the driver without waiting for them to finish.
    void endScene() override { glFlush(); }

    // Copies the back buffer to the window, scaled to fit, and swaps. It returns false without a
    // window or when GL reports an error.
    [[nodiscard]] bool present() override {
        SDL_Window* window = win::mainSdlWindow();
        if (window == nullptr) {
            return false;
        }
        // The blit reads the whole back buffer, so clears still waiting must be made now; a frame
        // that was only cleared would otherwise show old pixels.
        flushClear(m_backBuffer);
        int dw = 0;
        int dh = 0;
        SDL_GL_GetDrawableSize(window, &dw, &dh);
        const int sw = static_cast<int>(m_params.backBufferWidth);
        const int sh = static_cast<int>(m_params.backBufferHeight);
        // Fit the screen into the drawable, keeping its shape; exact when they agree.
        int w = dw;
        // Tries the full width first and falls back to the full height when that is too tall. A
        // 640x480 screen in a 1920x1080 drawable gives h = 1440, which is over 1080, so h = 1080
        // and w = 1080 * 640 / 480 = 1440. That leaves x = (1920 - 1440) / 2 = 240 and y = 0.
        int h = dw * sh / sw;
        if (h > dh) {
            h = dh;
            w = dh * sw / sh;
        }
        int x = (dw - w) / 2;
        int y = (dh - h) / 2;
        // Both glClear and the blit obey the scissor test, and the last draw left it on with its
        // own viewport.
        setScissor(false);
        bindDrawFramebuffer(0);
        // The picture leaves bars at the sides or above and below. The whole window is painted
        // black first, since its contents after a swap are not defined.
        if (w != dw || h != dh) {
            setClearColour({0.0f, 0.0f, 0.0f, 1.0f});
            glClear(GL_COLOR_BUFFER_BIT);
        }
        bindReadFramebuffer(m_backBuffer.framebuffer);
        // At a whole multiple each pixel becomes an even block, so nearest keeps it sharp. Going
        // from 640x480 to 1280x960 is exact, while 1440x1080 is not (1440 % 640 = 160) and is
        // smoothed.
        bool exact = (w % sw == 0) && (h % sh == 0);
        // Row 0 of the back buffer is the top of the screen: the one flip happens here.
        glBlitFramebuffer(0, 0, sw, sh, x, y + h, x + w, y, GL_COLOR_BUFFER_BIT,
                          exact ? GL_NEAREST : GL_LINEAR);
        SDL_GL_SwapWindow(window);
        return glGetError() == GL_NO_ERROR;
    }

    // Times real swaps to learn whether the display holds them back. It paints the window black
    // meanwhile, leaves the back buffer alone, and takes as long as the swaps do. Without a
    // window, or when vertical blank was not asked for, it returns false without swapping.
    [[nodiscard]] bool probeSwapsBlock() override {
        SDL_Window* window = win::mainSdlWindow();
        if (window == nullptr || m_params.interval != PresentInterval::VerticalBlank) {
            return false;
        }
        // Twenty swaps waiting for the display take a third of a second at 60 Hz; when they
        // take under a fifth, the swaps do not wait for anything.
        constexpr int kSwaps = 20;
        bindFramebuffer(0);
        setScissor(false);
        setClearColour({0.0f, 0.0f, 0.0f, 1.0f});
        auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kSwaps; ++i) {
            glClear(GL_COLOR_BUFFER_BIT);
            SDL_GL_SwapWindow(window);
        }
        // Swaps may be queued and return early; waiting for them to complete brings that work into
        // the measured time.
        glFinish();
        double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // The limit comes to 10 ms a swap over the twenty, against 16.7 ms at 60 Hz.
        return seconds >= 0.2;
    }

    // Returns null for a zero size, one over GL's limit, or when GL cannot make the objects. The
    // caller owns the result.
    [[nodiscard]] std::unique_ptr<Texture> createTexture(uint32_t width, uint32_t height,
                                                         TextureUsage usage) override {
        if (width == 0 || height == 0 || width > m_caps.maxTextureWidth ||
            height > m_caps.maxTextureHeight) {
            return nullptr;
        }
        auto texture = std::make_unique<GlTexture>(width, height, usage);
        const bool made = texture->target.make(width, height, usage == TextureUsage::RenderTarget);
        // Making it bound and cleared what it needed.
        forgetState();
        // The texture's destructor deletes what make managed to create.
        if (!made) {
            return nullptr;
        }
        return texture;
    }

    // Writes tightly packed pixels, four bytes each in red, green, blue, alpha order, into a
    // rectangle of the texture. The rectangle must lie inside the texture and the data must cover
    // it: 2 by 2 pixels need at least 16 bytes. Data beyond that is ignored.
    [[nodiscard]] bool updateTexture(Texture* texture, const Rect& rect,
                                     std::span<const uint8_t> rgba) override {
        if (texture == nullptr || !rectInside(rect, texture->width(), texture->height()) ||
            rgba.size() / 4 < size_t(rect.width) * size_t(rect.height)) {
            return false;
        }
        GlTarget& t = static_cast<GlTexture*>(texture)->target;
        // A clear waiting on this texture was asked for before the upload. Made later, it would
        // wipe out the new pixels.
        flushClear(t);
        bindTexture(t.texture);
        // Rows are a multiple of four bytes long, so this alignment adds no padding between them.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        glTexSubImage2D(GL_TEXTURE_2D, 0, rect.x, rect.y, rect.width, rect.height, GL_RGBA,
                        GL_UNSIGNED_BYTE, rgba.data());
        return glGetError() == GL_NO_ERROR;
    }

    // Null selects the back buffer. A texture not made as a render target is ignored and the
    // previous target stays, because it has no framebuffer to draw into. The framebuffer itself is
    // bound at the next draw or clear.
    void setRenderTarget(Texture* target) override {
        if (target != nullptr && !target->isRenderTarget()) {
            return;
        }
        // The target is stored first, so that the viewport on the next line takes its size from
        // the new target.
        m_target = target;
        setViewport({0, 0, targetWidth(), targetHeight(), 0.0f, 1.0f});
    }

    // GL's viewport follows at the next draw.
    void setViewport(const Viewport& viewport) override { m_viewport = viewport; }

    // Normally just notes the clear on the current target. Colour and depth are tracked apart, so
    // a later draw can make or drop one without the other.
    void clear(const Rect* rect, uint32_t flags, uint32_t argb, float z) override {
        Rect area = clearArea(rect);
        // Bits other than colour and depth are dropped, and a call left with none does nothing.
        flags &= CLEAR_COLOUR | CLEAR_DEPTH;
        if (area.width == 0 || flags == 0) {
            return;
        }
        GlTarget& t = currentTarget();
        // Waiting clears were asked for earlier, so they go first and this one lands on top of
        // them.
        if (m_asAsked) {
            flushClear(t);
            clearNow(t, &area, flags, argb, z);
            return;
        }
        // A waiting clear that the new one does not wholly cover is made first.
        if ((flags & CLEAR_COLOUR) != 0) {
            // With a clear of 0, 0, 640, 480 waiting, a new one of 100, 100, 50, 50 does not
            // contain it, so the large one is made and the small one then waits. The other way
            // round, the large one simply takes the small one's place, because none of the small
            // one's pixels would survive.
            if (t.colourPending && !contains(area, t.colourRect)) {
                flushColour(t);
            }
            t.colourPending = true;
            t.colourRect = area;
            t.colourArgb = argb;
        }
        if ((flags & CLEAR_DEPTH) != 0) {
            // The same rule as for colour, with the depth's own rectangle.
            if (t.depthPending && !contains(area, t.depthRect)) {
                flushDepth(t);
            }
            t.depthPending = true;
            t.depthRect = area;
            t.depthZ = z;
        }
    }

    // Only stage 0 exists here, and other stages are ignored. The pointer is kept and not owned,
    // so the texture must live as long as it is set and draws are made.
    void setTexture(uint32_t stage, Texture* texture) override {
        if (stage == 0) {
            m_texture0 = texture;
        }
    }

    // Copies a rectangle of the back buffer into a render target. Both store their top row first,
    // so nothing is flipped. Rectangles of different sizes are scaled by picking the nearest
    // pixel.
    [[nodiscard]] bool copyBackBufferRect(const Rect& src, Texture* dest,
                                          const Rect& destRect) override {
        if (dest == nullptr || !dest->isRenderTarget() ||
            !rectInside(src, m_params.backBufferWidth, m_params.backBufferHeight) ||
            !rectInside(destRect, dest->width(), dest->height())) {
            return false;
        }
        GlTarget& to = static_cast<GlTexture*>(dest)->target;
        // Both ends need it: the source so that the copy sees its cleared pixels, the destination
        // so that a clear asked for earlier does not land on top of the copy later.
        flushClear(m_backBuffer);
        flushClear(to);
        // The scissor would cut the blit to the viewport of the last draw.
        setScissor(false);
        bindReadFramebuffer(m_backBuffer.framebuffer);
        bindDrawFramebuffer(to.framebuffer);
        glBlitFramebuffer(src.x, src.y, src.x + src.width, src.y + src.height, destRect.x,
                          destRect.y, destRect.x + destRect.width, destRect.y + destRect.height,
                          GL_COLOR_BUFFER_BIT, GL_NEAREST);
        return glGetError() == GL_NO_ERROR;
    }

    // Reads a whole target into the image, blue first in each pixel; null means the back buffer.
    // allocateReadBack prepares the image and may refuse the request.
    [[nodiscard]] bool readTarget(Texture* target, PixelImage* out) override {
        if (!allocateReadBack(target, out)) {
            return false;
        }
        GlTarget& t = target != nullptr ? static_cast<GlTexture*>(target)->target : m_backBuffer;
        flushClear(t);
        bindReadFramebuffer(t.framebuffer);
        // Rows of four-byte pixels come out without padding.
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        // GL's first row is its y = 0, which is the top of every target here.
        glReadPixels(0, 0, static_cast<GLsizei>(out->width), static_cast<GLsizei>(out->height),
                     GL_BGRA, GL_UNSIGNED_BYTE, out->pixels.get());
        return glGetError() == GL_NO_ERROR;
    }

    // Makes a buffer that is filled once and only read afterwards. Data that is empty or not a
    // whole number of vertices is refused: with 28 bytes a vertex, 56 bytes make two and 60 give
    // null.
    [[nodiscard]] std::unique_ptr<VertexBuffer>
    createVertexBuffer(VertexFormat format, std::span<const uint8_t> vertices) override {
        const uint32_t stride = vertexStride(format);
        if (stride == 0 || vertices.empty() || vertices.size() % stride != 0) {
            return nullptr;
        }
        auto buffer = std::make_unique<GlVertexBuffer>(
            format, static_cast<uint32_t>(vertices.size() / stride));
        glGenBuffers(1, &buffer->buffer);
        // The name may be one a deleted buffer had, which the cache would take as bound.
        m_cache.arrayBuffer.known = false;
        m_cache.attributes.known = false;
        bindArrayBuffer(buffer->buffer);
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size()), vertices.data(),
                     GL_STATIC_DRAW);
        // Returning here destroys the wrapper, which deletes the GL buffer with it.
        if (glGetError() != GL_NO_ERROR) {
            return nullptr;
        }
        return buffer;
    }

    // Draws vertices from the caller's memory by way of the stream buffer. The data is copied
    // before the call returns, so the caller may reuse it at once.
    void drawPrimitiveUp(PrimitiveType type, uint32_t count, std::span<const uint8_t> vertices,
                         uint32_t stride) override {
        if (!drawable(type, count, vertices.size(), stride)) {
            return;
        }
        const uint32_t n = primitiveVertexCount(type, count);
        // Worked out from the caller's copy, because the vertices cannot be read back cheaply once
        // they are in the stream buffer. applyStates reads the flag during this draw, and it is
        // put back afterwards so that drawPrimitive uses the filters asked for.
        m_texelPerPixel = texelPerPixel(type, vertices.data(), n);
        const uint32_t first = streamVertices(vertices.data(), size_t{n} * stride, stride);
        drawBound(type, m_streamBuffer, first, n, vertices.data());
        m_texelPerPixel = false;
    }

    // Draws from the buffer set as the stream. Its vertices are not at hand here, so drawBound
    // gets null for them and makes any waiting colour clear before the draw.
    void drawPrimitive(PrimitiveType type, uint32_t startVertex, uint32_t count) override {
        auto* buffer = static_cast<GlVertexBuffer*>(m_stream);
        // A buffer of another format would be read with the wrong layout. The check on startVertex
        // also keeps the unsigned subtraction below from wrapping round.
        if (buffer == nullptr || buffer->format() != m_vertexFormat ||
            startVertex >= buffer->vertexCount()) {
            return;
        }
        const uint32_t stride = vertexStride(m_vertexFormat);
        if (!drawable(type, count, size_t{buffer->vertexCount() - startVertex} * stride, stride)) {
            return;
        }
        drawBound(type, buffer->buffer, startVertex, primitiveVertexCount(type, count), nullptr);
    }

private:
    // Makes what lasts for the life of the device: the stream buffer, the sampler, the white
    // texture and a first program. The context must be current and the vertex array bound.
    [[nodiscard]] bool makeResources() {
        glGenBuffers(1, &m_streamBuffer);
        bindArrayBuffer(m_streamBuffer);
        glBufferData(GL_ARRAY_BUFFER, kStreamBytes, nullptr, GL_STREAM_DRAW);
        m_streamCapacity = kStreamBytes;
        glGenSamplers(1, &m_sampler);
        glActiveTexture(GL_TEXTURE0);
        // A sampler object overrides the filter and wrap settings stored in each texture. One
        // object on unit 0 therefore serves whichever texture is bound, and changing the texture
        // does not mean setting them again.
        glBindSampler(0, m_sampler);
        // States no draw changes: every colour channel is written, culling keeps GL's front.
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glFrontFace(GL_CCW);
        // Stage 0 with no texture reads white.
        const uint8_t white[4] = {255, 255, 255, 255};
        // Bound directly, past the cache, which is why forgetState follows.
        glGenTextures(1, &m_white);
        glBindTexture(GL_TEXTURE_2D, m_white);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, white);
        forgetState();
        // The program most sprites use is made at once: a failure to link shows here.
        return programFor(ProgramKey{1, 0, 0, 3, 2, 0, 3, 2, 0, 0, 0}) != nullptr &&
               glGetError() == GL_NO_ERROR;
    }

    // The variant for the key, compiled on first use; null when it does not build.
    GlProgram* programFor(const ProgramKey& key) {
        // Runs of draws with the same states end here, without a search.
        if (m_lastProgram != nullptr && m_lastProgram->key == key) {
            return m_lastProgram;
        }
        for (const auto& p : m_programs) {
            if (p->key == key) {
                // The list holds pointers to separately allocated programs, so the address kept in
                // m_lastProgram stays good when the vector grows.
                return m_lastProgram = p.get();
            }
        }
        const std::string vsSource = programSource(key, kVertexShader);
        const std::string fsSource = programSource(key, kFragmentShader);
        GLuint vs = compileShader(GL_VERTEX_SHADER, vsSource.c_str());
        GLuint fs = compileShader(GL_FRAGMENT_SHADER, fsSource.c_str());
        if (vs == 0 || fs == 0) {
            return nullptr;
        }
        auto p = std::make_unique<GlProgram>();
        p->key = key;
        p->program = glCreateProgram();
        glAttachShader(p->program, vs);
        glAttachShader(p->program, fs);
        glLinkProgram(p->program);
        // A deleted shader stays alive as long as a program has it attached, so it goes away
        // together with the program.
        glDeleteShader(vs);
        glDeleteShader(fs);
        GLint ok = 0;
        glGetProgramiv(p->program, GL_LINK_STATUS, &ok);
        if (ok == 0) {
            os::reportError("gfx: the drawing program does not link");
            return nullptr;
        }
        static constexpr const char* kNames[GlProgram::kUniformCount] = {
            "u_targetSize", "u_viewportSize", "u_worldView", "u_projection", "u_texMatrix",
            "u_fogStart",   "u_fogEnd",       "u_factor",    "u_alphaRef",   "u_fogColour"};
        for (int32_t i = 0; i < GlProgram::kUniformCount; ++i) {
            p->locations[i] = glGetUniformLocation(p->program, kNames[i]);
        }
        // glUniform1i acts on the program in use, so the switch comes first. The texture unit does
        // not change afterwards, so this uniform is left out of the cached ones.
        useProgram(p->program);
        glUniform1i(glGetUniformLocation(p->program, "u_texture"), 0);
        m_programs.push_back(std::move(p));
        return m_lastProgram = m_programs.back().get();
    }

    // Sends a uniform when the program uses it and its value changed.
    void setUniform(GlProgram& p, int32_t u, const float* v) {
        // The program must already be in use, because the glUniform calls act on the current one.
        // The pointer must give as many floats as kComponents lists for the uniform.
        const GLint at = p.locations[u];
        if (at < 0) {
            return;
        }
        // The unused tail is zero each time, so comparing all 16 floats is the same as comparing
        // the ones that count.
        std::array<float, 16> value{};
        const int32_t n = GlProgram::kComponents[u];
        std::memcpy(value.data(), v, sizeof(float) * static_cast<size_t>(n));
        if (!p.values[u].update(value)) {
            return;
        }
        switch (n) {
        case 1:
            glUniform1f(at, v[0]);
            break;
        case 2:
            glUniform2f(at, v[0], v[1]);
            break;
        case 3:
            glUniform3f(at, v[0], v[1], v[2]);
            break;
        case 4:
            glUniform4f(at, v[0], v[1], v[2], v[3]);
            break;
        default:
            // The matrix is sent row by row without transposing, and GL reads those rows as
            // columns. The shader's matrix * vector then equals the row vector times matrix of the
            // Matrix type.
            glUniformMatrix4fv(at, 1, GL_FALSE, v);
            break;
        }
    }

    // Everything GL holds is unknown again (after code that sets GL state by itself).
    void forgetState() { m_cache = GlStateCache{}; }

    void useProgram(GLuint program) {
        if (m_cache.program.update(program)) {
            glUseProgram(program);
        }
    }
    void setCap(Cached<bool>& cached, GLenum cap, bool on) {
        if (cached.update(on)) {
            on ? glEnable(cap) : glDisable(cap);
        }
    }
    void setScissor(bool on) { setCap(m_cache.scissor, GL_SCISSOR_TEST, on); }
    void setScissorRect(GLint x, GLint y, GLsizei w, GLsizei h) {
        if (m_cache.scissorRect.update({x, y, w, h})) {
            glScissor(x, y, w, h);
        }
    }
    // The rectangle and the depth range are compared apart, as GL sets them with separate calls.
    void setViewportGl(GLint x, GLint y, GLsizei w, GLsizei h, float minZ, float maxZ) {
        if (m_cache.viewport.update({x, y, w, h})) {
            glViewport(x, y, w, h);
        }
        if (m_cache.depthRange.update({minZ, maxZ})) {
            glDepthRange(minZ, maxZ);
        }
    }
    void setDepthMask(bool on) {
        if (m_cache.depthMask.update(on)) {
            glDepthMask(on ? GL_TRUE : GL_FALSE);
        }
    }
    void setClearColour(const std::array<float, 4>& c) {
        if (m_cache.clearColour.update(c)) {
            glClearColor(c[0], c[1], c[2], c[3]);
        }
    }
    void bindTexture(GLuint texture) {
        if (m_cache.texture.update(texture)) {
            glBindTexture(GL_TEXTURE_2D, texture);
        }
    }
    void bindArrayBuffer(GLuint buffer) {
        if (m_cache.arrayBuffer.update(buffer)) {
            glBindBuffer(GL_ARRAY_BUFFER, buffer);
        }
    }
    void bindDrawFramebuffer(GLuint fb) {
        if (m_cache.drawFramebuffer.update(fb)) {
            glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fb);
        }
    }
    void bindReadFramebuffer(GLuint fb) {
        if (m_cache.readFramebuffer.update(fb)) {
            glBindFramebuffer(GL_READ_FRAMEBUFFER, fb);
        }
    }
    void bindFramebuffer(GLuint fb) {
        // Both entries are updated before either is tested; joining the two calls with && would
        // skip the second and leave the read binding out of date. A single call serves when both
        // change.
        const bool draw = m_cache.drawFramebuffer.update(fb);
        const bool read = m_cache.readFramebuffer.update(fb);
        if (draw && read) {
            glBindFramebuffer(GL_FRAMEBUFFER, fb);
        } else if (draw) {
            glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fb);
        } else if (read) {
            glBindFramebuffer(GL_READ_FRAMEBUFFER, fb);
        }
    }

    [[nodiscard]] GlTarget& currentTarget() {
        return m_target != nullptr ? static_cast<GlTexture*>(m_target)->target : m_backBuffer;
    }

    // Clears at once, within the area or over the whole target. A colour or depth not named by the
    // flags is ignored. The framebuffer, scissor and depth mask are left changed, so a draw has to
    // set its own states after this.
    void clearNow(GlTarget& t, const Rect* area, uint32_t flags, uint32_t argb, float z) {
        bindDrawFramebuffer(t.framebuffer);
        // A clear of the whole target runs with the scissor off, and its rectangle is not sent.
        if (area != nullptr && !coversWholeTarget(t, *area)) {
            setScissor(true);
            setScissorRect(area->x, area->y, area->width, area->height);
        } else {
            setScissor(false);
        }
        GLbitfield bits = 0;
        if ((flags & CLEAR_COLOUR) != 0) {
            float c[4];
            argbToFloats(argb, c);
            setClearColour({c[0], c[1], c[2], c[3]});
            bits |= GL_COLOR_BUFFER_BIT;
        }
        if ((flags & CLEAR_DEPTH) != 0) {
            // Clearing depth ignores the write mask, as on the device the game was made for.
            setDepthMask(true);
            if (m_cache.clearDepth.update(z)) {
                glClearDepth(z);
            }
            bits |= GL_DEPTH_BUFFER_BIT;
        }
        glClear(bits);
    }

    // Edges that coincide count as inside, so a rectangle contains itself, and a repeated clear
    // replaces the one before it.
    static bool contains(const Rect& outer, const Rect& inner) {
        return outer.x <= inner.x && outer.y <= inner.y &&
               outer.x + outer.width >= inner.x + inner.width &&
               outer.y + outer.height >= inner.y + inner.height;
    }
    static bool coversWholeTarget(const GlTarget& t, const Rect& r) {
        // Sums are taken in 64 bits, so a rectangle reaching far beyond the target does not
        // overflow.
        return r.x <= 0 && r.y <= 0 && int64_t{r.x} + r.width >= int64_t{t.width} &&
               int64_t{r.y} + r.height >= int64_t{t.height};
    }
    static bool sameRect(const Rect& a, const Rect& b) {
        return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
    }

    // Makes the waiting clears of a target, colour and depth of one rectangle in one call.
    void makePending(GlTarget& t, bool colour, bool depth) {
        // Asking for a clear that is not waiting comes to nothing, so the flush functions can be
        // called without a test.
        colour = colour && t.colourPending;
        depth = depth && t.depthPending;
        // The other one of the same rectangle goes along: one call either way.
        const bool together =
            t.colourPending && t.depthPending && sameRect(t.colourRect, t.depthRect);
        // Asking for the colour alone, when colour and depth both wait for the same rectangle,
        // makes both. With different rectangles the depth goes on waiting.
        if ((colour || depth) && together) {
            colour = true;
            depth = true;
        }
        if (colour && depth && together) {
            clearNow(t, &t.colourRect, CLEAR_COLOUR | CLEAR_DEPTH, t.colourArgb, t.depthZ);
        } else {
            if (colour) {
                clearNow(t, &t.colourRect, CLEAR_COLOUR, t.colourArgb, 1.0f);
            }
            if (depth) {
                clearNow(t, &t.depthRect, CLEAR_DEPTH, 0, t.depthZ);
            }
        }
        // A part that was made is no longer waiting; the other keeps its flag.
        t.colourPending = t.colourPending && !colour;
        t.depthPending = t.depthPending && !depth;
    }
    // Before the target's colours are read or drawn over.
    void flushColour(GlTarget& t) { makePending(t, true, false); }
    // Before a draw tests or writes the target's depth.
    void flushDepth(GlTarget& t) { makePending(t, false, true); }
    // Before the target is read whole.
    void flushClear(GlTarget& t) { makePending(t, true, true); }

    // Copies the vertices into the stream buffer, where no draw still reads; the index of the
    // first one there. The buffer is renewed only when full.
    uint32_t streamVertices(const uint8_t* data, size_t bytes, uint32_t stride) {
        bindArrayBuffer(m_streamBuffer);
        // Rounds up to a whole number of vertices, since a draw names its start by vertex index
        // and not by byte. With 100 bytes used and a stride of 28, (100 + 27) / 28 * 28 = 112,
        // which is index 4. The attribute pointers can then stay at the start of the buffer.
        size_t at = (m_streamUsed + stride - 1) / stride * stride;
        if (at + bytes > static_cast<size_t>(m_streamCapacity)) {
            // Asking for fresh storage lets the driver keep the old one for draws still in flight,
            // while writing starts again at 0. The size grows to fit a batch larger than the
            // buffer and never shrinks.
            m_streamCapacity = std::max<GLsizeiptr>(m_streamCapacity, GLsizeiptr(bytes));
            glBufferData(GL_ARRAY_BUFFER, m_streamCapacity, nullptr, GL_STREAM_DRAW);
            at = 0;
        }
        // The unsynchronised flag tells GL not to wait for earlier draws. That holds only because
        // the write position moves forward until the storage is renewed, so no queued draw reads
        // this range.
        void* to = glMapBufferRange(GL_ARRAY_BUFFER, GLintptr(at), GLsizeiptr(bytes),
                                    GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_RANGE_BIT |
                                        GL_MAP_UNSYNCHRONIZED_BIT);
        if (to != nullptr) {
            std::memcpy(to, data, bytes);
            glUnmapBuffer(GL_ARRAY_BUFFER);
        }
        m_streamUsed = at + bytes;
        return static_cast<uint32_t>(at / stride);
    }

    // Attributes of the buffer as the vertex format lays them out.
    void bindAttributes(GLuint buffer) {
        // GL notes the buffer with each attribute when its pointer is set. If the pair is
        // unchanged the pointers still hold, even when another array buffer has been bound since.
        if (!m_cache.attributes.update({buffer, m_vertexFormat})) {
            return;
        }
        bindArrayBuffer(buffer);
        const auto s = static_cast<GLsizei>(vertexStride(m_vertexFormat));
        auto at = [](uintptr_t offset) { return reinterpret_cast<const void*>(offset); };
        const bool screen = m_vertexFormat == VertexFormat::ScreenColourTex ||
                            m_vertexFormat == VertexFormat::ScreenColour;
        const bool colour = m_vertexFormat != VertexFormat::WorldTex;
        const bool uv = m_vertexFormat != VertexFormat::ScreenColour;
        // The position takes four floats, 16 bytes, in screen formats and three, 12 bytes, in
        // world formats. The colour takes four more where there is one, so a screen vertex with
        // both has its texture coordinates at byte 20 and a world vertex without colour has them
        // at 12.
        const uintptr_t colourAt = screen ? 16 : 12;
        const uintptr_t uvAt = colour ? colourAt + 4 : colourAt;
        glEnableVertexAttribArray(0);
        glVertexAttribPointer(0, screen ? 4 : 3, GL_FLOAT, GL_FALSE, s, at(0));
        if (colour) {
            glEnableVertexAttribArray(1);
            // GL_BGRA as the size makes GL read blue, green, red, alpha, which is how a 0xAARRGGBB
            // number lies in memory on a little-endian machine. It works only with normalised
            // unsigned bytes.
            glVertexAttribPointer(1, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, s, at(colourAt));
        } else {
            // A vertex without a colour is white.
            glDisableVertexAttribArray(1);
            glVertexAttrib4f(1, 1.0f, 1.0f, 1.0f, 1.0f);
        }
        if (uv) {
            glEnableVertexAttribArray(2);
            glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, s, at(uvAt));
        } else {
            glDisableVertexAttribArray(2);
            glVertexAttrib2f(2, 0.0f, 0.0f);
        }
    }

    // Reduces the render states to what changes the shader's code. Values such as the fog range,
    // the factor or the alpha reference stay uniforms, so changing them needs no new program.
    [[nodiscard]] ProgramKey programKey(bool screen) const {
        const RenderStates& st = m_states;
        ProgramKey k;
        k.screen = screen ? 1 : 0;
        // Screen vertices bring final texture coordinates, so the transform is left out for them.
        // Other vertices get it only when two coordinates are asked for.
        k.texTransform = !screen && st.textureTransformCount == 2 ? 1 : 0;
        // Linear fog reaches transformed vertices only.
        k.fog =
            !screen && st.fog && (st.vertexFog == FogMode::Linear || st.tableFog == FogMode::Linear)
                ? 1
                : 0;
        k.colourOp = static_cast<uint8_t>(st.colourOp);
        k.colourArg1 = static_cast<uint8_t>(st.colourArg1);
        k.colourArg2 = static_cast<uint8_t>(st.colourArg2);
        k.alphaOp = static_cast<uint8_t>(st.alphaOp);
        k.alphaArg1 = static_cast<uint8_t>(st.alphaArg1);
        k.alphaArg2 = static_cast<uint8_t>(st.alphaArg2);
        k.alphaTest = st.alphaTest ? 1 : 0;
        // Set to 0 when the test is off, so states that differ only in an unused comparison share
        // one program.
        k.alphaFunc = st.alphaTest ? static_cast<uint8_t>(st.alphaFunc) : 0;
        return k;
    }

    // Called after useProgram, with the program that is now in use. Uniforms a variant dropped
    // have no location, and setUniform passes over them.
    void applyUniforms(GlProgram& p, bool screen) {
        const RenderStates& st = m_states;
        const float size[2] = {static_cast<float>(targetWidth()),
                               static_cast<float>(targetHeight())};
        setUniform(p, GlProgram::U_TARGET_SIZE, size);
        if (!screen) {
            // The vertex shader divides by this size to shift by half a pixel: 640 pixels span 2
            // units of clip space, so 1 / 640 is half of one. An empty viewport counts as 1 to
            // avoid dividing by zero.
            const float vp[2] = {static_cast<float>(std::max<uint32_t>(m_viewport.width, 1)),
                                 static_cast<float>(std::max<uint32_t>(m_viewport.height, 1))};
            setUniform(p, GlProgram::U_VIEWPORT_SIZE, vp);
            const Matrix worldView =
                multiply(transform(TransformKind::World), transform(TransformKind::View));
            setUniform(p, GlProgram::U_WORLD_VIEW, &worldView.m[0][0]);
            setUniform(p, GlProgram::U_PROJECTION, &transform(TransformKind::Projection).m[0][0]);
            setUniform(p, GlProgram::U_TEX_MATRIX, &transform(TransformKind::Texture0).m[0][0]);
            // Fog falls linearly with the depth seen from the eye: with a start of 100 and an end
            // of 200, a vertex at 150 gets (200 - 150) / 100 = 0.5.
            setUniform(p, GlProgram::U_FOG_START, &st.fogStart);
            setUniform(p, GlProgram::U_FOG_END, &st.fogEnd);
            float fog[4];
            argbToFloats(st.fogColour, fog);
            // Four floats are ready, but the uniform takes three, so alpha is not sent.
            setUniform(p, GlProgram::U_FOG_COLOUR, fog);
        }
        float factor[4];
        argbToFloats(st.textureFactor, factor);
        setUniform(p, GlProgram::U_FACTOR, factor);
        // Left on the scale of 0 to 255, to which the fragment shader brings the pixel's alpha.
        const float ref = static_cast<float>(st.alphaRef);
        setUniform(p, GlProgram::U_ALPHA_REF, &ref);
    }

    // True when blending comes to source * 1 + destination * 0, for colour and for alpha. Without
    // separate alpha blending the alpha follows the colour's factors. Whether blending is on at
    // all is for the caller to check.
    static bool replacesTarget(const RenderStates& st) {
        const bool colour = st.srcBlend == BlendFactor::One && st.destBlend == BlendFactor::Zero &&
                            st.blendOp == BlendOp::Add;
        const bool alpha = !st.separateAlphaBlend || (st.srcBlendAlpha == BlendFactor::One &&
                                                      st.destBlendAlpha == BlendFactor::Zero &&
                                                      st.blendOpAlpha == BlendOp::Add);
        return colour && alpha;
    }

    // Sends the render states that GL keeps outside the program. It has to follow the waiting
    // clears, which alter the scissor and the depth mask.
    void applyStates(bool screen) {
        const RenderStates& st = m_states;
        if (screen) {
            // Screen vertices are placed against the whole target and carry their own depth, so
            // the viewport's origin and depth range must not move them. The scissor below still
            // cuts them to the viewport.
            setViewportGl(0, 0, static_cast<GLsizei>(targetWidth()),
                          static_cast<GLsizei>(targetHeight()), 0.0f, 1.0f);
        } else {
            // The y goes in without flipping, because row 0 of a target is its top.
            setViewportGl(static_cast<GLint>(m_viewport.x), static_cast<GLint>(m_viewport.y),
                          static_cast<GLsizei>(m_viewport.width),
                          static_cast<GLsizei>(m_viewport.height), m_viewport.minZ,
                          m_viewport.maxZ);
        }
        bindTexture(m_texture0 != nullptr ? static_cast<GlTexture*>(m_texture0)->target.texture
                                          : m_white);
        // Each pixel centre on a texel centre: every filter reads that texel alone, and the
        // nearest one reads it soonest.
        const GLint minFilter = m_texelPerPixel ? GL_NEAREST : GLint(glFilter(st.minFilter));
        const GLint magFilter = m_texelPerPixel ? GL_NEAREST : GLint(glFilter(st.magFilter));
        if (m_cache.sampler.update({minFilter, magFilter,
                                    static_cast<GLint>(glAddress(st.addressU)),
                                    static_cast<GLint>(glAddress(st.addressV))})) {
            const auto& v = m_cache.sampler.value;
            glSamplerParameteri(m_sampler, GL_TEXTURE_MIN_FILTER, v[0]);
            glSamplerParameteri(m_sampler, GL_TEXTURE_MAG_FILTER, v[1]);
            glSamplerParameteri(m_sampler, GL_TEXTURE_WRAP_S, v[2]);
            glSamplerParameteri(m_sampler, GL_TEXTURE_WRAP_T, v[3]);
        }
        // Drawing stays inside the viewport.
        setScissor(true);
        setScissorRect(static_cast<GLint>(m_viewport.x), static_cast<GLint>(m_viewport.y),
                       static_cast<GLsizei>(m_viewport.width),
                       static_cast<GLsizei>(m_viewport.height));
        // A blend that only replaces the target needs no read of it (a copy between surfaces).
        const bool blend = st.blend && !replacesTarget(st);
        // While blending is off, the factors and equation are not sent. The cache goes on
        // describing what GL holds, so they are compared properly when blending returns.
        setCap(m_cache.blend, GL_BLEND, blend);
        if (blend) {
            const bool sep = st.separateAlphaBlend;
            if (m_cache.blendFunc.update({glBlendFactor(st.srcBlend), glBlendFactor(st.destBlend),
                                          glBlendFactor(sep ? st.srcBlendAlpha : st.srcBlend),
                                          glBlendFactor(sep ? st.destBlendAlpha : st.destBlend)})) {
                const auto& f = m_cache.blendFunc.value;
                glBlendFuncSeparate(f[0], f[1], f[2], f[3]);
            }
            if (m_cache.blendEquation.update(
                    {glBlendOp(st.blendOp), glBlendOp(sep ? st.blendOpAlpha : st.blendOp)})) {
                glBlendEquationSeparate(m_cache.blendEquation.value[0],
                                        m_cache.blendEquation.value[1]);
            }
        }
        // A test that always passes and writes nothing is no test: leaving it off spares the
        // rasteriser the depth buffer.
        const bool depthTest =
            st.depthTest && (st.depthFunc != CompareFunc::Always || st.depthWrite);
        // GL writes no depth while the test is disabled, so a draw that always passes but writes
        // depth needs it on. drawBound uses the same condition to decide on a waiting depth clear,
        // and the two must stay alike.
        setCap(m_cache.depthTest, GL_DEPTH_TEST, depthTest);
        if (depthTest && m_cache.depthFunc.update(glCompare(st.depthFunc))) {
            glDepthFunc(m_cache.depthFunc.value);
        }
        setDepthMask(st.depthWrite);
        // Rows run top-down here, so the winding the game culls is GL's back face.
        setCap(m_cache.cull, GL_CULL_FACE, st.cull != CullMode::None);
        if (st.cull != CullMode::None &&
            m_cache.cullFace.update(st.cull == CullMode::CounterClockwise ? GL_BACK : GL_FRONT)) {
            glCullFace(m_cache.cullFace.value);
        }
    }

    // Whether the draw sets every pixel of the rectangle to what it draws, whatever the pixel
    // held: a screen quad over it (two triangles of its corners), drawn with no test that could
    // leave a pixel and a blend that only replaces. Only the caller's vertices are looked at.
    [[nodiscard]] bool replacesRect(PrimitiveType type, const uint8_t* vertices, uint32_t count,
                                    const Rect& r) const {
        const RenderStates& st = m_states;
        const bool screen = m_vertexFormat == VertexFormat::ScreenColourTex ||
                            m_vertexFormat == VertexFormat::ScreenColour;
        // Each of these could leave a pixel of the rectangle as it was or let its old value show
        // through. Null vertices mean a draw from a vertex buffer, for which the answer is no.
        if (vertices == nullptr || !screen || st.alphaTest || (st.blend && !replacesTarget(st)) ||
            (st.depthTest && st.depthFunc != CompareFunc::Always) || st.cull != CullMode::None) {
            return false;
        }
        // Drawing stays inside the viewport.
        const Rect view{static_cast<int32_t>(m_viewport.x), static_cast<int32_t>(m_viewport.y),
                        static_cast<int32_t>(m_viewport.width),
                        static_cast<int32_t>(m_viewport.height)};
        // A part of the rectangle outside the viewport would be cut off by the scissor and keep
        // its old pixels.
        if (!contains(view, r)) {
            return false;
        }
        const uint32_t stride = vertexStride(m_vertexFormat);
        // Two triangles, by their six vertices.
        auto trianglesCover = [&](const uint8_t* const(&tri)[6]) {
            float p[6][3];
            for (int i = 0; i < 6; ++i) {
                // Copies x, y and z. Going through memcpy puts no demand on the alignment of the
                // caller's bytes.
                std::memcpy(p[i], tri[i], sizeof p[i]);
            }
            float x0 = p[0][0];
            float x1 = p[0][0];
            float y0 = p[0][1];
            float y1 = p[0][1];
            for (const auto& q : p) {
                x0 = std::min(x0, q[0]);
                x1 = std::max(x1, q[0]);
                y0 = std::min(y0, q[1]);
                y1 = std::max(y1, q[1]);
            }
            // Pixel centres lie on whole numbers; a margin keeps them off the edges.
            constexpr float kMargin = 1.0f / 64.0f;
            // For a rectangle 640 wide at x = 0, the pixel centres run from 0 to 639. A quad from
            // -0.5 to 639.5 passes. One from 0 to 640 is refused, because the first centre lies
            // right on its edge.
            if (!(x0 < float(r.x) - kMargin && x1 > float(r.x + r.width - 1) + kMargin &&
                  y0 < float(r.y) - kMargin && y1 > float(r.y + r.height - 1) + kMargin)) {
                return false;
            }
            // Each triangle three different corners, the two leaving out opposite ones.
            int corner[6];
            for (int i = 0; i < 6; ++i) {
                const float* q = p[i];
                // A vertex must sit on a corner of the bounding box, with a depth that is not
                // clipped. Exact comparison works because the bounds were taken from these same
                // numbers. The depth test is written as a negation so that a NaN is refused too.
                if ((q[0] != x0 && q[0] != x1) || (q[1] != y0 && q[1] != y1) ||
                    !(q[2] >= 0.0f && q[2] <= 1.0f)) {
                    return false;
                }
                // Numbers the corners 0 to 3, adding 1 for the right side and 2 for the bottom.
                corner[i] = (q[0] == x1 ? 1 : 0) + (q[1] == y1 ? 2 : 0);
            }
            int left[2];
            for (int t = 0; t < 2; ++t) {
                const int* c = corner + 3 * t;
                if (c[0] == c[1] || c[1] == c[2] || c[0] == c[2]) {
                    return false;
                }
                // The four numbers add up to 6, so taking away the three in use leaves the missing
                // one.
                left[t] = 6 - c[0] - c[1] - c[2];
            }
            // Opposite corners add up to 3. Triangles 0, 1, 2 and 1, 2, 3 leave out 3 and 0, so
            // they share a diagonal and fill the box. Leaving out 3 and 1 would give 4 and a gap.
            return left[0] + left[1] == 3 && left[0] != left[1];
        };
        auto at = [&](uint32_t i) { return vertices + size_t{i} * stride; };
        if (type == PrimitiveType::TriangleStrip && count == 4) {
            // A strip of four vertices makes the triangles 0, 1, 2 and 1, 2, 3.
            return trianglesCover({at(0), at(1), at(2), at(1), at(2), at(3)});
        }
        if (type != PrimitiveType::TriangleList) {
            return false;
        }
        // A batch of quads: any one of them is enough, as each replaces what it covers.
        for (uint32_t q = 0; q + 6 <= count; q += 6) {
            if (trianglesCover({at(q), at(q + 1), at(q + 2), at(q + 3), at(q + 4), at(q + 5)})) {
                return true;
            }
        }
        return false;
    }

    // Whether every quad of the draw lays its texture on the target one texel a pixel, texel
    // centres on pixel centres: a screen vertex at x reads u = (x + k + 0.5) / width for one
    // whole k (and the same down), with pixel centres on whole x here.
    [[nodiscard]] bool texelPerPixel(PrimitiveType type, const uint8_t* vertices,
                                     uint32_t count) const {
        // Refused where the filters must stay as asked, where there is no texture to measure
        // against, and for shapes that are not plain quads.
        if (m_asAsked || m_vertexFormat != VertexFormat::ScreenColourTex || m_texture0 == nullptr ||
            count == 0 ||
            !(type == PrimitiveType::TriangleList ||
              (type == PrimitiveType::TriangleStrip && count == 4))) {
            return false;
        }
        const auto w = static_cast<float>(m_texture0->width());
        const auto h = static_cast<float>(m_texture0->height());
        const uint32_t stride = vertexStride(m_vertexFormat);
        // Six vertices make a quad in a list and four in a strip. Each quad may have its own
        // offset, so a batch of sprites still qualifies.
        const uint32_t group = type == PrimitiveType::TriangleList ? 6 : 4;
        for (uint32_t q = 0; q + group <= count; q += group) {
            float kx = 0.0f;
            float ky = 0.0f;
            for (uint32_t i = 0; i < group; ++i) {
                float v[7];
                // The seven floats are x, y, z, w, the packed colour, u and v. The colour's slot
                // is copied along but not used as a number.
                std::memcpy(v, vertices + size_t{q + i} * stride, sizeof v);
                // The offset between texel and pixel. For a texture 64 wide on a quad from x = 9.5
                // to 73.5 with u from 0 to 1, it is 0 - 9.5 - 0.5 = -10 on the left and 64 - 73.5
                // - 0.5 = -10 on the right, so the quad qualifies. From 10 to 74 it is -10.5, no
                // whole number, and the answer is no.
                const float ox = v[5] * w - v[0] - 0.5f;
                const float oy = v[6] * h - v[1] - 0.5f;
                if (i == 0) {
                    kx = std::round(ox);
                    ky = std::round(oy);
                }
                // The tolerance of 1/1024 of a texel allows for rounding in u and v. Comparing the
                // other vertices with the first one's offset also rules out scaled, turned or
                // mirrored quads.
                if (std::fabs(ox - kx) > 1.0f / 1024.0f || std::fabs(oy - ky) > 1.0f / 1024.0f) {
                    return false;
                }
            }
        }
        // Vertices left over after the last whole quad were not examined, so they make the answer
        // no.
        return count % group == 0;
    }

    // The common end of both draw calls. cpuVertices points to the vertices when the caller has
    // them in memory and is null otherwise; it serves only to tell whether the draw replaces a
    // waiting clear.
    void drawBound(PrimitiveType type, GLuint buffer, uint32_t first, uint32_t vertices,
                   const uint8_t* cpuVertices) {
        const bool screen = m_vertexFormat == VertexFormat::ScreenColourTex ||
                            m_vertexFormat == VertexFormat::ScreenColour;
        GlProgram* program = programFor(programKey(screen));
        // Without a program nothing is drawn, and the waiting clears are left as they were.
        if (program == nullptr) {
            return;
        }
        // Waiting clears are made before anything reads what they leave: the texture drawn
        // from, the depth a draw tests or writes, and the colours a draw does not wholly
        // replace. They change the bound framebuffer and the states below.
        if (m_texture0 != nullptr) {
            // A texture that is not a render target has nothing waiting, so this costs it only a
            // test.
            flushColour(static_cast<GlTexture*>(m_texture0)->target);
        }
        GlTarget& target = currentTarget();
        if (target.colourPending) {
            if (replacesRect(type, cpuVertices, vertices, target.colourRect)) {
                // The draw overwrites each pixel the clear would have set, so the clear is dropped
                // without being made. A depth clear waiting for the same rectangle is kept and
                // handled next.
                target.colourPending = false;
            } else {
                flushColour(target);
            }
        }
        const RenderStates& st = m_states;
        // A draw that leaves depth alone lets the depth clear go on waiting, perhaps to be
        // replaced by a later one.
        if (st.depthTest && (st.depthFunc != CompareFunc::Always || st.depthWrite)) {
            flushDepth(target);
        }
        bindDrawFramebuffer(target.framebuffer);
        bindAttributes(buffer);
        // In use before applyUniforms, whose calls act on the current program.
        useProgram(program->program);
        applyUniforms(*program, screen);
        applyStates(screen);
        glDrawArrays(glPrimitive(type), static_cast<GLint>(first), static_cast<GLsizei>(vertices));
    }

    bool m_asAsked = false;
    // The draw being made lays one texel on each pixel.
    bool m_texelPerPixel = false;
    SDL_GLContext m_context = nullptr;
    GLuint m_vertexArray = 0;
    std::vector<std::unique_ptr<GlProgram>> m_programs;
    // Points into m_programs, or is null before the first program is made.
    GlProgram* m_lastProgram = nullptr;
    GlStateCache m_cache;
    GLuint m_streamBuffer = 0;
    GLsizeiptr m_streamCapacity = 0;
    // Bytes taken in the stream buffer since its storage was last renewed; the next batch starts
    // here, rounded up to its stride.
    size_t m_streamUsed = 0;
    GLuint m_sampler = 0;
    GLuint m_white = 0;
    GlTarget m_backBuffer;
};

} // namespace

// Returns null when any step of init fails, and destroying the half-made device releases what it
// had created.
std::unique_ptr<Device> createGlDevice(const PresentParams& params) {
    auto device = std::make_unique<GlDevice>();
    if (!device->init(params)) {
        return nullptr;
    }
    return device;
}

void makeDrawnAsAsked(Device* device, bool on) {
    // The cast is valid only for a GlDevice, which the backend tells apart. A null device or
    // another backend is left alone.
    if (device != nullptr && device->backend() == Backend::OpenGL) {
        static_cast<GlDevice*>(device)->setDrawnAsAsked(on);
    }
}

// The window library's devices: OpenGL on the main window, or the headless backend.
std::unique_ptr<Device> createDevice(Backend backend, const PresentParams& params) {
    // Backends other than headless lead to OpenGL, which may return null; the headless device is
    // built directly and needs no window from here.
    if (backend == Backend::Headless) {
        return std::make_unique<HeadlessDevice>(params);
    }
    return createGlDevice(params);
}

} // namespace gfx
