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

} // namespace
