#include "anm/screen_copy.h"

#include "core/log/not_built.h"

bool screenCopyRequest(int32_t, ScreenCopyInf*) {
    logNotBuiltYet("the screen-copy queue");
    return false;
}

void freeScreenCopyRequest(int32_t) {
    logNotBuiltYet("the screen-copy queue");
}
