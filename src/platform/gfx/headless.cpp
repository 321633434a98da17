/*
 * Keeps a rendering device's state and pixels in plain memory and records the calls made on it,
 * with no graphics API behind it. Clears, texture uploads and back buffer copies change stored
 * 0xAARRGGBB words, while draws are only written down with the state in force and never touch a
 * pixel. Colour clears wait in a list per target until pixels() writes them out, so code that
 * reads or writes stored texels must go through that method first. State set by earlier calls
 * (target, viewport, stage 0 texture, vertex format) is what a later draw's record captures.
 */
#include "platform/gfx/headless.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

namespace gfx {

namespace {

// Texels are row-major, width words to a row, and start as zero. They are out of date while fills
// is not empty.
class HeadlessTexture final : public Texture {
public:
    HeadlessTexture(uint32_t width, uint32_t height, TextureUsage usage)
        : Texture(width, height, usage), pixels(size_t{width} * height, 0) {}

    std::vector<uint32_t> pixels;
    // Colour clears not yet written to pixels, oldest first.
    std::vector<HeadlessDevice::PendingFill> fills;
};

// Owns a copy of the vertex bytes, so the caller's span may go once it is built. The vertex count
// divides by the stride, which createVertexBuffer has already found to be nonzero and an exact
// divisor of the size.
class HeadlessVertexBuffer final : public VertexBuffer {
public:
    HeadlessVertexBuffer(VertexFormat format, std::span<const uint8_t> vertices)
        : VertexBuffer(format, static_cast<uint32_t>(vertices.size() / vertexStride(format))),
          bytes(vertices.begin(), vertices.end()) {}

