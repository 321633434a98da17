/*
 * Reads whole files from disk or from the installed archive source, replaces files atomically, and
 * runs one shared piecewise handle beside the independent Kfs::File objects. Disk paths pass
 * through os::fromExeFolder first. The free functions that read or write file contents hold
 * LOCK_FILES while they work, and a successful piecewise open keeps one hold after it returns. The
 * lock therefore has to be re-entrant, and the thread that opened the file must be the one to call
 * closeOpenFile. Kfs::File takes no lock and shares no state with the piecewise handle.
 */
#include "core/files/file.h"

#include "core/app/thread.h"
#include "core/log/log.h"
#include "core/util/buffer.h"

AllocTrackerInf* g_allocTracker = nullptr;

namespace {

std::atomic<ArchiveSource*> g_archiveSource{nullptr};

// The single piecewise handle: a read handle, or a writer that replaces its target on close.
std::optional<os::FileHandle> g_openRead;
// At most one of the two is open, since both open functions call closeOpenFile before they start.
os::AtomicFileWriter g_openWrite;

// Damaged copies of one file kept side by side, at the most.
constexpr int32_t kMaxKeptCopies = 99;

} // namespace

// Stores a bare pointer without taking ownership or LOCK_FILES, so the source must outlive any
// read that has already picked it up.
void setArchiveSource(ArchiveSource* source) {
    g_archiveSource = source;
}
ArchiveSource* archiveSource() {
    return g_archiveSource;
}

// The two cuts run one after the other, so mixed separators work: "a\b/c.dat" becomes "b/c.dat",
// then "c.dat". A path without separators comes back whole. The result points into the caller's
// text.
std::string_view bareFileName(std::string_view path) {
    if (size_t p = path.rfind('\\'); p != path.npos) {
        path.remove_prefix(p + 1);
    }
    if (size_t p = path.rfind('/'); p != path.npos) {
        path.remove_prefix(p + 1);
    }
    return path;
}

FileBuffer readFileWhole(const char* path, uint32_t* size, int32_t fromDisk) {
    ScopedLock lock(LOCK_FILES);
    FileBuffer out;
    // Cleared before anything can fail, so every early return leaves the caller with 0.
    if (size) {
        *size = 0;
    }
    if (fromDisk) {
        debugLog("%s Load ... \r\n", path);
        auto file = os::FileHandle::open(os::fromExeFolder(path), os::OpenMode::Read);
        if (!file) {
            debugLog("error : %s is not found.\r\n", path);
            return {};
        }
        int64_t length = file->size();
        // The upper limit also keeps the casts to 32 bits below lossless.
        if (length < 0 || length > kMaxWholeFileSize) {
            logPrintf(&g_log, "error : %s allocation error.\r\n", path);
            return {};
        }
        out.data = allocateBytes(static_cast<uint32_t>(length));
        if (!out.data) {
            logPrintf(&g_log, "error : %s allocation error.\r\n", path);
            return {};
        }
        // The size is what was really read, so a short read gives a smaller buffer size and not a
        // null result.
        out.size = static_cast<uint32_t>(file->read(out.data.get(), static_cast<size_t>(length)));
    } else {
        // Loaded once, so the size and the contents come from the same source even if another is
        // installed meanwhile.
        ArchiveSource* archive = g_archiveSource;
        std::string_view name = bareFileName(path);
        std::optional<uint32_t> length = archive ? archive->entrySize(name) : std::nullopt;
        // An entry of zero length counts as not found, whereas an empty file on disk gets past its
        // length check.
        if (!length || *length == 0) {
            debugLog("error : %s is not found.\r\n", path);
            return {};
        }
        debugLog("%s Decode ... \r\n", path);
        out.data = allocateBytes(*length);
        if (!out.data) {
            logPrintf(&g_log, "error : %s allocation error.\r\n", path);
            return {};
        }
        // Must be set before readEntry, because bytes() takes the span's length from it.
        out.size = *length;
        if (!archive->readEntry(name, out.bytes())) {
            logPrintf(&g_log, "error : %s is damaged in the data archive\r\n", path);
            return {};
        }
    }
    if (size) {
        *size = out.size;
    }
    return out;
}

