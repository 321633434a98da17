// A short stage of the tests' own in place of stage 1's enemy script, in an archive of the
// game's data.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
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

// A short stage that ends the player's lives: a body too hard to shoot down stands on the
// player's starting place, so that each life ends as soon as its return's grace runs out.
inline constexpr const char* kDeadlyStage = R"(anim "stg1enm.anm"

sub rammer
    animfile 2
    sprite 0, 1
    hitbox 48.0, 48.0
    bodybox 48.0, 48.0
    boss 0
    life 1000000
hold:
    +60:
    jmp hold

sub main
    setflags 0xaf
    +60:
    spawnabsnoboss "rammer", 0.0, 400.0, 1000000, 0, 0
    +100000:
    end
)";

// The game's own data with the named enemy scripts (file name, source) in place of the
// sample's; the other stages' enemy scripts are left out, so that the game ends after the
// last stage given.
inline bool writeTestArchiveWith(const std::filesystem::path& out,
                                 const std::vector<std::pair<std::string, std::string>>& stages,
                                 std::string* error) {
    const char* build = std::getenv("QX_BINARY_DIR");
    const std::filesystem::path manifest =
        std::filesystem::path(build != nullptr ? build : QX_BUILD_DIR) / "data" / "manifest.txt";
    std::vector<datakit::ArchiveFile> files;
    if (!datakit::readManifest(manifest.string(), files, error)) {
        return false;
    }
    const auto given = [&](const std::string& name) {
        return std::any_of(stages.begin(), stages.end(),
                           [&](const auto& stage) { return stage.first == name; });
    };
    for (const auto& [name, source] : stages) {
        std::vector<uint8_t> script;
        if (!datakit::assembleEcl(source, &script, error, name)) {
            return false;
        }
        bool replaced = false;
        for (datakit::ArchiveFile& file : files) {
            if (file.name == name) {
                file.data = script;
                replaced = true;
            }
        }
        if (!replaced) {
            *error = "no " + name + " in " + manifest.string();
            return false;
        }
    }
    std::erase_if(files, [&](const datakit::ArchiveFile& file) {
        return file.name.size() == 8 && file.name.starts_with("st0") &&
               file.name.ends_with(".ecl") && !given(file.name);
    });
    return datakit::writeArchive(out.string(), files, error, datakit::EntryPacking::Unpacked);
}

inline bool writeTestArchive(const std::filesystem::path& out, std::string* error) {
    return writeTestArchiveWith(out, {{"st01.ecl", kTestStage}}, error);
}

} // namespace e2e
