// Small scenes drawn by the OpenGL backend and compared with pixels worked out here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "core/maths/matrix.h"
#include "platform/gfx/gfx.h"
#include "platform/gfx/gl_device.h"
#include "platform/window/window.h"

namespace {

// The width is also the row length in the pixel vectors: pixel (x, y) is at y * kWidth + x, with
// row 0 at the top.
constexpr uint32_t kWidth = 32;
constexpr uint32_t kHeight = 24;

// Handed to the device as raw bytes with a stride of 28, so the order and size of these members
// must match VertexFormat::ScreenColourTex.
struct ScreenVertex {
    float x, y, z, rhw;
    uint32_t colour;
    float u, v;
};

// Raw bytes as well, with a stride of 24, to match VertexFormat::WorldColourTex.
struct WorldVertex {
    float x, y, z;
    uint32_t colour;
    float u, v;
};

template <typename T>
std::span<const uint8_t> bytesOf(const std::vector<T>& v) {
    // A view, not a copy: the vector must outlive its use.
    return {reinterpret_cast<const uint8_t*>(v.data()), v.size() * sizeof(T)};
}

// Shift 24 gives alpha, 16 red, 8 green and 0 blue. The result is signed so that callers can
// subtract two channels.
int channel(uint32_t argb, int shift) {
    return static_cast<int>((argb >> shift) & 0xff);
}

// Each of the three colour channels within the tolerance.
::testing::AssertionResult near(uint32_t got, uint32_t want, int tolerance = 2) {
    // Alpha is left out, so a test that cares about it has to compare it by itself.
    for (int shift : {0, 8, 16}) {
        if (std::abs(channel(got, shift) - channel(want, shift)) > tolerance) {
            return ::testing::AssertionFailure() << std::hex << "got " << got << " want " << want;
        }
    }
    return ::testing::AssertionSuccess();
}

// Gives each test its own window and device, with states that make a plain draw predictable. Tests
// change the states through the reference from states(), and a change holds for every later draw
// until it is set again. Textures and buffers made in a test body are locals, so they are gone
// before TearDown destroys the device.
class GlDrawTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr) {
            // gtest still calls TearDown after a skip or a failed assertion here, so TearDown has
            // to cope with a device that was never made.
            GTEST_SKIP() << "no display";
        }
        // A display that is named but refuses the tests is a failure, never a pass.
        ASSERT_TRUE(win::initVideo(false)) << "the display refuses the tests";
        win::WindowDesc desc;
        desc.title = "gl draw test";
        desc.width = kWidth;
        desc.height = kHeight;
        ASSERT_TRUE(win::createMainWindow(desc));
        gfx::PresentParams params;
        // The same size as the window, so one unit of screen space is one pixel.
        params.backBufferWidth = kWidth;
        params.backBufferHeight = kHeight;
        params.interval = gfx::PresentInterval::Immediate;
        m_device = gfx::createDevice(gfx::Backend::OpenGL, params);
        ASSERT_NE(m_device, nullptr);
        gfx::RenderStates& s = m_device->states();
        // Rectangles are drawn whichever way their vertices turn.
        s.cull = gfx::CullMode::None;
        s.depthTest = false;
        s.lighting = false;
        // Texture times vertex colour: a white vertex colour shows the texture unchanged, and with
        // no texture set the tests expect the vertex colour alone.
        s.colourOp = gfx::TextureOp::Modulate;
        s.colourArg1 = gfx::TextureArg::Texture;
        s.colourArg2 = gfx::TextureArg::Diffuse;
        s.alphaOp = gfx::TextureOp::Modulate;
        s.alphaArg1 = gfx::TextureArg::Texture;
        s.alphaArg2 = gfx::TextureArg::Diffuse;
        // Point filters pick one texel and never mix neighbours, which lets tests compare texels
        // exactly.
        s.minFilter = gfx::Filter::Point;
        s.magFilter = gfx::Filter::Point;
    }
    void TearDown() override {
        // The device must go first, since shutting video down takes away the window and the GL
        // library it draws with.
        m_device.reset();
        win::shutdownVideo();
    }

    // A rectangle of screen vertices from (x0, y0) to (x1, y1) as a strip.
    void drawRect(float x0, float y0, float x1, float y1, uint32_t colour) {
        // Pixel centres lie on whole coordinates, so corners at -0.5 and 4.5 cover pixels 0 to 4
        // in full. The texture runs from 0 to 1 across the rectangle. The strip order makes two
        // triangles of four vertices; the 2 in the draw call counts triangles, and 28 is the size
        // of a ScreenVertex.
        const std::vector<ScreenVertex> v = {{x0, y0, 0, 1, colour, 0, 0},
                                             {x1, y0, 0, 1, colour, 1, 0},
                                             {x0, y1, 0, 1, colour, 0, 1},
                                             {x1, y1, 0, 1, colour, 1, 1}};
        m_device->setVertexFormat(gfx::VertexFormat::ScreenColourTex);
        m_device->drawPrimitiveUp(gfx::PrimitiveType::TriangleStrip, 2, bytesOf(v), 28);
    }

    // Reads the back buffer when no target is given, and returns its rows packed without padding.
    std::vector<uint32_t> read(gfx::Texture* target = nullptr) {
        gfx::PixelImage img;
        EXPECT_TRUE(m_device->readTarget(target, &img));
        std::vector<uint32_t> out(size_t{img.width} * img.height);
        for (uint32_t y = 0; y < img.height; ++y) {
            // Row by row, because the image's pitch can be larger than four bytes a pixel.
            std::memcpy(&out[size_t{y} * img.width], img.pixels.get() + size_t{y} * img.pitch,
                        size_t{img.width} * 4);
        }
        return out;
    }

    std::unique_ptr<gfx::Texture> texture(uint32_t w, uint32_t h,
                                          const std::vector<uint32_t>& argb) {
        auto t = m_device->createTexture(w, h, gfx::TextureUsage::Static);
        std::vector<uint8_t> rgba;
        for (uint32_t c : argb) {
            // The device takes bytes in the order red, green, blue, alpha: 0xff804020 becomes 80,
            // 40, 20, ff.
            rgba.insert(rgba.end(), {static_cast<uint8_t>(c >> 16), static_cast<uint8_t>(c >> 8),
                                     static_cast<uint8_t>(c), static_cast<uint8_t>(c >> 24)});
        }
        EXPECT_TRUE(m_device->updateTexture(
            t.get(), {0, 0, static_cast<int32_t>(w), static_cast<int32_t>(h)}, rgba));
        return t;
    }

    std::unique_ptr<gfx::Device> m_device;
};

