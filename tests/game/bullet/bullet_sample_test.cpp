// The sample bullet.anm: every bullet type in every colour shows the image its row names,
// plays its appearance to the end, and leaves a cancel effect the file holds.
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "game/bullet_fixture.h"

using namespace bullettest;

namespace {

// Reads the sample sheet's source text, assembles it into the archive as bullet.anm and fires one
// bullet for each type and colour pair. The base fixture's manager and sheet are torn down first,
// and a new manager is created only once the sample has loaded. A source that cannot be opened
// reads as an empty string, which stops SetUp before anything is assembled.
std::string readSampleBulletSource() {
    const char* root = std::getenv("QX_SOURCE_DIR");
    std::ifstream in(std::string(root ? root : ".") + "/data/anm/bullet.txt", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class BulletSample : public BulletTest {
protected:
    void SetUp() override {
        BulletTest::SetUp();
        BulletManagerInf::destroy(m_manager);
        // Cleared at once, because a failed ASSERT below returns from SetUp early and would
        // otherwise leave a dangling pointer.
        m_manager = nullptr;
        unloadAnm(ANM_SLOT_BULLET);
        const std::string text = readSampleBulletSource();
        ASSERT_FALSE(text.empty());
        m_archive.m_files["bullet.anm"] = assembleAnmText(text);
        ASSERT_TRUE(loadBulletAnm()) << g_log.m_text;
        m_manager = BulletManagerInf::create();
        ASSERT_NE(m_manager, nullptr);
    }
};

TEST_F(BulletSample, EveryTypeAndColourShowsItsImageAppearsAndCancels) {
    const AnmFileInf* file = m_manager->m_bulletAnm;
    for (int32_t type = 0; type < kBulletTypeCount; ++type) {
        const BulletTypeInf& row = g_bulletTypeTable[type];
        ASSERT_NE(file->script(row.m_script), nullptr) << type;
        for (int32_t colour = 0; colour < kBulletColourCount; ++colour) {
            BulletShooterInf s = shooter({0, 224, 0}, 0, 0, {ex(EX_APPEAR, {0})});
            s.m_type = type;
            s.m_colour = colour;
            BulletInf* b = shootOne(s);
            ASSERT_NE(b, nullptr);
            calc(12);
            EXPECT_EQ(b->m_state, BULLET_ACTIVE) << type << "/" << colour;
            const int32_t image = row.m_colourImages[colour].m_image[0];
            // A negative entry means the row names no image for this colour, so there is no sprite
            // to compare.
            if (image >= 0) {
                EXPECT_EQ(b->m_vm.m_spriteIndex, image) << type << "/" << colour;
            }
            const int32_t cancel = bulletCancelScript(row, colour);
            EXPECT_TRUE(cancel < 0 || file->script(cancel) != nullptr) << type << "/" << colour;
            // The bullet must be free again within 12 frames, so records do not pile up over the
            // loops.
            b->cancel(0);
            calc(12);
            EXPECT_EQ(b->m_state, BULLET_FREE) << type << "/" << colour;
        }
    }
    EXPECT_EQ(std::string(g_log.m_text).find("error"), std::string::npos) << g_log.m_text;
}

} // namespace
