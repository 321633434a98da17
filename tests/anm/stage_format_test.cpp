/*
 * Tests the stage file format in both directions: text is parsed into a stage, written as bytes
 * and read back by parseStdFile. One sample text feeds most of the tests, first for a
 * field-by-field round trip, then as an image whose bytes are damaged at known offsets. Refusals
 * are checked by their message as well as their result, so a file turned down for the wrong reason
 * fails the test.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "anm/stage_format.h"
#include "datakit/std_writer.h"

namespace {

// The byte offsets used in the layout and damage tests follow from this text. Adding a quad, an
// instance or an instruction, or changing their order, moves them.
constexpr const char* kStageText = R"(# two objects, three instances, a looping script
anm "st01.anm"
object 1  0 0 0  512 512 16
quad 0  0 0 0  256 256
object 9  0 0 0  64 64 64
quad 1  0 0 0
quad 2  8 0 0  32 32 type 2
instance 0  0 0 0
instance 1  0 512 0
instance 0  0 1024 0
0:
pos 0 0 -600
fog 0xff203040 200 1200
sprite 3 1 8
@loop
60:
posto 120 0  0 400 -600
label 7
+120:
jump @loop
)";

// A fatal assertion can't be used in a function that returns a value, so a parse error is recorded
// as a failure and the caller still gets the stage as far as it was filled.
StdFileInf stageFromText(const char* text) {
    StdFileInf stage;
    std::string error;
    EXPECT_TRUE(datakit::parseStdText(text, &stage, &error)) << error;
    return stage;
}

std::vector<uint8_t> sampleImage() {
    return datakit::writeStd(stageFromText(kStageText));
}

// Copies bytes instead of writing through a cast pointer, so the offset needs no alignment.
// Nothing checks the range: at + 2 must not pass the end of the image.
void patch16(std::vector<uint8_t>& b, size_t at, int16_t v) {
    std::memcpy(b.data() + at, &v, 2);
}
void patch32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    std::memcpy(b.data() + at, &v, 4);
}
uint32_t read32(const std::vector<uint8_t>& b, size_t at) {
    uint32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

} // namespace

TEST(StageFormat, TextFormRoundTripsThroughWriterAndReader) {
    const StdFileInf source = stageFromText(kStageText);
    std::string why;
    auto back = parseStdFile(datakit::writeStd(source), &why);
    ASSERT_TRUE(back) << why;
    EXPECT_EQ(back->m_anmName, "st01.anm");
    ASSERT_EQ(back->m_objects.size(), 2u);
    EXPECT_EQ(back->m_quadCount, 3);
    EXPECT_EQ(back->m_objects[0].m_layer, 1);
    EXPECT_EQ(back->m_objects[1].m_layer, 9);
    EXPECT_FLOAT_EQ(back->m_objects[1].m_size.z, 64.0f);
    // Quads of all objects share one list. Object 0 owns entry 0, so object 1 starts at 1 and its
    // two quads are entries 1 and 2.
    EXPECT_EQ(back->m_objects[1].m_firstQuad, 1u);
    EXPECT_EQ(back->m_objects[1].m_quadCount, 2u);
    ASSERT_EQ(back->m_quads.size(), 3u);
    EXPECT_EQ(back->m_quads[2].m_type, 2);
    EXPECT_EQ(back->m_quads[2].m_script, 2);
    EXPECT_FLOAT_EQ(back->m_quads[2].m_position.x, 8.0f);
    EXPECT_FLOAT_EQ(back->m_quads[0].m_width, 256.0f);
    // A quad written without a size in the text carries 0 for it.
    EXPECT_FLOAT_EQ(back->m_quads[1].m_width, 0.0f);
    ASSERT_EQ(back->m_instances.size(), 3u);
    EXPECT_EQ(back->m_instances[1].m_objectIndex, 1);
    EXPECT_FLOAT_EQ(back->m_instances[2].m_position.y, 1024.0f);

    // pos, fog, sprite, posto, label, jump and the end.
    ASSERT_EQ(back->m_script.size(), 7u);
    // The parsed text already holds the end instruction, so both sides count seven.
    ASSERT_EQ(source.m_script.size(), 7u);
    for (size_t i = 0; i < back->m_script.size(); ++i) {
        EXPECT_EQ(back->m_script[i].m_time, source.m_script[i].m_time) << i;
        EXPECT_EQ(back->m_script[i].m_opcode, source.m_script[i].m_opcode) << i;
        EXPECT_EQ(back->m_script[i].m_offset, source.m_script[i].m_offset) << i;
    }
    EXPECT_EQ(back->m_script[1].m_args[0], 0xff203040u);
    EXPECT_FLOAT_EQ(back->m_script[1].floatArg(2), 1200.0f);
    // The vector starts at argument word 2, behind the duration 120 and the mode 0.
    EXPECT_FLOAT_EQ(back->m_script[3].vecArg(2).y, 400.0f);
    const StdInstr& jump = back->m_script[5];
    EXPECT_EQ(jump.op(), StdOp::Jump);
    // "+120:" counts on from the 60 before it, which gives 180.
    EXPECT_EQ(jump.m_time, 180);
    // The mark stands before the interpolation at frame 60, but keeps the time it was set at.
    EXPECT_EQ(jump.m_target, 3u);
    // The file stores the target as a byte offset, while m_target above is the index the reader
    // resolved it to; argument 1 is the time to resume at.
    EXPECT_EQ(jump.intArg(0), static_cast<int32_t>(back->m_script[3].m_offset));
    EXPECT_EQ(jump.intArg(1), 0);
    // The end of the script is marked by a negative time.
    EXPECT_LT(back->m_script.back().m_time, 0);
}

TEST(StageFormat, TextErrorsNameTheirLine) {
    // The offending word is on the second line in each case but the last, where the missing anm
    // line has no line number to report.
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {"anm a.anm\nwobble 1\n", ":2: unknown word"},
        {"anm a.anm\nquad 0 0 0 0\n", ":2: quad before any object"},
        {"anm a.anm\nfog 1 2\n", ":2: fog takes 3 arguments"},
        {"anm a.anm\njump @nowhere\n", ":2: no mark @nowhere"},
        {"anm a.anm\nsway 1.5\n", ":2: not an integer"},
        {"object 0 0 0 0 1 1 1\n", "no anm line"},
    };
    for (const auto& c : cases) {
        StdFileInf stage;
        std::string error;
        EXPECT_FALSE(datakit::parseStdText(c.text, &stage, &error)) << c.text;
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
    // The assembler refuses what the reader would refuse.
    std::vector<uint8_t> image;
    std::string error;
    // The line is well formed, so the refusal comes from the slot number 9, with the same words
    // the reader uses for a damaged file below.
    EXPECT_FALSE(datakit::assembleStd("anm a.anm\nsprite 9 0 0\n", &image, &error));
    EXPECT_NE(error.find("script sprite"), std::string::npos) << error;
}

// Offsets in the sample image: header 144, object table 8, object 0 at 152 (head, one quad,
// end), object 1 at 236 (head, two quads, end), instances at 348, the script at 412.
TEST(StageFormat, LayoutOfTheSampleImage) {
    const std::vector<uint8_t> b = sampleImage();
    // The table of two 4-byte offsets follows the header, at 144 and 148. Object 0 takes 28 bytes
    // each for its head, its quad and its end, so object 1 starts at 152 + 84 = 236. With one quad
    // more it takes 112 and ends at 348, where three instances and their end, 16 bytes each, lead
    // to 412.
    EXPECT_EQ(read32(b, 144), 152u);
    EXPECT_EQ(read32(b, 148), 236u);
    EXPECT_EQ(read32(b, 4), 348u);
    EXPECT_EQ(read32(b, 8), 412u);
}

TEST(StageFormat, DamagedFilesAreRefusedWithTheirReason) {
    using Damage = std::function<void(std::vector<uint8_t>&)>;
    // Each damage is meant to trip one check only. Where an earlier check would fire first, the
    // case also adjusts the field that check reads.
    const struct {
        const char* name;
        Damage damage;
        const char* reason;
    } cases[] = {
        {"header cut short", [](auto& b) { b.resize(100); }, "header"},
        {"object table cut short", [](auto& b) { b.resize(146); }, "object table"},
        {"anm name not terminated",
         [](auto& b) { std::memset(b.data() + 16, 'a', kStdAnmNameSize); }, "not terminated"},
        {"anm name empty", [](auto& b) { b[16] = 0; }, "name empty"},
        {"object offset past the end",
         [](auto& b) { patch32(b, 144, static_cast<uint32_t>(b.size() - 10)); }, "object offset"},
        {"quad size 0", [](auto& b) { patch16(b, 152 + 28 + 2, 0); }, "quad record size"},
        {"quad size past the end", [](auto& b) { patch16(b, 152 + 28 + 2, 0x7000); },
         "quad record size"},
        {"quad list without its end",
         [](auto& b) {
             // Object 1's end record becomes a quad whose size reaches the end of the file.
             patch16(b, 2, 4);
             // The end record lies behind object 1's head and two quads, at 236 + 28 + 56 = 320.
             // The quad count at offset 2 was raised to 4 just above, otherwise the extra quad
             // would be refused as one too many before the list could run out.
             patch16(b, 236 + 28 + 56, 0);
             patch16(b, 236 + 28 + 56 + 2, static_cast<int16_t>(b.size() - (236 + 28 + 56)));
         },
         "quad list runs past"},
        {"more quads than the header counts", [](auto& b) { patch16(b, 2, 2); }, "more quads"},
        {"instance names object 2", [](auto& b) { patch16(b, 348, 2); }, "does not exist"},
        {"instance list without its end",
         [](auto& b) { patch32(b, 4, static_cast<uint32_t>(b.size() - 4)); }, "instance runs past"},
        {"instance offset past the end", [](auto& b) { patch32(b, 4, 0x10000000); },
         "instance list runs past"},
        {"script offset past the end", [](auto& b) { patch32(b, 8, 0x10000000); },
         "script runs past"},
        {"instruction size 0", [](auto& b) { patch16(b, 412 + 6, 0); }, "instruction size"},
        {"instruction shorter than its arguments", [](auto& b) { patch16(b, 412 + 6, 16); },
         "instruction size"},
        {"script without its end", [](auto& b) { b.resize(b.size() - 8); }, "without its end"},
        {"jump into the middle of an instruction",
         [](auto& b) {
             // The script closes with a 16-byte jump and an 8-byte end, so the jump starts 24
             // bytes before the end of the file. Its first argument, the target offset, is 8 bytes
             // in, and adding 4 to it points inside an instruction.
             const size_t jump = b.size() - 8 - 16;
             patch32(b, jump + 8, read32(b, jump + 8) + 4);
         },
         "jump does not land"},
        {"jump to a negative offset",
         [](auto& b) { patch32(b, b.size() - 8 - 16 + 8, 0xfffffff0u); }, "jump does not land"},
        {"script sprite 9",
         [](auto& b) {
             // The third instruction (after pos and fog, 20 bytes each).
             patch32(b, 412 + 40 + 8, 9);
         },
         "script sprite"},
    };
    const std::vector<uint8_t> good = sampleImage();
    std::string why;
    // The undamaged image has to pass, or the refusals below would prove nothing about the damage.
    ASSERT_TRUE(parseStdFile(good, &why)) << why;
    for (const auto& c : cases) {
        // A fresh copy for each case keeps one damage from leaking into the next.
        std::vector<uint8_t> b = good;
        c.damage(b);
        why.clear();
        EXPECT_FALSE(parseStdFile(b, &why)) << c.name;
        EXPECT_NE(why.find(c.reason), std::string::npos) << c.name << ": " << why;
    }
}

TEST(StageFormat, UnknownOpcodesAndLongRecordsAreSkippedBySize) {
    StdFileInf stage = stageFromText("anm a.anm\nobject 0 0 0 0 1 1 1\nquad 0 0 0 0\n"
                                     "instance 0 0 0 0\nnop\nstop\n");
    // Twelve bytes more than the 28 of a plain quad; the reader has to step by this size to find
    // the end of the list.
    stage.m_quads[0].m_size = 40;
    stage.m_script[0].m_opcode = 99;
    // An 8-byte head and 12 bytes of arguments that no known opcode explains. The stop after it is
    // then found at offset 20, which shows the reader went by the size, and the unknown
    // instruction stays in the list.
    stage.m_script[0].m_size = 20;
    std::string why;
    auto back = parseStdFile(datakit::writeStd(stage), &why);
    ASSERT_TRUE(back) << why;
    ASSERT_EQ(back->m_script.size(), 3u);
    EXPECT_EQ(back->m_script[0].m_opcode, 99);
    EXPECT_EQ(back->m_script[1].m_offset, 20u);
    EXPECT_EQ(back->m_script[1].op(), StdOp::Stop);
    EXPECT_EQ(back->m_quads[0].m_size, 40);
}
