// A dialogue that runs without a dialogue file: the display with a runner in it, which is all
// that the enemies, the player, the items and the tokens look for.
#pragma once

#include <memory>

#include "game/hud/front.h"
#include "game/msg/msg.h"

inline void startStandInDialogue() {
    if (g_frontInf == nullptr) {
        g_frontInf = std::make_unique<FrontInf>();
    }
    g_frontInf->m_msg = std::make_unique<MsgInf>();
}

// The display stays, as a game's does when its dialogue ends.
inline void endStandInDialogue() {
    if (g_frontInf != nullptr) {
        g_frontInf->m_msg.reset();
    }
}
