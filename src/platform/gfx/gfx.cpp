/*
 * Does the size, clipping and bounds arithmetic of the device that needs no graphics API. A draw
 * is checked by drawable, which combines vertexStride and primitiveVertexCount into a byte count
 * and compares it with the bytes supplied. Clears and read-backs take their size from a target
 * texture, or from the back buffer when the pointer is null. A4R4G4B4 uploads pass texelsHold, are
 * widened row by row and then go to the virtual updateTexture.
 */
#include "platform/gfx/gfx.h"

#include <algorithm>

#include "platform/gfx/headless.h"
#include "platform/image/image.h"

namespace gfx {

bool Device::updateTexture4444(Texture* texture, const Rect& rect, std::span<const uint8_t> texels,
                               size_t pitch) {
    if (!texelsHold(rect, texels, pitch, 2)) {
        return false;
    }
    // The buffer is kept per thread, so later uploads reuse its capacity; stale bytes don't
    // matter, as every row is overwritten.
    thread_local std::vector<uint8_t> rgba;
    const size_t width = size_t(rect.width);
    rgba.resize(width * size_t(rect.height) * 4);
    for (int32_t y = 0; y < rect.height; ++y) {
        // Source rows step by pitch while output rows are packed: at width 3 and pitch 8, row 1 is
        // read from byte 8 and written at byte 12.
        img::texelsToRgba(img::PIXEL_A4R4G4B4, texels.subspan(size_t(y) * pitch, width * 2),
                          std::span<uint8_t>(rgba).subspan(size_t(y) * width * 4), width);
    }
    return updateTexture(texture, rect, rgba);
}

uint32_t Device::targetWidth() const {
    return m_target != nullptr ? m_target->width() : m_params.backBufferWidth;
}

uint32_t Device::targetHeight() const {
    return m_target != nullptr ? m_target->height() : m_params.backBufferHeight;
}

Rect Device::clearArea(const Rect* rect) const {
    // 64-bit edges keep x + width from wrapping. A viewport at x 600, 100 wide, on a 640 target
    // ends at 640.
    int64_t vx0 = m_viewport.x;
    int64_t vy0 = m_viewport.y;
    int64_t vx1 = std::min<int64_t>(vx0 + m_viewport.width, targetWidth());
    int64_t vy1 = std::min<int64_t>(vy0 + m_viewport.height, targetHeight());
    int64_t x0 = vx0, y0 = vy0, x1 = vx1, y1 = vy1;
    if (rect != nullptr) {
        x0 = std::max<int64_t>(x0, rect->x);
        y0 = std::max<int64_t>(y0, rect->y);
        x1 = std::min<int64_t>(x1, int64_t{rect->x} + rect->width);
        y1 = std::min<int64_t>(y1, int64_t{rect->y} + rect->height);
    }
    if (x1 <= x0 || y1 <= y0) {
        return {};
    }
    return {static_cast<int32_t>(x0), static_cast<int32_t>(y0), static_cast<int32_t>(x1 - x0),
            static_cast<int32_t>(y1 - y0)};
}

bool Device::allocateReadBack(Texture* target, PixelImage* out) const {
    if (target != nullptr && !target->isRenderTarget()) {
        return false;
    }
    out->width = target != nullptr ? target->width() : m_params.backBufferWidth;
    out->height = target != nullptr ? target->height() : m_params.backBufferHeight;
    out->pitch = out->width * 4;
    out->pixels = std::make_unique<uint8_t[]>(size_t{out->pitch} * out->height);
    return true;
}

uint32_t vertexStride(VertexFormat format) {
    switch (format) {
    case VertexFormat::ScreenColourTex:
        return 28;
    case VertexFormat::ScreenColour:
    case VertexFormat::WorldTex:
        return 20;
    case VertexFormat::WorldColourTex:
        return 24;
    case VertexFormat::None:
        break;
    }
    return 0;
}

uint32_t primitiveVertexCount(PrimitiveType type, uint32_t count) {
    if (count == 0) {
        return 0;
    }
    switch (type) {
    case PrimitiveType::TriangleList:
        return count * 3;
    case PrimitiveType::TriangleStrip:
    case PrimitiveType::TriangleFan:
        return count + 2;
    case PrimitiveType::LineList:
        return count * 2;
    case PrimitiveType::LineStrip:
        return count + 1;
    }
    return 0;
}

bool Device::drawable(PrimitiveType type, uint32_t count, size_t vertexBytes,
                      uint32_t stride) const {
    const uint32_t formatStride = vertexStride(m_vertexFormat);
    // The cap of 1 << 24 keeps count * 3 within 32 bits, so primitiveVertexCount cannot wrap
    // below.
    if (count == 0 || formatStride == 0 || stride != formatStride || count > (1u << 24)) {
        return false;
    }
    return uint64_t{primitiveVertexCount(type, count)} * stride <= vertexBytes;
}

bool texelsHold(const Rect& rect, std::span<const uint8_t> texels, size_t pitch,
                size_t bytesPerTexel) {
    if (rect.width <= 0 || rect.height <= 0) {
        return false;
    }
    const size_t row = size_t(rect.width) * bytesPerTexel;
    // The last row needs only its texels, not a full pitch: 3 texels of 2 bytes, pitch 8 and
    // height 4 need 3 * 8 + 6 = 30 bytes. The size test must come before the subtraction, which is
    // unsigned.
    return pitch >= row && texels.size() >= row &&
           (texels.size() - row) / pitch >= size_t(rect.height) - 1;
}

bool rectInside(const Rect& src, uint32_t width, uint32_t height) {
    return src.x >= 0 && src.y >= 0 && src.width > 0 && src.height > 0 &&
           int64_t{src.x} + src.width <= width && int64_t{src.y} + src.height <= height;
}

} // namespace gfx
