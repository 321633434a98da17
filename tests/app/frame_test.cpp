/*
 * Drives frame pacing and stepping without a real display or real waiting. A table feeds
 * selectPacing directly, while the fixture tests call runFrameTimed on a headless device whose
 * clock is g_fakeNow, and the last test exercises adaptPresentSleep alone. In the fixture one
 * calculation task and one drawing task only count their calls, so a test moves the clock, calls
 * the loop and compares the counts. The loop, its clock and the task lists are globals, so the
 * fixture resets them before each test and puts its own clock in after that.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "app/app.h"
#include "app/frame_loop.h"
#include "app/system_tasks.h"
#include "core/app/tasks.h"
#include "core/files/config.h"
#include "core/log/log.h"
#include "game/scene/game_scene.h"
#include "game/spell/spell_card.h"
#include "platform/gfx/headless.h"

namespace {

// The pacing table: frame-rate mode by frame skip, plus the display exceptions.
struct PacingRow {
    // Becomes the end of the test's name through the generator below, so it must be unique within
    // the table and hold only characters that GoogleTest accepts.
    const char* name;
    PacingInputs in;
    gfx::PresentInterval interval;
    FrameStep step;
};

constexpr auto VB = gfx::PresentInterval::VerticalBlank;
constexpr auto IMM = gfx::PresentInterval::Immediate;

// The defaults describe a 60 Hz display with vsync on and blocking swaps, so a row spells out only
// what departs from that.
PacingInputs inputs(bool fullscreen, int mode, int skip, int refresh = 60, bool noVsync = false,
                    bool blocks = true) {
    PacingInputs in;
    in.fullscreen = fullscreen;
    in.frameRateMode = mode;
    in.frameSkip = skip;
    in.refreshRate = refresh;
    in.noVsync = noVsync;
    in.swapsBlock = blocks;
    return in;
}

class PacingTest : public ::testing::TestWithParam<PacingRow> {};

TEST_P(PacingTest, ChoosesTheIntervalAndStep) {
    const PacingRow& row = GetParam();
    PacingChoice c = selectPacing(row.in);
    EXPECT_EQ(c.interval, row.interval);
    EXPECT_EQ(c.step, row.step);
    // The adaptive bit must agree with the step: Mode2Window sets it, while Mode2Skip, which
    // differs only by a frame skip of 1, falls back to Timed and leaves it clear.
    EXPECT_EQ(c.adaptiveBit, row.step == FrameStep::Adaptive);
}

INSTANTIATE_TEST_SUITE_P(
    Table, PacingTest,
    ::testing::Values(
        PacingRow{"Mode2Window", inputs(false, 2, 0), VB, FrameStep::Adaptive},
        PacingRow{"Mode2Full", inputs(true, 2, 0), VB, FrameStep::Adaptive},
        PacingRow{"Mode2Skip", inputs(false, 2, 1), VB, FrameStep::Timed},
        PacingRow{"Mode1", inputs(true, 1, 0), VB, FrameStep::Presented},
        PacingRow{"Mode1Skip", inputs(false, 1, 2), VB, FrameStep::Timed},
        PacingRow{"Mode0", inputs(false, 0, 0), VB, FrameStep::Presented},
        PacingRow{"Mode0Skip", inputs(true, 0, 1), VB, FrameStep::Timed},
        PacingRow{"Mode3", inputs(true, 3, 0), IMM, FrameStep::Timed},
        PacingRow{"Mode3Window", inputs(false, 3, 2), IMM, FrameStep::Timed},
        PacingRow{"UnknownModeIsMode2", inputs(false, 9, 0), VB, FrameStep::Adaptive},
        // A window on a display not at 60 Hz, or of unknown rate: the clock paces.
        PacingRow{"Window75", inputs(false, 2, 0, 75), IMM, FrameStep::Timed},
        PacingRow{"WindowUnknownRate", inputs(false, 1, 0, 0), IMM, FrameStep::Timed},
        // Fullscreen on such a display ran one tick per refresh; now the clock paces too.
        PacingRow{"Full75Mode2", inputs(true, 2, 0, 75), IMM, FrameStep::Timed},
        PacingRow{"Full144Mode0", inputs(true, 0, 0, 144), IMM, FrameStep::Timed},
        PacingRow{"Full50Mode1", inputs(true, 1, 0, 50), IMM, FrameStep::Timed},
        // No vsync: immediate presents in fullscreen, which cannot pace.
        PacingRow{"NoVsyncMode1", inputs(true, 1, 0, 60, true), IMM, FrameStep::Timed},
        PacingRow{"NoVsyncMode2", inputs(true, 2, 0, 60, true), IMM, FrameStep::Timed},
        // Presents that return at once (as under a virtual display) cannot pace either.
        PacingRow{"SwapsDoNotBlock", inputs(false, 2, 0, 60, false, false), VB, FrameStep::Timed},
        PacingRow{"SwapsDoNotBlockMode0", inputs(true, 0, 0, 60, false, false), VB,
                  FrameStep::Timed}),
    [](const auto& info) { return std::string(info.param.name); });

// The frame loop on the headless device with a clock the test moves.
double g_fakeNow = 0.0;
// Every sleep the loop asks for, in order and in milliseconds.
std::vector<uint32_t> g_sleeps;

double fakeNow() {
    return g_fakeNow;
}
// Moves the clock on by the time asked for, so 1 ms adds 0.001 s. Without this a wait would never
// bring the next tick any closer.
void fakeSleep(uint32_t ms) {
    g_sleeps.push_back(ms);
    g_fakeNow += ms / 1000.0;
}

int g_ticks = 0;
int g_draws = 0;
TaskResult countTick(void*) {
    ++g_ticks;
    return TaskResult::Continue;
}
TaskResult countDraw(void*) {
    ++g_draws;
    return TaskResult::Continue;
}

// Each test starts with a tick due at once, and with the first ticks undrawn unless it changes the
// skip counter.
class FrameLoopTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The resets come before the assignments below, so none of them can undo the fake clock or
        // the starting times.
        resetLogForTest();
        resetConfigForTest();
        resetAppForTest();
        resetFrameForTest();
        resetSystemForTest();
        g_frameClock.now = fakeNow;
        g_frameClock.sleepMs = fakeSleep;
        // Starting well above zero leaves room for a test to turn the clock back.
        g_fakeNow = 10.0;
        g_sleeps.clear();
        g_ticks = 0;
        g_draws = 0;
        g_d3dDevice = std::make_unique<gfx::HeadlessDevice>(gfx::PresentParams{});
        g_taskLists = std::make_unique<TaskListInf>();
        // The false pass adds the counting calculation task and the true pass the counting drawing
        // task, both enabled so that the loop runs them.
        for (bool draw : {false, true}) {
            TaskEntryInf* e = newTaskEntry(draw ? countDraw : countTick);
            e->setEnabled(true);
            (void)(draw ? addDrawTask(e, 10) : addCalcTask(e, 10));
        }
        // From -4 the first four ticks run without drawing. Tests that need the very first tick
        // drawn set the counter to 0.
        g_window.g_frameSkipCounter = -4;
        // Due now, so the first call of runFrameTimed runs a tick without waiting.
        g_window.m_nextTick = g_fakeNow;
        g_window.m_lastMeasured = g_fakeNow;
    }
    void TearDown() override {
        shutdownTaskLists();
        resetFrameForTest();
        resetAppForTest();
        g_fpsCounter.reset();
    }
    // The cast holds because SetUp always installs a HeadlessDevice.
    gfx::HeadlessDevice* device() { return static_cast<gfx::HeadlessDevice*>(g_d3dDevice.get()); }
};

// With 1.2 ms left the call returns without sleeping or ticking. With 2 ms left it sleeps 1 ms,
// which still leaves 1 ms, so no tick runs in that call either.
TEST_F(FrameLoopTest, TimedStepSleepsOnlyWhenTheTickIsAtLeastOneAndAHalfMillisecondsAway) {
    g_window.m_nextTick = g_fakeNow + 0.0012;
    EXPECT_EQ(runFrameTimed(&g_window), FrameResult::GoOn);
    EXPECT_TRUE(g_sleeps.empty());
    EXPECT_EQ(g_ticks, 0);
    g_window.m_nextTick = g_fakeNow + 0.002;
    EXPECT_EQ(runFrameTimed(&g_window), FrameResult::GoOn);
    EXPECT_EQ(g_sleeps, std::vector<uint32_t>{1});
    EXPECT_EQ(g_ticks, 0);
}

// On the real clock the last stretch before a tick is waited out in one call, not spun through
// call after call.
TEST_F(FrameLoopTest, OnTheRealClockOneCallWaitsOutTheLastStretch) {
    // An empty clock puts getTime back on real time, so the due time has to come from getTime and
    // not from g_fakeNow.
    g_frameClock = {};
    g_window.m_nextTick = getTime() + 0.0012;
    EXPECT_EQ(runFrameTimed(&g_window), FrameResult::GoOn);
    EXPECT_EQ(g_ticks, 0);
    EXPECT_GE(getTime(), g_window.m_nextTick);
    EXPECT_EQ(runFrameTimed(&g_window), FrameResult::GoOn);
    EXPECT_EQ(g_ticks, 1);
}

// Half a second is 30 ticks at 60 a second, yet the missed ones are dropped and not caught up. The
// first call after the stall runs one tick. Later calls can only sleep towards the next, and once
// that is under 1.5 ms away they stop sleeping and the fake clock stands still.
TEST_F(FrameLoopTest, AStallRunsOneTickAfterwardsNotThirty) {
    EXPECT_EQ(runFrameTimed(&g_window), FrameResult::GoOn);
    EXPECT_EQ(g_ticks, 1);
    g_fakeNow += 0.5;
    for (int i = 0; i < 30; ++i) {
        EXPECT_EQ(runFrameTimed(&g_window), FrameResult::GoOn);
    }
    EXPECT_EQ(g_ticks, 2);
    // The next tick is due within one tick of now.
    EXPECT_GT(g_window.m_nextTick, g_fakeNow);
    EXPECT_LE(g_window.m_nextTick - g_fakeNow, kTickSeconds + 1e-9);
}

// The next tick was due just after 10.0, so at 9.0 waiting for it would freeze the game for about
// a second.
TEST_F(FrameLoopTest, ClockGoingBackRunsATickAtOnce) {
    EXPECT_EQ(runFrameTimed(&g_window), FrameResult::GoOn);
    EXPECT_EQ(g_ticks, 1);
    g_fakeNow = 9.0; // before the last reading: getTime's floor follows it down
    EXPECT_EQ(runFrameTimed(&g_window), FrameResult::GoOn);
    EXPECT_EQ(g_ticks, 2);
}

TEST_F(FrameLoopTest, SixtyTicksASecondAndTheFirstFourAreNeverDrawn) {
    // Runs from 10.0 to 11.0, one second of fake time. The count of 12000 calls is only a guard,
    // since their 0.5 ms steps alone would cover six seconds.
    for (int i = 0; i < 60 * 200 && g_fakeNow < 11.0; ++i) {
        (void)runFrameTimed(&g_window);
        g_fakeNow += 0.0005; // the frame's own work
    }
    EXPECT_NEAR(g_ticks, 60, 1);
    // With 60 ticks this gives 56 draws. The present count must match the draws, so a tick that is
    // not drawn does not present either.
    EXPECT_EQ(g_draws, g_ticks - 4);
    EXPECT_EQ(device()->presentCount(), static_cast<uint32_t>(g_draws));
}

TEST_F(FrameLoopTest, FrameSkipTwoDrawsOneTickInThreeAndTheMeterCountsTicks) {
    g_config.m_frameSkip = 2;
    g_fpsCounter = std::make_unique<FpsCounterInf>();
    FpsCounterInf& fps = *g_fpsCounter;
    // Starts the meter at the fake clock's present reading, so its first interval does not reach
    // back to an unrelated time.
    fps.m_lastTime = getTime();
    // Without the four undrawn ticks of SetUp the division below is exact: 121 ticks give 121 / 3
    // = 40 draws.
    g_window.g_frameSkipCounter = 0;
    for (int i = 0; i < 100000 && g_ticks < 121; ++i) {
        (void)runFrameTimed(&g_window);
        g_fakeNow += 0.0005;
    }
    EXPECT_EQ(g_draws, g_ticks / 3);
    EXPECT_NEAR(fps.m_rate, 60.0f, 3.0f); // ticks a second, not the 20 draws
}

TEST_F(FrameLoopTest, QuitAndRestartFromTheCalculationPass) {
    // Fresh lists drop the counting tasks, so the result of the one task added here decides what
    // the loop returns.
    shutdownTaskLists();
    g_taskLists = std::make_unique<TaskListInf>();
    TaskEntryInf* e = newTaskEntry([](void*) -> TaskResult { return TaskResult::Restart; });
    e->setEnabled(true);
    (void)addCalcTask(e, 1);
    EXPECT_EQ(runFrameTimed(&g_window), FrameResult::Restart);
    g_runtimeFlags = RUNTIME_CLOSE_REQUESTED;
    // The entry is still listed after its Restart, so changing its callback is enough for the
    // second half.
    e->m_onTick = [](void*) -> TaskResult { return TaskResult::Quit; };
    // Moves past the next due time, otherwise the call would wait and never reach the task.
    g_fakeNow += 1.0;
    EXPECT_EQ(runFrameTimed(&g_window), FrameResult::Quit);
}

TEST_F(FrameLoopTest, FailedPresentResetsTheDeviceAndGoesOn) {
    // The first tick must be drawn, because only a drawn tick presents and can meet the failure
    // armed below.
    g_window.g_frameSkipCounter = 0;
    device()->failNextPresent();
    // Forgets the calls made so far, so a Reset found in the list can only come from this frame.
    device()->clearCalls();
    EXPECT_EQ(runFrameTimed(&g_window), FrameResult::GoOn);
    bool reset = false;
    for (const gfx::RecordedCall& call : device()->calls()) {
        reset = reset || call.kind == gfx::CallKind::Reset;
    }
    EXPECT_TRUE(reset);
    EXPECT_TRUE(g_d3dDevice->states().alphaTest); // default states set again
}

// The meter times the running spell card; the start-up's card is the game's only once this
// thread has installed it (StartUpMeter shows that under ThreadSanitizer).
TEST_F(FrameLoopTest, TheMeterTimesTheRunningSpellCard) {
    g_gameScene = std::make_unique<GameSceneInf>();
    // Measures once with a scene but no card, which must pass without touching one.
    measureFrameRate();
    ASSERT_NE(SpellCardInf::create(), nullptr);
    g_spellCard->m_flags |= kSpellCardActive;
    measureFrameRate();
    EXPECT_NE(g_spellCard->m_flags & kSpellCardTiming, 0u);
    resetSpellCardForTest();
    resetGameSceneForTest();
}

// A slack of 14 is above the current sleep of 10, but the sleep grows by one only at the fifteenth
// such call in a row, which also sets the counter back to 0.
TEST(PresentSleep, RisesAfterFifteenRoomyFramesAndFallsToTheSlack) {
    PresentSleepInf row{12, 10, 0};
    for (int i = 0; i < 14; ++i) {
        adaptPresentSleep(&row, 14);
    }
    EXPECT_EQ(row.curSleep, 10);
    adaptPresentSleep(&row, 14);
    EXPECT_EQ(row.curSleep, 11);
    EXPECT_EQ(row.counter, 0);
    row.curSleep = 12;
    for (int i = 0; i < 15; ++i) {
        adaptPresentSleep(&row, 14);
    }
    EXPECT_EQ(row.curSleep, 12); // capped at the row's maximum
    // Falling needs no count: one call with less slack takes the sleep straight down to it, and a
    // negative slack stops at 0.
    adaptPresentSleep(&row, 5);
    EXPECT_EQ(row.curSleep, 5);
    adaptPresentSleep(&row, -3);
    EXPECT_EQ(row.curSleep, 0);
}

} // namespace