bool fileExists(const char* path) {
    ScopedLock lock(LOCK_FILES);
    return os::fileReadable(os::fromExeFolder(path));
}

// Takes no LOCK_FILES, unlike fileExists.
os::UnreadableFile whyFileUnreadable(const char* path) {
    return os::whyUnreadable(os::fromExeFolder(path));
}

int32_t writeFileWhole(const char* path, const uint8_t* data, size_t size) {
    ScopedLock lock(LOCK_FILES);
    switch (os::replaceFileAtomically(os::fromExeFolder(path), {data, size})) {
    case os::WriteResult::CannotCreate:
        logPrintf(&g_log, "error : %s write error (%s)\r\n", path, os::lastErrorText().c_str());
        return -1;
    case os::WriteResult::Short:
        logPrintf(&g_log, "error : %s write error %s (%s)\r\n", path, "short",
                  os::lastErrorText().c_str());
        return -2;
    case os::WriteResult::Written:
        break;
    }
    debugLog("%s write ...\r\n", path);
    return 0;
}

KeptFile keepUnreadableFile(const char* path) {
    ScopedLock lock(LOCK_FILES);
    const std::string from = os::fromExeFolder(path);
    std::string reason = "no free name";
    for (int32_t n = 1; n <= kMaxKeptCopies; ++n) {
        // The first copy has no number: n = 1 gives ".bad", n = 2 gives ".bad2", up to ".bad99".
        const std::string to = from + ".bad" + (n == 1 ? "" : std::to_string(n));
        const os::RenameResult result = os::renameNoReplace(from, to, &reason);
        if (result == os::RenameResult::Taken) {
            continue;
        }
        if (result == os::RenameResult::Done) {
            logPrintf(&g_log, "%s could not be read; it is kept as %s\r\n", from.c_str(),
                      to.c_str());
            return KeptFile::Kept;
        }
        // Returned without logging, so the caller can tell a file that never existed from a
        // damaged one.
        if (result == os::RenameResult::Missing) {
            return KeptFile::Absent;
        }
        // Only a taken name moves on to the next number; any other failure ends the search and is
        // reported as Failed.
        break;
    }
    logErrorPrintf(&g_log,
                   "error : %s could not be read nor moved aside (%s); it is left as it is\r\n",
                   from.c_str(), reason.c_str());
    return KeptFile::Failed;
}

int32_t openWriteFile(const char* path) {
    // This hold is the one that outlives a successful open. If a file was still open, the count
    // goes 1 to 2 here, back to 1 in closeOpenFile, to 2 again below, and ends at 1. A failed open
    // gives up both holds, so no close is owed.
    enterLock(LOCK_FILES);
    closeOpenFile();
    enterLock(LOCK_FILES);
    if (!g_openWrite.begin(os::fromExeFolder(path))) {
        logPrintf(&g_log, "error : %s write error (%s)\r\n", path, os::lastErrorText().c_str());
        leaveLock(LOCK_FILES);
        leaveLock(LOCK_FILES);
        return -1;
    }
    debugLog("%s open ...\r\n", path);
    // Lock 2 stays held (once) until closeOpenFile.
    leaveLock(LOCK_FILES);
    return 0;
}

// Follows the same lock steps as openWriteFile: one hold remains on success, none on failure.
int32_t openReadFile(const char* path) {
    enterLock(LOCK_FILES);
    closeOpenFile();
    enterLock(LOCK_FILES);
    g_openRead = os::FileHandle::open(os::fromExeFolder(path), os::OpenMode::Read);
    if (!g_openRead) {
        leaveLock(LOCK_FILES);
        leaveLock(LOCK_FILES);
        return -1;
    }
    debugLog("%s open ...\r\n", path);
    leaveLock(LOCK_FILES);
    return 0;
}

FileBuffer readOpenFile(uint32_t count) {
    ScopedLock lock(LOCK_FILES);
    if (!g_openRead) {
        return {};
    }
    int64_t left = g_openRead->size() - g_openRead->tell();
    // Checked before reading, so a refused request does not move the position: with 10 bytes left,
    // asking for 12 gives null and 10 can still be read.
    if (left < static_cast<int64_t>(count)) {
        return {};
    }
    FileBuffer out;
    out.data = allocateBytes(count);
    if (!out.data) {
        return {};
    }
    if (g_openRead->read(out.data.get(), count) != count) {
        return {};
    }
    out.size = count;
    return out;
}

