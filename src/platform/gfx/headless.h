// The headless backend: targets are ARGB words in memory, top row first, and every call that
// changes a target or the frame is recorded, so tests can check what a frame did.
#pragma once

#include <vector>

#include "platform/gfx/gfx.h"

namespace gfx {

enum class CallKind : int32_t {
    BeginScene,
    EndScene,
    Present,
    Reset,
    SetRenderTarget,
    SetViewport,
    Clear,
    SetTexture,
    CopyBackBuffer,
};

struct RecordedCall {
    CallKind kind = CallKind::BeginScene;
    // The render target (SetRenderTarget, Clear) or texture (SetTexture, CopyBackBuffer); null
    // for the back buffer or none.
    const Texture* target = nullptr;
    Rect rect;   // the area cleared, the viewport, or the copy's destination
    Rect source; // the copy's source
    uint32_t flags = 0;
    uint32_t colour = 0;
};

class HeadlessDevice final : public Device {
public:
    explicit HeadlessDevice(const PresentParams& params);

    [[nodiscard]] Backend backend() const override { return Backend::Headless; }
    [[nodiscard]] bool reset(const PresentParams& params) override;
    void beginScene() override;
    void endScene() override;
    [[nodiscard]] bool present() override;
    [[nodiscard]] bool probeSwapsBlock() override { return false; }
    [[nodiscard]] std::unique_ptr<Texture> createTexture(uint32_t width, uint32_t height,
                                                         TextureUsage usage) override;
    [[nodiscard]] bool updateTexture(Texture* texture, const Rect& rect,
                                     std::span<const uint8_t> rgba) override;
    void setRenderTarget(Texture* target) override;
    void setViewport(const Viewport& viewport) override;
    void clear(const Rect* rect, uint32_t flags, uint32_t argb, float z) override;
    void setTexture(uint32_t stage, Texture* texture) override;
    [[nodiscard]] bool copyBackBufferRect(const Rect& src, Texture* dest,
                                          const Rect& destRect) override;
    [[nodiscard]] bool readTarget(Texture* target, PixelImage* out) override;

    [[nodiscard]] const std::vector<RecordedCall>& calls() const { return m_calls; }
    void clearCalls() { m_calls.clear(); }
    [[nodiscard]] uint32_t presentCount() const { return m_presents; }
    // The ARGB words of a target (null: the back buffer), top row first.
    [[nodiscard]] std::vector<uint32_t>& pixels(Texture* target);
    // Lets a test make the next present fail, as a lost device would.
    void failNextPresent() { m_failPresent = true; }

private:
    std::vector<uint32_t> m_backBuffer;
    std::vector<RecordedCall> m_calls;
    uint32_t m_presents = 0;
    bool m_inScene = false;
    bool m_failPresent = false;
};

} // namespace gfx
