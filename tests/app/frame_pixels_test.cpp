// Whole frames of the built sample data drawn by the OpenGL device, twice in one run: once with
// every clear made and every texture filtered as the drawing stages ask and once the device's
// usual way. The title, the stage with its playfield and side panel, a shake, a fade and the
// pause's still picture must come out the same to the last bit.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "anm/anm_camera.h"
#include "anm/anm_manager.h"
#include "anm/anm_system.h"
#include "anm/ascii.h"
#include "anm/draw_stages.h"
#include "anm/effect.h"
#include "anm/fade.h"
#include "app/app.h"
#include "app/frame_loop.h"
#include "core/app/system.h"
#include "core/app/tasks.h"
#include "core/app/thread.h"
#include "core/app/window.h"
#include "core/files/config.h"
#include "core/input/input.h"
#include "core/maths/rng.h"
#include "front/title.h"
#include "game/anm_slot_load.h"
#include "game/gamestate.h"
#include "game/headless_game.h"
#include "game/pause/pause_menu.h"
#include "game/replay/headless_run.h"
#include "game/scene/game_scene.h"
#include "game/scorefile.h"
#include "platform/gfx/gl_device.h"
#include "platform/os/os.h"
#include "platform/window/window.h"

namespace {

namespace fs = std::filesystem;

struct Screen {
    int32_t width;
    int32_t height;
    float scale;
    uint8_t screenMode;
    const char* ascii;
};

// One frame read back from the back buffer, with what it shows.
struct Shot {
    std::string moment;
    std::vector<uint32_t> pixels;
};

// Shoots now and then, sways, slows and bombs once.
uint32_t play(int32_t frame) {
    uint32_t word = (frame / 40) % 3 != 2 ? INPUT_SHOT : 0u;
    word |= (frame / 23) % 2 == 0 ? INPUT_LEFT : INPUT_RIGHT;
    if ((frame / 150) % 2 == 1) {
        word |= INPUT_SLOW;
    }
    if (frame == 230) {
        word |= INPUT_BOMB;
    }
    return word;
}

class FramePixels : public ::testing::TestWithParam<Screen> {
protected:
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr) {
            GTEST_SKIP() << "no display";
        }
        // A display that is named but refuses the tests is a failure, never a pass.
        ASSERT_TRUE(win::initVideo(false)) << "the display refuses the tests";
        win::WindowDesc desc;
        desc.title = "frame pixels";
        desc.width = GetParam().width;
        desc.height = GetParam().height;
        ASSERT_TRUE(win::createMainWindow(desc));
        m_folder = fs::temp_directory_path() / ("qx09_frame_pixels_" + std::to_string(::getpid()));
    }
    void TearDown() override {
        win::shutdownVideo();
        std::error_code ec;
        fs::remove_all(m_folder, ec);
    }

    void shoot(const char* moment) {
        gfx::PixelImage image;
        ASSERT_TRUE(g_d3dDevice->readTarget(nullptr, &image));
        Shot shot{moment, std::vector<uint32_t>(size_t{image.width} * image.height)};
        for (uint32_t y = 0; y < image.height; ++y) {
            std::memcpy(&shot.pixels[size_t{y} * image.width],
                        image.pixels.get() + size_t{y} * image.pitch, size_t{image.width} * 4);
        }
        m_shots.push_back(std::move(shot));
    }

    // The system's part of the start-up that the frames draw through (the headless run has
    // made the effects): the text overlay, the side panel's file, both surfaces and the
    // composite sprites.
    void startSystem() {
        const Screen& s = GetParam();
        g_window.g_screenSize = {s.width, s.height};
        g_window.g_screenScale = s.scale;
        g_config.m_screenMode = s.screenMode;
        setDefaultRenderStates();
        initCameras();
        for (const auto& [slot, name] : {std::pair{ANM_SLOT_TEXT, "text.anm"},
                                         {ANM_SLOT_ASCII, s.ascii},
                                         {ANM_SLOT_FRONT, "front.anm"}}) {
            ASSERT_TRUE(loadAnmSlotReady(slot, name)) << name;
        }
        ASSERT_NE(createAscii(), nullptr);
        enableAsciiTasks(g_asciiInf);
        for (BlankVmPtr& vm : g_compositeSprites) {
            vm = newBlankVm();
        }
        registerDrawStages(g_system.m_drawEntries);
        setupRenderTargets();
        ASSERT_TRUE(g_surfaceA.exists);
        rngSeed(&g_gameRng, 0x1234);
        rngSeed(&g_effectRng, 0x4321);
    }

    void stopSystem() {
        for (TaskEntryInf& entry : g_system.m_drawEntries) {
            removeTaskEntry(g_taskLists.get(), &entry);
        }
        destroyAscii(g_asciiInf);
        for (BlankVmPtr& vm : g_compositeSprites) {
            vm.reset();
        }
        resetDrawStagesForTest();
    }

    // The title once its files are loaded, idle: its pictures come in over the first frames.
    void title() {
        setScoreFileFolder(m_folder.string());
        auto score = std::make_unique<ScoreFileInf>();
        score->loadScoreFile();
        g_scoreFile = std::move(score);
        TitleInf* t = createTitle();
        for (int32_t i = 0; i < 5000 && !t->m_loaded; ++i) {
            (void)stepAnmSlots();
            os::sleepMs(1);
        }
        stopThread(&t->m_thread);
        ASSERT_TRUE(t->m_loaded);
        for (int32_t f = 1; f <= 90; ++f) {
            storeInputWord(0);
            (void)runCalcTasks();
            drawFrame();
            if (f == 4 || f == 90) {
                shoot(f == 4 ? "title coming in" : "title");
            }
        }
        destroyTitle();
        g_scoreFile.reset();
    }

    // Stage 1 played from its first frame: the stage's fade-in, the playfield under fire, a
    // bomb, a shake of the whole picture, a fade to white and the pause menu over its still.
    void stage() {
        g_gameState.m_run.m_stage = 1;
        g_gameState.setPlayMode(PLAY_KIND_NORMAL);
        ASSERT_TRUE(startHeadlessGame(0));
        for (int32_t f = 0; f < 420; ++f) {
            if (f == 300) {
                (void)createFade(FADE_SHAKE, 30, 6, 2, 0, 0);
            }
            if (f == 320) {
                (void)createFade(FADE_OUT_FULL_SCREEN, 30, 0xffffff, 0, 0, 84);
            }
            const uint32_t input = f == 380 ? INPUT_PAUSE : f > 380 ? 0u : play(f);
            ASSERT_TRUE(runHeadlessFrame(input)) << "frame " << f;
            drawFrame();
            switch (f) {
            case 10:
                shoot("stage coming in");
                break;
            case 200:
                shoot("playfield and panel");
                break;
            case 240:
                shoot("bomb");
                break;
            case 310:
                shoot("shake");
                break;
            case 335:
                shoot("fade");
                break;
            case 419:
                shoot("pause over its still");
                break;
            default:
                break;
            }
        }
        ASSERT_NE(g_pauseMenu, nullptr);
        stopHeadlessGame();
    }

    std::vector<Shot> drawRun(bool drawnAsAsked) {
        m_shots.clear();
        // The device's cached states too, as at program start.
        resetWindowForTest();
        resetForHeadlessGame();
        resetTitleForTest();
        fs::remove_all(m_folder);
        fs::create_directories(m_folder / "replay");
        gfx::PresentParams params;
        params.backBufferWidth = static_cast<uint32_t>(GetParam().width);
        params.backBufferHeight = static_cast<uint32_t>(GetParam().height);
        params.interval = gfx::PresentInterval::Immediate;
        std::unique_ptr<gfx::Device> device = gfx::createDevice(gfx::Backend::OpenGL, params);
        EXPECT_NE(device, nullptr);
        if (device == nullptr) {
            return {};
        }
        gfx::makeDrawnAsAsked(device.get(), drawnAsAsked);
        const std::string archive = os::exeFolder() + "/qx09.dat";
        EXPECT_TRUE(beginHeadlessRun(archive.c_str(), m_folder.string().c_str(), std::move(device)))
            << std::string(g_log.m_text, g_log.length());
        startSystem();
        if (!testing::Test::HasFatalFailure()) {
            title();
        }
        if (!testing::Test::HasFatalFailure()) {
            stage();
        }
        stopSystem();
        endHeadlessRun();
        resetReplayForTest();
        resetSystemForTest();
        resetTitleForTest();
        return std::move(m_shots);
    }

    fs::path m_folder;
    std::vector<Shot> m_shots;
};

