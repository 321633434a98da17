/*
 * Opens a packed data file, keeps its entry table in memory and unpacks single entries on request.
 * Opening reads and descrambles the header at the front, uses it to find the table at the end of
 * the file, then unpacks and checks that table; the file handle is kept only if this succeeds. A
 * read looks the name up in the table, takes the stored bytes from the file, descrambles them and
 * unpacks them if needed. The opening, closing and reading functions share LOCK_FILES and call
 * each other while holding it, so the same thread must be able to take that lock again.
 */
#include "core/files/archive.h"

#include <new>

#include "core/app/thread.h"
#include "core/files/archive_format.h"
#include "core/files/bytes.h"
#include "core/files/codec.h"
#include "core/log/log.h"
#include "core/util/buffer.h"

namespace af = archive_format;

ArchiveInf g_archive;

namespace {

// Folds ASCII letters only, 'A' (65) becoming 'a' (97); other bytes must match exactly, whatever
// the locale.
bool sameNameIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
        if (fold(a[i]) != fold(b[i])) {
            return false;
        }
    }
    return true;
}

// Returns false in every case, so a caller can log the reason and fail in one return statement.
bool refuse(const char* name, const char* why) {
    logPrintf(&g_log, "error : %s : %s\r\n", name, why);
    return false;
}

// Seeking takes a signed 32-bit offset, so a larger one is refused before the cast could turn it
// negative. A short read counts as a failure.
bool readAt(Kfs::IFile* file, uint32_t offset, uint8_t* out, uint32_t count) {
    if (offset > INT32_MAX || !file->seek(static_cast<int32_t>(offset), Kfs::SEEK_ORIGIN_BEGIN)) {
        return false;
    }
    return file->read(out, count) == count;
}

// The table's records, each checked against the unpacked table and the entry data's span.
bool parseTable(std::span<const uint8_t> table, uint32_t count, uint32_t tableStart,
                std::vector<ArchiveEntry>& entries, const char* name) {
    entries.clear();
    entries.reserve(count + 1);
    ByteReader in(table);
    // Starting at the header's size keeps the first entry from overlapping the header.
    uint32_t previous = af::kHeaderSize;
    for (uint32_t i = 0; i < count; ++i) {
        size_t start = in.pos();
        ArchiveEntry entry;
        entry.m_name = in.cString();
        if (!in.ok()) {
            return refuse(name, "entry name without its end");
        }
        if (entry.m_name.empty() || entry.m_name.size() > af::kMaxNameLength) {
            return refuse(name, "entry name empty or too long");
        }
        // cString() stops just past the NUL, so this jumps over the padding to the fields. A
        // 5-letter name gives (5 + 1 + 3) & ~3 = 8: the fields begin 8 bytes after the record's
        // start.
        in.seek(start + af::paddedNameSize(entry.m_name.size()));
        entry.m_offset = in.u32();
        entry.m_size = in.u32();
        in.u32(); // reserved
        if (!in.ok()) {
            return refuse(name, "entry table cut short");
        }
        // Offsets never go back and stay inside the entry data, so that no stored length can
        // be negative or reach into the table.
        if (entry.m_offset < previous || entry.m_offset > tableStart) {
            return refuse(name, "entry offset out of order or out of the file");
        }
        if (entry.m_size > af::kMaxEntrySize) {
            return refuse(name, "entry too large");
        }
        previous = entry.m_offset;
        entries.push_back(std::move(entry));
    }
    // The closing element has no name and lies beyond m_count, so searches never return it; it
    // gives the last real entry an end to measure its stored length against.
    entries.push_back(ArchiveEntry{{}, tableStart, 0});
    return true;
}

// Without the file lock: g_archive goes at program exit, when the locks may be gone already.
void release(ArchiveInf* archive) {
    if (!archive->m_fileName.empty()) {
        debugLog("info : %s close arcfile\r\n", archive->m_fileName.c_str());
    }
    archive->m_fileName.clear();
    archive->m_entries.clear();
    archive->m_file.reset();
    archive->m_count = 0;
}

