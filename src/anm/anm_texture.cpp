/*
 * Turns pixel blocks and image files into a texel copy in the entry's format, and that copy into a
 * device texture. Both loaders check their input, work out the target size, replace the texel copy
 * and then have the device texture made and filled from it. Render targets take another path: they
 * get a size and a device texture but no texels. The installed device is shared by all of them,
 * and without one the texel copies alone are kept.
 */
#include "anm/anm_texture.h"

#include <algorithm>
#include <cstring>

#include "anm/anm_env.h"
#include "anm/anm_file.h"
#include "core/files/bytes.h"
#include "core/maths/numeric.h"

std::atomic<uint32_t> g_anmTextureGeneration{0};

namespace {

// Borrowed, not owned: nothing here frees it, so whoever installs a device keeps it alive until
// another or null takes its place.
AnmTextureDevice* s_device = nullptr;

// Sizes the half-size rule gives, and whether the copy is resampled.
struct TargetSize {
    uint32_t width;
    uint32_t height;
    bool resample;
};

// A half-size texture follows the screen scale while that is below 2: a side of 256 becomes 128 at
// scale 1 and 192 at 1.5. From scale 2 on, and for other textures, the size stays as given.
// Negative sides become 0, which sizeOk then refuses.
TargetSize targetSize(const AnmTextureInf* texture, int32_t width, int32_t height) {
    const float scale = anmScreenScale();
    if (texture->m_header.halfSize != 0 && scale < 2.0f) {
        const int32_t w = floatToInt(static_cast<float>(width) * scale * 0.5f);
        const int32_t h = floatToInt(static_cast<float>(height) * scale * 0.5f);
        return {static_cast<uint32_t>(w > 0 ? w : 0), static_cast<uint32_t>(h > 0 ? h : 0), true};
    }
    return {static_cast<uint32_t>(width > 0 ? width : 0),
            static_cast<uint32_t>(height > 0 ? height : 0), false};
}

bool sizeOk(uint32_t w, uint32_t h) {
    return w > 0 && h > 0 && w <= img::kMaxImageSide && h <= img::kMaxImageSide;
}

// Makes the device texture for the texel copy and fills it; true without a device.
bool makeDeviceTexture(AnmTextureInf* texture) {
    noteAnmTextureChange();
    // The old texture goes before the new one is asked for, so a failure leaves none rather than
    // one that no longer matches the texels.
    texture->m_texture.reset();
    if (s_device == nullptr) {
        return true;
    }
    texture->m_texture =
        s_device->createTexture(texture->m_texels.width, texture->m_texels.height, false);
    if (!texture->m_texture) {
        return false;
    }
    // Size and data are both read from m_texels, so the callers fill that before they come here.
    updateAnmTexture(texture, 0, 0, texture->m_texels.width, texture->m_texels.height);
    return true;
}

// Counts with the table's entry for the format the caller asked for, which may be the unknown
// format while the texels themselves are A8R8G8B8. A 64 x 32 texture with an entry of 2 gives
// 4096.
int32_t byteSize(const AnmTexels& t, int32_t format) {
    return static_cast<int32_t>(t.width * g_anmTexBytesPerPixel[format] * t.height);
}

// A rectangle of the image copied to the size, resampled or not.
img::Image copyRect(const img::Image& src, int32_t x, int32_t y, int32_t w, int32_t h,
                    const TargetSize& size) {
    return size.resample ? img::resampleRect(src, x, y, w, h, size.width, size.height)
                         : img::copyRectUnscaled(src, x, y, w, h, size.width, size.height);
}

// The block's rows as they stand on a transparent texture of the size: what the copy through
// RGBA makes of them when both ends have one format, without the two conversions.
AnmTexels copyTexelsUnscaled(std::span<const uint8_t> pixels, int32_t format, uint32_t bw,
                             uint32_t bh, uint32_t width, uint32_t height) {
    AnmTexels out = blankAnmTexels(format, width, height);
    const size_t bpp = out.bytesPerTexel();
    // The smaller width and height win, so a larger block is cropped and a smaller one leaves
    // zeros: 100 x 50 on 128 x 64 keeps 28 clear columns on the right and 14 clear rows below.
    const size_t rowBytes = std::min(bw, out.width) * bpp;
    for (uint32_t y = 0; y < std::min(bh, out.height); ++y) {
        // Source rows are bw texels apart and target rows out.width apart, so the rows cannot go
        // over in one copy.
        std::memcpy(&out.bytes[static_cast<size_t>(y) * out.width * bpp],
                    &pixels[static_cast<size_t>(y) * bw * bpp], rowBytes);
    }
    return out;
}

} // namespace

void setAnmTextureDevice(AnmTextureDevice* device) {
    s_device = device;
}
AnmTextureDevice* anmTextureDevice() {
    return s_device;
}

