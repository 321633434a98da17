// The operating-system services the game stands on: files, folders, locks, threads, events,
// sleeps, a monotonic clock, the error message box and atomic file replacement.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace os {

// Folders ----------------------------------------------------------------------------------

// The folder holding the running executable, with a trailing '/'.
[[nodiscard]] const std::string& exeFolder();

// The base of the per-user folder: APPDATA when set, else $XDG_DATA_HOME, else
// ~/.local/share; no trailing '/'. Empty when none of them can be found.
[[nodiscard]] std::string userDataBase();

// Paths in the game's data are written with '\'; disk paths use '/'.
[[nodiscard]] std::string toDiskPath(std::string_view path);

// A relative path resolved against the executable's folder; absolute paths are kept.
[[nodiscard]] std::string fromExeFolder(std::string_view path);

// Creates a folder and any missing parents; true when it exists afterwards.
[[nodiscard]] bool makeFolder(const std::string& path);
[[nodiscard]] bool folderExists(const std::string& path);
// True when this process may make files in the folder.
[[nodiscard]] bool folderWritable(const std::string& path);

// True when a name taken from data stays inside the folder it is joined to: relative, no
// ".." component, no NUL.
[[nodiscard]] bool isSafeRelativeName(std::string_view name);

// Files ------------------------------------------------------------------------------------

// CreateNew makes a file that did not exist, never through a link (temporary files).
enum class OpenMode { Read, WriteTruncate, Append, CreateNew };
enum class SeekFrom { Begin, Current, End };

// An open file, closed when destroyed.
class FileHandle {
public:
    FileHandle() = default;
    ~FileHandle();
    FileHandle(FileHandle&& other) noexcept;
    FileHandle& operator=(FileHandle&& other) noexcept;
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;

    [[nodiscard]] static std::optional<FileHandle> open(const std::string& path, OpenMode mode);

    [[nodiscard]] bool isOpen() const { return m_fd >= 0; }
    void close();
    // Bytes read, 0 at the end or on error.
    [[nodiscard]] size_t read(void* buffer, size_t count);
    // True when every byte was written.
    [[nodiscard]] bool write(const void* data, size_t count);
    [[nodiscard]] bool seek(int64_t distance, SeekFrom from);
    [[nodiscard]] int64_t tell() const;
    [[nodiscard]] int64_t size() const;
    [[nodiscard]] bool flush();

private:
    explicit FileHandle(int fd) : m_fd(fd) {}
    int m_fd = -1;
};

[[nodiscard]] bool fileReadable(const std::string& path);
// Why the path cannot be read as a file: missing when nothing is there, else the reason (a
// folder, a FIFO, a device, a link loop, no right); no reason when it can be read.
struct UnreadableFile {
    bool missing = false;
    std::string reason;
};
[[nodiscard]] UnreadableFile whyUnreadable(const std::string& path);
[[nodiscard]] bool removeFile(const std::string& path);

enum class RenameResult { Done, Missing, Taken, Failed };
// Renames the file unless the new name is already taken; on Failed, reason holds why.
[[nodiscard]] RenameResult renameNoReplace(const std::string& from, const std::string& to,
                                           std::string* reason);
// The system's text for the last error of this thread.
[[nodiscard]] std::string lastErrorText();

// Writes the bytes to a temporary file in the same folder, flushes it and renames it over the
// target, so that the target is either the old file or the new one, never a mix.
enum class WriteResult : int32_t { Written, CannotCreate, Short };
// Short also covers a failed rename; the target is then untouched.
[[nodiscard]] WriteResult replaceFileAtomically(const std::string& path,
                                                std::span<const uint8_t> data);

// Removes from the folder (not below it) the temporary files that replaceFileAtomically and
// AtomicFileWriter make, left behind by a run that was killed while saving, and links planted
// at such names (the link, never what it points at); the paths removed.
// Only while no other run can be saving there (the single-instance lock is held).
std::vector<std::string> removeStaleTempFiles(const std::string& folder);