bool writeOpenFile(const void* data, size_t count) {
    ScopedLock lock(LOCK_FILES);
    return g_openWrite.isOpen() && g_openWrite.write(data, count);
}

int32_t closeOpenFile() {
    ScopedLock lock(LOCK_FILES);
    int32_t result = 0;
    // Guards the extra release below: with nothing open, a call returns 0 and gives up no hold but
    // its own.
    bool wasOpen = false;
    if (g_openRead) {
        g_openRead.reset();
        wasOpen = true;
    }
    if (g_openWrite.isOpen()) {
        result = g_openWrite.commit() == os::WriteResult::Written ? 0 : -2;
        wasOpen = true;
    }
    if (wasOpen) {
        // The hold taken by the open.
        leaveLock(LOCK_FILES);
    }
    return result;
}

namespace Kfs {

bool File::open(const char* path, const char* mode) {
    // Closing first means a failed open leaves the object closed, not on its former file.
    close();
    char kind = 0;
    // The first r, w or a decides and other characters are ignored, so "rb" and "r+" both open for
    // reading only. A null mode fails.
    for (const char* m = mode; m && *m; ++m) {
        if (*m == 'r' || *m == 'w' || *m == 'a') {
            kind = *m;
            break;
        }
    }
    if (kind == 0) {
        return false;
    }
    std::string disk = os::fromExeFolder(path);
    std::optional<os::FileHandle> handle;
    if (kind == 'r') {
        handle = os::FileHandle::open(disk, os::OpenMode::Read);
    } else if (kind == 'w') {
        (void)os::removeFile(disk);
        // The old file is already removed at this point, so its contents do not survive a later
        // failed write as they do with writeFileWhole.
        handle = os::FileHandle::open(disk, os::OpenMode::WriteTruncate);
    } else {
        handle = os::FileHandle::open(disk, os::OpenMode::Append);
    }
    if (!handle) {
        return false;
    }
    m_handle = std::move(*handle);
    // Appending counts as write access, so read returns 0 on such a file.
    m_access = kind == 'r' ? ACCESS_READ : ACCESS_WRITE;
    return true;
}

void File::close() {
    m_handle.close();
    m_access = ACCESS_NONE;
}

uint32_t File::read(void* buffer, uint32_t count) {
    if (m_access != ACCESS_READ) {
        return 0;
    }
    return static_cast<uint32_t>(m_handle.read(buffer, count));
}

bool File::write(const void* buffer, uint32_t count) {
    return m_access == ACCESS_WRITE && m_handle.write(buffer, count);
}

uint32_t File::tell() {
    return static_cast<uint32_t>(m_handle.tell());
}

int64_t File::size() {
    return m_handle.size();
}

bool File::seek(int32_t distance, int32_t origin) {
    if (!m_handle.isOpen()) {
        return false;
    }
    // Any origin other than 1 or 2 counts from the beginning.
    os::SeekFrom from = origin == SEEK_ORIGIN_CURRENT ? os::SeekFrom::Current
                        : origin == SEEK_ORIGIN_END   ? os::SeekFrom::End
                                                      : os::SeekFrom::Begin;
    return m_handle.seek(distance, from);
}

File::~File() {
    // Inside a destructor this call resolves to File::close, even when the object was of a derived
    // class.
    close();
}

FileBuffer File::readAll(uint32_t maxSize) {
    if (m_access != ACCESS_READ) {
        return {};
    }
    int64_t length = m_handle.size();
    // The smaller of the two limits applies, and a file over it is refused before the position is
    // touched.
    if (length > static_cast<int64_t>(maxSize) || length > kMaxWholeFileSize) {
        return {};
    }
    FileBuffer out;
    out.data = allocateBytes(static_cast<uint32_t>(length));
    if (!out.data) {
        return {};
    }
    int64_t was = m_handle.tell();
    if (!m_handle.seek(0, os::SeekFrom::Begin)) {
        return {};
    }
    out.size = static_cast<uint32_t>(m_handle.read(out.data.get(), static_cast<size_t>(length)));
    (void)m_handle.seek(was, os::SeekFrom::Begin);
    return out;
}

} // namespace Kfs
