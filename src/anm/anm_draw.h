// Sprite drawing: every render type of a sprite turned into device draws. Nearly every 2D quad
// of a frame goes through one batch drawn with one call per run of equal state; every device
// state that sprites change is cached, so the batch is flushed only on a real change. Code
// outside that changes such a state calls flushSpriteBatch first and afterwards marks the
// cache unknown (markSpriteStatesUnknown) or restores the state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "anm/anm_render.h"
#include "anm/anm_vm.h"
#include "core/app/owned_task.h"
#include "core/maths/matrix.h"
#include "core/maths/vec.h"

namespace gfx {
class VertexBuffer;
}
struct AnmFileInf;
struct AnmSpriteInf;
struct AnmManagerInf;

// The vertices of the batch, strips and fans (28 bytes), the untextured shapes (20 bytes) and
// the 3D strips (24 bytes) are the ones the other drawing code shares.
using AnmVertex2d = AnmVertex2D;
using AnmShapeVertex = ColourVertexInf;
using AnmVertex3d = AnmVertex3DStrip;
// A vertex of the 3D quad buffer (20 bytes).
struct AnmQuadVertex3d {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float u = 0.0f;
    float v = 0.0f;
};
static_assert(sizeof(AnmVertex2d) == 28 && sizeof(AnmShapeVertex) == 20 &&
              sizeof(AnmVertex3d) == 24 && sizeof(AnmQuadVertex3d) == 20);

inline constexpr uint32_t kQuadBatchQuads = 21845;
inline constexpr uint32_t kShapeArenaBytes = 655360;
inline constexpr int32_t kLayerTaskCount = 39;
// Layer passes are told apart by the layer drawn (0..42) and the list (world, UI).
inline constexpr int32_t kLayerPassKeys = 43 * 2;
// Blend mode and the other cached bytes when the device state is not known.
inline constexpr uint8_t kBlendUnknown = 10;
inline constexpr uint8_t kStateUnknown = 0xff;
inline constexpr int32_t kTextureNone = -1;

// What was last set on the device by the sprite code.
struct AnmDrawCacheInf {
    int32_t m_textureKey = kTextureNone;
    // The file (and its slot) and image that set the texture last: a sprite of the same needs
    // no look-up while no texture has been made since (g_anmTextureGeneration).
    const AnmFileInf* m_textureFile = nullptr;
    int32_t m_textureSlot = -1;
    int32_t m_textureSprite = -1;
    uint32_t m_textureGeneration = 0;
    // The blend mode, filter and addressing of 2D quads, side by side so that a quad compares
    // its own with them in one go.
    uint8_t m_blendMode = kBlendUnknown;
    uint8_t m_filter = kStateUnknown;
    uint8_t m_addressU = kStateUnknown;
    uint8_t m_addressV = kStateUnknown;
    uint8_t m_vertexMode = kStateUnknown;
    uint8_t m_modulate = kStateUnknown;
    bool m_textureFactorKnown = false;
    uint32_t m_textureFactor = 0;
    // The texture transform set last and whether it is known.
    bool m_textureTransformKnown = false;
    gfx::Matrix m_textureTransform;
};

static_assert(offsetof(AnmDrawCacheInf, m_filter) == offsetof(AnmDrawCacheInf, m_blendMode) + 1 &&
              offsetof(AnmDrawCacheInf, m_addressV) == offsetof(AnmDrawCacheInf, m_blendMode) + 3);

// The drawing state the sprite manager owns.
struct AnmDrawInf {
    AnmDrawInf();
    ~AnmDrawInf();
    AnmDrawInf(const AnmDrawInf&) = delete;
    AnmDrawInf& operator=(const AnmDrawInf&) = delete;

