// The driver of scripts/trace-lines: the full-load moment of the stage tick benchmark, then one
// tick and one headless drawing pass, each between two stores to a marker word that the trace
// filter looks for (under valgrind's lackey), with the floors' lines found around the same tick
// and pass. QX_TRACE_DIR names the folder that gets the marker's address ("mark"), where each
// memory region lives ("regions") and the floors' lines ("floor-*"); QX_TRACE_FRAME skips the
// look for the densest frame. Without a folder it prints the counts only.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "anm/anm_draw.h"
#include "anm/effect.h"
#include "bench_game.h"
#include "floor_lines.h"
#include "full_load.h"
#include "game/enemy/enemy_manager.h"
#include "game/item/item_manager.h"
#include "game/laser/laser_kinds.h"
#include "game/player/player.h"
#include "game/scene/game_scene.h"
#include "platform/gfx/headless.h"

namespace {

// 1 and 2 around the tick, 3 and 4 around the draw.
volatile uint64_t g_traceMark[8];

// The store is volatile, so it is emitted although nothing in the program reads the word. Each
// mark goes to element 0, the one whose address is written to the "mark" file; the value tells the
// four apart.
void mark(int32_t n) {
    g_traceMark[0] = static_cast<uint64_t>(n);
}

// Writes one region a line as name, start and end in hex, the end being one past the last byte:
// 0x40 bytes at 0x7000 give "7000 7040". A name may come up on several lines, and a null or empty
// region leaves none.
struct Regions {
    std::ofstream out;
    void add(const char* name, const void* p, size_t bytes) {
        if (p == nullptr || bytes == 0) {
            return;
        }
        char line[160];
        std::snprintf(line, sizeof line, "%s %zx %zx\n", name, reinterpret_cast<size_t>(p),
                      reinterpret_cast<size_t>(p) + bytes);
        out << line;
    }
};

// The laser list hands out base pointers, so sizeof on the pointee would cover the base record
// alone. The kind picks the full record's size, and a kind not named here is sized as a beam.
size_t laserBytes(const LaserDataInf* l) {
    switch (l->m_kind) {
    case LASER_LINE:
        return sizeof(LaserLineInf);
    case LASER_INFINITE:
        return sizeof(LaserInfiniteInf);
    case LASER_CURVE:
        return sizeof(LaserCurveInf);
    default:
        return sizeof(LaserBeamInf);
    }
}

// Needs the bullet, sprite and laser managers and the headless device to exist, since they are
// dereferenced unchecked.
void writeRegions(const std::string& path) {
    Regions r{std::ofstream(path)};
    r.add("bullets", g_bulletManager->m_records.get(), sizeof(BulletInf) * kBulletRecordCount);
    r.add("managers", g_bulletManager.get(), sizeof(BulletManagerInf));
    r.add("managers", g_anmManager.get(), sizeof(AnmManagerInf));
    r.add("managers", g_laserManager.get(), sizeof(LaserManagerInf));
    // The first slot that made() accepts gives the address, and the region runs from there to the
    // pool's end: if that is slot 3, it spans kAnmPoolSize - 3 slots.
    for (uint32_t i = 0; i < kAnmPoolSize; ++i) {
        if (g_anmManager->m_pool.made(i)) {
            r.add("sprites", &g_anmManager->m_pool[i], sizeof(AnmPoolSlot) * (kAnmPoolSize - i));
            break;
        }
    }
    for (AnmVmNode* head : {g_anmManager->m_worldHead, g_anmManager->m_uiHead}) {
        for (AnmVmNode* n = head; n != nullptr; n = n->next) {
            // Sprites in the pool are covered by the region above; each one outside it needs a
            // line of its own.
            if (!g_anmManager->inPool(n->owner)) {
                r.add("sprites_heap", n->owner, sizeof(AnmVmInf));
            }
        }
    }
    for (LaserDataInf* l = g_laserManager->first(); l != nullptr; l = l->next()) {
        r.add("lasers", l, laserBytes(l));
        if (l->m_kind == LASER_CURVE) {
            auto* c = static_cast<LaserCurveInf*>(l);
            // The nodes are listed for their live part, the vertices for their whole capacity.
            r.add("laser_nodes", c->liveNodes().data(), c->liveNodes().size_bytes());
            r.add("laser_vertices", c->vertices().data(),
                  c->vertices().capacity() * sizeof(AnmVertex2D));
        }
    }
    r.add("enemies", g_enemyManager.get(), sizeof(EnemyManagerInf));
    r.add("items", g_itemManager.get(), sizeof(ItemManagerInf));
    r.add("player", g_player.get(), sizeof(PlayerInf));
    r.add("effects", g_effectManager.get(), sizeof(EffectManagerInf));
    r.add("game_scene", g_gameScene.get(), sizeof(GameSceneInf));
    r.add("type_table", g_bulletTypeTable.data(), sizeof g_bulletTypeTable);
    for (int32_t s = 0; s < kAnmSlotCount; ++s) {
        const AnmFileInf* f = g_anmManager->m_files[s].load();
        if (f == nullptr) {
            continue;
        }
        r.add("anm_file", f, sizeof(AnmFileInf));
        r.add("script_bytes", f->m_fileImage.data.get(), f->m_fileImage.size);
        r.add("anm_sprites", f->m_sprites.get(), sizeof(AnmSpriteInf) * f->m_spriteCount);
        r.add("anm_scripts", f->m_scripts.get(), sizeof(AnmScript) * f->m_scriptCount);
    }
    const AnmDrawInf* d = g_anmManager->m_draw.get();
    r.add("batch", d->m_quadBatch.get(), sizeof(AnmVertex2d) * 6 * kQuadBatchQuads);
    r.add("draw_state", d, sizeof(AnmDrawInf));
    // Capacity rather than size, so that the whole buffer is covered even where the vector holds
    // fewer elements now than during the traced pass.
    r.add("layer_index", d->m_layerSprites.data(), d->m_layerSprites.capacity() * sizeof(void*));
    r.add("layer_index", d->m_walked.data(),
          d->m_walked.capacity() * sizeof(AnmDrawInf::WalkedSprite));
    auto* headless = static_cast<gfx::HeadlessDevice*>(g_d3dDevice.get());
    r.add("device", headless, sizeof(gfx::HeadlessDevice));
    r.add("device_draws", headless->draws().data(),
          headless->draws().capacity() * sizeof(gfx::RecordedDraw));
    r.add("device_calls", headless->calls().data(),
          headless->calls().capacity() * sizeof(gfx::RecordedCall));
    // The process's own mappings follow, so an address outside the named regions can still be
    // placed, for instance in the stack or a library.
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);) {
        r.out << "map " << line << "\n";
    }
}

