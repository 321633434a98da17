/*
 * Builds the table of bullet types from a few row rules and answers lookups in it. The builders
 * are constexpr, so a static_assert can check the image numbers while compiling, and the same
 * builder then fills g_bulletTypeTable. Callers come in by type and colour: bulletTypeRow checks
 * the type, bulletTypeImages turns a row's colour into a sprite remap, and bulletCancelScript
 * picks the effect script according to the row's m_cancelKind. Nothing here changes once the table
 * is built.
 */
#include "game/bullet/bullet_types.h"

#include <array>

namespace {

// The image 1 of the round bullets by colour.
constexpr int32_t kImage1Round[kBulletColourCount] = {323, 324, 324, 325, 325, 326, 326, 327,
                                                      327, 328, 328, 328, 329, 329, 329, 330};

// Round reads kImage1Round, ByColour counts up from 323, Zero gives image 0 and None gives -1.
enum class Image1 { Round, ByColour, Zero, None };

// A row whose colours follow one rule: image 0 = base + c, image 2 = 336 + c (or 0), the cancel
// script = cancelBase + 3c.
struct RowRule {
    int32_t script;
    // Colours from this count up to kBulletColourCount keep the zeros of a default
    // BulletColourImages. It must not exceed 16, the size of both arrays that ruleRow indexes.
    int32_t colours;
    int32_t imageBase;
    Image1 image1;
    bool image2Round;
    int32_t cancelBase;
    float hitSize;
    int32_t layer;
};

// Example: roundRow(37, 16, 209, 2.4f, 5) at colour 3 gives images 19, 325 and 339 and cancel
// script 209 + 9 = 218. Cancel kind 6 makes bulletCancelScript read that last number from the row.
constexpr BulletTypeInf ruleRow(const RowRule& r) {
    BulletTypeInf row;
    row.m_script = r.script;
    row.m_hitSize = r.hitSize;
    row.m_layer = r.layer;
    row.m_cancelKind = 6;
    for (int32_t c = 0; c < r.colours; ++c) {
        BulletColourImages& e = row.m_colourImages[c];
        e.m_image[0] = r.imageBase + c;
        e.m_image[1] = r.image1 == Image1::Round      ? kImage1Round[c]
                       : r.image1 == Image1::ByColour ? 323 + c
                       : r.image1 == Image1::None     ? -1
                                                      : 0;
        e.m_image[2] = r.image2Round ? 336 + c : 0;
        e.m_cancelScript = r.cancelBase + 3 * c;
    }
    return row;
}

// The laser types: no images of their own; colour 0 names the cancel script.
constexpr BulletTypeInf laserRow(int32_t script, int32_t cancel, float hitSize, int32_t layer,
                                 int32_t kind) {
    BulletTypeInf row;
    row.m_script = script;
    row.m_hitSize = hitSize;
    row.m_layer = layer;
    row.m_cancelKind = kind;
    for (int32_t c = 0; c < kBulletColourCount; ++c) {
        // The -1 in image 0 of colour 0 is what bulletTypeImages tests to leave a laser's images
        // alone. The cancel number read through kind 6 is therefore the colour 0 entry: type 39
        // gives 260 for colour 0 and 0 for the other colours.
        row.m_colourImages[c] = {{-1, -1, c == 0 ? 0 : -1}, c == 0 ? cancel : 0};
    }
    return row;
}

constexpr BulletTypeInf roundRow(int32_t script, int32_t base, int32_t cancelBase, float hit,
                                 int32_t layer) {
    return ruleRow({script, 16, base, Image1::Round, true, cancelBase, hit, layer});
}

constexpr BulletTypeInf largeRow(int32_t script, int32_t colours, int32_t base, Image1 image1,
                                 int32_t cancelBase, float hit, int32_t layer) {
    return ruleRow({script, colours, base, image1, false, cancelBase, hit, layer});
}

// Three colours that follow no "+ c" rule, so they are written out. Image 2 and the cancel number
// still move together: 340, 336 and 337 are 336 plus 4, 0 and 1, and 221, 209 and 212 are 209 plus
// three times the same steps.
constexpr BulletTypeInf row17() {
    BulletTypeInf row;
    row.m_script = 52;
    row.m_hitSize = 4.0f;
    row.m_layer = 3;
    row.m_cancelKind = 0;
    constexpr int32_t image1[3] = {329, 330, 324};
    constexpr int32_t image2[3] = {340, 336, 337};
    constexpr int32_t cancel[3] = {221, 209, 212};
    for (int32_t c = 0; c < 3; ++c) {
        row.m_colourImages[c] = {{320 + c, image1[c], image2[c]}, cancel[c]};
    }
    return row;
}

// A row's position is its type number, so row17() has to stay at index 17 and a row inserted in
// the middle would renumber the types after it.
constexpr std::array<BulletTypeInf, kBulletTypeCount> buildTable() {
    constexpr Image1 kByColour = Image1::ByColour;
    return {{
        roundRow(35, 0, 161, 2.4f, 5),
        roundRow(36, 0, 161, 2.4f, 5),
        roundRow(37, 16, 209, 2.4f, 5),
        roundRow(38, 48, 209, 2.0f, 5),
        roundRow(39, 64, 209, 4.0f, 3),
        roundRow(40, 80, 209, 4.0f, 3),
        roundRow(41, 96, 209, 4.0f, 3),
        roundRow(42, 112, 209, 4.0f, 3),
        roundRow(43, 128, 209, 2.4f, 4),
        roundRow(44, 160, 209, 2.4f, 4),
        roundRow(45, 176, 209, 2.4f, 4),
        roundRow(46, 208, 209, 2.8f, 3),
        roundRow(47, 224, 209, 2.4f, 4),
        roundRow(48, 240, 209, 2.4f, 4),
        roundRow(49, 256, 209, 2.4f, 4),
        roundRow(50, 272, 209, 2.4f, 4),
        roundRow(51, 288, 209, 4.0f, 3),
        row17(),
        largeRow(72, 8, 368, kByColour, 257, 8.5f, 1),
        largeRow(73, 8, 376, kByColour, 257, 8.5f, 1),
        largeRow(74, 8, 392, kByColour, 257, 7.0f, 2),
        largeRow(75, 8, 400, kByColour, 257, 6.0f, 2),
        largeRow(76, 8, 408, kByColour, 257, 7.0f, 2),
        largeRow(77, 8, 416, kByColour, 257, 7.0f, 1),
        largeRow(78, 8, 424, kByColour, 257, 7.0f, 1),
        laserRow(108, 263, 6.0f, 2, 7),
        laserRow(109, 260, 6.0f, 2, 8),
        laserRow(110, 266, 4.0f, 2, 9),
        laserRow(111, 275, 4.0f, 2, 10),
        largeRow(81, 8, 444, kByColour, 257, 10.0f, 1),
        largeRow(79, 8, 384, kByColour, 257, 7.0f, 1),
        largeRow(82, 8, 452, kByColour, 257, 4.0f, 3),
        largeRow(80, 4, 432, Image1::Zero, 281, 14.0f, 0),
        largeRow(315, 8, 548, Image1::Zero, 257, 12.0f, 2),
        roundRow(107, 468, 209, 2.4f, 5),
        roundRow(53, 144, 209, 3.2f, 4),
        roundRow(54, 192, 209, 3.2f, 4),
        roundRow(55, 304, 209, 4.0f, 3),
        ruleRow({158, 16, 352, Image1::None, true, 209, 4.0f, 2}),
        laserRow(317, 260, 4.0f, 3, 6),
        laserRow(318, 266, 4.0f, 3, 6),
        laserRow(319, 275, 4.0f, 3, 6),
        laserRow(320, 263, 4.0f, 3, 6),
        largeRow(321, 8, 568, kByColour, 257, 5.0f, 2),
    }};
}

// bulletTypeImages narrows these numbers to int16_t, so a row with an image outside that range has
// to stop the build instead of wrapping at run time.
constexpr bool imagesFitRemap(const std::array<BulletTypeInf, kBulletTypeCount>& table) {
    for (const BulletTypeInf& row : table) {
        for (const BulletColourImages& c : row.m_colourImages) {
            for (const int32_t n : c.m_image) {
                if (n < INT16_MIN || n > INT16_MAX) {
                    return false;
                }
            }
        }
    }
    return true;
}
static_assert(imagesFitRemap(buildTable()), "a sprite's image remap holds 16-bit images");

} // namespace

