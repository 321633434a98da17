// The in-memory log: CRLF-terminated lines appended to an 8 KB text, written to log.txt at
// exit and shown in a message box when an error was logged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct LogInf {
    static constexpr size_t kSize = 8192;

    char m_text[kSize];
    char* m_writePtr;
    uint8_t m_errorFlag;

    [[nodiscard]] size_t length() const { return static_cast<size_t>(m_writePtr - m_text); }
};

extern LogInf g_log;

void logPrintf(LogInf* log, const char* format, ...) __attribute__((format(printf, 2, 3)));
void logErrorPrintf(LogInf* log, const char* format, ...) __attribute__((format(printf, 2, 3)));

// The progress hooks of the file functions; they accept their text and do nothing.
void debugLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
void debugPrint(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Empties the log and appends its start line ("Qxeno動作記録 ---...").
void startLog();
// After a restart: emptied, the restart line appended, the error flag kept.
void restartLog();
// At exit: the closing line, the message box when an error was logged, then log.txt in the
// given folder (with a trailing separator; empty for the working folder).
void finishLog(const std::string& folder);
// Tests: the log as at program start.
void resetLogForTest();
