// The cache lines a full-load tick and its headless draw must touch, found from the live game
// in their own layout, for the floors the stage tick benchmark sets beside them. A line is
// either only read or written (and read); the floors touch each once, in address order.
//
// Written lines are what a tick changes anywhere in the process's writable memory (its stack
// aside), with the fields the work stores every frame whatever their value. Lines only read
// come from the fields each record's update or draw reads: a bullet's links, motion, state and
// the transform entry it is on; a sprite's flags, hooks, timers and the script bytes at its
// offset; each laser's record, parameters, sprites and nodes; the managers.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include "anm/anm_draw.h"
#include "anm/anm_manager.h"
#include "game/bullet/bullet_manager.h"
#include "game/laser/laser_kinds.h"
#include "platform/gfx/headless.h"

namespace floor_lines {

inline uintptr_t lineOf(const void* p) {
    return reinterpret_cast<uintptr_t>(p) & ~uintptr_t{63};
}

// Line addresses with bit 0 set on the written ones.
struct Lines {
    std::vector<uintptr_t> lines;
    size_t written = 0;

    [[nodiscard]] size_t size() const { return lines.size(); }
};

class LineSet {
public:
    void read(const void* p, size_t bytes) { add(&m_read, p, bytes); }
    void write(const void* p, size_t bytes) { add(&m_written, p, bytes); }
    template <typename T>
    void readField(const T& field) {
        read(&field, sizeof field);
    }
    template <typename T>
    void writeField(const T& field) {
        write(&field, sizeof field);
    }
    void writeLine(uintptr_t line) { m_written.push_back(line); }
    // Lines of the range that are not to be touched as lines (written vertex by vertex).
    void leaveOut(const void* p, size_t bytes) { add(&m_left, p, bytes); }

    [[nodiscard]] Lines finish() {
        for (std::vector<uintptr_t>* v : {&m_read, &m_written, &m_left}) {
            std::sort(v->begin(), v->end());
            v->erase(std::unique(v->begin(), v->end()), v->end());
        }
        Lines out;
        std::vector<uintptr_t> all;
        std::set_union(m_read.begin(), m_read.end(), m_written.begin(), m_written.end(),
                       std::back_inserter(all));
        for (const uintptr_t l : all) {
            if (std::binary_search(m_left.begin(), m_left.end(), l)) {
                continue;
            }
            const bool w = std::binary_search(m_written.begin(), m_written.end(), l);
            out.lines.push_back(l | (w ? 1 : 0));
            out.written += w ? 1 : 0;
        }
        return out;
    }

private:
    static void add(std::vector<uintptr_t>* v, const void* p, size_t bytes) {
        if (p == nullptr || bytes == 0) {
            return;
        }
        const uintptr_t end = reinterpret_cast<uintptr_t>(p) + bytes;
        for (uintptr_t l = lineOf(p); l < end; l += 64) {
            v->push_back(l);
        }
    }

    std::vector<uintptr_t> m_read;
    std::vector<uintptr_t> m_written;
    std::vector<uintptr_t> m_left;
};

// One read of every line, and for a written one a store of the same byte back; a line only
// read stores into a local byte instead, so that the loop has no branch to mispredict.
inline void touch(const Lines& f) {
    volatile uint8_t sink = 0;
    for (const uintptr_t l : f.lines) {
        auto* b = reinterpret_cast<volatile uint8_t*>(l & ~uintptr_t{1});
        const uint8_t v = *b;
        volatile uint8_t* to = (l & 1) != 0 ? b : &sink;
        *to = v;
    }
}

// Memory outside the heap, so that neither the copy nor the lines found are in what is compared.
template <typename T>
class Mapped {
public:
    explicit Mapped(size_t n) : m_n(n) {
        void* p = mmap(nullptr, std::max<size_t>(1, n) * sizeof(T), PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        m_p = p == MAP_FAILED ? nullptr : static_cast<T*>(p);
    }
    ~Mapped() {
        if (m_p != nullptr) {
            munmap(m_p, std::max<size_t>(1, m_n) * sizeof(T));
        }
    }
    Mapped(const Mapped&) = delete;
    Mapped& operator=(const Mapped&) = delete;
    T* data() { return m_p; }
    [[nodiscard]] size_t size() const { return m_p != nullptr ? m_n : 0; }

private:
    T* m_p = nullptr;
    size_t m_n = 0;
};

// The resident pages of every writable mapping but the stack, copied; afterwards, the lines
// that differ. Stores of an unchanged value are not seen: the field lists add those.
class WriteWatch {
public:
    WriteWatch() {
        findRuns();
        size_t bytes = 0;
        for (const auto& [lo, hi] : m_runs) {
            bytes += hi - lo;
        }
        m_copy = std::make_unique<Mapped<uint8_t>>(bytes);
        m_found = std::make_unique<Mapped<uintptr_t>>(bytes / 64);
        uint8_t* out = m_copy->data();
        for (const auto& [lo, hi] : m_runs) {
            if (out == nullptr) {
                break;
            }
            std::memcpy(out, reinterpret_cast<const void*>(lo), hi - lo);
            out += hi - lo;
        }
    }