    std::vector<uint8_t> bytes;
};

RecordedCall makeCall(CallKind kind, const Texture* target = nullptr) {
    RecordedCall call;
    call.kind = kind;
    call.target = target;
    return call;
}

// Whether the area a holds all of b.
bool covers(const Rect& a, const Rect& b) {
    // Shared edges count as covered, so an area covers itself and a repeated clear of the same
    // area leaves one entry waiting.
    return b.x >= a.x && b.y >= a.y && b.x + b.width <= a.x + a.width &&
           b.y + b.height <= a.y + a.height;
}

// A few clears of areas of a target wait; beyond that they are written out.
constexpr size_t kMaxPendingFills = 8;

// Runs the fills oldest first, so that where two overlap the later colour wins. Nothing is clipped
// here: each area must already lie within the pixel storage.
void applyFills(std::vector<uint32_t>& px, uint32_t width,
                std::vector<HeadlessDevice::PendingFill>& fills) {
    for (const HeadlessDevice::PendingFill& f : fills) {
        for (int32_t y = f.area.y; y < f.area.y + f.area.height; ++y) {
            uint32_t* row = px.data() + size_t(y) * width;
            std::fill(row + f.area.x, row + f.area.x + f.area.width, f.argb);
        }
    }
    fills.clear();
}

} // namespace

namespace {

// Reads the 4-byte word f of vertex i. With a stride of 20, word 3 of vertex 2 is at byte 2 * 20 +
// 3 * 4 = 52. A read past the recorded bytes gives zero, as does any read when the draw was
// recorded without its vertices.
template <typename T>
T vertexField(const RecordedDraw& draw, uint32_t i, uint32_t f) {
    T v{};
    const size_t at = size_t{i} * draw.stride + size_t{f} * 4;
    if (at + 4 <= draw.vertices.size()) {
        std::memcpy(&v, draw.vertices.data() + at, 4);
    }
    return v;
}

} // namespace

float RecordedDraw::vertexFloat(uint32_t i, uint32_t f) const {
    return vertexField<float>(*this, i, f);
}

uint32_t RecordedDraw::vertexWord(uint32_t i, uint32_t f) const {
    return vertexField<uint32_t>(*this, i, f);
}

HeadlessDevice::HeadlessDevice(const PresentParams& params) {
    m_caps.maxTextureWidth = 8192;
    m_caps.maxTextureHeight = 8192;
    (void)reset(params);
    // Drops the Reset entry that reset() has just recorded, so a new device starts with an empty
    // record.
    m_calls.clear();
}

bool HeadlessDevice::reset(const PresentParams& params) {
    m_params = params;
    m_backBuffer.assign(size_t{params.backBufferWidth} * params.backBufferHeight, 0);
    // Waiting fills were measured against the old back buffer; run on a smaller one they could
    // write past its end.
    m_backBufferFills.clear();
    m_target = nullptr;
    m_viewport = {0, 0, params.backBufferWidth, params.backBufferHeight, 0.0f, 1.0f};
    m_calls.push_back(makeCall(CallKind::Reset));
    return true;
}

void HeadlessDevice::beginScene() {
    // A new frame: the record of the last one goes, its storage stays for this one.
    clearCalls();
    m_inScene = true;
    m_calls.push_back(makeCall(CallKind::BeginScene));
}

void HeadlessDevice::endScene() {
    m_inScene = false;
    m_calls.push_back(makeCall(CallKind::EndScene));
}

// A requested failure lasts for one call: the flag clears itself and the next present succeeds.
// The failed call is still recorded, but is not added to m_presents.
bool HeadlessDevice::present() {
    m_calls.push_back(makeCall(CallKind::Present));
    if (m_failPresent) {
        m_failPresent = false;
        return false;
    }
    ++m_presents;
    return true;
}

std::unique_ptr<Texture> HeadlessDevice::createTexture(uint32_t width, uint32_t height,
                                                       TextureUsage usage) {
    if (width == 0 || height == 0 || width > m_caps.maxTextureWidth ||
        height > m_caps.maxTextureHeight) {
        return nullptr;
    }
    return std::make_unique<HeadlessTexture>(width, height, usage);
}

bool HeadlessDevice::updateTexture(Texture* texture, const Rect& rect,
                                   std::span<const uint8_t> rgba) {
    // Dividing the byte count by 4 ignores a trailing part of a texel; a span longer than the
    // rectangle needs is accepted.
    if (texture == nullptr || !rectInside(rect, texture->width(), texture->height()) ||
        rgba.size() / 4 < size_t(rect.width) * size_t(rect.height)) {
        return false;
    }
    // Fetching the storage through pixels() writes out waiting clears first; left waiting, they
    // would later paint over the new texels.
    auto& pixels = this->pixels(texture);
    // Row by row, so that the loop is one the compiler can widen (a sprite's text reaches the
    // device through here every time it changes), through plain pointers and counts held apart from
    // the rectangle, which the texels' stores could otherwise alias.
    const uint8_t* in = rgba.data();
    const size_t width = size_t(rect.width);
    const size_t height = size_t(rect.height);
    uint32_t* out = pixels.data() + size_t(rect.y) * texture->width() + size_t(rect.x);
    const size_t pitch = texture->width();
    for (size_t y = 0; y < height; ++y, out += pitch, in += width * 4) {
        for (size_t x = 0; x < width; ++x) {
            const uint8_t* p = in + x * 4;
            // Bytes arrive as R, G, B, A: 10 20 30 FF in hex becomes the word 0xFF102030.
            out[x] = uint32_t{p[3]} << 24 | uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
        }
    }
    return true;
}

namespace {

// The 0xAARRGGBB word of an A4R4G4B4 texel, each 4-bit channel repeated in its byte: plain
// arithmetic, so that a row of them widens a vector at a time.
[[nodiscard]] constexpr uint32_t argbFrom4444(uint32_t texel) {
    // Spreads the four nibbles to the low half of each byte, then copies each into the high half.
    // For 0xF80C, spread is 0x0F08000C and the result 0xFF8800CC.
    const uint32_t spread = (texel & 0x000fu) | (texel & 0x00f0u) << 4 | (texel & 0x0f00u) << 8 |
                            (texel & 0xf000u) << 12;
    return spread | spread << 4;
}

} // namespace

// Straight into the stored words, with no RGBA copy between: the text of a sprite comes this
// way every time it changes.
bool HeadlessDevice::updateTexture4444(Texture* texture, const Rect& rect,
                                       std::span<const uint8_t> texels, size_t pitch) {
    if (texture == nullptr || !rectInside(rect, texture->width(), texture->height()) ||
        !texelsHold(rect, texels, pitch, 2)) {
        return false;
    }
    const size_t width = size_t(rect.width);
    const size_t height = size_t(rect.height);
    auto& pixels = this->pixels(texture);
    const size_t stride = texture->width();
    uint32_t* out = pixels.data() + size_t(rect.y) * stride + size_t(rect.x);
    const uint8_t* in = texels.data();
    // The source advances by pitch, counted in bytes, so its rows may be longer than the rectangle
    // is wide.
    for (size_t y = 0; y < height; ++y, out += stride, in += pitch) {
        for (size_t x = 0; x < width; ++x) {
            uint16_t texel;
            if constexpr (std::endian::native == std::endian::little) {
                // One load a texel, which the compiler widens a vector at a time.
                std::memcpy(&texel, in + 2 * x, 2);
            } else {
                texel = uint16_t(in[2 * x] | in[2 * x + 1] << 8);
            }
            out[x] = argbFrom4444(texel);
        }
    }
    return true;
}

void HeadlessDevice::setRenderTarget(Texture* target) {
    // A texture not made as a render target is ignored: the old target stays and nothing is
    // recorded.
    if (target != nullptr && !target->isRenderTarget()) {
        return;
    }
    m_target = target;
    // Changing the target replaces any viewport set before, so a caller wanting a smaller one must
    // set it afterwards.
    m_viewport = {0, 0, targetWidth(), targetHeight(), 0.0f, 1.0f};
    RecordedCall call = makeCall(CallKind::SetRenderTarget, target);
    call.rect = {0, 0, static_cast<int32_t>(targetWidth()), static_cast<int32_t>(targetHeight())};
    m_calls.push_back(call);
}

void HeadlessDevice::setViewport(const Viewport& viewport) {
    m_viewport = viewport;
    RecordedCall call = makeCall(CallKind::SetViewport, m_target);
    call.rect = {static_cast<int32_t>(viewport.x), static_cast<int32_t>(viewport.y),
                 static_cast<int32_t>(viewport.width), static_cast<int32_t>(viewport.height)};
    m_calls.push_back(call);
}

void HeadlessDevice::clear(const Rect* rect, uint32_t flags, uint32_t argb, float) {
    Rect area = clearArea(rect);
    RecordedCall call = makeCall(CallKind::Clear, m_target);
    call.rect = area;
    call.flags = flags;
    call.colour = argb;
    m_calls.push_back(call);
    // A clear without the colour flag, or of an empty area, is recorded but changes no pixels.
    if ((flags & CLEAR_COLOUR) == 0 || area.width <= 0 || area.height <= 0) {
        return;
    }
    std::vector<PendingFill>& fills =
        m_target != nullptr ? static_cast<HeadlessTexture*>(m_target)->fills : m_backBufferFills;
    // A clear makes every earlier one of an area inside its own moot.
    std::erase_if(fills, [&](const PendingFill& f) { return covers(area, f.area); });
    // pixels() empties this same list in place, so the reference stays valid and the new fill
    // becomes its only entry.
    if (fills.size() >= kMaxPendingFills) {
        (void)pixels(m_target);
    }
    fills.push_back({area, argb});
}

void HeadlessDevice::setTexture(uint32_t stage, Texture* texture) {
    // Only stage 0 is remembered for later draws. Other stages leave just a call entry, which does
    // not hold the stage number.
    if (stage == 0) {
        m_texture0 = texture;
    }
    m_calls.push_back(makeCall(CallKind::SetTexture, texture));
}

bool HeadlessDevice::copyBackBufferRect(const Rect& src, Texture* dest, const Rect& destRect) {
    if (dest == nullptr || !rectInside(src, m_params.backBufferWidth, m_params.backBufferHeight) ||
        !rectInside(destRect, dest->width(), dest->height())) {
        return false;
    }
    RecordedCall call = makeCall(CallKind::CopyBackBuffer, dest);
    call.rect = destRect;
    call.source = src;
    m_calls.push_back(call);
    std::vector<uint32_t>& to = pixels(dest);
    const std::vector<uint32_t>& from = pixels(nullptr);
    for (int32_t y = 0; y < destRect.height; ++y) {
        // Nearest source pixel of each destination pixel's centre.
        int64_t sy = src.y + (int64_t{2 * y + 1} * src.height) / (2 * int64_t{destRect.height});
        for (int32_t x = 0; x < destRect.width; ++x) {
            // Doubling both sides keeps the half-pixel centre in integers. Shrinking 4 columns to
            // 2 reads columns 1 and 3; stretching 2 to 4 reads 0, 0, 1, 1. The offset stays below
            // src.width, so the read never leaves the source rectangle.
            int64_t sx = src.x + (int64_t{2 * x + 1} * src.width) / (2 * int64_t{destRect.width});
            to[size_t(destRect.y + y) * dest->width() + size_t(destRect.x + x)] =
                from[size_t(sy) * m_params.backBufferWidth + size_t(sx)];
        }
    }
    return true;
}

bool HeadlessDevice::readTarget(Texture* target, PixelImage* out) {
    if (!allocateReadBack(target, out)) {
        return false;
    }
    std::vector<uint32_t>& px = pixels(target);
    for (size_t i = 0; i < px.size(); ++i) {
        uint32_t v = px[i];
        uint8_t* p = out->pixels.get() + i * 4;
        // Bytes go out lowest first, as B, G, R, A, unlike the R, G, B, A order updateTexture
        // takes: 0xFF102030 is written as 30 20 10 FF.
        p[0] = static_cast<uint8_t>(v);
        p[1] = static_cast<uint8_t>(v >> 8);
        p[2] = static_cast<uint8_t>(v >> 16);
        p[3] = static_cast<uint8_t>(v >> 24);
    }
    return true;
}

std::unique_ptr<VertexBuffer>
HeadlessDevice::createVertexBuffer(VertexFormat format, std::span<const uint8_t> vertices) {
    const uint32_t stride = vertexStride(format);
    if (stride == 0 || vertices.empty() || vertices.size() % stride != 0) {
        return nullptr;
    }
    return std::make_unique<HeadlessVertexBuffer>(format, vertices);
}

// Copies the current state into the record, so later state changes do not alter it. The texture
// and target are kept as plain pointers, which do not keep those objects alive. Both callers check
// the draw with drawable() first, since the vertex copy below does no bounds check of its own.
void HeadlessDevice::recordDraw(PrimitiveType type, uint32_t count,
                                std::span<const uint8_t> vertices, bool fromBuffer,
                                uint32_t startVertex) {
    RecordedDraw draw;
    draw.type = type;
    draw.count = count;
    draw.format = m_vertexFormat;
    draw.stride = vertexStride(m_vertexFormat);
    draw.fromBuffer = fromBuffer;
    draw.startVertex = startVertex;
    draw.texture = m_texture0;
    draw.target = m_target;
    draw.viewport = m_viewport;
    draw.states = m_states;
    draw.world = transform(TransformKind::World);
    draw.texture0 = transform(TransformKind::Texture0);
    if (m_recordVertices) {
        const size_t bytes = size_t{draw.vertexCount()} * draw.stride;
        draw.vertices.assign(vertices.begin(), vertices.begin() + static_cast<ptrdiff_t>(bytes));
    }
    RecordedCall call = makeCall(CallKind::Draw, m_texture0);
    // The call's flags hold the index of its draw in m_draws, so this must be taken before the
    // push below.
    call.flags = static_cast<uint32_t>(m_draws.size());
    m_calls.push_back(call);
    m_draws.push_back(std::move(draw));
}

void HeadlessDevice::drawPrimitiveUp(PrimitiveType type, uint32_t count,
                                     std::span<const uint8_t> vertices, uint32_t stride) {
    if (!drawable(type, count, vertices.size(), stride)) {
        return;
    }
    recordDraw(type, count, vertices, false, 0);
}

void HeadlessDevice::drawPrimitive(PrimitiveType type, uint32_t startVertex, uint32_t count) {
    auto* buffer = static_cast<HeadlessVertexBuffer*>(m_stream);
    if (buffer == nullptr || buffer->format() != m_vertexFormat) {
        return;
    }
    const uint32_t stride = vertexStride(m_vertexFormat);
    const size_t start = size_t{startVertex} * stride;
    // Checked before the subtraction below, which would wrap round for a start beyond the end.
    if (start >= buffer->bytes.size()) {
        return;
    }
    std::span<const uint8_t> rest(buffer->bytes.data() + start, buffer->bytes.size() - start);
    if (!drawable(type, count, rest.size(), stride)) {
        return;
    }
    // The span already begins at startVertex, so vertex 0 of the record is that vertex of the
    // buffer.
    recordDraw(type, count, rest, true, startVertex);
}

// The storage of a target, or of the back buffer for null, with waiting clears written in. A later
// clear waits again, so a kept reference does not show it until this is called once more.
std::vector<uint32_t>& HeadlessDevice::pixels(Texture* target) {
    if (target == nullptr) {
        applyFills(m_backBuffer, m_params.backBufferWidth, m_backBufferFills);
        return m_backBuffer;
    }
    // The cast is unchecked: the texture must be one that this kind of device created.
    auto* t = static_cast<HeadlessTexture*>(target);
    applyFills(t->pixels, t->width(), t->fills);
    return t->pixels;
}

} // namespace gfx
