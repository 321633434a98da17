// Script fixtures for the tests: text assembled with datakit into file images.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "core/files/file.h"
#include "datakit/ecl_asm.h"

// A text that does not assemble is reported as a test failure with the assembler's message, but
// the function still returns and the caller carries on with the bytes it got.
inline std::vector<uint8_t> assembleOrDie(std::string_view text) {
    std::vector<uint8_t> out;
    std::string error;
    bool ok = datakit::assembleEcl(text, &out, &error);
    EXPECT_TRUE(ok) << error;
    return out;
}

inline FileBuffer toFileBuffer(const std::vector<uint8_t>& bytes) {
    FileBuffer b;
    // Empty input still gets a one-byte allocation, so the pointer is not null while the size
    // stays 0.
    b.data = std::make_unique<uint8_t[]>(bytes.empty() ? 1 : bytes.size());
    if (!bytes.empty()) {
        std::memcpy(b.data.get(), bytes.data(), bytes.size());
    }
    b.size = static_cast<uint32_t>(bytes.size());
    return b;
}

// A data archive in memory, serving files by bare name.
class MemoryArchive : public ArchiveSource {
public:
    // Installs itself as the global source and clears it on destruction without restoring an
    // earlier one, so use one archive at a time.
    MemoryArchive() { setArchiveSource(this); }
    ~MemoryArchive() override { setArchiveSource(nullptr); }
    std::optional<uint32_t> entrySize(std::string_view name) override {
        auto it = files.find(std::string(name));
        if (it == files.end()) {
            return std::nullopt;
        }
        return static_cast<uint32_t>(it->second.size());
    }
    bool readEntry(std::string_view name, std::span<uint8_t> out) override {
        auto it = files.find(std::string(name));
        // The buffer must match the entry exactly, so callers size it with entrySize first.
        if (it == files.end() || it->second.size() != out.size()) {
            return false;
        }
        std::memcpy(out.data(), it->second.data(), out.size());
        return true;
    }
    void add(const std::string& name, std::string_view text) { files[name] = assembleOrDie(text); }

    std::map<std::string, std::vector<uint8_t>> files;
};
