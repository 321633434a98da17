// What the system tasks of core reach in this layer: the animation files, the sprites the
// loading screen and the drawing stages make, and the render-target textures of text.anm.
#pragma once

// Fills core's hook tables with this layer's functions; called once at start.
void installAnmSystemHooks();