TEST_F(GlDrawTest, QuadOnHalfPixelCornersCoversWholePixelsAndTexelsExactly) {
    m_device->clear(nullptr, gfx::CLEAR_COLOUR, 0xff000000, 1.0f);
    m_device->states().blend = false;
    m_device->states().alphaTest = false;
    // A 4x4 texture of distinct texels on the pixels 4..7 x 6..9: corners at c - 0.5.
    std::vector<uint32_t> texels;
    for (uint32_t i = 0; i < 16; ++i) {
        // Red rises and green falls with the index, so no two texels are alike and a shifted,
        // mirrored or flipped picture cannot match.
        texels.push_back(0xff000000u | (i * 16) << 16 | (255 - i * 16) << 8 | 0x40);
    }
    auto tex = texture(4, 4, texels);
    m_device->setTexture(0, tex.get());
    drawRect(3.5f, 5.5f, 7.5f, 9.5f, 0xffffffff);
    const std::vector<uint32_t> px = read();
    for (uint32_t y = 0; y < kHeight; ++y) {
        for (uint32_t x = 0; x < kWidth; ++x) {
            // Every pixel of the screen is compared, so a quad one pixel too large fails as surely
            // as one too small. Pixel (5, 7), for example, must show texel 5, with red 0x50 and
            // green 0xaf.
            const bool inside = x >= 4 && x < 8 && y >= 6 && y < 10;
            const uint32_t want = inside ? texels[(y - 6) * 4 + (x - 4)] : 0xff000000u;
            EXPECT_EQ(px[y * kWidth + x] & 0xffffff, want & 0xffffff) << x << "," << y;
        }
    }
}

struct BlendCase {
    const char* name;
    gfx::BlendFactor src;
    gfx::BlendFactor dest;
    gfx::BlendOp op;
};

// One colour channel of a blend, with s and d the source and destination (0..1).
float blendChannel(const BlendCase& c, float s, float sa, float d, float da) {
    auto factor = [&](gfx::BlendFactor f, float self) {
        (void)self;
        // Gives the weight that a blend factor stands for. The colour factors use the same channel
        // of the other inputs, the alpha factors one value for all three channels.
        switch (f) {
        case gfx::BlendFactor::Zero:
            return 0.0f;
        case gfx::BlendFactor::One:
            return 1.0f;
        case gfx::BlendFactor::SrcColour:
            return s;
        case gfx::BlendFactor::InvSrcColour:
            return 1.0f - s;
        case gfx::BlendFactor::SrcAlpha:
            return sa;
        case gfx::BlendFactor::InvSrcAlpha:
            return 1.0f - sa;
        case gfx::BlendFactor::DestAlpha:
            return da;
        case gfx::BlendFactor::InvDestAlpha:
            return 1.0f - da;
        case gfx::BlendFactor::DestColour:
            return d;
        case gfx::BlendFactor::InvDestColour:
            return 1.0f - d;
        }
        return 0.0f;
    };
    // For the "alpha" case the blue channel has source 32 at alpha 128/255 over 144: 16.1 + 71.7
    // gives 88.
    const float a = s * factor(c.src, s);
    const float b = d * factor(c.dest, d);
    switch (c.op) {
    case gfx::BlendOp::Add:
        return std::min(a + b, 1.0f);
    case gfx::BlendOp::Subtract:
        return std::max(a - b, 0.0f);
    case gfx::BlendOp::RevSubtract:
        return std::max(b - a, 0.0f);
    // Min and Max compare the unweighted colours; the factors have no effect on them.
    case gfx::BlendOp::Min:
        return std::min(s, d);
    case gfx::BlendOp::Max:
        return std::max(s, d);
    }
    return 0.0f;
}

