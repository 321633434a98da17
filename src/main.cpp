/*
 * Installs the game system hooks, then returns runGame's result as the exit code.
 */
#include "app/app.h"
#include "game/game_system.h"

int main() {
    installGameSystemHooks();
    return runGame();
}
