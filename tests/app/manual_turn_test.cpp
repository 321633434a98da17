// The manual's page turn in the game without a window: the loading screen, the title and its
// manual from the built sample data, the keys from the input script, each frame the frame
// loop's own step. Every frame of a turn draws one page: the one turned away until the next
// one is made.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "anm/anm_file.h"
#include "anm/anm_texture.h"
#include "core/files/config.h"
#include "core/input/input.h"
#include "core/input/input_script.h"
#include "front/title.h"
#include "game/help/help.h"
#include "game/scorefile.h"
#include "platform/gfx/headless.h"
#include "platform/os/os.h"
#include "system_fixture.h"

namespace {

namespace fs = std::filesystem;

double g_now = 100.0;
double fakeNow() {
    return g_now;
}
// The loaders run on their own threads meanwhile.
void realSleep(uint32_t ms) {
    os::sleepMs(ms);
}

class ManualTurn : public systest::SystemTest {
protected:
    void SetUp() override {
        SystemTest::SetUp();
        m_dir = fs::temp_directory_path() / ("qx_manual_turn_" + std::to_string(::getpid()));
        fs::create_directories(m_dir);
        m_script = m_dir / "script";
        std::ofstream(m_script).flush();
        setenv("QX_INPUT_SCRIPT", m_script.c_str(), 1);
        resetInputScriptForTest();
        resetInputForTest();
        g_window.g_userDir = m_dir.string() + "/";
        g_system.m_archivePath = std::string(QX_BUILD_DIR) + "/qx09.dat";
        g_config.m_screenMode = 3;
        setCurrentScreenMode(3);
        g_frameClock.now = fakeNow;
        g_frameClock.sleepMs = realSleep;
        ASSERT_EQ(createMainWindow(), 0);
        ASSERT_EQ(initDirect3D(), 0);
        ASSERT_EQ(registerSystemTasks(), 0);
        g_window.g_frameSkipCounter = 0;
        g_window.m_nextTick = g_now;
        g_window.m_lastMeasured = g_now;
    }
    void TearDown() override {
        shutdownSystem();
        releaseRenderTargets();
        g_d3dDevice.reset();
        win::destroyMainWindow();
        g_scoreFile.reset();
        setScoreFileFolder("");
        resetTitleForTest();
        unsetenv("QX_INPUT_SCRIPT");
        resetInputScriptForTest();
        resetInputForTest();
        resetConfigForTest();
        SystemTest::TearDown();
        std::error_code ec;
        fs::remove_all(m_dir, ec);
    }

    // The last line's keys stay held until more lines come: every batch ends with none held.
    void keys(const std::string& lines) {
        std::ofstream(m_script, std::ios::app) << lines << "1\n";
    }

    // One tick of the frame loop and its drawing; false once the program would end.
    bool tick() {
        g_now += kTickSeconds;
        const bool on = runFrameTimed(&g_window) == FrameResult::GoOn;
        os::sleepMs(1);
        return on;
    }
    // Ticks until the condition holds; the bound only ends a hang, however slow the loaders.
    ::testing::AssertionResult tickUntil(const std::function<bool()>& done, const char* what) {
        for (int32_t i = 0; i < 100000; ++i) {
            if (done()) {
                return ::testing::AssertionSuccess();
            }
            if (!tick()) {
                break;
            }
        }
        return ::testing::AssertionFailure() << "never " << what << "\n"
                                             << std::string(g_log.m_text, g_log.length());
    }

    // The page quads the last frame drew: from the page texture, not transparent.
    static int32_t pagesDrawn() {
        AnmFileInf* help = anmFileBySlot(ANM_SLOT_HELP);
        if (help == nullptr || help->m_entryCount <= 0 ||
            help->m_textures[0].m_texture == nullptr) {
            return 0;
        }
        const gfx::Texture* page = help->m_textures[0].m_texture->gfxTexture();
        const auto* device = static_cast<const gfx::HeadlessDevice*>(g_d3dDevice.get());
        int32_t quads = 0;
        for (const gfx::RecordedDraw& d : device->draws()) {
            const uint32_t n = d.vertexCount();
            if (d.texture != page || d.type != gfx::PrimitiveType::TriangleList ||
                d.vertices.size() < size_t{n} * d.stride) {
                continue;
            }
            for (uint32_t q = 0; q + 6 <= n; q += 6) {
                quads += (d.vertexWord(q, 4) >> 24) != 0 ? 1 : 0;
            }
        }
        return quads;
    }

    fs::path m_dir;
    fs::path m_script;
};

HelpInf* help() {
    return g_helpInf.get();
}
bool at(int32_t subState) {
    return help() != nullptr && help()->m_helpSubState == subState;
}
const AnmVmInf* pageVm() {
    return help() != nullptr ? getVmById(help()->m_helpVms[kHelpPageScript]) : nullptr;
}

TEST_F(ManualTurn, EveryFrameOfAPageTurnDrawsOnePage) {
    ASSERT_TRUE(tickUntil([] { return g_titleInf != nullptr && g_titleInf->m_loaded; },
                          "the title loaded"));
    // Esc puts the menu's cursor on Quit, up on the manual, Z opens it.
    keys("240\n6 esc\n60\n6 up\n60\n6 z\n");
    ASSERT_TRUE(tickUntil([] { return at(HELP_CHOOSE) && help()->m_timer.cur >= 30; },
                          "the manual's list taking keys"));
    EXPECT_EQ(g_titleInf->m_state, TITLE_MANUAL);
    keys("6 z\n");
    ASSERT_TRUE(tickUntil(
        [] {
            return at(HELP_PAGE_SHOWN) && help()->m_timer.cur >= 30 && pageVm() != nullptr &&
                   pageVm()->m_colour1.a == 255;
        },
        "the first page shown"));
    ASSERT_EQ(pagesDrawn(), 1);

    // Down to the second page, then up to the first again: from the tick that takes the key
    // until the next page has come in whole.
    for (const auto& [key, page] : {std::pair{"down", 1}, std::pair{"up", 0}}) {
        SCOPED_TRACE(key);
        ASSERT_TRUE(tickUntil([] { return at(HELP_PAGE_SHOWN) && help()->m_timer.cur >= 30; },
                              "the page taking keys"));
        keys(std::string("6 ") + key + "\n");
        ASSERT_TRUE(tickUntil([] { return at(HELP_PAGE_FLIP); }, "the turn"));
        std::vector<int32_t> drawn{pagesDrawn()};
        while (!(at(HELP_PAGE_SHOWN) && pageVm() != nullptr && pageVm()->m_colour1.a == 255)) {
            ASSERT_LT(drawn.size(), 6000u) << "the next page never came in";
            ASSERT_TRUE(tick());
            drawn.push_back(pagesDrawn());
        }
        EXPECT_EQ(help()->m_helpCursor.m_cursor, page);
        // The turn waits 20 frames before it reads the next page, then fades it in.
        EXPECT_GE(drawn.size(), 30u);
        std::string wrong;
        for (size_t f = 0; f < drawn.size(); ++f) {
            if (drawn[f] != 1) {
                wrong += " " + std::to_string(f) + ":" + std::to_string(drawn[f]);
            }
        }
        EXPECT_EQ(wrong, "") << "frames of the turn that drew other than one page (frame:pages)";
    }
}

} // namespace