TEST_F(GlDrawTest, EachBlendOfTheSpritesOverAKnownBackground) {
    using F = gfx::BlendFactor;
    using O = gfx::BlendOp;
    const BlendCase cases[] = {
        {"alpha", F::SrcAlpha, F::InvSrcAlpha, O::Add},
        {"add", F::SrcAlpha, F::One, O::Add},
        {"reverse subtract", F::SrcAlpha, F::One, O::RevSubtract},
        {"replace", F::One, F::Zero, O::Add},
        {"invert", F::InvDestColour, F::InvSrcColour, O::Add},
        {"multiply", F::DestColour, F::Zero, O::Add},
        {"screen", F::InvSrcColour, F::InvSrcAlpha, O::Add},
        {"dest alpha", F::DestAlpha, F::InvDestAlpha, O::Add},
        {"min", F::SrcAlpha, F::One, O::Min},
        {"max", F::SrcAlpha, F::One, O::Max},
        {"subtract", F::One, F::One, O::Subtract},
    };
    // Full alpha in the background makes the destination alpha 1, so the "dest alpha" case must
    // give the source colour unchanged. The source's alpha of 0x80 keeps both sides of an alpha
    // blend visible.
    const uint32_t background = 0xff306090;
    const uint32_t source = 0x80c04020;
    for (const BlendCase& c : cases) {
        SCOPED_TRACE(c.name);
        m_device->clear(nullptr, gfx::CLEAR_COLOUR, background, 1.0f);
        gfx::RenderStates& s = m_device->states();
        s.alphaTest = false;
        s.blend = true;
        s.srcBlend = c.src;
        s.destBlend = c.dest;
        s.blendOp = c.op;
        // Without a texture the vertex colour reaches the blend as it is.
        m_device->setTexture(0, nullptr);
        drawRect(1.5f, 1.5f, 9.5f, 9.5f, source);
        const std::vector<uint32_t> px = read();
        uint32_t want = 0xff000000u;
        const float sa = channel(source, 24) / 255.0f;
        const float da = channel(background, 24) / 255.0f;
        // The three colour channels only, as near does not look at alpha.
        for (int shift : {0, 8, 16}) {
            const float v = blendChannel(c, channel(source, shift) / 255.0f, sa,
                                         channel(background, shift) / 255.0f, da);
            want |= static_cast<uint32_t>(std::lround(v * 255.0f)) << shift;
        }
        // The rectangle covers pixels 2 to 9 each way: (5, 5) lies inside it, and (12, 12) outside
        // must keep the background.
        EXPECT_TRUE(near(px[5 * kWidth + 5], want));
        EXPECT_TRUE(near(px[12 * kWidth + 12], background));
    }
}

TEST_F(GlDrawTest, SeparateAlphaBlendWritesItsOwnAlpha) {
    m_device->clear(nullptr, gfx::CLEAR_COLOUR, 0x20000000, 1.0f);
    gfx::RenderStates& s = m_device->states();
    s.alphaTest = false;
    s.blend = true;
    s.srcBlend = gfx::BlendFactor::One;
    s.destBlend = gfx::BlendFactor::Zero;
    s.separateAlphaBlend = true;
    // These factors keep the target's alpha while the colour is replaced. If the colour factors
    // were used for alpha too, 0xff would be written over the 0x20 of the clear.
    s.srcBlendAlpha = gfx::BlendFactor::Zero;
    s.destBlendAlpha = gfx::BlendFactor::One;
    drawRect(-0.5f, -0.5f, 4.5f, 4.5f, 0xff80a0c0);
    const uint32_t p = read()[2 * kWidth + 2];
    EXPECT_TRUE(near(p, 0xff80a0c0));
    EXPECT_NEAR(channel(p, 24), 0x20, 1);
}

