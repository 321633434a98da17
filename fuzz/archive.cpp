// The archive reader over an image in memory: open it, then read every entry it lists.
// With QX_FUZZ_SEEDS set to a folder, writes seed archives made by the data toolkit there
// instead and stops.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/archive.h"
#include "datakit/archive_writer.h"
#include "platform/os/os.h"

namespace {

class MemoryFile : public Kfs::IFile {
public:
    MemoryFile(const uint8_t* data, size_t size) : m_data(data, data + size) {}

    bool open(const char*, const char*) override { return true; }
    void close() override {}
    uint32_t read(void* buffer, uint32_t count) override {
        size_t n = std::min<size_t>(count, m_data.size() - m_pos);
        if (n > 0) {
            std::memcpy(buffer, m_data.data() + m_pos, n);
        }
        m_pos += n;
        return static_cast<uint32_t>(n);
    }
    bool write(const void*, uint32_t) override { return false; }
    uint32_t tell() override { return static_cast<uint32_t>(m_pos); }
    uint32_t size() override { return static_cast<uint32_t>(m_data.size()); }
    bool seek(int32_t distance, int32_t origin) override {
        int64_t base = origin == Kfs::SEEK_ORIGIN_CURRENT ? static_cast<int64_t>(m_pos)
                       : origin == Kfs::SEEK_ORIGIN_END   ? static_cast<int64_t>(m_data.size())
                                                          : 0;
        int64_t to = base + distance;
        if (to < 0 || to > static_cast<int64_t>(m_data.size())) {
            return false;
        }
        m_pos = static_cast<size_t>(to);
        return true;
    }

private:
    std::vector<uint8_t> m_data;
    size_t m_pos = 0;
};

void writeSeeds(const std::string& folder) {
    std::filesystem::create_directories(folder);
    std::vector<uint8_t> text;
    for (int i = 0; i < 300; ++i) {
        text.push_back(static_cast<uint8_t>("stage enemy wave "[i % 17]));
    }
    std::vector<uint8_t> noise(700);
    uint32_t x = 12345;
    for (auto& b : noise) {
        x = x * 1103515245u + 12345u;
        b = static_cast<uint8_t>(x >> 16);
    }
    std::vector<std::vector<datakit::ArchiveFile>> sets = {
        {{"qx09_0100b.ver", {'v', '1'}}},
        {{"sig.anm", text}, {"Empty.Bin", {}}, {"noise.wav", noise}},
        {{"a", {1}}, {"b", std::vector<uint8_t>(40, 'b')}, {"c", text}, {"d", noise}},
    };
    int n = 0;
    for (const auto& files : sets) {
        auto image = datakit::buildArchive(files, nullptr);
        (void)os::replaceFileAtomically(folder + "/seed" + std::to_string(n++), image);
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
    ArchiveInf archive;
    if (!openArchiveFile(&archive, std::make_unique<MemoryFile>(data, size), "fuzz.dat")) {
        return 0;
    }
    for (uint32_t i = 0; i < archive.m_count; ++i) {
        const ArchiveEntry& entry = archive.m_entries[i];
        // Huge declared sizes are legal up to the cap but only slow the search down.
        if (entry.m_size > (4u << 20)) {
            continue;
        }
        std::string name = entry.m_name;
        FileBuffer whole = readArchiveEntry(&archive, name);
        std::vector<uint8_t> given(entry.m_size);
        bool read = readArchiveEntry(&archive, name, given);
        // The two ways of reading agree.
        if (whole && read &&
            (whole.size != given.size() ||
             !std::equal(given.begin(), given.end(), whole.data.get()))) {
            std::abort();
        }
    }
    closeArchive(&archive);
    return 0;
}