// The named entry of an open archive, or null.
const ArchiveEntry* lookUp(ArchiveInf* archive, std::string_view name) {
    if (!archive->m_file) {
        return nullptr;
    }
    const ArchiveEntry* entry = findArchiveEntry(archive, name);
    if (!entry) {
        // A string_view need not end in a NUL, hence the explicit length.
        debugLog("info : %.*s error\r\n", static_cast<int>(name.size()), name.data());
    }
    return entry;
}

} // namespace

ArchiveInf::~ArchiveInf() {
    release(this);
}

std::optional<uint32_t> ArchiveInf::entrySize(std::string_view bareName) {
    const ArchiveEntry* entry = findArchiveEntry(this, bareName);
    if (!entry) {
        return std::nullopt;
    }
    return entry->m_size;
}

bool ArchiveInf::readEntry(std::string_view bareName, std::span<uint8_t> out) {
    return readArchiveEntry(this, bareName, out);
}

bool readArchiveHeader(ArchiveInf* archive, Kfs::IFile* file, const char* name) {
    // Emptied before the first check, so that every early return leaves no entries behind.
    archive->m_entries.clear();
    archive->m_count = 0;
    const int64_t wholeSize = file->size();
    // These bounds make the cast below lossless and keep fileSize - kHeaderSize from wrapping.
    if (wholeSize < af::kHeaderSize || wholeSize > INT32_MAX) {
        return refuse(name, "not an archive (size)");
    }
    const auto fileSize = static_cast<uint32_t>(wholeSize);
    uint8_t header[af::kHeaderSize];
    if (!readAt(file, 0, header, af::kHeaderSize)) {
        return refuse(name, "header cannot be read");
    }
    const auto& hp = af::kHeaderParams;
    descrambleData(header, hp.key, hp.step, hp.blockSize, hp.limit);
    ByteReader in(header, sizeof header);
    uint32_t magic = in.u32();
    uint32_t tableSize = in.u32();
    uint32_t storedSize = in.u32();
    uint32_t count = in.u32();
    if (magic != af::kMagic) {
        return refuse(name, "not an archive (magic)");
    }
    // Checked before subtracting, as an unsigned value below its bias would wrap to a huge one. A
    // count field of 0xD271 yields 3 entries.
    if (tableSize < af::kTableSizeBias || storedSize < af::kStoredSizeBias ||
        count < af::kCountBias) {
        return refuse(name, "header damaged");
    }
    tableSize -= af::kTableSizeBias;
    storedSize -= af::kStoredSizeBias;
    count -= af::kCountBias;
    // In a file of 1000 bytes the table may take at most 984; a stored size of 200 puts its start
    // at 800.
    if (storedSize == 0 || storedSize > fileSize - af::kHeaderSize) {
        return refuse(name, "entry table past the file");
    }
    if (tableSize > af::kMaxTableSize) {
        return refuse(name, "entry table too large");
    }
    // A record takes at least 16 bytes, so a 64-byte table can hold no more than 4. This also
    // bounds what parseTable reserves.
    if (count == 0 || count > tableSize / af::kMinRecordSize) {
        return refuse(name, "entry count does not fit the table");
    }

    uint32_t tableStart = fileSize - storedSize;
    auto stored = allocateBytes(storedSize);
    auto table = allocateBytes(tableSize);
    if (!stored || !table) {
        return refuse(name, "allocation error");
    }
    if (!readAt(file, tableStart, stored.get(), storedSize)) {
        return refuse(name, "entry table cannot be read");
    }
    // Scrambling was applied last when writing, so it is undone before unpacking.
    descrambleData({stored.get(), storedSize}, af::kTableKey, af::kTableStep, af::kTableBlock,
                   storedSize);
    if (lzssDecompress({stored.get(), storedSize}, {table.get(), tableSize}) != tableSize) {
        return refuse(name, "entry table does not unpack");
    }
    if (!parseTable({table.get(), tableSize}, count, tableStart, archive->m_entries, name)) {
        // parseTable appends as it goes, so a failure can leave the records before the bad one.
        archive->m_entries.clear();
        return false;
    }
    // Set last: searches run up to m_count, so they find nothing until the whole table has passed.
    archive->m_count = count;
    return true;
}

