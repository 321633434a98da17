// The help screen on scripted input: its files loaded on the worker thread, the page list,
// paging at the ends, leaving, and pages or a help.anm that cannot be read.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "anm/anm_file.h"
#include "anm/anm_manager.h"
#include "core/app/tasks.h"
#include "core/app/thread.h"
#include "core/input/input.h"
#include "core/log/log.h"
#include "core/sound/sound.h"
#include "datakit/anm_asm.h"
#include "game/help/help.h"
#include "game/sound_requests.h"
#include "map_archive.h"
#include "platform/image/image.h"
#include "platform/os/os.h"

namespace {

// A page texture of 64 x 64 and the ten scripts: each waits; 1 deletes it, 7 and 8 too (the
// page slides away).
std::vector<uint8_t> helpAnm() {
    std::string text = "entry\n size 64 64\n format 1\n name @\n sprite 0 0 64 64\n";
    text += "script 0 10 1\n 0 sprite 0\n 0 wait\n 0 label 1\n 0 label 7\n 0 label 8\n";
    text += " 0 delete\n 0 end\n";
    std::vector<uint8_t> anm;
    std::string error;
    EXPECT_TRUE(datakit::assembleAnm(text, ".", &anm, &error)) << error;
    return anm;
}

// A page of one colour (RGBA).
std::vector<uint8_t> page(uint32_t w, uint32_t h, uint32_t rgba) {
    img::Image im = img::makeImage(w, h);
    for (size_t i = 0; i < im.rgba.size(); i += 4) {
        im.rgba[i] = static_cast<uint8_t>(rgba >> 24);
        im.rgba[i + 1] = static_cast<uint8_t>(rgba >> 16);
        im.rgba[i + 2] = static_cast<uint8_t>(rgba >> 8);
        im.rgba[i + 3] = static_cast<uint8_t>(rgba);
    }
    return img::encodePng(im);
}

// Each page its own colour, alpha included.
constexpr uint32_t pageColour(int32_t n) {
    return 0x10203000u | static_cast<uint32_t>(n) << 4 | 0xfu;
}

class HelpTest : public testing::Test {
protected:
    void SetUp() override {
        resetLogForTest();
        resetSoundForTest();
        g_inputState = {};
        g_locksEnabled = true;
        g_taskLists = std::make_unique<TaskListInf>();
        ASSERT_NE(createAnmManager(), nullptr);
        setArchiveSource(&m_archive);
        m_archive.m_files["help.anm"] = helpAnm();
        for (int32_t n = 1; n <= kHelpPageCount; ++n) {
            char name[16];
            std::snprintf(name, sizeof name, "help_%.2d.png", n);
            m_archive.m_files[name] = page(32, 32, pageColour(n));
        }
    }
    void TearDown() override {
        refuseThreadStartsForTest(false);
        HelpInf::destroy();
        destroyAnmManager();
        setArchiveSource(nullptr);
        shutdownTaskLists();
        resetSoundForTest();
        g_inputState = {};
        g_locksEnabled = false;
    }

    // Opens the screen as its owners do and runs frames until its tasks are enabled.
    HelpInf* open(float baseX = kHelpBaseXPause) {
        HelpInf* h = HelpInf::create();
        h->m_helpBaseX = baseX;
        for (int32_t i = 0; i < 5000 && !taskEnabled(h->m_calcTask) && h->m_helpDone == 0; ++i) {
            frame();
            os::sleepMs(1);
        }
        return h;
    }
    void frame(uint32_t pressed = 0) {
        g_inputState.m_pressed = pressed;
        g_inputState.m_current = pressed;
        g_inputState.m_repeat = 0;
        if (g_helpInf != nullptr && taskEnabled(g_helpInf->m_calcTask)) {
            (void)HelpInf::calc(g_helpInf.get());
        }
        (void)updateUiVms(g_anmManager.get());
        (void)stepAnmSlots();
        takeSoundRequests(sounds);
    }
    void idle(int32_t n) {
        for (int32_t i = 0; i < n; ++i) {
            frame();
        }
    }
    int32_t subState() const { return g_helpInf->m_helpSubState.load(); }
    // Frames until the sub-state is reached and its 20-frame gate has passed.
    void reach(int32_t sub) {
        // The worker reads pages meanwhile.
        for (int32_t i = 0; i < 5000 && subState() != sub; ++i) {
            frame();
            os::sleepMs(1);
        }
        ASSERT_EQ(subState(), sub);
        idle(std::max(20 - g_helpInf->m_timer.cur, 0));
    }
    // The page's first texel as RGBA.
    uint32_t pageTexel() const {
        const AnmTexels& t = g_helpInf->m_helpAnm->m_textures[0].m_texels;
        const img::Image im = anmTexelsToImage(t);
        return static_cast<uint32_t>(im.rgba[0]) << 24 | static_cast<uint32_t>(im.rgba[1]) << 16 |
               static_cast<uint32_t>(im.rgba[2]) << 8 | im.rgba[3];
    }
    bool heard(int32_t id) const {
        return std::find(sounds.begin(), sounds.end(), id) != sounds.end();
    }

