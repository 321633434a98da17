#include "core/app/boundary.h"
#include "front/title.h"

// The game scene's stage records and the replay reader are not built yet: no record is made
// current, and no demo header can be read, so the idle demo is skipped.
void setCurrentStageRecord(int32_t) {
    logNotBuiltYet("the stage records");
}

bool readDemoHeader(const char*, DemoHeaderInf*) {
    logNotBuiltYet("the demo replays");
    return false;
}
