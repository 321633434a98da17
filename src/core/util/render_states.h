// Named sets of render states that several drawing paths switch between.
#pragma once

#include "platform/gfx/gfx.h"

// Stage 0 passes the vertex colour and alpha through; the texture is not read.
inline void useVertexColour(gfx::RenderStates& s) {
    s.colourOp = gfx::TextureOp::SelectArg1;
    s.colourArg1 = gfx::TextureArg::Diffuse;
    s.alphaOp = gfx::TextureOp::SelectArg1;
    s.alphaArg1 = gfx::TextureArg::Diffuse;
}

// Stage 0 multiplies the texture by its second argument, whatever that is set to.
inline void useTextureModulate(gfx::RenderStates& s) {
    s.colourOp = gfx::TextureOp::Modulate;
    s.colourArg1 = gfx::TextureArg::Texture;
    s.alphaOp = gfx::TextureOp::Modulate;
    s.alphaArg1 = gfx::TextureArg::Texture;
}

// The usual stage 0: the texture multiplied by the colour so far.
inline void useTextureModulateCurrent(gfx::RenderStates& s) {
    useTextureModulate(s);
    s.colourArg2 = gfx::TextureArg::Current;
    s.alphaArg2 = gfx::TextureArg::Current;
}

// Blending by the source alpha over what is drawn already.
inline void useAlphaBlend(gfx::RenderStates& s) {
    s.blend = true;
    s.srcBlend = gfx::BlendFactor::SrcAlpha;
    s.destBlend = gfx::BlendFactor::InvSrcAlpha;
}
