// The fades a test finds on the calculation list.
#pragma once

#include <vector>

#include "anm/fade.h"
#include "core/app/tasks.h"

// Each fade ends itself through deleteFade, which tells its entries from the others.
inline std::vector<const FadeInf*> listedFades() {
    std::vector<const FadeInf*> fades;
    for (TaskNodeInf* n = g_taskLists->m_calcHead.m_node.next; n != nullptr; n = n->next) {
        if (n->owner != nullptr && n->owner->m_onCleanup == deleteFade) {
            fades.push_back(static_cast<const FadeInf*>(n->owner->m_arg));
        }
    }
    return fades;
}
