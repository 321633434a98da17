#include "platform/gfx/gl_device.h"

#include <SDL.h>
#include <epoxy/gl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "platform/os/os.h"
#include "platform/window/sdl_window.h"
#include "platform/window/window.h"

namespace gfx {

namespace {

// A colour texture with its framebuffer and depth buffer, so it can be drawn into.
struct GlTarget {
    GLuint texture = 0;
    GLuint framebuffer = 0;
    GLuint depth = 0;

    [[nodiscard]] bool make(uint32_t width, uint32_t height, bool withFramebuffer) {
        glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_2D, texture);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, static_cast<GLsizei>(width),
                     static_cast<GLsizei>(height), 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glBindTexture(GL_TEXTURE_2D, 0);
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
            glDisable(GL_SCISSOR_TEST);
            glClearColor(0, 0, 0, 0);
            glClearDepth(1.0);
            glDepthMask(GL_TRUE);
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        }
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        return complete && glGetError() == GL_NO_ERROR;
    }

    void release() {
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
constexpr const char* kVertexShader = R"(#version 330 core
layout(location = 0) in vec4 a_pos;
layout(location = 1) in vec4 a_colour;
layout(location = 2) in vec2 a_uv;
uniform int u_screen;
uniform vec2 u_targetSize;
uniform vec2 u_viewportSize;
uniform mat4 u_worldView;
uniform mat4 u_projection;
uniform int u_texTransform;
uniform mat4 u_texMatrix;
uniform int u_fog;
uniform float u_fogStart;
uniform float u_fogEnd;
out vec4 v_colour;
out vec2 v_uv;
out float v_fog;
void main() {
    v_colour = a_colour;
    v_fog = 1.0;
    v_uv = a_uv;
    if (u_screen == 1) {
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
    if (u_texTransform == 1) {
        v_uv = (u_texMatrix * vec4(a_uv, 1.0, 0.0)).xy;
    }
    if (u_fog == 1) {
        float range = u_fogEnd - u_fogStart;
        v_fog = range != 0.0 ? clamp((u_fogEnd - eye.z) / range, 0.0, 1.0)
                             : (eye.z < u_fogEnd ? 1.0 : 0.0);
    }
}
)";

constexpr const char* kFragmentShader = R"(#version 330 core
in vec4 v_colour;
in vec2 v_uv;
in float v_fog;
out vec4 o_colour;
uniform sampler2D u_texture;
uniform int u_colourOp;
uniform int u_colourArg1;
uniform int u_colourArg2;
uniform int u_alphaOp;
uniform int u_alphaArg1;
uniform int u_alphaArg2;
uniform vec4 u_factor;
uniform int u_alphaTest;
uniform int u_alphaFunc;
uniform float u_alphaRef;
uniform int u_fog;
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
    vec3 rgb = op(u_colourOp, arg(u_colourArg1, tex), arg(u_colourArg2, tex)).rgb;
    float a = op(u_alphaOp, arg(u_alphaArg1, tex), arg(u_alphaArg2, tex)).a;
    if (u_alphaTest == 1 && !passes(u_alphaFunc, floor(a * 255.0 + 0.5), u_alphaRef)) {
        discard;
    }
    if (u_fog == 1) {
        rgb = mix(u_fogColour, rgb, v_fog);
    }
    o_colour = vec4(rgb, a);
}
)";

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

void argbToFloats(uint32_t argb, float out[4]) {
    out[0] = static_cast<float>((argb >> 16) & 0xff) / 255.0f;
    out[1] = static_cast<float>((argb >> 8) & 0xff) / 255.0f;
    out[2] = static_cast<float>(argb & 0xff) / 255.0f;
    out[3] = static_cast<float>((argb >> 24) & 0xff) / 255.0f;
}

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

class GlTexture final : public Texture {
public:
    GlTexture(uint32_t width, uint32_t height, TextureUsage usage)
        : Texture(width, height, usage) {}
    ~GlTexture() override { target.release(); }

    GlTarget target;
};

