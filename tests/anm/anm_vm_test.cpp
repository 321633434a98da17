/*
 * Checks the sprite script interpreter by loading short script texts, spawning sprites from them
 * and stepping the world one update at a time. Spawning already runs a script's first frame, so at
 * normal speed a sprite's script time is 1 before the first update, and the frame counts in the
 * tests build on that. Results are read from the sprite's own variables, timers and flags. Tests
 * that swap an entry of the tick hook table or point the scene flag word at their own flags put
 * these back at the end, because both are global.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <utility>
#include <vector>

#include <climits>
#include <cmath>
#include <cstring>

#include "anm/anm_env.h"
#include "anm_fixture.h"
#include "app/frame_loop.h"
#include "core/app/game_scene_flags.h"
#include "param_name.h"

namespace {

using AnmVmTest = AnmTest;

const char* kTiming = R"(
  script
    0 iset $I0 1
    3 iset $I1 1
    4 static
    5 end
)";

// The spawn runs time 0, so $I0 is set before any update. The three updates then run times 1, 2
// and 3, and $I1 changes only in the third.
TEST_F(AnmVmTest, AnInstructionRunsInTheFrameItsTimeIsReached) {
    AnmVmInf* vm = spawn(loadScripts(kTiming), 0);
    ASSERT_NE(vm, nullptr);
    EXPECT_EQ(vm->m_vars.i[0], 1);
    updateWorld();
    updateWorld();
    EXPECT_EQ(vm->m_vars.i[1], 0);
    updateWorld();
    EXPECT_EQ(vm->m_vars.i[1], 1);
}

// Each frame adds 0.5, so the time is 0.5 after the spawn and update n runs at n * 0.5. The fifth
// runs at 2.5 and the sixth at 3.0, where the instruction is due. The speed has to be set before
// the spawn, whose own frame counts too.
TEST_F(AnmVmTest, AtHalfSpeedTheScriptAdvancesEverySecondFrame) {
    setGameSpeed(0.5f);
    AnmVmInf* vm = spawn(loadScripts(kTiming), 0);
    for (int i = 0; i < 5; ++i) {
        updateWorld();
    }
    EXPECT_EQ(vm->m_vars.i[1], 0);
    updateWorld();
    EXPECT_EQ(vm->m_vars.i[1], 1);
    EXPECT_FLOAT_EQ(globalGameSpeed(), 0.5f);
}

// A slowdown is the share of the speed that is taken away: 1.0 stops a sprite and 0.25 leaves
// steps of 0.75. A child takes on its root's slowdown unless RUN_NO_INHERIT is set.
TEST_F(AnmVmTest, SlowdownOfTheSpriteOrItsRootScalesItsTime) {
    AnmFileInf* f = loadScripts("script\n 0 nop\n 1000 end\n");
    AnmVmInf* root = spawn(f, 0);
    AnmVmId childId = 0;
    createChildVm(f, &childId, 0, root, 0);
    AnmVmInf* child = getVmById(childId);
    ASSERT_NE(child, nullptr);
    AnmVmInf* own = spawn(f, 0);
    AnmVmInf* cut = nullptr;
    AnmVmId cutId = 0;
    createChildVm(f, &cutId, 0, root, 0);
    cut = getVmById(cutId);
    cut->m_runFlags |= RUN_NO_INHERIT;
    // Set only after the sprites exist, so their first frame has already run at full speed and
    // their timers stand at 1.
    root->m_slowdown = 1.0f;
    own->m_slowdown = 0.25f;
    const int32_t childStart = child->m_timer.cur;
    for (int i = 0; i < 4; ++i) {
        updateWorld();
    }
    // The child's own slowdown was not touched; it stands still because its root does.
    EXPECT_EQ(child->m_timer.cur, childStart);
    EXPECT_EQ(root->m_timer.cur, 1);
    // 1 from the spawn plus four steps of 0.75 makes 4.0, while the child cut off from its root
    // takes four whole steps and reaches 5.
    EXPECT_FLOAT_EQ(own->m_timer.curF, 4.0f);
    EXPECT_EQ(cut->m_timer.cur, 5);
    // The sprites' speed never reached the global.
    EXPECT_FLOAT_EQ(globalGameSpeed(), 1.0f);
}

// The instruction at time -1 is already due in the spawn's frame, so that frame counts as a full
// step as well: 1 + 1 + 1 = 3. Had the first step been a half, the timer would show 2.
TEST_F(AnmVmTest, IgnoringTheGameSpeedRunsAtOne) {
    setGameSpeed(0.5f);
    AnmVmInf* vm = spawn(loadScripts("script\n -1 noGameSpeed 1\n 0 nop\n 1000 end\n"), 0);
    updateWorld();
    updateWorld();
    EXPECT_EQ(vm->m_timer.cur, 3);
}

// One script body to splice in, the interrupt to send and the value $I0 must have afterwards. An
// expected value of 0 means that no label matches, so a label that is to be taken has to store
// something else.
struct LabelCase {
    const char* name;
    const char* labels;
    int32_t interrupt;
    int32_t expected;
};

class InterruptLabels : public AnmTest, public testing::WithParamInterface<LabelCase> {};

// The script first parks on a wait, so that only the interrupt can move it on. Each label's block
// ends in another wait, which keeps the sprite from running into the next block or the final end.
TEST_P(InterruptLabels, TheRightLabelIsTaken) {
    AnmFileInf* f = loadScripts(std::string("script\n 0 wait\n") + GetParam().labels + " 0 end\n");
    AnmVmId id = 0;
    AnmVmInf* vm = spawn(f, 0, &id);
    updateWorld();
    EXPECT_NE(vm->m_drawFlags & DRAW_WAITING, 0u);
    const int32_t before = vm->m_timer.cur;
    // The effect is checked after the next update, since that is where a pending interrupt is
    // served.
    interruptVmById(id, GetParam().interrupt);
    updateWorld();
    EXPECT_EQ(vm->m_vars.i[0], GetParam().expected);
    if (GetParam().expected == 0) {
        // No label: the script time stands still for the frame.
        EXPECT_EQ(vm->m_timer.cur, before);
    }
}

// A label with the exact number wins over a -1 label even when the -1 label comes later. With no
// exact match the last -1 label is taken, so the search cannot stop at the first one it meets.
INSTANTIATE_TEST_SUITE_P(
    Table, InterruptLabels,
    testing::Values(
        LabelCase{"Exact",
                  " 0 label 3\n 0 iset $I0 3\n 0 wait\n 0 label -1\n 0 iset $I0 9\n 0 wait\n", 3,
                  3},
        LabelCase{"CatchAll",
                  " 0 label 3\n 0 iset $I0 3\n 0 wait\n 0 label -1\n 0 iset $I0 9\n 0 wait\n", 4,
                  9},
        LabelCase{"LaterCatchAllWins",
                  " 0 label -1\n 0 iset $I0 1\n 0 wait\n 0 label -1\n 0 iset $I0 2\n 0 wait\n", 4,
                  2},
        LabelCase{"NoLabel", " 0 label 3\n 0 iset $I0 3\n 0 wait\n", 5, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// The interrupt arrives at script time 3. The block at label 5 runs and returns within one update,
// and the restored time 3 then takes its normal step to 4, so the detour costs the script no time.
TEST_F(AnmVmTest, ReturnGoesBackToTheSavedPlaceAndTime) {
    AnmFileInf* f = loadScripts(R"(
  script
    0 nop
    10 iset $I0 1
    11 static
    0 label 5
    0 iset $I2 5
    0 return
    12 end
)");
    AnmVmId id = 0;
    AnmVmInf* vm = spawn(f, 0, &id);
    updateWorld();
    updateWorld();
    EXPECT_EQ(vm->m_timer.cur, 3);
    interruptVmById(id, 5);
    updateWorld();
    EXPECT_EQ(vm->m_vars.i[2], 5);
    EXPECT_EQ(vm->m_vars.i[0], 0);
    EXPECT_EQ(vm->m_timer.cur, 4);
    // These six updates run times 4 to 9. The instruction at time 10 is due only in the one after
    // them.
    for (int i = 0; i < 6; ++i) {
        updateWorld();
    }
    EXPECT_EQ(vm->m_vars.i[0], 0);
    updateWorld();
    EXPECT_EQ(vm->m_vars.i[0], 1);
}

TEST_F(AnmVmTest, InterruptsAreServedWhilePausedAndTheAgeTimerRuns) {
    AnmFileInf* f = loadScripts("script\n 0 nop\n 0 label 2\n 0 iset $I0 2\n 100 end\n");
    // This sprite lives on the stack and is run by direct runVm calls, so no world update touches
    // it.
    AnmVmInf vm;
    resetVm(&vm);
    startVmScript(f, &vm, 0);
    ASSERT_EQ(vm.pauseClass(), 1);
    // A game scene paused, as its flag word says.
    static std::atomic<uint32_t> flags{GAME_SCENE_SPRITES_PAUSED};
    // The global points at a local static here, and is cleared at the end so that later tests do
    // not run paused.
    g_gameSceneFlagWord = &flags;
    const int32_t time = vm.m_timer.cur;
    const int32_t age = vm.m_ageTimer.cur;
    runVm(&vm);
    EXPECT_EQ(vm.m_timer.cur, time);
    EXPECT_EQ(vm.m_ageTimer.cur, age + 1);
    // The label is reached although the script clock stands still, because serving an interrupt
    // does not depend on time passing.
    interruptVm(&vm, 2);
    runVm(&vm);
    EXPECT_EQ(vm.m_vars.i[0], 2);
    g_gameSceneFlagWord = nullptr;
}

// The loop counts down first and jumps while something is left. With $I0 at 3 the body runs three
// times: 3 to 2 jumps, 2 to 1 jumps, 1 to 0 goes on.
TEST_F(AnmVmTest, LoopCountsDownItsVariableOrItsOwnLiteral) {
    AnmFileInf* f = loadScripts(R"(
  script
    0 iset $I0 3
    top:
    0 iadd $I1 1
    0 loop $I0 top 0
    0 static
    1 end
  script
    top:
    0 iadd $I1 1
    0 loop 2 top 0
    0 static
    1 end
)");
    EXPECT_EQ(spawn(f, 0)->m_vars.i[1], 3);
    // The literal counter lives in the file image: the next sprite sees it used up.
    EXPECT_EQ(spawn(f, 1)->m_vars.i[1], 2);
    // The literal was left at 0 by the spawn before. The body still runs once, since the test
    // comes after it, and a counter already used up does not jump.
    EXPECT_EQ(spawn(f, 1)->m_vars.i[1], 1);
}

// The jump at time 2 sets the time back to 0 and reruns the first instruction in the same frame,
// which then steps to 1. One pass therefore lasts two updates: $I0 is 1 after the spawn, 2 after
// the second update and 3 after the fourth.
TEST_F(AnmVmTest, JumpsBackInTimeRerunTheInstructionsBetween) {
    AnmFileInf* f = loadScripts(R"(
  script
    top:
    0 iadd $I0 1
    2 jump top 0
    3 end
)");
    AnmVmInf* vm = spawn(f, 0);
    for (int i = 0; i < 5; ++i) {
        updateWorld();
    }
    EXPECT_EQ(vm->m_vars.i[0], 3);
}

// What one variable id must read as through the integer and the float reader, and which random
// generator the reads may advance. INT_MAX in asInt skips that comparison, as NaN does for the
// float.
struct VarCase {
    int32_t id;
    int32_t asInt;
    float asFloat; // NaN: not compared
    bool drawsEffect;
    bool drawsGame;
};

class Variables : public AnmTest, public testing::WithParamInterface<VarCase> {};

// The fields get distinct values, so that an id mapped to the wrong field shows up as a wrong
// number.
TEST_P(Variables, ReadAsIntAndFloat) {
    const VarCase c = GetParam();
    AnmVmInf vm;
    resetVm(&vm);
    vm.m_vars.i[0] = 7;
    vm.m_vars.i5 = -4;
    vm.m_vars.f[0] = 2.5f;
    vm.m_vars.f[6] = -1.75f;
    vm.m_position = {11.0f, 12.0f, 13.0f};
    vm.m_rotation = {0.5f, 0.25f, 0.125f};
    // The draw counts are taken before the reads because the generators are global. The two are
    // checked apart: a read that drew from the game's generator by mistake would shift every later
    // random number of the game.
    const uint32_t effect = g_effectRng.drawCount;
    const uint32_t game = g_gameRng.drawCount;
    if (c.asInt != INT_MAX) {
        EXPECT_EQ(readVmIntParam(&vm, c.id), c.asInt);
    }
    // The float reader takes the id itself as a float. Ids of this size are exact in a float, so
    // none is rounded to its neighbour.
    const float f = readVmFloatParam(&vm, static_cast<float>(c.id));
    if (!std::isnan(c.asFloat)) {
        EXPECT_FLOAT_EQ(f, c.asFloat);
    }
    EXPECT_EQ(g_effectRng.drawCount != effect, c.drawsEffect);
    EXPECT_EQ(g_gameRng.drawCount != game, c.drawsGame);
}

constexpr float kAny = NAN;
constexpr int32_t kAnyInt = INT_MAX;

// Float variables read as integers are cut toward zero: 2.5 gives 2 and -1.75 gives -1. Several
// ids, such as 10013, have a value only for the float reader, and the integer reader hands the id
// back. The ids 9999 and 10036 are no variables for either reader and come back as plain numbers.
INSTANTIATE_TEST_SUITE_P(
    Table, Variables,
    testing::Values(
        VarCase{10000, 7, 7.0f, false, false}, VarCase{10009, -4, -4.0f, false, false},
        VarCase{10004, 2, 2.5f, false, false}, VarCase{10035, -1, -1.75f, false, false},
        VarCase{10010, 10010, kAny, true, false}, VarCase{10011, 10011, kAny, true, false},
        VarCase{10013, 10013, 11.0f, false, false}, VarCase{10015, 10015, 13.0f, false, false},
        VarCase{10025, 10025, 0.125f, false, false}, VarCase{10027, 1, 1.0f, false, false},
        VarCase{10028, 3, 3.1415927f, false, false}, VarCase{10029, 65536, 65536.0f, false, false},
        VarCase{10022, kAnyInt, kAny, true, false}, VarCase{10030, 10030, kAny, false, true},
        VarCase{10032, 10032, kAny, false, true}, VarCase{9999, 9999, 9999.0f, false, false},
        VarCase{10036, 10036, 10036.0f, false, false}),
    [](const auto& info) { return "Var" + param_name::number(info.param.id); });

// A remainder by zero is undefined in C++ and traps on x86, so a modulus of 0 needs its own
// result. With 10 the values must lie in 0 to 9.
TEST_F(AnmVmTest, RandomIntegerWithModulusZeroIsZero) {
    AnmVmInf vm;
    resetVm(&vm);
    vm.m_vars.randModulus = 0;
    EXPECT_EQ(readVmIntParam(&vm, 10022), 0);
    vm.m_vars.randModulus = 10;
    for (int i = 0; i < 20; ++i) {
        const int32_t v = readVmIntParam(&vm, 10022);
        EXPECT_TRUE(v >= 0 && v < 10) << v;
    }
    // A float variable that is not a number reads as the x86 conversion of it.
    vm.m_vars.f[1] = NAN;
    EXPECT_EQ(readVmIntParam(&vm, 10005), INT_MIN);
}

struct CompareCase {
    const char* op;
    bool taken;
};

class NanCompare : public AnmTest, public testing::WithParamInterface<CompareCase> {};

// Every comparison with NaN is false except "not equal". A taken jump skips the first static and
// stores 1; otherwise that static stops the script with $I0 still 0.
TEST_P(NanCompare, OnlyNotEqualHolds) {
    AnmFileInf* f = loadScripts(std::string("script\n 0 fset $F0 nan\n 0 ") + GetParam().op +
                                " $F0 1.0 yes 0\n 0 static\n yes:\n 0 iset $I0 1\n 0 static\n"
                                " 1 end\n");
    EXPECT_EQ(spawn(f, 0)->m_vars.i[0], GetParam().taken ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Table, NanCompare,
                         testing::Values(CompareCase{"feq", false}, CompareCase{"fne", true},
                                         CompareCase{"flt", false}, CompareCase{"fle", false},
                                         CompareCase{"fgt", false}, CompareCase{"fge", false}),
                         [](const auto& info) { return std::string(info.param.op); });

struct ArithCase {
    const char* name;
    const char* op;
    int32_t a;
    int32_t b;
    int32_t result;
};

class IntArith : public AnmTest, public testing::WithParamInterface<ArithCase> {};

// The value a goes into $I0 first, then the operation is applied with b.
TEST_P(IntArith, GivesTheResultWithoutTrapping) {
    const ArithCase& c = GetParam();
    // Operations whose name ends in 3 name their target apart from both operands, so they need $I0
    // once more: "idiv3 $I0 $I0 0" against "idiv $I0 0".
    const std::string three = std::string(c.op).back() == '3' ? "$I0 " : "";
    AnmFileInf* f = loadScripts("script\n 0 iset $I0 " + std::to_string(c.a) + "\n 0 " + c.op +
                                " $I0 " + three + std::to_string(c.b) + "\n 0 static\n 1 end\n");
    EXPECT_EQ(spawn(f, 0)->m_vars.i[0], c.result);
}

// INT_MIN / -1 would be 2147483648, which does not fit and traps on x86, so the quotient stays
// INT_MIN and the remainder is 0. Sums and products keep their low 32 bits: 65536 * 65536 is 2^32,
// which leaves 0. Division cuts toward zero, so -7 / 2 is -3 with remainder -1.
INSTANTIATE_TEST_SUITE_P(
    Table, IntArith,
    testing::Values(ArithCase{"DivByZero", "idiv", 7, 0, 0},
                    ArithCase{"ModByZero", "imod", 7, 0, 0},
                    ArithCase{"Div3ByZero", "idiv3", 7, 0, 0},
                    ArithCase{"Mod3ByZero", "imod3", 7, 0, 0},
                    ArithCase{"MinByMinusOne", "idiv", INT_MIN, -1, INT_MIN},
                    ArithCase{"MinModMinusOne", "imod", INT_MIN, -1, 0},
                    ArithCase{"TruncatesTowardZero", "idiv", -7, 2, -3},
                    ArithCase{"RemainderKeepsSign", "imod3", -7, 2, -1},
                    ArithCase{"AddWraps", "iadd", INT_MAX, 1, INT_MIN},
                    ArithCase{"MulWraps", "imul", 65536, 65536, 0},
                    ArithCase{"Set", "iset", 7, 3, 3}, ArithCase{"Sub", "isub", 7, 3, 4},
                    ArithCase{"Add3", "iadd3", 7, 3, 10}, ArithCase{"Sub3", "isub3", 7, 3, 4},
                    ArithCase{"Mul3", "imul3", 7, 3, 21}, ArithCase{"Div3", "idiv3", 7, 3, 2}),
    [](const auto& info) { return std::string(info.param.name); });

// Later lines use earlier results: 7.5 mod 2.0 leaves 1.5, and 1.5 * 4.0 gives 6.0. polar takes an
// angle and a radius and writes the cosine part first, then the sine part.
TEST_F(AnmVmTest, FloatArithmeticAndTrigonometry) {
    AnmFileInf* f = loadScripts(R"(
  script
    0 fset $F0 7.5
    0 fmod $F0 2.0
    0 fmul3 $F1 $F0 4.0
    0 cos $F2 0.0
    0 atan $F3 1.0
    0 polar $F4 $F5 1.5707964 2.0
    0 fset $X 3.0
    0 fadd $X 1.0
    0 static
    1 end
)");
    AnmVmInf* vm = spawn(f, 0);
    EXPECT_FLOAT_EQ(vm->m_vars.f[0], 1.5f);
    EXPECT_FLOAT_EQ(vm->m_vars.f[1], 6.0f);
    EXPECT_FLOAT_EQ(vm->m_vars.f[2], 1.0f);
    EXPECT_FLOAT_EQ(vm->m_vars.f[3], 0.7853982f);
    // The angle is only the float nearest to a quarter turn, so its cosine is not exactly zero and
    // needs a tolerance.
    EXPECT_NEAR(vm->m_vars.f[4], 0.0f, 1e-6f);
    EXPECT_FLOAT_EQ(vm->m_vars.f[5], 2.0f);
    EXPECT_FLOAT_EQ(vm->m_position.x, 4.0f);
}

// The two-operand forms work on their target in place: 7 - 1 = 6, then 6 / 4 = 1.5. The others
// store into a variable that is not one of their operands.
TEST_F(AnmVmTest, FloatArithmeticOfEachForm) {
    AnmFileInf* f = loadScripts(R"(
  script
    0 fset $F0 7.0
    0 fsub $F0 1.0
    0 fdiv $F0 4.0
    0 fsub3 $F1 10.0 2.5
    0 fadd3 $F2 1.5 2.0
    0 fdiv3 $F3 9.0 2.0
    0 static
    1 end
)");
    AnmVmInf* vm = spawn(f, 0);
    EXPECT_FLOAT_EQ(vm->m_vars.f[0], 1.5f);
    EXPECT_FLOAT_EQ(vm->m_vars.f[1], 7.5f);
    EXPECT_FLOAT_EQ(vm->m_vars.f[2], 3.5f);
    EXPECT_FLOAT_EQ(vm->m_vars.f[3], 4.5f);
}

// A script offset of -1 marks a script that no longer runs, yet the sprite stays. The second
// script's end is due at time 1, in the first update, and by the second update its id finds no
// sprite.
TEST_F(AnmVmTest, StaticKeepsTheSpriteAndEndDeletesItAtTheNextUpdate) {
    AnmFileInf* f = loadScripts("script\n 0 static\n 1 end\n script\n 1 end\n");
    AnmVmId kept = 0;
    AnmVmId gone = 0;
    createVm(f, &kept, 0, -1);
    createVm(f, &gone, 1, -1);
    ASSERT_NE(getVmById(gone), nullptr);
    updateWorld();
    EXPECT_EQ(getVmById(kept)->m_scriptOffset, -1);
    updateWorld();
    EXPECT_EQ(getVmById(gone), nullptr);
    for (int i = 0; i < 3; ++i) {
        updateWorld();
    }
    EXPECT_NE(getVmById(kept), nullptr);
}

// Shared by the hooks below, so each test sets it to 0 before it counts.
int32_t g_hookCalls = 0;
// A nonzero return asks for the sprite's deletion, which happens here from the third call on.
int32_t countThenDelete(AnmVmInf*) {
    return ++g_hookCalls >= 3 ? 1 : 0;
}

TEST_F(AnmVmTest, AStaticSpritesTickHookStillRunsEveryFrameAndMayDeleteIt) {
    AnmFileInf* f = loadScripts("script\n 0 static\n 1 end\n");
    AnmVmId id = 0;
    AnmVmInf* vm = nullptr;
    createVm(f, &id, 0, -1, &vm);
    ASSERT_EQ(vm->m_scriptOffset, -1);
    // The entry is an effect's own and is put back afterwards.
    const AnmTickFunc saved = g_anmTickFuncs[1];
    g_anmTickFuncs[1] = countThenDelete;
    vm->m_tickHookId = 1;
    g_hookCalls = 0;
    updateWorld();
    updateWorld();
    EXPECT_EQ(g_hookCalls, 2);
    EXPECT_NE(getVmById(id), nullptr);
    // The third call returns 1 and the sprite goes. The fourth update must not call the hook
    // again, so the count stays at 3.
    updateWorld();
    updateWorld();
    g_anmTickFuncs[1] = saved;
    EXPECT_EQ(g_hookCalls, 3);
    EXPECT_EQ(getVmById(id), nullptr);
}

int32_t countTick(AnmVmInf*) {
    ++g_hookCalls;
    return 0;
}

// A sprite with nothing due, or held on a wait, counts its time and sets its flags as one that
// runs the whole frame (a tick hook keeps the second on that path): at an odd speed,
// slowed, through a pause, out of a wait by an interrupt into a hidden wait, and held there at
// normal speed.
TEST_F(AnmVmTest, ASpriteWithNothingDueCountsAsTheWholeFrameDoes) {
    const char* const scripts[] = {
        "script\n 0 nop\n 7 iset $I0 1\n 20 iset $I1 1\n 1000 end\n",
        "script\n 0 nop\n 7 iset $I0 1\n 9 wait\n 0 label 2\n 20 iset $I1 1\n 25 hideWait\n"
        " 1000 end\n",
    };
    // Each script is loaded into a file slot of its own, starting at 3.
    for (int32_t slot = 3; const char* text : scripts) {
        SCOPED_TRACE(text);
        AnmFileInf* f = loadScripts(text, slot++);
        AnmVmInf* idle = spawn(f, 0);
        AnmVmInf* full = spawn(f, 0);
        ASSERT_NE(idle, nullptr);
        ASSERT_NE(full, nullptr);
        const AnmTickFunc saved = g_anmTickFuncs[1];
        g_anmTickFuncs[1] = countTick;
        // The hook is the only difference between the two sprites; everything set below is set on
        // both.
        full->m_tickHookId = 1;
        g_hookCalls = 0;
        setGameSpeed(0.37f);
        idle->m_slowdown = full->m_slowdown = 0.2f;
        idle->setPauseClass(1);
        full->setPauseClass(1);
        static std::atomic<uint32_t> flags{0};
        g_gameSceneFlagWord = &flags;
        // The float is compared by its bits, so the two paths must add up the same steps with the
        // same rounding, not just come close.
        const auto same = [](const TimerInf& a, const TimerInf& b) {
            return a.prev == b.prev && a.cur == b.cur && std::memcmp(&a.curF, &b.curF, 4) == 0;
        };
        // Frames 30 to 35 are paused. Frames 40 to 45 and those from 100 on run at speed 1 without
        // slowdown, and frame 80 has speed 1 with the slowdown kept. The interrupt at frame 50
        // moves the second script out of its wait.
        for (int frame = 0; frame < 120; ++frame) {
            flags = frame >= 30 && frame < 36 ? GAME_SCENE_SPRITES_PAUSED : 0u;
            const bool normal = (frame >= 40 && frame < 46) || frame >= 100;
            setGameSpeed(frame == 80 || normal ? 1.0f : 0.37f);
            idle->m_slowdown = full->m_slowdown = normal ? 0.0f : 0.2f;
            if (frame == 40) {
                // As a slow frame can leave a wait: the previous time the current one.
                for (AnmVmInf* vm : {idle, full}) {
                    vm->m_timer.prev = vm->m_timer.cur;
                    vm->m_timer.curF = static_cast<float>(vm->m_timer.cur);
                }
            }
            if (frame == 50) {
                interruptVm(idle, 2);
                interruptVm(full, 2);
            }
            updateWorld();
            ASSERT_TRUE(same(idle->m_timer, full->m_timer)) << frame;
            ASSERT_TRUE(same(idle->m_ageTimer, full->m_ageTimer)) << frame;
            ASSERT_EQ(idle->m_drawFlags, full->m_drawFlags) << frame;
            ASSERT_EQ(idle->m_scriptOffset, full->m_scriptOffset) << frame;
            ASSERT_EQ(idle->m_vars.i[0], full->m_vars.i[0]) << frame;
            ASSERT_EQ(idle->m_vars.i[1], full->m_vars.i[1]) << frame;
        }
        EXPECT_EQ(idle->m_vars.i[1], 1);
        // Shows that the second sprite really went through the hook; without that the two would
        // compare the same path with itself.
        EXPECT_GT(g_hookCalls, 100);
        g_anmTickFuncs[1] = saved;
        g_gameSceneFlagWord = nullptr;
    }
}

// The jump keeps the time at 0, so the first frame would never finish. The spawn must still
// return, with the script stopped and a message logged.
TEST_F(AnmVmTest, AScriptThatNeverLetsTimePassIsEnded) {
    AnmFileInf* f = loadScripts("script\n top:\n 0 jump top 0\n 1 end\n");
    AnmVmInf* vm = spawn(f, 0);
    EXPECT_EQ(vm->m_scriptOffset, -1);
    EXPECT_TRUE(logHas("does not let time pass"));
}

// The last byte of the first block is set to 9. The second block covers the same index and must
// read 0 there, so nothing is carried over.
TEST_F(AnmVmTest, SpecialDataIsZeroedAndReplacedNotLeaked) {
    AnmVmInf vm;
    resetVm(&vm);
    allocVmSpecialData(&vm, 64);
    vm.m_specialData[63] = 9;
    allocVmSpecialData(&vm, 128);
    EXPECT_EQ(vm.m_specialDataSize, 128);
    EXPECT_EQ(vm.m_specialData[63], 0);
    freeVmSpecialData(&vm);
    EXPECT_EQ(vm.m_specialData, nullptr);
    EXPECT_EQ(vm.m_scriptOffset, -1);
}

// Sprites whose scripts ask for large vertex blocks share one budget: past it a sprite gets no
// block (and draws nothing) instead of the game taking all the memory; what is freed comes
// back. An effect record is small and always made.
TEST_F(AnmVmTest, VertexBlocksPastTheirBudgetAreRefusedAndFreedBytesComeBack) {
    // The byte count is global, so the end is compared with this starting value and not with zero.
    const size_t before = anmSpecialDataBytes();
    constexpr int32_t kBlock = 64 << 20;
    // One sprite more than the whole blocks that fit in the budget, so the last request must be
    // refused whatever the budget is.
    std::vector<AnmVmInf> vms(static_cast<size_t>(kAnmSpecialDataBudget / kBlock) + 1);
    for (AnmVmInf& vm : vms) {
        resetVm(&vm);
        allocVmSpecialData(&vm, kBlock);
    }
    EXPECT_LE(anmSpecialDataBytes(), kAnmSpecialDataBudget);
    EXPECT_EQ(vms.back().m_specialData, nullptr);
    EXPECT_EQ(vms.back().m_specialDataSize, 0);
    EXPECT_EQ(vms.back().m_specialKind, AnmSpecialKind::None);
    EXPECT_TRUE(logHas("vertex blocks would pass"));
    // The budget is still full here, and the effect record is made all the same.
    allocVmSpecialData(&vms.back(), 256, AnmSpecialKind::Effect);
    EXPECT_NE(vms.back().m_specialData, nullptr);
    // Freeing one block makes room for exactly one more, which the refused sprite now gets in
    // place of its effect record.
    freeVmSpecialData(&vms.front());
    allocVmSpecialData(&vms.back(), kBlock);
    EXPECT_NE(vms.back().m_specialData, nullptr);
    EXPECT_EQ(vms.back().m_specialDataSize, kBlock);
    // Destroying the sprites must give their bytes back too, without a call to freeVmSpecialData.
    vms.clear();
    EXPECT_EQ(anmSpecialDataBytes(), before);
}

// The update walk is bound by the cache lines it reads: a sprite with nothing to run costs one
// line of its record (flags, links, hooks), an idle frame two (with the timers).
TEST(AnmVmLayout, AFramesFieldsShareTwoCacheLinesAndTheWalksOne) {
    const auto vm = std::make_unique<AnmVmInf>();
    const auto base = reinterpret_cast<uintptr_t>(vm.get());
    // The line of a field's first byte, and of its last when it spans two.
    const auto lines = [&](const auto& field) {
        const auto at = reinterpret_cast<uintptr_t>(&field) - base;
        return std::pair{at / 64, (at + sizeof(field) - 1) / 64};
    };
    // The other fields are measured against this one's line, so the group may move within the
    // record as long as it stays together.
    const uintptr_t hot = lines(vm->m_protoScript).first;
    const std::pair both{hot, hot};
    EXPECT_EQ(lines(vm->m_liveInterps), both);
    EXPECT_EQ(lines(vm->m_fileSlot), both);
    EXPECT_EQ(lines(vm->m_scriptIndex), both);
    EXPECT_EQ(lines(vm->m_scriptOffset), both);
    EXPECT_EQ(lines(vm->m_pendingInterrupt), both);
    EXPECT_EQ(lines(vm->m_drawFlags), both);
    EXPECT_EQ(lines(vm->m_runFlags), both);
    EXPECT_EQ(lines(vm->m_listNode.owner), both);
    EXPECT_EQ(lines(vm->m_listNode.next), both);
    EXPECT_EQ(lines(vm->m_tickHookId), both);
    const std::pair next{hot + 1, hot + 1};
    EXPECT_EQ(lines(vm->m_rootVm), next);
    EXPECT_EQ(lines(vm->m_slowdown), next);
    EXPECT_EQ(lines(vm->m_timer), next);
    EXPECT_EQ(lines(vm->m_ageTimer), next);
}

} // namespace
