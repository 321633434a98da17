// The graphics device: an off-screen back buffer of the screen size that is presented to the
// main window, render-target textures, clears, viewports, copies and read-backs, and the
// drawing state that the sprite renderer sets. Two backends: OpenGL 3.3 core on the SDL window
// and headless, which keeps every target in memory and records what is done to it.
//
// Every target, the back buffer included, is top-down: row 0 is the top of the image, and
// rectangles and viewports have a top-left origin. The one vertical flip happens when the back
// buffer reaches the window. (In the GL backend a target's GL window y equals its row, so a
// shader taking a projection that points y up negates clip y once.)
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "platform/gfx/matrix.h"

namespace gfx {

struct Rect {
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
};

struct Viewport {
    uint32_t x = 0;
    uint32_t y = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    float minZ = 0.0f;
    float maxZ = 1.0f;
};

enum class Backend : int32_t { OpenGL, Headless };
enum class PresentInterval : int32_t { Immediate, VerticalBlank };
enum class TextureUsage : int32_t { Static, RenderTarget };
// Pixel layouts of targets; every target of these backends is 32-bit with alpha.
enum class PixelFormat : int32_t { ARGB8, XRGB8, RGB565 };

enum ClearFlag : uint32_t {
    CLEAR_COLOUR = 1u << 0,
    CLEAR_DEPTH = 1u << 1,
};

struct PresentParams {
    uint32_t backBufferWidth = 640;
    uint32_t backBufferHeight = 480;
    bool windowed = true;
    PresentInterval interval = PresentInterval::VerticalBlank;
};

struct Caps {
    uint32_t maxTextureWidth = 0;
    uint32_t maxTextureHeight = 0;
    // The texture stage can add colours (not only modulate them).
    bool colourAddOp = true;
    // 32-bit ARGB textures can be made.
    bool argbTextures = true;
};

// Pixels read back from a target: BGRA bytes (ARGB words, little-endian), top row first.
struct PixelImage {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t pitch = 0;
    std::unique_ptr<uint8_t[]> pixels;
};

// Drawing state ----------------------------------------------------------------------------

enum class CompareFunc : uint8_t {
    Never,
    Less,
    Equal,
    LessEqual,
    Greater,
    NotEqual,
    GreaterEqual,
    Always
};
enum class BlendFactor : uint8_t {
    Zero,
    One,
    SrcColour,
    InvSrcColour,
    SrcAlpha,
    InvSrcAlpha,
    DestAlpha,
    InvDestAlpha,
    DestColour,
    InvDestColour,
};
enum class BlendOp : uint8_t { Add, Subtract, RevSubtract, Min, Max };
enum class CullMode : uint8_t { None, Clockwise, CounterClockwise };
enum class ShadeMode : uint8_t { Flat, Gouraud };
enum class FogMode : uint8_t { None, Linear };
enum class Filter : uint8_t { None, Point, Linear };
enum class Address : uint8_t { Wrap, Mirror, Clamp };
enum class TextureOp : uint8_t { Disable, SelectArg1, SelectArg2, Modulate, Add };
enum class TextureArg : uint8_t { Diffuse, Current, Texture, TextureFactor };

// The state a draw is made with; the backends read it when drawing. Values left to code
// that sets them start as the device's own defaults.
struct RenderStates {
    bool depthTest = true;
    CompareFunc depthFunc = CompareFunc::LessEqual;
    bool depthWrite = true;
    bool lighting = false;
    CullMode cull = CullMode::CounterClockwise;
    bool blend = false;
    BlendFactor srcBlend = BlendFactor::One;
    BlendFactor destBlend = BlendFactor::Zero;
    BlendOp blendOp = BlendOp::Add;
    bool separateAlphaBlend = false;
    BlendFactor srcBlendAlpha = BlendFactor::One;
    BlendFactor destBlendAlpha = BlendFactor::Zero;
    BlendOp blendOpAlpha = BlendOp::Add;
    ShadeMode shade = ShadeMode::Gouraud;
    bool alphaTest = false;
    uint8_t alphaRef = 0;
    CompareFunc alphaFunc = CompareFunc::Always;
    bool fog = false;
    FogMode vertexFog = FogMode::None;
    FogMode tableFog = FogMode::None;
    float fogStart = 0.0f;
    float fogEnd = 1.0f;
    float fogDensity = 1.0f;
    uint32_t fogColour = 0;
    bool multisample = false;
    uint32_t textureFactor = 0xffffffff;
    // Texture stage 0.
    TextureOp colourOp = TextureOp::Modulate;
    TextureArg colourArg1 = TextureArg::Texture;
    TextureArg colourArg2 = TextureArg::Current;
    TextureOp alphaOp = TextureOp::SelectArg1;
    TextureArg alphaArg1 = TextureArg::Texture;
    TextureArg alphaArg2 = TextureArg::Current;
    uint32_t texCoordIndex = 0;
    // Components of the texture transform used (0 none, 2 for 2D coordinates).
    uint32_t textureTransformCount = 0;
    // Sampler 0.
    Filter minFilter = Filter::Point;
    Filter magFilter = Filter::Point;
    Filter mipFilter = Filter::None;
    Address addressU = Address::Wrap;
    Address addressV = Address::Wrap;
    Address addressW = Address::Wrap;
};

// Vertices, primitives and transforms -------------------------------------------------------

// The layouts of one vertex; every field is a little-endian 32-bit value. Screen vertices are
// pre-transformed: x and y are pixels of the target whose centres lie on whole numbers, z is
// the depth (0..1) and rhw is 1. World vertices go through the world, view and projection
// transforms. The colour is an ARGB word.
enum class VertexFormat : uint8_t {
    None,
    ScreenColourTex, // x, y, z, rhw, colour, u, v: 28 bytes
    ScreenColour,    // x, y, z, rhw, colour: 20 bytes
    WorldTex,        // x, y, z, u, v: 20 bytes
    WorldColourTex,  // x, y, z, colour, u, v: 24 bytes
};
// Bytes of one vertex of the format (0 for None).
[[nodiscard]] uint32_t vertexStride(VertexFormat format);

enum class PrimitiveType : uint8_t {
    TriangleList,
    TriangleStrip,
    TriangleFan,
    LineList,
    LineStrip
};
// Vertices that count primitives of the type use.
[[nodiscard]] uint32_t primitiveVertexCount(PrimitiveType type, uint32_t count);

// Texture0 transforms the texture coordinates of world vertices: u' = u m11 + v m21 + m31,
// v' = u m12 + v m22 + m32, when the state's textureTransformCount is 2.
enum class TransformKind : uint8_t { World, View, Projection, Texture0 };
inline constexpr int32_t kTransformKindCount = 4;

// Vertices kept by the device, drawn from with drawPrimitive; they survive a reset.
class VertexBuffer {
public:
    virtual ~VertexBuffer() = default;
    [[nodiscard]] VertexFormat format() const { return m_format; }
    [[nodiscard]] uint32_t vertexCount() const { return m_count; }

protected:
    VertexBuffer(VertexFormat format, uint32_t count) : m_format(format), m_count(count) {}

private:
    VertexFormat m_format;
    uint32_t m_count;
};

// Textures ---------------------------------------------------------------------------------

// A texture of one level, owned by whoever made it; render targets can be drawn into.
class Texture {
public:
    virtual ~Texture() = default;
    [[nodiscard]] uint32_t width() const { return m_width; }
    [[nodiscard]] uint32_t height() const { return m_height; }
    [[nodiscard]] TextureUsage usage() const { return m_usage; }
    [[nodiscard]] bool isRenderTarget() const { return m_usage == TextureUsage::RenderTarget; }

protected:
    Texture(uint32_t width, uint32_t height, TextureUsage usage)
        : m_width(width), m_height(height), m_usage(usage) {}

private:
    uint32_t m_width;
    uint32_t m_height;
    TextureUsage m_usage;
};

// The device ------------------------------------------------------------------------------

class Device {
public:
    virtual ~Device() = default;
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    [[nodiscard]] virtual Backend backend() const = 0;
    [[nodiscard]] const Caps& caps() const { return m_caps; }
    [[nodiscard]] const PresentParams& presentParams() const { return m_params; }
    [[nodiscard]] PixelFormat backBufferFormat() const { return PixelFormat::XRGB8; }

