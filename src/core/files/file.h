// Whole-file access, the single piecewise file handle, and the small file classes.
// Relative disk paths are taken from the executable's folder; '\' separators are accepted.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "platform/os/os.h"

// A heap buffer owned by the caller, with its size beside it.
struct FileBuffer {
    std::unique_ptr<uint8_t[]> data;
    uint32_t size = 0;

    explicit operator bool() const { return data != nullptr; }
    [[nodiscard]] std::span<const uint8_t> bytes() const { return {data.get(), size}; }
    [[nodiscard]] std::span<uint8_t> bytes() { return {data.get(), size}; }
};

// Whole files read from disk larger than this are refused.
inline constexpr uint32_t kMaxWholeFileSize = 256u << 20;

// The data archive as readFileWhole sees it; the archive module installs itself here.
class ArchiveSource {
public:
    virtual ~ArchiveSource() = default;
    // The unpacked size of the entry with this bare name (any letter case), or nothing.
    [[nodiscard]] virtual std::optional<uint32_t> entrySize(std::string_view bareName) = 0;
    // Reads the entry unpacked into out, whose size is entrySize(); false when it cannot.
    [[nodiscard]] virtual bool readEntry(std::string_view bareName, std::span<uint8_t> out) = 0;
};
void setArchiveSource(ArchiveSource* source);
[[nodiscard]] ArchiveSource* archiveSource();

// What of a path follows the last '\', then the last '/'.
[[nodiscard]] std::string_view bareFileName(std::string_view path);

// From disk (fromDisk non-zero) or from the archive by bare name; null when absent.
[[nodiscard]] FileBuffer readFileWhole(const char* path, uint32_t* size, int32_t fromDisk);
[[nodiscard]] bool fileExists(const char* path);
// Why a file that does not open cannot be read; relative paths from the game's folder.
[[nodiscard]] os::UnreadableFile whyFileUnreadable(const char* path);
// Replaces the file atomically: 0 when all was written, -1 when it cannot be created, -2 when
// the write fell short (the old file is then kept whole).
[[nodiscard]] int32_t writeFileWhole(const char* path, const uint8_t* data, size_t size);

// Moves a file that could not be read out of the way before one is written in its place:
// renamed to name + ".bad" (".bad2", ".bad3", ... when taken, never over an earlier one) and
// logged. Kept: it was moved; Absent: there was no such file; Failed: it is still there
// (logged as an error), and must not be replaced.
enum class KeptFile { Kept, Absent, Failed };
[[nodiscard]] KeptFile keepUnreadableFile(const char* path);

// The single piecewise handle; lock 2 is held from a successful open until closeOpenFile.
[[nodiscard]] int32_t openWriteFile(const char* path);
[[nodiscard]] int32_t openReadFile(const char* path);
// The next count bytes of the open file; null when no file is open, the allocation fails or
// fewer than count bytes remain.
[[nodiscard]] FileBuffer readOpenFile(uint32_t count);
// Writes to a file opened with openWriteFile; false when the write fell short.
[[nodiscard]] bool writeOpenFile(const void* data, size_t count);
// Closes the open file; a written file replaces its target only when every write succeeded.
// 0 on success, -2 when a written file could not be completed (the old file is kept).
int32_t closeOpenFile();

namespace Kfs {

enum SeekOrigin : int32_t { SEEK_ORIGIN_BEGIN = 0, SEEK_ORIGIN_CURRENT = 1, SEEK_ORIGIN_END = 2 };

class IFile {
public:
    virtual bool open(const char* path, const char* mode) = 0;
    virtual void close() = 0;
    virtual uint32_t read(void* buffer, uint32_t count) = 0;
    virtual bool write(const void* buffer, uint32_t count) = 0;
    virtual uint32_t tell() = 0;
    // 64-bit: a caller checks it against its own limit before narrowing.
    virtual int64_t size() = 0;
    virtual bool seek(int32_t distance, int32_t origin) = 0;
    virtual ~IFile() = default;
};

class File : public IFile {
public:
    enum Access : int32_t { ACCESS_NONE = 0, ACCESS_READ = 1, ACCESS_WRITE = 2 };

    bool open(const char* path, const char* mode) override;
    void close() override;
    uint32_t read(void* buffer, uint32_t count) override;
    bool write(const void* buffer, uint32_t count) override;
    uint32_t tell() override;
    int64_t size() override;
    bool seek(int32_t distance, int32_t origin) override;
    ~File() override;
    // The whole file from its start, the position put back; null when larger than maxSize.
    [[nodiscard]] virtual FileBuffer readAll(uint32_t maxSize);

private:
    os::FileHandle m_handle;
    int32_t m_access = ACCESS_NONE;
};

} // namespace Kfs

// Records nothing; returns the object it is given.
struct AllocTrackerInf {
    template <typename T>
    T* track(T* object, size_t, const char*) {
        return object;
    }
};
extern AllocTrackerInf* g_allocTracker;
