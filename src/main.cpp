#include "anm/anm_system.h"
#include "core/app.h"

int main() {
    installAnmSystemHooks();
    return runGame();
}
