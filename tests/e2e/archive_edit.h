// The sample archive of a test's game folder, changed entry by entry.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/files/archive.h"
#include "datakit/archive_writer.h"

namespace e2e {

// The sample archive with its entries changed: change returns false to leave an entry out.
inline void
rewriteArchive(const std::filesystem::path& path,
               const std::function<bool(const std::string&, std::vector<uint8_t>&)>& change) {
    ArchiveInf archive;
    ASSERT_TRUE(openArchive(&archive, path.c_str()));
    std::vector<datakit::ArchiveFile> files;
    for (uint32_t i = 0; i < archive.m_count; ++i) {
        const std::string name = archive.m_entries[i].m_name;
        FileBuffer entry = readArchiveEntry(&archive, name);
        ASSERT_TRUE(entry) << name;
        std::vector<uint8_t> data(entry.bytes().begin(), entry.bytes().end());
        if (change(name, data)) {
            files.push_back({name, std::move(data)});
        }
    }
    closeArchive(&archive);
    std::string error;
    ASSERT_TRUE(datakit::writeArchive(path.string(), files, &error)) << error;
}

} // namespace e2e
