#include "anm/anm_system.h"
#include "app/app.h"
#include "front/title.h"
#include "game/game_system.h"

int main() {
    installGameSystemHooks();
    installFrontSystemHooks();
    return runGame();
}
