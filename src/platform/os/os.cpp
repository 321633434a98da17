/*
 * Wraps Linux file, thread, clock and memory calls, mostly turning failures into return values
 * instead of exceptions. File paths given by callers pass through toDiskPath, so '\' and '/' both
 * work. FileHandle owns one descriptor, and AtomicFileWriter builds on it: begin opens a temporary
 * file beside the target, write fills it, and commit flushes and renames it, while abandon or the
 * destructor deletes what was not committed. Thread shares a small completion record with its
 * routine, so the routine can outlive the object. The error functions print to standard error
 * first and then call a hook if one is set.
 */
#include "platform/os/os.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace os {

const std::string& exeFolder() {
    static const std::string folder = [] {
        char buf[PATH_MAX + 1];
        // readlink does not end its result with a NUL, so the string is built from the returned
        // length.
        ssize_t n = readlink("/proc/self/exe", buf, PATH_MAX);
        if (n <= 0) {
            return std::string("./");
        }
        std::string path(buf, static_cast<size_t>(n));
        size_t slash = path.rfind('/');
        // The slash is kept so that callers can append a name directly: "/opt/game/bin" gives
        // "/opt/game/".
        return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
    }();
    return folder;
}

std::string userDataBase() {
    if (const char* appdata = std::getenv("APPDATA"); appdata && *appdata) {
        return toDiskPath(appdata);
    }
    // A relative value is passed over and HOME is tried next, so the result does not depend on the
    // current folder.
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg && xdg[0] == '/') {
        return xdg;
    }
    if (const char* home = std::getenv("HOME"); home && *home) {
        return std::string(home) + "/.local/share";
    }
    return {};
}

std::string toDiskPath(std::string_view path) {
    std::string out(path);
    for (char& c : out) {
        if (c == '\\') {
            c = '/';
        }
    }
    return out;
}

std::string fromExeFolder(std::string_view path) {
    std::string disk = toDiskPath(path);
    // Tested after the conversion, so "\data\x" counts as absolute too and comes back as
    // "/data/x".
    if (!disk.empty() && disk[0] == '/') {
        return disk;
    }
    return exeFolder() + disk;
}

bool folderExists(const std::string& path) {
    struct stat st {};
    return stat(toDiskPath(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool folderWritable(const std::string& path) {
    return access(toDiskPath(path).c_str(), W_OK | X_OK) == 0;
}

bool makeFolder(const std::string& path) {
    std::string disk = toDiskPath(path);
    // Trailing slashes go first, or the parent search below would find the same folder again:
    // "a/b/" must yield "a", not "a/b". A lone "/" is kept.
    while (disk.size() > 1 && disk.back() == '/') {
        disk.pop_back();
    }
    if (folderExists(disk)) {
        return true;
    }
    // Parents first, so that a fresh home without ~/.local/share still works.
    if (size_t slash = disk.rfind('/'); slash != std::string::npos && slash > 0) {
        (void)makeFolder(disk.substr(0, slash));
    }
    if (mkdir(disk.c_str(), 0755) == 0) {
        return true;
    }
    // Another thread or process may create the folder between the check above and mkdir. That
    // counts as success, but a plain file of that name does not.
    return errno == EEXIST && folderExists(disk);
}

// Both separators are handled, because toDiskPath later turns '\' into '/'. A colon anywhere is
// refused, which also rules out drive prefixes.
bool isSafeRelativeName(std::string_view name) {
    if (name.empty() || name[0] == '/' || name[0] == '\\' || name.find(':') != name.npos) {
        return false;
    }
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find_first_of("/\\", start);
        if (end == name.npos) {
            end = name.size();
        }
        // Whole components are compared, so "a/../b" is refused while "a..b" passes.
        if (name.substr(start, end - start) == "..") {
            return false;
        }
        start = end + 1;
    }
    // An embedded NUL would cut the path short once it is handed to the system as a C string.
    return name.find('\0') == name.npos;
}

// FileHandle -------------------------------------------------------------------------------

FileHandle::~FileHandle() {
    close();
}

// The source is left at -1, so its destructor does not close the descriptor that now belongs here.
FileHandle::FileHandle(FileHandle&& other) noexcept : m_fd(other.m_fd) {
    other.m_fd = -1;
}

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
    if (this != &other) {
        close();
        m_fd = other.m_fd;
        other.m_fd = -1;
    }
    return *this;
}

// Empty when the open fails or the path is not a regular file. For most callers errno tells why,
// and AtomicFileWriter::begin reads it to decide whether to try another name.
std::optional<FileHandle> FileHandle::open(const std::string& path, OpenMode mode) {
    // Without blocking: a FIFO or a device put where a file is expected would wait in open()
    // for ever. Only regular files are taken; the flag is cleared once that is known.
    int flags = O_CLOEXEC | O_NONBLOCK;
    switch (mode) {
    case OpenMode::Read:
        flags |= O_RDONLY;
        break;
    case OpenMode::WriteTruncate:
        flags |= O_WRONLY | O_CREAT | O_TRUNC;
        break;
    // O_APPEND is not used: the position is moved to the end once, below, and a later seek changes
    // where writes land.
    case OpenMode::Append:
        flags |= O_WRONLY | O_CREAT;
        break;
    case OpenMode::CreateNew:
        // O_EXCL makes creation fail when the name exists, so two writers cannot both get the same
        // temporary file.
        flags |= O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW;
        break;
    }
    int fd = ::open(toDiskPath(path).c_str(), flags, 0644);
    if (fd < 0) {
        return std::nullopt;
    }
    struct stat st {};
    const int status = fcntl(fd, F_GETFL);
    // fstat looks at the descriptor already opened, not at the path again, so the file checked is
    // the file used even if the name is replaced meanwhile.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || status < 0 ||
        fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) {
        ::close(fd);
        return std::nullopt;
    }
    // From here the handle owns the descriptor, so a failed seek closes it on return.
    FileHandle file(fd);
    if (mode == OpenMode::Append && !file.seek(0, SeekFrom::End)) {
        return std::nullopt;
    }
    return file;
}

