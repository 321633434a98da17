/*
 * Tests how compiled script files are checked, registered and merged into one sorted sub table,
 * and how their include lists bring in animations and further scripts. Images are assembled from
 * text, and the refusal tests then overwrite single fields, so each starts from a file known to
 * pass. Registration results are read from the resource's public counts and tables, and refusals
 * also from the global log, which is reset first where its text matters. The include tests serve
 * files from an in-memory archive and replace the animation loader with a recorder.
 */
#include <gtest/gtest.h>

#include <functional>

#include "core/log/log.h"
#include "game/enemy/script_file.h"
#include "script_fixture.h"

namespace {

// Writes little-endian, low byte first, whatever the host's order. The position is not checked, so
// it must lie inside the image.
void putU16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}
void putU32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        b[at + i] = static_cast<uint8_t>(v >> (8 * i));
    }
}
uint16_t includeLength(const std::vector<uint8_t>& b) {
    return loadLeU16(b.data() + 6);
}
// The table of sub offsets follows the include section, so this depends on the length field at
// byte 6. A test that edits that field moves every position computed afterwards.
size_t offsetTable(const std::vector<uint8_t>& b) {
    return kSptHeaderSize + includeLength(b);
}
// Offsets count from the start of the file and point to the sub's header, not its code.
uint32_t subOffset(const std::vector<uint8_t>& b, int i) {
    return loadLeU32(b.data() + offsetTable(b) + 4 * i);
}
// File offset of instruction n of sub i.
size_t instrAt(const std::vector<uint8_t>& b, int sub, int n) {
    // Instructions differ in length, so the walk adds up the size field at +6 of each one before
    // n. It needs intact sizes, which is why a damage function finds its place before writing.
    size_t at = subOffset(b, sub) + kSptSubHeaderSize;
    for (int k = 0; k < n; ++k) {
        at += loadLeU16(b.data() + at + 6);
    }
    return at;
}

std::vector<std::string> tableNames(const SptResourceInf& res) {
    std::vector<std::string> out;
    for (const auto& row : res.m_subTable) {
        out.emplace_back(row.name);
    }
    return out;
}

// Two subs, so that order and overlap can be broken. In sub a the instructions are 0 frame, 1
// pushi, 2 jz, 3 call and 4 ret, and the damage functions address them by these numbers; adding or
// moving one changes what they hit.
constexpr const char* kBase = R"(
sub a
    frame 8
l:
    pushi 1
    jz l
    call b 1 2.0
    ret
sub b
    ret
)";

struct Damage {
    const char* name;
    const char* text;
    // Changes the assembled image in place, by overwriting fields or cutting it short.
    std::function<void(std::vector<uint8_t>&)> damage;
    // Part of the message the checker must give, so that a file refused for some other fault does
    // not pass the test.
    const char* reason;
};
void PrintTo(const Damage& d, std::ostream* os) {
    *os << d.name;
}

class DamagedScriptFile : public ::testing::TestWithParam<Damage> {};

TEST_P(DamagedScriptFile, IsRefusedAndItsSlotStaysFree) {
    resetLogForTest();
    std::vector<uint8_t> bytes = assembleOrDie(GetParam().text);
    {
        SptResourceInf res;
        std::string reason;
        SptFileLayout layout;
        // The image must pass before it is damaged, or the refusal below would prove nothing.
        ASSERT_TRUE(checkScriptImage(bytes, &layout, &reason)) << reason;
    }
    GetParam().damage(bytes);
    {
        SptFileLayout layout;
        std::string reason;
        EXPECT_FALSE(checkScriptImage(bytes, &layout, &reason));
        EXPECT_NE(reason.find(GetParam().reason), std::string::npos) << reason;
    }
    SptResourceInf res;
    // The same bytes go through registration, which must leave no trace: no file counted, no subs
    // in the table and no image held in slot 0.
    EXPECT_EQ(res.registerScript(toFileBuffer(bytes)), -1);
    EXPECT_EQ(res.m_fileCount, 0);
    EXPECT_EQ(res.m_subCount, 0);
    EXPECT_FALSE(res.m_fileImages[0]);
    EXPECT_NE(std::string(g_log.m_text).find("script file refused"), std::string::npos);
    // The slot is taken by the next good file.
    EXPECT_EQ(res.registerScript(toFileBuffer(assembleOrDie(kBase))), 0);
}

