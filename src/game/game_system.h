// Fills the system layer's hooks with what the game layer offers (the score data), and the
// play record's hooks with the core services it uses.
#pragma once

void installGameSystemHooks();
