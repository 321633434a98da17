#include "platform/gfx/gl_device.h"

#include <SDL.h>
#include <epoxy/gl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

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
            std::fprintf(stderr, "gfx: no window\n");
            return false;
        }
        m_context = SDL_GL_CreateContext(window);
        if (m_context == nullptr) {
            std::fprintf(stderr, "gfx: %s\n", SDL_GetError());
            return false;
        }
        if (epoxy_gl_version() < 33) {
            std::fprintf(stderr, "gfx: OpenGL 3.3 is needed, %d.%d found\n",
                         epoxy_gl_version() / 10, epoxy_gl_version() % 10);
            return false;
        }
        GLint maxSize = 0;
        glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
        m_caps.maxTextureWidth = static_cast<uint32_t>(maxSize);
        m_caps.maxTextureHeight = static_cast<uint32_t>(maxSize);
        glGenVertexArrays(1, &m_vertexArray);
        glBindVertexArray(m_vertexArray);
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
                std::fprintf(stderr, "gfx: back buffer %ux%u cannot be made\n",
                             params.backBufferWidth, params.backBufferHeight);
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

private:
    [[nodiscard]] GLuint currentFramebuffer() const {
        return m_target != nullptr ? static_cast<GlTexture*>(m_target)->target.framebuffer
                                   : m_backBuffer.framebuffer;
    }

    SDL_GLContext m_context = nullptr;
    GLuint m_vertexArray = 0;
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