    // The lines changed since the copy, into the set.
    void changed(LineSet* set) const {
        const uint8_t* at = m_copy->data();
        uintptr_t* found = m_found->data();
        size_t n = 0;
        if (at == nullptr || found == nullptr) {
            return;
        }
        for (const auto& [lo, hi] : m_runs) {
            for (uintptr_t l = lo; l < hi; l += 64, at += 64) {
                if (std::memcmp(reinterpret_cast<const void*>(l), at, 64) != 0) {
                    found[n++] = l;
                }
            }
        }
        for (size_t i = 0; i < n; ++i) {
            set->writeLine(found[i]);
        }
    }

private:
    void findRuns() {
        std::vector<std::pair<uintptr_t, uintptr_t>> maps;
        {
            std::ifstream in("/proc/self/maps");
            for (std::string line; std::getline(in, line);) {
                std::istringstream row(line);
                std::string range;
                std::string perms;
                std::string skip;
                std::string name;
                row >> range >> perms >> skip >> skip >> skip;
                std::getline(row, name);
                // The heap stays; the stack and the kernel's pages go.
                const bool kernel = name.find("[stack") != std::string::npos ||
                                    name.find("[v") != std::string::npos;
                if (perms.size() < 2 || perms[1] != 'w' || kernel) {
                    continue;
                }
                const size_t dash = range.find('-');
                maps.emplace_back(std::stoull(range.substr(0, dash), nullptr, 16),
                                  std::stoull(range.substr(dash + 1), nullptr, 16));
            }
        }
        const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
        std::vector<unsigned char> resident;
        for (const auto& [lo, hi] : maps) {
            resident.assign((hi - lo) / page, 0);
            if (mincore(reinterpret_cast<void*>(lo), hi - lo, resident.data()) != 0) {
                continue;
            }
            for (size_t i = 0; i < resident.size(); ++i) {
                if ((resident[i] & 1) == 0) {
                    continue;
                }
                const uintptr_t at = lo + i * page;
                if (!m_runs.empty() && m_runs.back().second == at) {
                    m_runs.back().second = at + page;
                } else {
                    m_runs.emplace_back(at, at + page);
                }
            }
        }
    }

