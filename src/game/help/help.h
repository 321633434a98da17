// The help screen: the manual of nine pages that the title and the pause menu open. Its files
// load on the shared worker thread, so the game keeps drawing meanwhile; the owner polls the
// done flag every frame and then destroys it.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

#include "anm/anm_vm.h"
#include "core/app/owned_task.h"
#include "core/files/file.h"
#include "core/input/menu_cursor.h"
#include "core/maths/timer.h"

struct AnmFileInf;

inline constexpr int32_t kHelpPageCount = 9;
inline constexpr int32_t kHelpPageScript = 9;
// Where the owners place the help sprites.
inline constexpr float kHelpBaseXTitle = 128.0f;
inline constexpr float kHelpBaseXPause = 32.0f;

enum HelpState : int32_t {
    HELP_STARTING = 0,
    HELP_RUNNING = 1,
    HELP_LEAVING = 2,
};

enum HelpSubState : int32_t {
    HELP_BUILD_LIST = 0,
    HELP_CHOOSE = 1,
    HELP_PAGE_LOADING = 2,
    HELP_PAGE_LOADED = 3,
    HELP_PAGE_SHOWN = 4,
    HELP_PAGE_FLIP = 5,
};

struct HelpInf {
    uint32_t m_flags = 0;
    TaskEntryInf m_calcTask;
    OwnedTask m_drawTask;
    int32_t m_state = HELP_STARTING;
    TimerInf m_timer;
    MenuCursorInf m_helpCursor;
    // The nine rows of the page list, then the page image.
    std::array<AnmVmId, kHelpPageCount + 1> m_helpVms{};
    // Set by the worker too, when help.anm cannot be loaded.
    std::atomic<int32_t> m_helpDone{0};
    float m_helpBaseX = 0.0f;
    AnmFileInf* m_helpAnm = nullptr;
    // Written by the page loader before it publishes sub-state 3.
    FileBuffer m_pageImage;
    std::atomic<int32_t> m_helpSubState{HELP_BUILD_LIST};
    char m_pageFileName[24] = {};

    // Made, published and loading; the owner sets m_helpBaseX right after.
    static HelpInf* create();
    // Waits for the worker, then removes the screen's tasks, sprites and file and frees it.
    static void destroy();
    void spawnPageVm(int32_t script);
    // Worker routines.
    static uint32_t loadAnmThread(void* arg);
    static uint32_t loadPageThread(void* arg);
    static TaskResult calc(void* arg);
};

extern std::unique_ptr<HelpInf> g_helpInf;

// Level 0 of the texture cleared, or filled from an image file without scaling (clipped,
// transparent black outside it); false when the file is no image.
void clearHelpPage(AnmFileInf* file);
bool fillHelpPage(AnmFileInf* file, std::span<const uint8_t> image);
