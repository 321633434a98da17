// Runs the subs of a checked script file on a small owner for a bounded number of frames: the
// owner reads parameters and variables, stops, stays, and restarts or kills its own scripts
// from inside its instructions. With QX_FUZZ_SEEDS set, writes seed files there and stops.
#include <cstdlib>
#include <cstring>

#include "core/maths/numeric.h"
#include "core/maths/rng.h"
#include "game/enemy/script_vm.h"
#include "script_seeds.h"

namespace {

// Drives the script machine with an owner whose reaction to an instruction depends on the opcode
// modulo 8, so the file's own opcodes decide between stops, stays, jumps and resets.
// LLVMFuzzerTestOneInput loads the file once and gives each sub it tries a new FuzzOwner. Its
// execInstr reads parameters, writes through the pointers it is offered and may replace its own
// contexts while runScripts is still on the call stack. Parameter values gather in sink, which
// later picks the sub to jump to.
class FuzzOwner : public SptInf {
public:
    SptInstrResult execInstr() override {
        SptInstrInf ins = currentInstr();
        const int32_t op = ins.opcode();
        sink += static_cast<uint32_t>(getIntParam(0));
        sink += static_cast<uint32_t>(floatToInt(getFloatParam(1)));
        if (int32_t* p = getIntParamPtr()) {
            *p += 1;
        }
        if (float* p = getFloatParamPtr(2)) {
            *p *= 0.5f;
        }
        char text[64];
        copySptString(ins.stringAt(16), text, sizeof text);
        switch (op % 8) {
        case 1:
            return SptInstrResult::Stop;
        case 2:
            return SptInstrResult::Stay;
        case 3:
            // The nested runScripts can come back into execInstr, so depth caps the nesting at
            // four; without it, a first sub that resets again could recurse without end.
            if (m_resource->m_subCount > 0 && depth < 4) {
                // A death: everything reset and the first sub run once at speed 0.
                ++depth;
                freeAsyncContexts();
                resetScript();
                jumpToSub(m_resource->m_subTable[0].name);
                (void)runScripts(0.0f);
                --depth;
            }
            return SptInstrResult::Advance;
        case 4:
            if (m_resource->m_subCount > 0) {
                // The remainder keeps the row in range: with 3 subs and a sink of 10, row 1 is
                // picked. The count test above keeps the divisor from being zero.
                uint32_t pick =
                    static_cast<uint32_t>(sink) % static_cast<uint32_t>(m_resource->m_subCount);
                jumpToSub(m_resource->m_subTable[pick].name);
            }
            return SptInstrResult::Advance;
        case 5:
            freeAsyncContexts();
            return SptInstrResult::Advance;
        default:
            return SptInstrResult::Advance;
        }
    }
    int32_t getIntVar(int32_t id) override {
        // Id -10000 draws from the shared game generator; any other id gives its low byte, so
        // -9999 reads as 241.
        return id == -10000 ? static_cast<int32_t>(rngNext16(&g_gameRng)) : id & 0xff;
    }
    int32_t* getIntVarPtr(int32_t id) override {
        return id == -1000 ? &ints[0] : id == -1001 ? &ints[1] : nullptr;
    }
    float getFloatVar(int32_t id) override { return static_cast<float>(id) * 0.25f; }
    float* getFloatVarPtr(int32_t id) override {
        return id == -2000 ? &floats[0] : id == -2001 ? &floats[1] : nullptr;
    }

    uint32_t sink = 0;
    int32_t depth = 0;
    int32_t ints[2] = {};
    float floats[2] = {};
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    writeScriptSeedsIfAsked();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FileBuffer image = copyToFileBuffer(data, size);
    SptResourceInf res;
    if (res.registerScript(std::move(image)) < 0) {
        return 0;
    }
    // Seeded again for each input because getIntVar draws from this global generator; otherwise a
    // failing input might not fail again when run alone.
    rngSeed(&g_gameRng, 99);
    const float speeds[] = {1.0f, 0.5f, 0.0f, 2.0f};
    for (int32_t s = 0; s < res.m_subCount && s < 8; ++s) {
        FuzzOwner owner;
        owner.m_resource = &res;
        owner.m_stepLimit = 2000;
        owner.m_mainContext.m_difficultyMask = 1u << (s % 4);
        owner.jumpToSub(res.m_subTable[static_cast<size_t>(s)].name);
        for (int frame = 0; frame < 40; ++frame) {
            if (owner.runScripts(speeds[frame % 4]) != 0) {
                break;
            }
        }
    }
    return 0;
}
