/*
 * Runs the manual screen: a list of pages, and one page picture at a time read from a PNG file.
 * The calc task drives m_state from starting through running to leaving, and while running,
 * runScreen steps through the sub-states for the list, loading, the shown page and the page turn.
 * File reads go to a worker thread, which hands a page over by storing HELP_PAGE_LOADED; runScreen
 * then has it decoded into the first texture of help.anm. m_helpDone is set when the screen is
 * over, and destroy waits for the worker before it frees anything.
 */
#include "game/help/help.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "anm/anm_file.h"
#include "anm/anm_manager.h"
#include "anm/anm_texture.h"
#include "core/app/frame_order.h"
#include "core/app/thread.h"
#include "core/input/input.h"
#include "core/log/log.h"
#include "core/sound/sound.h"
#include "platform/image/image.h"

std::unique_ptr<HelpInf> g_helpInf;

namespace {

constexpr int32_t kInputWait = 20;
constexpr int32_t kLeaveFrames = 30;
// How long the main thread keeps making textures for a worker it waits for.
constexpr auto kWorkerWait = std::chrono::seconds(10);

bool pressed(uint32_t bits) {
    return (g_inputState.m_pressed & bits) != 0;
}

bool pressedOrRepeated(uint32_t bits) {
    return ((g_inputState.m_pressed | g_inputState.m_repeat) & bits) != 0;
}

AnmTextureInf* pageTexture(AnmFileInf* file) {
    if (file == nullptr || file->m_entryCount <= 0 || !file->m_textures) {
        return nullptr;
    }
    return &file->m_textures[0];
}

// The worker may wait for textures that only the main thread makes.
void waitForWorker() {
    // The worker functions clear m_running as the last step of their work, which ends the loop;
    // the deadline bounds the wait if that does not come.
    const auto deadline = std::chrono::steady_clock::now() + kWorkerWait;
    while (g_workerThread.m_handle != nullptr && g_workerThread.m_running != 0 &&
           std::chrono::steady_clock::now() < deadline) {
        (void)stepAnmSlots();
        os::sleepMs(1);
    }
    ScopedLock lock(LOCK_WORKER);
    stopThread(&g_workerThread);
}

void interruptList(HelpInf* h, int32_t n) {
    for (int32_t i = 0; i < kHelpPageCount; ++i) {
        if (h->m_helpVms[i] != 0) {
            interruptVmById(h->m_helpVms[i], n);
        }
    }
}

void highlightList(HelpInf* h) {
    for (int32_t i = 0; i < kHelpPageCount; ++i) {
        if (h->m_helpVms[i] != 0) {
            // Interrupt 2 goes to the chosen entry and 3 to the rest. All are sent again on a
            // move, so the entry just left changes back.
            interruptAndRunVm(h->m_helpVms[i], i == h->m_helpCursor.m_cursor ? 2 : 3);
        }
    }
}

void buildList(HelpInf* h) {
    for (int32_t i = 0; i < kHelpPageCount; ++i) {
        h->spawnPageVm(i);
    }
    highlightList(h);
}

void loadPage(HelpInf* h) {
    // Stored before the worker starts: done later, it could overwrite the worker's
    // HELP_PAGE_LOADED and leave the screen loading for good. The file name below must also be
    // complete by then, since the worker reads it.
    h->m_helpSubState.store(HELP_PAGE_LOADING, std::memory_order_release);
    setTimer(&h->m_timer, 0);
    const int32_t page = std::clamp(h->m_helpCursor.m_cursor, 0, kHelpPageCount - 1);
    // The cursor counts from 0 and the files from 1, with two digits: cursor 0 reads help_01.png.
    std::snprintf(h->m_pageFileName, sizeof h->m_pageFileName, "help_%.2d.png", page + 1);
    if (startWorkerThread(HelpInf::loadPageThread) != 0) {
        // A page is one file read: without a worker the main thread reads it.
        (void)HelpInf::loadPageThread(nullptr);
    }
    interruptList(h, 1);
}

void showLoadedPage(HelpInf* h) {
    // A page turned away stands until its successor is made, so that the turn never shows an
    // empty screen; it goes now, before its texture holds the next page.
    deleteHeldVm(&h->m_helpVms[kHelpPageScript]);
    if (!fillHelpPage(h->m_helpAnm, h->m_pageImage.bytes())) {
        // An unreadable page shows empty; the list still works.
        logErrorPrintf(&g_log, "error : %s is not a readable page\r\n", h->m_pageFileName);
        clearHelpPage(h->m_helpAnm);
    }
    h->m_pageImage = FileBuffer{};
    h->spawnPageVm(kHelpPageScript);
    h->m_helpSubState.store(HELP_PAGE_SHOWN, std::memory_order_relaxed);
    setTimer(&h->m_timer, 0);
}

void flipPage(HelpInf* h, int32_t step, int32_t interrupt) {
    // The next file is not read yet: runScreen waits for kInputWait in this state, which gives the
    // old page time for its turn, then calls loadPage with the moved cursor.
    h->m_helpSubState.store(HELP_PAGE_FLIP, std::memory_order_relaxed);
    setTimer(&h->m_timer, 0);
    playSe(SeId::Confirm);
    h->m_helpCursor.m_cursor += step;
    if (h->m_helpVms[kHelpPageScript] != 0) {
        interruptAndRunVm(h->m_helpVms[kHelpPageScript], interrupt);
    }
}

void stepPage(HelpInf* h) {
    if (h->m_timer.cur < kInputWait) {
        return;
    }
    const int32_t page = h->m_helpCursor.m_cursor;
    // Unlike the list, pages do not wrap: down on the last page and up on the first turn nothing.
    if (pressed(INPUT_DOWN) && page < kHelpPageCount - 1) {
        flipPage(h, 1, 7);
    } else if (pressed(INPUT_UP) && page > 0) {
        flipPage(h, -1, 8);
    } else if (pressed(INPUT_SHOT | INPUT_BOMB | INPUT_PAUSE | INPUT_ENTER)) {
        playSe(SeId::Cancel);
        h->m_helpSubState.store(HELP_CHOOSE, std::memory_order_relaxed);
        setTimer(&h->m_timer, 0);
        // It fades away and deletes itself.
        interruptVmById(h->m_helpVms[kHelpPageScript], 1);
        // The id is dropped here so that the next showLoadedPage does not delete this page while
        // it is still fading.
        h->m_helpVms[kHelpPageScript] = 0;
        buildList(h);
    }
}

void stepList(HelpInf* h) {
    if (h->m_timer.cur < kInputWait) {
        return;
    }
    const int32_t before = h->m_helpCursor.m_cursor;
    if (pressedOrRepeated(INPUT_UP)) {
        moveMenuCursor(&h->m_helpCursor, -1);
    }
    if (pressedOrRepeated(INPUT_DOWN)) {
        moveMenuCursor(&h->m_helpCursor, 1);
    }
    if (h->m_helpCursor.m_cursor != before) {
        playSe(SeId::Move);
        highlightList(h);
    }
    if (pressed(INPUT_SHOT | INPUT_ENTER)) {
        playSe(SeId::Confirm);
        loadPage(h);
    } else if (pressed(INPUT_BOMB | INPUT_PAUSE)) {
        playSe(SeId::Cancel);
        interruptList(h, 1);
        // calc now stops calling runScreen and lets the timer, restarted below, run to
        // kLeaveFrames before it reports the end.
        h->m_state = HELP_LEAVING;
        h->m_helpSubState.store(HELP_BUILD_LIST, std::memory_order_relaxed);
        setTimer(&h->m_timer, 0);
    }
}

void runScreen(HelpInf* h) {
    // Pairs with the release store in loadPageThread: once HELP_PAGE_LOADED is seen here,
    // m_pageImage is complete and the worker writes to it no more.
    switch (h->m_helpSubState.load(std::memory_order_acquire)) {
    case HELP_BUILD_LIST:
        h->m_helpCursor.m_count = kHelpPageCount;
        h->m_helpCursor.m_cursor = 0;
        h->m_helpCursor.m_wrap = 1;
        buildList(h);
        clearHelpPage(h->m_helpAnm);
        h->m_helpSubState.store(HELP_CHOOSE, std::memory_order_relaxed);
        stepList(h);
        break;
    case HELP_CHOOSE:
        stepList(h);
        break;
    case HELP_PAGE_LOADED:
        showLoadedPage(h);
        stepPage(h);
        break;
    case HELP_PAGE_SHOWN:
        stepPage(h);
        break;
    case HELP_PAGE_FLIP:
        if (h->m_timer.cur >= kInputWait) {
            loadPage(h);
        }
        break;
    // HELP_PAGE_LOADING comes here: nothing happens until the worker stores HELP_PAGE_LOADED.
    default:
        break;
    }
}

} // namespace

