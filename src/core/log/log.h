// The in-memory log: CRLF-terminated lines appended to an 8 KB text, written to log.txt at
// exit and shown in a message box when an error was logged. Once it is full, the oldest lines
// after its first half make room for new ones, so that the start and the end of a run (its
// reason for ending among them) are both kept.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct LogInf {
    static constexpr size_t kSize = 8192;

    char m_text[kSize];
    char* m_writePtr;
    uint8_t m_errorFlag;
    // Where the lines that make room for later ones begin; 0 until the log first fills.
    size_t m_dropFrom = 0;

    [[nodiscard]] size_t length() const { return static_cast<size_t>(m_writePtr - m_text); }
};

extern LogInf g_log;

void logPrintf(LogInf* log, const char* format, ...) __attribute__((format(printf, 2, 3)));
void logErrorPrintf(LogInf* log, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Progress texts (files loaded, written, opened): appended to the log only when the
// environment variable QX_DEBUG_LOG is 1, since they would fill it.
void debugLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
void debugPrint(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Tests: progress texts on or off whatever the environment says.
void setDebugLogForTest(bool on);

// Empties the log and appends its start line ("Qxeno動作記録 ---...").
void startLog();
// After a restart: emptied, the restart line appended, the error flag kept.
void restartLog();
// At exit: the closing line, the message box when an error was logged, then log.txt in the
// given folder (with a trailing separator; empty for the working folder).
void finishLog(const std::string& folder);
// Where log.txt goes (as finishLog's folder), once the user folder is known; before that, and
// in tests, saveLogNow writes nothing.
void setLogFolder(const std::string& folder);
// Writes log.txt as the log stands, at once: for a failure that may leave no time for the end
// (memory running out).
void saveLogNow();
// Tests: the log as at program start.
void resetLogForTest();
