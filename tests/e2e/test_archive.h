// A short stage of the tests' own in place of stage 1's enemy script, in an archive of the
// game's data.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "datakit/archive_writer.h"
#include "datakit/ecl_asm.h"
#include "datakit/pack.h"

namespace e2e {

// The game's own data with stage 1's enemy script replaced by a short stage of the test's own,
// so that what it checks does not hang on the stage's waves: one still target, which never
// shoots, over the player's starting place; the stage ends once it is shot down. The rest of
// the stage (background, music, dialogue files, the player) is the sample data's. The later
// stages' enemy scripts are left out, so that the game ends with this stage.
inline constexpr const char* kTestStage = R"(anim "stg1enm.anm"

sub target
    animfile 2
    sprite 0, 1
    hitbox 32.0, 32.0
    bodybox 24.0, 24.0
    boss 0
    life 150
    moveto 60, 4, 0.0, 120.0
hold:
    +60:
    jmp hold

sub main
    setflags 0xaf
    +60:
    spawnabsnoboss "target", 0.0, -32.0, 150, 0, 0
    +30:
    waitbosses
    +30:
    msg -2
    +100000:
    end
)";

inline bool writeTestArchive(const std::filesystem::path& out, std::string* error) {
    const char* build = std::getenv("QX_BINARY_DIR");
    const std::filesystem::path manifest =
        std::filesystem::path(build != nullptr ? build : QX_BUILD_DIR) / "data" / "manifest.txt";
    std::vector<datakit::ArchiveFile> files;
    if (!datakit::readManifest(manifest.string(), files, error)) {
        return false;
    }
    std::vector<uint8_t> stage;
    if (!datakit::assembleEcl(kTestStage, &stage, error, "test stage")) {
        return false;
    }
    bool replaced = false;
    for (datakit::ArchiveFile& file : files) {
        if (file.name == "st01.ecl") {
            file.data = stage;
            replaced = true;
        }
    }
    if (!replaced) {
        *error = "no st01.ecl in " + manifest.string();
        return false;
    }
    std::erase_if(files, [](const datakit::ArchiveFile& file) {
        return file.name.size() == 8 && file.name.starts_with("st0") &&
               file.name.ends_with(".ecl") && file.name != "st01.ecl";
    });
    return datakit::writeArchive(out.string(), files, error, datakit::EntryPacking::Unpacked);
}

} // namespace e2e
