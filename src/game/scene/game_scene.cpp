#include "game/scene/game_scene.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "anm/anm_env.h"
#include "anm/anm_file.h"
#include "anm/anm_manager.h"
#include "anm/ascii.h"
#include "anm/draw_stages.h"
#include "anm/effect.h"
#include "anm/fade.h"
#include "anm/stage.h"
#include "core/app/frame.h"
#include "core/app/frame_order.h"
#include "core/app/owned_task.h"
#include "core/app/system.h"
#include "core/app/thread.h"
#include "core/files/file.h"
#include "core/input/input.h"
#include "core/log/log.h"
#include "core/sound/sound.h"
#include "game/bullet/bullet_manager.h"
#include "game/enemy/enemy_manager.h"
#include "game/gamestate.h"
#include "game/hud/front.h"
#include "game/pause/pause_menu.h"
#include "game/player/bomb.h"
#include "game/replay/replay.h"
#include "game/scene/game_objects.h"
#include "game/scorefile.h"
#include "game/spell/spell_card.h"

std::unique_ptr<GameSceneInf> g_gameScene;

// What the start-up makes for its stage on the worker thread, while the kept player, display and
// stage of a next stage run and draw on the main thread: nothing of it is published until the
// main thread, seeing the start-up ended, installs it in one step.
struct StartUpBuildInf {
    StagePtr m_stage;
    // A next stage's half of the kept display.
    bool m_hasFrontFiles = false;
    FrontStageFilesInf m_frontFiles;
    // A next stage whose replay goes on to its record.
    bool m_nextReplayStage = false;
    // A retry keeps the enemy manager its teardown emptied.
    bool m_keepEnemies = false;
    std::unique_ptr<EnemyManagerInf> m_enemies;
    std::unique_ptr<BombInf> m_bomb;
    std::unique_ptr<SpellCardInf> m_spellCard;
    bool m_fresh = false;
    bool m_live = false;
};

GameSceneInf::GameSceneInf() : m_build(std::make_unique<StartUpBuildInf>()) {}

GameSceneInf::~GameSceneInf() = default;

#define QX_DIALOGUES(s)                                                                            \
    {                                                                                              \
        "st0" #s "a.msg", "st0" #s "b.msg", "st0" #s "c.msg", "st0" #s "d.msg", "st0" #s "e.msg",  \
            "st0" #s "f.msg", "st0" #s "g.msg", "st0" #s "h.msg", "st0" #s "i.msg"                 \
    }

// Each stage's name plates follow stage 1's two, a pair a stage; its portraits and its boss's
// name are scripts 0 and 1 of its script's third animation file (table entry 4).
const StageRecordInf g_stageRecords[kStageRecordCount] = {
    {0,
     "st01.std",
     "st00.ecl",
     "qx09_03",
     "qx09_04",
     {"st01a.msg", "st01b.msg", "st01c.msg", "st01d.msg", "st01a.msg", "st01b.msg", "st01c.msg",
      "st01d.msg", "st01a.msg"},
     "st01logo.anm",
     1,
     2,
     {{3, 10, 0, 3, 18}},
     {0, 1}},
    {1,
     "st01.std",
     "st01.ecl",
     "qx09_03",
     "qx09_04",
     QX_DIALOGUES(1),
     "st01logo.anm",
     1,
     2,
     {{3, 10, 0, 3, 18}, {3, 10, 0, 3, 18}},
     {0, 1},
     {{4, 0}, {4, 1}}},
    {2,
     "st02.std",
     "st02.ecl",
     "qx09_05",
     "qx09_06",
     QX_DIALOGUES(2),
     "st02logo.anm",
     3,
     4,
     {{3, 11, 0, 3, 19}, {3, 11, 0, 3, 19}},
     {2, 3},
     {{4, 0}, {4, 1}}},
    {3,
     "st03.std",
     "st03.ecl",
     "qx09_07",
     "qx09_08",
     QX_DIALOGUES(3),
     "st03logo.anm",
     5,
     6,
     {{3, 10, 0, 3, 17}, {3, 10, 0, -1, -1}},
     {4, 5},
     {{4, 0}, {4, 1}}},
    {4,
     "st04.std",
     "st04.ecl",
     "qx09_09",
     "qx09_10",
     QX_DIALOGUES(4),
     "st04logo.anm",
     7,
     8,
     {{3, 9, 0, 3, 16}, {3, 9, 0, -1, -1}},
     {6, 7},
     {{4, 0}, {4, 1}}},
    {5,
     "st05.std",
     "st05.ecl",
     "qx09_11",
     "qx09_12",
     QX_DIALOGUES(5),
     "st05logo.anm",
     9,
     10,
     {{3, 13, 0, 3, 21}, {3, 13, 0, -1, -1}},
     {8, 9},
     {{4, 0}, {4, 1}}},
    {6,
     "st06.std",
     "st06.ecl",
     "qx09_14",
     "qx09_13",
     QX_DIALOGUES(6),
     "st06logo.anm",
     11,
     12,
     {{3, 13, 0, 3, 20}, {-1, -1, 0, -1, -1}},
     {10, 11},
     {{4, 0}, {4, 1}}},
    {7,
     "st07.std",
     "st07.ecl",
     "qx09_17",
     "qx09_18",
     QX_DIALOGUES(7),
     "st07logo.anm",
     13,
     14,
     {{3, 10, 0, 3, 19}, {4, 10, 1, 4, 17}, {3, 11, 1, 3, 19}},
     {12, 13},
     {{4, 0}, {4, 1}}},
};
#undef QX_DIALOGUES