AnmTexels blankAnmTexels(int32_t format, uint32_t width, uint32_t height) {
    AnmTexels out;
    out.format = format;
    // The format is already set, so even the empty result tells its texel size.
    if (width == 0 || height == 0 || width > img::kMaxImageSide || height > img::kMaxImageSide) {
        return out;
    }
    out.width = width;
    out.height = height;
    out.bytes.assign(static_cast<size_t>(width) * height * out.bytesPerTexel(), 0);
    return out;
}

img::Image anmTexelsToImage(const AnmTexels& texels) {
    img::Image out = img::makeImage(texels.width, texels.height);
    const size_t count = static_cast<size_t>(texels.width) * texels.height;
    img::texelsToRgba(texels.format, texels.bytes, out.rgba, count);
    return out;
}

AnmTexels anmImageToTexels(const img::Image& image, int32_t format) {
    AnmTexels out;
    out.format = format;
    out.width = image.width;
    out.height = image.height;
    const size_t count = static_cast<size_t>(image.width) * image.height;
    out.bytes.assign(count * out.bytesPerTexel(), 0);
    img::rgbaToTexels(format, image.rgba, out.bytes, count);
    return out;
}

void updateAnmTexture(AnmTextureInf* texture, uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
    // Forgotten even when nothing can be sent, since the texels have changed whether or not there
    // is a device texture.
    texture->m_texels.textStrips.clear();
    uploadAnmTexture(texture, x, y, w, h);
}

void uploadAnmTexture(AnmTextureInf* texture, uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
    const AnmTexels& t = texture->m_texels;
    if (!texture->m_texture || x >= t.width || y >= t.height) {
        return;
    }
    // Clipped by subtraction, which cannot wrap because x and y were found inside the texture,
    // whereas x + w could overflow. With a width of 256, x = 200 and w = 100 leave 56.
    w = w > t.width - x ? t.width - x : w;
    h = h > t.height - y ? t.height - y : h;
    if (w == 0 || h == 0) {
        return;
    }
    const uint32_t bpp = t.bytesPerTexel();
    const size_t pitch = size_t{t.width} * bpp;
    // A render target stops here: it has a width and a height but no texel bytes.
    if (t.bytes.size() < pitch * t.height) {
        return;
    }
    if (t.format == img::PIXEL_A4R4G4B4) {
        // The device reads these as they are: text comes this way.
        texture->m_texture->upload4444(
            x, y, w, h, std::span<const uint8_t>(t.bytes).subspan(y * pitch + size_t{x} * bpp),
            pitch);
        return;
    }
    // Sent a band of rows at a time through one buffer kept for the next call, so that a
    // large texture does not make a fresh RGBA copy of itself.
    constexpr uint32_t kBandTexels = 64 * 1024;
    thread_local std::vector<uint8_t> band;
    // At a width of 1024 a band is 64 rows, so 100 rows go as 64 and then 36. The minimum of 1
    // matters for a width above 65536, where the division gives 0 and the loop would not advance.
    const uint32_t bandRows = std::max(1u, kBandTexels / w);
    for (uint32_t top = 0; top < h; top += bandRows) {
        const uint32_t rows = std::min(bandRows, h - top);
        band.resize(static_cast<size_t>(w) * rows * 4);
        for (uint32_t row = 0; row < rows; ++row) {
            // Rows are found by the full texture width here but packed w texels apart in the band,
            // which is the layout the upload takes.
            const size_t from = (static_cast<size_t>(y + top + row) * t.width + x) * bpp;
            img::texelsToRgba(t.format, std::span<const uint8_t>(t.bytes).subspan(from, w * bpp),
                              std::span<uint8_t>(band).subspan(static_cast<size_t>(row) * w * 4),
                              w);
        }
        texture->m_texture->upload(x, y + top, w, rows, band);
    }
}

