// A headless game of the built sample archive for the stage benchmarks: begun once beside the
// benchmark program, started at a stage (or one card in spell practice), ticked on scripted
// input, and its drawing pass run on whatever device it was begun with.
#pragma once

#include <time.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "anm/anm_draw.h"
#include "anm/anm_file.h"
#include "app/app.h"
#include "core/app/system.h"
#include "core/app/tasks.h"
#include "core/app/window.h"
#include "core/draw/camera.h"
#include "core/draw/gdi_text.h"
#include "core/draw/playfield.h"
#include "core/input/input.h"
#include "core/maths/rng.h"
#include "game/bullet/bullet_manager.h"
#include "game/enemy/enemy_manager.h"
#include "game/gamestate.h"
#include "game/laser/laser.h"
#include "game/player/player.h"
#include "game/replay/headless_run.h"
#include "game/scene/game_scene.h"
#include "game/spell/spell_card.h"
#include "platform/gfx/gfx.h"
#include "platform/os/os.h"

namespace bench_game {

// Shot in bursts, sways, slows now and then; never bombs, so that the bullets stay.
inline uint32_t scriptedInput(int32_t frame) {
    uint32_t word = (frame / 40) % 3 != 2 ? INPUT_SHOT : 0u;
    word |= (frame / 23) % 2 == 0 ? INPUT_LEFT : INPUT_RIGHT;
    if ((frame / 150) % 4 == 1) {
        word |= INPUT_SLOW;
    }
    return word;
}

inline int32_t laserCount() {
    return g_laserManager != nullptr ? g_laserManager->m_count : 0;
}

// What a tick moves: bullets, lasers and enemies.
inline int32_t loadNow() {
    const int32_t bullets = g_bulletManager != nullptr ? g_bulletManager->activeCount() : 0;
    const int32_t enemies = g_enemyManager != nullptr ? g_enemyManager->m_enemyCount : 0;
    return bullets + 8 * laserCount() + 4 * enemies;
}

// The frame loop's drawing pass, without its present.
inline void drawPass(gfx::Device* device) {
    // Placed as the system's tick places it before every frame, for a tick run without it.
    placePlayfieldOrigin();
    device->beginScene();
    resetSpriteBatch();
    (void)runDrawTasks();
    flushSpriteBatch();
    device->setTexture(0, nullptr);
    device->endScene();
}

// The stage of each card id: stages 1-6 hold 2, 3, 3, 3, 4 and 7 rows of four, the Extra stage
// the 13 cards from 88.
inline int32_t stageOfCard(int32_t id) {
    constexpr int32_t kRows[] = {2, 3, 3, 3, 4, 7};
    int32_t first = 0;
    for (int32_t stage = 1; stage <= 6; ++stage) {
        first += 4 * kRows[stage - 1];
        if (id < first) {
            return stage;
        }
    }
    return 7;
}

// The cards the stage benchmarks play: the hardest of each row (its Lunatic one) and every card
// of the Extra stage.
inline std::vector<int32_t> hardestCards() {
    std::vector<int32_t> cards;
    for (int32_t id = 3; id < 88; id += 4) {
        cards.push_back(id);
    }
    for (int32_t id = 88; id < kSpellCardIds; ++id) {
        cards.push_back(id);
    }
    return cards;
}

// What a game is started as.
struct Start {
    int32_t stage = 1;
    int32_t difficulty = 1;
    // A card id for spell practice, else -1.
    int32_t spellId = -1;
    // Never hit, so that a whole stage or card can be played through.
    bool unharmed = false;
};

class Game {
public:
    Game() = default;
    Game(const Game&) = delete;
    Game& operator=(const Game&) = delete;
    ~Game() {
        releaseFonts();
        endHeadlessRun();
        std::error_code ec;
        std::filesystem::remove_all(m_folder, ec);
    }

    // False, with why, when the data or the game cannot be had.
    bool begin(std::unique_ptr<gfx::Device> device, std::string* why) {
        m_folder = std::filesystem::temp_directory_path() /
                   ("qx09_bench_game_" + std::to_string(getpid()));
        std::filesystem::create_directories(m_folder / "replay");
        const std::string archive = os::exeFolder() + "/qx09.dat";
        if (!beginHeadlessRun(archive.c_str(), m_folder.string().c_str(), std::move(device))) {
            *why = "no sample data beside the benchmark (" + archive + ")";
            return false;
        }
        g_window.g_screenSize = {640, 480};
        g_window.g_screenScale = 1.0f;
        initCameras();
        // The text the game draws into sprites (dialogue, card names), as the loading screen
        // and the system's start-up make it ready.
        if (!loadText()) {
            *why = "no text.anm in the sample data (" + archive + ")";
            return false;
        }
        (void)selectFonts();
        return true;
    }

