/*
 * Records scripted games, saves them and plays them back, comparing a hash of the game state after
 * each frame. recordReplayFrame or playReplayFrame fills g_playInput, and playOneFrame turns that
 * into score, graze and power. The tests call initReplay first, beginReplayStage before a stage's
 * frames, startNextReplayStage at a stage change, and saveReplay at the end of a recording. Most
 * state is global, so the fixture resets it around each test. The last tests check frame-rate
 * bytes and the rolling score and need no fixture.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/system_tasks.h"
#include "core/app/tasks.h"
#include "core/files/config.h"
#include "core/files/file.h"
#include "core/input/input.h"
#include "core/log/log.h"
#include "core/maths/rng.h"
#include "game/bare_game.h"
#include "game/gamestate.h"
#include "game/pause/pause_menu.h"
#include "game/replay/replay.h"
#include "game/replay/replay_format.h"
#include "game/scene/game_objects.h"
#include "game/scene/game_scene.h"
#include "game/scene/state_hash.h"

namespace {

namespace fs = std::filesystem;

// The scripted player: shot in bursts, moves, taps bomb; input changes every few frames.
uint32_t scriptedInput(int32_t frame) {
    // The word depends on the frame number alone, so a script can be continued in a second stage
    // by counting on from the first.
    uint32_t word = 0;
    // Shot is held for 80 frames and let go for 40: frames 0 to 79 are on, 80 to 119 off. The long
    // hold is what brings in the automatic slow bit.
    if ((frame / 40) % 3 != 2) {
        word |= INPUT_SHOT;
    }
    if ((frame / 17) % 2 == 0) {
        word |= INPUT_LEFT;
    }
    // A tap of a single frame, at 5, 102, 199 and so on, so an entry shifted by one frame in
    // playback would show.
    if (frame % 97 == 5) {
        word |= INPUT_BOMB;
    }
    return word | 0x10000u; // a system-only bit the play input must never see
}

// Stands in for gameplay: reads only the play input and draws from the game's generator.
void playOneFrame() {
    RunStateInf& run = g_gameState.m_run;
    // Numbers are drawn only on some inputs. One wrong input bit therefore also shifts the
    // generator, and the difference carries on into later frames.
    if ((g_playInput.m_pressed & INPUT_SHOT) != 0 || (g_playInput.m_current & INPUT_SLOW) != 0) {
        run.m_score += rngNext16(&g_gameRng) & 0xff;
    }
    // Reads the release edge, so playback has to reproduce the edges and not just the held bits.
    if ((g_playInput.m_released & INPUT_SLOW) != 0) {
        run.m_graze += 1;
    }
    run.m_power += static_cast<int32_t>(g_playInput.m_current & 0xff);
    ++run.m_stageFrame;
}

// Gives each test fresh globals, a game scene and an empty replay folder, with helpers that record
// and play back a game of two stages.
class ReplayTest : public ::testing::Test {
protected:
    BareGameObjects m_bare;
    void SetUp() override {
        resetLogForTest();
        resetInputForTest();
        resetReplayForTest();
        resetGameStateForTest();
        // The process id keeps test processes running at the same time out of each other's
        // folders.
        m_folder = fs::temp_directory_path() / ("qx09_replay_" + std::to_string(getpid()));
        fs::remove_all(m_folder);
        // Replay files live in the "replay" folder below the one handed to setReplayFolder, so
        // tests that write files directly must use it as well.
        fs::create_directories(m_folder / "replay");
        setReplayFolder(m_folder.string());
        g_gameScene = std::make_unique<GameSceneInf>();
        // Automatic slow is switched on for all tests here, so recordings contain a bit that the
        // scripted input never sets.
        g_gameScene->m_config.m_optionFlags |= kOptionAutoSlow;
        // Marks the first stage of a new game. runStage clears it at a stage change, so playGame
        // has to set it again.
        g_freshGame = 1;
        m_bare.make();
        m_bare.makeStage();
    }
    void TearDown() override {
        g_gameScene = nullptr;
        resetReplayForTest();
        fs::remove_all(m_folder);
        m_bare.free();
    }

    // Plays the frames of one stage, recording (live) or playing back, the hash of each frame.
    std::vector<uint64_t> runStage(ReplayInf& replay, int32_t stage, int32_t frames, bool live,
                                   int32_t firstFrame) {
        g_gameState.m_run.m_stage = stage;
        // A later stage is no longer a fresh game, and the replay must move on to it before
        // beginReplayStage is called.
        if (stage != m_firstStage) {
            g_freshGame = 0;
            replay.startNextReplayStage();
        }
        replay.beginReplayStage();
        if (live) {
            // As the stage start does, the recording's player stands where a playback puts it.
            placeScenePlayer(scenePlayerStart());
        }
        std::vector<uint64_t> hashes;
        for (int32_t f = 0; f < frames; ++f) {
            // Playback stores an empty word, so whatever reaches g_playInput comes from the
            // replay. firstFrame matters only when recording.
            storeInputWord(live ? scriptedInput(firstFrame + f) : 0);
            if (live) {
                recordReplayFrame(&replay);
            } else {
                playReplayFrame(&replay);
            }
            // Runs after the replay call, which has just set the play input for this frame. The
            // hash is taken last and so includes the frame's effects.
            playOneFrame();
            hashes.push_back(hashGameState());
        }
        return hashes;
    }

    // Records 1000 frames of stage 1 and 300 of stage 2, saves them under the name and returns the
    // 1300 hashes. The checks are EXPECT because ASSERT cannot be used in a function that returns
    // a value.
    std::vector<uint64_t> recordGame(const char* name, int32_t endMark) {
        rngSeed(&g_gameRng, 0x4321);
        g_gameState.setPlayMode(PLAY_KIND_NORMAL);
        g_gameState.m_run.m_stage = m_firstStage;
        auto replay = std::make_unique<ReplayInf>();
        EXPECT_EQ(replay->initReplay(REPLAY_RECORD, nullptr), 0);
        std::vector<uint64_t> hashes = runStage(*replay, 1, 1000, true, 0);
        // Starting at 1000 continues the input script where stage 1 left off.
        std::vector<uint64_t> second = runStage(*replay, 2, 300, true, 1000);
        hashes.insert(hashes.end(), second.begin(), second.end());
        EXPECT_EQ(replay->saveReplay(name, "ABC", 0, endMark), 0);
        return hashes;
    }

    // Plays the file from reset state and returns its hashes. extraFrames lengthens stage 2 beyond
    // the 300 recorded frames, to see what happens after the last entry.
    std::vector<uint64_t> playGame(const char* name, int32_t extraFrames) {
        resetGameStateForTest();
        resetInputForTest();
        // Differs from the recording's 0x4321, so equal hashes show that the seed came out of the
        // file.
        rngSeed(&g_gameRng, 0x9999); // the replay brings its own
        g_gameState.m_run.m_stage = m_firstStage;
        g_freshGame = 1;
        auto replay = std::make_unique<ReplayInf>();
        EXPECT_EQ(replay->initReplay(REPLAY_PLAYBACK, name), 0);
        std::vector<uint64_t> hashes = runStage(*replay, 1, 1000, false, 0);
        std::vector<uint64_t> second = runStage(*replay, 2, 300 + extraFrames, false, 1000);
        hashes.insert(hashes.end(), second.begin(), second.end());
        // Keeps the play input of the final frame for the tests that look past the end of the
        // recording.
        m_lastInput = g_playInput;
        return hashes;
    }

    fs::path m_folder;
    // runStage compares with this to tell the opening stage from a stage change.
    int32_t m_firstStage = 1;
    InputWordsInf m_lastInput;
};

TEST_F(ReplayTest, RecordedGamePlaysBackToTheSameStateHashOnEveryFrame) {
    // Over a chunk boundary (900 frames), a stage change and the automatic slow bit.
    const std::vector<uint64_t> recorded = recordGame("qx09_01.rpy", 0);
    const std::vector<uint64_t> played = playGame("qx09_01.rpy", 0);
    ASSERT_EQ(played.size(), recorded.size());
    for (size_t f = 0; f < recorded.size(); ++f) {
        // Stops at the first frame that differs, the useful one, since later frames build on its
        // state.
        ASSERT_EQ(played[f], recorded[f]) << "frame " << f;
    }
}

TEST_F(ReplayTest, AutomaticSlowIsHeldFromTheTenthShotFrameAndSeenAlikeInPlayback) {
    rngSeed(&g_gameRng, 1);
    g_gameState.m_run.m_stage = 1;
    ReplayInf replay;
    ASSERT_EQ(replay.initReplay(REPLAY_RECORD, nullptr), 0);
    replay.beginReplayStage();
    std::vector<bool> slow;
    for (int32_t f = 0; f < 12; ++f) {
        storeInputWord(INPUT_SHOT);
        recordReplayFrame(&replay);
        slow.push_back((g_playInput.m_current & INPUT_SLOW) != 0);
    }
    // Index 8 is the ninth frame with shot held and index 9 the tenth, where the slow bit first
    // appears.
    EXPECT_FALSE(slow[8]);
    EXPECT_TRUE(slow[9]);
    EXPECT_TRUE(slow[11]);
    // The edge of the slow bit is derived with it, as playback derives it.
    storeInputWord(INPUT_SHOT);
    recordReplayFrame(&replay);
    // On the thirteenth frame slow was already held the frame before, so it is neither newly
    // pressed nor released.
    EXPECT_EQ(g_playInput.m_pressed & INPUT_SLOW, 0u);
    EXPECT_EQ(g_playInput.m_released & INPUT_SLOW, 0u);
}

TEST_F(ReplayTest, EndMarkOpensTheForcedPauseAndInputStaysZeroAfterIt) {
    (void)recordGame("qx09_02.rpy", 1);
    // The menu must exist before playback starts, as reaching the end mark acts on it.
    PauseMenuInf* menu = PauseMenuInf::create();
    (void)playGame("qx09_02.rpy", 20);
    EXPECT_EQ(m_lastInput.m_current, 0u);
    EXPECT_EQ(menu->m_state, PAUSE_OPEN);
    EXPECT_EQ(menu->m_subState, PAUSE_SUB_FORCED);
    resetPauseMenuForTest();
}

TEST_F(ReplayTest, WithoutEndMarkInputIsZeroPastTheLastEntry) {
    (void)recordGame("qx09_03.rpy", 0);
    PauseMenuInf* menu = PauseMenuInf::create();
    (void)playGame("qx09_03.rpy", 20);
    EXPECT_EQ(m_lastInput.m_current, 0u);
    // The same 20 extra frames as in the test above, but without an end mark the menu is left
    // closed.
    EXPECT_EQ(menu->m_state, PAUSE_CLOSED);
    resetPauseMenuForTest();
}

// Past the last entry nothing is held any more: the play input's counters, which the dialogue
// reads for its fast skip, stop too.
TEST_F(ReplayTest, ShotHeldAtTheLastEntryIsNotCountedAsHeldPastIt) {
    g_gameState.m_run.m_stage = 1;
    {
        ReplayInf replay;
        ASSERT_EQ(replay.initReplay(REPLAY_RECORD, nullptr), 0);
        replay.beginReplayStage();
        for (int32_t f = 0; f < 25; ++f) {
            storeInputWord(INPUT_SHOT);
            recordReplayFrame(&replay);
        }
        ASSERT_EQ(replay.saveReplay("qx09_04.rpy", "ABC", 0, 0), 0);
    }
    // The recording has counted shot as held too. Without this reset the 25 expected below would
    // not come from playback alone.
    resetInputForTest();
    ReplayInf replay;
    ASSERT_EQ(replay.initReplay(REPLAY_PLAYBACK, "qx09_04.rpy"), 0);
    replay.beginReplayStage();
    constexpr size_t kShot = 32;
    for (int32_t f = 0; f < 25; ++f) {
        playReplayFrame(&replay);
    }
    EXPECT_EQ(g_inputState.m_frameCounters[kShot], 25);
    // Frame 26 has no entry. Shot goes from held to not held here, yet no release edge is reported
    // and both counters drop to 0.
    playReplayFrame(&replay);
    EXPECT_EQ(g_playInput.m_current, 0u);
    EXPECT_EQ(g_playInput.m_pressed | g_playInput.m_released, 0u);
    EXPECT_EQ(g_inputState.m_frameCounters[kShot], 0);
    EXPECT_EQ(g_inputState.m_holdCounters[kShot], 0);
}

TEST_F(ReplayTest, SavingTwiceWritesTheSameFileAndPadsTheName) {
    rngSeed(&g_gameRng, 7);
    g_gameState.m_run.m_stage = 1;
    ReplayInf replay;
    ASSERT_EQ(replay.initReplay(REPLAY_RECORD, nullptr), 0);
    replay.beginReplayStage();
    for (int32_t f = 0; f < 50; ++f) {
        storeInputWord(scriptedInput(f));
        recordReplayFrame(&replay);
    }
    ASSERT_EQ(replay.saveReplay("qx09_04.rpy", "AB", 0, 1), 0);
    // Taken between the two saves: if saving added an end mark or other data to the recording
    // itself, the second build would differ.
    const std::vector<uint8_t> first = replay.buildReplayFile(1);
    ASSERT_EQ(replay.saveReplay("qx09_04.rpy", "AB", 0, 1), 0);
    EXPECT_EQ(replay.buildReplayFile(1), first);
    std::unique_ptr<ReplayInf> info = loadReplayInfo("qx09_04.rpy");
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(std::string(info->m_info->m_name), "AB      ");
    ASSERT_NE(info->m_stageRecords[1], nullptr);
    // 50 entries and the end mark, 2 fps bytes.
    EXPECT_EQ(info->m_stageRecords[1]->m_entryCount, 51);
    // Entries take 6 bytes each, so 51 of them and 2 frame-rate bytes make 308.
    EXPECT_EQ(info->m_stageRecords[1]->m_dataBytes, 51 * 6 + 2);
    EXPECT_EQ(g_replay, &replay); // the info object leaves the recording alone
}

TEST_F(ReplayTest, RefusedReplaysAreNotPlayed) {
    (void)recordGame("qx09_05.rpy", 0);
    { std::ofstream(m_folder / "replay" / "bad.rpy", std::ios::binary) << "q09r garbage"; }
    // The three are refused for different reasons: no such file, the right magic followed by too
    // little data, and a sound file that holds stages 1 and 2 but not 4.
    struct Case {
        const char* name;
        int32_t stage;
    } cases[] = {{"missing.rpy", 1}, {"bad.rpy", 1}, {"qx09_05.rpy", 4}};
    for (const Case& c : cases) {
        // Playback takes the stage to start with from the game state, so it has to be set before
        // initReplay.
        g_gameState.m_run.m_stage = c.stage;
        ReplayInf replay;
        EXPECT_EQ(replay.initReplay(REPLAY_PLAYBACK, c.name), -1) << c.name;
    }
}

// A replay that cannot be read, or that holds no stage to watch, says so in the log.
TEST_F(ReplayTest, AReplayThatCannotBeWatchedSaysWhyInTheLog) {
    // Larger than any file read whole; sparse, so it takes no disk.
    { std::ofstream(m_folder / "replay" / "huge.rpy") << "q09r"; }
    // One byte above the limit is enough to have the file refused.
    fs::resize_file(m_folder / "replay" / "huge.rpy", kMaxWholeFileSize + 1u);
    ReplayInfo info;
    const auto config = serializeConfig(ConfigInf{});
    std::copy(config.begin(), config.end(), info.m_config.begin());
    // A negative count indexes no stage, so the file parses without having anything to watch.
    info.m_stageCount = -1;
    const std::vector<uint8_t> none = packReplayFile(buildReplayBody(info, {}), info, 1, 1);
    {
        std::ofstream out(m_folder / "replay" / "none.rpy", std::ios::binary);
        out.write(reinterpret_cast<const char*>(none.data()),
                  static_cast<std::streamsize>(none.size()));
    }
    // The second file is still returned as an object, with the missing stages reported in the log,
    // while the first gives null.
    struct Case {
        const char* file;
        bool read;
        const char* logged;
    } cases[] = {
        {"huge.rpy", false, "huge.rpy cannot be read"},
        {"none.rpy", true, "none.rpy holds no stage (its stage count is -1)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        resetLogForTest();
        EXPECT_EQ(loadReplayInfo(c.file) != nullptr, c.read);
        const std::string log(g_log.m_text, g_log.length());
        EXPECT_NE(log.find(c.logged), std::string::npos) << log;
        // A replay that fails to be read must not be logged as a failed write.
        EXPECT_EQ(log.find("write error"), std::string::npos) << log;
    }
}

// A replay read for a list keeps its rows (the info and each stage's record) and not its
// input, which only the replay watched needs: a list of 75 long games held every one whole.
TEST_F(ReplayTest, AReplayReadForAListHoldsItsRowsButNotItsInput) {
    const std::vector<uint64_t> recorded = recordGame("qx09_08.rpy", 0);
    const std::unique_ptr<ReplayInf> listed = loadReplayInfo("qx09_08.rpy");
    ASSERT_NE(listed, nullptr);
    EXPECT_NE(listed->m_info, nullptr);
    EXPECT_NE(listed->m_stageRecords[1], nullptr);
    EXPECT_NE(listed->m_stageRecords[2], nullptr);
    // Checks the capacity and not the size, because a vector that was only cleared would still
    // hold its memory.
    EXPECT_EQ(listed->m_unpacked.capacity(), 0u);
    // Playing the same file afterwards reads it again in full, so dropping the listed copy's input
    // costs the watched game nothing.
    EXPECT_EQ(playGame("qx09_08.rpy", 0), recorded);
}

// Opening a replay is a progress line: only with the debug log on.
TEST_F(ReplayTest, OpeningAReplayIsLoggedOnlyWithTheDebugLog) {
    (void)recordGame("qx09_07.rpy", 0);
    for (bool debug : {false, true}) {
        SCOPED_TRACE(debug);
        setDebugLogForTest(debug);
        resetLogForTest();
        EXPECT_NE(loadReplayInfo("qx09_07.rpy"), nullptr);
        const std::string log(g_log.m_text, g_log.length());
        // Compares two truth values: the line must be there with the debug log on and must be
        // missing with it off.
        EXPECT_EQ(log.find("qx09_07.rpy open ...") != std::string::npos, debug) << log;
    }
    // The switch is global, and later tests would inherit it.
    setDebugLogForTest(false);
}

TEST_F(ReplayTest, AnUnreadableFileInTheWayIsMovedAsideBeforeSaving) {
    const fs::path path = m_folder / "replay" / "qx09_06.rpy";
    { std::ofstream(path, std::ios::binary) << "not a replay"; }
    (void)recordGame("qx09_06.rpy", 0);
    // The old contents are kept under the name with ".bad" added, and the new recording takes the
    // original name.
    EXPECT_TRUE(fs::exists(fs::path(path.string() + ".bad")));
    std::unique_ptr<ReplayInf> info = loadReplayInfo("qx09_06.rpy");
    EXPECT_NE(info, nullptr);
}

TEST_F(ReplayTest, SavingIntoAFolderThatCannotBeMadeReportsFailure) {
    // A plain file will stand where the folder should be, so creating "replay" below it fails
    // whatever rights the test runs with.
    setReplayFolder((m_folder / "file_not_folder").string());
    { std::ofstream(m_folder / "file_not_folder") << "x"; }
    ReplayInf replay;
    ASSERT_EQ(replay.initReplay(REPLAY_RECORD, nullptr), 0);
    replay.beginReplayStage();
    resetLogForTest();
    EXPECT_EQ(replay.saveReplay("qx09_07.rpy", "A", 0, 0), -1);
    const std::string log(g_log.m_text, g_log.length());
    EXPECT_NE(log.find("file_not_folder/replay/ cannot be made"), std::string::npos) << log;
}

TEST(ReplayFps, BytesAndColoursFollowTheRate) {
    EXPECT_EQ(replayFpsByte(59.6f), 60);
    // Rates are rounded to the nearest whole number and capped at 255, the largest value a byte
    // holds.
    EXPECT_EQ(replayFpsByte(300.0f), 255);
    EXPECT_EQ(replayFpsByte(255.4f), 255);
    // The colour changes at 30 and at 50, and both sides of each limit are checked.
    EXPECT_EQ(replayFpsColour(29), 0xff5050ffu);
    EXPECT_EQ(replayFpsColour(30), 0xffa0a0ffu);
    EXPECT_EQ(replayFpsColour(49), 0xffa0a0ffu);
    EXPECT_EQ(replayFpsColour(50), 0xffffffffu);
}

TEST(ScoreRollUp, ReachesTheScoreWithoutOvershootAndFollowsAFall) {
    // 1 and 31 are below 32, where a thirty-second of the difference is 0 in whole numbers, so the
    // roll-up needs a smallest step to move at all.
    for (int32_t target : {1, 31, 32, 1000, 123456789, 999999999}) {
        int32_t shown = 0;
        int32_t step = 0;
        int32_t steps = 0;
        int32_t last = 0;
        // The limit ends the loop if the shown score ever stops moving, and the check after it
        // then fails.
        while (shown != target && steps < 100000) {
            rollShownScore(target, &shown, &step);
            ASSERT_LE(shown, target);
            ASSERT_GE(shown, last);
            last = shown;
            ++steps;
        }
        EXPECT_EQ(shown, target);
    }
    int32_t shown = 500;
    int32_t step = 3;
    // When the shown score is above the target, it drops there in a single call and does not roll
    // down, whatever step was left over.
    rollShownScore(100, &shown, &step);
    EXPECT_EQ(shown, 100);
}

TEST(ScoreRollUp, TakesAboutThirtyTwoStepsUntilTheStepCapSlowsIt) {
    // 1000 / 32 gives a step of 31; 32 steps reach 992, and the remaining 8 take a thirty-third.
    // For 999999999 the capped step gets to 999777570 after 1727 steps, so one more is needed.
    struct Case {
        int32_t target, steps;
    } cases[] = {
        {1000000, 32},
        {1000, 33},
        {32 * 578910, 32},
        // The step cap of 578910 makes larger differences take longer.
        {999999999, 1728},
    };
    for (const Case& c : cases) {
        int32_t shown = 0;
        int32_t step = 0;
        int32_t steps = 0;
        while (shown != c.target && steps < 100000) {
            rollShownScore(c.target, &shown, &step);
            ++steps;
        }
        EXPECT_EQ(steps, c.steps) << c.target;
        // The step is back at 0 on arrival, so nothing of this roll-up is carried into the next
        // one.
        EXPECT_EQ(step, 0) << c.target;
    }
}

} // namespace