TEST_P(FramePixels, EveryMomentIsTheSameDrawnAsAsked) {
    const std::vector<Shot> asked = drawRun(true);
    ASSERT_FALSE(HasFatalFailure());
    const std::vector<Shot> usual = drawRun(false);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(asked.size(), 8u);
    ASSERT_EQ(usual.size(), asked.size());
    const auto width = static_cast<size_t>(GetParam().width);
    for (size_t i = 0; i < asked.size(); ++i) {
        SCOPED_TRACE(asked[i].moment);
        // The moments show different pictures, or the comparison proves little.
        if (i > 0) {
            EXPECT_TRUE(asked[i].pixels != asked[i - 1].pixels) << "as the moment before";
        }
        size_t differ = 0;
        size_t first = 0;
        for (size_t p = 0; p < asked[i].pixels.size(); ++p) {
            if (asked[i].pixels[p] != usual[i].pixels[p] && differ++ == 0) {
                first = p;
            }
        }
        EXPECT_EQ(differ, 0u) << "first at " << first % width << "," << first / width << ": "
                              << std::hex << asked[i].pixels[first] << " against "
                              << usual[i].pixels[first];
    }
}

INSTANTIATE_TEST_SUITE_P(Screens, FramePixels,
                         ::testing::Values(Screen{640, 480, 1.0f, 0, "ascii.anm"},
                                           Screen{1280, 960, 2.0f, 2, "ascii_1280.anm"}),
                         [](const auto& info) {
                             return std::to_string(info.param.width) + "x" +
                                    std::to_string(info.param.height);
                         });

} // namespace