const StageRecordInf* g_currentStageRecord = &g_stageRecords[1];

namespace {

constexpr int32_t kMaxScore = 999999999;
// The longest the start-up waits for the music commands before it goes on without them.
constexpr int32_t kMusicWaitTries = 120;
// The longest the start-up waits, a millisecond at a time, for the sprite loader.
constexpr int32_t kLoaderWaitTries = 10000;
constexpr uint32_t kBlack = 0;
constexpr int32_t kEndFadeStart = 180;
constexpr int32_t kEndFadeFrames = 200;
constexpr int32_t kStageSwitchFadeFrames = 30;
constexpr float kLoadingIconX = 480.0f;
constexpr float kLoadingIconY = 392.0f;
constexpr uint32_t kDemoEndButtons = INPUT_SHOT | INPUT_BOMB | INPUT_PAUSE | INPUT_ENTER;

bool quitRequested() {
    return (g_runtimeFlags & RUNTIME_CLOSE_REQUESTED) != 0;
}

void sleepMs(int32_t ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

const StageRecordInf& currentRecord() {
    return g_currentStageRecord != nullptr ? *g_currentStageRecord : g_stageRecords[1];
}

void addScore(int32_t points) {
    RunStateInf& run = g_gameState.m_run;
    run.m_score = static_cast<int32_t>(
        std::min<int64_t>(static_cast<int64_t>(run.m_score) + points / 10, kMaxScore));
}

ScoreCharaRecord* slotRecord() {
    const RunStateInf& run = g_gameState.m_run;
    return g_scoreFile != nullptr ? g_scoreFile->charaRecord(run.m_character, run.m_shotType)
                                  : nullptr;
}

PracticeRecord* practiceRecord() {
    const RunStateInf& run = g_gameState.m_run;
    ScoreCharaRecord* slot = slotRecord();
    if (slot == nullptr || run.m_difficulty < 0 || run.m_difficulty >= kScoreDifficultyCount ||
        run.m_stage < 0 || run.m_stage >= kPracticeStageCount) {
        return nullptr;
    }
    return &slot->m_practice[run.m_difficulty][run.m_stage];
}

void countClear(bool noContinue) {
    ScoreCharaRecord* slot = slotRecord();
    const int32_t d = g_gameState.m_run.m_difficulty;
    if (slot == nullptr || d < 0 || d >= 5) {
        return;
    }
    slot->m_clears[d] = std::min<uint32_t>(slot->m_clears[d] + 1, 99999);
    if (noContinue) {
        slot->m_noContinueClears[d] = std::min<uint32_t>(slot->m_noContinueClears[d] + 1, 99999);
    }
}

// The drawing stages' sprites: the playfield's copies (null before the system made them).
void interruptComposites(int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        if (AnmVmInf* vm = g_compositeSprites[i].get()) {
            interruptVm(vm, 2);
        }
    }
}

void runComposites(int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        if (AnmVmInf* vm = g_compositeSprites[i].get()) {
            (void)runVm(vm);
        }
    }
}

// The slowdown figures count only this game's frames.
void clearFrameRateMeasurement() {
    if (g_fpsCounter != nullptr) {
        g_fpsCounter->m_effectiveFrames = 0.0;
        g_fpsCounter->m_expectedFrames = 0.0;
    }
}

