// What the loading screen asks of the game at start and at the end of the run (the score data),
// and the game's hooks, installed once at start.
#pragma once

// The score data made and loaded from the user folder, which replays are saved into too.
void loadScoreFileAtStart();
// The score data saved and freed at the end of the run.
void saveAndFreeScoreFile();

// The one place the game installs what lower layers call up through: the program's entry and a
// headless run call it on the main thread before any scene is made.
void installGameSystemHooks();
