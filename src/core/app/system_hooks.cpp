/*
 * Holds the three callback tables and a locked set of part names, through which a missing part is
 * logged once.
 */
#include "core/app/system_hooks.h"

#include <mutex>
#include <set>
#include <string>

#include "core/log/log.h"

SpriteHooksInf g_spriteHooks;
AnmHooksInf g_anmHooks;
SceneHooksInf g_sceneHooks;

namespace {

std::mutex g_missingMutex;
std::set<std::string> g_missingParts;

} // namespace

bool logPartMissing(const char* part) {
    std::lock_guard<std::mutex> guard(g_missingMutex);
    // insert gives true just for a new name, so a second call with the same part logs nothing.
    if (g_missingParts.insert(part).second) {
        logPrintf(&g_log, "info : %s is not built yet\r\n", part);
    }
    return false;
}

void resetSystemHooksForTest() {
    g_spriteHooks = SpriteHooksInf{};
    g_anmHooks = AnmHooksInf{};
    g_sceneHooks = SceneHooksInf{};
    std::lock_guard<std::mutex> guard(g_missingMutex);
    g_missingParts.clear();
}