    std::vector<std::pair<uintptr_t, uintptr_t>> m_runs;
    std::unique_ptr<Mapped<uint8_t>> m_copy;
    std::unique_ptr<Mapped<uintptr_t>> m_found;
};

// A sprite's run through the update: the early way out for a sprite whose script has ended,
// else its speed, the checks of the frame with nothing due, the script's record and the bytes
// of the instruction at its offset, and its timers.
inline void vmUpdateReads(LineSet* s, const AnmVmInf* vm) {
    s->readField(vm->m_tickHookId);
    s->readField(vm->m_scriptOffset);
    s->readField(vm->m_drawFlags);
    if (vm->m_scriptOffset < 0 || (vm->m_drawFlags & DRAW_SUSPENDED) != 0) {
        return;
    }
    s->readField(vm->m_runFlags);
    s->readField(vm->m_rootVm);
    s->readField(vm->m_slowdown);
    s->readField(vm->m_liveInterps);
    s->readField(vm->m_pendingInterrupt);
    s->readField(vm->m_fileSlot);
    s->readField(vm->m_scriptIndex);
    s->writeField(vm->m_timer);
    s->writeField(vm->m_ageTimer);
    if (vm->m_fileSlot < 0 || vm->m_fileSlot >= kAnmSlotCount) {
        return;
    }
    const AnmFileInf* file = g_anmManager->m_files[vm->m_fileSlot].load();
    if (file == nullptr) {
        return;
    }
    s->readField(file->m_scripts);
    s->readField(file->m_scriptCount);
    if (const AnmScript* script = file->script(vm->m_scriptIndex)) {
        s->readField(*script);
        if (static_cast<uint32_t>(vm->m_scriptOffset) + kAnmInstrHeaderSize <= script->length) {
            s->read(script->start + vm->m_scriptOffset, kAnmInstrHeaderSize);
        }
    }
}

// The image record of a sprite's current image in its file.
inline void vmImageReads(LineSet* s, const AnmVmInf* vm, const AnmFileInf* file) {
    if (file == nullptr || !file->m_sprites) {
        return;
    }
    s->readField(file->m_sprites);
    s->readField(file->m_spriteCount);
    if (vm->m_spriteIndex >= 0 && vm->m_spriteIndex < file->m_spriteCount) {
        s->readField(file->m_sprites[vm->m_spriteIndex]);
    }
}

inline void managerReads(LineSet* s) {
    s->read(g_bulletManager.get(), sizeof(BulletManagerInf));
    s->read(g_laserManager.get(), sizeof(LaserManagerInf));
    s->read(g_anmManager.get(), sizeof(AnmManagerInf));
}

// A bullet's frame: its life and state, the transform entry it is on and the running turn, its
// motion and hit test (which clears the sprite's offset and colour mode), its image's size, its
// draw link and its sprite.
inline void bulletUpdateLines(LineSet* s, const BulletInf* b) {
    s->readField(b->m_activeNode);
    s->readField(b->m_flags);
    s->readField(b->m_exActive);
    s->readField(b->m_state);
    s->readField(b->m_immune);
    s->readField(b->m_offscreenGrace);
    s->readField(b->m_scale);
    s->readField(b->m_layer);
    s->writeField(b->m_lifeTimer);
    s->writeField(b->m_stateTimer);
    const bool active = b->m_state == BULLET_ACTIVE || b->m_state == BULLET_APPEARING;
    if (active && (b->m_exActive & EX_WAIT) == 0 && b->m_exIndex >= 0 &&
        b->m_exIndex < kEtExCount) {
        s->readField(b->m_exIndex);
        s->readField(b->m_ex[b->m_exIndex].m_type);
        s->readField(b->m_ex[b->m_exIndex].m_async);
    }
    if ((b->m_exActive & EX_ANGULAR) != 0) {
        s->readField(b->m_exState.m_angularFrames);
        s->readField(b->m_exState.m_angularTurn);
        s->readField(b->m_exState.m_angularSpeed);
        s->writeField(b->m_exState.m_angularTimer);
        s->writeField(b->m_angle);
        s->writeField(b->m_speed);
    }
    if ((b->m_flags & BULLET_WAITING) == 0) {
        s->writeField(b->m_pos);
        s->readField(b->m_vel);
        s->readField(b->m_hitSize);
        s->writeField(b->m_vm.m_position);
        s->writeField(b->m_vm.m_drawFlags);
        s->writeField(b->m_drawNext);
        vmUpdateReads(s, &b->m_vm);
    }
    s->readField(b->m_vm.m_spriteIndex);
    vmImageReads(s, &b->m_vm, g_bulletManager->m_bulletAnm);
}

// A laser's frame: the walk's link and flags, the record and its parameters (with the
// transform entry it is on), its sprites, the body scaled to the laser from its image, and a
// curve's path and nodes.
inline void laserUpdateLines(LineSet* s, const LaserDataInf* l) {
    s->readField(l->m_link);
    s->writeField(l->m_listFlags);
    s->readField(l->m_state);
    s->readField(l->m_kind);
    if (l->m_kind == LASER_BEAM) {
        return;
    }
    // The record but its transform state, which only a running transform reads.
    const auto* base = reinterpret_cast<const uint8_t*>(l);
    s->read(l, static_cast<size_t>(reinterpret_cast<const uint8_t*>(&l->m_exState) - base));
    s->read(&l->m_exIndex, static_cast<size_t>(base + sizeof(LaserDataInf) -
                                               reinterpret_cast<const uint8_t*>(&l->m_exIndex)));
    if (l->m_exActive != 0) {
        s->readField(l->m_exState);
    }
    const AnmFileInf* file = g_laserManager->m_laserAnm;
    // Each sprite runs; a straight laser's body is scaled to it from its image.
    const auto vms = [&](std::initializer_list<const AnmVmInf*> list, const AnmVmInf* body) {
        for (const AnmVmInf* vm : list) {
            vmUpdateReads(s, vm);
        }
        if (body != nullptr) {
            s->readField(body->m_spriteIndex);
            s->writeField(body->m_scale);
            vmImageReads(s, body, file);
        }
    };
    const auto params = [&](const auto& p) {
        s->read(&p, offsetof(std::remove_cvref_t<decltype(p)>, m_ex));
        if (l->m_exIndex >= 0 && l->m_exIndex < kEtExCount) {
            s->readField(p.m_ex[l->m_exIndex].m_type);
            s->readField(p.m_ex[l->m_exIndex].m_async);
        }
    };
    switch (l->m_kind) {
    case LASER_LINE: {
        const auto* line = static_cast<const LaserLineInf*>(l);
        params(line->m_params);
        vms({&line->m_bodyVm, &line->m_startVm, &line->m_tipVm}, &line->m_bodyVm);
        break;
    }
    case LASER_INFINITE: {
        const auto* infinite = static_cast<const LaserInfiniteInf*>(l);
        params(infinite->m_params);
        vms({&infinite->m_bodyVm, &infinite->m_originVm}, &infinite->m_bodyVm);
        break;
    }
    case LASER_CURVE: {
        const auto* curve = static_cast<const LaserCurveInf*>(l);
        params(curve->m_params);
        vms({&curve->m_bodyVm, &curve->m_headVm}, nullptr);
        for (const CurvePieceInf* p = &curve->m_path; p != nullptr; p = p->m_next) {
            s->readField(*p);
        }
        s->write(curve->liveNodes().data(), curve->liveNodes().size_bytes());
        break;
    }
    default:
        break;
    }
}

// Before a tick: what it reads of every live bullet, listed sprite and laser, and the managers.
inline void tickReads(LineSet* s) {
    managerReads(s);
    for (BulletNode* n = g_bulletManager->m_activeList.next; n != nullptr; n = n->next) {
        bulletUpdateLines(s, n->owner);
    }
    for (AnmVmNode* head : {g_anmManager->m_worldHead, g_anmManager->m_uiHead}) {
        for (AnmVmNode* n = head; n != nullptr; n = n->next) {
            s->readField(*n);
            vmUpdateReads(s, n->owner);
        }
    }
    for (const LaserDataInf* l = g_laserManager->first(); l != nullptr; l = l->next()) {
        laserUpdateLines(s, l);
    }
}

// The floor the figures were first read against, kept for comparison: every line that one tick
// wrote in the bullet pool, the sprite pool and the lasers' base records, and the first line of
// every live record.
class WrittenLinesWatch {
public:
    WrittenLinesWatch() : m_spans(spans()) {
        for (const Span& s : m_spans) {
            m_before.emplace_back(s.p, s.p + s.bytes);
        }
        for (BulletNode* n = g_bulletManager->m_activeList.next; n != nullptr; n = n->next) {
            m_lines.push_back(lineOf(n->owner));
        }
        for (AnmVmNode* head : {g_anmManager->m_worldHead, g_anmManager->m_uiHead}) {
            for (AnmVmNode* n = head; n != nullptr; n = n->next) {
                m_lines.push_back(lineOf(n->owner));
                m_lines.push_back(lineOf(n));
            }
        }
    }

