// bullet.anm in file slot 7 is shared: the loading screen loads it for the effect manager,
// and the bullet manager, the lasers and the items use it during a game. Each game user holds
// it; the file is unloaded only when the last holder goes and a holder was the one to load it,
// so no user is left with a file that another has unloaded.
#pragma once

struct AnmFileInf;

// The file, loaded when no one has loaded it yet; null when it cannot be loaded.
[[nodiscard]] AnmFileInf* holdBulletAnm();
void releaseBulletAnm();