// False when quit was asked for meanwhile. A loader that never ends is waited for a while
// only: the game then starts beside it.
bool waitForSpriteLoader() {
    for (int32_t i = 0; i < kLoaderWaitTries; ++i) {
        if (quitRequested()) {
            return false;
        }
        if (anmLoaderIdle()) {
            return true;
        }
        sleepMs(1);
    }
    logPrintf(&g_log, "info : the sprite loader is still busy as the game starts\r\n");
    return !quitRequested();
}

// The scene is published before its worker starts, and destroyed only after it ended.
uint32_t workerStartUp(void*) {
    (void)g_gameScene->startUp();
    return 0;
}

} // namespace

// A data archive may hold fewer stages than the game has: a stage whose background, script or
// logo is not there cannot be started, and starting it would end the program.
bool stageInArchive(const StageRecordInf& record) {
    ArchiveSource* archive = archiveSource();
    if (archive == nullptr) {
        return false;
    }
    for (const char* name : {record.m_backgroundFile, record.m_scriptFile, record.m_logo}) {
        if (name == nullptr || archive->entrySize(bareFileName(name)).value_or(0) == 0) {
            return false;
        }
    }
    return true;
}

void rollShownScore(int32_t score, int32_t* shown, int32_t* step) {
    if (score < *shown) {
        *shown = score;
        *step = 0;
        return;
    }
    if (score == *shown) {
        return;
    }
    const uint32_t remaining = static_cast<uint32_t>(score) - static_cast<uint32_t>(*shown);
    const auto d = static_cast<int32_t>(std::clamp<uint32_t>(remaining / 32, 1, 578910));
    // The step only grows while the roll runs, so that it ends in about 32 frames.
    *step = std::max(*step, d);
    *step = std::min<int32_t>(*step, static_cast<int32_t>(remaining));
    *shown += *step;
    if (*shown == score) {
        *step = 0;
    }
}

GameSceneInf* GameSceneInf::create(int32_t isReplay) {
    auto owned = std::make_unique<GameSceneInf>();
    GameSceneInf* scene = owned.get();
    g_sceneReady = 0;
    scene->m_flags = GAME_SCENE_LOADING;
    scene->m_isReplay = isReplay;
    // Both tasks exist before anything can fail, so that a failed start-up is always ended by
    // the first calculation.
    scene->m_calcTask = OwnedTask(newTaskEntry(calcTask));
    scene->m_calcTask->m_arg = scene;
    scene->m_calcTask->setEnabled(false);
    scene->m_drawTask = OwnedTask(newTaskEntry(draw));
    scene->m_drawTask->m_arg = scene;
    scene->m_drawTask->setEnabled(false);
    if (g_taskLists != nullptr) {
        (void)addCalcTask(scene->m_calcTask.get(), kCalcGameScene);
        (void)addDrawTask(scene->m_drawTask.get(), kDrawGameScene);
    }
    if (g_freshGame == 0) {
        // The kept display draws the panel's scores while the start-up runs: a next stage
        // sets them here. The panel shows the rolled score, from where the last stage ended.
        g_gameState.keepHiScoreForNextStage();
        scene->m_shownScore = g_gameState.m_run.m_score;
    }
    // What the start-up reads of what the main thread goes on writing, taken now.
    scene->m_config = g_config;
    scene->m_stageNumber = currentRecord().m_stage;
    scene->m_stageCamera = *g_stageCamera;
    g_gameScene = std::move(owned);
    g_gameSceneFlagWord = &scene->m_flags;
    // The start-up's reset of the speed, made here: sprites read it on this thread every frame.
    setGameSpeed(1.0f);
    if (startWorkerThread(workerStartUp) != 0) {
        // The first calculation ends a game whose start-up never ran.
        logErrorPrintf(&g_log, "error : the game could not be started and ends\r\n");
        scene->setFlag(GAME_SCENE_FAILED);
        enableGameSceneTasks();
        scene->m_published.store(true, std::memory_order_release);
    }
    return scene;
}

void GameSceneInf::destroy() {
    g_sceneReady = 0;
    // The start-up must have ended before what it builds is taken apart.
    stopThread(&g_workerThread);
    if (g_gameScene != nullptr) {
        // A scene left before its first calculation frees what its start-up made as well.
        if (!g_gameScene->installStartUp()) {
            g_gameScene->installObjects();
        }
        g_gameScene->teardown();
    }
}

void enableGameSceneTasks() {
    ScopedLock lock(LOCK_TASKS);
    for (TaskEntryInf* entry : {g_gameScene->m_calcTask.get(), g_gameScene->m_drawTask.get()}) {
        if (entry != nullptr) {
            entry->setEnabled(true);
        }
    }
}

