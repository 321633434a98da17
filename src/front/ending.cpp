#include "front/ending.h"

#include "core/log/not_built.h"

EndingInf* createEnding() {
    logNotBuiltYet("the ending");
    return nullptr;
}

void deleteEnding() {
    logNotBuiltYet("the ending");
}
