#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/loading_screen.h"
#include "core/files/archive.h"
#include "datakit/archive_writer.h"
#include "system_fixture.h"

namespace {

using namespace systest;
namespace fs = std::filesystem;

// The loading thread's files: each load waits for a number of texture steps made by the main
// thread, as a real .anm load does.
std::set<std::string> g_failing;
std::atomic<int32_t> g_steps{0};
int32_t g_stepsPerFile = 2;
std::atomic<bool> g_asciiMade{false};
bool g_asciiFails = false;
std::atomic<bool> g_scoreLoaded{false};
Vec3 g_iconAt;
uint32_t g_nextSpriteId = 1;

void installLoadingFakes() {
    installSceneFakes();
    g_anmBoundary.preloadAnim = [](int32_t slot, const char* name) {
        const int32_t until = g_steps + g_stepsPerFile;
        while (g_steps < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        note(std::string("L") + std::to_string(slot) + ":" + name);
        return g_failing.count(name) == 0;
    };
    g_anmBoundary.unloadAnim = [](int32_t slot) { note("U" + std::to_string(slot)); };
    g_anmBoundary.stepAnmSlots = [] {
        ++g_steps;
        return true;
    };
    g_anmBoundary.createAscii = [] {
        note("A+");
        g_asciiMade = !g_asciiFails;
        return g_asciiMade.load();
    };
    g_anmBoundary.destroyAscii = [] {
        note("A-");
        g_asciiMade = false;
    };
    g_anmBoundary.asciiExists = [] { return g_asciiMade.load(); };
    g_anmBoundary.enableAsciiTasks = [] { note("A on"); };
    g_anmBoundary.showLoadingIcon = [](Vec3 at) {
        note("icon");
        g_iconAt = at;
    };
    g_anmBoundary.createSprite = [](int32_t slot, int32_t script) {
        note("sprite" + std::to_string(slot) + "." + std::to_string(script));
        return g_nextSpriteId++;
    };
    g_anmBoundary.deleteSprite = [](uint32_t) { note("sprite-"); };
    g_anmBoundary.createEffectManager = [] {
        note("F+");
        return true;
    };
    g_gameBoundary.loadScoreFile = [] {
        note("score");
        g_scoreLoaded = true;
    };
    g_gameBoundary.saveAndFreeScoreFile = [] { note("score-"); };
    g_gameBoundary.loadTrophies = [] { return true; };
    g_gameBoundary.createTitle = [] {
        // The title reads the score data: it must be there.
        note(g_scoreLoaded ? "T+" : "T+ without score");
        return true;
    };
}

class LoadingTest : public SystemTest {
protected:
    void SetUp() override {
        SystemTest::SetUp();
        g_failing.clear();
        g_steps = 0;
        g_stepsPerFile = 2;
        g_asciiMade = false;
        g_asciiFails = false;
        g_scoreLoaded = false;
        g_iconAt = {};
        m_dir = fs::temp_directory_path() / ("qx_loading_" + std::to_string(::getpid()));
        fs::create_directories(m_dir);
        installLoadingFakes();
    }
    void TearDown() override {
        shutdownSystem();
        fs::remove_all(m_dir);
        SystemTest::TearDown();
    }

    void useArchive(const std::vector<datakit::ArchiveFile>& files) {
        const std::string path = (m_dir / "qx09.dat").string();
        std::string error;
        ASSERT_TRUE(datakit::writeArchive(path, files, &error)) << error;
        g_system.m_archivePath = path;
    }
    void useGoodArchive() { useArchive({{"qx09_0100b.ver", {'1'}}}); }

    // Frames until the calculation list ends the program or the scene is reached; the
    // number of frames run, or -1 when the limit came first.
    static int32_t runUntil(int32_t scene, int32_t limit, int32_t* passResult) {
        for (int32_t i = 1; i <= limit; ++i) {
            *passResult = runCalcTasks();
            (void)runDrawTasks();
            if (*passResult <= 0 || g_system.m_currentScene == scene) {
                return i;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return -1;
    }

    fs::path m_dir;
};

TEST_F(LoadingTest, BootLoadsEverythingThenRequestsTheTitle) {
    useGoodArchive();
    ASSERT_EQ(registerSystemTasks(), 0);
    int32_t pass = 0;
    ASSERT_GT(runUntil(SCENE_TITLE, 5000, &pass), 0);
    EXPECT_GT(pass, 0);
    // The logo and the icon are drawn by the main thread whenever their files are ready.
    std::string loads = g_trace;
    for (const char* drawn : {" sprite1.0", " icon"}) {
        const size_t at = loads.find(drawn);
        ASSERT_NE(at, std::string::npos) << drawn;
        loads.erase(at, std::string(drawn).size());
    }
    EXPECT_EQ(loads, "L1:sig.anm A+ L0:text.anm L5:front.anm L8:effect.anm L7:bullet.anm F+ "
                     "score A on T+");
    EXPECT_LT(g_trace.find("sprite1.0"), g_trace.find("T+"));
    EXPECT_EQ(g_sceneReady, 1);
    EXPECT_FLOAT_EQ(g_iconAt.x, 480.0f);
    EXPECT_FLOAT_EQ(g_iconAt.y, 392.0f);
    EXPECT_FALSE(logHas("データ"));
    EXPECT_FALSE(logHas("文字の初期化"));
    ASSERT_NE(g_loadingScreen, nullptr);
    EXPECT_GT(g_loadingScreen->m_frameCount.load(), 0);
}

struct FailureRow {
    const char* name;
    const char* failing; // a file that does not load, or "ascii"
    const char* logLine;
};

TEST_F(LoadingTest, LoaderFailuresEndInTheQuitSceneWithTheirReason) {
    const FailureRow rows[] = {
        {"no logo", "sig.anm", nullptr},
        {"no text overlay", "ascii", "error : 文字の初期化に失敗しました\r\n"},
        {"no text.anm", "text.anm", nullptr},
    };
    useGoodArchive();
    for (const FailureRow& r : rows) {
        SCOPED_TRACE(r.name);
        resetLogForTest();
        resetSystemForTest();
        useGoodArchive();
        g_taskLists.reset();
        g_taskLists = std::make_unique<TaskListInf>();
        g_trace.clear();
        g_failing = {r.failing};
        g_asciiFails = std::string(r.failing) == "ascii";
        g_asciiMade = false;
        ASSERT_EQ(registerSystemTasks(), 0);
        int32_t pass = 1;
        ASSERT_GT(runUntil(SCENE_TITLE, 5000, &pass), 0);
        EXPECT_EQ(pass, 0); // the program ends
        EXPECT_EQ(g_system.m_currentScene, SCENE_QUIT);
        EXPECT_EQ(g_trace.find("T+"), std::string::npos);
        EXPECT_EQ(g_sceneReady, 0);
        if (r.logLine != nullptr) {
            EXPECT_TRUE(logHas(r.logLine));
        }
        shutdownSystem();
    }
}

TEST_F(LoadingTest, MissingLaterFilesAreLoggedAndTheTitleStillStarts) {
    struct Row {
        const char* failing;
        const char* line;
    };
    const Row rows[] = {
        {"front.anm", "データが壊れています\r\n"},
        {"effect.anm", "エフェクトデータが見つかりません。データが壊れています\r\n"},
        {"bullet.anm", "エフェクトデータが見つかりません。データが壊れています\r\n"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.failing);
        resetLogForTest();
        resetSystemForTest();
        useGoodArchive();
        g_taskLists.reset();
        g_taskLists = std::make_unique<TaskListInf>();
        g_trace.clear();
        g_failing = {r.failing};
        g_asciiMade = false;
        ASSERT_EQ(registerSystemTasks(), 0);
        int32_t pass = 0;
        ASSERT_GT(runUntil(SCENE_TITLE, 5000, &pass), 0);
        EXPECT_EQ(g_system.m_currentScene, SCENE_TITLE);
        EXPECT_TRUE(logHas(r.line));
        EXPECT_NE(g_trace.find("score"), std::string::npos);
        shutdownSystem();
    }
}

TEST_F(LoadingTest, MissingArchiveOrVersionMarkerIsLoggedAndStartUpGoesOn) {
    g_system.m_archivePath = (m_dir / "absent.dat").string();
    ASSERT_EQ(registerSystemTasks(), 0);
    EXPECT_TRUE(logHas("error : データファイルが存在しません\r\n"));
    EXPECT_NE(g_log.m_errorFlag, 0);
    shutdownSystem();

    resetLogForTest();
    g_taskLists.reset();
    g_taskLists = std::make_unique<TaskListInf>();
    useArchive({{"other.txt", {'x'}}});
    ASSERT_EQ(registerSystemTasks(), 0);
    EXPECT_TRUE(logHas("error : データのバージョンが違います\r\n"));
    EXPECT_FALSE(logHas("データファイルが存在しません"));
    // Without a music table: an error line and no music, and the title comes all the same.
    int32_t pass = 0;
    ASSERT_GT(runUntil(SCENE_TITLE, 5000, &pass), 0);
    EXPECT_TRUE(logHas("error : BGM の初期化に失敗しました\r\n"));
    EXPECT_EQ(g_bgmStream.load(), nullptr);
}

TEST_F(LoadingTest, FailureIsNotTurnedIntoTheTitleByTheLoadingTick) {
    // The loader's end may land between the system tick and the loading tick of one pass.
    useGoodArchive();
    g_failing = {"text.anm"};
    ASSERT_EQ(registerSystemTasks(), 0);
    int32_t pass = 1;
    (void)runUntil(SCENE_LOADING, 100, &pass);
    ASSERT_NE(g_loadingScreen, nullptr);
    while (loadingScreenThreadRunning()) {
        ++g_steps;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    (void)tickLoadingScreen(g_loadingScreen.get());
    EXPECT_EQ(g_nextScene.load(), SCENE_QUIT);
    EXPECT_EQ(g_trace.find("A on"), std::string::npos);
}

TEST_F(LoadingTest, CloseDuringLoadingEndsOnceTheLoaderIsDone) {
    useGoodArchive();
    g_stepsPerFile = 20;
    ASSERT_EQ(registerSystemTasks(), 0);
    int32_t pass = 1;
    (void)runUntil(SCENE_LOADING, 100, &pass);
    ASSERT_TRUE(loadingScreenThreadRunning());
    g_runtimeFlags |= RUNTIME_CLOSE_REQUESTED;
    const int32_t frames = runUntil(SCENE_QUIT, 5000, &pass);
    ASSERT_GT(frames, 0);
    EXPECT_EQ(pass, 0);
    EXPECT_EQ(g_loadingScreen, nullptr);
    EXPECT_NE(g_trace.find("score-"), std::string::npos);
}

TEST_F(LoadingTest, RestartWhileLoadingStopsTheLoaderWithoutHanging) {
    // A restart does not wait for the loader: the main thread keeps making its textures
    // until it has seen the stop request.
    useGoodArchive();
    g_stepsPerFile = 50;
    ASSERT_EQ(registerSystemTasks(), 0);
    int32_t pass = 1;
    (void)runUntil(SCENE_LOADING, 100, &pass);
    ASSERT_TRUE(loadingScreenThreadRunning());
    g_nextScene = SCENE_RESTART;
    EXPECT_EQ(runCalcTasks(), -1);
    EXPECT_EQ(g_loadingScreen, nullptr);
    EXPECT_EQ(g_trace.find("T+"), std::string::npos);
}

TEST_F(LoadingTest, WhatIsNotBuiltYetIsSkippedAndTheTitleIsStillRequested) {
    resetBoundaryForTest();
    installSceneFakes();
    g_gameBoundary.loadScoreFile = [] { note("score"); };
    useGoodArchive();
    ASSERT_EQ(registerSystemTasks(), 0);
    int32_t pass = 0;
    ASSERT_GT(runUntil(SCENE_TITLE, 5000, &pass), 0);
    EXPECT_GT(pass, 0);
    EXPECT_EQ(g_trace, "score T+");
    EXPECT_TRUE(logHas("info : animation files is not built yet\r\n"));
    EXPECT_TRUE(logHas("info : the text overlay is not built yet\r\n"));
    EXPECT_FALSE(logHas("文字の初期化"));
}

TEST(MusicAttenuation, FollowsTheMusicVolumeInsideItsRange) {
    struct Row {
        int32_t volume;
        int32_t attenuation;
    };
    const Row rows[] = {{100, 0}, {50, -313}, {0, -10000}, {80, -8}, {150, 0}, {-5, -10000}};
    for (const Row& r : rows) {
        EXPECT_EQ(musicAttenuation(r.volume), r.attenuation) << r.volume;
    }
}

} // namespace
