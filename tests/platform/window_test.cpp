#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/window/error_box.h"
#include "platform/window/window.h"

// After the layer's header: Xlib's macros would rename its enumerators.
#include <X11/Xlib.h>
#include <dlfcn.h>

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
    if (std::getenv("DISPLAY") == nullptr) {
        GTEST_SKIP() << "no display";
    }
    // A display that is named but refuses the tests is a failure, never a pass.
    ASSERT_TRUE(win::initVideo(false)) << "the display refuses the tests";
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

// The GL driver asks a window's size through the program's exported XGetGeometry and trusts
// the answer even when the call failed: a window destroyed from outside must still give the
// last size it had, never whatever the caller's variables held.
TEST(MainWindow, GeometryOfAWindowDestroyedFromOutsideIsItsLastSize) {
    if (std::getenv("DISPLAY") == nullptr) {
        GTEST_SKIP() << "no display";
    }
    void* x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(x11, nullptr);
    auto open = reinterpret_cast<decltype(&XOpenDisplay)>(dlsym(x11, "XOpenDisplay"));
    auto close = reinterpret_cast<decltype(&XCloseDisplay)>(dlsym(x11, "XCloseDisplay"));
    auto create =
        reinterpret_cast<decltype(&XCreateSimpleWindow)>(dlsym(x11, "XCreateSimpleWindow"));
    auto destroy = reinterpret_cast<decltype(&XDestroyWindow)>(dlsym(x11, "XDestroyWindow"));
    auto sync = reinterpret_cast<decltype(&XSync)>(dlsym(x11, "XSync"));
    auto onError = reinterpret_cast<decltype(&XSetErrorHandler)>(dlsym(x11, "XSetErrorHandler"));
    // Looked up as the driver finds it: in the program's global scope, not in the library.
    auto geometry = reinterpret_cast<decltype(&XGetGeometry)>(dlsym(RTLD_DEFAULT, "XGetGeometry"));
    ASSERT_NE(geometry, nullptr) << "the program does not export XGetGeometry";
    Display* display = open(nullptr);
    if (display == nullptr) {
        dlclose(x11);
        FAIL() << "the display refuses the tests";
    }
    auto previous = onError([](Display*, XErrorEvent*) { return 0; });
    const Window window = create(display, DefaultRootWindow(display), 10, 20, 320, 200, 0, 0, 0);
    Window root = 0;
    int x = -1, y = -1;
    unsigned width = 0, height = 0, border = 9, depth = 0;
    ASSERT_NE(geometry(display, window, &root, &x, &y, &width, &height, &border, &depth), 0);
    EXPECT_EQ(width, 320u);
    EXPECT_EQ(height, 200u);

    // Destroyed by another client: the call fails, and its answer is still the last one.
    Display* other = open(nullptr);
    ASSERT_NE(other, nullptr);
    destroy(other, window);
    sync(other, False);
    close(other);
    Window lostRoot = 0xdead;
    int lx = 0x5a5a5a5a, ly = 0x5a5a5a5a;
    unsigned lw = 0xa5a5a5a5, lh = 0xa5a5a5a5, lb = 0xa5a5a5a5, ld = 0xa5a5a5a5;
    EXPECT_EQ(geometry(display, window, &lostRoot, &lx, &ly, &lw, &lh, &lb, &ld), 0);
    EXPECT_EQ(lostRoot, root);
    EXPECT_EQ(lx, x);
    EXPECT_EQ(ly, y);
    EXPECT_EQ(lw, 320u);
    EXPECT_EQ(lh, 200u);
    EXPECT_EQ(lb, border);
    EXPECT_EQ(ld, depth);
    onError(previous);
    close(display);
    dlclose(x11);
}

// The box shows the log's lines as written: split at either line end, a long line broken
// before the character that would cross the width, never inside a multi-byte character.
TEST(ErrorBox, LinesSplitAtLineEndsAndWrapBetweenCharacters) {
    // One pixel a byte, so that a Japanese character is three pixels wide.
    const auto bytes = [](std::string_view s) { return static_cast<int32_t>(s.size()); };
    struct Case {
        const char* text;
        int32_t width;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"one\r\ntwo\r\n", 10, {"one", "two"}},
        {"one\n\nthree", 10, {"one", "", "three"}},
        {"abcdefgh", 3, {"abc", "def", "gh"}},
        {"二つは起動", 7, {"二つ", "は起", "動"}},
        // A character wider than the box still goes on a line of its own.
        {"二つ", 2, {"二", "つ"}},
        {"", 10, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(win::errorBoxLines(c.text, c.width, bytes), c.lines);
    }
}

} // namespace
