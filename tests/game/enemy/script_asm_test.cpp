/*
 * Assembles short script texts and checks the result byte by byte: the instruction header,
 * relative jumps, call arguments and opcodes the assembler has no entry for. The positive tests
 * pass the assembled file through checkScriptImage to locate the first sub, then read its code at
 * fixed offsets, where parameters begin 16 bytes into an instruction. A table of faulty texts
 * covers the messages given when assembly fails.
 */
#include <gtest/gtest.h>

#include <bit>

#include "game/enemy/script_file.h"
#include "script_fixture.h"

namespace {

// The first sub's code of an assembled file.
std::vector<uint8_t> firstSubCode(const std::vector<uint8_t>& file) {
    // The checker fills the layout, so this helper also requires the assembler's output to pass
    // the loader's own check. EXPECT is used because ASSERT cannot return from a function with a
    // result; a layout without subs gives empty code.
    SptFileLayout layout;
    std::string reason;
    EXPECT_TRUE(checkScriptImage(file, &layout, &reason)) << reason;
    if (layout.subs.empty()) {
        return {};
    }
    const auto& sub = layout.subs[0];
    // The sub's own header sits before its code and is not counted in codeSize.
    auto begin = file.begin() + sub.dataOffset + kSptSubHeaderSize;
    return {begin, begin + sub.codeSize};
}

uint32_t word(const std::vector<uint8_t>& b, size_t at) {
    return loadLeU32(b.data() + at);
}
float fword(const std::vector<uint8_t>& b, size_t at) {
    return std::bit_cast<float>(word(b, at));
}

TEST(EclAssembler, InstructionHeaderCarriesTimeMasksCountsAndDrop) {
    auto code = firstSubCode(assembleOrDie(R"(
sub a
    var x y
    30:
    !0x03 circlepos %y %x $-2 2
)"));
    // A 16-byte header and four parameters of 4 bytes.
    ASSERT_EQ(code.size(), 32u);
    SptInstrInf ins(code.data());
    EXPECT_EQ(ins.time(), 30);
    EXPECT_EQ(ins.opcode(), 81);
    EXPECT_EQ(ins.size(), 32);
    // One bit per parameter, lowest first: %y, %x and $-2 are variables, the literal 2 is not,
    // which gives binary 0111.
    EXPECT_EQ(ins.varMask(), 0x7);
    EXPECT_EQ(ins.difficultyMask(), 3);
    EXPECT_EQ(ins.paramCount(), 4);
    EXPECT_EQ(ins.dropBytes(), 16); // reads two stack entries
    // Float parameters store variable numbers and integers as floats.
    EXPECT_EQ(fword(code, 16), 4.0f);
    // Locals are numbered in steps of four in the order declared: x is 0 and y is 4.
    EXPECT_EQ(fword(code, 20), 0.0f);
    EXPECT_EQ(fword(code, 24), -2.0f);
    EXPECT_EQ(fword(code, 28), 2.0f);
}

TEST(EclAssembler, JumpsAreRelativeAndTakeTheLabelsTime) {
    auto code = firstSubCode(assembleOrDie(R"(
sub a
    nop
    20:
top:
    wait 5
    +10:
    jmp top
    jnz top 99
)"));
    // nop takes 16 bytes, wait 20 and each jump 24, so top is at 16, jmp at 36 and jnz at 60.
    ASSERT_EQ(code.size(), 16u + 20 + 24 + 24);
    // The offset counts from the start of the jump instruction, not its end: 16 - 36 = -20, and
    // for jnz 16 - 60 = -44.
    EXPECT_EQ(static_cast<int32_t>(word(code, 36 + 16)), -20);
    EXPECT_EQ(static_cast<int32_t>(word(code, 36 + 20)), 20);
    EXPECT_EQ(word(code, 36), 30u); // the jump's own time
    EXPECT_EQ(static_cast<int32_t>(word(code, 60 + 16)), -44);
    // A time written after the label replaces the label's own time of 20.
    EXPECT_EQ(word(code, 60 + 20), 99u);
}

TEST(EclAssembler, CallArgumentsKeepTheirSourceTypeAndCast) {
    auto code = firstSubCode(assembleOrDie(R"(
sub a
    call "b" 7 2.5 (f)3 (i)%-1
)"));
    SptInstrInf ins(code.data());
    EXPECT_EQ(ins.paramCount(), 5);
    // The sub name is parameter 0, so the fourth argument, the only variable, has bit 4.
    EXPECT_EQ(ins.varMask(), 1u << 4);
    EXPECT_EQ(word(code, 16), 4u); // "b" and its NUL, padded
    EXPECT_EQ(code[20], 'b');
    // Each argument takes 8 bytes: the source type, the type to cast to, and the value at +4. The
    // value stays in its source type, so (f)3 holds the integer 3 and (i)%-1 the float -1.0.
    size_t r = 24;
    EXPECT_EQ(code[r], 'i');
    EXPECT_EQ(code[r + 1], 'i');
    EXPECT_EQ(word(code, r + 4), 7u);
    EXPECT_EQ(code[r + 8], 'f');
    EXPECT_EQ(code[r + 9], 'f');
    EXPECT_EQ(fword(code, r + 12), 2.5f);
    EXPECT_EQ(code[r + 16], 'i');
    EXPECT_EQ(code[r + 17], 'f');
    EXPECT_EQ(word(code, r + 20), 3u);
    EXPECT_EQ(code[r + 24], 'f');
    EXPECT_EQ(code[r + 25], 'i');
    EXPECT_EQ(fword(code, r + 28), -1.0f);
    EXPECT_EQ(ins.size(), r + 32);
}

TEST(EclAssembler, UnknownOpcodesTakeTheTypesTheyAreWrittenIn) {
    auto code = firstSubCode(assembleOrDie("sub a\n    ins_2000 1 2.0 $-9985 %-9981 \"s\"\n"));
    SptInstrInf ins(code.data());
    EXPECT_EQ(ins.opcode(), 2000);
    // Bits 2 and 3, for the two variables; the numbers and the string leave theirs clear.
    EXPECT_EQ(ins.varMask(), 0xc);
    EXPECT_EQ(word(code, 16), 1u);
    EXPECT_EQ(fword(code, 20), 2.0f);
    EXPECT_EQ(static_cast<int32_t>(word(code, 24)), -9985);
    EXPECT_EQ(fword(code, 28), -9981.0f);
    EXPECT_EQ(ins.stringAt(32).size(), 4u);
}

struct BadText {
    const char* name;
    const char* text;
    const char* message;
};
void PrintTo(const BadText& b, std::ostream* os) {
    *os << b.name;
}

class EclAssemblerError : public ::testing::TestWithParam<BadText> {};

TEST_P(EclAssemblerError, NamesTheFileTheLineAndTheFault) {
    std::vector<uint8_t> out;
    std::string error;
    // The file name passed here must begin the message, which the rfind at position 0 tests.
    EXPECT_FALSE(datakit::assembleEcl(GetParam().text, &out, &error, "bad.txt"));
    EXPECT_EQ(error.rfind("bad.txt:", 0), 0u) << error;
    EXPECT_NE(error.find(GetParam().message), std::string::npos) << error;
}

// Several cases sit just past a limit: 2147483647 + 1 no longer fits a signed 32-bit time,
// 4294967296 is 2 to the 32nd, and 256 needs a ninth mask bit. At 8 bytes an entry, $-32 would
// drop 256 bytes where 31 entries drop 248.
INSTANTIATE_TEST_SUITE_P(
    Table, EclAssemblerError,
    ::testing::Values(
        BadText{"UnknownInstruction", "sub a\n  fly 1\n", ":2: unknown instruction"},
        BadText{"UnknownLabel", "sub a\n  jmp nowhere\n", "unknown label nowhere"},
        BadText{"MissingParameter", "sub a\n  wait\n", "needs 1 parameters"},
        BadText{"TooManyParameters", "sub a\n  wait 1 2\n", "too many parameters"},
        BadText{"FloatInIntegerSlot", "sub a\n  wait 1.5\n", "must be an integer"},
        BadText{"LiteralInVariableSlot", "sub a\n  popi 3\n", "must be a variable"},
        BadText{"UnknownLocal", "sub a\n  popi $n\n", "unknown local n"},
        BadText{"SubTwice", "sub a\nsub a\n", ":2: sub a defined twice"},
        BadText{"OutsideSub", "nop\n", "outside a sub"},
        BadText{"UnterminatedString", "sub a\n  call \"b\n", "unterminated string"},
        BadText{"StackReferenceTooDeepToDrop", "sub a\n  wait $-32\n", "at most 31 entries"},
        BadText{"TimePastItsRange", "sub a\n  2147483647:\n  +1:\n",
                ":3: time 2147483648 out of range"},
        BadText{"NumberPastItsRange", "sub a\n  wait 4294967296\n", ":2: cannot read"},
        BadText{"MaskPastItsRange", "sub a\n  !256 nop\n", ":2: bad difficulty mask"},
        BadText{"MaskAlone", "sub a\n  !3  # no instruction\n", ":2: a difficulty mask needs"},
        BadText{"StringBeginsALine", "sub a\n  \"nop\"\n", ":2: a line begins with a word"},
        BadText{"UnknownStringPrefix", "sub a\n  call x\"b\"\n", ":2: cannot read x"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
