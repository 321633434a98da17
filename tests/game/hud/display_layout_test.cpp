// Where the sample data puts what the player reads: the dialogue's portraits and name cards,
// and the pause menu's headings, drawn from the built archive at 640x480.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "anm/anm_draw.h"
#include "anm/anm_file.h"
#include "anm/anm_manager.h"
#include "anm/draw_stages.h"
#include "core/app/window.h"
#include "game/anm_slot_load.h"
#include "game/scene/sample_archive_fixture.h"
#include "platform/gfx/headless.h"

namespace {

struct Box {
    float left, top, right, bottom;
};

// The playfield on the screen, and the token gauge in its bottom-left corner.
constexpr Box kPlayfield = {32.0f, 16.0f, 416.0f, 464.0f};
constexpr Box kTokenBox = {40.0f, 441.0f, 152.0f, 462.0f};

bool overlaps(const Box& a, const Box& b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

bool inside(const Box& a, const Box& outer) {
    return a.left >= outer.left && a.right <= outer.right && a.top >= outer.top &&
           a.bottom <= outer.bottom;
}

class DisplayLayout : public SampleArchiveTest {
protected:
    DisplayLayout() : SampleArchiveTest("qx09_display_layout") {}
    void SetUp() override {
        SampleArchiveTest::SetUp();
        g_window.g_screenSize = {640, 480};
        g_window.g_screenScale = 1.0f;
        ASSERT_TRUE(loadAnmSlotReady(ANM_SLOT_TEXT, "text.anm"));
        Box unused{};
        const AnmVmInf* line = make(ANM_SLOT_TEXT, 0, &unused);
        ASSERT_NE(line, nullptr);
        m_linePass = passOf(line);
    }

    static int32_t passOf(const AnmVmInf* vm) {
        return layerTaskPriority(layerDrawnBy(vm->m_layer, true));
    }

    // A sprite of the file's script as it first shows, and where it is drawn.
    AnmVmInf* make(int32_t slot, int32_t script, Box* box) {
        AnmVmId id = 0;
        createUiVm(anmFileBySlot(slot), &id, script);
        AnmVmInf* vm = getVmById(id);
        if (vm != nullptr) {
            Vec3 c[4];
            buildVmQuad(vm, c);
            *box = {std::min(c[0].x, c[3].x), std::min(c[0].y, c[3].y), std::max(c[0].x, c[3].x),
                    std::max(c[0].y, c[3].y)};
        }
        return vm;
    }

    // The image's texels: alpha of column x over its rows.
    static bool columnClear(const AnmVmInf* vm, int32_t column) {
        const AnmFileInf* file = anmFileBySlot(vm->m_fileSlot);
        const AnmSpriteInf& image = file->m_sprites[vm->m_spriteIndex];
        auto* device = static_cast<gfx::HeadlessDevice*>(g_d3dDevice.get());
        const std::vector<uint32_t>& texels = device->pixels(
            const_cast<gfx::Texture*>(file->m_textures[image.entryIndex].m_texture->gfxTexture()));
        const auto width = static_cast<int32_t>(image.textureWidth);
        for (auto y = static_cast<int32_t>(image.top); y < static_cast<int32_t>(image.bottom);
             ++y) {
            if ((texels[size_t(y * width + column)] >> 24) != 0) {
                return false;
            }
        }
        return true;
    }

    // A portrait is a face-sized picture inside the playfield, clear of the token gauge, drawn
    // before the dialogue's lines that may cross it.
    void expectPortrait(const AnmVmInf* vm, const Box& box, const std::string& what) const {
        ASSERT_NE(vm, nullptr) << what;
        const AnmSpriteInf& image = anmFileBySlot(vm->m_fileSlot)->m_sprites[vm->m_spriteIndex];
        EXPECT_EQ(image.imageWidth, 96.0f) << what;
        EXPECT_EQ(image.imageHeight, 112.0f) << what;
        EXPECT_TRUE(inside(box, kPlayfield)) << what << " to " << box.right << ", " << box.bottom;
        EXPECT_FALSE(overlaps(box, kTokenBox)) << what << " down to " << box.bottom;
        EXPECT_LT(passOf(vm), m_linePass) << what;
    }

    int32_t m_linePass = 0;
};

TEST_F(DisplayLayout, EachCharactersPortraitIsAFaceInsideThePlayfield) {
    constexpr int32_t kScripts[3] = {40, 46, 33};
    for (int32_t c = 0; c < 3; ++c) {
        const std::string file = "pl0" + std::to_string(c) + ".anm";
        ASSERT_TRUE(loadAnmSlotReady(ANM_SLOT_PLAYER, file.c_str())) << file;
        Box box{};
        const AnmVmInf* portrait = make(ANM_SLOT_PLAYER, kScripts[c], &box);
        expectPortrait(portrait, box, file);
        unloadAnm(ANM_SLOT_PLAYER);
    }
}

TEST_F(DisplayLayout, EachBossesPortraitAndNameCardShowWholeInsideThePlayfield) {
    for (int32_t stage = 1; stage <= 7; ++stage) {
        const std::string file = "st0" + std::to_string(stage) + "face.anm";
        ASSERT_TRUE(loadAnmSlotReady(ANM_SLOT_ENEMY_FIRST, file.c_str())) << file;
        Box box{};
        const AnmVmInf* portrait = make(ANM_SLOT_ENEMY_FIRST, 0, &box);
        expectPortrait(portrait, box, file);
        Box card{};
        const AnmVmInf* name = make(ANM_SLOT_ENEMY_FIRST, 1, &card);
        ASSERT_NE(name, nullptr) << file;
        EXPECT_TRUE(inside(card, kPlayfield))
            << file << " to " << card.right << ", " << card.bottom;
        // The name's letters end inside its strip.
        const AnmSpriteInf& image = anmFileBySlot(name->m_fileSlot)->m_sprites[name->m_spriteIndex];
        EXPECT_TRUE(columnClear(name, static_cast<int32_t>(image.left)) &&
                    columnClear(name, static_cast<int32_t>(image.right) - 1))
            << file << ": the name runs past its card";
        unloadAnm(ANM_SLOT_ENEMY_FIRST);
    }
}

TEST_F(DisplayLayout, ThePauseHeadingsStayClearOfTheSpellResultBoard) {
    ASSERT_TRUE(loadAnmSlotReady(ANM_SLOT_FRONT, "fronttr.anm"));
    Box board{};
    ASSERT_NE(make(ANM_SLOT_FRONT, 96, &board), nullptr);
    // Pause, playback, forced pause and game over: a card's result may still show in the
    // still picture behind them.
    for (const int32_t script : {124, 125, 126, 127}) {
        Box heading{};
        ASSERT_NE(make(ANM_SLOT_FRONT, script, &heading), nullptr) << script;
        EXPECT_FALSE(overlaps(heading, board)) << script;
    }
}

// The pause, game-over and ranking screens show a still picture of the playfield over the
// live sprites: the spell card's header (the boss's name, the countdown's whole seconds) must
// draw over it, as its printed numbers and its name do, and under the menu.
TEST_F(DisplayLayout, TheSpellHeaderDrawsOverThePausesStillPicture) {
    ASSERT_TRUE(loadAnmSlotReady(ANM_SLOT_ASCII, "ascii.anm"));
    ASSERT_TRUE(loadAnmSlotReady(ANM_SLOT_FRONT, "fronttr.anm"));
    Box unused{};
    const auto pass = [&](int32_t slot, int32_t script) {
        const AnmVmInf* vm = make(slot, script, &unused);
        return vm != nullptr ? passOf(vm) : -1;
    };
    const int32_t still = pass(ANM_SLOT_TEXT, 52);
    const int32_t menu = pass(ANM_SLOT_FRONT, 159);
    ASSERT_GT(still, 0);
    EXPECT_GT(pass(ANM_SLOT_TEXT, 2), still) << "the card's name";
    for (const int32_t digit : {2, 3}) {
        EXPECT_GT(pass(ANM_SLOT_ASCII, digit), still) << "countdown digit " << digit;
    }
    // The name plates of the seven stages' midbosses and bosses.
    for (int32_t plate = 167; plate <= 180; ++plate) {
        const int32_t p = pass(ANM_SLOT_FRONT, plate);
        EXPECT_GT(p, still) << "name plate " << plate;
        EXPECT_LT(p, menu) << "name plate " << plate;
    }
}

// The pause menu's still picture is the playfield as drawn into its surface, before the surface
// is put on the screen: the display's pieces inside the playfield (banners, the boss's rings and
// marks, the spell stars and board, the stage and music titles, the bonus digits) are drawn
// there, so that the picture holds them. Drawn after, the picture covered them while paused.
TEST_F(DisplayLayout, ThePlayfieldsPiecesAreInThePausesStillPicture) {
    ASSERT_TRUE(loadAnmSlotReady(ANM_SLOT_ASCII, "ascii.anm"));
    ASSERT_TRUE(loadAnmSlotReady(ANM_SLOT_FRONT, "fronttr.anm"));
    ASSERT_TRUE(loadAnmSlotReady(ANM_SLOT_STAGE_LOGO, "st01logo.anm"));
    const int32_t from = kDrawStagePriorities[5];
    const int32_t to = kDrawStagePriorities[7];
    struct Piece {
        int32_t slot;
        int32_t script;
        const char* what;
    };
    static constexpr Piece kPieces[] = {
        {ANM_SLOT_FRONT, 61, "banner"},
        {ANM_SLOT_FRONT, 66, "banner"},
        {ANM_SLOT_FRONT, 70, "spell star"},
        {ANM_SLOT_FRONT, 81, "difficulty"},
        {ANM_SLOT_FRONT, 96, "spell board"},
        {ANM_SLOT_FRONT, 123, "stage clear"},
        {ANM_SLOT_FRONT, 591, "boss's life ring"},
        {ANM_SLOT_FRONT, 594, "boss's life ring"},
        {ANM_SLOT_FRONT, 580, "boss's mark"},
        {ANM_SLOT_ASCII, 4, "bonus digit"},
        {ANM_SLOT_ASCII, 12, "bonus comma"},
        {ANM_SLOT_STAGE_LOGO, 0, "stage title"},
        {ANM_SLOT_STAGE_LOGO, 1, "music title"},
        {ANM_SLOT_STAGE_LOGO, 2, "boss's music"},
    };
    Box unused{};
    for (const Piece& p : kPieces) {
        const AnmVmInf* vm = make(p.slot, p.script, &unused);
        ASSERT_NE(vm, nullptr) << p.what << " " << p.script;
        const int32_t pass = passOf(vm);
        EXPECT_GT(pass, from) << p.what << " " << p.script;
        EXPECT_LT(pass, to) << p.what << " " << p.script;
    }
}

} // namespace
