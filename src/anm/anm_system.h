// What the system tasks of core reach in this layer: the animation files, the sprites the
// loading screen and the drawing stages make, and the render-target textures of text.anm.
#pragma once

// Writes this layer's functions into its slots of the boundary that core calls anm through;
// called once at start.
void installAnmSystemHooks();