void pauseSoundEffects() {
    // A request of this frame would start its sound again after the stop.
    clearSeRequests();
    stopSe(-1);
}

bool GameSceneInf::createManagers() {
    auto replay = std::make_unique<ReplayInf>();
    if (replay->initReplay(m_isReplay != 0 ? REPLAY_PLAYBACK : REPLAY_RECORD, g_replayFileName) !=
        0) {
        return false;
    }
    (void)keepReplay(std::move(replay));
    const StageRecordInf& record = currentRecord();
    m_build->m_stage = makeStage(record.m_backgroundFile, record.m_stage, m_stageCamera);
    if (m_build->m_stage == nullptr) {
        return false;
    }
    if (!createSceneFront()) {
        return false;
    }
    if (BulletManagerInf::create() == nullptr) {
        return false;
    }
    return createSceneItems() && createSceneTokens() && createSceneLasers() &&
           createScenePauseMenu() && createScenePopups();
}

bool GameSceneInf::prepareNextStage() {
    m_build->m_nextReplayStage = g_replay != nullptr;
    if (loadStageFrontFiles(&m_build->m_frontFiles) != 0) {
        // Freed with the display, in whose slot it is.
        g_frontInf->m_stageAnm = nullptr;
        return false;
    }
    m_build->m_hasFrontFiles = true;
    const StageRecordInf& record = currentRecord();
    m_build->m_stage = makeStage(record.m_backgroundFile, record.m_stage, m_stageCamera);
    return m_build->m_stage != nullptr;
}

void GameSceneInf::startMusic() {
    if ((g_gameState.m_playMode & PLAY_MODE_DEMO_FROM_ARCHIVE) != 0) {
        return;
    }
    if (!g_gameState.isSpellPractice()) {
        stopBgm();
    }
    loadBgm(0, currentRecord().m_stageTheme);
    loadBgm(1, currentRecord().m_bossTheme);
}

// Everything here runs on the worker thread. It reads the run record's choices (character,
// shot type, difficulty, stage, play mode), which nothing changes during a game, and what the
// scene was given as it was made; it writes only its own objects and m_build, and the music
// and task lists under their locks. What the game is to see of it, installStartUp puts there.
int32_t GameSceneInf::startUp() {
    setFlag(GAME_SCENE_LOADING);
    bool ok = waitForSpriteLoader();
    const bool fresh = g_freshGame != 0;
    const bool live = m_isReplay == 0;
    m_build->m_fresh = fresh;
    m_build->m_live = live;
    if (ok && !fresh) {
        sleepMs(60);
    }
    if (ok) {
        {
            ScopedLock lock(g_anmLock);
            interruptComposites(1);
            runComposites(1);
        }
        clearFlag(GAME_SCENE_END_COUNTING);
        if (fresh) {
            // Nothing of a game runs beside a fresh one's start-up: the record is its own.
            if (PracticeRecord* practice = live ? practiceRecord() : nullptr) {
                practice->m_played = 1;
            }
            g_gameState.resetForFreshGame(g_scoreFile.get(), live);
            ok = createScenePlayer();
            g_gameState.setStartPower();
        }
    }
    if (ok) {
        ok = (g_gameState.m_playMode & PLAY_MODE_NEXT_STAGE) == 0 ? createManagers()
                                                                  : prepareNextStage();
    }
    if (ok) {
        m_build->m_keepEnemies = (g_gameState.m_playMode &
                                  (PLAY_MODE_RESTART_SAME_STAGE | PLAY_MODE_KEEP_CONTINUES)) != 0;
        if (!m_build->m_keepEnemies) {
            m_build->m_enemies = makeEnemyManager(currentRecord().m_scriptFile);
            ok = m_build->m_enemies != nullptr;
        }
    }
    if (ok) {
        m_build->m_bomb = makeBomb();
        m_build->m_spellCard = SpellCardInf::make();
        startMusic();
        for (int32_t i = 0; i < kMusicWaitTries && bgmCommandsPending() && !quitRequested(); ++i) {
            sleepMs(16);
        }
    }
    if (ok) {
        clearFlag(GAME_SCENE_LOADING);
    } else {
        logErrorPrintf(&g_log, "error : the game could not be started and ends\r\n");
        setFlag(GAME_SCENE_FAILED);
    }
    m_published.store(true, std::memory_order_release);
    enableGameSceneTasks();
    return ok ? 0 : -1;
}