void clearHelpPage(AnmFileInf* file) {
    AnmTextureInf* texture = pageTexture(file);
    if (texture == nullptr) {
        return;
    }
    std::fill(texture->m_texels.bytes.begin(), texture->m_texels.bytes.end(), 0);
    updateAnmTexture(texture, 0, 0, texture->m_texels.width, texture->m_texels.height);
}

// On false the texture is unchanged, so the caller clears it to keep the previous page from
// showing again.
bool fillHelpPage(AnmFileInf* file, std::span<const uint8_t> image) {
    AnmTextureInf* texture = pageTexture(file);
    if (texture == nullptr || image.empty()) {
        return false;
    }
    std::optional<img::Image> decoded = img::decodeImage(image);
    if (!decoded || decoded->empty()) {
        return false;
    }
    AnmTexels& texels = texture->m_texels;
    // No scaling: the page sits at the top left, cut to the texture.
    const img::Image page =
        img::copyRectUnscaled(*decoded, 0, 0, static_cast<int32_t>(decoded->width),
                              static_cast<int32_t>(decoded->height), texels.width, texels.height);
    texels = anmImageToTexels(page, texels.format);
    fixTexturePixels(&texels);
    updateAnmTexture(texture, 0, 0, texels.width, texels.height);
    return true;
}