    // After the tick; every line is read and written.
    Lines after() {
        // The lasers live while the tick runs: the ones gone since are not compared.
        const std::vector<Span> now = spans();
        for (size_t k = 0; k < m_spans.size(); ++k) {
            const bool kept = std::any_of(now.begin(), now.end(),
                                          [&](const Span& s) { return s.p == m_spans[k].p; });
            if (!kept) {
                continue;
            }
            for (size_t i = 0; i < m_spans[k].bytes; ++i) {
                if (m_spans[k].p[i] != m_before[k][i]) {
                    m_lines.push_back(lineOf(m_spans[k].p + i));
                    i = (lineOf(m_spans[k].p + i) + 63) - reinterpret_cast<uintptr_t>(m_spans[k].p);
                }
            }
        }
        std::sort(m_lines.begin(), m_lines.end());
        m_lines.erase(std::unique(m_lines.begin(), m_lines.end()), m_lines.end());
        Lines out;
        for (const uintptr_t l : m_lines) {
            out.lines.push_back(l | 1);
        }
        out.written = out.lines.size();
        return out;
    }

private:
    struct Span {
        uint8_t* p;
        size_t bytes;
    };

    static std::vector<Span> spans() {
        std::vector<Span> out;
        out.push_back({reinterpret_cast<uint8_t*>(g_bulletManager->m_records.get()),
                       sizeof(BulletInf) * kBulletPoolSize});
        for (uint32_t i = 0; i < kAnmPoolSize; ++i) {
            if (g_anmManager->m_pool.made(i)) {
                out.push_back({reinterpret_cast<uint8_t*>(&g_anmManager->m_pool[i]),
                               sizeof(AnmPoolSlot) * (kAnmPoolSize - i)});
                break;
            }
        }
        for (LaserDataInf* l = g_laserManager->first(); l != nullptr; l = l->next()) {
            out.push_back({reinterpret_cast<uint8_t*>(l), sizeof(LaserDataInf)});
        }
        return out;
    }