class GlDevice final : public Device {
public:
    ~GlDevice() override {
        m_backBuffer.release();
        if (m_program != 0) {
            glDeleteProgram(m_program);
        }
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

    [[nodiscard]] bool init(const PresentParams& params) {
        SDL_Window* window = win::mainSdlWindow();
        if (window == nullptr) {
            os::reportError("gfx: no window");
            return false;
        }
        m_context = SDL_GL_CreateContext(window);
        if (m_context == nullptr) {
            os::reportError("gfx: %s", SDL_GetError());
            return false;
        }
        if (epoxy_gl_version() < 33) {
            os::reportError("gfx: OpenGL 3.3 is needed, %d.%d found", epoxy_gl_version() / 10,
                            epoxy_gl_version() % 10);
            return false;
        }
        GLint maxSize = 0;
        glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
        m_caps.maxTextureWidth = static_cast<uint32_t>(maxSize);
        m_caps.maxTextureHeight = static_cast<uint32_t>(maxSize);
        glGenVertexArrays(1, &m_vertexArray);
        glBindVertexArray(m_vertexArray);
        if (!makeProgram()) {
            return false;
        }
        return reset(params);
    }

    [[nodiscard]] Backend backend() const override { return Backend::OpenGL; }

    [[nodiscard]] bool reset(const PresentParams& params) override {
        if (params.backBufferWidth == 0 || params.backBufferHeight == 0) {
            return false;
        }
        if (m_backBuffer.texture == 0 || params.backBufferWidth != m_params.backBufferWidth ||
            params.backBufferHeight != m_params.backBufferHeight) {
            m_backBuffer.release();
            if (!m_backBuffer.make(params.backBufferWidth, params.backBufferHeight, true)) {
                os::reportError("gfx: back buffer %ux%u cannot be made", params.backBufferWidth,
                                params.backBufferHeight);
                return false;
            }
        }
        m_params = params;
        // Adaptive sync is not asked for: the interval is 1 or 0 as the game says.
        SDL_GL_SetSwapInterval(params.interval == PresentInterval::VerticalBlank ? 1 : 0);
        setRenderTarget(nullptr);
        return true;
    }

    void beginScene() override {}
    void endScene() override { glFlush(); }

    [[nodiscard]] bool present() override {
        SDL_Window* window = win::mainSdlWindow();
        if (window == nullptr) {
            return false;
        }
        int dw = 0;
        int dh = 0;
        SDL_GL_GetDrawableSize(window, &dw, &dh);
        const int sw = static_cast<int>(m_params.backBufferWidth);
        const int sh = static_cast<int>(m_params.backBufferHeight);
        // Fit the screen into the drawable, keeping its shape; exact when they agree.
        int w = dw;
        int h = dw * sh / sw;
        if (h > dh) {
            h = dh;
            w = dh * sw / sh;
        }
        int x = (dw - w) / 2;
        int y = (dh - h) / 2;
        glDisable(GL_SCISSOR_TEST);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        if (w != dw || h != dh) {
            glClearColor(0, 0, 0, 1);
            glClear(GL_COLOR_BUFFER_BIT);
        }
        glBindFramebuffer(GL_READ_FRAMEBUFFER, m_backBuffer.framebuffer);
        bool exact = (w % sw == 0) && (h % sh == 0);
        // Row 0 of the back buffer is the top of the screen: the one flip happens here.
        glBlitFramebuffer(0, 0, sw, sh, x, y + h, x + w, y, GL_COLOR_BUFFER_BIT,
                          exact ? GL_NEAREST : GL_LINEAR);
        SDL_GL_SwapWindow(window);
        glBindFramebuffer(GL_FRAMEBUFFER, currentFramebuffer());
        return glGetError() == GL_NO_ERROR;
    }

    [[nodiscard]] bool probeSwapsBlock() override {
        SDL_Window* window = win::mainSdlWindow();
        if (window == nullptr || m_params.interval != PresentInterval::VerticalBlank) {
            return false;
        }
        // Twenty swaps waiting for the display take a third of a second at 60 Hz; when they
        // take under a fifth, the swaps do not wait for anything.
        constexpr int kSwaps = 20;
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDisable(GL_SCISSOR_TEST);
        glClearColor(0, 0, 0, 1);
        auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kSwaps; ++i) {
            glClear(GL_COLOR_BUFFER_BIT);
            SDL_GL_SwapWindow(window);
        }
        glFinish();
        double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        glBindFramebuffer(GL_FRAMEBUFFER, currentFramebuffer());
        return seconds >= 0.2;
    }

    [[nodiscard]] std::unique_ptr<Texture> createTexture(uint32_t width, uint32_t height,
                                                         TextureUsage usage) override {
        if (width == 0 || height == 0 || width > m_caps.maxTextureWidth ||
            height > m_caps.maxTextureHeight) {
            return nullptr;
        }
        auto texture = std::make_unique<GlTexture>(width, height, usage);
        if (!texture->target.make(width, height, usage == TextureUsage::RenderTarget)) {
            return nullptr;
        }
        glBindFramebuffer(GL_FRAMEBUFFER, currentFramebuffer());
        return texture;
    }

