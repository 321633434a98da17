#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/window/window.h"

namespace {

TEST(MainWindow, HeadlessWindowKeepsItsSizeAndPositionAndDeliversCloseRequests) {
    ASSERT_TRUE(win::initVideo(true));
    win::WindowDesc desc;
    desc.width = 960;
    desc.height = 720;
    desc.x = 40;
    desc.y = 30;
    ASSERT_TRUE(win::createMainWindow(desc));
    int32_t w = 0, h = 0, x = 0, y = 0;
    win::drawableSize(&w, &h);
    EXPECT_EQ(w, 960);
    EXPECT_EQ(h, 720);
    ASSERT_TRUE(win::windowPosition(&x, &y));
    EXPECT_EQ(x, 40);
    EXPECT_EQ(y, 30);
    EXPECT_EQ(win::displayRefreshRate(), 0);
    EXPECT_FALSE(win::isShiftHeld());

    win::Event e;
    EXPECT_FALSE(win::pollEvent(&e));
    win::requestClose();
    ASSERT_TRUE(win::pollEvent(&e));
    EXPECT_EQ(e.type, win::EventType::Close);
    EXPECT_FALSE(win::pollEvent(&e));
    win::shutdownVideo();
    EXPECT_FALSE(win::hasMainWindow());
}

TEST(MainWindow, RealWindowHasTheExactClientAreaInEitherMode) {
    if (std::getenv("DISPLAY") == nullptr || !win::initVideo(false)) {
        GTEST_SKIP() << "no display";
    }
    win::WindowDesc desc;
    desc.title = "window test";
    desc.width = 640;
    desc.height = 480;
    ASSERT_TRUE(win::createMainWindow(desc));
    int32_t w = 0, h = 0;
    win::drawableSize(&w, &h);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 480);
    win::setFullscreenMode(640, 480);
    win::setWindowedMode(win::kPositionUndefined, win::kPositionUndefined, 960, 720);
    win::drawableSize(&w, &h);
    EXPECT_EQ(w, 960);
    EXPECT_EQ(h, 720);
    win::shutdownVideo();
}

TEST(MainWindow, SavedPositionIsUsedOnlyWhenTheWholeWindowFitsOnTheDisplay) {
    struct Row {
        win::DisplayArea display;
        int32_t x, y, width, height;
        bool fits;
    };
    const win::DisplayArea vga{0, 0, 640, 480};
    const win::DisplayArea right{1920, 0, 1280, 1024};
    const Row rows[] = {
        {vga, 0, 0, 640, 480, true},               // exactly the display
        {vga, 100, 50, 640, 480, false},           // the top-left corner alone is on it
        {vga, 0, 0, 1280, 960, false},             // larger than the display
        {vga, -1, 0, 320, 240, false},             // one pixel off the left edge
        {vga, 320, 240, 320, 240, true},           // touching the bottom-right corner
        {vga, 320, 241, 320, 240, false},          // one pixel below it
        {right, 1920, 0, 1280, 960, true},         // on a display right of the first
        {right, 100, 0, 640, 480, false},          // on the first display's area, not this one
        {vga, INT32_MAX - 10, 0, 640, 480, false}, // no overflow at the far edge
        {vga, 10, 10, 0, 0, false},                // an empty window
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.x << "," << r.y << " " << r.width << "x" << r.height);
        EXPECT_EQ(win::windowFitsOn(r.display, r.x, r.y, r.width, r.height), r.fits);
    }
}

} // namespace
