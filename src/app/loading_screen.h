// The loading screen: its thread loads what the whole run needs (the system animation files,
// the text overlay, the music table, the effect manager, the achievements and the score
// data) while the main thread shows the logo and the loading icon and makes the textures.
#pragma once

#include <cstdint>

#include "core/app/loading.h"
#include "core/app/tasks.h"

[[nodiscard]] LoadingScreenInf* createLoadingScreen();
void destroyLoadingScreen();
// The loading thread's routine; its argument is the loading screen.
uint32_t loadSystemData(void* arg);
// front.anm, effect.anm, bullet.anm, the effect manager and the achievements; 0 or -1.
int32_t loadSystemAnims();
TaskResult tickLoadingScreen(void* arg);
TaskResult drawLoadingScreen(void* arg);
// True while the loading screen's thread runs.
[[nodiscard]] bool loadingScreenThreadRunning();

// The music attenuation in hundredths of a decibel for a music volume in percent:
// -5000 - trunc((1 - (1 - m)^4) x -5000) with m in [0, 1]; the loader takes -10000 instead while
// the sound effects are at 0.
[[nodiscard]] int32_t musicAttenuation(int32_t musicVolume);