    // Rebuilds the back buffer at the new size and sets the presentation interval. Textures
    // the caller holds stay valid. False when the new back buffer cannot be made.
    [[nodiscard]] virtual bool reset(const PresentParams& params) = 0;

    virtual void beginScene() = 0;
    virtual void endScene() = 0;
    // Shows the back buffer in the window (flipped once, scaled to fit in fullscreen).
    [[nodiscard]] virtual bool present() = 0;
    // Whether presenting with the vertical-blank interval really waits: measured by presenting
    // a few frames. False for the immediate interval and for the headless backend.
    [[nodiscard]] virtual bool probeSwapsBlock() = 0;

    [[nodiscard]] virtual std::unique_ptr<Texture> createTexture(uint32_t width, uint32_t height,
                                                                 TextureUsage usage) = 0;
    // Replaces a rectangle of a texture with RGBA8 texels (bytes R, G, B, A; rect.width x
    // rect.height of them, top row first). False when the rectangle leaves the texture or too
    // few texels are given.
    [[nodiscard]] virtual bool updateTexture(Texture* texture, const Rect& rect,
                                             std::span<const uint8_t> rgba) {
        (void)texture;
        (void)rect;
        (void)rgba;
        return false;
    }
    // The same from A4R4G4B4 texels (16-bit little-endian words: alpha in bits 12-15, then red,
    // green, blue), rows of pitch bytes, top row first. Here they are widened to RGBA8 for
    // updateTexture; a device that keeps its texels in memory reads them as they are.
    [[nodiscard]] virtual bool updateTexture4444(Texture* texture, const Rect& rect,
                                                 std::span<const uint8_t> texels, size_t pitch);
    // Null selects the back buffer. The viewport becomes the whole new target.
    virtual void setRenderTarget(Texture* target) = 0;
    [[nodiscard]] Texture* renderTarget() const { return m_target; }
    virtual void setViewport(const Viewport& viewport) = 0;
    [[nodiscard]] const Viewport& viewport() const { return m_viewport; }
    // Clears the rectangle (the whole viewport when null), clipped to the viewport.
    virtual void clear(const Rect* rect, uint32_t flags, uint32_t argb, float z) = 0;
    virtual void setTexture(uint32_t stage, Texture* texture) = 0;
    [[nodiscard]] Texture* texture(uint32_t stage) const {
        return stage == 0 ? m_texture0 : nullptr;
    }