bool openArchiveFile(ArchiveInf* archive, std::unique_ptr<Kfs::IFile> file, const char* name) {
    ScopedLock lock(LOCK_FILES);
    closeArchive(archive);
    if (!file || !readArchiveHeader(archive, file.get(), name)) {
        return false;
    }
    // Until here the parameter owns the file, so a refused one is released on return and m_file
    // stays null, which lookUp takes as closed.
    archive->m_file = std::move(file);
    archive->m_fileName = name;
    return true;
}

bool openArchive(ArchiveInf* archive, const char* path) {
    ScopedLock lock(LOCK_FILES);
    // Closing comes first, so a failed open leaves the archive closed rather than still serving
    // the previous file.
    closeArchive(archive);
    auto file = std::make_unique<Kfs::File>();
    if (!file->open(path, "r")) {
        return false;
    }
    return openArchiveFile(archive, std::move(file), path);
}

void closeArchive(ArchiveInf* archive) {
    ScopedLock lock(LOCK_FILES);
    release(archive);
}

// The pointer leads into m_entries and dangles once the archive is closed or reopened.
const ArchiveEntry* findArchiveEntry(const ArchiveInf* archive, std::string_view name) {
    for (uint32_t i = 0; i < archive->m_count; ++i) {
        if (sameNameIgnoringCase(archive->m_entries[i].m_name, name)) {
            return &archive->m_entries[i];
        }
    }
    return nullptr;
}

namespace {

// Reads the entry into out (exactly its unpacked size).
bool readEntryInto(ArchiveInf* archive, const ArchiveEntry& entry, std::span<uint8_t> out) {
    // entry must be the element inside m_entries, not a copy, because its end is the next
    // element's offset: offsets 16 and 116 give 100 stored bytes.
    uint32_t storedLength = (&entry + 1)->m_offset - entry.m_offset;
    const auto& p = af::entryParams(entry.m_name);
    // Equal sizes mark an entry stored without packing, so it is read straight into out and
    // descrambled in place.
    if (storedLength == entry.m_size) {
        if (!readAt(archive->m_file.get(), entry.m_offset, out.data(), storedLength)) {
            return false;
        }
        descrambleData(out, p.key, p.step, p.blockSize, p.limit);
        return true;
    }
    auto stored = allocateBytes(storedLength);
    if (!stored || !readAt(archive->m_file.get(), entry.m_offset, stored.get(), storedLength)) {
        return false;
    }
    descrambleData({stored.get(), storedLength}, p.key, p.step, p.blockSize, p.limit);
    // A stream that ends early would leave the tail unset: such an entry is damaged.
    return lzssDecompress({stored.get(), storedLength}, out) == entry.m_size;
}

} // namespace

bool readArchiveEntry(ArchiveInf* archive, std::string_view name, std::span<uint8_t> out) {
    ScopedLock lock(LOCK_FILES);
    const ArchiveEntry* entry = lookUp(archive, name);
    // The exact size matters: readEntryInto can read the stored bytes into out without checking
    // its length. After a later failure out may be partly written.
    if (!entry || out.size() != entry->m_size) {
        return false;
    }
    return readEntryInto(archive, *entry, out);
}

FileBuffer readArchiveEntry(ArchiveInf* archive, std::string_view name) {
    // Held through the whole read, because seek and read share one file position and the entry
    // pointer must stay valid.
    ScopedLock lock(LOCK_FILES);
    const ArchiveEntry* entry = lookUp(archive, name);
    if (!entry) {
        return {};
    }
    FileBuffer out;
    out.data = allocateBytes(entry->m_size);
    if (!out.data) {
        return {};
    }
    out.size = entry->m_size;
    if (!readEntryInto(archive, *entry, out.bytes())) {
        return {};
    }
    return out;
}

std::unique_ptr<ArchiveInf> constructArchive() {
    // Null when memory runs out, like every other allocation the program checks.
    return std::unique_ptr<ArchiveInf>(new (std::nothrow) ArchiveInf());
}

bool openGameArchive() {
    ScopedLock lock(LOCK_FILES);
    // The source is set even if opening then fails; lookups in the closed archive simply find
    // nothing.
    setArchiveSource(&g_archive);
    return openArchive(&g_archive, af::kFileName);
}

void closeGameArchive() {
    ScopedLock lock(LOCK_FILES);
    closeArchive(&g_archive);
}
