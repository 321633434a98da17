// Writes what the game layer offers (the score data) into its slots of the boundary that core
// and anm call game through; called once at start.
#pragma once

void installGameSystemHooks();
