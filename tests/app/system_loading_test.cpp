#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "anm/anm_file.h"
#include "anm/anm_manager.h"
#include "anm/anm_texture.h"
#include "anm/ascii.h"
#include "anm/draw_stages.h"
#include "anm/effect.h"
#include "app/loading_screen.h"
#include "app/scene_factory.h"
#include "core/files/archive.h"
#include "core/files/config.h"
#include "datakit/anm_asm.h"
#include "datakit/archive_writer.h"
#include "game/scorefile.h"
#include "platform/gfx/headless.h"
#include "system_fixture.h"

namespace {

using namespace systest;
namespace fs = std::filesystem;

// The loading thread's files, each a real animation file whose load waits for one texture
// step of the main thread per entry, as the game's do. The first entry carries scripts 0-17:
// the logo is script 0 of sig.anm and the loading icon script 17 of the ascii file.
int32_t g_entriesPerFile = 2;
std::set<std::string> g_missing;
// text.anm with the two drawing surfaces and the composites' scripts, in place of the plain one.
bool g_textWithSurfaces = false;
// What the title found when it was made: the logo shown, the score data loaded.
uint32_t g_sigAtTitle = 0;

std::vector<uint8_t> anmFile(int32_t entries) {
    std::string text;
    for (int32_t e = 0; e < entries; ++e) {
        text += "entry\n size 8 8\n name @\n sprite 0 0 8 8\n";
        for (int32_t n = 0; e == 0 && n <= 17; ++n) {
            text += " script\n 0 sprite 0\n 0 static\n 1 end\n";
        }
    }
    std::vector<uint8_t> out;
    std::string error;
    EXPECT_TRUE(datakit::assembleAnm(text, ".", &out, &error)) << error;
    return out;
}

// text.anm as the drawing stages read it: scripts 0-70 in its first texture, textures 2 and 3
// the two surfaces.
std::vector<uint8_t> textAnmWithSurfaces() {
    std::string text = "entry\n size 8 8\n name @\n sprite 0 0 8 8\n";
    for (int32_t n = 0; n <= 70; ++n) {
        text += " script\n 0 sprite 0\n 0 static\n 1 end\n";
    }
    text += "entry\n size 8 8\n name @\n sprite 0 0 8 8\n";
    for (int32_t i = 0; i < 2; ++i) {
        text += "entry\n size 64 64\n name @R\n sprite 0 0 64 64\n";
    }
    std::vector<uint8_t> out;
    std::string error;
    EXPECT_TRUE(datakit::assembleAnm(text, ".", &out, &error)) << error;
    return out;
}

// The title as the loading screen hands over to it: it reads the score data, which must be
// there, and comes after the logo.
class LoadingScenes : public TracedScenes {
public:
    void createTitle() override {
        note(g_scoreFile != nullptr ? "T+" : "T+ without score");
        g_sigAtTitle = g_loadingScreen != nullptr ? g_loadingScreen->m_sigSpriteId : 0;
    }
};

LoadingScenes g_loadingScenes;

void installLoadingFakes() {
    setSceneFactoryForTest(&g_loadingScenes);
}

class LoadingTest : public SystemTest {
protected:
    void SetUp() override {
        SystemTest::SetUp();
        g_missing.clear();
        g_entriesPerFile = 2;
        g_textWithSurfaces = false;
        g_sigAtTitle = 0;
        g_d3dDevice = std::make_unique<gfx::HeadlessDevice>(gfx::PresentParams{});
        m_dir = fs::temp_directory_path() / ("qx_loading_" + std::to_string(::getpid()));
        fs::create_directories(m_dir);
        g_window.g_userDir = m_dir.string() + "/";
        installLoadingFakes();
    }
    void TearDown() override {
        shutdownSystem();
        setAnmTextureDevice(nullptr);
        fs::remove_all(m_dir);
        SystemTest::TearDown();
    }

