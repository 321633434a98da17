#include "core/log/log.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <span>

#include "core/app/thread.h"
#include "core/files/file.h"
#include "platform/os/os.h"

LogInf g_log = {{0}, g_log.m_text, 0, 0};

namespace {

constexpr const char kStartLine[] =
    "Qxeno動作記録 --------------------------------------------- \r\n";
constexpr const char kRestartLine[] = "再起動を要するオプションが変更されたので再起動します\r\n";
constexpr const char kEndLine[] = "---------------------------------------------------------- \r\n";

constexpr const char kDroppedLine[] = "(earlier lines dropped)\r\n";
// Bytes the text may hold before its terminating NUL and the last byte.
constexpr size_t kRoom = LogInf::kSize - 1;

// Drops whole lines from the offset on until count more bytes fit; false, and nothing
// dropped, when they cannot.
bool dropOldest(LogInf* log, size_t from, size_t count) {
    const size_t length = log->length();
    size_t end = from;
    while (length - (end - from) + count >= kRoom) {
        const void* newline = std::memchr(log->m_text + end, '\n', length - end);
        if (newline == nullptr) {
            return false;
        }
        end = static_cast<size_t>(static_cast<const char*>(newline) - log->m_text) + 1;
    }
    std::memmove(log->m_text + from, log->m_text + end, length - end);
    log->m_writePtr -= end - from;
    *log->m_writePtr = '\0';
    return true;
}

// The first time the log fills: the lines of its first half stay for good, a line saying
// that lines were dropped follows them, and the lines after it give way to new ones.
bool startDropping(LogInf* log) {
    const size_t marker = sizeof kDroppedLine - 1;
    size_t head = LogInf::kSize / 2;
    while (head > 0 && log->m_text[head - 1] != '\n') {
        --head;
    }
    if (!dropOldest(log, head, marker)) {
        return false;
    }
    std::memmove(log->m_text + head + marker, log->m_text + head, log->length() - head);
    std::memcpy(log->m_text + head, kDroppedLine, marker);
    log->m_writePtr += marker;
    *log->m_writePtr = '\0';
    log->m_dropFrom = head + marker;
    return true;
}

// Appends a whole line, making room for it when the log is full; a line that cannot fit
// even then is dropped.
void appendLine(LogInf* log, const char* line, size_t length) {
    // Compared as counts: a long line must not form a pointer past the text.
    if (length >= kRoom - log->length()) {
        if (log->m_dropFrom == 0 && !startDropping(log)) {
            return;
        }
        if (!dropOldest(log, log->m_dropFrom, length)) {
            return;
        }
    }
    std::memcpy(log->m_writePtr, line, length);
    log->m_writePtr += length;
    *log->m_writePtr = '\0';
}

void emptyLog(LogInf* log) {
    log->m_writePtr = log->m_text;
    log->m_text[0] = '\0';
    log->m_dropFrom = 0;
}

template <size_t N>
void formatAndAppend(LogInf* log, const char* format, va_list args) {
    auto line = std::make_unique<char[]>(N);
    int n = std::vsnprintf(line.get(), N, format, args);
    if (n < 0) {
        return;
    }
    // A line longer than its buffer is cut to the buffer.
    size_t length = static_cast<size_t>(n) < N ? static_cast<size_t>(n) : N - 1;
    appendLine(log, line.get(), length);
}

} // namespace

void logPrintf(LogInf* log, const char* format, ...) {
    ScopedLock lock(LOCK_LOG);
    va_list args;
    va_start(args, format);
    formatAndAppend<8192>(log, format, args);
    va_end(args);
}

void logErrorPrintf(LogInf* log, const char* format, ...) {
    ScopedLock lock(LOCK_LOG);
    va_list args;
    va_start(args, format);
    formatAndAppend<512>(log, format, args);
    va_end(args);
    log->m_errorFlag = 1;
}

namespace {

std::atomic<int> g_debugLogOn{-1};

bool debugLogOn() {
    int on = g_debugLogOn.load();
    if (on < 0) {
        const char* value = std::getenv("QX_DEBUG_LOG");
        on = value != nullptr && std::strcmp(value, "1") == 0 ? 1 : 0;
        g_debugLogOn = on;
    }
    return on != 0;
}

void appendProgress(const char* format, va_list args) {
    if (!debugLogOn()) {
        return;
    }
    ScopedLock lock(LOCK_LOG);
    formatAndAppend<512>(&g_log, format, args);
}

} // namespace

void debugLog(const char* format, ...) {
    va_list args;
    va_start(args, format);
    appendProgress(format, args);
    va_end(args);
}

void debugPrint(const char* format, ...) {
    va_list args;
    va_start(args, format);
    appendProgress(format, args);
    va_end(args);
}

void setDebugLogForTest(bool on) {
    g_debugLogOn = on ? 1 : 0;
}

void startLog() {
    // A callback because the platform layer reports failures but sits below the log.
    os::setErrorReportHook([](const char* line) { logPrintf(&g_log, "%s\r\n", line); });
    ScopedLock lock(LOCK_LOG);
    emptyLog(&g_log);
    appendLine(&g_log, kStartLine, sizeof(kStartLine) - 1);
}

void restartLog() {
    ScopedLock lock(LOCK_LOG);
    emptyLog(&g_log);
    appendLine(&g_log, kRestartLine, sizeof(kRestartLine) - 1);
}

void finishLog(const std::string& folder) {
    std::string text;
    {
        ScopedLock lock(LOCK_LOG);
        if (g_log.length() != 0) {
            appendLine(&g_log, kEndLine, sizeof(kEndLine) - 1);
        }
        text.assign(g_log.m_text, g_log.length());
    }
    if (g_log.m_errorFlag) {
        os::showErrorBox("log", text.c_str());
    }
    const std::string path = folder + "log.txt";
    if (writeFileWhole(path.c_str(), reinterpret_cast<const uint8_t*>(text.data()), text.size()) !=
        0) {
        // Then standard error is the only place left; the message box has printed the text
        // there already.
        std::fprintf(stderr, "%s cannot be written\n%s", os::fromExeFolder(path).c_str(),
                     g_log.m_errorFlag ? "" : text.c_str());
    }
}

namespace {
std::mutex g_logFolderLock;
std::optional<std::string> g_logFolder;
} // namespace

void setLogFolder(const std::string& folder) {
    std::scoped_lock lock(g_logFolderLock);
    g_logFolder = folder;
}

void saveLogNow() {
    std::optional<std::string> folder;
    {
        std::scoped_lock lock(g_logFolderLock);
        folder = g_logFolder;
    }
    if (!folder) {
        return;
    }
    std::string text;
    {
        ScopedLock lock(LOCK_LOG);
        text.assign(g_log.m_text, g_log.length());
    }
    const std::string path = *folder + "log.txt";
    (void)writeFileWhole(path.c_str(), reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

void resetLogForTest() {
    ScopedLock lock(LOCK_LOG);
    emptyLog(&g_log);
    g_log.m_errorFlag = 0;
    std::scoped_lock folderLock(g_logFolderLock);
    g_logFolder.reset();
}
