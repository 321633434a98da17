#include <gtest/gtest.h>

#include <cstdlib>

#include "anm_fixture.h"
#include "datakit/host_file.h"

namespace {

class AnmSampleData : public AnmTest {
protected:
    AnmFileInf* loadSample(int32_t slot, const std::string& name) {
        const char* root = std::getenv("QX_SOURCE_DIR");
        if (root == nullptr) {
            ADD_FAILURE() << "QX_SOURCE_DIR is not set (ctest sets it)";
            return nullptr;
        }
        std::vector<uint8_t> text;
        std::string error;
        EXPECT_TRUE(
            datakit::readHostFile(std::string(root) + "/data/anm/" + name + ".txt", text, &error))
            << error;
        return load(slot, std::string(text.begin(), text.end()), name + ".anm");
    }
};

TEST_F(AnmSampleData, TheLogoFadesInAndStays) {
    AnmFileInf* sig = loadSample(ANM_SLOT_SIG, "sig");
    ASSERT_NE(sig, nullptr);
    AnmVmInf* logo = spawn(sig, 0);
    ASSERT_NE(logo, nullptr);
    EXPECT_EQ(logo->m_spriteIndex, 0);
    EXPECT_LT(logo->m_colour1.a, 20);
    for (int i = 0; i < 60; ++i) {
        updateWorld();
    }
    EXPECT_EQ(logo->m_colour1.a, 255);
    EXPECT_FLOAT_EQ(logo->m_scale.x, 1.0f);
    EXPECT_NE(logo->m_drawFlags & DRAW_VISIBLE, 0u);
    EXPECT_NE(getVmById(logo->m_vmId), nullptr);
}

TEST_F(AnmSampleData, TextHasTheSurfacesTheCompositeScriptsAndThePausePicture) {
    g_window.g_screenSize = {960, 720};
    AnmFileInf* text = loadSample(ANM_SLOT_TEXT, "text");
    ASSERT_NE(text, nullptr);
    ASSERT_EQ(text->m_entryCount, 6);
    EXPECT_NE(text->m_textures[2].m_flags & ANM_TEXTURE_RENDER_TARGET, 0u);
    EXPECT_EQ(text->m_textures[3].m_texels.width, 960u);
    AnmVmInf composite;
    resetVm(&composite);
    initVmAndRun(text, &composite, 60);
    EXPECT_EQ(composite.m_spriteIndex, 3);
    EXPECT_FLOAT_EQ(composite.m_imageSize.x, 960.0f);
    EXPECT_FLOAT_EQ(composite.m_uvCorners[3].u, 1.0f);
    // The pause menu's picture of the playfield holds the whole playfield at scale 1.
    AnmVmInf capture;
    resetVm(&capture);
    initVmAndRun(text, &capture, 52);
    EXPECT_EQ(capture.m_spriteIndex, 11);
    EXPECT_FLOAT_EQ(capture.m_imageSize.x, 384.0f);
    EXPECT_FLOAT_EQ(capture.m_imageSize.y, 448.0f);
}

} // namespace