    [[nodiscard]] bool updateTexture(Texture* texture, const Rect& rect,
                                     std::span<const uint8_t> rgba) override {
        if (texture == nullptr || !rectInside(rect, texture->width(), texture->height()) ||
            rgba.size() / 4 < size_t(rect.width) * size_t(rect.height)) {
            return false;
        }
        glBindTexture(GL_TEXTURE_2D, static_cast<GlTexture*>(texture)->target.texture);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        glTexSubImage2D(GL_TEXTURE_2D, 0, rect.x, rect.y, rect.width, rect.height, GL_RGBA,
                        GL_UNSIGNED_BYTE, rgba.data());
        glBindTexture(GL_TEXTURE_2D, 0);
        return glGetError() == GL_NO_ERROR;
    }

    void setRenderTarget(Texture* target) override {
        if (target != nullptr && !target->isRenderTarget()) {
            return;
        }
        m_target = target;
        glBindFramebuffer(GL_FRAMEBUFFER, currentFramebuffer());
        setViewport({0, 0, targetWidth(), targetHeight(), 0.0f, 1.0f});
    }

    void setViewport(const Viewport& viewport) override {
        m_viewport = viewport;
        // Targets are top-down, so the viewport's top-left corner is GL's (x, y).
        glViewport(static_cast<GLint>(viewport.x), static_cast<GLint>(viewport.y),
                   static_cast<GLsizei>(viewport.width), static_cast<GLsizei>(viewport.height));
        glDepthRange(viewport.minZ, viewport.maxZ);
    }

    void clear(const Rect* rect, uint32_t flags, uint32_t argb, float z) override {
        Rect area = clearArea(rect);
        if (area.width == 0 || (flags & (CLEAR_COLOUR | CLEAR_DEPTH)) == 0) {
            return;
        }
        glEnable(GL_SCISSOR_TEST);
        glScissor(area.x, area.y, area.width, area.height);
        GLbitfield bits = 0;
        if ((flags & CLEAR_COLOUR) != 0) {
            glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
            glClearColor(((argb >> 16) & 0xff) / 255.0f, ((argb >> 8) & 0xff) / 255.0f,
                         (argb & 0xff) / 255.0f, ((argb >> 24) & 0xff) / 255.0f);
            bits |= GL_COLOR_BUFFER_BIT;
        }
        if ((flags & CLEAR_DEPTH) != 0) {
            // Clearing depth ignores the write mask, as on the device the game was made for.
            glDepthMask(GL_TRUE);
            glClearDepth(z);
            bits |= GL_DEPTH_BUFFER_BIT;
        }
        glClear(bits);
        glDisable(GL_SCISSOR_TEST);
    }

    void setTexture(uint32_t stage, Texture* texture) override {
        if (stage == 0) {
            m_texture0 = texture;
        }
    }