// A file written piecewise that replaces its target only when committed.
class AtomicFileWriter {
public:
    AtomicFileWriter() = default;
    ~AtomicFileWriter();
    AtomicFileWriter(const AtomicFileWriter&) = delete;
    AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

    [[nodiscard]] bool begin(const std::string& path);
    [[nodiscard]] bool isOpen() const { return m_file.isOpen(); }
    // Failed writes are remembered; commit then refuses.
    bool write(const void* data, size_t count);
    // CannotCreate when nothing was begun.
    [[nodiscard]] WriteResult commit();
    void abandon();

private:
    FileHandle m_file;
    std::string m_target;
    std::string m_temp;
    bool m_failed = false;
};

// Locks, threads, events -------------------------------------------------------------------

// A re-entrant lock owned by the thread that took it.
using RecursiveLock = std::recursive_mutex;

// A thread whose end can be waited for in slices.
class Thread {
public:
    Thread() = default;
    ~Thread();
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // False when a thread is already held or cannot be started.
    [[nodiscard]] bool start(std::function<void()> routine);
    [[nodiscard]] bool started() const { return m_thread.joinable(); }
    // True when the routine has returned (or none was started).
    [[nodiscard]] bool waitFor(std::chrono::milliseconds timeout);
    // Waits for the routine, then releases the thread.
    void join();
    // Releases the thread without waiting: it runs on by itself (exit, with a routine that
    // does not end).
    void letGo();
    [[nodiscard]] uint32_t id() const { return m_id; }

private:
    struct Done {
        std::mutex m;
        std::condition_variable cv;
        bool finished = false;
    };
    std::thread m_thread;
    std::shared_ptr<Done> m_done;
    uint32_t m_id = 0;
};

// An event that wakes one waiter and resets itself.
class AutoResetEvent {
public:
    void set();
    // True when the event was set within the timeout.
    [[nodiscard]] bool wait(std::chrono::milliseconds timeout);
    void reset();

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_signalled = false;
};

// Clock and sleeps -------------------------------------------------------------------------

void sleepMs(uint32_t ms);
// Monotonic ticks and their frequency (ticks per second).
[[nodiscard]] uint64_t perfCounter();
[[nodiscard]] uint64_t perfFrequency();
// Milliseconds since an arbitrary start, wrapping at 2^32.
[[nodiscard]] uint32_t timeMs();
// The process's resident memory in bytes (0 when unknown), its CPU time in seconds, and the
// calling thread's.
[[nodiscard]] uint64_t residentBytes();
[[nodiscard]] double processCpuSeconds();
[[nodiscard]] double threadCpuSeconds();

// Memory -----------------------------------------------------------------------------------

// A zeroed block of at least n bytes for a pool walked every frame, aligned to 64 and backed by
// large pages where the system offers them, so that a walk over records spread through it
// does not miss the address cache at every few records. Pages cost nothing until touched
// (then a large page at a time). Null when the system has no memory for it.
[[nodiscard]] void* allocPoolBlock(size_t n);
// Gives back a block of allocPoolBlock (the same n); null is ignored.
void freePoolBlock(void* block, size_t n);

// Messages ---------------------------------------------------------------------------------

// Shows an error message to the user: a message box when the window layer has one installed,
// and always standard error.
void showErrorBox(const char* caption, const char* text);
using ErrorBoxHook = void (*)(const char* caption, const char* text);
void setErrorBoxHook(ErrorBoxHook hook);

// A failure inside this layer (a shader, the window, the audio device, fonts): one line on
// standard error, and in the program's log once the program has installed its hook.
void reportError(const char* format, ...) __attribute__((format(printf, 1, 2)));
using ErrorReportHook = void (*)(const char* line);
void setErrorReportHook(ErrorReportHook hook);

} // namespace os
