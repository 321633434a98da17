#include "core/system.h"

#include "core/log.h"
#include "core/tasks.h"

uint32_t g_runtimeFlags = 0;
int32_t g_sceneReady = 0;

namespace {

TaskEntryInf g_systemTick;

// Until the scenes exist the tick only turns a close request into the end of the program.
int32_t systemTick(void*) {
    return (g_runtimeFlags & RUNTIME_CLOSE_REQUESTED) != 0 ? TASK_QUIT : TASK_CONTINUE;
}

} // namespace

int32_t registerSystemTasks() {
    logPrintf(&g_log, "system : scenes and drawing stages are not built yet\r\n");
    g_systemTick = TaskEntryInf{};
    g_systemTick.m_onTick = systemTick;
    g_systemTick.setEnabled(true);
    addCalcTask(&g_systemTick, 1);
    return 0;
}

void shutdownSystem() {
    if (g_taskLists != nullptr && g_systemTick.m_onTick != nullptr) {
        removeTaskEntry(g_taskLists, &g_systemTick);
    }
}

void applyCamera(int32_t) {}
void setupRenderTargets() {}
void releaseRenderTargets() {}

void resetSystemForTest() {
    g_runtimeFlags = 0;
    g_sceneReady = 0;
}