// Reads a block whose header gives its own format and sides; the format, width and height passed
// in describe the texture to make. A refused block leaves the earlier texels in place, though the
// render target flag is already cleared. Once the texels are replaced they stay, even if the
// device texture then fails.
int32_t loadAnmTexturePixels(AnmTextureInf* texture, std::span<const uint8_t> block, int32_t format,
                             int32_t width, int32_t height) {
    texture->m_flags &= ~ANM_TEXTURE_RENDER_TARGET;
    ByteReader r(block);
    r.skip(6);
    const int32_t blockFormat = r.i16();
    const int32_t bw = r.i16();
    const int32_t bh = r.i16();
    // The unknown format cannot be made as a texture.
    if (!r.ok() || format <= 0 || !img::isPixelFormat(format) || !img::isPixelFormat(blockFormat) ||
        bw <= 0 || bh <= 0) {
        return -1;
    }
    const size_t count = static_cast<size_t>(bw) * static_cast<size_t>(bh);
    const size_t bytes = count * img::pixelFormatBytes(blockFormat);
    // The header size is tested first so that the subtraction after it cannot wrap. Bytes beyond
    // the pixels are allowed and ignored.
    if (block.size() < kAnmTextureBlockHeaderSize ||
        block.size() - kAnmTextureBlockHeaderSize < bytes) {
        return -1;
    }
    const TargetSize size = targetSize(texture, width, height);
    if (!sizeOk(size.width, size.height)) {
        return -1;
    }
    const std::span<const uint8_t> pixels = block.subspan(kAnmTextureBlockHeaderSize, bytes);
    // With one format at both ends and no resampling the rows can be copied as bytes. Any other
    // block is converted to RGBA, copied to the size and converted to the target format.
    if (blockFormat == format && !size.resample && sizeOk(bw, bh)) {
        texture->m_texels = copyTexelsUnscaled(pixels, format, bw, bh, size.width, size.height);
    } else {
        const AnmTexels source{blockFormat,
                               static_cast<uint32_t>(bw),
                               static_cast<uint32_t>(bh),
                               std::vector<uint8_t>(pixels.begin(), pixels.end()),
                               {}};
        const img::Image filled = copyRect(anmTexelsToImage(source), 0, 0, bw, bh, size);
        texture->m_texels = anmImageToTexels(filled, format);
    }
    if (!makeDeviceTexture(texture)) {
        return -1;
    }
    texture->m_bytesPerPixel = g_anmTexBytesPerPixel[format];
    return byteSize(texture->m_texels, format);
}

int32_t loadAnmTextureImage(AnmTextureInf* texture, int32_t format, int32_t width, int32_t height,
                            int32_t x, int32_t y) {
    texture->m_flags &= ~ANM_TEXTURE_RENDER_TARGET;
    if (!img::isPixelFormat(format)) {
        return -1;
    }
    auto decoded = img::decodeImage(texture->m_imageFile.bytes());
    if (!decoded) {
        return -1;
    }
    // As loaded: sides rounded up to powers of two, in the entry's format (the unknown format
    // keeps the file's 32-bit colour).
    const int32_t loadedFormat = format == img::PIXEL_UNKNOWN ? img::PIXEL_A8R8G8B8 : format;
    // An image of 100 x 60 becomes 128 x 64 here, and the comparisons below use these padded
    // sides, not the file's.
    AnmTexels loaded = anmImageToTexels(img::padToPowerOfTwo(*decoded), loadedFormat);
    if (!sizeOk(loaded.width, loaded.height)) {
        return -1;
    }
    // Done before the copy, so that resampling meets neighbouring colours in the transparent
    // texels rather than whatever the file held there.
    fixTexturePixels(&loaded);
    const TargetSize size = targetSize(texture, width, height);
    // When the padded image already has the target size it is taken whole, and x and y play no
    // part. This is also the one way through for the unknown format, which the other branch
    // refuses.
    if (loaded.width == size.width && loaded.height == size.height && !size.resample) {
        texture->m_texels = std::move(loaded);
    } else {
        const int64_t lw = loaded.width;
        const int64_t lh = loaded.height;
        // Clips the rectangle to the padded image, in 64 bits so that x + width cannot overflow:
        // on a width of 256, x = 200 and width = 100 give 56. A start past the edge gives zero or
        // less and is refused below. The target size is not reduced with it.
        const int32_t cw = int64_t{x} + width > lw ? static_cast<int32_t>(lw - x) : width;
        const int32_t ch = int64_t{y} + height > lh ? static_cast<int32_t>(lh - y) : height;
        // A rectangle that starts outside the image has nothing to copy.
        if (x < 0 || y < 0 || cw <= 0 || ch <= 0 || format == img::PIXEL_UNKNOWN ||
            !sizeOk(size.width, size.height)) {
            return -1;
        }
        const img::Image copied = copyRect(anmTexelsToImage(loaded), x, y, cw, ch, size);
        texture->m_texels = anmImageToTexels(copied, format);
    }
    // The copy may have made new transparent texels. Where the image was moved instead, this
    // repeats the first pass with the same result.
    fixTexturePixels(&texture->m_texels);
    if (!makeDeviceTexture(texture)) {
        return -1;
    }
    texture->m_bytesPerPixel = g_anmTexBytesPerPixel[format];
    return byteSize(texture->m_texels, format);
}

