/*
 * Assembles short text scripts, runs them through a TestOwner one frame at a time, and checks what
 * the script machine leaves behind. Scripts report through instructions 900 and 901, whose values
 * end up in owner.ints and owner.floats, while owner.calls keeps the opcodes that reached the
 * owner. A test loads a script first and then calls runScripts with a game speed, one call per
 * frame; the tests expect -1 once the main context has ended and 0 before that. Tables of cases
 * cover single instructions and script errors, and separate tests cover time, calls, asynchronous
 * contexts and nested runs.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "core/maths/maths.h"
#include "core/maths/rng.h"
#include "script_owner.h"

namespace {

// The 16-byte frame gives the body the locals $0 to $12 and leaves the stack pointer at 20,
// because a frame of n bytes moves it by n + 4. Tests compare with that 20 to see whether a body
// left operands behind.
std::string mainSub(const std::string& body) {
    return "sub main\n    frame 16\n" + body + "\n";
}

// ---- values on the stack ----

struct ValueCase {
    const char* name;
    const char* body; // leaves its result on top of the stack
    // Selects the recording instruction, 901 for a float or 900 for an int, and with it the owner
    // list that is checked.
    bool isFloat;
    // A double holds every int32_t exactly, so one field serves both kinds; NAN asks for a result
    // that is not a number.
    double expected;
};
// GoogleTest finds this overload through argument-dependent lookup and prints the case name in a
// failure instead of the raw bytes of the struct.
void PrintTo(const ValueCase& c, std::ostream* os) {
    *os << c.name;
}

class StackValue : public ::testing::TestWithParam<ValueCase> {};

// The appended instruction reads the top of the stack through $-1 or %-1, which also removes it. A
// body that leaves one operand too many therefore passes the value check but fails the stack
// pointer check at the end.
TEST_P(StackValue, ComputesTheExpectedTop) {
    const ValueCase& c = GetParam();
    TestOwner owner;
    owner.load(mainSub(std::string(c.body) + (c.isFloat ? "\n901 %-1" : "\n900 $-1") + "\nend"));
    EXPECT_EQ(owner.runScripts(1.0f), -1);
    if (c.isFloat) {
        ASSERT_EQ(owner.floats.size(), 1u);
        // NaN compares unequal even to itself, so EXPECT_FLOAT_EQ could not pass for this case.
        if (std::isnan(c.expected)) {
            EXPECT_TRUE(std::isnan(owner.floats[0]));
        } else {
            EXPECT_FLOAT_EQ(owner.floats[0], static_cast<float>(c.expected));
        }
    } else {
        ASSERT_EQ(owner.ints.size(), 1u);
        EXPECT_EQ(owner.ints[0], static_cast<int32_t>(c.expected));
    }
    // The recording instruction dropped the result it looked at: only the frame is left.
    EXPECT_EQ(owner.m_mainContext.m_stackPtr, 20);
}

// Binary operations take the second operand from the top: 7 then 3 gives 7 - 3 = 4. Integer
// results wrap at 32 bits, so 0x10000 * 0x10000 = 2^32 becomes 0. Division rounds toward zero (-7
// / 2 = -3) and the remainder keeps the sign of the dividend (-7 % 3 = -1). In
// PostDecrementPushesOld, dec pushes the old 5 and leaves 4 in the variable, so the sum is 9.
// Reading a float as an int cuts off the fraction: -2.9 becomes -2.
INSTANTIATE_TEST_SUITE_P(
    Arithmetic, StackValue,
    ::testing::Values(ValueCase{"AddInt", "pushi 7\npushi 3\naddi", false, 10},
                      ValueCase{"SubIntPopsBThenA", "pushi 7\npushi 3\nsubi", false, 4},
                      ValueCase{"MulIntWraps", "pushi 0x10000\npushi 0x10000\nmuli", false, 0},
                      ValueCase{"AddIntWraps", "pushi 0x7fffffff\npushi 1\naddi", false, INT32_MIN},
                      ValueCase{"DivIntTruncates", "pushi -7\npushi 2\ndivi", false, -3},
                      ValueCase{"ModIntKeepsSign", "pushi -7\npushi 3\nmodi", false, -1},
                      ValueCase{"NegInt", "pushi 5\nnegi", false, -5},
                      ValueCase{"AddFloat", "pushf 1.5\npushf 2.25\naddf", true, 3.75},
                      ValueCase{"SubFloat", "pushf 1.5\npushf 2.25\nsubf", true, -0.75},
                      ValueCase{"MulFloat", "pushf 1.5\npushf -2\nmulf", true, -3.0},
                      ValueCase{"DivFloat", "pushf 1\npushf 4\ndivf", true, 0.25},
                      ValueCase{"DivFloatByZeroIsNaN", "pushf 0\npushf 0\ndivf", true, NAN},
                      ValueCase{"NegFloat", "pushf 2\nnegf", true, -2.0},
                      ValueCase{"Sin", "pushf 1.5707964\nsin", true, 1.0},
                      ValueCase{"Cos", "pushf 0\ncos", true, 1.0},
                      ValueCase{"Sqrt", "pushf 2.25\nsqrt", true, 1.5},
                      ValueCase{"PushIntOfFloatTruncates", "pushf -2.9\npushi $-1", false, -2},
                      ValueCase{"PushFloatOfInt", "pushi 3\npushf %-1", true, 3.0},
                      ValueCase{"FloatPoppedAsInt", "pushf 2.9\npopi $0\npushi $0", false, 2},
                      ValueCase{"IntPoppedAsFloat", "pushi 3\npopf %0\npushf %0", true, 3.0},
                      ValueCase{"PostDecrementPushesOld",
                                "pushi 5\npopi $4\ndec $4\npushi $4\naddi", false, 9},
                      ValueCase{"OwnerVariable", "pushi 41\npopi $-1001\npushi $-1001", false, 41}),
    [](const auto& info) { return std::string(info.param.name); });

// Comparisons leave 1 or 0 as an int, also for float operands, which is why no case here sets
// isFloat. The unordered cases build a NaN with 0 / 0 and compare it with 1: equal and
// less-or-equal give 0, not-equal gives 1. "or" and "and" are logical (0 or 7 gives 1), while bor,
// band and xor work on bits: 6 and 3 give 7, 2 and 5.
INSTANTIATE_TEST_SUITE_P(
    Comparisons, StackValue,
    ::testing::Values(
        ValueCase{"EqInt", "pushi 3\npushi 3\neqi", false, 1},
        ValueCase{"NeInt", "pushi 3\npushi 3\nnei", false, 0},
        ValueCase{"LtInt", "pushi 2\npushi 3\nlti", false, 1},
        ValueCase{"LeInt", "pushi 3\npushi 3\nlei", false, 1},
        ValueCase{"GtInt", "pushi 2\npushi 3\ngti", false, 0},
        ValueCase{"GeInt", "pushi -1\npushi 3\ngei", false, 0},
        ValueCase{"LtFloat", "pushf 2.5\npushf 3\nltf", false, 1},
        ValueCase{"GeFloat", "pushf 3\npushf 3\ngef", false, 1},
        ValueCase{"EqFloatUnordered", "pushf 0\npushf 0\ndivf\npushf 1\neqf", false, 0},
        ValueCase{"NeFloatUnordered", "pushf 0\npushf 0\ndivf\npushf 1\nnef", false, 1},
        ValueCase{"LeFloatUnordered", "pushf 0\npushf 0\ndivf\npushf 1\nlef", false, 0},
        ValueCase{"NotInt", "pushi 0\nnoti", false, 1},
        ValueCase{"NotFloat", "pushf 0.5\nnotf", false, 0},
        ValueCase{"Or", "pushi 0\npushi 7\nor", false, 1},
        ValueCase{"And", "pushi 2\npushi 0\nand", false, 0},
        ValueCase{"Xor", "pushi 6\npushi 3\nxor", false, 5},
        ValueCase{"BitOr", "pushi 6\npushi 3\nbor", false, 7},
        ValueCase{"BitAnd", "pushi 6\npushi 3\nband", false, 2}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- float-variable instructions ----

struct FloatVarCase {
    const char* name;
    // Bodies that write only %0 expect y to be 0, the value an untouched local of the frame reads
    // as.
    const char* body; // writes %0 (and %4)
    float x;
    float y;
};
void PrintTo(const FloatVarCase& c, std::ostream* os) {
    *os << c.name;
}

class FloatVariable : public ::testing::TestWithParam<FloatVarCase> {};

// Both locals are recorded in every case, so an instruction that should write only %0 is also
// checked for leaving %4 alone.
TEST_P(FloatVariable, WritesItsTargets) {
    TestOwner owner;
    owner.load(mainSub(std::string(GetParam().body) + "\n901 %0\n901 %4\nend"));
    EXPECT_EQ(owner.runScripts(1.0f), -1);
    ASSERT_EQ(owner.floats.size(), 2u);
    EXPECT_NEAR(owner.floats[0], GetParam().x, 1e-5);
    EXPECT_NEAR(owner.floats[1], GetParam().y, 1e-5);
}

// anglediff subtracts the first angle from the second and brings the result back by one turn: -3 -
// 3 = -6, and -6 + 6.2831853 = 0.2831853. circlepos turns an angle and a radius into x and y, so a
// quarter turn at radius 2 gives (0, 2). sqsum leaves out the square root that hypot takes: 25
// against 5. The tolerance in the test absorbs the rounding of the sine and cosine.
INSTANTIATE_TEST_SUITE_P(
    Table, FloatVariable,
    ::testing::Values(
        FloatVarCase{"AngleDiffCorrectsOnce", "anglediff %0 3.0 -3.0", 0.2831853f, 0},
        FloatVarCase{"AngleDiffPlain", "anglediff %0 1.0 1.5", 0.5f, 0},
        FloatVarCase{"CirclePos", "circlepos %0 %4 1.5707964 2", 0.0f, 2.0f},
        FloatVarCase{"CirclePosWrapsTheAngle", "circlepos %0 %4 6.2831855 2", 2.0f, 0.0f},
        FloatVarCase{"WrapAngle", "pushf 7\npopf %0\nwrapangle %0", 7.0f - 6.2831855f, 0},
        FloatVarCase{"SquareSum", "sqsum %0 3 4", 25.0f, 0},
        FloatVarCase{"Hypot", "hypot %0 3 4", 5.0f, 0},
        FloatVarCase{"AngleTo", "angleto %0 1 1 2 2", 0.7853982f, 0},
        FloatVarCase{"Rotate", "rotate %0 %4 1 0 1.5707964", 0.0f, 1.0f}),
    [](const auto& info) { return std::string(info.param.name); });

// At 1e30 neighbouring floats lie much further apart than one turn, so subtracting 2 pi changes
// nothing. A wrap that looped until the angle was in range would never finish; the value must come
// back unchanged, and the second record shows that the script got past circlepos too.
TEST(ScriptVm, HugeAnglesStayFiniteAndTheWrapEnds) {
    TestOwner owner;
    owner.load(mainSub("pushf 1e30\npopf %0\nwrapangle %0\n901 %0\n"
                       "circlepos %4 %8 %0 1\n901 %4\nend"));
    EXPECT_EQ(owner.runScripts(1.0f), -1);
    ASSERT_EQ(owner.floats.size(), 2u);
    EXPECT_EQ(owner.floats[0], 1e30f);
}

// ---- time ----

// The frames (from 0) on which each recorded value appeared.
std::vector<int> recordFrames(TestOwner& owner, float speed, int frames) {
    std::vector<int> out;
    for (int f = 0; f < frames; ++f) {
        size_t before = owner.ints.size();
        int32_t result = owner.runScripts(speed);
        for (size_t i = before; i < owner.ints.size(); ++i) {
            out.push_back(f);
        }
        if (result != 0) {
            break;
        }
    }
    return out;
}

// A label such as "10:" sets the time from which the instructions after it are due. At speed 1 the
// clock gains 1 per frame, so the third record appears in frame 10 and the fourth in frame 11,
// while both records at time 0 share the first frame.
TEST(ScriptVm, DueInstructionsRunInOneFrameAndLaterOnesWait) {
    TestOwner owner;
    owner.load("sub main\n    900 1\n    900 2\n    10:\n    900 3\n    11:\n    900 4\n");
    EXPECT_EQ(recordFrames(owner, 1.0f, 20), (std::vector<int>{0, 0, 10, 11}));
}

TEST(ScriptVm, WaitDelaysByGameSpeed) {
    // At speed 0.5 the clock gains half a unit per frame, so wait 30 lasts 60 frames. After waitf
    // 1.5 the last record is due at 31.5: speed 1 first passes that in frame 32, and speed 0.5
    // reaches it exactly in frame 63.
    for (auto [speed, frame] : {std::pair{1.0f, 30}, std::pair{0.5f, 60}}) {
        TestOwner owner;
        owner.load("sub main\n    900 1\n    wait 30\n    900 2\n    waitf 1.5\n    900 3\n");
        auto frames = recordFrames(owner, speed, 100);
        ASSERT_EQ(frames.size(), 3u);
        EXPECT_EQ(frames[1], frame) << speed;
        EXPECT_EQ(frames[2], speed == 1.0f ? 32 : 63) << speed;
    }
}

// The second run must not repeat the first record: instructions already done stay done even though
// the clock still stands at 0.
TEST(ScriptVm, SpeedZeroDoesNotAdvanceTheClock) {
    TestOwner owner;
    owner.load("sub main\n    900 1\n    1:\n    900 2\n");
    EXPECT_EQ(owner.runScripts(0.0f), 0);
    EXPECT_EQ(owner.runScripts(0.0f), 0);
    EXPECT_EQ(owner.ints, (std::vector<int32_t>{1}));
    EXPECT_EQ(owner.m_mainContext.m_time, 0.0f);
}

// The instruction marked 0x02 shares no bit with the context's mask 0x01, so it is passed over.
// Its $-1 must not be evaluated either, as that would take the 5 off the stack before the unmasked
// instruction can record it.
TEST(ScriptVm, MaskedInstructionIsSkippedWithoutDroppingItsOperands) {
    TestOwner owner;
    owner.load(mainSub("pushi 5\n!0x02 900 $-1\n900 $-1\nend"));
    owner.m_mainContext.m_difficultyMask = 0x01;
    EXPECT_EQ(owner.runScripts(1.0f), -1);
    EXPECT_EQ(owner.ints, (std::vector<int32_t>{5}));
    EXPECT_EQ(owner.m_mainContext.m_stackPtr, 20);
}

// dec pushes the value from before the decrement and jnz pops it. With n at 1 the pushed 1 still
// jumps, so 0 is recorded as well; the next dec pushes 0 and the loop falls through. jz then jumps
// on the popped 0 and passes over 101.
TEST(ScriptVm, JumpsLoopAndBranchOnThePoppedValue) {
    TestOwner owner;
    owner.load(mainSub(R"(
    var n
    pushi 3
    popi $n
top:
    900 $n
    dec $n
    jnz top
    900 100
    pushi 0
    jz skip
    900 101
skip:
    end)"));
    EXPECT_EQ(owner.runScripts(1.0f), -1);
    EXPECT_EQ(owner.ints, (std::vector<int32_t>{3, 2, 1, 0, 100}));
}

// ---- calls ----

TEST(ScriptVm, CallPassesTypedArgumentsAsLocalsAndReturnRestoresTheCaller) {
    TestOwner owner;
    owner.load(R"(
sub main
    frame 8
    pushi 7
    5:
    call callee (i)2.9 (f)4 $-1 (f)%-2001
    900 99
    end
sub callee
    var a b c d
    frame 16
    900 $a
    901 %b
    900 $c
    901 %d
    10:
    ret
)");
    // The script reads this element as %-2001.
    owner.floatVars[1] = 0.5f;
    auto frames = recordFrames(owner, 1.0f, 30);
    // The call is at time 5; the callee starts its own clock at 0 and returns at 10; the caller
    // then resumes with its own time (5), so its next instructions are due at once.
    EXPECT_EQ(frames, (std::vector<int>{5, 5, 15}));
    EXPECT_EQ(owner.ints, (std::vector<int32_t>{2, 7, 99}));
    EXPECT_EQ(owner.floats, (std::vector<float>{4.0f, 0.5f}));
    // The stack operand of the third argument was popped by the call: the frame is left.
    EXPECT_EQ(owner.m_mainContext.m_stackPtr, 12);
}

// With no caller to go back to, ret acts as an end: the record after it never runs, and a further
// run still gives -1.
TEST(ScriptVm, ReturningFromTheTopLevelSubEndsTheContext) {
    TestOwner owner;
    owner.load("sub main\n    frame 4\n    900 1\n    ret\n    900 2\n");
    EXPECT_EQ(owner.runScripts(1.0f), -1);
    EXPECT_EQ(owner.ints, (std::vector<int32_t>{1}));
    EXPECT_EQ(owner.runScripts(1.0f), -1);
}

// A wrong sub name is an error of the calling context even for the asynchronous forms, and no
// half-made context may remain in the list.
TEST(ScriptVm, UndefinedSubEndsTheCaller) {
    for (const char* call : {"call nowhere", "async nowhere", "asyncid nowhere 3"}) {
        TestOwner owner;
        owner.load(mainSub(std::string(call) + "\n900 1"));
        EXPECT_EQ(owner.runScripts(1.0f), -1) << call;
        EXPECT_TRUE(owner.ints.empty()) << call;
        EXPECT_EQ(owner.asyncContexts(), 0) << call;
    }
}

// ---- asynchronous contexts ----

constexpr const char* kWorker = R"(
sub worker
    var id
    frame 4
top:
    900 $id
    +1:
    jmp top
)";

// New contexts go to the front of the list, so the second worker (argument 2) runs before the
// first, and both run after main's 0. They already run in the frame that starts them. asyncid
// takes the id before the arguments, and a context started by plain async carries id -1.
TEST(ScriptVm, NewestAsyncRunsFirstAfterMainAndFromTheFrameItStarts) {
    TestOwner owner;
    owner.load(std::string(R"(
sub main
    async worker 1
    asyncid worker 7 2
top:
    900 0
    +1:
    jmp top
)") + kWorker);
    owner.runScripts(1.0f);
    owner.runScripts(1.0f);
    EXPECT_EQ(owner.ints, (std::vector<int32_t>{0, 2, 1, 0, 2, 1}));
    ASSERT_EQ(owner.asyncContexts(), 2);
    EXPECT_EQ(owner.m_contextList.next->owner->m_asyncId, 7);
    EXPECT_EQ(owner.m_contextList.next->next->owner->m_asyncId, -1);
}

TEST(ScriptVm, AsyncControlByIdAndEndingThemAll) {
    TestOwner owner;
    owner.load(std::string(R"(
sub main
    asyncid worker 7 1
    asyncid worker 8 2
    setasyncflag 7
    setasyncword 8 42
    1:
    killasync 8
    2:
    clearasyncflag 7
    3:
    killallasync
    4:
    900 9
    5:
    end
)") + kWorker);
    owner.runScripts(1.0f);
    ASSERT_EQ(owner.asyncContexts(), 2);
    // The newest context is first in the list, so id 8 comes before id 7. These are plain pointers
    // into contexts the script later ends: eight may be read only before the second run, seven
    // only before the fourth.
    SptContextInf* eight = owner.m_contextList.next->owner;
    SptContextInf* seven = owner.m_contextList.next->next->owner;
    EXPECT_EQ(seven->m_flags, 1u);
    EXPECT_EQ(eight->m_asyncWord, 42);
    owner.runScripts(1.0f);
    EXPECT_EQ(owner.asyncContexts(), 1);
    owner.runScripts(1.0f);
    EXPECT_EQ(seven->m_flags, 0u);
    owner.runScripts(1.0f);
    EXPECT_EQ(owner.asyncContexts(), 0);
    // The main context keeps running.
    EXPECT_EQ(owner.runScripts(1.0f), 0);
    EXPECT_EQ(owner.ints.back(), 9);
}

// Id -1 addresses the main context. By the time the killer runs, main has already had its turn in
// this frame, so this run still returns 0 and only the next one returns -1.
TEST(ScriptVm, EndingIdMinusOneEndsTheMainContext) {
    TestOwner owner;
    owner.load(R"(
sub main
    async killer
top:
    900 0
    +1:
    jmp top
sub killer
    killasync -1
    end
)");
    EXPECT_EQ(owner.runScripts(1.0f), 0);
    EXPECT_FALSE(owner.m_mainContext.isRunning());
    EXPECT_EQ(owner.runScripts(1.0f), -1);
}

// The worker records once in frame 0. In frame 1 main ends first and the run stops there, so no
// second 1 appears.
TEST(ScriptVm, AsyncsDoNotRunInTheFrameMainEnds) {
    TestOwner owner;
    owner.load(std::string("sub main\n    async worker 1\n    1:\n    end\n") + kWorker);
    EXPECT_EQ(owner.runScripts(1.0f), 0);
    EXPECT_EQ(owner.runScripts(1.0f), -1);
    EXPECT_EQ(owner.ints, (std::vector<int32_t>{1}));
}

// ---- the owner's instructions ----

TEST(ScriptVm, OwnerResultsStopStayOrAdvance) {
    struct Case {
        std::deque<int32_t> results;
        std::vector<int16_t> callsInFrame0;
        std::vector<int32_t> recordsInFrame0;
        float timeAfter;
    };
    const Case cases[] = {
        {{0}, {902, 900}, {1}, 1.0f},
        {{7}, {902, 900}, {1}, 1.0f},
        {{1, 1, 0}, {902, 902, 902, 900}, {1}, 1.0f},
        {{-1}, {902}, {}, 0.0f},
    };
    for (const Case& c : cases) {
        TestOwner owner;
        owner.load("sub main\n    902\n    900 1\n    1:\n    900 2\n");
        owner.results = c.results;
        EXPECT_EQ(owner.runScripts(1.0f), 0);
        EXPECT_EQ(owner.calls, c.callsInFrame0);
        EXPECT_EQ(owner.ints, c.recordsInFrame0);
        EXPECT_EQ(owner.m_mainContext.m_time, c.timeAfter);
    }
}

// The numbers include gaps between core opcodes and a negative one; each must arrive at the owner
// unchanged and in script order.
TEST(ScriptVm, OpcodesOutsideTheCoreTableGoToTheOwner) {
    TestOwner owner;
    owner.load("sub main\n    2\n    25\n    49\n    94\n    299\n    -5\n    1000\n    end\n");
    EXPECT_EQ(owner.runScripts(1.0f), -1);
    EXPECT_EQ(owner.calls, (std::vector<int16_t>{2, 25, 49, 94, 299, -5, 1000}));
}

// ---- interpolators and random draws ----

TEST(ScriptVm, InterpolatorSetsTheStartAtOnceAndReachesTheGoal) {
    TestOwner owner;
    owner.load(mainSub(R"(
    interp 3 %0 4 0 2 10
    interp 4 %-2001 2 0 1 3
top:
    901 %0
    +1:
    jmp top)"));
    for (int f = 0; f < 7; ++f) {
        owner.runScripts(1.0f);
    }
    EXPECT_EQ(owner.floats, (std::vector<float>{2, 4, 6, 8, 10, 10, 10}));
    EXPECT_EQ(owner.floatVars[1], 3.0f);
    EXPECT_EQ(owner.m_mainContext.m_interps[3].endTime, 0);
}

TEST(ScriptVm, RandomPointDrawsTwoSignedValuesFromTheGameRng) {
    rngSeed(&g_gameRng, 1234);
    // Drawing from a copy predicts the values without moving the game's generator. The order
    // matters: the first draw sets the angle, the second the radius, where 0.5 would give 10 + 0.5
    // * 20 = 20.
    RngInf copy = g_gameRng;
    float s1 = rngSigned(&copy);
    float s2 = rngSigned(&copy);
    float angle = wrapAngleValue(s1 * kPi);
    float radius = 10.0f + s2 * (30.0f - 10.0f);

    TestOwner owner;
    owner.load(mainSub("randcircle %0 %4 10 30\n901 %0\n901 %4\nend"));
    EXPECT_EQ(owner.runScripts(1.0f), -1);
    ASSERT_EQ(owner.floats.size(), 2u);
    // Exact equality is intended: the same float operations on the same draws must give the same
    // bits. Matching state and draw count then show that the instruction drew exactly twice.
    EXPECT_EQ(owner.floats[0], radius * floatCos(angle));
    EXPECT_EQ(owner.floats[1], radius * floatSin(angle));
    EXPECT_EQ(g_gameRng.state, copy.state);
    EXPECT_EQ(g_gameRng.drawCount, copy.drawCount);
}

// ---- script errors end the context ----

struct FaultCase {
    const char* name;
    const char* body;
};
void PrintTo(const FaultCase& c, std::ostream* os) {
    *os << c.name;
}

class ScriptFault : public ::testing::TestWithParam<FaultCase> {};

// The appended 900 1 is a marker. Any record means the script went on after the error.
TEST_P(ScriptFault, EndsTheContextBeforeTheNextInstruction) {
    TestOwner owner;
    owner.load(mainSub(std::string(GetParam().body) + "\n900 1"));
    EXPECT_EQ(owner.runScripts(1.0f), -1);
    EXPECT_TRUE(owner.ints.empty());
    EXPECT_FALSE(owner.m_mainContext.isRunning());
}

// Bodies that begin with leave first remove the frame from mainSub, so what follows meets an empty
// stack. DivideOverflow is INT32_MIN / -1, whose result 2147483648 does not fit in 32 bits.
// PopIntoMisalignedLocal uses $2, which is not a multiple of 4. LoopWithoutWait must be cut off
// rather than hang the frame, and the last case leaves out the operand that 900 reads.
INSTANTIATE_TEST_SUITE_P(
    Table, ScriptFault,
    ::testing::Values(FaultCase{"PopFromEmptyStack", "leave\npopi $0"},
                      FaultCase{"ArithmeticOnEmptyStack", "leave\naddi"},
                      FaultCase{"PushPastTheStack", "top:\npushi 1\njmp top"},
                      FaultCase{"DivideByZero", "pushi 1\npushi 0\ndivi"},
                      FaultCase{"RemainderByZero", "pushi 1\npushi 0\nmodi"},
                      FaultCase{"DivideOverflow", "pushi 0x80000000\npushi -1\ndivi"},
                      FaultCase{"LocalPastTheStack", "900 $5000"},
                      FaultCase{"FloatLocalPastTheStack", "901 %4093"},
                      FaultCase{"StackReferenceBelowTheBottom", "pushi 1\n900 $-4"},
                      FaultCase{"DropBelowTheBottom", "leave\n510 $-1"},
                      FaultCase{"PopIntoNonVariable", "pushi 1\npopi $-5000"},
                      FaultCase{"PopIntoMisalignedLocal", "pushi 1\npopi $2"},
                      FaultCase{"InterpolatorSlotOutOfRange", "interp 8 %0 10 0 0 1"},
                      FaultCase{"InterpolatorIntoNonVariable", "interp 0 %-5000 10 0 0 1"},
                      FaultCase{"NegativeFrame", "frame -4"},
                      FaultCase{"LeaveWithoutFrame", "leave\nleave"},
                      FaultCase{"LoopWithoutWait", "top:\nnop\njmp top"},
                      FaultCase{"ParameterPastTheInstruction", "900"}),
    [](const auto& info) { return std::string(info.param.name); });

// Unlike the errors above, an oversized frame does not end the context. With the 4 extra bytes a
// frame takes, 4093 would reach 4097 and 4092 reaches 4096.
TEST(ScriptVm, FrameThatWouldNotFitIsIgnored) {
    TestOwner owner;
    owner.load("sub main\n    frame 4093\n    900 1\n    frame 4092\n    900 2\n    end\n");
    EXPECT_EQ(owner.runScripts(1.0f), -1);
    EXPECT_EQ(owner.ints, (std::vector<int32_t>{1, 2}));
}

TEST(ScriptVm, StayingForeverIsBoundedButOtherwiseHarmless) {
    TestOwner owner;
    owner.load("sub main\n    902\n");
    // More results than the step limit, so that the limit ends the run and not the end of the
    // queue.
    owner.results.assign(kSptMaxStepsPerRun + 10, 1);
    EXPECT_EQ(owner.runScripts(1.0f), -1);
    EXPECT_EQ(owner.calls.size(), static_cast<size_t>(kSptMaxStepsPerRun));
}

// ---- ending, restarting and killing from inside an instruction ----

constexpr const char* kDeath = R"(
sub death
    900 90
    1:
    900 91
    end
)";

// "dying" starts first and so runs last, after the worker. Its instruction 903 frees all
// asynchronous contexts, its own among them, and runs the death sub in a nested run; the outer run
// must then touch neither the freed context nor its next instruction, 900 66.
TEST(ScriptVmReentry, DeathFromAnAsyncContextFreesItSafelyAndRunsTheDeathSub) {
    TestOwner owner;
    owner.load(std::string(R"(
sub main
    async dying
    async worker 5
top:
    900 0
    +1:
    jmp top
sub dying
    1:
    903
    900 66
)") + kWorker + kDeath);
    EXPECT_EQ(owner.runScripts(1.0f), 0);
    EXPECT_EQ(owner.ints, (std::vector<int32_t>{0, 5}));
    owner.ints.clear();
    // Frame 1: main, the worker, then "dying" kills: its context is freed under its own feet.
    EXPECT_EQ(owner.runScripts(1.0f), 0);
    EXPECT_EQ(owner.ints, (std::vector<int32_t>{0, 5, 90}));
    EXPECT_EQ(owner.deathRun, 0);
    EXPECT_EQ(owner.asyncContexts(), 0);
    owner.ints.clear();
    // The death sub ran at speed 0: its clock starts moving in the next frame.
    EXPECT_EQ(owner.runScripts(1.0f), 0);
    EXPECT_EQ(owner.runScripts(1.0f), -1);
    EXPECT_EQ(owner.ints, (std::vector<int32_t>{91}));
}

// Here the outer run still has the main context in hand and moves its clock on at speed 1. The
// second record therefore comes one run earlier than when an asynchronous context dies.
TEST(ScriptVmReentry, DeathFromTheMainContextCarriesOnInTheDeathSub) {
    TestOwner owner;
    owner.load(std::string("sub main\n    903\n    900 66\n") + kDeath);
    // The nested run gives the death sub its first instruction; the outer run then goes on
    // from where the death sub stands instead of stepping past it.
    EXPECT_EQ(owner.runScripts(1.0f), 0);
    EXPECT_EQ(owner.ints, (std::vector<int32_t>{90}));
    EXPECT_EQ(owner.runScripts(1.0f), -1);
    EXPECT_EQ(owner.ints, (std::vector<int32_t>{90, 91}));
}

// Instruction 904 moves the calling context to "other". If the outer run stepped on as after an
// ordinary instruction, the first record would be lost and only 2 would appear.
TEST(ScriptVmReentry, JumpFromAnInstructionDoesNotSkipTheNewSubsFirstInstruction) {
    TestOwner owner;
    owner.load(R"(
sub main
    async side
top:
    +1:
    jmp top
sub side
    904
    900 66
sub other
    900 1
    900 2
    end
)");
    EXPECT_EQ(owner.runScripts(1.0f), 0);
    EXPECT_EQ(owner.ints, (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(owner.asyncContexts(), 0);
}

// Instruction 905 starts a nested run while its own context is inside a called sub. Running that
// context again would reach 905 a second time, which the count of calls would show.
TEST(ScriptVmReentry, ANestedRunLeavesAContextThatCalledASubToItsOuterRun) {
    TestOwner owner;
    owner.load(R"(
sub main
    call inner
sub inner
    905
    900 7
    end
)");
    // The call moved the context itself: the nested run must not run it a second time.
    EXPECT_EQ(owner.runScripts(1.0f), -1);
    EXPECT_EQ(std::count(owner.calls.begin(), owner.calls.end(), 905), 1);
    EXPECT_EQ(owner.ints, (std::vector<int32_t>{7}));
}

// With no run in progress nothing can still be using the contexts, so the list is empty as soon as
// the calls return.
TEST(ScriptVmReentry, ResetOutsideARunFreesAtOnce) {
    TestOwner owner;
    owner.load(std::string("sub main\n    async worker 1\n    async worker 2\n") + kWorker);
    owner.runScripts(1.0f);
    ASSERT_EQ(owner.asyncContexts(), 2);
    owner.freeAsyncContexts();
    owner.resetScript();
    EXPECT_EQ(owner.asyncContexts(), 0);
    EXPECT_FALSE(owner.m_mainContext.isRunning());
    EXPECT_EQ(owner.runScripts(1.0f), -1);
}

// ---- the sample data ----

TEST(ScriptSample, StageScriptsAssembleLoadAndRun) {
    // The sample scripts are read from the source tree, so the variable must name its root;
    // without it the test fails rather than being skipped.
    const char* source = std::getenv("QX_SOURCE_DIR");
    ASSERT_NE(source, nullptr);
    MemoryArchive archive;
    for (const char* name : {"st01", "common"}) {
        std::ifstream in(std::string(source) + "/data/ecl/" + name + ".txt");
        std::stringstream text;
        text << in.rdbuf();
        archive.add(std::string(name) + ".ecl", text.str());
    }
    TestOwner owner;
    EclResourceInf res;
    std::vector<std::string> anims;
    // Must be set before loadEcl, which calls it for the animation files while loading. It
    // collects the names by reference and returns 0.
    res.m_animLoader = [&anims](int32_t, int32_t, const char* name) {
        anims.emplace_back(name);
        return 0;
    };
    ASSERT_EQ(res.loadEcl("st01.ecl"), 0);
    EXPECT_EQ(anims, (std::vector<std::string>{"stg1enm.anm", "stg1spell.anm", "st01face.anm"}));
    // Only st01.ecl is asked for; the second file is common.ecl, which loading brings in as well.
    EXPECT_EQ(res.m_fileCount, 2);
    owner.m_resource = &res;
    owner.jumpToSub("main");
    for (int f = 0; f < 600; ++f) {
        ASSERT_EQ(owner.runScripts(1.0f), 0) << f;
    }
    EXPECT_EQ(owner.asyncContexts(), 1);
    // A loop in the script that left one operand behind per pass would have moved this by the end
    // of 600 frames.
    EXPECT_EQ(owner.m_mainContext.m_stackPtr, 8);
}

} // namespace
