// What a piece that is not built yet does when it is asked for: one line in the log, once per
// piece and run.
#pragma once

// "info : <what> is not built yet", the first time only.
void logNotBuiltYet(const char* what);
// Tests: every piece counts as not yet named.
void resetNotBuiltYetForTest();