int32_t createAnmRenderTarget(AnmTextureInf* texture, int32_t width, int32_t height) {
    texture->m_flags |= ANM_TEXTURE_RENDER_TARGET;
    // Only the format and size are recorded; the pixels live on the device, and the empty bytes
    // keep uploadAnmTexture from sending anything over them.
    texture->m_texels = AnmTexels{
        img::PIXEL_A8R8G8B8, static_cast<uint32_t>(width), static_cast<uint32_t>(height), {}, {}};
    noteAnmTextureChange();
    texture->m_texture.reset();
    if (s_device != nullptr && width > 0 && height > 0) {
        texture->m_texture = s_device->createTexture(static_cast<uint32_t>(width),
                                                     static_cast<uint32_t>(height), true);
    }
    // The back buffer here has no alpha channel.
    texture->m_bytesPerPixel = 2;
    // No texel bytes are held, so the size reported is 0.
    return 0;
}

namespace {

// A bit field of a texel: its lowest bit and its width.
struct Channel {
    uint32_t shift;
    uint32_t bits;
};

// Where red, green and blue, in that order, and alpha lie in a texel. The alpha field is tested
// only for being zero or not.
struct FixLayout {
    Channel colour[3];
    // The texel counts as transparent below this value of its alpha field.
    Channel alpha;
};

// False for a format not listed here, whose texels fixTexturePixels then leaves as they are.
bool fixLayout(int32_t format, FixLayout* out) {
    switch (format) {
    case img::PIXEL_UNKNOWN:
    case img::PIXEL_A8R8G8B8:
        *out = {{{16, 8}, {8, 8}, {0, 8}}, {24, 8}};
        return true;
    case img::PIXEL_A1R5G5B5:
        *out = {{{10, 5}, {5, 5}, {0, 5}}, {15, 1}};
        return true;
    case img::PIXEL_A4R4G4B4:
        *out = {{{8, 4}, {4, 4}, {0, 4}}, {12, 4}};
        return true;
    case img::PIXEL_A8R3G3B2:
        *out = {{{5, 3}, {2, 3}, {0, 2}}, {8, 8}};
        return true;
    default:
        return false;
    }
}

// Puts a texel together low byte first whatever the machine's own order: the bytes 0x34, 0x12 give
// 0x1234, which is what the shifts of FixLayout expect.
uint32_t readTexel(const AnmTexels& t, size_t i, uint32_t bpp) {
    uint32_t v = 0;
    for (uint32_t b = 0; b < bpp; ++b) {
        v |= uint32_t{t.bytes[i * bpp + b]} << (8 * b);
    }
    return v;
}

} // namespace

// Works in place without a second buffer: only texels with zero alpha are written, only opaque
// ones are read for colour, and alpha is never changed. A rewritten texel therefore cannot feed
// its neighbours, and the scan order does not matter.
void fixTexturePixels(AnmTexels* texels) {
    texels->textStrips.clear();
    FixLayout l;
    if (!fixLayout(texels->format, &l)) {
        return;
    }
    const uint32_t bpp = texels->bytesPerTexel();
    const uint32_t w = texels->width;
    const uint32_t h = texels->height;
    if (texels->bytes.size() < static_cast<size_t>(w) * h * bpp) {
        return;
    }
    auto opaque = [&](uint32_t v) { return flagField(v, l.alpha.shift, l.alpha.bits) != 0; };
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) {
            const size_t i = static_cast<size_t>(y) * w + x;
            const uint32_t v = readTexel(*texels, i, bpp);
            if (opaque(v)) {
                continue;
            }
            uint32_t sum[3] = {0, 0, 0};
            uint32_t n = 0;
            const int32_t dx[4] = {-1, 1, 0, 0};
            const int32_t dy[4] = {0, 0, -1, 1};
            for (int k = 0; k < 4; ++k) {
                // Signed 64-bit, so that the neighbour left of column 0 is -1 and fails the test
                // below instead of wrapping to a huge index. A corner texel thus has two
                // neighbours at most.
                const int64_t nx = int64_t{x} + dx[k];
                const int64_t ny = int64_t{y} + dy[k];
                if (nx < 0 || ny < 0 || nx >= w || ny >= h) {
                    continue;
                }
                const uint32_t nv = readTexel(*texels, static_cast<size_t>(ny) * w + nx, bpp);
                if (!opaque(nv)) {
                    continue;
                }
                for (int c = 0; c < 3; ++c) {
                    sum[c] += flagField(nv, l.colour[c].shift, l.colour[c].bits);
                }
                ++n;
            }
            uint32_t out = v;
            for (int c = 0; c < 3; ++c) {
                // Averages each channel in its own units, rounding down: reds of 10, 20 and 31 sum
                // to 61 and give 20. An average never exceeds its largest input, so it fits the
                // field. With no opaque neighbour the colour becomes black, which also avoids
                // dividing by zero.
                setFlagField(&out, l.colour[c].shift, l.colour[c].bits, n == 0 ? 0 : sum[c] / n);
            }
            // Low byte first again, to match readTexel.
            for (uint32_t b = 0; b < bpp; ++b) {
                texels->bytes[i * bpp + b] = static_cast<uint8_t>(out >> (8 * b));
            }
        }
    }
}