const char* kWithAnim = "anim \"x.anm\"\nsub a\n    ret\n";
const char* kWithEcli = "ecli \"y.ecl\"\nsub a\n    ret\n";
const char* kOneNop = "sub a\n    nop\n    ret\n";

// The jz offset is at +16 and counts from the jz itself. Its label is 20 bytes back, at pushi, so
// -12 lands 8 bytes inside pushi and -100 before the sub. The call holds its name length at +16,
// the name at +20 and its parameter count at +11; that count is 3 for the name and two arguments,
// so 5 asks for more than is there. An include block has its count 4 bytes in: ANIM starts at 36,
// and an empty one takes 8 bytes, which puts the ECLI count at 48.
INSTANTIATE_TEST_SUITE_P(
    Table, DamagedScriptFile,
    ::testing::Values(
        Damage{"BadMagic", kBase, [](auto& b) { b[0] = 'X'; }, "magic"},
        Damage{"Version2", kBase, [](auto& b) { putU16(b, 4, 2); }, "version 2"},
        Damage{"ShorterThanHeader", kBase, [](auto& b) { b.resize(30); },
               "shorter than its header"},
        Damage{"IncludeLengthPastEnd", kBase, [](auto& b) { putU16(b, 6, 0xfff0); },
               "include section past"},
        Damage{"SubCountPastEnd", kBase, [](auto& b) { putU16(b, 16, 0x4000); },
               "sub offsets past"},
        Damage{"SubOffsetPastEnd", kBase,
               [](auto& b) { putU32(b, offsetTable(b) + 4, static_cast<uint32_t>(b.size())); },
               "sub b lies outside"},
        Damage{"SubOffsetInsideTables", kBase, [](auto& b) { putU32(b, offsetTable(b), 36); },
               "sub a lies outside"},
        Damage{"SubsOverlap", kBase,
               [](auto& b) { putU32(b, offsetTable(b) + 4, subOffset(b, 0) + 8); }, "subs overlap"},
        Damage{"NamesOutOfOrder", kBase, [](auto& b) { b[offsetTable(b) + 8] = 'c'; },
               "out of name order"},
        Damage{"NameWithoutNul", kBase, [](auto& b) { b.resize(offsetTable(b) + 8 + 3); },
               "sub name 1 past"},
        Damage{"InstructionSizeZero", kBase, [](auto& b) { putU16(b, instrAt(b, 0, 0) + 6, 0); },
               "size 0 below 16"},
        Damage{"InstructionSizeBelowHeader", kBase,
               [](auto& b) { putU16(b, instrAt(b, 0, 0) + 6, 15); }, "size 15 below 16"},
        Damage{"InstructionPastSubEnd", kBase,
               [](auto& b) { putU16(b, instrAt(b, 1, 0) + 6, 0x100); },
               "instruction past the end of the sub"},
        Damage{"JumpOutOfSub", kBase, [](auto& b) { putU32(b, instrAt(b, 0, 2) + 16, 0x1000); },
               "jump target"},
        Damage{"JumpBackOutOfSub", kBase,
               [](auto& b) { putU32(b, instrAt(b, 0, 2) + 16, static_cast<uint32_t>(-100)); },
               "jump target"},
        Damage{"JumpIntoAnInstruction", kBase,
               [](auto& b) { putU32(b, instrAt(b, 0, 2) + 16, static_cast<uint32_t>(-12)); },
               "jump target"},
        Damage{"CallNameWithoutNul", kBase,
               [](auto& b) { putU32(b, instrAt(b, 0, 3) + 20, 0x62626262); },
               "without its terminating NUL"},
        Damage{"CallNameLengthPastEnd", kBase,
               [](auto& b) { putU32(b, instrAt(b, 0, 3) + 16, 0x100); }, "sub name past the end"},
        Damage{"CallArgumentsPastEnd", kBase, [](auto& b) { b[instrAt(b, 0, 3) + 11] = 5; },
               "call arguments past"},
        Damage{"CoreInstructionTooShort", kOneNop,
               [](auto& b) { putU16(b, instrAt(b, 0, 0) + 4, 91); },
               "too short for its parameters"},
        Damage{"AnimCountPastEnd", kWithAnim, [](auto& b) { putU32(b, 40, 1000); },
               "ANIM list past"},
        Damage{"EcliCountPastEnd", kWithEcli, [](auto& b) { putU32(b, 48, 1000); },
               "ECLI list past"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ScriptFile, AnOwnersSetIsCheckedLikeTheCoreOnceItIsGiven) {
    // Written by number: the assembler knows nothing of opcode 250. Its string lacks the word
    // the set below asks for after it.
    const std::vector<uint8_t> bytes = assembleOrDie("sub a\n    250 \"b\"\n    ret\n");
    static constexpr SptOpInfo kOwnerOps[] = {{250, "spawn", "sf"}};
    SptResourceInf unchecked;
    EXPECT_EQ(unchecked.registerScript(toFileBuffer(bytes)), 0);
    SptResourceInf checked;
    // Must be set before registering, since registration runs the check. The first resource has no
    // set and accepts the same bytes.
    checked.m_ownerOps = kOwnerOps;
    EXPECT_EQ(checked.registerScript(toFileBuffer(bytes)), -1);
    SptFileLayout layout;
    std::string reason;
    EXPECT_FALSE(checkScriptImage(bytes, &layout, &reason, kOwnerOps));
    EXPECT_NE(reason.find("too short for its parameters (opcode 250"), std::string::npos) << reason;
}

TEST(ScriptFile, CheckedFileRegistersItsSubsInNameOrder) {
    SptResourceInf res;
    // Inside the raw string the backslashes reach the assembler, which turns each \xe9 into a
    // single byte.
    ASSERT_EQ(res.registerScript(toFileBuffer(assembleOrDie(R"(
sub zeta
    ret
sub Main
    ret
sub alpha
    ret
sub "\xe9t\xe9"
    ret
)"))),
              0);
    EXPECT_EQ(res.m_fileCount, 1);
    EXPECT_EQ(res.m_subCount, 4);
    // Unsigned byte order: upper case first, bytes above 0x7f last.
    EXPECT_EQ(tableNames(res), (std::vector<std::string>{"Main", "alpha", "zeta", "\xe9t\xe9"}));
    for (int i = 0; i < res.m_subCount; ++i) {
        EXPECT_EQ(res.findSubIndex(res.m_subTable[i].name), i);
        // One ret without parameters is just the 16-byte header.
        EXPECT_EQ(res.m_subTable[i].codeSize, 16u);
        EXPECT_TRUE(res.m_subTable[i].isInstrStart(0));
    }
    EXPECT_EQ(res.findSubIndex("beta"), -1);
    EXPECT_EQ(res.findSubIndex(""), -1);
}

TEST(ScriptFile, LaterFilesMergeSortedAndAnEqualNameGoesFirst) {
    SptResourceInf res;
    ASSERT_EQ(res.registerScript(toFileBuffer(assembleOrDie("sub b\nret\nsub d\nret\n"))), 0);
    // "d" appears in two files, which is allowed; only within one file is a repeated sub an error.
    ASSERT_EQ(res.registerScript(toFileBuffer(assembleOrDie("sub a\nret\nsub d\nnop\nret\n"))), 1);
    ASSERT_EQ(res.registerScript(toFileBuffer(assembleOrDie("sub c\nret\nsub e\nret\n"))), 2);
    EXPECT_EQ(tableNames(res), (std::vector<std::string>{"a", "b", "c", "d", "d", "e"}));
    // The later file's "d" (two instructions) sits first, and the lookup finds it.
    int32_t d = res.findSubIndex("d");
    // Equal names sit side by side, and the lookup must give the first of them, so a later file
    // overrides an earlier sub.
    ASSERT_EQ(d, 3);
    EXPECT_EQ(res.m_subTable[3].codeSize, 32u);
    EXPECT_EQ(res.m_subTable[4].codeSize, 16u);
    for (const char* name : {"a", "b", "c", "e"}) {
        int32_t i = res.findSubIndex(name);
        ASSERT_GE(i, 0);
        EXPECT_STREQ(res.m_subTable[i].name, name);
    }
}

TEST(ScriptFile, AThirtyThirdFileIsRefused) {
    resetLogForTest();
    SptResourceInf res;
    for (int i = 0; i < kSptMaxFiles; ++i) {
        // The same sub name every time is fine, because equal names from different files are kept;
        // only the number of files reaches its limit.
        ASSERT_EQ(res.registerScript(toFileBuffer(assembleOrDie("sub a\nret\n"))), i);
    }
    EXPECT_EQ(res.registerScript(toFileBuffer(assembleOrDie("sub b\nret\n"))), -1);
    EXPECT_EQ(res.m_fileCount, kSptMaxFiles);
    // The refused file must not leave its sub in the table.
    EXPECT_EQ(res.findSubIndex("b"), -1);
}

class HookRecorder : public SptResourceInf {
public:
    int32_t includeHook(std::span<const uint8_t> section) override {
        // The section is copied, since the span only borrows bytes it does not own.
        sections.emplace_back(section.begin(), section.end());
        // Zero reports success, so registration goes on as normal.
        return 0;
    }
    std::vector<std::vector<uint8_t>> sections;
};

TEST(ScriptFile, IncludeHookGetsTheSectionOnlyWhenThereIsOne) {
    HookRecorder res;
    ASSERT_EQ(res.registerScript(toFileBuffer(assembleOrDie("sub a\nret\n"))), 0);
    EXPECT_TRUE(res.sections.empty());
    ASSERT_EQ(res.registerScript(toFileBuffer(assembleOrDie("anim \"e.anm\"\nsub b\nret\n"))), 1);
    ASSERT_EQ(res.sections.size(), 1u);
    // The list holds string views, which own no text, so the recorded section has to stay alive
    // while they are compared.
    SptIncludeList list;
    std::string reason;
    ASSERT_TRUE(parseIncludeSection(res.sections[0], &list, &reason));
    EXPECT_EQ(list.anim, (std::vector<std::string_view>{"e.anm"}));
    EXPECT_TRUE(list.ecli.empty());
}

// Loads scripts by name through the archive. The recorder stands in for real animation loading, so
// the tests see the slot, index and name asked for, and can make one name fail.
class EclLoading : public ::testing::Test {
protected:
    void SetUp() override {
        resetLogForTest();
        res.m_animLoader = [this](int32_t slot, int32_t index, const char* name) {
            // Recorded before the result is chosen, so a failing load is counted too.
            loads.push_back({slot, index, name});
            return failing == name ? -1 : 0;
        };
    }
    struct Load {
        int32_t slot;
        int32_t index;
        std::string name;
        bool operator==(const Load&) const = default;
    };
    // The archive makes itself the global file source when constructed. Declared first, it is in
    // place before res exists and is destroyed after it.
    MemoryArchive archive;
    EclResourceInf res;
    std::vector<Load> loads;
    std::string failing;
};

TEST_F(EclLoading, AnimListLoadsIntoSlotsFromTenAndNestedFilesRegister) {
    archive.add("st01.ecl", R"(
anim "a.anm"
anim "b.anm"
anim "c.anm"
ecli "common.ecl"
sub main
    ret
)");
    archive.add("common.ecl", "ecli \"deep.ecl\"\nsub shared\n    ret\n");
    archive.add("deep.ecl", "sub deep\n    ret\n");
    ASSERT_EQ(res.loadEcl("st01.ecl"), 0);
    // Both numbers rise by one per animation: slots from 10 and indices from 2.
    EXPECT_EQ(loads, (std::vector<Load>{{10, 2, "a.anm"}, {11, 3, "b.anm"}, {12, 4, "c.anm"}}));
    EXPECT_EQ(res.m_fileCount, 3);
    // deep.ecl is named only by common.ecl, so its sub appears here only if the includes of an
    // included file are followed.
    EXPECT_EQ(tableNames(res), (std::vector<std::string>{"deep", "main", "shared"}));
}

TEST_F(EclLoading, AnimWithoutEcliLoadsOnlyTheAnimations) {
    archive.add("st01.ecl", "anim \"a.anm\"\nsub main\n    ret\n");
    // Drop the 8-byte ECLI block the assembler writes after the 16-byte ANIM list.
    auto& b = archive.files["st01.ecl"];
    // The include section starts at 36, after the header, so this removes bytes 52 to 59.
    b.erase(b.begin() + 36 + 16, b.begin() + 36 + 24);
    // The length has to be corrected first: offsetTable reads it, and with the old value of 24 the
    // next line would look 8 bytes too far on.
    putU16(b, 6, 16);
    // The stored offset counts from the start of the file, and the sub has moved 8 bytes forward.
    putU32(b, offsetTable(b), subOffset(b, 0) - 8);
    ASSERT_EQ(res.loadEcl("st01.ecl"), 0);
    EXPECT_EQ(loads.size(), 1u);
    EXPECT_EQ(res.m_fileCount, 1);
    EXPECT_EQ(res.findSubIndex("main"), 0);
}

TEST_F(EclLoading, FailedAnimationSkipsTheRestOfTheSection) {
    archive.add("st01.ecl", R"(
anim "a.anm"
anim "bad.anm"
anim "c.anm"
ecli "common.ecl"
sub main
    ret
)");
    archive.add("common.ecl", "sub shared\n    ret\n");
    failing = "bad.anm";
    // The file itself is registered, but a stage script whose includes failed cannot be used.
    EXPECT_EQ(res.loadEcl("st01.ecl"), -1);
    // a.anm and bad.anm were tried; c.anm was not, and the file count of 1 shows that common.ecl
    // was skipped as well.
    EXPECT_EQ(loads.size(), 2u);
    EXPECT_EQ(res.m_fileCount, 1);
    EXPECT_EQ(res.m_damagedFile, "bad.anm");
    EXPECT_NE(std::string(g_log.m_text).find("データが壊れています\r\n"), std::string::npos);
}

TEST_F(EclLoading, MoreThanFourAnimationsRefusesTheExtraOnes) {
    archive.add("st01.ecl", R"(
anim "a.anm"
anim "b.anm"
anim "c.anm"
anim "d.anm"
anim "e.anm"
ecli "common.ecl"
sub main
    ret
)");
    archive.add("common.ecl", "sub shared\n    ret\n");
    ASSERT_EQ(res.loadEcl("st01.ecl"), 0);
    ASSERT_EQ(loads.size(), 4u);
    // The fourth animation is the last one loaded. The fifth is left out without failing the load,
    // and common.ecl is still registered.
    EXPECT_EQ(loads.back(), (Load{13, 5, "d.anm"}));
    EXPECT_EQ(res.m_fileCount, 2);
}

TEST_F(EclLoading, IncludeCyclesAreRefused) {
    archive.add("a.ecl", "ecli \"b.ecl\"\nsub fromA\n    ret\n");
    // Two loops at once: back to the file that included this one, spelt in the other case, and to
    // itself. Both are passed over with a log entry, and the two files still register once each.
    archive.add("b.ecl", "ecli \"A.ECL\"\necli \"b.ecl\"\nsub fromB\n    ret\n");
    ASSERT_EQ(res.loadEcl("a.ecl"), 0);
    EXPECT_EQ(res.m_fileCount, 2);
    EXPECT_EQ(tableNames(res), (std::vector<std::string>{"fromA", "fromB"}));
    EXPECT_NE(std::string(g_log.m_text).find("includes itself"), std::string::npos);
}

TEST_F(EclLoading, MissingOrDamagedFileIsNotRegistered) {
    EXPECT_EQ(res.loadEcl("none.ecl"), -1);
    // Six bytes, far less than a header, so the file is found but fails the check.
    archive.files["bad.ecl"] = {'S', 'C', 'P', 'T', 2, 0};
    EXPECT_EQ(res.loadEcl("bad.ecl"), -1);
    EXPECT_EQ(res.m_fileCount, 0);
}

TEST(ScriptText, ScrambledSpellNameReadsBackAndIsNotStoredPlain) {
    auto bytes = assembleOrDie("sub a\n    522 1 2 3 ~\"Sign of the Test\"\n");
    SptResourceInf res;
    ASSERT_EQ(res.registerScript(toFileBuffer(bytes)), 0);
    SptInstrInf ins(res.m_subTable[0].code());
    EXPECT_EQ(ins.opcode(), 522);
    // Three integer parameters of 4 bytes come before the string, after the 16-byte instruction
    // header.
    auto stored = ins.stringAt(16 + 12);
    // 16 characters and a NUL make 17, padded to a multiple of four.
    ASSERT_EQ(stored.size(), 20u);
    std::string raw(stored.begin(), stored.end());
    EXPECT_EQ(raw.find("Sign"), std::string::npos);
    char name[kSpellNameSize];
    unscrambleSpellName(stored, name);
    EXPECT_STREQ(name, "Sign of the Test");
}

TEST(ScriptText, StringCopyIsCutToItsField) {
    // There is no NUL in the source, so the copy must stop by length; of the four bytes in the
    // field, three hold text and the last the terminator.
    const uint8_t text[] = {'a', 'b', 'c', 'd', 'e', 'f'};
    char field[4];
    EXPECT_EQ(copySptString(text, field, sizeof field), 3u);
    EXPECT_STREQ(field, "abc");
}

} // namespace