    void useArchive(const std::vector<datakit::ArchiveFile>& files) {
        const std::string path = (m_dir / "qx09.dat").string();
        std::string error;
        ASSERT_TRUE(datakit::writeArchive(path, files, &error)) << error;
        g_system.m_archivePath = path;
    }
    // The version marker and every system animation file but the missing ones.
    void useGoodArchive(bool versionMarker = true) {
        std::vector<datakit::ArchiveFile> files;
        if (versionMarker) {
            files.push_back({"qx09_0100b.ver", {'1'}});
        }
        for (const char* name :
             {"sig.anm", "ascii.anm", "ascii_960.anm", "ascii_1280.anm", "text.anm", "front.anm",
              "effect.anm", "bullet.anm", "trophy.anm"}) {
            if (g_missing.count(name) == 0) {
                const bool surfaces = g_textWithSurfaces && std::string(name) == "text.anm";
                files.push_back(
                    {name, surfaces ? textAnmWithSurfaces() : anmFile(g_entriesPerFile)});
            }
        }
        useArchive(files);
    }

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
    EXPECT_EQ(g_trace, "T+");
    for (int32_t slot : {ANM_SLOT_SIG, ANM_SLOT_ASCII, ANM_SLOT_TEXT, ANM_SLOT_FRONT,
                         ANM_SLOT_EFFECT, ANM_SLOT_BULLET}) {
        const AnmFileInf* file = anmFileBySlot(slot);
        ASSERT_NE(file, nullptr) << slot;
        EXPECT_TRUE(file->ready()) << slot;
    }
    ASSERT_NE(g_asciiInf.load(), nullptr);
    EXPECT_TRUE(g_asciiInf.load()->m_calcEntry->enabled());
    EXPECT_NE(g_effectManager, nullptr);
    // The logo and the icon are shown by the main thread as soon as their files are ready,
    // the logo before the title comes.
    EXPECT_NE(g_sigAtTitle, 0u);
    const AnmVmInf* icon = getVmById(g_asciiInf.load()->m_loadingIconId);
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->m_scriptIndex, 17);
    EXPECT_EQ(g_sceneReady, 1);
    EXPECT_FALSE(logHas("データ"));
    EXPECT_FALSE(logHas("文字の初期化"));
    ASSERT_NE(g_loadingScreen, nullptr);
    EXPECT_GT(g_loadingScreen->m_frameCount.load(), 0);
}

