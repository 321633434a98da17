#include "front/ending.h"

#include "core/log/not_built.h"

int32_t g_endingRequest = -1;

EndingInf* createEnding() {
    logNotBuiltYet("the ending");
    return nullptr;
}

void deleteEnding() {
    logNotBuiltYet("the ending");
}