void GameSceneInf::installObjects() {
    StartUpBuildInf& b = *m_build;
    if (b.m_stage != nullptr) {
        g_gameObjects.m_stage = std::move(b.m_stage);
        g_stage = g_gameObjects.m_stage.get();
    }
    if (b.m_hasFrontFiles) {
        installStageFront(g_frontInf.get(), std::move(b.m_frontFiles));
        b.m_hasFrontFiles = false;
    }
    if (b.m_enemies != nullptr) {
        (void)installEnemyManager(std::move(b.m_enemies));
    }
    // Once the front's install has started the queue afresh with the dialogue's glyphs; a retry
    // keeps its manager and queues its names again.
    if (g_enemyManager != nullptr && g_enemyManager->m_resource != nullptr) {
        queueSpellCardNameGlyphs(*g_enemyManager->m_resource);
    }
    if (b.m_bomb != nullptr) {
        (void)installBomb(std::move(b.m_bomb));
    }
    if (b.m_spellCard != nullptr) {
        g_spellCard = std::move(b.m_spellCard);
    }
}

bool GameSceneInf::installStartUp() {
    if (m_build == nullptr) {
        return true;
    }
    if (!m_published.load(std::memory_order_acquire)) {
        return false;
    }
    const StartUpBuildInf& b = *m_build;
    const bool failed = hasFlag(GAME_SCENE_FAILED);
    installObjects();
    if (!failed) {
        RunStateInf& run = g_gameState.m_run;
        if (!b.m_fresh) {
            if (PracticeRecord* practice = b.m_live ? practiceRecord() : nullptr) {
                practice->m_played = 1;
            }
        } else {
            m_shownScore = run.m_score;
        }
        if (b.m_nextReplayStage && g_replay != nullptr) {
            g_replay->startNextReplayStage();
        }
        if (b.m_keepEnemies && g_enemyManager != nullptr) {
            g_enemyManager->m_timer = TimerInf{};
            g_enemyManager->m_head = g_enemyManager->m_tail = nullptr;
        }
        run.m_stageFrame = run.m_stageFrame2 = run.m_musicFrame = 0;
        clearFrameRateMeasurement();
        m_frameTimer = TimerInf{};
        g_gameState.m_playMode &=
            ~(PLAY_MODE_RESTART_SAME_STAGE | PLAY_MODE_NEXT_STAGE | PLAY_MODE_KEEP_CONTINUES);
        g_fadeCancel = 0;
        {
            ScopedLock lock(g_anmLock);
            interruptComposites(4);
        }
        if (b.m_live) {
            g_gameState.m_lastTimeStamp = getTime();
        }
    }
    m_build.reset();
    return true;
}

void GameSceneInf::commonStageStart() {
    g_bulletManager->reset();
    resetScenePlayer();
    resetSceneItems();
    clearAllEnemies();
    deleteSceneLasers();
    RunStateInf& run = g_gameState.m_run;
    run.m_stageFrame = run.m_stageFrame2 = run.m_musicFrame = 0;
    if (g_replay != nullptr) {
        g_replay->beginReplayStage();
    }
    enableEnemyManagerTasks();
    const EnemySpawnInf zeroRecord{};
    if (createEnemy("main", &zeroRecord) == nullptr) {
        logErrorPrintf(&g_log, "error : %s has no sub main\r\n", currentRecord().m_scriptFile);
    }
    setupSceneFrontStage();
    setScenePauseMenuTasks(true);
    enableScenePlayerTasks();
    for (TaskEntryInf* entry :
         {g_bulletManager->m_calcEntry.get(), g_bulletManager->m_drawEntry.get()}) {
        if (entry != nullptr) {
            entry->setEnabled(true);
        }
    }
    enableSceneItemTasks();
    enableSceneLaserTasks();
    enableScenePopupTasks();
    enableSceneSpellCardTasks();
    setScenePlayerOptions();
    rebuildSceneTokenGauge();
}

