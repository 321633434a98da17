/*
 * Counts holds on the shared sprite file under a mutex and remembers whether a hold had to load
 * it, which decides if the last release unloads it.
 */
#include "game/bullet/bullet_anm.h"

#include <mutex>

#include "anm/anm_file.h"

namespace {

std::mutex s_holdMutex;
int s_holders = 0;
bool s_loadedByHolder = false;

} // namespace

AnmFileInf* holdBulletAnm() {
    // The load waits for the main thread's texture steps: no lock is held meanwhile.
    const bool loaded = anmFileBySlot(ANM_SLOT_BULLET) != nullptr;
    AnmFileInf* file = preloadAnim(ANM_SLOT_BULLET, "bullet.anm");
    // A failed load adds no holder, so its caller owes no release.
    if (file == nullptr) {
        return nullptr;
    }
    std::scoped_lock lock(s_holdMutex);
    if (!loaded) {
        s_loadedByHolder = true;
    }
    ++s_holders;
    return file;
}

void releaseBulletAnm() {
    std::scoped_lock lock(s_holdMutex);
    if (s_holders == 0) {
        return;
    }
    --s_holders;
    // Loaded before the first hold, the file stays when the count goes from 1 to 0.
    if (s_holders == 0 && s_loadedByHolder) {
        s_loadedByHolder = false;
        unloadAnm(ANM_SLOT_BULLET);
    }
}
