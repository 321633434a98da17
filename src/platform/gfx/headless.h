// The headless backend: targets are ARGB words in memory, top row first, and every call that
// changes a target or the frame is recorded, so tests can check what a frame did. The record
// holds the current frame only (from its beginScene on), so a long run keeps the same memory;
// colour clears reach the pixels only when something reads or changes them.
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
    Draw, // flags: the index of the draw in draws()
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

// One draw with everything it was made with.
struct RecordedDraw {
    PrimitiveType type = PrimitiveType::TriangleList;
    uint32_t count = 0;
    VertexFormat format = VertexFormat::None;
    uint32_t stride = 0;
    // From the stream source (drawPrimitive), starting at startVertex.
    bool fromBuffer = false;
    uint32_t startVertex = 0;
    const Texture* texture = nullptr;
    const Texture* target = nullptr;
    Viewport viewport;
    RenderStates states;
    Matrix world;
    Matrix texture0;
    // The vertices drawn, when vertices are recorded.
    std::vector<uint8_t> vertices;

    [[nodiscard]] uint32_t vertexCount() const { return primitiveVertexCount(type, count); }
    // Field f (32-bit words from the start of the vertex) of vertex i, as a float or a word.
    [[nodiscard]] float vertexFloat(uint32_t i, uint32_t f) const;
    [[nodiscard]] uint32_t vertexWord(uint32_t i, uint32_t f) const;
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
    [[nodiscard]] bool updateTexture4444(Texture* texture, const Rect& rect,
                                         std::span<const uint8_t> texels, size_t pitch) override;
    void setRenderTarget(Texture* target) override;
    void setViewport(const Viewport& viewport) override;
    void clear(const Rect* rect, uint32_t flags, uint32_t argb, float z) override;
    void setTexture(uint32_t stage, Texture* texture) override;
    [[nodiscard]] bool copyBackBufferRect(const Rect& src, Texture* dest,
                                          const Rect& destRect) override;
    [[nodiscard]] bool readTarget(Texture* target, PixelImage* out) override;
    [[nodiscard]] std::unique_ptr<VertexBuffer>
    createVertexBuffer(VertexFormat format, std::span<const uint8_t> vertices) override;
    void drawPrimitiveUp(PrimitiveType type, uint32_t count, std::span<const uint8_t> vertices,
                         uint32_t stride) override;
    void drawPrimitive(PrimitiveType type, uint32_t startVertex, uint32_t count) override;

    [[nodiscard]] const std::vector<RecordedCall>& calls() const { return m_calls; }
    [[nodiscard]] const std::vector<RecordedDraw>& draws() const { return m_draws; }
    void clearCalls() {
        m_calls.clear();
        m_draws.clear();
    }
    // Copying the vertices of every draw can be turned off (benchmarks).
    void setRecordVertices(bool on) { m_recordVertices = on; }
    [[nodiscard]] uint32_t presentCount() const { return m_presents; }
    // The ARGB words of a target (null: the back buffer), top row first, every clear applied.
    [[nodiscard]] std::vector<uint32_t>& pixels(Texture* target);
    // Lets a test make the next present fail, as a lost device would.
    void failNextPresent() { m_failPresent = true; }

    // A colour clear not yet written to the pixels.
    struct PendingFill {
        Rect area;
        uint32_t argb = 0;
    };

private:
    std::vector<uint32_t> m_backBuffer;
    std::vector<PendingFill> m_backBufferFills;
    void recordDraw(PrimitiveType type, uint32_t count, std::span<const uint8_t> vertices,
                    bool fromBuffer, uint32_t startVertex);

    std::vector<RecordedCall> m_calls;
    std::vector<RecordedDraw> m_draws;
    bool m_recordVertices = true;
    uint32_t m_presents = 0;
    bool m_inScene = false;
    bool m_failPresent = false;
};

} // namespace gfx