int32_t GameSceneInf::startStage() {
    hideSceneClearBanner();
    if (hasFlag(GAME_SCENE_FAILED)) {
        stopThread(&g_workerThread);
        endByFailure();
        return 1;
    }
    if (g_stage != nullptr) {
        ::startStage(g_stage);
    }
    if (g_prevStage != nullptr) {
        (void)createFade(FADE_OUT_VIEWPORT, kStageSwitchFadeFrames, kBlack, 0, 0,
                         kDrawViewportFade);
        setStageLeaving(g_prevStage);
        if (g_stage != nullptr) {
            setStageEntering(g_stage);
        }
        setFlag(GAME_SCENE_DEFERRED_START);
        interruptSceneStageTitle();
        return 0;
    }
    clearFlag(GAME_SCENE_DEFERRED_START);
    commonStageStart();
    if (!g_gameState.isSpellPractice() &&
        (g_gameState.m_playMode & PLAY_MODE_DEMO_FROM_ARCHIVE) == 0) {
        playBgm(0, currentRecord().m_stageThemeNumber);
    }
    // The loading icon and the title's transition give way to the stage.
    hideLoadingIcon();
    if (g_menuFadeVm != 0) {
        interruptVmById(g_menuFadeVm, 1);
    }
    return 0;
}

void GameSceneInf::nextStage() {
    if (!hasFlag(GAME_SCENE_DEFERRED_START)) {
        return;
    }
    clearFlag(GAME_SCENE_DEFERRED_START);
    commonStageStart();
    stopBgm();
    playBgm(0, currentRecord().m_stageThemeNumber);
    hideLoadingIcon();
    m_frameTimer = TimerInf{};
}

std::optional<TaskResult> GameSceneInf::countEnd() {
    if (hasFlag(GAME_SCENE_PAUSED)) {
        return TaskResult::Stop;
    }
    ++m_endCount;
    if (m_isReplay != 0 && m_endCount == 120) {
        openForcedPause();
    }
    if (m_endCount == kEndFadeStart) {
        (void)createFade(FADE_OUT_FULL_SCREEN, kEndFadeFrames, kBlack, 0, 0, kDrawEndFade);
    }
    if (m_endCount >= 380) {
        g_nextScene = g_gameState.m_run.m_difficulty == 4 ? SCENE_TITLE_MENU : SCENE_ENDING;
    }
    return std::nullopt;
}

void GameSceneInf::rollScore() {
    rollShownScore(g_gameState.m_run.m_score, &m_shownScore, &m_scoreStep);
    if (g_gameState.m_hiScore < m_shownScore) {
        g_gameState.m_hiScore = m_shownScore;
        g_gameState.m_hiScoreContinues = g_gameState.m_run.m_continues;
        g_gameState.m_playMode |= PLAY_MODE_HISCORE_BEATEN;
    }
}

TaskResult GameSceneInf::calc() {
    // The tasks run once the start-up has ended: its first frame takes over what it made.
    (void)installStartUp();
    if (quitRequested()) {
        return TaskResult::Remove;
    }
    if (hasFlag(GAME_SCENE_END_COUNTING)) {
        if (const std::optional<TaskResult> result = countEnd()) {
            return *result;
        }
    }
    if (sceneClearBannerHolds() && !hasFlag(GAME_SCENE_PAUSED)) {
        return TaskResult::Continue;
    }
    if (m_frameTimer.cur == 0) {
        if (startStage() == 1) {
            return TaskResult::Continue;
        }
    } else if (m_frameTimer.cur == 30) {
        nextStage();
    }
    if (g_prevStage != nullptr && (g_prevStage->m_flags & STAGE_FINISHED) != 0) {
        g_gameObjects.m_prevStage.reset();
    }
    if (m_frameTimer.cur == 5) {
        g_sceneReady = 2;
    }
    if (hasFlag(GAME_SCENE_LOADING)) {
        setFlag(GAME_SCENE_CALC_WHILE_LOADING);
        return TaskResult::Continue;
    }
    if ((g_gameState.m_playMode & PLAY_MODE_DEMO_FROM_ARCHIVE) != 0) {
        if ((g_inputState.m_current & kDemoEndButtons) != 0 || hasFlag(GAME_SCENE_END_STATES) ||
            m_frameTimer.cur >= 3900) {
            g_nextScene = SCENE_TITLE;
        } else if (m_frameTimer.cur == 3840) {
            (void)createFade(FADE_OUT_FULL_SCREEN, 60, kBlack, 0, 0, kDrawDemoFade);
        }
    }
    rollScore();
    if (hasFlag(GAME_SCENE_END_STATES)) {
        return TaskResult::Stop;
    }
    runComposites(4);
    RunStateInf& run = g_gameState.m_run;
    ++run.m_stageFrame;
    ++run.m_musicFrame;
    ++run.m_stageFrame2;
    if (g_fadeCancel != 0) {
        --g_fadeCancel;
    }
    tickTimer(&m_frameTimer);
    return TaskResult::Continue;
}

