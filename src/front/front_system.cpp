/*
 * Fills the title's entries in g_gameBoundary, so code that holds the boundary can run the title
 * without title.h.
 */
#include "core/app/boundary.h"
#include "front/title.h"

void installFrontSystemHooks() {
    g_gameBoundary.createTitle = [] { return createTitle() != nullptr; };
    g_gameBoundary.destroyTitle = destroyTitle;
    g_gameBoundary.setTitleEntryReason = [](int32_t reason) { g_titleEntryReason = reason; };
    g_gameBoundary.frontLoaderRunning = titleLoaderRunning;
}