    [[nodiscard]] bool copyBackBufferRect(const Rect& src, Texture* dest,
                                          const Rect& destRect) override {
        if (dest == nullptr || !dest->isRenderTarget() ||
            !rectInside(src, m_params.backBufferWidth, m_params.backBufferHeight) ||
            !rectInside(destRect, dest->width(), dest->height())) {
            return false;
        }
        auto* to = static_cast<GlTexture*>(dest);
        glDisable(GL_SCISSOR_TEST);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, m_backBuffer.framebuffer);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, to->target.framebuffer);
        glBlitFramebuffer(src.x, src.y, src.x + src.width, src.y + src.height, destRect.x,
                          destRect.y, destRect.x + destRect.width, destRect.y + destRect.height,
                          GL_COLOR_BUFFER_BIT, GL_NEAREST);
        glBindFramebuffer(GL_FRAMEBUFFER, currentFramebuffer());
        return glGetError() == GL_NO_ERROR;
    }

    [[nodiscard]] bool readTarget(Texture* target, PixelImage* out) override {
        if (!allocateReadBack(target, out)) {
            return false;
        }
        GLuint framebuffer = target != nullptr ? static_cast<GlTexture*>(target)->target.framebuffer
                                               : m_backBuffer.framebuffer;
        glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        // GL's first row is its y = 0, which is the top of every target here.
        glReadPixels(0, 0, static_cast<GLsizei>(out->width), static_cast<GLsizei>(out->height),
                     GL_BGRA, GL_UNSIGNED_BYTE, out->pixels.get());
        glBindFramebuffer(GL_FRAMEBUFFER, currentFramebuffer());
        return glGetError() == GL_NO_ERROR;
    }

    [[nodiscard]] std::unique_ptr<VertexBuffer>
    createVertexBuffer(VertexFormat format, std::span<const uint8_t> vertices) override {
        const uint32_t stride = vertexStride(format);
        if (stride == 0 || vertices.empty() || vertices.size() % stride != 0) {
            return nullptr;
        }
        auto buffer = std::make_unique<GlVertexBuffer>(
            format, static_cast<uint32_t>(vertices.size() / stride));
        glGenBuffers(1, &buffer->buffer);
        glBindBuffer(GL_ARRAY_BUFFER, buffer->buffer);
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size()), vertices.data(),
                     GL_STATIC_DRAW);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        if (glGetError() != GL_NO_ERROR) {
            return nullptr;
        }
        return buffer;
    }

    void drawPrimitiveUp(PrimitiveType type, uint32_t count, std::span<const uint8_t> vertices,
                         uint32_t stride) override {
        if (!drawable(type, count, vertices.size(), stride)) {
            return;
        }
        const uint32_t n = primitiveVertexCount(type, count);
        glBindBuffer(GL_ARRAY_BUFFER, m_streamBuffer);
        // A fresh store each draw, so that no draw waits for the one before.
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(size_t{n} * stride), vertices.data(),
                     GL_STREAM_DRAW);
        drawBound(type, 0, n);
    }

    void drawPrimitive(PrimitiveType type, uint32_t startVertex, uint32_t count) override {
        auto* buffer = static_cast<GlVertexBuffer*>(m_stream);
        if (buffer == nullptr || buffer->format() != m_vertexFormat ||
            startVertex >= buffer->vertexCount()) {
            return;
        }
        const uint32_t stride = vertexStride(m_vertexFormat);
        if (!drawable(type, count, size_t{buffer->vertexCount() - startVertex} * stride, stride)) {
            return;
        }
        glBindBuffer(GL_ARRAY_BUFFER, buffer->buffer);
        drawBound(type, startVertex, primitiveVertexCount(type, count));
    }

