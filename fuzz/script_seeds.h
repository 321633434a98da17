// Shared by the script fuzz targets: seed files assembled by the data toolkit.
#pragma once

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/files/file.h"
#include "datakit/ecl_asm.h"
#include "platform/os/os.h"

// The fuzz input as a file image of its own, as the loader gets one.
inline FileBuffer copyToFileBuffer(const uint8_t* data, size_t size) {
    FileBuffer image;
    image.data = std::make_unique<uint8_t[]>(size == 0 ? 1 : size);
    if (size > 0) {
        std::memcpy(image.data.get(), data, size);
    }
    image.size = static_cast<uint32_t>(size);
    return image;
}

inline void writeScriptSeeds(const std::string& folder) {
    std::filesystem::create_directories(folder);
    const char* texts[] = {
        R"(
anim "a.anm"
ecli "b.ecl"
sub main
    var a b
    frame 8
    pushi 3
    popi $a
top:
    call helper $a 1.5 (f)2
    dec $a
    jnz top
    async worker 7
    asyncid worker 3 9
    interp 0 %b 10 1 0 5
    30:
    killasync 3
    randcircle %b %4 1 2
    600 1 2.0 $-1000 %-2000
    end
sub helper
    var x y z
    frame 12
    pushf %y
    pushf %z
    mulf
    popf %y
    anglediff %z %y 3.0
    ret
sub worker
    var id
    frame 4
l:
    900 $id
    903
    +1:
    jmp l
)",
        R"(
sub main
    pushi 1
    pushi 2
    addi
    pushf 2.5
    sin
    pushi $-1
    !0x02 wait 10
    waitf 0.5
    circlepos %0 %4 1 2
    rotate %0 %4 1 0 0.5
    frame 4092
    leave
    ret
)",
    };
    int n = 0;
    for (const char* text : texts) {
        std::vector<uint8_t> image;
        std::string error;
        if (datakit::assembleEcl(text, &image, &error)) {
            (void)os::replaceFileAtomically(folder + "/seed" + std::to_string(n++), image);
        }
    }
}

// With QX_FUZZ_SEEDS set to a folder, writes the seeds there and stops the program.
inline void writeScriptSeedsIfAsked() {
    if (const char* seeds = std::getenv("QX_FUZZ_SEEDS")) {
        writeScriptSeeds(seeds);
        std::exit(0);
    }
}