TaskResult GameSceneInf::calcTask(void* arg) {
    return static_cast<GameSceneInf*>(arg)->calc();
}

TaskResult GameSceneInf::draw(void*) {
    return TaskResult::Continue;
}

void GameSceneInf::clearStage() {
    RunStateInf& run = g_gameState.m_run;
    const int32_t kind = g_gameState.playKind();
    const bool playback = m_isReplay != 0;
    if (!g_gameState.isSpellPractice()) {
        showSceneClearBanner(run.m_stage * 1000000);
        addScore(run.m_stage * 1000000);
    }
    fadeScenePlayerSprites();
    finishSceneBomb();
    if (kind != PLAY_KIND_NORMAL) {
        if (playback) {
            openForcedPause();
            return;
        }
        if (kind == PLAY_KIND_SPELL_PRACTICE) {
            ScoreCharaRecord* slot = slotRecord();
            if (slot != nullptr && run.m_spellId >= 0 && run.m_spellId < kSpellCardCount) {
                const int32_t best = run.m_score - run.m_score % 10;
                int32_t& stored = slot->m_spellCards[run.m_spellId].m_practiceBest;
                stored = std::max(stored, best);
            }
        } else if (PracticeRecord* practice = practiceRecord()) {
            practice->m_cleared = 1;
        }
        openStageClear();
        return;
    }
    const bool noContinue = run.m_continues == 0;
    const int32_t allClear = (run.m_lives * 5 + run.m_bombs) * 1000000;
    const int32_t slot = run.m_character * 3 + run.m_shotType;
    if (run.m_stage == 7 && g_specialMode >= 0) {
        // An Extra game from the achievement list goes back to that list.
        g_specialMode = -1;
        g_nextScene = SCENE_TITLE;
        return;
    }
    if (run.m_stage == 6 || run.m_stage == 7) {
        if (run.m_stage == 6) {
            unlockTrophy(noContinue ? slot : run.m_character + 9);
            unlockTrophy(run.m_difficulty + 21);
            if (noContinue) {
                unlockTrophy(run.m_difficulty + 25);
            }
            if (run.m_misses == 0) {
                unlockTrophy(29);
                if (run.m_difficulty == 3) {
                    unlockTrophy(30);
                }
            }
            if (run.m_difficulty <= 3) {
                addSceneClearBonus(allClear);
                addScore(allClear);
            }
        } else {
            addSceneClearBonus(allClear);
            addScore(allClear);
            unlockTrophy(slot + 12);
            if (run.m_misses == 0) {
                unlockTrophy(31);
            }
        }
        if (playback) {
            openForcedPause();
        } else {
            countClear(noContinue);
        }
        g_gameState.addPlayTime();
        setFlag(GAME_SCENE_END_COUNTING);
        m_endCount = 0;
        return;
    }
    if (!playback) {
        if (PracticeRecord* practice = practiceRecord()) {
            practice->m_cleared = 1;
        }
    }
    const int32_t nextStage = std::min(run.m_stage + 1, 7);
    if (!stageInArchive(g_stageRecords[nextStage])) {
        // The game ends here as after the last stage, but without the last stage's records.
        logPrintf(&g_log,
                  "info : stage %d is not in the data archive, the game ends after stage %d\r\n",
                  static_cast<int>(nextStage), static_cast<int>(run.m_stage));
        if (playback) {
            openForcedPause();
        }
        g_gameState.addPlayTime();
        setFlag(GAME_SCENE_END_COUNTING);
        m_endCount = 0;
        return;
    }
    if (playback && (g_replay == nullptr || !g_replay->holdsStage(nextStage))) {
        // A replay that stops with this stage (a stage practice) ends here, on its own field:
        // the next stage would load only to read the end mark left after the clear, and a menu
        // opened during the switch never runs (its tasks wait for the stage start, which waits
        // for the menu).
        openForcedPause();
        return;
    }
    g_nextScene = SCENE_NEXT_STAGE;
    run.m_stage = nextStage;
    g_currentStageRecord = &g_stageRecords[run.m_stage];
}

