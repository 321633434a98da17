/*
 * Logs one line for each distinct name it is given, keeping the names in a mutex-guarded set so
 * that repeats from any thread stay silent.
 */
#include "core/log/not_built.h"

#include <mutex>
#include <set>
#include <string>

#include "core/log/log.h"

namespace {

std::mutex g_notedMutex;
std::set<std::string> g_noted;

} // namespace

void logNotBuiltYet(const char* what) {
    std::lock_guard<std::mutex> guard(g_notedMutex);
    if (g_noted.insert(what).second) {
        logPrintf(&g_log, "info : %s is not built yet\r\n", what);
    }
}

void resetNotBuiltYetForTest() {
    std::lock_guard<std::mutex> guard(g_notedMutex);
    g_noted.clear();
}