// Sound set-up that is still running when the loader comes to the volumes: the loader waits
// for it, so the configuration's volumes are the ones that stay, and both start-up threads
// end instead of waiting for the rest of the run.
TEST_F(LoadingTest, TheLoaderWaitsForSoundSetUpAndEndsItsThreads) {
    useGoodArchive();
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    g_config.m_musicVolume = 40;
    g_config.m_seVolume = 60;
    g_soundManager.m_threadWord = SOUND_THREADS_GO_ON;
    std::optional<ScopedLock> holdSound(std::in_place, LOCK_SOUND);
    ASSERT_TRUE(startSoundSetupThread(nullptr));
    ASSERT_EQ(registerSystemTasks(), 0);
    int32_t pass = 0;
    // The set-up cannot open the mixer while the lock is held; the loader must not get past
    // the sound settings meanwhile.
    for (int32_t i = 0; i < 300 && anmFileBySlot(ANM_SLOT_FRONT) == nullptr; ++i) {
        pass = runCalcTasks();
        (void)runDrawTasks();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    EXPECT_EQ(anmFileBySlot(ANM_SLOT_FRONT), nullptr);
    holdSound.reset();
    ASSERT_GT(runUntil(SCENE_TITLE, 5000, &pass), 0);
    EXPECT_NE(g_soundManager.m_mixerReady.load(), nullptr) << g_log.m_text;
    EXPECT_EQ(g_soundManager.m_musicVolume, 40);
    EXPECT_EQ(g_soundManager.m_seVolume, 60);
    EXPECT_EQ(g_soundManager.m_setupThread.m_handle, nullptr);
    EXPECT_EQ(g_soundManager.m_loaderThread.m_handle, nullptr);
}

struct FailureRow {
    const char* name;
    const char* missing; // a file that is not in the archive, or "ascii"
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
        g_missing = {r.missing};
        if (std::string(r.missing) == "ascii") {
            g_missing = {"ascii.anm", "ascii_960.anm", "ascii_1280.anm"};
        }
        useGoodArchive();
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
        const char* missing;
        const char* line;
    };
    const Row rows[] = {
        {"front.anm", "データが壊れています\r\n"},
        {"effect.anm", "エフェクトデータが見つかりません。データが壊れています\r\n"},
        {"bullet.anm", "エフェクトデータが見つかりません。データが壊れています\r\n"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.missing);
        resetLogForTest();
        resetSystemForTest();
        g_missing = {r.missing};
        useGoodArchive();
        g_taskLists.reset();
        g_taskLists = std::make_unique<TaskListInf>();
        g_trace.clear();
        ASSERT_EQ(registerSystemTasks(), 0);
        int32_t pass = 0;
        ASSERT_GT(runUntil(SCENE_TITLE, 5000, &pass), 0);
        EXPECT_EQ(g_system.m_currentScene, SCENE_TITLE);
        EXPECT_TRUE(logHas(r.line));
        EXPECT_EQ(g_trace, "T+");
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
    useGoodArchive(false);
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
    g_missing = {"text.anm"};
    useGoodArchive();
    ASSERT_EQ(registerSystemTasks(), 0);
    int32_t pass = 1;
    (void)runUntil(SCENE_LOADING, 100, &pass);
    ASSERT_NE(g_loadingScreen, nullptr);
    while (loadingScreenThreadRunning()) {
        (void)stepAnmSlots();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    (void)tickLoadingScreen(g_loadingScreen.get());
    EXPECT_EQ(g_nextScene.load(), SCENE_QUIT);
    ASSERT_NE(g_asciiInf.load(), nullptr);
    EXPECT_FALSE(g_asciiInf.load()->m_calcEntry->enabled());
}

TEST_F(LoadingTest, CloseDuringLoadingEndsOnceTheLoaderIsDone) {
    g_entriesPerFile = 20;
    useGoodArchive();
    ASSERT_EQ(registerSystemTasks(), 0);
    int32_t pass = 1;
    (void)runUntil(SCENE_LOADING, 100, &pass);
    ASSERT_TRUE(loadingScreenThreadRunning());
    g_runtimeFlags |= RUNTIME_CLOSE_REQUESTED;
    const int32_t frames = runUntil(SCENE_QUIT, 5000, &pass);
    ASSERT_GT(frames, 0);
    EXPECT_EQ(pass, 0);
    EXPECT_EQ(g_loadingScreen, nullptr);
    // The score data is saved and freed with the loading screen.
    EXPECT_EQ(g_scoreFile, nullptr);
}

TEST_F(LoadingTest, RestartWhileLoadingStopsTheLoaderWithoutHanging) {
    // A restart does not wait for the loader: the main thread keeps making its textures
    // until it has seen the stop request.
    g_entriesPerFile = 50;
    useGoodArchive();
    ASSERT_EQ(registerSystemTasks(), 0);
    int32_t pass = 1;
    (void)runUntil(SCENE_LOADING, 100, &pass);
    ASSERT_TRUE(loadingScreenThreadRunning());
    g_nextScene = SCENE_RESTART;
    EXPECT_EQ(runCalcTasks(), -1);
    EXPECT_EQ(g_loadingScreen, nullptr);
    EXPECT_EQ(g_trace.find("T+"), std::string::npos);
}

// A restart remakes the composite sprites: the boot after it starts them again, as the first
// boot did, so that the screen is not left blank.
TEST_F(LoadingTest, TheBootAfterARestartStartsTheNewCompositeSprites) {
    g_textWithSurfaces = true;
    g_window.g_screenSize = {640, 480};
    g_window.g_screenScale = 1.0f;
    useGoodArchive();
    for (int32_t boot = 0; boot < 2; ++boot) {
        SCOPED_TRACE(boot);
        ASSERT_EQ(registerSystemTasks(), 0);
        int32_t pass = 0;
        ASSERT_GT(runUntil(SCENE_TITLE, 5000, &pass), 0);
        ASSERT_TRUE(g_surfaceA.exists);
        const int32_t scripts[4] = {59, 65, 62, 68};
        for (int32_t i = 0; i < 4; ++i) {
            ASSERT_NE(g_compositeSprites[i], nullptr);
            EXPECT_EQ(g_compositeSprites[i]->m_scriptIndex, scripts[i]) << i;
        }
        // The restart, as the main routine runs it: the system's end, the surfaces released
        // with the device, new task lists.
        g_nextScene = SCENE_RESTART;
        ASSERT_EQ(runCalcTasks(), -1);
        shutdownSystem();
        releaseRenderTargets();
        g_taskLists = std::make_unique<TaskListInf>();
    }
}

// The music's attenuation: silent when the sound effects are off, else from the music volume.
TEST_F(LoadingTest, TheMusicAttenuationFollowsTheEffectVolumeAndThenTheMusicVolume) {
    struct Row {
        uint8_t seVolume;
        uint8_t musicVolume;
        int32_t attenuation;
    };
    const Row rows[] = {{0, 50, -10000}, {100, 0, -5000}, {60, 50, -313}, {0, 0, -10000}};
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    useGoodArchive();
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << int{r.seVolume} << " " << int{r.musicVolume});
        resetSoundForTest();
        g_config.m_seVolume = r.seVolume;
        g_config.m_musicVolume = r.musicVolume;
        g_system.m_musicAttenuation = 1;
        ASSERT_TRUE(startSoundSetupThread(nullptr));
        ASSERT_EQ(registerSystemTasks(), 0);
        int32_t pass = 0;
        ASSERT_GT(runUntil(SCENE_TITLE, 5000, &pass), 0);
        ASSERT_NE(g_soundManager.m_mixerReady.load(), nullptr) << g_log.m_text;
        EXPECT_EQ(g_system.m_musicAttenuation, r.attenuation);
        shutdownSystem();
        g_taskLists = std::make_unique<TaskListInf>();
    }
}

TEST(MusicAttenuation, FollowsTheMusicVolumeInsideItsRange) {
    struct Row {
        int32_t volume;
        int32_t attenuation;
    };
    const Row rows[] = {{100, 0}, {50, -313}, {0, -5000}, {80, -8}, {150, 0}, {-5, -5000}};
    for (const Row& r : rows) {
        EXPECT_EQ(musicAttenuation(r.volume), r.attenuation) << r.volume;
    }
}

} // namespace
