// The archive reader over an image in memory: open it, then read every entry it lists.
// The first input byte picks the form of the rest: 0, a whole archive image; otherwise the
// entry table and the entry data in the clear, which the harness packs and scrambles as the
// writer would, so that mutations reach the table's checks and the entry reads.
// With QX_FUZZ_SEEDS set to a folder, writes seeds made by the data toolkit there and stops.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "core/files/archive.h"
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
    int64_t size() override { return static_cast<int64_t>(m_data.size()); }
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
        std::vector<uint8_t> image = {0};
        auto archive = datakit::buildArchive(files, nullptr);
        image.insert(image.end(), archive.begin(), archive.end());
        (void)os::replaceFileAtomically(folder + "/seed" + std::to_string(n++), image);

        // The same files in the clear: count, table length (u16), table size change, table,
        // entry data.
        std::vector<uint8_t> body;
        std::vector<datakit::ArchiveRecord> records;
        for (const auto& f : files) {
            records.push_back({f.name, static_cast<uint32_t>(16 + body.size()),
                               static_cast<uint32_t>(f.data.size())});
            auto stored = datakit::storeArchiveEntry(f.name, f.data);
            body.insert(body.end(), stored.begin(), stored.end());
        }
        auto table = datakit::encodeArchiveTable(records);
        std::vector<uint8_t> clear = {1, static_cast<uint8_t>(files.size()),
                                      static_cast<uint8_t>(table.size()),
                                      static_cast<uint8_t>(table.size() >> 8), 0};
        clear.insert(clear.end(), table.begin(), table.end());
        clear.insert(clear.end(), body.begin(), body.end());
        (void)os::replaceFileAtomically(folder + "/seed" + std::to_string(n++), clear);
    }
}

std::vector<uint8_t> imageFromClear(const uint8_t* data, size_t size) {
    if (size < 4) {
        return {};
    }
    uint32_t count = data[0];
    size_t tableLength = std::min<size_t>(data[1] | data[2] << 8, size - 4);
    int8_t change = static_cast<int8_t>(data[3]);
    std::span<const uint8_t> table(data + 4, tableLength);
    std::span<const uint8_t> body(data + 4 + tableLength, size - 4 - tableLength);
    auto stored = datakit::storeArchiveTable(table);
    auto header = datakit::encodeArchiveHeader(static_cast<uint32_t>(tableLength + change),
                                               static_cast<uint32_t>(stored.size()), count);
    std::vector<uint8_t> image(header.begin(), header.end());
    image.insert(image.end(), body.begin(), body.end());
    image.insert(image.end(), stored.begin(), stored.end());
    return image;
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
    if (size == 0) {
        return 0;
    }
    std::unique_ptr<MemoryFile> file;
    if (data[0] == 0) {
        file = std::make_unique<MemoryFile>(data + 1, size - 1);
    } else {
        std::vector<uint8_t> image = imageFromClear(data + 1, size - 1);
        file = std::make_unique<MemoryFile>(image.data(), image.size());
    }
    ArchiveInf archive;
    if (!openArchiveFile(&archive, std::move(file), "fuzz.dat")) {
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