    // Six vertices a quad; flushed vertices stay until the next frame rewinds the batch.
    std::unique_ptr<AnmVertex2d[]> m_quadBatch;
    uint32_t m_writeVertex = 0;
    uint32_t m_pendingVertex = 0;
    uint32_t m_pendingQuads = 0;
    bool m_batchFullLogged = false;
    std::unique_ptr<uint8_t[]> m_shapeArena;
    uint32_t m_shapeUsed = 0;
    Vec2 m_screenOffset;
    AnmDrawCacheInf m_drawCache;
    // Nine 256 x 256 quads, quad h + 3v for horizontal anchor h and vertical anchor v.
    std::unique_ptr<gfx::VertexBuffer> m_3dQuadBuffer;
    AnmQuadVertex3d m_3dCorners[4];
    gfx::Matrix m_worldScratch;
    OwnedTask m_layerTasks[kLayerTaskCount];
    // The sprites of each layer pass in list order, so that a pass visits only its own (and
    // last, those of layers no pass draws): made again when the manager's list version or the
    // count of layer changes moved since.
    std::vector<AnmVmInf*> m_layerSprites;
    uint32_t m_layerStart[kLayerPassKeys + 2] = {};
    uint32_t m_layerVersion = 0;
    uint32_t m_layerChanges = 0;
    bool m_layerIndexKnown = false;
    // The lists as last walked, with each sprite's pass.
    struct WalkedSprite {
        AnmVmInf* vm;
        int32_t key;
    };
    std::vector<WalkedSprite> m_walked;
};

// The drawing state of the manager: allocated with it, and its layer draw tasks registered
// when the task lists run; removed again before the manager goes.
void createAnmDrawState(AnmManagerInf* manager);
void destroyAnmDrawState(AnmManagerInf* manager);
[[nodiscard]] AnmDrawInf* anmDrawState();

// Draws one sprite by its render type: -1 when hidden, transparent or not drawable, else 0.
int32_t drawVm(AnmVmInf* vm);
// What the 2D quads of a run of sprites read besides the sprites: the screen scale, the
// origins and the camera's viewport, outside which quads are culled.
struct AnmQuadPass {
    AnmDrawInf* d = nullptr;
    bool device = false;
    float screenScale = 1.0f;
    Vec2 playfieldOrigin;
    Vec2 screenTopOrigin;
    // No culling without a camera.
    bool cull = false;
    float left = 0.0f;
    float top = 0.0f;
    float right = 0.0f;
    float bottom = 0.0f;
    // The same, as an unturned quad's edges x0 x1 y0 y1 are compared with them.
    alignas(16) float cullBefore[4] = {};
    alignas(16) float cullAfter[4] = {};
    // What the last 2D sprite's flag words decided with the pass's scale and origins, for the
    // next sprite with the same words: a run of sprites shares them.
    struct FlagMemo {
        bool known = false;
        uint32_t drawFlags = 0;
        uint32_t runFlags = 0;
        // The anchor's fractions of the image size at the left, right, top and bottom edges.
        alignas(16) float edgeFractions[4] = {};
        // The resolution factors of the size and of the position.
        float sizeFactor = 1.0f;
        float pointFactor = 1.0f;
        Vec2 origin;
        // Blend mode, filter and addressing, as the drawing cache keeps them.
        uint8_t states[4] = {};
    } memo;
};
[[nodiscard]] AnmQuadPass currentQuadPass();
// drawVm for code that draws many sprites in a row with nothing else between (a layer, the
// bullets): the pass is read once for the run, and taken again after a sprite whose drawing
// could change it (one with a draw hook or of another type).
int32_t drawVmIn(AnmVmInf* vm, AnmQuadPass* pass);
// Draws the sprites of one layer from both lists; returns 1.
TaskResult drawVmLayer(int32_t layer);
// The drawing-list callback of a layer (the layer number is the argument).
TaskResult drawVmLayerTask(void* arg);
// The drawing-list priority of a layer's task, -1 for layers without one.
[[nodiscard]] int32_t layerTaskPriority(int32_t layer);
// The layer whose task draws a sprite of a layer in the world (ui false) or UI list.
[[nodiscard]] int32_t layerDrawnBy(int32_t layer, bool ui);

// Draws out the batch; code that uses the device directly calls it first.
void flushSpriteBatch();
void resetSpriteBatch();
void markSpriteStatesUnknown();
// Appends the sprite's quad of the four screen corners (TL, TR, BL, BR) to the batch, with its
// texture coordinates, colours and states, unless it is culled; flags bit 0 snaps to pixel
// centres. With colours, those four are the corners' colours instead of the sprite's.
// Returns 0.
int32_t emitVmQuad(AnmVmInf* vm, const Vec3 corners[4], int32_t flags,
                   const uint32_t* colours = nullptr);