TEST_F(GlDrawTest, AlphaTestAndStageOperations) {
    struct Case {
        const char* name;
        gfx::TextureOp colourOp;
        gfx::TextureArg arg1;
        gfx::TextureArg arg2;
        uint32_t diffuse;
        uint32_t want; // with the texel 0xff804020 and the factor 0xff102030
    };
    using T = gfx::TextureOp;
    using A = gfx::TextureArg;
    // Worked for the red channel with texel 0x80: modulate by 0x80 gives 128 * 128 / 255 = 64, or
    // 0x40; adding 0x40 gives 0xc0; the factor's 0x10 gives 8. In the factor case the vertex
    // colour is white, so using it by mistake would show the bare texel.
    const Case cases[] = {
        {"modulate", T::Modulate, A::Texture, A::Diffuse, 0xff808080, 0xff402010},
        {"add", T::Add, A::Texture, A::Diffuse, 0xff404040, 0xffc08060},
        {"vertex colour", T::SelectArg2, A::Texture, A::Diffuse, 0xff112233, 0xff112233},
        {"texture", T::SelectArg1, A::Texture, A::Diffuse, 0xff112233, 0xff804020},
        {"factor", T::Modulate, A::Texture, A::TextureFactor, 0xffffffff, 0xff080804},
    };
    auto tex = texture(1, 1, {0xff804020});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_device->clear(nullptr, gfx::CLEAR_COLOUR, 0xff000000, 1.0f);
        gfx::RenderStates& s = m_device->states();
        s.blend = false;
        s.alphaTest = false;
        s.colourOp = c.colourOp;
        s.colourArg1 = c.arg1;
        s.colourArg2 = c.arg2;
        s.textureFactor = 0xff102030;
        m_device->setTexture(0, tex.get());
        drawRect(-0.5f, -0.5f, 4.5f, 4.5f, c.diffuse);
        EXPECT_TRUE(near(read()[kWidth + 1], c.want));
    }
    // A fragment whose alpha fails the test leaves the target alone.
    m_device->clear(nullptr, gfx::CLEAR_COLOUR, 0xff000000, 1.0f);
    gfx::RenderStates& s = m_device->states();
    // Colour and alpha both come from the vertex from here on, so the texture still bound plays no
    // part.
    s.colourOp = gfx::TextureOp::SelectArg2;
    s.colourArg2 = gfx::TextureArg::Diffuse;
    s.alphaOp = gfx::TextureOp::SelectArg2;
    s.alphaArg2 = gfx::TextureArg::Diffuse;
    s.alphaTest = true;
    // The smallest reference that separates the two rectangles: alpha 0 fails and alpha 1 passes.
    s.alphaRef = 1;
    s.alphaFunc = gfx::CompareFunc::GreaterEqual;
    drawRect(-0.5f, -0.5f, 4.5f, 4.5f, 0x00ffffff);
    drawRect(5.5f, -0.5f, 9.5f, 4.5f, 0x01ffffff);
    const std::vector<uint32_t> px = read();
    // The first rectangle covers pixels 0 to 4 and must leave black; the second covers 6 to 9 and
    // must show white.
    EXPECT_EQ(px[kWidth + 1] & 0xffffff, 0u);
    EXPECT_EQ(px[kWidth + 7] & 0xffffff, 0xffffffu);
}

TEST_F(GlDrawTest, LinearFogOnAThreeDimensionalStrip) {
    const uint32_t background = 0xff000000;
    const uint32_t colour = 0xffff0000;
    const uint32_t fog = 0xff0000ff;
    // A camera at the origin looking along +z; a square at depth 50 fills the middle.
    gfx::Matrix view = matrixIdentity();
    gfx::Matrix projection;
    matrixPerspectiveFovLH(&projection, 1.0f, static_cast<float>(kWidth) / kHeight, 1.0f, 1000.0f);
    // f is the share of the object's own colour, (end - depth) / (end - start) held to 0..1. At
    // depth 50 the range 0 to 100 gives 0.5, 60 to 200 gives 150 / 140 and so 1, and 0 to 40 gives
    // a negative value and so 0.
    for (const auto& [start, end, f] :
         {std::tuple{0.0f, 100.0f, 0.5f}, std::tuple{60.0f, 200.0f, 1.0f},
          std::tuple{0.0f, 40.0f, 0.0f}}) {
        SCOPED_TRACE(end);
        m_device->clear(nullptr, gfx::CLEAR_COLOUR | gfx::CLEAR_DEPTH, background, 1.0f);
        gfx::RenderStates& s = m_device->states();
        s.blend = false;
        s.alphaTest = false;
        // Takes the vertex colour alone, so the fogged colour starts as pure red.
        s.colourOp = gfx::TextureOp::SelectArg2;
        s.fog = true;
        s.vertexFog = gfx::FogMode::Linear;
        s.fogStart = start;
        s.fogEnd = end;
        s.fogColour = fog;
        m_device->setTexture(0, nullptr);
        m_device->setTransform(gfx::TransformKind::World, gfx::kIdentityMatrix);
        m_device->setTransform(gfx::TransformKind::View, view);
        m_device->setTransform(gfx::TransformKind::Projection, projection);
        const std::vector<WorldVertex> v = {{-5, 5, 50, colour, 0, 0},
                                            {5, 5, 50, colour, 1, 0},
                                            {-5, -5, 50, colour, 0, 1},
                                            {5, -5, 50, colour, 1, 1}};
        m_device->setVertexFormat(gfx::VertexFormat::WorldColourTex);
        m_device->drawPrimitiveUp(gfx::PrimitiveType::TriangleStrip, 2, bytesOf(v), 24);
        const std::vector<uint32_t> px = read();
        // Red fades by f as the blue of the fog comes in by 1 - f. At 0.5 both round to 128.
        const uint32_t want = 0xff000000u | static_cast<uint32_t>(std::lround(255.0f * f)) << 16 |
                              static_cast<uint32_t>(std::lround(255.0f * (1.0f - f)));
        EXPECT_TRUE(near(px[(kHeight / 2) * kWidth + kWidth / 2], want));
        // The corner lies outside the square: fog colours what is drawn, not the cleared
        // background.
        EXPECT_TRUE(near(px[0], background));
    }
    m_device->states().fog = false;
}