private:
    [[nodiscard]] bool makeProgram() {
        GLuint vs = compileShader(GL_VERTEX_SHADER, kVertexShader);
        GLuint fs = compileShader(GL_FRAGMENT_SHADER, kFragmentShader);
        if (vs == 0 || fs == 0) {
            return false;
        }
        m_program = glCreateProgram();
        glAttachShader(m_program, vs);
        glAttachShader(m_program, fs);
        glLinkProgram(m_program);
        glDeleteShader(vs);
        glDeleteShader(fs);
        GLint ok = 0;
        glGetProgramiv(m_program, GL_LINK_STATUS, &ok);
        if (ok == 0) {
            os::reportError("gfx: the drawing program does not link");
            return false;
        }
        static constexpr const char* kNames[kUniformCount] = {
            "u_screen",       "u_targetSize", "u_viewportSize", "u_worldView",  "u_projection",
            "u_texTransform", "u_texMatrix",  "u_fog",          "u_fogStart",   "u_fogEnd",
            "u_texture",      "u_colourOp",   "u_colourArg1",   "u_colourArg2", "u_alphaOp",
            "u_alphaArg1",    "u_alphaArg2",  "u_factor",       "u_alphaTest",  "u_alphaFunc",
            "u_alphaRef",     "u_fogColour"};
        for (int32_t i = 0; i < kUniformCount; ++i) {
            m_uniforms[i] = glGetUniformLocation(m_program, kNames[i]);
        }
        glGenBuffers(1, &m_streamBuffer);
        glGenSamplers(1, &m_sampler);
        // Stage 0 with no texture reads white.
        const uint8_t white[4] = {255, 255, 255, 255};
        glGenTextures(1, &m_white);
        glBindTexture(GL_TEXTURE_2D, m_white);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, white);
        glBindTexture(GL_TEXTURE_2D, 0);
        return glGetError() == GL_NO_ERROR;
    }

    enum Uniform : int32_t {
        U_SCREEN,
        U_TARGET_SIZE,
        U_VIEWPORT_SIZE,
        U_WORLD_VIEW,
        U_PROJECTION,
        U_TEX_TRANSFORM,
        U_TEX_MATRIX,
        U_FOG,
        U_FOG_START,
        U_FOG_END,
        U_TEXTURE,
        U_COLOUR_OP,
        U_COLOUR_ARG1,
        U_COLOUR_ARG2,
        U_ALPHA_OP,
        U_ALPHA_ARG1,
        U_ALPHA_ARG2,
        U_FACTOR,
        U_ALPHA_TEST,
        U_ALPHA_FUNC,
        U_ALPHA_REF,
        U_FOG_COLOUR,
        kUniformCount
    };

    // Attributes of the bound buffer as the vertex format lays them out.
    void bindAttributes(uint32_t stride) {
        const auto s = static_cast<GLsizei>(stride);
        auto at = [](uintptr_t offset) { return reinterpret_cast<const void*>(offset); };
        const bool screen = m_vertexFormat == VertexFormat::ScreenColourTex ||
                            m_vertexFormat == VertexFormat::ScreenColour;
        const bool colour = m_vertexFormat != VertexFormat::WorldTex;
        const bool uv = m_vertexFormat != VertexFormat::ScreenColour;
        const uintptr_t colourAt = screen ? 16 : 12;
        const uintptr_t uvAt = colour ? colourAt + 4 : colourAt;
        glEnableVertexAttribArray(0);
        glVertexAttribPointer(0, screen ? 4 : 3, GL_FLOAT, GL_FALSE, s, at(0));
        if (colour) {
            glEnableVertexAttribArray(1);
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

    void applyStates(bool screen) {
        const RenderStates& st = m_states;
        const auto tw = static_cast<float>(targetWidth());
        const auto th = static_cast<float>(targetHeight());
        glUseProgram(m_program);
        glUniform1i(m_uniforms[U_SCREEN], screen ? 1 : 0);
        glUniform2f(m_uniforms[U_TARGET_SIZE], tw, th);
        glUniform2f(m_uniforms[U_VIEWPORT_SIZE],
                    static_cast<float>(std::max<uint32_t>(m_viewport.width, 1)),
                    static_cast<float>(std::max<uint32_t>(m_viewport.height, 1)));
        if (screen) {
            glViewport(0, 0, static_cast<GLsizei>(targetWidth()),
                       static_cast<GLsizei>(targetHeight()));
            glDepthRange(0.0, 1.0);
        } else {
            glViewport(static_cast<GLint>(m_viewport.x), static_cast<GLint>(m_viewport.y),
                       static_cast<GLsizei>(m_viewport.width),
                       static_cast<GLsizei>(m_viewport.height));
            glDepthRange(m_viewport.minZ, m_viewport.maxZ);
            const Matrix worldView =
                multiply(transform(TransformKind::World), transform(TransformKind::View));
            glUniformMatrix4fv(m_uniforms[U_WORLD_VIEW], 1, GL_FALSE, &worldView.m[0][0]);
            glUniformMatrix4fv(m_uniforms[U_PROJECTION], 1, GL_FALSE,
                               &transform(TransformKind::Projection).m[0][0]);
            glUniformMatrix4fv(m_uniforms[U_TEX_MATRIX], 1, GL_FALSE,
                               &transform(TransformKind::Texture0).m[0][0]);
        }
        glUniform1i(m_uniforms[U_TEX_TRANSFORM], st.textureTransformCount == 2 ? 1 : 0);
        // Linear fog reaches transformed vertices only.
        const bool fog = !screen && st.fog &&
                         (st.vertexFog == FogMode::Linear || st.tableFog == FogMode::Linear);
        glUniform1i(m_uniforms[U_FOG], fog ? 1 : 0);
        glUniform1f(m_uniforms[U_FOG_START], st.fogStart);
        glUniform1f(m_uniforms[U_FOG_END], st.fogEnd);
        float c[4];
        argbToFloats(st.fogColour, c);
        glUniform3f(m_uniforms[U_FOG_COLOUR], c[0], c[1], c[2]);
        argbToFloats(st.textureFactor, c);
        glUniform4f(m_uniforms[U_FACTOR], c[0], c[1], c[2], c[3]);
        glUniform1i(m_uniforms[U_COLOUR_OP], static_cast<GLint>(st.colourOp));
        glUniform1i(m_uniforms[U_COLOUR_ARG1], static_cast<GLint>(st.colourArg1));
        glUniform1i(m_uniforms[U_COLOUR_ARG2], static_cast<GLint>(st.colourArg2));
        glUniform1i(m_uniforms[U_ALPHA_OP], static_cast<GLint>(st.alphaOp));
        glUniform1i(m_uniforms[U_ALPHA_ARG1], static_cast<GLint>(st.alphaArg1));
        glUniform1i(m_uniforms[U_ALPHA_ARG2], static_cast<GLint>(st.alphaArg2));
        glUniform1i(m_uniforms[U_ALPHA_TEST], st.alphaTest ? 1 : 0);
        glUniform1i(m_uniforms[U_ALPHA_FUNC], static_cast<GLint>(st.alphaFunc));
        glUniform1f(m_uniforms[U_ALPHA_REF], static_cast<float>(st.alphaRef));
        glUniform1i(m_uniforms[U_TEXTURE], 0);

        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, m_texture0 != nullptr
                                         ? static_cast<GlTexture*>(m_texture0)->target.texture
                                         : m_white);
        glBindSampler(0, m_sampler);
        glSamplerParameteri(m_sampler, GL_TEXTURE_MIN_FILTER,
                            static_cast<GLint>(glFilter(st.minFilter)));
        glSamplerParameteri(m_sampler, GL_TEXTURE_MAG_FILTER,
                            static_cast<GLint>(glFilter(st.magFilter)));
        glSamplerParameteri(m_sampler, GL_TEXTURE_WRAP_S,
                            static_cast<GLint>(glAddress(st.addressU)));
        glSamplerParameteri(m_sampler, GL_TEXTURE_WRAP_T,
                            static_cast<GLint>(glAddress(st.addressV)));

        // Drawing stays inside the viewport.
        glEnable(GL_SCISSOR_TEST);
        glScissor(static_cast<GLint>(m_viewport.x), static_cast<GLint>(m_viewport.y),
                  static_cast<GLsizei>(m_viewport.width), static_cast<GLsizei>(m_viewport.height));
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        if (st.blend) {
            glEnable(GL_BLEND);
            if (st.separateAlphaBlend) {
                glBlendFuncSeparate(glBlendFactor(st.srcBlend), glBlendFactor(st.destBlend),
                                    glBlendFactor(st.srcBlendAlpha),
                                    glBlendFactor(st.destBlendAlpha));
                glBlendEquationSeparate(glBlendOp(st.blendOp), glBlendOp(st.blendOpAlpha));
            } else {
                glBlendFunc(glBlendFactor(st.srcBlend), glBlendFactor(st.destBlend));
                glBlendEquation(glBlendOp(st.blendOp));
            }
        } else {
            glDisable(GL_BLEND);
        }
        if (st.depthTest) {
            glEnable(GL_DEPTH_TEST);
            glDepthFunc(glCompare(st.depthFunc));
        } else {
            glDisable(GL_DEPTH_TEST);
        }
        glDepthMask(st.depthWrite ? GL_TRUE : GL_FALSE);
        // Rows run top-down here, so the winding the game culls is GL's back face.
        if (st.cull == CullMode::None) {
            glDisable(GL_CULL_FACE);
        } else {
            glEnable(GL_CULL_FACE);
            glFrontFace(GL_CCW);
            glCullFace(st.cull == CullMode::CounterClockwise ? GL_BACK : GL_FRONT);
        }
    }

    void drawBound(PrimitiveType type, uint32_t first, uint32_t vertices) {
        const bool screen = m_vertexFormat == VertexFormat::ScreenColourTex ||
                            m_vertexFormat == VertexFormat::ScreenColour;
        bindAttributes(vertexStride(m_vertexFormat));
        applyStates(screen);
        glDrawArrays(glPrimitive(type), static_cast<GLint>(first), static_cast<GLsizei>(vertices));
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glDisable(GL_SCISSOR_TEST);
        // The viewport as the other calls expect it.
        glViewport(static_cast<GLint>(m_viewport.x), static_cast<GLint>(m_viewport.y),
                   static_cast<GLsizei>(m_viewport.width), static_cast<GLsizei>(m_viewport.height));
    }

    [[nodiscard]] GLuint currentFramebuffer() const {
        return m_target != nullptr ? static_cast<GlTexture*>(m_target)->target.framebuffer
                                   : m_backBuffer.framebuffer;
    }

    SDL_GLContext m_context = nullptr;
    GLuint m_vertexArray = 0;
    GLuint m_program = 0;
    GLint m_uniforms[kUniformCount] = {};
    GLuint m_streamBuffer = 0;
    GLuint m_sampler = 0;
    GLuint m_white = 0;
    GlTarget m_backBuffer;
};

} // namespace

std::unique_ptr<Device> createGlDevice(const PresentParams& params) {
    auto device = std::make_unique<GlDevice>();
    if (!device->init(params)) {
        return nullptr;
    }
    return device;
}

} // namespace gfx
