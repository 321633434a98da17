// A player object with only what the bullets, lasers, enemies and items read of it: its place,
// a shot file of the default sizes (hit radius, item speed, no damage cap) and normal play; no
// sprites and no tasks. Its hit box is a point, so a laser's box is met exactly at its edges.
#pragma once

#include <memory>

#include "core/maths/timer.h"
#include "core/maths/vec.h"
#include "game/player/player.h"

inline PlayerInf* makeBarePlayer(Vec3 pos = {0.0f, 400.0f, 0.0f}) {
    g_player = std::make_unique<PlayerInf>();
    PlayerInf* p = g_player.get();
    p->m_sht = std::make_unique<ShtFile>();
    p->m_sht->m_header.m_damageCap = 1000000;
    p->m_state = PLAYER_NORMAL;
    // A state clock that has moved: the damage query answers.
    setTimer(&p->m_stateTimer, 0);
    p->m_pos = pos;
    return p;
}