    // text.anm read again for the screen size set, its textures made as the main thread does.
    static bool loadText() {
        unloadAnm(ANM_SLOT_TEXT);
        AnmFileInf* file = loadAnmSlot(ANM_SLOT_TEXT, "text.anm");
        if (file == nullptr) {
            return false;
        }
        file->m_loadStep = 1;
        for (int i = 0; i < 1000 && file->m_loadStep != 0; ++i) {
            if (!stepAnmSlots()) {
                return false;
            }
        }
        return file->ready();
    }

    // A fresh game, seeded alike every time, so that the same frames come again.
    bool start(const Start& how) {
        stopHeadlessGame();
        resetGameStateForTest();
        RunStateInf& run = g_gameState.m_run;
        run.m_stage = how.stage;
        run.m_startStage = how.stage;
        run.m_difficulty = how.difficulty;
        run.m_character = 0;
        run.m_shotType = 0;
        g_currentStageRecord = &g_stageRecords[how.stage];
        if (how.spellId >= 0) {
            g_gameState.setPlayMode(PLAY_KIND_SPELL_PRACTICE);
            run.m_spellId = how.spellId;
        } else {
            g_gameState.setPlayMode(PLAY_KIND_NORMAL);
        }
        rngSeed(&g_gameRng, 0x5eed);
        rngSeed(&g_effectRng, 0x5eed);
        m_how = how;
        m_frame = 0;
        return startHeadlessGame(0);
    }

    // One frame; false once the game has ended or left the stage it was started at.
    bool tick() {
        if (m_how.unharmed && g_player != nullptr) {
            setTimer(&g_player->m_invulnTimer, 2);
        }
        if (!runHeadlessFrame(scriptedInput(m_frame++))) {
            return false;
        }
        return g_gameState.m_run.m_stage == m_how.stage;
    }

    // The frame of a whole game on which the load peaks, looked for over at most maxFrames.
    int32_t densestFrame(int32_t maxFrames) {
        int32_t best = 0;
        int32_t bestLoad = -1;
        for (int32_t f = 0; f < maxFrames && tick(); ++f) {
            const int32_t load = loadNow();
            if (load > bestLoad) {
                bestLoad = load;
                best = f;
            }
        }
        return best;
    }

    // A new game run up to the given frame; false when it ended first.
    bool runTo(const Start& how, int32_t frame) {
        if (!start(how)) {
            return false;
        }
        while (m_frame < frame) {
            if (!tick()) {
                return false;
            }
        }
        return true;
    }

    [[nodiscard]] int32_t frame() const { return m_frame; }

private:
    std::filesystem::path m_folder;
    Start m_how;
    int32_t m_frame = 0;
};

// This thread's CPU time in microseconds: what the frame benchmarks time a moment by.
inline double threadMicros() {
    timespec ts{};
    (void)clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e6 + static_cast<double>(ts.tv_nsec) / 1e3;
}

// The reference the figures are read against, since the machines here vary from run to run:
// 100,000 pseudo-random numbers sorted.
inline void sortReference(std::vector<uint32_t>* work) {
    static const std::vector<uint32_t> source = [] {
        std::vector<uint32_t> s(100000);
        uint32_t x = 12345;
        for (uint32_t& v : s) {
            x = x * 1664525u + 1013904223u;
            v = x;
        }
        return s;
    }();
    *work = source;
    std::sort(work->begin(), work->end());
}

// The median of a few sorts of the reference, timed as the frames are, in microseconds.
inline double sortMicros(int32_t runs) {
    std::vector<uint32_t> work;
    std::vector<double> times;
    for (int32_t i = 0; i < runs; ++i) {
        const double t0 = threadMicros();
        sortReference(&work);
        benchmark::DoNotOptimize(work.data());
        times.push_back(threadMicros() - t0);
    }
    std::sort(times.begin(), times.end());
    return times.empty() ? 0.0 : times[times.size() / 2];
}

// The reference as a benchmark of each program that includes this.
inline void BM_ReferenceSort100k(benchmark::State& state) {
    std::vector<uint32_t> work;
    for (auto _ : state) {
        sortReference(&work);
        benchmark::DoNotOptimize(work.data());
    }
}
BENCHMARK(BM_ReferenceSort100k)->Unit(benchmark::kMicrosecond);

} // namespace bench_game