// One line address a line in hex; the draw's with the batch's lines its floor writes vertex by
// vertex.
void writeLines(const std::string& path, const floor_lines::Lines& lines, uint32_t vertices) {
    std::ofstream out(path);
    char text[32];
    for (const uintptr_t l : lines.lines) {
        // The low bit is no part of a line's address and is cleared before printing: 0x1041 comes
        // out as 1040.
        std::snprintf(text, sizeof text, "%zx\n", static_cast<size_t>(l & ~uintptr_t{1}));
        out << text;
    }
    const auto* batch = reinterpret_cast<const uint8_t*>(g_anmManager->m_draw->m_quadBatch.get());
    // One step per 64-byte line of the batch. With vertices at 0 the loop writes nothing, which is
    // how the tick's files are made.
    for (size_t at = 0; at < size_t{vertices} * sizeof(AnmVertex2d); at += 64) {
        std::snprintf(text, sizeof text, "%zx\n",
                      static_cast<size_t>(floor_lines::lineOf(batch + at)));
        out << text;
    }
}

void BM_TraceLines(benchmark::State& state) {
    const char* dir = std::getenv("QX_TRACE_DIR");
    // Without a folder nothing is written: the counts are printed only.
    const std::string folder = dir != nullptr ? dir : "";
    if (!folder.empty()) {
        // The marker's address can change from run to run, so it is taken from this very process.
        std::ofstream markFile(folder + "/mark");
        markFile << std::hex << reinterpret_cast<size_t>(&g_traceMark[0]) << "\n";
    }
    const char* frame = std::getenv("QX_TRACE_FRAME");
    // Text that is not a number reads as 0 and counts as a given frame; a negative number falls
    // back to the search.
    int32_t densest = frame != nullptr ? std::atoi(frame) : -1;
    bench_game::Game run;
    std::string why;
    // The order matters: begin has to run even when the frame is given, while the search is
    // skipped then. If the stage cannot be started, densest stays negative and the check below
    // reports it.
    if (run.begin(nullptr, &why) && densest < 0 && run.start(full_load::kStageOne)) {
        densest = run.densestFrame(full_load::kScanFrames);
    }
    if (!why.empty() || densest < 0 || !full_load::toDensest(&run, densest)) {
        state.SkipWithError(why.empty() ? "the stage ended before its densest moment"
                                        : why.c_str());
        return;
    }
    (void)full_load::addSettledFullLoad(&run);
    auto* headless = static_cast<gfx::HeadlessDevice*>(g_d3dDevice.get());
    // The recorded draws still give their vertex counts, which are summed at the end.
    headless->setRecordVertices(false);
    for (auto _ : state) {
        // Created before the tick and read after it, so that both sets of lines come from the same
        // ticking.
        floor_lines::WrittenLinesWatch written;
        const floor_lines::Lines tick = floor_lines::tickLines([&] {
            // The marks sit inside the callback, tight around the tick, so that the work tickLines
            // does itself stays outside them.
            mark(1);
            (void)run.tick();
            mark(2);
        });
        const floor_lines::Lines writtenTick = written.after();
        const auto pass = [&] {
            headless->clearCalls();
            bench_game::drawPass(g_d3dDevice.get());
        };
        // An unmarked pass goes first, so the marked one is not the first drawing after the tick.
        pass();
        int32_t passes = 0;
        uint32_t vertices = 0;
        const floor_lines::Lines draw = floor_lines::drawLines(
            [&] {
                // Marks only the callback's second call: passes is 1 on the first, which draws
                // plainly, 2 on the marked one, and plain again from 3 on. Marks 3 and 4 are thus
                // stored at most once per iteration, and the clearing stays ahead of mark 3.
                if (++passes == 2) {
                    headless->clearCalls();
                    mark(3);
                    bench_game::drawPass(g_d3dDevice.get());
                    mark(4);
                } else {
                    pass();
                }
            },
            headless, &vertices);
        if (!folder.empty()) {
            writeLines(folder + "/floor-tick-written", writtenTick, 0);
            writeLines(folder + "/floor-tick-new", tick, 0);
            // The draw's written-lines floor reuses the tick's lines, as the stage tick benchmark
            // does. Its vertices go to an array of their own there, so no batch lines are added
            // here.
            writeLines(folder + "/floor-draw-written", writtenTick, 0);
            writeLines(folder + "/floor-draw-new", draw, vertices);
        }
        state.counters["tick_lines"] = static_cast<double>(tick.size());
        state.counters["draw_lines"] = static_cast<double>(draw.size());
        state.counters["batch"] = vertices;
    }
    state.counters["densest"] = densest;
    state.counters["frame"] = run.frame();
    state.counters["bullets"] = g_bulletManager->activeCount();
    state.counters["lasers"] = bench_game::laserCount();
    double vertices = 0;
    // Each pass clears the record before drawing, so this sums the last pass alone.
    for (const gfx::RecordedDraw& d : headless->draws()) {
        vertices += d.vertexCount();
    }
    state.counters["vertices"] = vertices;
    // Written after the passes, so the addresses are those the buffers have once any growth during
    // them is over.
    if (!folder.empty()) {
        writeRegions(folder + "/regions");
    }
}
// A second iteration would store the marks again and overwrite the floor files, so the count is
// fixed at one.
BENCHMARK(BM_TraceLines)->Iterations(1)->Unit(benchmark::kMicrosecond);

} // namespace
