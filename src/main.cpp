#include "anm/anm_system.h"
#include "core/app/app.h"
#include "game/game_system.h"

int main() {
    installAnmSystemHooks();
    installGameSystemHooks();
    return runGame();
}