    std::vector<Span> m_spans;
    std::vector<std::vector<uint8_t>> m_before;
    std::vector<uintptr_t> m_lines;
};

// The lines one tick (run by the caller) reads and writes.
template <typename Tick>
Lines tickLines(Tick&& tick) {
    LineSet s;
    tickReads(&s);
    const WriteWatch watch;
    tick();
    watch.changed(&s);
    return s.finish();
}

// What the draw reads of a sprite: its place, layer and image, scale, offset and flags, root
// and parent, hooks and base position; a turned quad's angle; and of one it emits, its corners
// and image record, storing its final colour.
inline void vmDrawLines(LineSet* s, const AnmVmInf* vm, bool emitted) {
    s->readField(vm->m_layer);
    s->readField(vm->m_position);
    s->readField(vm->m_scale);
    s->readField(vm->m_drawOffset);
    s->readField(vm->m_drawFlags);
    s->readField(vm->m_rootVm);
    s->readField(vm->m_parentVm);
    s->readField(vm->m_drawHookId);
    s->readField(vm->m_basePos);
    if (vm->m_rotation.z != 0.0f) {
        s->readField(vm->m_quadCos);
    }
    if (emitted) {
        s->readField(vm->m_uvCorners);
        s->writeField(vm->m_finalColour);
        if (vm->m_fileSlot >= 0 && vm->m_fileSlot < kAnmSlotCount) {
            vmImageReads(s, vm, g_anmManager->m_files[vm->m_fileSlot].load());
        }
    }
}

// Every sprite the draw may reach: the layer passes', the bullets' and the lasers'.
template <typename F>
void forEachDrawnVm(F&& f) {
    for (AnmVmInf* vm : g_anmManager->m_draw->m_layerSprites) {
        f(vm, 0);
    }
    for (BulletInf* b : g_bulletManager->m_layerHead) {
        for (; b != nullptr; b = b->m_drawNext) {
            f(&b->m_vm, 1);
        }
    }
    for (LaserDataInf* l = g_laserManager->first(); l != nullptr; l = l->next()) {
        switch (l->m_kind) {
        case LASER_LINE: {
            auto* line = static_cast<LaserLineInf*>(l);
            for (AnmVmInf* vm : {&line->m_bodyVm, &line->m_startVm, &line->m_tipVm}) {
                f(vm, 2);
            }
            break;
        }
        case LASER_INFINITE: {
            auto* infinite = static_cast<LaserInfiniteInf*>(l);
            for (AnmVmInf* vm : {&infinite->m_bodyVm, &infinite->m_originVm}) {
                f(vm, 2);
            }
            break;
        }
        case LASER_CURVE: {
            // The body is drawn as the curve's strip, not as a quad.
            auto* curve = static_cast<LaserCurveInf*>(l);
            f(&curve->m_bodyVm, 3);
            f(&curve->m_headVm, 2);
            break;
        }
        default:
            break;
        }
    }
}

// The lines one drawing pass (run by the caller, twice) reads and writes. The pass is run once
// with every sprite's final colour set to a value no colour has, to learn which it emits; the
// colours are put back. The quad batch is left out: the floor writes its vertices.
template <typename Pass>
Lines drawLines(Pass&& pass, gfx::HeadlessDevice* device, uint32_t* batchVertices) {
    constexpr AnmColour kUnset{1, 2, 3, 4};
    std::vector<std::pair<AnmVmInf*, AnmColour>> colours;
    forEachDrawnVm([&](AnmVmInf* vm, int) {
        colours.emplace_back(vm, vm->m_finalColour);
        vm->m_finalColour = kUnset;
    });
    pass();
    std::vector<AnmVmInf*> emitted;
    for (auto& [vm, c] : colours) {
        if (argbOf(vm->m_finalColour) != argbOf(kUnset)) {
            emitted.push_back(vm);
        } else {
            vm->m_finalColour = c;
        }
    }
    std::sort(emitted.begin(), emitted.end());
    LineSet s;
    managerReads(&s);
    const AnmDrawInf* d = g_anmManager->m_draw.get();
    s.read(d, sizeof(AnmDrawInf));
    s.read(d->m_layerSprites.data(), d->m_layerSprites.size() * sizeof(AnmVmInf*));
    forEachDrawnVm([&](AnmVmInf* vm, int owner) {
        if (owner == 3) {
            s.readField(vm->m_spriteIndex);
            s.readField(vm->m_colour1);
            s.readField(vm->m_drawFlags);
            return;
        }
        const bool out = std::binary_search(emitted.begin(), emitted.end(), vm);
        vmDrawLines(&s, vm, out);
        // A laser places and turns its sprites before it draws them.
        if (owner == 2) {
            s.writeField(vm->m_position);
            s.writeField(vm->m_rotation);
            s.writeField(vm->m_basePos);
            s.readField(vm->m_quadCos);
        }
    });
    for (BulletInf* b : g_bulletManager->m_layerHead) {
        for (; b != nullptr; b = b->m_drawNext) {
            s.readField(b->m_drawNext);
            s.readField(b->m_pos);
            s.readField(b->m_flags);
            s.writeField(b->m_vm.m_basePos);
        }
    }
    for (const LaserDataInf* l = g_laserManager->first(); l != nullptr; l = l->next()) {
        s.readField(l->m_link);
        s.readField(l->m_kind);
        if (l->m_kind == LASER_BEAM) {
            continue;
        }
        // Its place, angle and size; not its transforms.
        s.read(l, static_cast<size_t>(reinterpret_cast<const uint8_t*>(&l->m_exState) -
                                      reinterpret_cast<const uint8_t*>(l)));
        if (l->m_kind == LASER_CURVE) {
            // The nodes and the strip, through the vectors after the path.
            const auto* curve = static_cast<const LaserCurveInf*>(l);
            const auto* tail = reinterpret_cast<const uint8_t*>(&curve->m_path + 1);
            s.read(tail, static_cast<size_t>(reinterpret_cast<const uint8_t*>(curve + 1) - tail));
            s.read(curve->liveNodes().data(), curve->liveNodes().size_bytes());
            s.write(curve->vertices().data(), curve->vertices().size() * sizeof(AnmVertex2D));
        }
    }
    device->clearCalls();
    const WriteWatch watch;
    pass();
    watch.changed(&s);
    s.write(device->draws().data(), device->draws().size() * sizeof(gfx::RecordedDraw));
    s.write(device->calls().data(), device->calls().size() * sizeof(gfx::RecordedCall));
    *batchVertices = d->m_writeVertex;
    s.leaveOut(d->m_quadBatch.get(), size_t{*batchVertices} * sizeof(AnmVertex2d));
    return s.finish();
}

} // namespace floor_lines