TEST_F(GlDrawTest, RenderTargetDrawnBackAsATexture) {
    auto target = m_device->createTexture(8, 8, gfx::TextureUsage::RenderTarget);
    ASSERT_NE(target, nullptr);
    gfx::RenderStates& s = m_device->states();
    s.blend = false;
    s.alphaTest = false;
    m_device->setRenderTarget(target.get());
    m_device->clear(nullptr, gfx::CLEAR_COLOUR, 0xff204060, 1.0f);
    m_device->setTexture(0, nullptr);
    // The top-left 2x3 pixels of the target.
    drawRect(-0.5f, -0.5f, 1.5f, 2.5f, 0xffe0c0a0);
    // The texture must stop being the render target before it is drawn from, as GL leaves reading
    // from the current target undefined.
    m_device->setRenderTarget(nullptr);
    m_device->clear(nullptr, gfx::CLEAR_COLOUR, 0xff000000, 1.0f);
    m_device->setTexture(0, target.get());
    // Covers pixels 10 to 17 by 4 to 11, one texel to a pixel, so the copy can be compared with no
    // tolerance.
    drawRect(9.5f, 3.5f, 17.5f, 11.5f, 0xffffffff);
    m_device->setTexture(0, nullptr);
    const std::vector<uint32_t> px = read();
    for (uint32_t y = 0; y < 8; ++y) {
        for (uint32_t x = 0; x < 8; ++x) {
            // The bright area touches only the top left, so a copy turned upside down or mirrored
            // would fail.
            const uint32_t want = (x < 2 && y < 3) ? 0xffe0c0a0u : 0xff204060u;
            EXPECT_TRUE(near(px[(4 + y) * kWidth + 10 + x], want, 0)) << x << "," << y;
        }
    }
    // The pixel just left of the quad is still black.
    EXPECT_TRUE(near(px[4 * kWidth + 9], 0xff000000u, 0));
}

// Clears of a whole target wait for its next use and states carry between targets: every
// order of clears, draws and reads still shows what was asked for.
TEST_F(GlDrawTest, ClearsAndStatesHoldAcrossTargetsInAnyOrder) {
    auto target = m_device->createTexture(8, 8, gfx::TextureUsage::RenderTarget);
    ASSERT_NE(target, nullptr);
    gfx::RenderStates& s = m_device->states();
    s.alphaTest = false;
    s.blend = true;
    s.srcBlend = gfx::BlendFactor::One;
    s.destBlend = gfx::BlendFactor::One;
    m_device->setTexture(0, nullptr);
    // The back buffer twice in a row, then an additive draw over the second clear.
    m_device->clear(nullptr, gfx::CLEAR_COLOUR | gfx::CLEAR_DEPTH, 0xffffffff, 1.0f);
    // Only this second clear may show: 0x10 plus the 0x20 drawn additively gives 0x30, whereas the
    // first clear would leave white.
    m_device->clear(nullptr, gfx::CLEAR_COLOUR, 0xff101010, 1.0f);
    drawRect(-0.5f, -0.5f, 3.5f, 3.5f, 0xff202020);
    // The target: whole, then an area inside it, then drawn from while its last clear waits.
    m_device->setRenderTarget(target.get());
    m_device->clear(nullptr, gfx::CLEAR_COLOUR, 0xff800000, 1.0f);
    const gfx::Rect corner{0, 0, 2, 2};
    m_device->clear(&corner, gfx::CLEAR_COLOUR, 0xff000080, 1.0f);
    // With the additive blend still on, the green would be added to the red of the clear.
    s.blend = false;
    drawRect(5.5f, 5.5f, 7.5f, 7.5f, 0xff008000);
    m_device->setRenderTarget(nullptr);
    m_device->setTexture(0, target.get());
    drawRect(11.5f, -0.5f, 19.5f, 7.5f, 0xffffffff);
    // This target is cleared but never drawn to, so drawing from it is the first use that can
    // bring its clear about.
    auto second = m_device->createTexture(4, 4, gfx::TextureUsage::RenderTarget);
    m_device->setRenderTarget(second.get());
    m_device->clear(nullptr, gfx::CLEAR_COLOUR, 0xff406080, 1.0f);
    m_device->setRenderTarget(nullptr);
    m_device->setTexture(0, second.get());
    drawRect(23.5f, -0.5f, 27.5f, 3.5f, 0xffffffff);
    m_device->setTexture(0, nullptr);
    const std::vector<uint32_t> px = read();
    EXPECT_TRUE(near(px[0], 0xff303030u, 1));
    EXPECT_TRUE(near(px[5 * kWidth + 5], 0xff101010u, 1));
    // The quad put target pixel (0, 0) at x = 12, so this is the blue corner; (3, 3) shows the red
    // of the whole clear and (6, 6) the green rectangle.
    EXPECT_TRUE(near(px[0 * kWidth + 12], 0xff000080u, 0));
    EXPECT_TRUE(near(px[3 * kWidth + 15], 0xff800000u, 0));
    EXPECT_TRUE(near(px[6 * kWidth + 18], 0xff008000u, 0));
    EXPECT_TRUE(near(px[2 * kWidth + 25], 0xff406080u, 0));
    // The target read directly must agree with what was drawn from it.
    EXPECT_TRUE(near(read(target.get())[7 * 8 + 7], 0xff008000u, 0));
}

