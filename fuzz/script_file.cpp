// The script-file reader and its load-time check over an image in memory, then the sub table
// and every instruction view the checked file offers. With QX_FUZZ_SEEDS set to a folder,
// writes seed files made by the data toolkit there instead and stops.
#include <cstdlib>
#include <cstring>

#include "game/enemy/script_file.h"
#include "script_seeds.h"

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
    for (int32_t i = 0; i < res.m_subCount; ++i) {
        const SptSubEntry& sub = res.m_subTable[static_cast<size_t>(i)];
        // The lookup finds a row of the same name.
        int32_t found = res.findSubIndex(sub.name);
        if (found < 0 || std::strcmp(res.m_subTable[static_cast<size_t>(found)].name, sub.name)) {
            std::abort();
        }
        for (uint32_t off = 0; off < sub.codeSize;) {
            if (!sub.isInstrStart(static_cast<int32_t>(off))) {
                std::abort();
            }
            SptInstrInf ins(sub.code() + off);
            uint32_t w = 0;
            for (uint32_t at = 16; at < ins.size(); at += 4) {
                (void)ins.word(at, &w);
            }
            char text[64];
            copySptString(ins.stringAt(16), text, sizeof text);
            char name[kSpellNameSize];
            unscrambleSpellName(ins.stringAt(16), name);
            off += ins.size();
        }
    }
    return 0;
}