    MapArchive m_archive;
    std::vector<int32_t> sounds;
};

TEST_F(HelpTest, AChosenPageIsDecodedIntoTheTextureAndShown) {
    HelpInf* h = open();
    ASSERT_TRUE(taskEnabled(h->m_calcTask)) << g_log.m_text;
    reach(HELP_CHOOSE);
    for (int32_t i = 0; i < kHelpPageCount; ++i) {
        AnmVmInf* row = getVmById(h->m_helpVms[i]);
        ASSERT_NE(row, nullptr) << i;
        EXPECT_EQ(row->m_basePos.x, kHelpBaseXPause);
    }
    frame(INPUT_DOWN);
    frame(INPUT_DOWN);
    EXPECT_TRUE(heard(seNumber(SeId::Move)));
    frame(INPUT_SHOT);
    EXPECT_TRUE(heard(seNumber(SeId::Confirm)));
    EXPECT_STREQ(h->m_pageFileName, "help_03.png");
    reach(HELP_PAGE_SHOWN);
    EXPECT_NE(getVmById(h->m_helpVms[kHelpPageScript]), nullptr);
    EXPECT_EQ(pageTexel(), pageColour(3));
    // Back to the list, which is built again around the same page.
    frame(INPUT_BOMB);
    EXPECT_TRUE(heard(seNumber(SeId::Cancel)));
    EXPECT_EQ(subState(), HELP_CHOOSE);
    EXPECT_EQ(h->m_helpCursor.m_cursor, 2);
    EXPECT_NE(getVmById(h->m_helpVms[0]), nullptr);
}

struct FlipCase {
    const char* name;
    int32_t page;
    uint32_t key;
    int32_t after;
};

class HelpFlip : public HelpTest, public testing::WithParamInterface<FlipCase> {};

TEST_P(HelpFlip, PagesTurnOnlyWithinTheNine) {
    const FlipCase& c = GetParam();
    HelpInf* h = open();
    reach(HELP_CHOOSE);
    h->m_helpCursor.m_cursor = c.page;
    frame(INPUT_SHOT);
    reach(HELP_PAGE_SHOWN);
    frame(c.key);
    EXPECT_EQ(h->m_helpCursor.m_cursor, c.after);
    if (c.after == c.page) {
        EXPECT_EQ(subState(), HELP_PAGE_SHOWN);
        return;
    }
    EXPECT_EQ(subState(), HELP_PAGE_FLIP);
    reach(HELP_PAGE_SHOWN);
    char name[24];
    std::snprintf(name, sizeof name, "help_%.2d.png", c.after + 1);
    EXPECT_STREQ(h->m_pageFileName, name);
}

INSTANTIATE_TEST_SUITE_P(Ends, HelpFlip,
                         testing::Values(FlipCase{"DownOnTheLastPage", 8, INPUT_DOWN, 8},
                                         FlipCase{"UpOnTheFirstPage", 0, INPUT_UP, 0},
                                         FlipCase{"DownOnPageThree", 2, INPUT_DOWN, 3},
                                         FlipCase{"UpOnPageSix", 5, INPUT_UP, 4}),
                         [](const testing::TestParamInfo<FlipCase>& info) {
                             return info.param.name;
                         });

TEST_F(HelpTest, CancelInTheListLeavesThirtyFramesLater) {
    HelpInf* h = open();
    reach(HELP_CHOOSE);
    frame(INPUT_BOMB);
    EXPECT_EQ(h->m_state, HELP_LEAVING);
    idle(29);
    EXPECT_EQ(h->m_helpDone.load(), 0);
    frame();
    EXPECT_EQ(h->m_helpDone.load(), 1);
}

// A missing page and one that is no image show an empty page; the list still works.
TEST_F(HelpTest, APageThatCannotBeReadShowsEmpty) {
    m_archive.m_files.erase("help_01.png");
    m_archive.m_files["help_02.png"] = {0x89, 'P', 'N', 'G', 1, 2, 3};
    HelpInf* h = open();
    for (int32_t pageNumber : {0, 1}) {
        reach(HELP_CHOOSE);
        h->m_helpCursor.m_cursor = pageNumber;
        frame(INPUT_SHOT);
        reach(HELP_PAGE_SHOWN);
        EXPECT_EQ(pageTexel(), 0u) << pageNumber;
        frame(INPUT_BOMB);
    }
    EXPECT_EQ(subState(), HELP_CHOOSE);
}

TEST_F(HelpTest, APageLargerThanTheTextureIsCut) {
    HelpInf* h = open();
    ASSERT_NE(h->m_helpAnm, nullptr);
    const std::vector<uint8_t> big = page(100, 80, 0x336699ffu);
    ASSERT_TRUE(fillHelpPage(h->m_helpAnm, big));
    const AnmTexels& t = h->m_helpAnm->m_textures[0].m_texels;
    EXPECT_EQ(t.width, 64u);
    EXPECT_EQ(t.height, 64u);
    EXPECT_EQ(t.bytes.size(), size_t{64} * 64 * t.bytesPerTexel());
    EXPECT_EQ(pageTexel(), 0x336699ffu);
}

TEST_F(HelpTest, WithoutHelpAnmTheScreenIsDoneAtOnce) {
    m_archive.m_files.erase("help.anm");
    HelpInf* h = open();
    EXPECT_FALSE(taskEnabled(h->m_calcTask));
    EXPECT_EQ(h->m_helpDone.load(), 1);
    EXPECT_NE(std::string(g_log.m_text).find("画面構成データが見つかりません"), std::string::npos);
}

// A worker thread the system will not start: the screen ends at once when it is the one that
// loads help.anm; a page is read on the main thread instead.
TEST_F(HelpTest, WithoutAWorkerThreadTheScreenEndsOrItsPageIsReadHere) {
    refuseThreadStartsForTest(true);
    HelpInf* h = HelpInf::create();
    EXPECT_EQ(h->m_helpDone.load(), 1);
    EXPECT_FALSE(taskEnabled(h->m_calcTask));
    EXPECT_NE(std::string(g_log.m_text).find("loader could not be started"), std::string::npos);
    HelpInf::destroy();
    refuseThreadStartsForTest(false);
    h = open();
    reach(HELP_CHOOSE);
    refuseThreadStartsForTest(true);
    h->m_helpCursor.m_cursor = 4;
    frame(INPUT_SHOT);
    EXPECT_EQ(subState(), HELP_PAGE_LOADED);
    reach(HELP_PAGE_SHOWN);
    EXPECT_EQ(pageTexel(), pageColour(5));
}

// Destroyed while the worker still loads help.anm or a page: it is waited for.
TEST_F(HelpTest, DestroyingWhileLoadingWaitsForTheWorker) {
    (void)HelpInf::create();
    HelpInf::destroy();
    EXPECT_EQ(g_helpInf, nullptr);
    (void)open();
    reach(HELP_CHOOSE);
    frame(INPUT_SHOT);
    HelpInf::destroy();
    EXPECT_EQ(g_helpInf, nullptr);
    idle(3);
    EXPECT_EQ(anmFileBySlot(ANM_SLOT_HELP), nullptr);
}

} // namespace