HelpInf* HelpInf::create() {
    // Set before the worker starts, because the worker functions find the screen through this
    // global and return at once when it is null.
    g_helpInf = std::make_unique<HelpInf>();
    HelpInf* h = g_helpInf.get();
    h->m_flags |= 1u << 1;
    h->m_calcTask.m_onTick = calc;
    h->m_calcTask.m_arg = h;
    h->m_drawTask = OwnedTask(newTaskEntry([](void*) { return TaskResult::Continue; }));
    h->m_drawTask->m_arg = h;
    {
        ScopedLock lock(LOCK_TASKS);
        (void)addCalcTask(&h->m_calcTask, kCalcHelp);
        (void)addDrawTask(h->m_drawTask.get(), kDrawHelp);
    }
    if (startWorkerThread(loadAnmThread) != 0) {
        // Its files load only beside the main thread's frames: without a worker the screen ends.
        logErrorPrintf(&g_log, "error : the manual's loader could not be started\r\n");
        h->m_helpDone.store(1, std::memory_order_release);
    }
    setTimer(&h->m_timer, 0);
    h->m_state = HELP_STARTING;
    return h;
}

void HelpInf::destroy() {
    HelpInf* h = g_helpInf.get();
    if (h == nullptr) {
        return;
    }
    // The worker writes into the screen: it is waited for before anything is freed.
    waitForWorker();
    {
        ScopedLock lock(LOCK_TASKS);
        // The tasks go before the animation file and the screen, so that calc cannot run on freed
        // data.
        removeTaskEntry(g_taskLists.get(), &h->m_calcTask);
        h->m_drawTask.reset();
    }
    unloadAnm(ANM_SLOT_HELP);
    g_helpInf = nullptr;
}

// The script number is also the index in m_helpVms, where the new id is kept for later interrupts.
// When creation yields no VM, vm stays null and the pause class is skipped.
void HelpInf::spawnPageVm(int32_t script) {
    ScopedLock lock(LOCK_ANM);
    const Vec3 base{m_helpBaseX, 0.0f, 0.0f};
    AnmVmInf* vm = nullptr;
    (void)createVmEx(m_helpAnm, &m_helpVms[script], script, &base, 0.0f, -1, ANM_CREATE_UI, &vm);
    if (vm != nullptr) {
        vm->setPauseClass(0);
    }
}

uint32_t HelpInf::loadAnmThread(void*) {
    HelpInf* h = g_helpInf.get();
    if (h == nullptr) {
        return 0;
    }
    h->m_helpAnm = preloadAnim(ANM_SLOT_HELP, "help.anm");
    if (h->m_helpAnm == nullptr) {
        logErrorPrintf(&g_log, "画面構成データが見つかりません。データが壊れています\r\n");
        // The owner would wait for ever: the screen ends at once.
        h->m_helpDone.store(1, std::memory_order_release);
        g_workerThread.m_running = 0;
        return 0;
    }
    {
        ScopedLock lock(LOCK_TASKS);
        // Done after m_helpAnm is set, because the first calc builds the list from it.
        h->m_calcTask.setEnabled(true);
        h->m_drawTask.setEnabled(true);
    }
    g_workerThread.m_running = 0;
    return 0;
}

uint32_t HelpInf::loadPageThread(void*) {
    HelpInf* h = g_helpInf.get();
    if (h == nullptr) {
        return 0;
    }
    uint32_t size = 0;
    // A failed read is not reported here: empty bytes make fillHelpPage return false, and the page
    // is shown blank.
    h->m_pageImage = readFileWhole(h->m_pageFileName, &size, 0);
    h->m_helpSubState.store(HELP_PAGE_LOADED, std::memory_order_release);
    g_workerThread.m_running = 0;
    return 0;
}

TaskResult HelpInf::calc(void* arg) {
    auto* h = static_cast<HelpInf*>(arg);
    // Goes on into the running branch in the same call, so the list is built on the first tick.
    if (h->m_state == HELP_STARTING) {
        h->m_state = HELP_RUNNING;
    }
    if (h->m_state == HELP_RUNNING) {
        runScreen(h);
    } else if (h->m_state == HELP_LEAVING && h->m_timer.cur >= kLeaveFrames) {
        h->m_helpDone.store(1, std::memory_order_release);
    }
    tickTimer(&h->m_timer);
    return TaskResult::Continue;
}
