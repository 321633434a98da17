// A data archive in memory for the tests: entries served by bare name from a map.
#pragma once

#include <cstring>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/files/file.h"

class MapArchive : public ArchiveSource {
public:
    std::optional<uint32_t> entrySize(std::string_view name) override {
        auto it = m_files.find(std::string(name));
        if (it == m_files.end()) {
            return std::nullopt;
        }
        return static_cast<uint32_t>(it->second.size());
    }
    // Copies the whole entry or nothing: out must have exactly the size that entrySize gives, and
    // an unknown name or any other length returns false and leaves out untouched.
    bool readEntry(std::string_view name, std::span<uint8_t> out) override {
        auto it = m_files.find(std::string(name));
        if (it == m_files.end() || it->second.size() != out.size()) {
            return false;
        }
        std::memcpy(out.data(), it->second.data(), out.size());
        return true;
    }
    // Public, so a test can fill it directly. Names compare exactly, so a different case misses.
    std::map<std::string, std::vector<uint8_t>> m_files;
};
