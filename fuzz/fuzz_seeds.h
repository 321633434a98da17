// Shared by the fuzz targets: seed files made by the game's own writers. Run with
// QX_FUZZ_SEEDS set to a folder, a target writes its seeds there and stops (scripts/fuzz does
// this before fuzzing).
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include "platform/os/os.h"

// Writes the seeds as seed0, seed1, ... into the folder.
inline void writeSeedFiles(const std::string& folder,
                           const std::vector<std::vector<uint8_t>>& seeds) {
    std::filesystem::create_directories(folder);
    int n = 0;
    for (const std::vector<uint8_t>& seed : seeds) {
        (void)os::replaceFileAtomically(folder + "/seed" + std::to_string(n++), seed);
    }
}

// The texts and the text sources in a data folder (found when run from the repository), each
// made into a seed by the toolkit's assembler; a text it refuses is left out.
template <typename Assemble>
std::vector<std::vector<uint8_t>> assembledSeeds(std::vector<std::string> texts, const char* folder,
                                                 Assemble assemble) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        std::ifstream in(entry.path(), std::ios::binary);
        texts.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::vector<std::vector<uint8_t>> seeds;
    for (const std::string& text : texts) {
        std::vector<uint8_t> image;
        std::string error;
        if (assemble(text, &image, &error)) {
            seeds.push_back(std::move(image));
        }
    }
    return seeds;
}

// For LLVMFuzzerInitialize: when QX_FUZZ_SEEDS asks for them, writes the seeds and ends the
// program.
inline void writeSeedsWhenAsked(std::vector<std::vector<uint8_t>> (*makeSeeds)()) {
    if (const char* folder = std::getenv("QX_FUZZ_SEEDS")) {
        writeSeedFiles(folder, makeSeeds());
        std::exit(0);
    }
}