    // Copies a rectangle of the back buffer as drawn so far into a rectangle of the texture,
    // scaling with the nearest pixel. False when a rectangle leaves its image.
    [[nodiscard]] virtual bool copyBackBufferRect(const Rect& src, Texture* dest,
                                                  const Rect& destRect) = 0;
    // Reads a render target (null: the back buffer) into out.
    [[nodiscard]] virtual bool readTarget(Texture* target, PixelImage* out) = 0;

    [[nodiscard]] RenderStates& states() { return m_states; }

    // The layout of the vertices drawn next.
    void setVertexFormat(VertexFormat format) { m_vertexFormat = format; }
    [[nodiscard]] VertexFormat vertexFormat() const { return m_vertexFormat; }
    void setTransform(TransformKind kind, const Matrix& matrix) {
        m_transforms[static_cast<int32_t>(kind)] = matrix;
    }
    [[nodiscard]] const Matrix& transform(TransformKind kind) const {
        return m_transforms[static_cast<int32_t>(kind)];
    }

    // A buffer holding the vertices (whole vertices of the format); null when it cannot be made.
    [[nodiscard]] virtual std::unique_ptr<VertexBuffer>
    createVertexBuffer(VertexFormat format, std::span<const uint8_t> vertices) = 0;
    // The buffer drawPrimitive reads (null: none). Its owner keeps it alive while it is set.
    void setStreamSource(VertexBuffer* buffer) { m_stream = buffer; }
    [[nodiscard]] VertexBuffer* streamSource() const { return m_stream; }

    // Draws count primitives from the caller's vertices, laid out as the vertex format with the
    // given stride, with the current states, texture and transforms. Nothing is drawn for a
    // count of 0, a stride that is not the format's, or too few vertices.
    virtual void drawPrimitiveUp(PrimitiveType type, uint32_t count,
                                 std::span<const uint8_t> vertices, uint32_t stride) = 0;
    // The same from the stream source, starting at a vertex; nothing when the range leaves it.
    virtual void drawPrimitive(PrimitiveType type, uint32_t startVertex, uint32_t count) = 0;

protected:
    // Whether a draw of count primitives over the vertices can be made with the format.
    [[nodiscard]] bool drawable(PrimitiveType type, uint32_t count, size_t vertexBytes,
                                uint32_t stride) const;

    Device() = default;
    [[nodiscard]] uint32_t targetWidth() const;
    [[nodiscard]] uint32_t targetHeight() const;
    // The rectangle a clear touches: the given one (or the viewport) clipped to the viewport.
    [[nodiscard]] Rect clearArea(const Rect* rect) const;
    // Sizes out for a read-back of the target; false when the target cannot be read.
    [[nodiscard]] bool allocateReadBack(Texture* target, PixelImage* out) const;

    Caps m_caps;
    PresentParams m_params;
    Texture* m_target = nullptr;
    Texture* m_texture0 = nullptr;
    Viewport m_viewport;
    RenderStates m_states;
    VertexFormat m_vertexFormat = VertexFormat::None;
    Matrix m_transforms[kTransformKindCount] = {kIdentityMatrix, kIdentityMatrix, kIdentityMatrix,
                                                kIdentityMatrix};
    VertexBuffer* m_stream = nullptr;
};

// A device of the backend on the main window (made by the window layer); null on failure.
[[nodiscard]] std::unique_ptr<Device> createDevice(Backend backend, const PresentParams& params);

// True when src lies inside an image of the given size and is not empty.
[[nodiscard]] bool rectInside(const Rect& src, uint32_t width, uint32_t height);
// Whether rows of pitch bytes, top row first, hold a non-empty rectangle of texels of the size.
[[nodiscard]] bool texelsHold(const Rect& rect, std::span<const uint8_t> texels, size_t pitch,
                              size_t bytesPerTexel);

} // namespace gfx