void GameSceneInf::teardown() {
    (void)saveScoreFile();
    uint32_t& mode = g_gameState.m_playMode;
    mode &= ~(PLAY_MODE_RESTART_SAME_STAGE | PLAY_MODE_NEXT_STAGE);
    setGameSpeed(1.0f);
    RunStateInf& run = g_gameState.m_run;
    const int32_t next = g_nextScene.load();
    if (next == SCENE_RETRY || next == SCENE_REPLAY_RETRY || next == SCENE_NEXT_STAGE ||
        next == SCENE_TITLE || next == SCENE_TITLE_MENU || next == SCENE_NEW_GAME_AT_ONCE) {
        showLoadingIcon(kLoadingIconX, kLoadingIconY);
    }
    if (next == SCENE_RETRY || next == SCENE_REPLAY_RETRY) {
        if (run.m_stage == run.m_startStage) {
            mode |= PLAY_MODE_RESTART_SAME_STAGE;
        }
    } else if (next == SCENE_NEXT_STAGE) {
        mode |= PLAY_MODE_NEXT_STAGE;
    } else if (next == SCENE_NEW_GAME_AT_ONCE) {
        if (run.m_stage != run.m_startStage) {
            run.m_continues = std::min(run.m_continues + 1, 9);
            mode |= PLAY_MODE_KEEP_CONTINUES;
        }
        mode |= PLAY_MODE_RESTART_SAME_STAGE;
    }
    const bool nextStage = (mode & PLAY_MODE_NEXT_STAGE) != 0;
    const bool keepEnemies =
        (mode & (PLAY_MODE_RESTART_SAME_STAGE | PLAY_MODE_KEEP_CONTINUES)) != 0;
    if (nextStage) {
        freeSceneDialogue();
        g_gameObjects.m_prevStage = std::move(g_gameObjects.m_stage);
        g_prevStage = g_gameObjects.m_prevStage.get();
        g_stage = nullptr;
        setScenePauseMenuTasks(false);
        g_bulletManager->m_calcEntry.setEnabled(false);
        g_bulletManager->m_drawEntry.setEnabled(false);
        if (g_replay != nullptr) {
            g_replay->setTasksEnabled(true, false);
        }
        resetSceneItems();
        clearSceneTokens();
    } else {
        if (g_replay != nullptr && next != SCENE_ENDING && next != SCENE_TITLE_MENU) {
            deleteReplay(g_replay);
        }
        for (StagePtr* stage : {&g_gameObjects.m_stage, &g_gameObjects.m_prevStage}) {
            destroyStage(*stage, keepEnemies);
        }
        destroyScenePauseMenu();
        destroySceneFront();
        destroyScenePlayer();
        BulletManagerInf::destroy(g_bulletManager.get());
        destroySceneItems();
        destroySceneTokens();
        destroySceneLasers();
        destroyScenePopups();
    }
    if (keepEnemies) {
        clearAllEnemies();
    } else {
        destroyEnemyManager();
    }
    if (g_effectManager != nullptr) {
        for (const AnmFileInf* file : g_effectManager->m_files) {
            deleteVmsOfFile(file);
        }
    }
    destroySceneBomb();
    destroySceneSpellCard();
    m_calcTask.reset();
    m_drawTask.reset();
    // Unpublished here, freed when the teardown ends.
    std::unique_ptr<GameSceneInf> self;
    if (g_gameScene.get() == this) {
        g_gameSceneFlagWord = nullptr;
        self = std::move(g_gameScene);
    }
    const bool spellRetry = g_gameState.isSpellPractice() && (mode & PLAY_MODE_RESTART_SAME_STAGE);
    if (!spellRetry && !nextStage && (mode & PLAY_MODE_DEMO_FROM_ARCHIVE) == 0) {
        stopBgm();
        clearCurrentBgmName();
    }
    pauseSoundEffects();
    g_fadeCancel = 1;
    g_playfieldClearColour = (mode & PLAY_MODE_RESTART_SAME_STAGE) != 0 ? 0 : 0xff000000u;
}

void clearSceneStage() {
    g_gameScene->clearStage();
}

void restartAtStartStage() {
    RunStateInf& run = g_gameState.m_run;
    run.m_stage = std::clamp(run.m_startStage, 0, kStageRecordCount - 1);
    g_currentStageRecord = &g_stageRecords[run.m_stage];
}

bool isReplayPlayback() {
    return g_gameScene != nullptr && g_gameScene->m_isReplay != 0;
}

uint32_t currentGameSceneFlags() {
    return g_gameScene != nullptr ? g_gameScene->m_flags.load() : 0;
}

bool gameScenePublished() {
    return g_gameScene != nullptr && g_gameScene->m_published.load(std::memory_order_acquire);
}

void resetGameSceneForTest() {
    g_gameSceneFlagWord = nullptr;
    g_gameScene = nullptr;
    g_currentStageRecord = &g_stageRecords[1];
}
