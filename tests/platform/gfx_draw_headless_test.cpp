/*
 * Checks what the headless device records of draws, without opening a window. Vertex bytes that
 * count upwards go in through drawPrimitiveUp or a vertex buffer, and the assertions read them
 * back from the device's list of draws. Format, stream and states are set first, because a draw
 * takes them from the device at that moment. A draw whose arguments do not fit leaves no entry, so
 * the length of the list tells which ones were accepted.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/gfx/headless.h"
#include "platform/window/window.h"

namespace {

// Each byte holds its own offset modulo 256, so a word read back from a draw shows where in the
// data it came from.
std::vector<uint8_t> vertices(uint32_t count, uint32_t stride) {
    std::vector<uint8_t> v(size_t{count} * stride);
    for (size_t i = 0; i < v.size(); ++i) {
        v[i] = static_cast<uint8_t>(i);
    }
    return v;
}

TEST(HeadlessDraw, DrawsAreRecordedWithTheirStatesTextureAndVertices) {
    gfx::HeadlessDevice device({});
    auto tex = device.createTexture(4, 4, gfx::TextureUsage::Static);
    device.setTexture(0, tex.get());
    device.states().srcBlend = gfx::BlendFactor::SrcAlpha;
    device.states().blendOp = gfx::BlendOp::Max;
    gfx::Matrix world = gfx::kIdentityMatrix;
    world.m[3][0] = 5.0f;
    device.setTransform(gfx::TransformKind::World, world);
    device.setVertexFormat(gfx::VertexFormat::ScreenColourTex);
    const std::vector<uint8_t> v = vertices(6, 28);
    // Drops anything the setup recorded, so that the draw is the one call counted at the end.
    device.clearCalls();
    device.drawPrimitiveUp(gfx::PrimitiveType::TriangleList, 2, v, 28);
    // Changed after the draw to show that the record holds a copy of the states: it must still say
    // Max.
    device.states().blendOp = gfx::BlendOp::Add;

    ASSERT_EQ(device.draws().size(), 1u);
    const gfx::RecordedDraw& d = device.draws()[0];
    EXPECT_EQ(d.count, 2u);
    EXPECT_EQ(d.vertexCount(), 6u);
    EXPECT_EQ(d.texture, tex.get());
    EXPECT_EQ(d.states.blendOp, gfx::BlendOp::Max);
    EXPECT_EQ(d.states.srcBlend, gfx::BlendFactor::SrcAlpha);
    EXPECT_FLOAT_EQ(d.world.m[3][0], 5.0f);
    EXPECT_EQ(d.vertices, v);
    // Vertex 1 starts at byte 28, so bytes 1c to 1f read as one little-endian word.
    EXPECT_EQ(d.vertexWord(1, 0), 0x1f1e1d1cu);
    ASSERT_EQ(device.calls().size(), 1u);
    EXPECT_EQ(device.calls()[0].kind, gfx::CallKind::Draw);
}

TEST(HeadlessDraw, DrawsThatCannotBeMadeAreNotMade) {
    gfx::HeadlessDevice device({});
    const std::vector<uint8_t> v = vertices(4, 20);
    // No format yet, a zero count, a stride that is not the format's, too few vertices.
    device.drawPrimitiveUp(gfx::PrimitiveType::TriangleStrip, 2, v, 20);
    device.setVertexFormat(gfx::VertexFormat::ScreenColour);
    device.drawPrimitiveUp(gfx::PrimitiveType::TriangleStrip, 0, v, 20);
    device.drawPrimitiveUp(gfx::PrimitiveType::TriangleStrip, 2, v, 28);
    // A strip of n triangles takes n + 2 vertices: 3 triangles need 5, and v holds 4.
    device.drawPrimitiveUp(gfx::PrimitiveType::TriangleStrip, 3, v, 20);
    // A line strip takes n + 1 vertices, so 4 lines need 5, while the 3 lines further down fit
    // exactly.
    device.drawPrimitiveUp(gfx::PrimitiveType::LineStrip, 4, v, 20);
    EXPECT_TRUE(device.draws().empty());
    device.drawPrimitiveUp(gfx::PrimitiveType::LineStrip, 3, v, 20);
    device.drawPrimitiveUp(gfx::PrimitiveType::TriangleFan, 2, v, 20);
    EXPECT_EQ(device.draws().size(), 2u);
}

TEST(HeadlessDraw, BufferDrawsStayInsideTheBuffer) {
    gfx::HeadlessDevice device({});
    auto buffer = device.createVertexBuffer(gfx::VertexFormat::WorldTex, vertices(36, 20));
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(buffer->vertexCount(), 36u);
    // 21 bytes are not a whole number of 20-byte vertices, so no buffer is made.
    EXPECT_EQ(device.createVertexBuffer(gfx::VertexFormat::WorldTex, vertices(1, 21)), nullptr);
    device.setVertexFormat(gfx::VertexFormat::WorldTex);
    device.drawPrimitive(gfx::PrimitiveType::TriangleStrip, 0, 2); // no stream yet
    device.setStreamSource(buffer.get());
    // Uses vertices 32 to 35, the last four of the 36.
    device.drawPrimitive(gfx::PrimitiveType::TriangleStrip, 32, 2);
    device.drawPrimitive(gfx::PrimitiveType::TriangleStrip, 33, 2); // one vertex short
    device.drawPrimitive(gfx::PrimitiveType::TriangleStrip, 48, 2);
    device.setVertexFormat(gfx::VertexFormat::WorldColourTex);
    device.drawPrimitive(gfx::PrimitiveType::TriangleStrip, 0, 2); // another format
    ASSERT_EQ(device.draws().size(), 1u);
    EXPECT_TRUE(device.draws()[0].fromBuffer);
    EXPECT_EQ(device.draws()[0].startVertex, 32u);
    // Vertex 32 starts at 32 x 20 = 640, and 640 modulo 256 is 0x80.
    EXPECT_EQ(device.draws()[0].vertexWord(0, 0), 0x83828180u); // byte 640 onwards
}

} // namespace
