// The read-only data archive qx09.dat beside the executable: every data file of the game is
// an entry of it, found by bare name in any letter case. Everything read from the file is
// checked before use; a damaged archive does not open, a damaged entry reads as null.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/files/archive_format.h"
#include "core/files/file.h"

struct ArchiveEntry {
    std::string m_name;
    uint32_t m_offset = 0;
    uint32_t m_size = 0; // unpacked
};

struct ArchiveInf : ArchiveSource {
    ArchiveInf() = default;
    ~ArchiveInf() override;
    ArchiveInf(const ArchiveInf&) = delete;
    ArchiveInf& operator=(const ArchiveInf&) = delete;

    std::optional<uint32_t> entrySize(std::string_view bareName) override;
    bool readEntry(std::string_view bareName, std::span<uint8_t> out) override;

    // One entry more than the count: its offset is the table's start, so the stored length
    // of entry i is always m_entries[i + 1].m_offset - m_entries[i].m_offset.
    std::vector<ArchiveEntry> m_entries;
    uint32_t m_count = 0;
    std::string m_fileName; // empty while closed
    std::unique_ptr<Kfs::IFile> m_file;
};

extern ArchiveInf g_archive;

// Closes whatever was open, then opens the archive (relative paths from the executable's
// folder) and reads its table; false, with the reason logged, when it is missing or damaged.
[[nodiscard]] bool openArchive(ArchiveInf* archive, const char* path = archive_format::kFileName);
// The same over a file already open for reading, which the archive then owns.
[[nodiscard]] bool openArchiveFile(ArchiveInf* archive, std::unique_ptr<Kfs::IFile> file,
                                   const char* name);
// Reads and checks the header and the entry table of an open file into the entry array;
// on failure the array is left empty.
[[nodiscard]] bool readArchiveHeader(ArchiveInf* archive, Kfs::IFile* file, const char* name);
void closeArchive(ArchiveInf* archive);

// The first entry of that name in any letter case, or null.
[[nodiscard]] const ArchiveEntry* findArchiveEntry(const ArchiveInf* archive,
                                                   std::string_view name);
// The unpacked entry in a new buffer; null when closed, absent or damaged.
[[nodiscard]] FileBuffer readArchiveEntry(ArchiveInf* archive, std::string_view name);
// The unpacked entry into out, which must be exactly the entry's size; false otherwise.
[[nodiscard]] bool readArchiveEntry(ArchiveInf* archive, std::string_view name,
                                    std::span<uint8_t> out);

[[nodiscard]] std::unique_ptr<ArchiveInf> constructArchive();

// The game's archive: opens g_archive beside the executable and serves readFileWhole from it.
[[nodiscard]] bool openGameArchive();
void closeGameArchive();