// Clears of part of a target wait too, and a quad that replaces every pixel of one takes its
// place: each sequence shows the same pixels as with every clear made at once. The quads are
// drawn as the sprite batch draws them, two triangles a quad.
TEST_F(GlDrawTest, WaitingClearsShowTheSamePixelsAsClearsMadeAtOnce) {
    constexpr uint32_t kSize = 12;
    auto target = m_device->createTexture(kSize, kSize, gfx::TextureUsage::RenderTarget);
    ASSERT_NE(target, nullptr);
    // Half of its texels see-through, for the alpha test and the blend.
    std::vector<uint32_t> texels;
    for (uint32_t i = 0; i < 16; ++i) {
        // Texels in even columns are opaque and those in odd columns have alpha 0. Red grows with
        // the index, so each texel can be told apart.
        texels.push_back((i % 2 == 0 ? 0xff000000u : 0x00000000u) | (i * 12) << 16 | 0x3080);
    }
    auto picture = texture(4, 4, texels);
    gfx::RenderStates& s = m_device->states();
    // Six vertices for two separate triangles, with a chosen depth. The texture is whichever one
    // is bound.
    const auto quad = [&](float x0, float y0, float x1, float y1, float z, uint32_t colour) {
        const std::vector<ScreenVertex> v = {
            {x0, y0, z, 1, colour, 0, 0}, {x1, y0, z, 1, colour, 1, 0},
            {x0, y1, z, 1, colour, 0, 1}, {x1, y0, z, 1, colour, 1, 0},
            {x1, y1, z, 1, colour, 1, 1}, {x0, y1, z, 1, colour, 0, 1}};
        m_device->setVertexFormat(gfx::VertexFormat::ScreenColourTex);
        m_device->drawPrimitiveUp(gfx::PrimitiveType::TriangleList, 2, bytesOf(v), 28);
    };
    const gfx::Rect inner{2, 2, 8, 8};
    // Binds the target as well: a case starts with the back buffer bound, so it has to select the
    // target before it draws.
    const auto clearInner = [&](uint32_t flags, uint32_t colour) {
        m_device->setRenderTarget(target.get());
        m_device->clear(&inner, flags, colour, 1.0f);
    };
    // Draws the picture over the full 12 x 12 target, moved right by shift pixels.
    const auto copy = [&](float shift) {
        quad(-0.5f + shift, -0.5f, 11.5f + shift, 11.5f, 0.0f, 0xffffffff);
    };
    struct Case {
        const char* name;
        std::function<void()> run;
    };
    // Each case runs twice and may leave any state changed, because the loop below resets the
    // states before every run.
    const Case cases[] = {
        {"a copy over the whole rectangle",
         [&] {
             clearInner(gfx::CLEAR_COLOUR | gfx::CLEAR_DEPTH, 0xff2040ff);
             copy(0.0f);
         }},
        {"a copy one pixel short of it",
         [&] {
             clearInner(gfx::CLEAR_COLOUR, 0xff2040ff);
             // The left edge falls at 2.25, past the centre of column 2, so that column of the
             // clear stays uncovered and must still show.
             copy(2.75f);
         }},
        {"a copy that covers it only with its picture",
         [&] {
             clearInner(gfx::CLEAR_COLOUR, 0xff2040ff);
             quad(1.5f, 1.5f, 9.5f, 9.5f, 0.0f, 0xffffffff);
         }},
        {"an alpha-tested copy",
         [&] {
             clearInner(gfx::CLEAR_COLOUR, 0xff2040ff);
             // Texels with alpha 0 fail the test, so the quad covers the rectangle without
             // replacing it and the clear has to show through.
             s.alphaTest = true;
             copy(0.0f);
         }},
        {"a blended copy",
         [&] {
             clearInner(gfx::CLEAR_COLOUR, 0xff2040ff);
             // The see-through texels leave the cleared colour visible, so the clear cannot be
             // dropped here either.
             s.blend = true;
             copy(0.0f);
         }},
        {"a copy behind what the depth holds",
         [&] {
             clearInner(gfx::CLEAR_COLOUR | gfx::CLEAR_DEPTH, 0xff2040ff);
             s.depthTest = true;
             s.depthFunc = gfx::CompareFunc::Less;
             s.depthWrite = false;
             quad(-0.5f, -0.5f, 11.5f, 11.5f, 0.2f, 0xffffffff);
         }},
        {"depth written before a clear of it and tested after",
         [&] {
             m_device->setRenderTarget(target.get());
             s.depthTest = true;
             s.depthFunc = gfx::CompareFunc::Always;
             s.depthWrite = true;
             // Puts depth 0.3 over the whole target. The clear then sets the inner rectangle back
             // to 1, so the last quad, at 0.6 and tested with Less, shows there and nowhere else.
             // A clear lost or moved ahead of this quad would hide it everywhere.
             quad(-0.5f, -0.5f, 11.5f, 11.5f, 0.3f, 0xff00ff00);
             clearInner(gfx::CLEAR_DEPTH, 0);
             s.depthFunc = gfx::CompareFunc::Less;
             s.depthWrite = false;
             s.blend = true;
             quad(-0.5f, -0.5f, 11.5f, 11.5f, 0.6f, 0xffffffff);
         }},
        {"two clears across each other",
         [&] {
             // Where the rectangles cross, the later colour clear must win. The last clear touches
             // depth only, so its colour must not appear, but its 0.5 stops the quad at 0.7 inside
             // that rectangle, while the depth of 1 elsewhere lets it pass.
             clearInner(gfx::CLEAR_COLOUR, 0xff2040ff);
             const gfx::Rect across{5, 0, 7, 6};
             m_device->clear(&across, gfx::CLEAR_COLOUR, 0xffff4020, 1.0f);
             clearInner(gfx::CLEAR_COLOUR, 0xff20ff40);
             m_device->clear(&across, gfx::CLEAR_DEPTH, 0xffff4020, 0.5f);
             s.depthTest = true;
             s.depthFunc = gfx::CompareFunc::Less;
             s.depthWrite = false;
             m_device->setTexture(0, nullptr);
             quad(-0.5f, -0.5f, 11.5f, 11.5f, 0.7f, 0xff808080);
         }},
        {"a copy through a smaller viewport",
         [&] {
             clearInner(gfx::CLEAR_COLOUR, 0xff2040ff);
             // The viewport ends at column 5, so the quad cannot reach the right part of the
             // cleared rectangle, although its corners enclose it.
             m_device->setViewport({0, 0, 6, 12, 0.0f, 1.0f});
             copy(0.0f);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // First index: the mode passed to makeDrawnAsAsked. Second index: 0 for the target, 1 for
        // the back buffer.
        std::vector<uint32_t> seen[2][2];
        for (const bool asAsked : {true, false}) {
            gfx::makeDrawnAsAsked(m_device.get(), asAsked);
            // Both targets as they were before the case.
            m_device->setRenderTarget(target.get());
            // s refers to the device's own states, so this assignment undoes all that the previous
            // run changed.
            s = gfx::RenderStates{};
            s.cull = gfx::CullMode::None;
            s.depthTest = false;
            s.alphaTest = false;
            s.alphaFunc = gfx::CompareFunc::GreaterEqual;
            // With GreaterEqual, the opaque texels of the picture pass and those with alpha 0 fail
            // once a case turns the alpha test on.
            s.alphaRef = 128;
            s.srcBlend = gfx::BlendFactor::SrcAlpha;
            s.destBlend = gfx::BlendFactor::InvSrcAlpha;
            s.colourArg2 = gfx::TextureArg::Diffuse;
            s.alphaOp = gfx::TextureOp::Modulate;
            s.alphaArg2 = gfx::TextureArg::Diffuse;
            m_device->clear(nullptr, gfx::CLEAR_COLOUR | gfx::CLEAR_DEPTH, 0xff101010, 1.0f);
            m_device->setRenderTarget(nullptr);
            m_device->clear(nullptr, gfx::CLEAR_COLOUR | gfx::CLEAR_DEPTH, 0xff000000, 1.0f);
            m_device->setTexture(0, picture.get());
            c.run();
            // The target drawn from, and read.
            m_device->setRenderTarget(nullptr);
            // Reset again so that a case's alpha test, blend or depth test cannot affect the copy
            // to the back buffer.
            s = gfx::RenderStates{};
            s.cull = gfx::CullMode::None;
            s.depthTest = false;
            m_device->setTexture(0, target.get());
            // Drawn from before it is read, so that a clear still waiting is met by its use as a
            // texture.
            quad(-0.5f, -0.5f, 11.5f, 11.5f, 0.0f, 0xffffffff);
            m_device->setTexture(0, nullptr);
            seen[asAsked][0] = read(target.get());
            seen[asAsked][1] = read();
        }
        // Exact and with alpha included: both modes must agree to the last bit.
        EXPECT_EQ(seen[0][0], seen[1][0]) << "the target";
        EXPECT_EQ(seen[0][1], seen[1][1]) << "what was drawn from it";
    }
    gfx::makeDrawnAsAsked(m_device.get(), false);
}

TEST_F(GlDrawTest, DepthTestAndDepthWritesInEachCombination) {
    struct Case {
        bool test;
        gfx::CompareFunc func;
        bool write;
        uint32_t alone;   // where only the first rectangle lies
        uint32_t overlap; // where the second, further one, tested with Less, lies over it
    };
    constexpr uint32_t kRed = 0xffff0000u;
    constexpr uint32_t kGreen = 0xff00ff00u;
    constexpr uint32_t kBlack = 0xff000000u;
    // The first rectangle is at depth 0.5, over a clear to 1. Where it wrote its depth, the second
    // at 0.7 fails Less and red stays; where it did not, green covers it. Greater rejects 0.5
    // against 1, so nothing is drawn and black remains. The last row shows that with the depth
    // test off no depth is written, even with depthWrite set.
    const Case cases[] = {
        {true, gfx::CompareFunc::Less, true, kRed, kRed},
        {true, gfx::CompareFunc::Always, true, kRed, kRed},
        {true, gfx::CompareFunc::Always, false, kRed, kGreen},
        {true, gfx::CompareFunc::Greater, true, kBlack, kGreen},
        {false, gfx::CompareFunc::Less, true, kRed, kGreen},
    };
    gfx::RenderStates& s = m_device->states();
    s.blend = false;
    s.alphaTest = false;
    m_device->setTexture(0, nullptr);
    const auto rect = [&](float x0, float x1, float z, uint32_t colour) {
        const std::vector<ScreenVertex> v = {{x0, -0.5f, z, 1, colour, 0, 0},
                                             {x1, -0.5f, z, 1, colour, 1, 0},
                                             {x0, 3.5f, z, 1, colour, 0, 1},
                                             {x1, 3.5f, z, 1, colour, 1, 1}};
        m_device->setVertexFormat(gfx::VertexFormat::ScreenColourTex);
        m_device->drawPrimitiveUp(gfx::PrimitiveType::TriangleStrip, 2, bytesOf(v), 28);
    };
    for (const Case& c : cases) {
        m_device->clear(nullptr, gfx::CLEAR_COLOUR | gfx::CLEAR_DEPTH, kBlack, 1.0f);
        s.depthTest = c.test;
        s.depthFunc = c.func;
        s.depthWrite = c.write;
        rect(-0.5f, 7.5f, 0.5f, kRed);
        s.depthTest = true;
        s.depthFunc = gfx::CompareFunc::Less;
        // The second rectangle only probes the depth left by the first.
        s.depthWrite = false;
        rect(3.5f, 11.5f, 0.7f, kGreen);
        const std::vector<uint32_t> px = read();
        // The first rectangle covers columns 0 to 7 and the second 4 to 11, so column 1 shows the
        // first alone and column 5 lies under both.
        EXPECT_EQ(px[kWidth + 1], c.alone) << int(c.func) << " " << c.write;
        EXPECT_EQ(px[kWidth + 5], c.overlap) << int(c.func) << " " << c.write;
    }
}

TEST_F(GlDrawTest, ManagedBufferQuadWithTheTextureFactorAndTransform) {
    // A 2x1 texture; the texture transform shifts u by half, so the quad shows the right texel.
    auto tex = texture(2, 1, {0xffff0000, 0xff00ff00});
    // Five floats a vertex: position, then u and v. Here u runs only from 0 to 0.5, which is the
    // red half of the texture until the transform moves it.
    const std::vector<float> quad = {-1, 1,  0, 0, 0, 1, 1,  0, 0.5f, 0,
                                     -1, -1, 0, 0, 1, 1, -1, 0, 0.5f, 1};
    auto buffer = m_device->createVertexBuffer(
        gfx::VertexFormat::WorldTex,
        {reinterpret_cast<const uint8_t*>(quad.data()), quad.size() * sizeof(float)});
    ASSERT_NE(buffer, nullptr);
    m_device->clear(nullptr, gfx::CLEAR_COLOUR | gfx::CLEAR_DEPTH, 0xff000000, 1.0f);
    gfx::RenderStates& s = m_device->states();
    s.blend = false;
    s.alphaTest = false;
    s.colourOp = gfx::TextureOp::Modulate;
    s.colourArg1 = gfx::TextureArg::Texture;
    s.colourArg2 = gfx::TextureArg::TextureFactor;
    s.textureFactor = 0xff808080;
    s.textureTransformCount = 2;
    gfx::Matrix shift = gfx::kIdentityMatrix;
    // The third row does the shifting, because a two-part coordinate is multiplied as (u, v, 1): u
    // becomes u + 0.5 and runs from 0.5 to 1, over the green texel.
    shift.m[2][0] = 0.5f;
    m_device->setTransform(gfx::TransformKind::Texture0, shift);
    // Orthographic: the unit square fills the screen.
    const gfx::Matrix identity = gfx::kIdentityMatrix;
    m_device->setTransform(gfx::TransformKind::World, identity);
    m_device->setTransform(gfx::TransformKind::View, identity);
    m_device->setTransform(gfx::TransformKind::Projection, identity);
    m_device->setTexture(0, tex.get());
    m_device->setVertexFormat(gfx::VertexFormat::WorldTex);
    m_device->setStreamSource(buffer.get());
    m_device->drawPrimitive(gfx::PrimitiveType::TriangleStrip, 0, 2);
    // The buffer is a local that goes at the end of the test, before the device, so the device
    // should not keep pointing at it.
    m_device->setStreamSource(nullptr);
    const std::vector<uint32_t> px = read();
    // Green 255 times the factor's 0x80 gives 128. Both sides of the screen are checked, since
    // without the shift both would be red.
    EXPECT_TRUE(near(px[(kHeight / 2) * kWidth + 3], 0xff008000u));
    EXPECT_TRUE(near(px[(kHeight / 2) * kWidth + kWidth - 3], 0xff008000u));
}

} // namespace
