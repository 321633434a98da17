#include "game/help/help.h"

#include "core/log/not_built.h"

void HelpInf::destroy() {
    logNotBuiltYet("the help screen");
}