// Appends four vertices as two triangles; 1 when the batch is full (the quad is dropped).
int32_t appendSpriteQuad(const AnmVertex2d quad[4]);
void buildVmQuad(AnmVmInf* vm, Vec3 corners[4]);
void buildVmQuadRotated(AnmVmInf* vm, Vec3 corners[4]);
// The four screen corners of a 3D billboard; -1 when it is not to be drawn.
int32_t projectVmBillboard(AnmVmInf* vm, Vec3 corners[4]);
// The screen corners of render types 0-3; types 4 and above compute nothing and return the
// type.
int32_t vmScreenCorners(AnmVmInf* vm, Vec3 corners[4]);
// The sprite's world rotation: its own plus its root's unless it inherits nothing.
Vec3 vmWorldTransform(AnmVmInf* vm);
void setVmRenderState(AnmVmInf* vm);
// Strips and fans over vertex blocks: 2D vertices of 28 bytes, 3D ones of 24; count vertices
// make count - 2 triangles. -1 when nothing was drawn.
int32_t drawVmStrip(AnmVmInf* vm, std::span<const uint8_t> vertices, int32_t count);
int32_t drawVmFan(AnmVmInf* vm, std::span<const uint8_t> vertices, int32_t count);
int32_t drawVm3dStrip(AnmVmInf* vm, std::span<const uint8_t> vertices, int32_t count);
// Builds the 3D corner template and the 3D quad buffer on the device.
void initAnm3dQuads();
void releaseAnm3dQuads();
void polarToVec2(Vec2* out, float angle, float length);

// The renderer's cached blend operation and alpha test, set around the drawing stages' copies.
void setBlendOpAdd();
void setAlphaTest(bool on);
// The camera's screen offset for the sprites drawn next.
void setScreenOffset(Vec2 offset);
// The view and projection transforms of a camera applied.
void setTransforms(const gfx::Matrix& view, const gfx::Matrix& projection);
// The fog and depth-write states, cached in the window record (0, 1, or 255 for unknown).
void enableFog();
void disableFog();
void enableZWrite();
void disableZWrite();

// Asks memory for the fields that drawing a 2D quad of the sprite reads, which lie far apart
// in it; loops that know their next sprites call it a few sprites ahead. One field of each
// cache line they lie on in the 64-bit layout: the layer and position, the scales, sizes and
// anchor, the texture corners, the draw offset with the colours, flags and list link, the
// root, the parent, the hook with the base position, and the kept sine and cosine. Always
// inlined: the compiler takes a called function of nothing but prefetches for one without
// effect.
[[gnu::always_inline]] inline void prefetchVmDrawFields(const AnmVmInf* vm) {
    __builtin_prefetch(&vm->m_layer);
    __builtin_prefetch(&vm->m_scale);
    __builtin_prefetch(&vm->m_uvCorners);
    __builtin_prefetch(&vm->m_drawOffset);
    __builtin_prefetch(&vm->m_rootVm);
    __builtin_prefetch(&vm->m_parentVm);
    __builtin_prefetch(&vm->m_drawHookId);
    __builtin_prefetch(&vm->m_quadCos);
}

// Used by the render types that live in other files of the renderer.
namespace anm_draw {
[[nodiscard]] float resolutionFactor(const AnmVmInf* vm);
// Anchor 3 has no row of its own: it stands for the centre.
[[nodiscard]] inline int32_t anchorH(const AnmVmInf* vm) {
    const auto a = static_cast<int32_t>(flagField(vm->m_drawFlags, DRAW_ANCHOR_X_SHIFT, 2));
    return a == 3 ? 0 : a;
}
[[nodiscard]] inline int32_t anchorV(const AnmVmInf* vm) {
    const auto a = static_cast<int32_t>(flagField(vm->m_drawFlags, DRAW_ANCHOR_Y_SHIFT, 2));
    return a == 3 ? 0 : a;
}
[[nodiscard]] const AnmSpriteInf* vmImage(const AnmVmInf* vm);
// Sets the sprite's image texture through the cache; false when it has none.
[[nodiscard]] bool setVmTexture(AnmVmInf* vm);
void setModulate();
void setVertexArgs(bool textureFactor);
// Render types 4-8, 15 and 24-25.
int32_t drawVmBillboard(AnmVmInf* vm, bool fog);
int32_t drawVmWorldQuad(AnmVmInf* vm, bool fog);
int32_t drawVm3dQuad(AnmVmInf* vm);
// Render types 16-22, 26 and 27.
int32_t drawVmShape(AnmVmInf* vm);
} // namespace anm_draw
