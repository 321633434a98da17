#include "core/log/log.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <span>

#include "core/app/thread.h"
#include "core/files/file.h"
#include "platform/os/os.h"

LogInf g_log = {{0}, g_log.m_text, 0};

namespace {

constexpr const char kStartLine[] =
    "Qxeno動作記録 --------------------------------------------- \r\n";
constexpr const char kRestartLine[] = "再起動を要するオプションが変更されたので再起動します\r\n";
constexpr const char kEndLine[] = "---------------------------------------------------------- \r\n";

// Appends a whole line when it leaves the write pointer below the last byte, else drops it.
void appendLine(LogInf* log, const char* line, size_t length) {
    // Compared as counts: a long line must not form a pointer past the text.
    if (length < LogInf::kSize - 1 - log->length()) {
        std::memcpy(log->m_writePtr, line, length);
        log->m_writePtr += length;
        *log->m_writePtr = '\0';
    }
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

void debugLog(const char*, ...) {}
void debugPrint(const char*, ...) {}

void startLog() {
    ScopedLock lock(LOCK_LOG);
    g_log.m_writePtr = g_log.m_text;
    g_log.m_text[0] = '\0';
    appendLine(&g_log, kStartLine, sizeof(kStartLine) - 1);
}

void restartLog() {
    ScopedLock lock(LOCK_LOG);
    g_log.m_writePtr = g_log.m_text;
    g_log.m_text[0] = '\0';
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
    (void)writeFileWhole((folder + "log.txt").c_str(),
                         reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

void resetLogForTest() {
    ScopedLock lock(LOCK_LOG);
    g_log.m_writePtr = g_log.m_text;
    g_log.m_text[0] = '\0';
    g_log.m_errorFlag = 0;
}