// The extern declaration in the header gives this const object external linkage; without it, it
// would be local to this source file.
const std::array<BulletTypeInf, kBulletTypeCount> g_bulletTypeTable = buildTable();

const BulletTypeInf* bulletTypeRow(int32_t type) {
    if (type < 0 || type >= kBulletTypeCount) {
        return nullptr;
    }
    return &g_bulletTypeTable[type];
}

int32_t bulletCancelScript(const BulletTypeInf& row, int32_t colour) {
    // Kind 0 works from the colour alone, so colour 3 gives 10 and the row's own cancel numbers
    // are not read. Kind 6 indexes the row and needs the range check. Kinds 7 to 10 ignore the
    // colour.
    switch (row.m_cancelKind) {
    case 0:
        return 2 * colour + 4;
    case 6:
        return colour >= 0 && colour < kBulletColourCount
                   ? row.m_colourImages[colour].m_cancelScript
                   : -1;
    case 7:
        return 260;
    case 8:
        return 263;
    case 9:
        return 266;
    case 10:
        return 275;
    default:
        return -1;
    }
}

AnmImageRemap bulletTypeImages(int32_t type, int32_t colour, ImageRemapOwner owner) {
    AnmImageRemap remap;
    remap.owner = owner;
    const BulletTypeInf* row = bulletTypeRow(type);
    // Testing colour 0 is enough to spot a row without images, since laserRow puts -1 there. The
    // remap returned here has its owner set but otherwise keeps its default state.
    if (row == nullptr || colour < 0 || colour >= kBulletColourCount ||
        row->m_colourImages[0].m_image[0] < 0) {
        return remap;
    }
    remap.mode = AnmImageRemap::Mode::FirstThree;
    for (size_t i = 0; i < remap.images.size(); ++i) {
        remap.images[i] = static_cast<int16_t>(row->m_colourImages[colour].m_image[i]);
    }
    return remap;
}
