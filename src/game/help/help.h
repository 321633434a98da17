// The help screen: the manual of nine pages that the title and the pause menu open. Not built
// yet: it is never made.
#pragma once

struct HelpInf {
    // Removes the help screen's tasks and frees it when there is one.
    static void destroy();
};
