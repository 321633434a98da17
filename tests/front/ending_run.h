// The ending played as the scene switch plays it, until it asks for the next scene.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "anm/anm_manager.h"
#include "core/app/system.h"
#include "core/app/tasks.h"
#include "core/input/input.h"
#include "front/ending.h"
#include "platform/os/os.h"

// The scripts the ending made played, in order (its own, then the staff roll's). Shot now and
// then ends each page's wait; while its pictures load, the runner's thread is given time.
inline std::vector<std::string> playEndingToItsEnd(int32_t maxFrames = 20000) {
    std::vector<std::string> played{g_endingInf->m_message.m_name};
    for (int32_t f = 0; f < maxFrames && g_nextScene.load() == SCENE_ENDING; ++f) {
        const uint32_t input = f % 40 == 0 ? uint32_t{INPUT_SHOT} : 0u;
        storeInputWord(input);
        (void)runCalcTasks();
        (void)stepAnmSlots();
        if (g_endingInf->m_message.m_name != played.back()) {
            played.push_back(g_endingInf->m_message.m_name);
        }
        if ((g_endingInf->m_runner->m_runnerFlags & ENDING_RUNNER_LOADING) != 0) {
            os::sleepMs(1);
        }
    }
    return played;
}
