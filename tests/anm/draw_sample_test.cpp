/*
 * Checks the font sources in the data folder against what the overlay's code expects of them. The
 * fixture reads a text source from the folder named by an environment variable and loads it into
 * the ascii slot. The test does so for three screen sizes in turn, looks up glyphs through a bare
 * AsciiInf that has just its file set, and runs the icon's script to its end.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "anm/anm_fixture.h"
#include "anm/ascii.h"
#include "datakit/host_file.h"

namespace {

class AsciiSampleData : public AnmTest {
protected:
    AnmFileInf* loadSample(const std::string& name) {
        const char* root = std::getenv("QX_SOURCE_DIR");
        // Fails the test with a reason and returns null, since building a std::string from a null
        // pointer is undefined.
        if (root == nullptr) {
            ADD_FAILURE() << "QX_SOURCE_DIR is not set (ctest sets it)";
            return nullptr;
        }
        std::vector<uint8_t> text;
        std::string error;
        EXPECT_TRUE(
            datakit::readHostFile(std::string(root) + "/data/anm/" + name + ".txt", text, &error))
            << error;
        return load(ANM_SLOT_ASCII, std::string(text.begin(), text.end()), name + ".anm");
    }
};

// Every font's glyphs are there at the size of the screen scale, with the loading icon.
TEST_F(AsciiSampleData, EachScreenSizeHasItsGlyphsAndTheIcon) {
    struct Row {
        const char* name;
        float scale;
    };
    for (const Row& r : {Row{"ascii", 1.0f}, Row{"ascii_960", 1.5f}, Row{"ascii_1280", 2.0f}}) {
        SCOPED_TRACE(r.name);
        AnmFileInf* file = loadSample(r.name);
        ASSERT_NE(file, nullptr);
        // Images 0 to 318, the last being the icon's.
        ASSERT_EQ(file->m_spriteCount, 319);
        AsciiInf inf;
        inf.m_asciiFile = file;
        const AnmSpriteInf& a = file->m_sprites[asciiGlyph(&inf, 0, 'A').image];
        EXPECT_FLOAT_EQ(a.imageWidth, 10.0f * r.scale);
        EXPECT_FLOAT_EQ(a.imageHeight, 14.0f * r.scale);
        for (int32_t font = 0; font <= 5; ++font) {
            // Codes 33 to 126 are the printable ASCII characters without the space, which has no
            // glyph.
            for (int c = 33; c < 127; ++c) {
                EXPECT_GE(asciiGlyph(&inf, font, static_cast<uint8_t>(c)).image, 0) << font << c;
            }
        }
        AnmVmId id = 0;
        const Vec3 base{960.0f, 784.0f, 0.0f};
        AnmVmInf* icon = nullptr;
        // Layer -1 is passed here, yet the icon ends up on layer 31.
        createVmEx(file, &id, 17, &base, 0.0f, -1, 0, &icon);
        ASSERT_NE(icon, nullptr);
        EXPECT_EQ(icon->m_spriteIndex, 318);
        EXPECT_EQ(icon->m_layer, 31);
        interruptVmById(id, 1);
        for (int i = 0; i < 30; ++i) {
            updateWorld();
        }
        EXPECT_EQ(getVmById(id), nullptr);
        // The next size is loaded into the same slot, so this file has to be gone first.
        unloadAnm(ANM_SLOT_ASCII);
        (void)stepAnmSlots();
    }
}

} // namespace
