// The stage file reader on arbitrary bytes. A file it takes must hold together (every index
// in range, the script ended), must read back the same after the writer has written it, and
// its script must run a few hundred frames.
// With QX_FUZZ_SEEDS set to a folder, writes seeds made by the data toolkit there and stops.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "anm/mesh.h"
#include "anm/stage.h"
#include "core/log/log.h"
#include "datakit/std_writer.h"
#include "platform/os/os.h"

namespace {

// Parses a stage file and puts it through three stages: checkWhole tests its indices and script
// end, checkRoundTrip writes it and compares what reads back, and the stage script then runs for
// 300 frames. The order matters, since the parsed file is moved into the stage for the last step.
// A broken rule aborts through check, while a file the parser turns down ends the input quietly.
// The seed sources are only assembled when seeds are asked for.
const char* const kSeeds[] = {
    "anm \"a.anm\"\nobject 0 0 0 0 512 512 2\nquad 0 0 0 0 512 512\ninstance 0 0 0 0\n"
    "fog 0xff203040 100 900\nposto 60 0 0 100 -600\n@l\n30:\nsway 1\nlabel 2\n+30:\njump @l\n",
    "anm \"b.anm\"\nobject 9 0 0 0 1 1 1\nquad 1 0 0 0 type 3\nquad 2 0 0 0\n"
    "instance 0 1 2 3\nsprite 7 0 4\ndistort 2\ninterrupt 1\nfacinghermite 10 0 1 2 3 4 5 6 7 8 "
    "9\nfovto 20 4 1.2\nstop\n",
    "anm \"c.anm\"\nsway 6\nupto 30 8 0 1 0\nfogto 40 2 0xff000000 1 2\ndistance 100\n",
};

void writeSeeds(const char* folder) {
    int n = 0;
    for (const char* text : kSeeds) {
        std::vector<uint8_t> image;
        std::string error;
        // The number goes up only when a source assembles, so the seed files are numbered without
        // gaps: if the second of three fails, seed0 and seed1 are written.
        if (datakit::assembleStd(text, &image, &error)) {
            (void)os::replaceFileAtomically(std::string(folder) + "/seed" + std::to_string(n++),
                                            image);
        }
    }
}

void check(bool ok) {
    if (!ok) {
        std::abort();
    }
}

void checkWhole(const StdFileInf& f) {
    check(f.m_objects.size() == f.m_objectCount);
    check(f.m_quads.size() <= f.m_quadCount);
    for (const StdObject& o : f.m_objects) {
        // An object owns a run of the shared quad list, and the run may end exactly at the list's
        // end: first quad 3 with count 2 needs at least 5 quads.
        check(o.m_firstQuad + o.m_quadCount <= f.m_quads.size());
    }
    for (const StdInstance& i : f.m_instances) {
        check(i.m_objectIndex >= 0 && i.m_objectIndex < f.m_objectCount);
    }
    // A negative time marks the end of the script, so the last entry must have one. The empty test
    // comes first because back() on an empty vector is undefined.
    check(!f.m_script.empty() && f.m_script.back().m_time < 0);
    for (const StdInstr& ins : f.m_script) {
        if (ins.m_time >= 0 && ins.op() == StdOp::Jump) {
            // The target is an index into m_script, not a byte offset, so it is bounded by the
            // number of entries.
            check(ins.m_target < f.m_script.size());
        }
        if (ins.m_time >= 0 && ins.op() == StdOp::ScriptSprite) {
            check(ins.intArg(0) >= 0 && ins.intArg(0) < kStdScriptSpriteCount);
        }
    }
}

// Position, width and height are compared as bytes, so that a NaN read from the input still equals
// its copy.
bool sameQuad(const StdQuad& a, const StdQuad& b) {
    return a.m_type == b.m_type && a.m_size == b.m_size && a.m_script == b.m_script &&
           std::memcmp(&a.m_position, &b.m_position, sizeof(Vec3)) == 0 &&
           std::memcmp(&a.m_width, &b.m_width, 4) == 0 &&
           std::memcmp(&a.m_height, &b.m_height, 4) == 0;
}

void checkRoundTrip(const StdFileInf& f) {
    std::string why;
    auto back = parseStdFile(datakit::writeStd(f), &why);
    check(back.has_value());
    check(back->m_anmName == f.m_anmName);
    // The sizes have to match before the loops below, which index both files by the sizes of f.
    check(back->m_objects.size() == f.m_objects.size());
    check(back->m_quads.size() == f.m_quads.size());
    check(back->m_instances.size() == f.m_instances.size());
    check(back->m_script.size() == f.m_script.size());
    for (size_t i = 0; i < f.m_quads.size(); ++i) {
        check(sameQuad(back->m_quads[i], f.m_quads[i]));
    }
    for (size_t i = 0; i < f.m_objects.size(); ++i) {
        check(back->m_objects[i].m_quadCount == f.m_objects[i].m_quadCount);
        check(back->m_objects[i].m_layer == f.m_objects[i].m_layer);
    }
    for (size_t i = 0; i < f.m_script.size(); ++i) {
        const StdInstr& a = back->m_script[i];
        const StdInstr& b = f.m_script[i];
        check(a.m_time == b.m_time && a.m_offset == b.m_offset);
        // For an end entry only the time and offset are compared; the opcode, size, target and
        // arguments count only when the time is not negative.
        if (b.m_time >= 0) {
            check(a.m_opcode == b.m_opcode && a.m_size == b.m_size && a.m_target == b.m_target);
            check(std::memcmp(a.m_args, b.m_args, sizeof a.m_args) == 0);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (const char* seeds = std::getenv("QX_FUZZ_SEEDS")) {
        writeSeeds(seeds);
        std::exit(0);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string why;
    auto parsed = parseStdFile({data, size}, &why);
    if (!parsed) {
        return 0;
    }
    checkWhole(*parsed);
    checkRoundTrip(*parsed);
    // The script alone, with no animation file and no drawing surface: sprites stay empty.
    auto stage = std::make_unique<StageInf>();
    for (AnmVmInf& vm : stage->m_script.m_sprites) {
        clearVm(&vm);
    }
    // This empties parsed, so nothing after this line may read it; both checks above needed it
    // whole.
    stage->m_std = std::move(*parsed);
    for (int frame = 0; frame < 300; ++frame) {
        runStageScript(stage.get());
    }
    stage->m_script.m_mesh.reset();
    resetLogForTest();
    return 0;
}
