// The game scene: the controller of one game in progress. It builds every gameplay manager on
// the worker thread, resets the play record for a fresh game, starts each stage, rolls the
// shown score up, decides what a stage clear leads to, counts the ending out after the final
// clear and tears everything down again, keeping the managers over a next-stage switch.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

#include "core/app/game_scene_flags.h"
#include "core/app/owned_task.h"
#include "core/app/tasks.h"
#include "core/draw/camera.h"
#include "core/files/config.h"
#include "core/maths/timer.h"

// A spell card's background: a script of an enemy animation table entry, whether the stage
// stays visible (bit 0), and a second sprite started beside it (-1: none).
struct SpellBackgroundInf {
    int32_t m_anim = 0;
    int32_t m_script = 0;
    int32_t m_flags = 0;
    int32_t m_anim2 = 0;
    int32_t m_script2 = 0;
};
inline constexpr int32_t kSpellBackgroundCount = 4;

// A sprite the dialogue takes from the stage record: an animation file index of the enemy
// manager and a script; -1 none.
struct StageDialogueEntryInf {
    int32_t m_anim = -1;
    int32_t m_script = -1;
};
inline constexpr int32_t kStageDialogueEntries = 4;

struct StageRecordInf {
    int32_t m_stage = 0;
    const char* m_backgroundFile = nullptr;
    const char* m_scriptFile = nullptr;
    const char* m_stageTheme = nullptr;
    const char* m_bossTheme = nullptr;
    const char* m_dialogueFiles[9] = {};
    const char* m_logo = nullptr;
    int32_t m_stageThemeNumber = 0;
    int32_t m_bossThemeNumber = 0;
    SpellBackgroundInf m_spellBackgrounds[kSpellBackgroundCount] = {};
    // The display's name plates: the mid-boss's and the boss's number; -1 none.
    int32_t m_bossNames[2] = {-1, -1};
    // The dialogue's portraits and name sprites by entry.
    StageDialogueEntryInf m_dialogueEntries[kStageDialogueEntries] = {};
};

inline constexpr int32_t kStageRecordCount = 8;
extern const StageRecordInf g_stageRecords[kStageRecordCount];
extern const StageRecordInf* g_currentStageRecord;

// The stage clear of the game scene, when there is one (the display and the dialogue ask).
void clearSceneStage();

// False when the data archive lacks the stage's background, script or logo: such a stage
// cannot be started.
[[nodiscard]] bool stageInArchive(const StageRecordInf& record);

// What a start-up makes for its stage, apart from what the main thread runs (game_scene.cpp).
struct StartUpBuildInf;

struct GameSceneInf {
    GameSceneInf();
    ~GameSceneInf();
    GameSceneInf(const GameSceneInf&) = delete;
    GameSceneInf& operator=(const GameSceneInf&) = delete;

    OwnedTask m_calcTask;
    OwnedTask m_drawTask;
    TimerInf m_frameTimer;
    int32_t m_stageNumber = 0;
    int32_t m_stageSection = 0;
    ConfigInf m_config;
    // Written by the worker thread during start-up and read by the main thread.
    std::atomic<uint32_t> m_flags{0};
    // Set last by the start-up, done or failed: from then on what it made is the main
    // thread's to install.
    std::atomic<bool> m_published{false};
    // The stage camera's settings as the scene was made, which the new stage starts from: the
    // running stage goes on writing the camera itself meanwhile.
    CameraInf m_stageCamera;
    // What the start-up made, until the main thread installs it; then null.
    std::unique_ptr<StartUpBuildInf> m_build;
    int32_t m_isReplay = 0;
    int32_t m_endCount = 0;
    // The shown score of the roll-up and its step (the in-game display shows them once it is
    // built).
    int32_t m_shownScore = 0;
    int32_t m_scoreStep = 0;

    // Allocates the scene, publishes g_gameScene and starts startUp on the worker thread.
    static GameSceneInf* create(int32_t isReplay);
    static void destroy();
    void teardown();
    // On the worker thread: 0 done, -1 failed (the first calculation then quits).
    [[nodiscard]] int32_t startUp();
    // On the main thread, once the start-up has ended: what it made goes into the game in one
    // step. True when it has (now or before).
    bool installStartUp();
    static TaskResult calcTask(void* arg);
    static TaskResult draw(void* arg);
    TaskResult calc();
    // 1 when the scene is to stop this frame.
    int32_t startStage();
    void nextStage();
    void clearStage();

    [[nodiscard]] bool hasFlag(uint32_t bit) const { return (m_flags.load() & bit) != 0; }
    void setFlag(uint32_t bit) { m_flags.fetch_or(bit); }
    void clearFlag(uint32_t bit) { m_flags.fetch_and(~bit); }

private:
    void commonStageStart();
    [[nodiscard]] bool createManagers();
    [[nodiscard]] bool prepareNextStage();
    void installObjects();
    void startMusic();
    void rollScore();
    // Stop while paused; nothing when the tick goes on.
    [[nodiscard]] std::optional<TaskResult> countEnd();
};

extern std::unique_ptr<GameSceneInf> g_gameScene;

void enableGameSceneTasks();
// Empties this frame's sound requests and stops every sound effect, remembering those that
// played so that they can resume.
void pauseSoundEffects();

// The run's stage goes back to its start stage, with the current stage record (a retry).
void restartAtStartStage();
// True while the game scene plays a replay back.
[[nodiscard]] bool isReplayPlayback();
// The game scene's flag word as it is now; 0 while there is no game scene.
[[nodiscard]] uint32_t currentGameSceneFlags();
// Whether a game scene exists and its start-up has ended: before, the run record of a fresh
// game is the start-up's to reset.
[[nodiscard]] bool gameScenePublished();

// The score roll-up of one frame: the shown score moves towards the score in at most 32 steps
// and never past it; a score that fell is shown at once.
void rollShownScore(int32_t score, int32_t* shown, int32_t* step);

// Tests: no scene, the stage record of stage 1.
void resetGameSceneForTest();