void FileHandle::close() {
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

// Loops because the system may deliver fewer bytes than asked. Bytes gathered before an error
// still count, so a short result does not tell the end of the file from a failure.
size_t FileHandle::read(void* buffer, size_t count) {
    if (m_fd < 0) {
        return 0;
    }
    size_t done = 0;
    auto* out = static_cast<uint8_t*>(buffer);
    while (done < count) {
        ssize_t n = ::read(m_fd, out + done, count - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        done += static_cast<size_t>(n);
    }
    return done;
}

// On false, part of the data may already be in the file. A count of zero succeeds on an open file
// without any system call.
bool FileHandle::write(const void* data, size_t count) {
    if (m_fd < 0) {
        return false;
    }
    size_t done = 0;
    const auto* in = static_cast<const uint8_t*>(data);
    while (done < count) {
        ssize_t n = ::write(m_fd, in + done, count - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // Zero progress counts as failure too, otherwise the loop could spin for ever.
        if (n <= 0) {
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

bool FileHandle::seek(int64_t distance, SeekFrom from) {
    if (m_fd < 0) {
        return false;
    }
    int whence = from == SeekFrom::Begin     ? SEEK_SET
                 : from == SeekFrom::Current ? SEEK_CUR
                                             : SEEK_END;
    return lseek(m_fd, static_cast<off_t>(distance), whence) >= 0;
}

// 0 stands both for the start of the file and for a closed handle or a failed seek.
int64_t FileHandle::tell() const {
    if (m_fd < 0) {
        return 0;
    }
    off_t pos = lseek(m_fd, 0, SEEK_CUR);
    return pos < 0 ? 0 : static_cast<int64_t>(pos);
}

int64_t FileHandle::size() const {
    struct stat st {};
    if (m_fd < 0 || fstat(m_fd, &st) != 0) {
        return 0;
    }
    return static_cast<int64_t>(st.st_size);
}

// Writes go straight to the descriptor, so there is no buffer here to empty; fsync asks the system
// to push the data to the device.
bool FileHandle::flush() {
    return m_fd >= 0 && fsync(m_fd) == 0;
}

bool fileReadable(const std::string& path) {
    return FileHandle::open(path, OpenMode::Read).has_value();
}

// Inspects the path without opening it, so a FIFO or device is named without being touched. stat
// follows links, so a link to a folder reports the folder.
UnreadableFile whyUnreadable(const std::string& path) {
    const std::string disk = toDiskPath(path);
    struct stat st {};
    if (stat(disk.c_str(), &st) != 0) {
        // ENOTDIR means a parent in the path is not a folder, so nothing can exist there. Other
        // errors, such as a link loop, are reported with their text.
        return {errno == ENOENT || errno == ENOTDIR, lastErrorText()};
    }
    if (S_ISDIR(st.st_mode)) {
        return {false, "it is a folder"};
    }
    if (S_ISFIFO(st.st_mode)) {
        return {false, "it is a FIFO"};
    }
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) {
        return {false, "it is a device"};
    }
    if (!S_ISREG(st.st_mode)) {
        return {false, "it is not a plain file"};
    }
    if (access(disk.c_str(), R_OK) != 0) {
        return {false, lastErrorText()};
    }
    return {};
}

bool removeFile(const std::string& path) {
    return unlink(toDiskPath(path).c_str()) == 0;
}

RenameResult renameNoReplace(const std::string& from, const std::string& to, std::string* reason) {
    // The kernel checks the new name and renames in one step. Testing for the name first would
    // leave a gap in which another process could take it and be overwritten.
    if (renameat2(AT_FDCWD, toDiskPath(from).c_str(), AT_FDCWD, toDiskPath(to).c_str(),
                  RENAME_NOREPLACE) == 0) {
        return RenameResult::Done;
    }
    if (errno == ENOENT || errno == ENOTDIR) {
        return RenameResult::Missing;
    }
    if (errno == EEXIST) {
        return RenameResult::Taken;
    }
    // Saved because the lstat below may overwrite errno, and the reason must describe the rename.
    const int error = errno;
    // A folder that cannot be written refuses the rename before it looks for the file.
    struct stat st {};
    if (lstat(toDiskPath(from).c_str(), &st) != 0 && errno == ENOENT) {
        return RenameResult::Missing;
    }
    if (reason != nullptr) {
        *reason = std::strerror(error);
    }
    return RenameResult::Failed;
}

// Call it straight after the failure, since later library calls may change errno.
std::string lastErrorText() {
    return std::strerror(errno);
}

// Atomic replacement -----------------------------------------------------------------------

namespace {
// Names already taken (a planted link, a file left by an earlier run with the same process
// id) are passed over, this many at the most.
constexpr int kTempNameTries = 64;

// With process id 1234, the first name for "save.dat" is "save.dat.tmp1234_0". It stays in the
// target's folder because rename cannot cross file systems. The counter is atomic so that threads
// saving at once get different names.
std::string tempNameFor(const std::string& target) {
    static std::atomic<uint32_t> serial{0};
    return target + ".tmp" + std::to_string(getpid()) + "_" + std::to_string(serial++);
}

// NAME.tmpPID_SERIAL, as tempNameFor makes them: digits, one underscore, digits, at the end.
bool isTempName(std::string_view name) {
    // For "save.dat.tmp1234_0" the marker is at 8, the tail is "1234_0" and the bar is at 4, so it
    // matches. "save.tmp" has no bar, and ".tmp1_0" has no target name before the marker. The
    // pattern must stay in step with tempNameFor, or leftovers are missed.
    const size_t at = name.rfind(".tmp");
    if (at == 0 || at == name.npos) {
        return false;
    }
    const std::string_view tail = name.substr(at + 4);
    const size_t bar = tail.find('_');
    const auto digits = [](std::string_view s) {
        return !s.empty() &&
               std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    return bar != tail.npos && digits(tail.substr(0, bar)) && digits(tail.substr(bar + 1));
}
} // namespace

// A folder that cannot be opened gives an empty list, the same as one with nothing to remove.
// Files that fail to be deleted are left out of the list.
std::vector<std::string> removeStaleTempFiles(const std::string& folder) {
    std::vector<std::string> removed;
    DIR* dir = opendir(toDiskPath(folder).c_str());
    if (dir == nullptr) {
        return removed;
    }
    std::string base = toDiskPath(folder);
    if (!base.empty() && base.back() != '/') {
        base += '/';
    }
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        struct stat st {};
        // Regular files and links: a folder or anything else of that name is not ours. A
        // link is removed itself, what it points at is left alone.
        if (isTempName(name) && lstat((base + name).c_str(), &st) == 0 &&
            (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)) && unlink((base + name).c_str()) == 0) {
            removed.push_back(base + name);
        }
    }
    closedir(dir);
    return removed;
}

AtomicFileWriter::~AtomicFileWriter() {
    abandon();
}

// Drops any file begun earlier and not committed, then opens a new one. The target itself is not
// touched until commit.
bool AtomicFileWriter::begin(const std::string& path) {
    abandon();
    m_target = toDiskPath(path);
    m_failed = false;
    for (int attempt = 0; attempt < kTempNameTries; ++attempt) {
        std::string temp = tempNameFor(m_target);
        auto file = FileHandle::open(temp, OpenMode::CreateNew);
        if (file) {
            m_file = std::move(*file);
            m_temp = std::move(temp);
            return true;
        }
        // Only a name already in use is worth another try; a full disk or a missing folder would
        // fail for the next serial as well.
        if (errno != EEXIST && errno != ELOOP) {
            break;
        }
    }
    return false;
}

bool AtomicFileWriter::write(const void* data, size_t count) {
    if (!m_file.isOpen() || m_failed) {
        return false;
    }
    if (!m_file.write(data, count)) {
        // Stays set until the next begin, so a later write that succeeds cannot hide the gap left
        // by this one.
        m_failed = true;
        return false;
    }
    return true;
}

WriteResult AtomicFileWriter::commit() {
    if (!m_file.isOpen()) {
        return WriteResult::CannotCreate;
    }
    // The flush must come before the rename. Otherwise a power loss could leave the new name on
    // disk pointing at data that was never stored.
    bool ok = !m_failed && m_file.flush();
    m_file.close();
    if (ok && std::rename(m_temp.c_str(), m_target.c_str()) == 0) {
        m_temp.clear();
        return WriteResult::Written;
    }
    // After a failed write, flush or rename the temporary file is deleted and the target keeps its
    // old content. Clearing the name stops abandon from unlinking it again.
    unlink(m_temp.c_str());
    m_temp.clear();
    return WriteResult::Short;
}

// Can be called repeatedly: after a commit or an earlier abandon both conditions are false and
// nothing happens.
void AtomicFileWriter::abandon() {
    if (m_file.isOpen()) {
        m_file.close();
    }
    if (!m_temp.empty()) {
        unlink(m_temp.c_str());
        m_temp.clear();
    }
}

WriteResult replaceFileAtomically(const std::string& path, std::span<const uint8_t> data) {
    AtomicFileWriter writer;
    if (!writer.begin(path)) {
        return WriteResult::CannotCreate;
    }
    // The result can be ignored because the writer remembers a failure and commit then returns
    // Short. Empty data makes an empty file.
    writer.write(data.data(), data.size());
    return writer.commit();
}

// Threads and events -----------------------------------------------------------------------

Thread::~Thread() {
    join();
}

bool Thread::start(std::function<void()> routine) {
    if (m_thread.joinable()) {
        return false;
    }
    // Held by both this object and the routine's lambda, so after letGo the running thread still
    // has a valid record to mark.
    auto done = std::make_shared<Done>();
    try {
        m_thread = std::thread([routine = std::move(routine), done] {
            routine();
            // The flag is set under the lock so that a waiter between its check and its sleep
            // cannot miss the notification.
            std::lock_guard lock(done->m);
            done->finished = true;
            done->cv.notify_all();
        });
    } catch (const std::system_error&) {
        return false;
    }
    // Stored only once the thread exists; after a failed start, waitFor still returns true at
    // once.
    m_done = std::move(done);
    // A hash of the library's thread id cut to 32 bits, not the system's thread number, so it is
    // not certain to be unique.
    m_id = static_cast<uint32_t>(std::hash<std::thread::id>{}(m_thread.get_id()));
    return true;
}

// Does not release the thread: after true, started() still holds and start() refuses until join or
// letGo.
bool Thread::waitFor(std::chrono::milliseconds timeout) {
    if (!m_done) {
        return true;
    }
    std::unique_lock lock(m_done->m);
    return m_done->cv.wait_for(lock, timeout, [&] { return m_done->finished; });
}

void Thread::join() {
    if (m_thread.joinable()) {
        // A thread cannot join itself; std::thread would throw. This happens when the routine
        // itself drops the last hold on its Thread object, so it is detached instead.
        if (m_thread.get_id() == std::this_thread::get_id()) {
            m_thread.detach();
        } else {
            m_thread.join();
        }
    }
    m_done.reset();
    m_id = 0;
}

void Thread::letGo() {
    if (m_thread.joinable()) {
        m_thread.detach();
    }
    m_done.reset();
    m_id = 0;
}

// Signals do not add up: two sets before a wait release only one wait. With nobody waiting, the
// flag keeps the signal for the next one.
void AutoResetEvent::set() {
    std::lock_guard lock(m_mutex);
    m_signalled = true;
    m_cv.notify_one();
}

bool AutoResetEvent::wait(std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_mutex);
    if (!m_cv.wait_for(lock, timeout, [&] { return m_signalled; })) {
        return false;
    }
    // Cleared under the same lock that saw it set, so one signal lets through a single waiter.
    m_signalled = false;
    return true;
}

void AutoResetEvent::reset() {
    std::lock_guard lock(m_mutex);
    m_signalled = false;
}

// Clock ------------------------------------------------------------------------------------

void sleepMs(uint32_t ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Nanoseconds: 2 s and 5 ns give 2000000005. perfFrequency must keep matching this unit.
uint64_t perfCounter() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<uint64_t>(ts.tv_nsec);
}

uint64_t perfFrequency() {
    return 1000000000ull;
}

// The cut to 32 bits wraps after about 49.7 days, so compare times by unsigned subtraction: 5 -
// 4294967290 gives 11.
uint32_t timeMs() {
    return static_cast<uint32_t>(perfCounter() / 1000000ull);
}

// The second field of statm counts pages, not bytes: 1000 pages of 4096 bytes give 4096000.
uint64_t residentBytes() {
    std::FILE* f = std::fopen("/proc/self/statm", "r");
    if (f == nullptr) {
        return 0;
    }
    unsigned long long size = 0;
    unsigned long long resident = 0;
    const bool read = std::fscanf(f, "%llu %llu", &size, &resident) == 2;
    std::fclose(f);
    const long page = ::sysconf(_SC_PAGESIZE);
    return read && page > 0 ? resident * static_cast<uint64_t>(page) : 0;
}

namespace {
double cpuSeconds(clockid_t clock) {
    timespec t{};
    if (::clock_gettime(clock, &t) != 0) {
        return 0.0;
    }
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}
} // namespace

double processCpuSeconds() {
    return cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
}

double threadCpuSeconds() {
    return cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
}

// Memory -----------------------------------------------------------------------------------

namespace {
// 2 MiB. It must be a power of two, since allocPoolBlock aligns with a bit mask.
constexpr size_t kLargePage = size_t{2} << 20;
} // namespace

void* allocPoolBlock(size_t n) {
    // The upper limit keeps the rounding and the added slack below from overflowing.
    if (n == 0 || n > SIZE_MAX / 2) {
        return nullptr;
    }
    const size_t bytes = (n + kLargePage - 1) / kLargePage * kLargePage;
    // Mapped with a large page of slack, then trimmed to a block that starts on one.
    void* map = ::mmap(nullptr, bytes + kLargePage, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (map == MAP_FAILED) {
        return nullptr;
    }
    const auto at = reinterpret_cast<uintptr_t>(map);
    // For n of 3 MiB, bytes is 4 MiB and 6 MiB are mapped. If the map lands at 5 MiB, start is 6
    // and end is 10, so 1 MiB is trimmed at the front and 1 MiB at the back.
    const uintptr_t start = (at + kLargePage - 1) & ~(kLargePage - 1);
    const uintptr_t end = start + bytes;
    if (start > at) {
        ::munmap(map, start - at);
    }
    if (at + bytes + kLargePage > end) {
        ::munmap(reinterpret_cast<void*>(end), at + bytes + kLargePage - end);
    }
    // Only advice: without large pages the block works the same.
    (void)::madvise(reinterpret_cast<void*>(start), bytes, MADV_HUGEPAGE);
    return reinterpret_cast<void*>(start);
}

// Repeats the rounding of allocPoolBlock, so n must be the size asked for there; a smaller one
// could leave large pages mapped.
void freePoolBlock(void* block, size_t n) {
    if (block != nullptr) {
        ::munmap(block, (n + kLargePage - 1) / kLargePage * kLargePage);
    }
}

// Messages ---------------------------------------------------------------------------------

namespace {
// Atomic so that a hook can be installed while another thread reports. Each report loads the
// pointer once, so the null check and the call use the same value.
std::atomic<ErrorBoxHook> g_errorBoxHook{nullptr};
std::atomic<ErrorReportHook> g_errorReportHook{nullptr};
} // namespace

void setErrorReportHook(ErrorReportHook hook) {
    g_errorReportHook = hook;
}

void reportError(const char* format, ...) {
    // Longer messages are cut to 1023 characters. The buffer lives on the stack, so a hook must
    // copy the line if it wants to keep it.
    char line[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    std::fprintf(stderr, "%s\n", line);
    if (ErrorReportHook hook = g_errorReportHook.load()) {
        hook(line);
    }
}

void setErrorBoxHook(ErrorBoxHook hook) {
    g_errorBoxHook = hook;
}

// Returns only after the hook does, so a hook that shows a modal box holds up the calling thread.
void showErrorBox(const char* caption, const char* text) {
    std::fprintf(stderr, "[%s] %s\n", caption, text);
    if (ErrorBoxHook hook = g_errorBoxHook.load()) {
        hook(caption, text);
    }
}

} // namespace os
