/*
 * Loads sprite files into numbered slots, steps their textures and unloads them again, using files
 * assembled from short text and PNG images written beside the program. A load has two halves: the
 * file is checked and put in its slot, then the main thread's stepAnmSlots makes the textures
 * entry by entry, with m_loadStep telling which entry is due. loadAnmSlot does the first half
 * alone, while preloadAnim also waits for the second. The tests stand in for the main thread, so a
 * preloadAnim that has to wait runs on a second thread, which is joined before its test ends.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "anm/anm_texture.h"
#include "anm_fixture.h"
#include "param_name.h"
#include "platform/gfx/headless.h"
#include "platform/image/image.h"
#include "platform/os/os.h"

namespace {

// Sprites and scripts are numbered through the whole file: the first entry has sprites 0 and 1 and
// script 0, the second has sprite 2 and scripts 1 and 2. A fill is written red, green, blue,
// alpha, so FF000080 in format 5 becomes the texel 0x8f00.
const char* kTwoEntries = R"(
entry
  size 64 32
  format 5
  texture 64 32 5
    fill FF000080
  sprite 0 0 32 32
  sprite 32 0 32 32
  script
    0 sprite 1
    10 end
entry
  size 16 16
  name @
  sprite 4 4 8 8
  script
    0 end
  script
    -1 pos 1 2 3
    0 end
)";

using AnmFileTest = AnmTest;

TEST_F(AnmFileTest, TwoEntriesLoadWithNumberingThatContinues) {
    AnmFileInf* file = load(ANM_SLOT_FRONT, kTwoEntries);
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(file->ready());
    EXPECT_EQ(file->m_entryCount, 2);
    EXPECT_EQ(file->m_spriteCount, 3);
    EXPECT_EQ(file->m_scriptCount, 3);
    EXPECT_EQ(anmFileBySlot(ANM_SLOT_FRONT), file);
    // Image 2 belongs to the second entry.
    const AnmSpriteInf& s = file->m_sprites[2];
    // Sprite 2 is the 8 x 8 image at (4, 4) of the 16 x 16 texture, so its left edge is at 4 / 16
    // = 0.25 and its bottom edge at (4 + 8) / 16 = 0.75. The key holds the entry number in the low
    // byte and the slot above it.
    EXPECT_EQ(s.entryIndex, 1);
    EXPECT_EQ(s.textureKey, 1 | ANM_SLOT_FRONT << 8);
    EXPECT_FLOAT_EQ(s.uLeft, 0.25f);
    EXPECT_FLOAT_EQ(s.vBottom, 0.75f);
    EXPECT_FLOAT_EQ(s.imageWidth, 8.0f);
    // A4R4G4B4 texture: 64 x 32 x 2 bytes, plus the blank A8R8G8B8 16 x 16.
    EXPECT_EQ(file->m_textureBytes, 64 * 32 * 2 + 16 * 16 * 4);
    // Script 2's prototype ran its time -1 instruction.
    EXPECT_FLOAT_EQ(file->m_prototypes[2].m_position.y, 2.0f);
    EXPECT_EQ(file->m_prototypes[2].pauseClass(), 2);
    EXPECT_EQ(file->m_prototypes[2].m_protoScript, 2);
    EXPECT_EQ(file->m_textures[0].m_texels.format, 5);
    // Texels are stored low byte first, so byte 1 is the upper half of 0x8f00.
    EXPECT_EQ(file->m_textures[0].m_texels.bytes[1], 0x8f); // alpha 8, red 15
}

// loadAnmSlot leaves the file in its slot without textures and without asking for any. Setting
// m_loadStep to 1 by hand makes the request that a waiting loader would make; the step then makes
// the only entry and puts the counter back to 0.
TEST_F(AnmFileTest, OneEntryIsReadyAfterOneStep) {
    put("one.anm", assemble("entry\n size 8 8\n name @\n sprite 0 0 8 8\n script\n 0 end\n"));
    AnmFileInf* file = loadAnmSlot(ANM_SLOT_EFFECT, "one.anm");
    ASSERT_NE(file, nullptr);
    EXPECT_FALSE(file->ready());
    file->m_loadStep = 1;
    ASSERT_TRUE(stepAnmSlots());
    EXPECT_TRUE(file->ready());
    EXPECT_EQ(file->m_loadStep, 0);
    EXPECT_NE(file->script(0), nullptr);
}

// The size is refused only when the texture is made, not when the file is read, so the file is
// still returned and what tells of the failure is ready() and the log.
TEST_F(AnmFileTest, ABlankTextureTooLargeToMakeIsRefused) {
    AnmFileInf* file =
        load(ANM_SLOT_EFFECT, "entry\n size 9000 8\n name @\n sprite 0 0 8 8\n script\n 0 end\n");
    ASSERT_NE(file, nullptr);
    EXPECT_FALSE(file->ready());
    EXPECT_TRUE(logHas("テクスチャが作成できません"));
}

// An embedded block on an entry of another size or format: the block's texels at the top left
// in the entry's format, the rest transparent.
struct BlockCase {
    // The name becomes part of the test's name, so it is kept to letters and digits. The two
    // strings are pasted into the assembler text: the entry's size, then the block's width, height
    // and format.
    const char* name;
    const char* entrySize;
    const char* block;
    // The expected texture size, which is the entry's size whatever the block measures.
    uint32_t width;
    uint32_t height;
    // The part of the block that lands on the texture, not the block's own size: a 4 x 3 block on
    // a 2 x 2 entry keeps 2 x 2 texels.
    uint32_t blockWidth;
    uint32_t blockHeight;
};

class EmbeddedBlock : public AnmTest, public testing::WithParamInterface<BlockCase> {};

TEST_P(EmbeddedBlock, KeepsItsTexelsOnATransparentTexture) {
    const BlockCase& c = GetParam();
    AnmFileInf* file =
        load(ANM_SLOT_FRONT, std::string("entry\n size ") + c.entrySize + "\n format 5\n texture " +
                                 c.block + "\n  fill FF000080\n sprite 0 0 2 2\n");
    ASSERT_NE(file, nullptr);
    const AnmTexels& t = file->m_textures[0].m_texels;
    ASSERT_EQ(t.width, c.width);
    ASSERT_EQ(t.height, c.height);
    ASSERT_EQ(t.bytes.size(), size_t{c.width} * c.height * 2);
    for (uint32_t y = 0; y < c.height; ++y) {
        for (uint32_t x = 0; x < c.width; ++x) {
            // Format 5 takes two bytes a texel and rows follow each other without padding, so
            // texel (1, 1) of the 8 x 4 case is at byte (8 + 1) * 2 = 18.
            const size_t at = (size_t{y} * c.width + x) * 2;
            const bool inside = x < c.blockWidth && y < c.blockHeight;
            // Both bytes are joined low byte first. The block in format 1 must give the same
            // 0x8f00 as those in format 5, which shows that it was converted and not copied byte
            // for byte.
            EXPECT_EQ(t.bytes[at] | t.bytes[at + 1] << 8, inside ? 0x8f00 : 0) << x << "," << y;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Table, EmbeddedBlock,
                         testing::Values(BlockCase{"SmallerBlock", "8 4", "3 2 5", 8, 4, 3, 2},
                                         BlockCase{"LargerBlock", "2 2", "4 3 5", 2, 2, 2, 2},
                                         BlockCase{"OtherFormat", "4 4", "3 3 1", 4, 4, 3, 3}),
                         [](const auto& info) { return std::string(info.param.name); });

// Damaged files: each is refused with a logged reason and leaves its slot empty.
struct Damage {
    const char* name;
    // Changes the assembled bytes in place. As a plain function pointer it takes only lambdas that
    // capture nothing, so each damage finds its place from the bytes alone.
    void (*apply)(std::vector<uint8_t>& bytes);
};

// Overwrites two bytes low byte first, as the file stores them. The position must already exist,
// since the vector does not grow.
void put16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}
void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        b[at + i] = static_cast<uint8_t>(v >> (8 * i));
    }
}
uint32_t get32(const std::vector<uint8_t>& b, size_t at) {
    // The top byte is made unsigned before the shift: as an int, a value of 0x80 or more moved up
    // by 24 bits would run into the sign.
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}
// The first script of the single-entry fixture below.
size_t firstScript(const std::vector<uint8_t>& b) {
    // The 64-byte header is followed by the one sprite's offset at 64; the script's own offset is
    // read at 72. This holds for a file with a single sprite only, as each further sprite offset
    // would push the script table back by four bytes.
    return get32(b, 64 + 4 + 4);
}

// The damages below count on this exact script: the nop takes 8 bytes and the jump 16 (an 8-byte
// head and two operands of 4), so the jump starts at firstScript + 8 and the end at firstScript +
// 24. Adding a sprite or an instruction before them moves those places.
const char* kOneEntry = R"(
entry
  size 8 8
  texture 8 8 1
    fill 00FF00FF
  sprite 0 0 8 8
  script
    0 nop
    1 jump next 0
    next:
    2 end
)";

// Each damage breaks one thing in a file that otherwise loads. Cutting at 63 leaves the header one
// byte short; 0xfffffff0 as the next entry would wrap to a place before the start if added in 32
// bits; 0xfffe as a block height is -2 when read as signed. A size of 12 leaves the jump room for
// one operand of its two, and a jump target of 4 falls inside the 8-byte nop.
const Damage kDamages[] = {
    {"Version7", [](auto& b) { put32(b, 0, 7); }},
    {"HeaderCutAt63", [](auto& b) { b.resize(63); }},
    {"NextEntryPastEnd", [](auto& b) { put32(b, 36, static_cast<uint32_t>(b.size())); }},
    {"NextEntryWrapsBack", [](auto& b) { put32(b, 36, 0xfffffff0u); }},
    {"SpriteTablePastEnd", [](auto& b) { put16(b, 4, 60000); }},
    {"SpriteDefPastEnd", [](auto& b) { put32(b, 64, static_cast<uint32_t>(b.size()) - 4); }},
    {"ScriptOffsetPastEnd", [](auto& b) { put32(b, 72, static_cast<uint32_t>(b.size())); }},
    {"FormatNine", [](auto& b) { put16(b, 14, 9); }},
    {"WidthZero", [](auto& b) { put16(b, 10, 0); }},
    {"BlockTooShort", [](auto& b) { b.resize(b.size() - 8); }},
    {"BlockHeightNegative", [](auto& b) { put16(b, get32(b, 28) + 10, 0xfffe); }},
    {"BlockFormatNine", [](auto& b) { put16(b, get32(b, 28) + 6, 9); }},
    {"BlockOffsetPastEnd", [](auto& b) { put32(b, 28, 0xffffff00u); }},
    {"NameWithoutNul",
     [](auto& b) {
         b[32] = 0; // not embedded: the name is read
         // The name starts at the last byte of the file, and that byte is not zero, so a search
         // for the terminator would run past the end.
         put32(b, 16, static_cast<uint32_t>(b.size()) - 1);
         b.back() = 'x';
     }},
    {"InstructionSizeZero", [](auto& b) { put16(b, firstScript(b) + 2, 0); }},
    {"InstructionSizeOdd", [](auto& b) { put16(b, firstScript(b) + 2, 10); }},
    {"TooFewOperands", [](auto& b) { put16(b, firstScript(b) + 8 + 2, 12); }},
    {"JumpIntoAnInstruction", [](auto& b) { put32(b, firstScript(b) + 8 + 8, 4); }},
    {"ScriptWithoutEnd", [](auto& b) { put16(b, firstScript(b) + 8 + 16, 0); }},
};

class DamagedAnm : public AnmTest, public testing::WithParamInterface<Damage> {};

// Refusal has to show in three places: the null result, the slot that stays empty and the error
// flag of the log.
TEST_P(DamagedAnm, IsRefusedAndLeavesTheSlotEmpty) {
    std::vector<uint8_t> bytes = assemble(kOneEntry);
    GetParam().apply(bytes);
    put("bad.anm", bytes);
    EXPECT_EQ(loadAnmSlot(ANM_SLOT_BULLET, "bad.anm"), nullptr);
    EXPECT_EQ(anmFileBySlot(ANM_SLOT_BULLET), nullptr);
    EXPECT_NE(g_log.m_errorFlag, 0);
}

INSTANTIATE_TEST_SUITE_P(Table, DamagedAnm, testing::ValuesIn(kDamages),
                         [](const auto& info) { return std::string(info.param.name); });

// The control for the damage table: if the fixture itself stopped loading, each damage would seem
// to be refused for the wrong reason.
TEST_F(AnmFileTest, TheUndamagedFixtureLoads) {
    EXPECT_NE(load(ANM_SLOT_BULLET, kOneEntry), nullptr);
}

// A refused slot number and a missing file both give null without touching a slot. Unloading is
// allowed on numbers outside the table and on an empty slot, and does nothing there.
TEST_F(AnmFileTest, SlotsOutsideTheTableAndMissingFilesGiveNull) {
    put("a.anm", assemble(kOneEntry));
    EXPECT_EQ(loadAnmSlot(31, "a.anm"), nullptr);
    EXPECT_TRUE(logHas("テクスチャ格納先が足りません"));
    EXPECT_EQ(preloadAnim(-1, "a.anm"), nullptr);
    EXPECT_EQ(anmFileBySlot(-1), nullptr);
    EXPECT_EQ(preloadAnim(4, "missing.anm"), nullptr);
    EXPECT_EQ(anmFileBySlot(4), nullptr);
    unloadAnm(-1);
    unloadAnm(31);
    unloadAnm(4);
}

// Texture sizes -------------------------------------------------------------------------------

struct HalfSizeCase {
    // The expected texture size is the entry's size times half the scale: 256 * 1.5 / 2 = 192 and
    // 128 * 1.5 / 2 = 96.
    float scale;
    uint32_t width;
    uint32_t height;
};

class HalfSize : public AnmTest, public testing::WithParamInterface<HalfSizeCase> {};

TEST_P(HalfSize, TextureFollowsTheScreenScaleAndImagesKeepTheirSize) {
    // The scale has to be set before the load, because the texture gets its size while it is made.
    g_window.g_screenScale = GetParam().scale;
    AnmFileInf* file = load(ANM_SLOT_TITLE, R"(
entry
  size 256 128
  halfsize
  texture 256 128 1
    fill FFFFFFFF
  sprite 0 0 128 64
  script
    0 end
)");
    ASSERT_NE(file, nullptr);
    const AnmTexels& t = file->m_textures[0].m_texels;
    EXPECT_EQ(t.width, GetParam().width);
    EXPECT_EQ(t.height, GetParam().height);
    const AnmSpriteInf& s = file->m_sprites[0];
    EXPECT_FLOAT_EQ(s.textureWidth, static_cast<float>(GetParam().width));
    // The image is still measured in the entry's own pixels, and the texture coordinates are
    // fractions of the entry's size: 128 / 256 = 0.5 at each scale.
    EXPECT_FLOAT_EQ(s.imageWidth, 128.0f);
    EXPECT_FLOAT_EQ(s.imageHeight, 64.0f);
    EXPECT_FLOAT_EQ(s.uRight, 0.5f);
}

INSTANTIATE_TEST_SUITE_P(Scales, HalfSize,
                         testing::Values(HalfSizeCase{1.0f, 128, 64}, HalfSizeCase{1.5f, 192, 96},
                                         HalfSizeCase{2.0f, 256, 128}),
                         [](const auto& info) {
                             // A test name may hold only letters, digits and underscores, so a
                             // scale such as 1.5 cannot go into it as it is written.
                             return "Scale" + param_name::number(info.param.scale);
                         });

// Image files on disk, beside the test program.
class ImageFile : public AnmTest {
protected:
    // The entries name their images relative to the program's folder, as anmtest/big.png, so the
    // images are written under that folder. A directory that is already there is no error.
    void SetUp() override {
        AnmTest::SetUp();
        std::filesystem::create_directories(os::exeFolder() + "anmtest");
    }
    // Writes a PNG whose texels carry their own position, x in red and y in green, so that a texel
    // read back tells which source texel it came from. Sides over 256 would make the values
    // repeat.
    void writeImage(const std::string& name, uint32_t w, uint32_t h) {
        img::Image im = img::makeImage(w, h);
        for (uint32_t y = 0; y < h; ++y) {
            for (uint32_t x = 0; x < w; ++x) {
                uint8_t* p = &im.rgba[(y * w + x) * 4];
                p[0] = static_cast<uint8_t>(x);
                p[1] = static_cast<uint8_t>(y);
                p[3] = 255;
            }
        }
        const auto png = img::encodePng(im);
        // The stream is a temporary that is closed at the end of this statement, so the whole
        // image is on disk before a load reads it.
        std::ofstream(os::exeFolder() + "anmtest/" + name, std::ios::binary)
            .write(reinterpret_cast<const char*>(png.data()),
                   static_cast<std::streamsize>(png.size()));
    }
    // R and G of a texel of entry 0 (A8R8G8B8: bytes B, G, R, A).
    static std::pair<int, int> texel(const AnmFileInf* f, uint32_t x, uint32_t y) {
        const AnmTexels& t = f->m_textures[0].m_texels;
        const uint8_t* p = &t.bytes[(y * t.width + x) * 4];
        return {p[2], p[1]};
    }
};

// rect gives the top left corner of the part to take: texel (0, 0) comes from (8, 4) and texel
// (15, 15) from (8 + 15, 4 + 15) = (23, 19).
TEST_F(ImageFile, OnlyTheRectangleOfALargerImageIsKept) {
    writeImage("big.png", 64, 64);
    AnmFileInf* f = load(ANM_SLOT_HELP, "entry\n size 16 16\n name anmtest/big.png\n rect 8 4\n"
                                        " sprite 0 0 16 16\n script\n 0 end\n");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->m_textures[0].m_texels.width, 16u);
    EXPECT_EQ(texel(f, 0, 0), std::make_pair(8, 4));
    EXPECT_EQ(texel(f, 15, 15), std::make_pair(23, 19));
}

// From column 24 a 32-wide image has only 8 columns left, so columns 0 to 7 are filled from 24 to
// 31 and column 8 is the first beyond the image.
TEST_F(ImageFile, ARectanglePastTheEdgeCopiesTheInsidePart) {
    writeImage("edge.png", 32, 32);
    AnmFileInf* f = load(ANM_SLOT_HELP, "entry\n size 16 16\n name anmtest/edge.png\n rect 24 0\n"
                                        " sprite 0 0 16 16\n script\n 0 end\n");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(texel(f, 7, 0), std::make_pair(31, 0));
    const AnmTexels& t = f->m_textures[0].m_texels;
    EXPECT_EQ(t.bytes[(0 * 16 + 8) * 4 + 3], 0); // transparent beyond the image
}

TEST_F(ImageFile, APowerOfTwoRoundedImageIsUsedDirectly) {
    writeImage("odd.png", 250, 250);
    AnmFileInf* f = load(ANM_SLOT_HELP, "entry\n size 256 256\n name anmtest/odd.png\n"
                                        " sprite 0 0 250 250\n script\n 0 end\n");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->m_textures[0].m_texels.width, 256u);
    // Texel (249, 249) still holds its own position, so the 250 x 250 image lies on the 256 x 256
    // texture unscaled.
    EXPECT_EQ(texel(f, 249, 249), std::make_pair(249, 249));
}

TEST_F(ImageFile, NamesLeavingTheGameFolderAndMissingImagesAreRefused) {
    writeImage("ok.png", 8, 8);
    for (const char* name :
         {"../anmtest/ok.png", "/etc/passwd", "anmtest/../../x.png", "anmtest/none.png"}) {
        // The log is emptied for each name; otherwise the message for the first would satisfy the
        // check for all that follow.
        resetLogForTest();
        put("img.anm", assemble(std::string("entry\n size 8 8\n name ") + name +
                                "\n sprite 0 0 8 8\n script\n 0 end\n"));
        EXPECT_EQ(loadAnmSlot(ANM_SLOT_HELP, "img.anm"), nullptr) << name;
        EXPECT_TRUE(logHas("が読み込めません")) << name;
    }
}

// The size 640 x 480 in the entry gives way to the screen's. The new width must also reach the
// copied header and the file image in memory, and a render target adds nothing to the count of
// texture bytes.
TEST_F(AnmFileTest, RenderTargetTakesTheScreenSize) {
    g_window.g_screenSize.width = 1280;
    g_window.g_screenSize.height = 960;
    AnmFileInf* f = load(ANM_SLOT_TEXT, "entry\n size 640 480\n name @R\n sprite 0 0 640 480\n"
                                        " script\n 0 end\n");
    ASSERT_NE(f, nullptr);
    const AnmTextureInf& t = f->m_textures[0];
    EXPECT_NE(t.m_flags & ANM_TEXTURE_RENDER_TARGET, 0u);
    EXPECT_EQ(t.m_texels.width, 1280u);
    EXPECT_EQ(t.m_header.width, 1280);
    // The width is the 16-bit value at byte 10 of the entry, which is the upper half of the 32-bit
    // word read at byte 8.
    EXPECT_EQ(
        get32(std::vector<uint8_t>(f->m_fileImage.data.get(), f->m_fileImage.data.get() + 16), 8) >>
            16,
        1280u);
    EXPECT_EQ(f->m_textureBytes, 0);
}

// fixTexturePixels: a transparent texel takes the average colour of its opaque neighbours.
struct FixCase {
    const char* name;
    int32_t format;
    std::vector<uint32_t> texels; // 3 x 3, the centre is the one fixed
    // The expected centre. It takes on a colour but its alpha stays 0, so it remains transparent.
    uint32_t centre;
};

class FixTexels : public testing::TestWithParam<FixCase> {};

TEST_P(FixTexels, CentreTakesTheNeighboursAverage) {
    const FixCase& c = GetParam();
    AnmTexels t{c.format, 3, 3, {}, {}};
    const uint32_t bpp = t.bytesPerTexel();
    // The bytes go in low byte first, two or four a texel by the format, so one table of 32-bit
    // values serves all formats.
    for (uint32_t v : c.texels) {
        for (uint32_t b = 0; b < bpp; ++b) {
            t.bytes.push_back(static_cast<uint8_t>(v >> (8 * b)));
        }
    }
    fixTexturePixels(&t);
    uint32_t centre = 0;
    for (uint32_t b = 0; b < bpp; ++b) {
        // Texel 4 is the centre: row 1, column 1 of the 3 x 3 square.
        centre |= uint32_t{t.bytes[4 * bpp + b]} << (8 * b);
    }
    EXPECT_EQ(centre, c.centre);
}

// Only the neighbours above, below, left and right count, and the average is rounded down: 0x10
// and 0x21 make 49, half of which is 24, or 0x18. Four neighbours of 4, 8, 12 and 16 give 10, or
// 0x0a, although the white corners are opaque. In A4R4G4B4 an alpha of 1 already counts as opaque,
// so 0x1f00 gives its red while 0x0fff gives nothing.
INSTANTIATE_TEST_SUITE_P(
    Table, FixTexels,
    testing::Values(FixCase{"NoOpaqueNeighbour", 1, {0, 0, 0, 0, 0x00123456, 0, 0, 0, 0}, 0},
                    FixCase{"One", 1, {0, 0xff102030, 0, 0, 0x00999999, 0, 0, 0, 0}, 0x00102030},
                    FixCase{"Two", 1, {0, 0xff000010, 0, 0xff000021, 0, 0, 0, 0, 0}, 0x00000018},
                    FixCase{"FourDiagonalsIgnored",
                            1,
                            {0xffffffff, 0xff040404, 0xffffffff, 0xff080808, 0, 0xff0c0c0c,
                             0xffffffff, 0xff101010, 0xffffffff},
                            0x000a0a0a},
                    FixCase{"A1R5G5B5", 2, {0, 0x801f, 0, 0, 0, 0, 0, 0x8001, 0}, 0x0010},
                    FixCase{"A4R4G4B4BelowAlphaOneIsTransparent",
                            5,
                            {0, 0x0fff, 0, 0, 0, 0x1f00, 0, 0, 0},
                            0x0f00}),
    [](const auto& info) { return std::string(info.param.name); });

// The loading protocol -----------------------------------------------------------------------

// Two files of two entries each wait for their textures.
class AnmLoadingTest : public AnmFileTest {
protected:
    // True while the slot's file has an entry for the main thread to make. The slot is looked at
    // first, since it is empty until the loading thread has put its file there.
    static bool waiting(int slot) {
        AnmFileInf* f = anmFileBySlot(slot);
        return f != nullptr && f->m_loadStep != 0;
    }
    // Returns only when both loaders wait. Were one still reading its file, the first step could
    // find a single file, and the order of the entries would depend on the threads' timing.
    void startBoth() {
        put("a.anm", assemble(kTwoEntries));
        put("b.anm", assemble(kTwoEntries));
        m_first = std::thread([this] { m_high = preloadAnim(ANM_SLOT_EFFECT, "a.anm"); });
        m_second = std::thread([this] { m_low = preloadAnim(ANM_SLOT_FRONT, "b.anm"); });
        while (!waiting(ANM_SLOT_EFFECT) || !waiting(ANM_SLOT_FRONT)) {
            os::sleepMs(1);
        }
    }
    // The joins come before the checks, because m_high and m_low are set only when preloadAnim
    // returns, which may be some time after the last texture was made.
    void expectBothLoaded() {
        m_first.join();
        m_second.join();
        ASSERT_NE(m_high.load(), nullptr);
        ASSERT_NE(m_low.load(), nullptr);
        EXPECT_TRUE(m_high.load()->ready());
        EXPECT_TRUE(m_low.load()->ready());
    }
    std::atomic<AnmFileInf*> m_high{nullptr};
    std::atomic<AnmFileInf*> m_low{nullptr};
    std::thread m_first;
    std::thread m_second;
};

TEST_F(AnmLoadingTest, WithNoTimeToSpareTheMainThreadMakesOneEntryPerFrameLowestSlotFirst) {
    startBoth();
    std::vector<std::pair<int, int>> order;
    // Eight frames for four entries: the frames left over must find nothing waiting and so add
    // nothing to the order.
    for (int frame = 0; frame < 8; ++frame) {
        // What is waiting is noted before the step, front slot first, since the step itself moves
        // the counter on. If a step made two entries, one of the expected pairs would be missing.
        for (int slot : {ANM_SLOT_FRONT, ANM_SLOT_EFFECT}) {
            if (waiting(slot)) {
                order.emplace_back(slot, anmFileBySlot(slot)->m_loadStep.load());
                break;
            }
        }
        ASSERT_TRUE(stepAnmSlots(std::chrono::microseconds{0}));
    }
    expectBothLoaded();
    const std::vector<std::pair<int, int>> expected = {
        {ANM_SLOT_FRONT, 1}, {ANM_SLOT_FRONT, 2}, {ANM_SLOT_EFFECT, 1}, {ANM_SLOT_EFFECT, 2}};
    EXPECT_EQ(order, expected);
}

TEST_F(AnmLoadingTest, OneFrameWithTimeToSpareMakesEveryWaitingEntry) {
    startBoth();
    // The time allowed is ten seconds, so one call has to finish all four entries. The counters
    // are read before the joins, which shows that the step itself clears them and not the loaders
    // waking up.
    ASSERT_TRUE(stepAnmSlots(std::chrono::microseconds{10'000'000}));
    EXPECT_FALSE(waiting(ANM_SLOT_FRONT));
    EXPECT_FALSE(waiting(ANM_SLOT_EFFECT));
    expectBothLoaded();
}

// A loading thread for a.anm, once it waits for the main thread's texture step; done (when
// given) is set as its load returns.
std::thread waitingLoader(std::atomic<bool>* done) {
    // The lambda copies the pointer, so the flag it points to must outlive the thread. The caller
    // has to join the thread returned here, as destroying one that is still joinable ends the
    // program.
    std::thread loader([done] {
        (void)preloadAnim(ANM_SLOT_FRONT, "a.anm");
        if (done != nullptr) {
            *done = true;
        }
    });
    while (anmFileBySlot(ANM_SLOT_FRONT) == nullptr ||
           anmFileBySlot(ANM_SLOT_FRONT)->m_loadStep == 0) {
        os::sleepMs(1);
    }
    return loader;
}

// No file called other.anm was put in place, so a lookup by name would fail; the result shows that
// a filled slot is enough.
TEST_F(AnmFileTest, AFilledSlotIsReturnedAtOnceWhateverItsName) {
    AnmFileInf* f = load(ANM_SLOT_FRONT, kOneEntry);
    EXPECT_EQ(preloadAnim(ANM_SLOT_FRONT, "other.anm"), f);
}

TEST_F(AnmFileTest, TheQuitFlagReleasesTheWait) {
    put("a.anm", assemble(kOneEntry));
    std::atomic<bool> done{false};
    std::thread loader = waitingLoader(&done);
    // No step is ever made here, so only the flag can end the wait. The file then stays in its
    // slot without being ready.
    g_runtimeFlags |= RUNTIME_CLOSE_REQUESTED;
    loader.join();
    EXPECT_TRUE(done);
    EXPECT_FALSE(anmFileBySlot(ANM_SLOT_FRONT)->ready());
}

// A device that cannot make textures: the step fails, the waiting thread goes on.
class FailingDevice : public AnmTextureDevice {
public:
    // A null texture is how a device reports failure, and stepAnmSlots turns it into false.
    AnmDeviceTexturePtr createTexture(uint32_t, uint32_t, bool) override { return nullptr; }
};

TEST_F(AnmFileTest, AFailedStepReleasesTheWaitAndReportsFailure) {
    FailingDevice device;
    setAnmTextureDevice(&device);
    put("a.anm", assemble(kOneEntry));
    std::thread loader([&] { (void)preloadAnim(ANM_SLOT_FRONT, "a.anm"); });
    bool failed = false;
    // Ten seconds in ticks of the performance counter.
    const uint64_t deadline = os::perfCounter() + 10 * os::perfFrequency();
    // Steps made before the loader has begun to wait find nothing to do and succeed, so stepping
    // goes on until one fails.
    while (!failed && os::perfCounter() < deadline) {
        failed = !stepAnmSlots();
        os::sleepMs(1);
    }
    loader.join();
    EXPECT_TRUE(failed);
    EXPECT_TRUE(logHas("テクスチャが作成できません"));
    AnmFileInf* f = anmFileBySlot(ANM_SLOT_FRONT);
    ASSERT_NE(f, nullptr);
    EXPECT_FALSE(f->ready());
    AnmVmId id = 0;
    // The file is still in its slot after the failure, but createVm gives 0 for it because it is
    // not ready.
    EXPECT_EQ(createVm(f, &id, 0, -1), 0u);
}

TEST_F(AnmFileTest, UnloadingWhileALoaderWaitsIsDeferred) {
    put("a.anm", assemble(kOneEntry));
    std::thread loader = waitingLoader(nullptr);
    unloadAnm(ANM_SLOT_FRONT);
    // The file must stay in its slot for now, because the loader is still waiting on it.
    ASSERT_NE(anmFileBySlot(ANM_SLOT_FRONT), nullptr);
    // The loader wakes when its textures are made; the main thread goes on stepping until it
    // has served the deferred unload (bounded by time, not by a count of steps, so that a busy
    // machine that is slow to run the loader cannot end the wait early).
    const uint64_t deadline = os::perfCounter() + 10 * os::perfFrequency();
    while (anmFileBySlot(ANM_SLOT_FRONT) != nullptr && os::perfCounter() < deadline) {
        ASSERT_TRUE(stepAnmSlots());
        os::sleepMs(1);
    }
    loader.join();
    EXPECT_EQ(anmFileBySlot(ANM_SLOT_FRONT), nullptr);
}

// A file whose unload waits for its loader and that a new owner claims meanwhile is that owner's
// now: the system tick that would have served the unload leaves it in its slot.
TEST_F(AnmFileTest, AClaimCancelsAnUnloadThatWaitsForTheLoader) {
    put("a.anm", assemble(kOneEntry));
    std::atomic<bool> done{false};
    std::thread loader = waitingLoader(&done);
    unloadAnm(ANM_SLOT_FRONT);
    // This runs on the only thread that steps, so it must return without waiting. It can, because
    // the slot is already filled and its file is returned whatever name is asked for.
    AnmFileInf* claimed = preloadAnim(ANM_SLOT_FRONT, "b.anm");
    ASSERT_NE(claimed, nullptr);
    const uint64_t deadline = os::perfCounter() + 10 * os::perfFrequency();
    while (!done && os::perfCounter() < deadline) {
        ASSERT_TRUE(stepAnmSlots());
        os::sleepMs(1);
    }
    loader.join();
    // One more step once the loader is gone: an unload that was still pending would be served
    // here.
    ASSERT_TRUE(stepAnmSlots());
    ASSERT_EQ(anmFileBySlot(ANM_SLOT_FRONT), claimed);
    EXPECT_TRUE(claimed->ready());
    // The name shows that the claim was given the file already in the slot and that nothing was
    // loaded as b.anm.
    EXPECT_STREQ(claimed->m_name, "a.anm");
}

TEST_F(AnmFileTest, UnloadRequestsDeletionOfTheFilesSprites) {
    AnmFileInf* f = load(ANM_SLOT_FRONT, "entry\n size 8 8\n name @\n sprite 0 0 8 8\n"
                                         " script\n 0 static\n 1 end\n");
    AnmVmId id = 0;
    createVm(f, &id, 0, -1);
    ASSERT_NE(getVmById(id), nullptr);
    unloadAnm(ANM_SLOT_FRONT);
    EXPECT_EQ(anmFileBySlot(ANM_SLOT_FRONT), nullptr);
    // The slot is emptied at once, but the sprite is only marked and can still be found by its id.
    // The next updateWorld removes it.
    EXPECT_NE(getVmById(id)->m_runFlags & RUN_DELETE_REQUESTED, 0u);
    updateWorld();
    EXPECT_EQ(getVmById(id), nullptr);
}

// Binding sprites to images and scripts ------------------------------------------------------

TEST_F(AnmFileTest, LoadVmSpriteSetsCornersSizeAndMatrices) {
    AnmFileInf* f = load(ANM_SLOT_FRONT, kTwoEntries);
    AnmVmInf vm;
    resetVm(&vm);
    ASSERT_EQ(loadVmSprite(f, &vm, 1), 0);
    EXPECT_EQ(vm.m_spriteIndex, 1);
    // Image 1 is the right half of the 64 x 32 texture: it starts at 32 / 64 = 0.5, and corner 3,
    // the bottom right one, is at (1, 1).
    EXPECT_FLOAT_EQ(vm.m_uvCorners[0].u, 0.5f);
    EXPECT_FLOAT_EQ(vm.m_uvCorners[3].u, 1.0f);
    EXPECT_FLOAT_EQ(vm.m_uvCorners[3].v, 1.0f);
    EXPECT_FLOAT_EQ(vm.m_imageSize.x, 32.0f);
    EXPECT_FLOAT_EQ(vm.m_baseMatrix.m[0][0], 0.125f);
    EXPECT_FLOAT_EQ(vm.m_worldMatrix.m[1][1], 0.125f);
    EXPECT_FLOAT_EQ(vm.m_textureMatrix.m[0][0], 0.5f);
    // Out of range: refused, nothing changes.
    EXPECT_EQ(loadVmSprite(f, &vm, 3), -1);
    EXPECT_EQ(loadVmSprite(f, &vm, -1), -1);
    EXPECT_EQ(vm.m_spriteIndex, 1);
}

TEST_F(AnmFileTest, StartVmScriptRunsTheFirstFrameOrZeroesTheSprite) {
    AnmFileInf* f = load(ANM_SLOT_FRONT, kTwoEntries);
    AnmVmInf vm;
    resetVm(&vm);
    startVmScript(f, &vm, 0);
    EXPECT_EQ(vm.m_spriteIndex, 1);
    EXPECT_EQ(vm.pauseClass(), 1);
    // The script has already run its first frame, so the timer stands at 1 and the sprite
    // instruction at time 0 has taken effect.
    EXPECT_EQ(vm.m_timer.cur, 1);
    // A script number outside the file clears the sprite, down to a scale of 0, and does not leave
    // the earlier script's state in place. initVmFromScript instead reports such a number by
    // returning false.
    startVmScript(f, &vm, 99);
    EXPECT_EQ(vm.m_scriptOffset, 0);
    EXPECT_EQ(vm.m_drawFlags, 0u);
    EXPECT_EQ(vm.m_scale.x, 0.0f);
    AnmVmInf other;
    EXPECT_FALSE(initVmFromScript(f, &other, 3));
}

TEST_F(AnmFileTest, AssemblerReportsTheLineOfAnError) {
    std::vector<uint8_t> out;
    std::string error;
    // pos takes three operands and gets two on the fourth line of the text, so the message must
    // carry that line number.
    EXPECT_FALSE(
        datakit::assembleAnm("entry\n size 8 8\n script\n 0 pos 1 2\n", ".", &out, &error));
    EXPECT_NE(error.find(":4: "), std::string::npos) << error;
    EXPECT_FALSE(datakit::assembleAnm("entry\n size 8 8\n script\n 0 jump nowhere 0\n 0 end\n", ".",
                                      &out, &error));
    EXPECT_NE(error.find("nowhere"), std::string::npos) << error;
}

} // namespace

namespace {

TEST_F(AnmFileTest, TexturesReachTheGraphicsDeviceAsRgba) {
    gfx::HeadlessDevice device(gfx::PresentParams{});
    useGfxForAnmTextures(&device);
    AnmFileInf* f = load(ANM_SLOT_FRONT, kTwoEntries);
    ASSERT_NE(f, nullptr);
    gfx::Texture* t = f->m_textures[0].m_texture->gfxTexture();
    ASSERT_NE(t, nullptr);
    // Each 4-bit channel is widened by repeating its digit, so 8 becomes 0x88 and 15 becomes 0xff.
    EXPECT_EQ(t->width(), 64u);
    // A4R4G4B4 0x8f00 widened: alpha 0x88, red 0xff.
    EXPECT_EQ(device.pixels(t)[0], 0x88ff0000u);
    // A change to the texel copy is sent again.
    f->m_textures[0].m_texels.bytes[0] = 0x0f; // blue 15
    updateAnmTexture(&f->m_textures[0], 0, 0, 1, 1);
    EXPECT_EQ(device.pixels(t)[0], 0x88ff00ffu);
    // The device is a local of this test, so the textures are turned away from it before it is
    // destroyed.
    useGfxForAnmTextures(nullptr);
}

} // namespace

namespace {

// Either thread may be the first to fill the slot. The other must get the same file, and both must
// return once its texture is made.
TEST_F(AnmFileTest, TwoLoadersOfOneSlotShareOneFile) {
    put("a.anm", assemble(kOneEntry));
    std::atomic<AnmFileInf*> first{nullptr};
    std::atomic<AnmFileInf*> second{nullptr};
    std::atomic<int> done{0};
    std::thread a([&] {
        first = preloadAnim(ANM_SLOT_FRONT, "a.anm");
        ++done;
    });
    std::thread b([&] {
        second = preloadAnim(ANM_SLOT_FRONT, "a.anm");
        ++done;
    });
    const uint64_t deadline = os::perfCounter() + 10 * os::perfFrequency();
    // Both loaders depend on this thread's steps, so it goes on until each has counted itself done
    // and joins them only afterwards.
    while (done < 2 && os::perfCounter() < deadline) {
        ASSERT_TRUE(stepAnmSlots());
        os::sleepMs(1);
    }
    a.join();
    b.join();
    ASSERT_NE(first.load(), nullptr);
    EXPECT_EQ(first.load(), second.load());
    EXPECT_EQ(anmFileBySlot(ANM_SLOT_FRONT), first.load());
}

} // namespace
