#include "anm/anm_draw.h"

#include "anm/anm_camera.h"
#include "core/app/frame_order.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "anm/anm_env.h"
#include "anm/anm_file.h"
#include "anm/anm_manager.h"
#include "anm/anm_transform.h"
#include "anm/anm_vm.h"
#include "core/app/frame.h"
#include "core/app/tasks.h"
#include "core/app/thread.h"
#include "core/app/window.h"
#include "core/draw/camera.h"
#include "core/log/log.h"
#include "core/maths/maths.h"
#include "core/util/render_states.h"
#include "platform/gfx/gfx.h"

namespace {

// Horizontal and vertical anchor fractions of the image size for TL, TR, BL, BR.
constexpr float kAnchorH[3][4] = {{-0.5f, 0.5f, -0.5f, 0.5f}, {0, 1, 0, 1}, {-1, 0, -1, 0}};
constexpr float kAnchorV[3][4] = {{-0.5f, -0.5f, 0.5f, 0.5f}, {0, 0, 1, 1}, {-1, -1, 0, 0}};

// The layers with tasks and their drawing-list priorities.
struct LayerTaskRow {
    int32_t layer;
    int32_t priority;
};
constexpr LayerTaskRow kLayerTasks[kLayerTaskCount] = {
    {0, kDrawLayer0},   {1, kDrawLayer1},   {2, kDrawLayer2},   {3, kDrawLayer3},
    {4, kDrawLayer4},   {5, kDrawLayer5},   {6, kDrawLayer6},   {7, kDrawLayer7},
    {8, kDrawLayer8},   {9, kDrawLayer9},   {10, kDrawLayer10}, {11, kDrawLayer11},
    {12, kDrawLayer12}, {13, kDrawLayer13}, {14, kDrawLayer14}, {15, kDrawLayer15},
    {16, kDrawLayer16}, {17, kDrawLayer17}, {18, kDrawLayer18}, {19, kDrawLayer19},
    {20, kDrawLayer20}, {21, kDrawLayer21}, {22, kDrawLayer22}, {23, kDrawLayer23},
    {24, kDrawLayer24}, {25, kDrawLayer25}, {26, kDrawLayer26}, {27, kDrawLayer27},
    {28, kDrawLayer28}, {29, kDrawLayer29}, {30, kDrawLayer30}, {31, kDrawLayer31},
    {36, kDrawLayer36}, {37, kDrawLayer37}, {38, kDrawLayer38}, {39, kDrawLayer39},
    {40, kDrawLayer40}, {41, kDrawLayer41}, {42, kDrawLayer42},
};

// A walk of a list stops after this many sprites, so that a damaged list cannot hold the frame.
constexpr uint32_t kMaxLayerVisits = 4 * kAnmPoolSize;

gfx::Device* device() {
    return g_d3dDevice.get();
}

AnmDrawInf* state() {
    return anmDrawState();
}

struct BlendRow {
    gfx::BlendFactor src;
    gfx::BlendFactor dest;
    gfx::BlendOp op;
};
using F = gfx::BlendFactor;
using O = gfx::BlendOp;
constexpr BlendRow kBlendModes[10] = {
    {F::SrcAlpha, F::InvSrcAlpha, O::Add},
    {F::SrcAlpha, F::One, O::Add},
    {F::SrcAlpha, F::One, O::RevSubtract},
    {F::One, F::Zero, O::Add},
    {F::InvDestColour, F::InvSrcColour, O::Add},
    {F::DestColour, F::Zero, O::Add},
    {F::InvSrcColour, F::InvSrcAlpha, O::Add},
    {F::DestAlpha, F::InvDestAlpha, O::Add},
    {F::SrcAlpha, F::One, O::Min},
    {F::SrcAlpha, F::One, O::Max},
};

gfx::Address toAddress(uint32_t mode) {
    return mode == 1 ? gfx::Address::Clamp : mode == 2 ? gfx::Address::Mirror : gfx::Address::Wrap;
}

// argbOf: a colour's bytes (blue, green, red, alpha) are its ARGB word on a little-endian
// machine, read in one go.
[[gnu::always_inline]] inline uint32_t packedArgb(AnmColour c) {
    if constexpr (std::endian::native == std::endian::little) {
        return std::bit_cast<uint32_t>(c);
    } else {
        return argbOf(c);
    }
}

// The colour of a channel times the parent's, over 128, at most 255.
uint8_t timesParent(uint8_t c, uint8_t p) {
    const uint32_t v = uint32_t{c} * p / 128;
    return static_cast<uint8_t>(v > 255 ? 255 : v);
}

// The resolution factor of a sprite's size: the screen scale, half of it, or 1.
float drawResolutionFactor(const AnmVmInf* vm, float screenScale) {
    switch (flagField(vm->m_runFlags, RUN_RES_SCALE_SHIFT, 3)) {
    case 1:
        return screenScale;
    case 2:
        return screenScale / 2.0f;
    default:
        return 1.0f;
    }
}

void drawBatch(AnmDrawInf* d) {
    gfx::Device* dev = device();
    if (dev != nullptr) {
        anm_draw::setModulate();
        gfx::RenderStates& s = dev->states();
        s.colourArg2 = gfx::TextureArg::Diffuse;
        s.alphaArg2 = gfx::TextureArg::Diffuse;
        dev->setVertexFormat(gfx::VertexFormat::ScreenColourTex);
        const size_t bytes = size_t{d->m_pendingQuads} * 6 * sizeof(AnmVertex2d);
        dev->drawPrimitiveUp(
            gfx::PrimitiveType::TriangleList, d->m_pendingQuads * 2,
            {reinterpret_cast<const uint8_t*>(&d->m_quadBatch[d->m_pendingVertex]), bytes},
            sizeof(AnmVertex2d));
    }
    d->m_pendingVertex = d->m_writeVertex;
    d->m_pendingQuads = 0;
}

} // namespace

// State --------------------------------------------------------------------------------------

AnmDrawInf::AnmDrawInf()
    : m_quadBatch(std::make_unique<AnmVertex2d[]>(size_t{kQuadBatchQuads} * 6)),
      m_shapeArena(std::make_unique<uint8_t[]>(kShapeArenaBytes)) {}

AnmDrawInf::~AnmDrawInf() = default;

AnmDrawInf* anmDrawState() {
    return g_anmManager != nullptr ? g_anmManager->m_draw.get() : nullptr;
}

void createAnmDrawState(AnmManagerInf* manager) {
    manager->m_draw = std::make_unique<AnmDrawInf>();
    if (g_taskLists == nullptr) {
        return;
    }
    AnmDrawInf* d = manager->m_draw.get();
    for (int32_t i = 0; i < kLayerTaskCount; ++i) {
        void* layer = reinterpret_cast<void*>(static_cast<intptr_t>(kLayerTasks[i].layer));
        d->m_layerTasks[i] = OwnedTask::make(drawVmLayerTask, layer, kLayerTasks[i].priority, true);
        d->m_layerTasks[i].setEnabled(true);
    }
}

void destroyAnmDrawState(AnmManagerInf* manager) {
    AnmDrawInf* d = manager->m_draw.get();
    if (d == nullptr) {
        return;
    }
    for (OwnedTask& entry : d->m_layerTasks) {
        entry.reset();
    }
    if (device() != nullptr && device()->streamSource() == d->m_3dQuadBuffer.get()) {
        device()->setStreamSource(nullptr);
    }
    manager->m_draw.reset();
}

namespace anm_draw {

float resolutionFactor(const AnmVmInf* vm) {
    return drawResolutionFactor(vm, anmScreenScale());
}

const AnmSpriteInf* vmImage(const AnmVmInf* vm) {
    const AnmFileInf* file = anmFileBySlot(vmImageSlot(vm));
    if (file == nullptr || !file->m_sprites || vm->m_spriteIndex < 0 ||
        vm->m_spriteIndex >= file->m_spriteCount) {
        return nullptr;
    }
    return &file->m_sprites[vm->m_spriteIndex];
}

bool setVmTexture(AnmVmInf* vm) {
    AnmDrawInf* d = state();
    const AnmSpriteInf* image = vmImage(vm);
    const AnmFileInf* file = anmFileBySlot(vmImageSlot(vm));
    if (image == nullptr || file == nullptr || !file->m_textures || image->entryIndex < 0 ||
        image->entryIndex >= file->m_entryCount) {
        return false;
    }
    const AnmDeviceTexturePtr& texture = file->m_textures[image->entryIndex].m_texture;
    gfx::Texture* gt = texture != nullptr ? texture->gfxTexture() : nullptr;
    if (gt == nullptr) {
        return false;
    }
    // Slot and entry in separate halves, so that entries past 255 keep their own key.
    const int32_t key = image->fileSlot << 16 | image->entryIndex;
    AnmDrawCacheInf& cache = d->m_drawCache;
    if (key != cache.m_textureKey) {
        cache.m_textureKey = key;
        flushSpriteBatch();
        if (device() != nullptr) {
            device()->setTexture(0, gt);
        }
    }
    cache.m_textureFile = file;
    cache.m_textureSlot = vmImageSlot(vm);
    cache.m_textureSprite = vm->m_spriteIndex;
    cache.m_textureGeneration = g_anmTextureGeneration.load(std::memory_order_relaxed);
    return true;
}

void setModulate() {
    AnmDrawInf* d = state();
    if (d->m_drawCache.m_modulate != 1) {
        d->m_drawCache.m_modulate = 1;
        if (device() != nullptr) {
            useTextureModulate(device()->states());
        }
    }
}

void setVertexArgs(bool textureFactor) {
    if (device() != nullptr) {
        gfx::RenderStates& s = device()->states();
        const gfx::TextureArg a =
            textureFactor ? gfx::TextureArg::TextureFactor : gfx::TextureArg::Diffuse;
        s.colourArg2 = a;
        s.alphaArg2 = a;
    }
}

} // namespace anm_draw

using namespace anm_draw;

// Batch ----------------------------------------------------------------------------------------

void flushSpriteBatch() {
    AnmDrawInf* d = state();
    if (d == nullptr || d->m_pendingQuads == 0) {
        return;
    }
    drawBatch(d);
}

void resetSpriteBatch() {
    AnmDrawInf* d = state();
    if (d == nullptr) {
        return;
    }
    d->m_writeVertex = 0;
    d->m_pendingVertex = 0;
    d->m_pendingQuads = 0;
    d->m_shapeUsed = 0;
    d->m_drawCache.m_textureFile = nullptr;
}

void markSpriteStatesUnknown() {
    AnmDrawInf* d = state();
    if (d != nullptr) {
        d->m_drawCache = AnmDrawCacheInf{};
    }
}

namespace {

// True when the batch has no room for another quad; the first time, says so in the log.
bool batchFull(AnmDrawInf* d) {
    if (d->m_writeVertex + 6 <= kQuadBatchQuads * 6) {
        return false;
    }
    if (!d->m_batchFullLogged) {
        d->m_batchFullLogged = true;
        logPrintf(&g_log, "info : the sprite batch is full; quads are dropped\r\n");
    }
    return true;
}

} // namespace

int32_t appendSpriteQuad(const AnmVertex2d quad[4]) {
    AnmDrawInf* d = state();
    if (batchFull(d)) {
        return 1;
    }
    AnmVertex2d* out = &d->m_quadBatch[d->m_writeVertex];
    out[0] = quad[0];
    out[1] = quad[1];
    out[2] = quad[2];
    out[3] = quad[1];
    out[4] = quad[2];
    out[5] = quad[3];
    d->m_writeVertex += 6;
    ++d->m_pendingQuads;
    return 0;
}

// 2D quads -------------------------------------------------------------------------------------

AnmQuadPass currentQuadPass() {
    AnmQuadPass p;
    p.d = state();
    p.device = device() != nullptr;
    p.screenScale = anmScreenScale();
    p.playfieldOrigin = playfieldOrigin();
    p.screenTopOrigin = screenTopOrigin();
    if (const CameraInf* camera = currentCamera()) {
        const gfx::Viewport& vp = camera->m_viewport;
        p.cull = true;
        p.left = static_cast<float>(vp.x);
        p.top = static_cast<float>(vp.y);
        p.right = p.left + static_cast<float>(vp.width);
        p.bottom = p.top + static_cast<float>(vp.height);
        const float before[4] = {p.left, p.left, p.top, p.top};
        const float after[4] = {p.right, p.right, p.bottom, p.bottom};
        std::copy_n(before, 4, p.cullBefore);
        std::copy_n(after, 4, p.cullAfter);
    }
    return p;
}

namespace {

using QuadPass = AnmQuadPass;

// Four floats worked on at once; each lane is rounded as the same scalar operation is.
using F4 = float __attribute__((vector_size(16)));
using U4 = uint32_t __attribute__((vector_size(16)));

// A quad's corners (TL, TR, BL, BR) while it is worked out, before it is written out.
struct QuadCorners {
    float x[4];
    float y[4];
    float z[4];

    [[nodiscard]] F4 cornersX() const { return F4{x[0], x[1], x[2], x[3]}; }
    [[nodiscard]] F4 cornersY() const { return F4{y[0], y[1], y[2], y[3]}; }
    [[nodiscard]] F4 cornersZ() const { return F4{z[0], z[1], z[2], z[3]}; }
};

// The corner offsets of a 2D sprite before its position is added.
[[gnu::always_inline]] inline void quadOffsets(const AnmVmInf* vm, float screenScale, Vec2 out[4]) {
    const int32_t h = anchorH(vm);
    const int32_t v = anchorV(vm);
    float sx = vm->m_scale.x * vm->m_scale2.x;
    float sy = vm->m_scale.y * vm->m_scale2.y;
    if (vm->m_parentVm != nullptr && (vm->m_runFlags & RUN_NO_INHERIT) == 0) {
        sx *= vm->m_parentVm->m_scale.x * vm->m_parentVm->m_scale2.x;
        sy *= vm->m_parentVm->m_scale.y * vm->m_parentVm->m_scale2.y;
    }
    const float rf = drawResolutionFactor(vm, screenScale);
    for (int i = 0; i < 4; ++i) {
        out[i].x = (kAnchorH[h][i] * vm->m_imageSize.x - vm->m_anchorOffset.x) * rf * sx;
        out[i].y = (kAnchorV[v][i] * vm->m_imageSize.y - vm->m_anchorOffset.y) * rf * sy;
    }
}

float quadZ(const AnmVmInf* vm) {
    return vm->m_basePos.z + vm->m_position.z + vm->m_drawOffset.z;
}

// The sprite's position on the screen, with the pass's scale and origins unless a root places
// it.
[[gnu::always_inline]] inline Vec3 quadPosition(AnmVmInf* vm, const QuadPass& p) {
    const Vec3 local = vm->m_position + vm->m_basePos + vm->m_drawOffset;
    if (vm->m_rootVm != nullptr && (vm->m_runFlags & RUN_NO_INHERIT) == 0) {
        return transformVmPoint(vm, local);
    }
    return transformUnrootedVmPoint(vm, local, p.screenScale, p.playfieldOrigin, p.screenTopOrigin);
}

// The sine and cosine of a turned quad's angle; a sprite that keeps its angle reuses the last
// pair (keyed by the angle's bits, so that -0 and 0 stay apart).
[[gnu::always_inline]] inline void quadSinCos(AnmVmInf* vm, float angle, float* s, float* c) {
    const auto bits = std::bit_cast<uint32_t>(angle);
    if (bits != vm->m_quadAngleBits) {
        floatSinCos(angle, &vm->m_quadSin, &vm->m_quadCos);
        vm->m_quadAngleBits = bits;
    }
    *s = vm->m_quadSin;
    *c = vm->m_quadCos;
}

[[gnu::always_inline]] inline QuadCorners quadCorners(AnmVmInf* vm, const QuadPass& p) {
    Vec2 off[4];
    quadOffsets(vm, p.screenScale, off);
    const Vec3 pos = quadPosition(vm, p);
    const float z = quadZ(vm);
    QuadCorners q;
    for (int i = 0; i < 4; ++i) {
        q.x[i] = pos.x + off[i].x;
        q.y[i] = pos.y + off[i].y;
        q.z[i] = z;
    }
    return q;
}

// An unturned quad: TL (x0, y0), TR (x1, y0), BL (x0, y1), BR (x1, y1), as quadCorners
// gives them.
struct AlignedQuad {
    // x0, x1, y0, y1.
    F4 edges;
    float z;

    [[nodiscard]] F4 cornersX() const { return __builtin_shufflevector(edges, edges, 0, 1, 0, 1); }
    [[nodiscard]] F4 cornersY() const { return __builtin_shufflevector(edges, edges, 2, 2, 3, 3); }
    [[nodiscard]] F4 cornersZ() const { return F4{} + z; }
};

// A sprite's blend mode, filter and addressing, in the order the drawing cache keeps them.
[[gnu::always_inline]] inline void quadStates(const AnmVmInf* vm, uint8_t out[4]) {
    out[0] = static_cast<uint8_t>(flagField(vm->m_drawFlags, DRAW_BLEND_SHIFT, 4));
    out[1] = (vm->m_runFlags & RUN_POINT_FILTER) != 0 ? 1 : 0;
    out[2] = static_cast<uint8_t>(flagField(vm->m_runFlags, RUN_ADDRESS_U_SHIFT, 2));
    out[3] = static_cast<uint8_t>(flagField(vm->m_drawFlags, DRAW_ADDRESS_V_SHIFT, 2));
}

// What the sprite's flag words decide, worked out again only when they differ from the last
// sprite's.
[[gnu::always_inline]] inline const QuadPass::FlagMemo& quadFlags(const AnmVmInf* vm, QuadPass* p) {
    QuadPass::FlagMemo& m = p->memo;
    if (m.known && vm->m_drawFlags == m.drawFlags && vm->m_runFlags == m.runFlags) {
        return m;
    }
    m.known = true;
    m.drawFlags = vm->m_drawFlags;
    m.runFlags = vm->m_runFlags;
    const float* h = kAnchorH[anchorH(vm)];
    const float* v = kAnchorV[anchorV(vm)];
    m.edgeFractions[0] = h[0];
    m.edgeFractions[1] = h[1];
    m.edgeFractions[2] = v[0];
    m.edgeFractions[3] = v[2];
    m.sizeFactor = drawResolutionFactor(vm, p->screenScale);
    m.pointFactor = pointResolutionFactor(vm, p->screenScale);
    switch (flagField(vm->m_runFlags, RUN_ORIGIN_SHIFT, 2)) {
    case 1:
        m.origin = p->playfieldOrigin;
        break;
    case 2:
    case 3:
        m.origin = p->screenTopOrigin;
        break;
    default:
        m.origin = {};
        break;
    }
    quadStates(vm, m.states);
    return m;
}

[[gnu::always_inline]] inline AlignedQuad alignedQuad(AnmVmInf* vm, QuadPass* p) {
    const QuadPass::FlagMemo& m = quadFlags(vm, p);
    float sx = vm->m_scale.x * vm->m_scale2.x;
    float sy = vm->m_scale.y * vm->m_scale2.y;
    if (vm->m_parentVm != nullptr && (vm->m_runFlags & RUN_NO_INHERIT) == 0) {
        sx *= vm->m_parentVm->m_scale.x * vm->m_parentVm->m_scale2.x;
        sy *= vm->m_parentVm->m_scale.y * vm->m_parentVm->m_scale2.y;
    }
    const float rf = m.sizeFactor;
    const Vec2 size = vm->m_imageSize;
    const Vec2 anchor = vm->m_anchorOffset;
    // As quadPosition, with the factor and origin of the memo.
    const Vec3 local = vm->m_position + vm->m_basePos + vm->m_drawOffset;
    Vec3 pos;
    if (vm->m_rootVm != nullptr && (vm->m_runFlags & RUN_NO_INHERIT) == 0) {
        pos = transformVmPoint(vm, local);
    } else {
        pos = local * m.pointFactor;
        pos.x += m.origin.x;
        pos.y += m.origin.y;
    }
    // Each edge as pos + (fraction * size - anchor) * rf * scale, in that order.
    F4 fractions;
    std::memcpy(&fractions, m.edgeFractions, sizeof fractions);
    const F4 sizes = {size.x, size.x, size.y, size.y};
    const F4 anchors = {anchor.x, anchor.x, anchor.y, anchor.y};
    const F4 scales = {sx, sx, sy, sy};
    const F4 at = {pos.x, pos.x, pos.y, pos.y};
    return {at + (fractions * sizes - anchors) * rf * scales, quadZ(vm)};
}

[[gnu::always_inline]] inline QuadCorners rotatedQuadCorners(AnmVmInf* vm, const QuadPass& p) {
    Vec2 off[4];
    quadOffsets(vm, p.screenScale, off);
    const float r = vmWorldTransform(vm).z;
    float s;
    float c;
    quadSinCos(vm, r, &s, &c);
    const Vec3 pos = quadPosition(vm, p);
    const float z = quadZ(vm);
    QuadCorners q;
    for (int i = 0; i < 4; ++i) {
        q.x[i] = pos.x + off[i].x * c - off[i].y * s;
        q.y[i] = pos.y + off[i].x * s + off[i].y * c;
        q.z[i] = z;
    }
    return q;
}

void toVec3(const QuadCorners& q, Vec3 corners[4]) {
    for (int i = 0; i < 4; ++i) {
        corners[i] = {q.x[i], q.y[i], q.z[i]};
    }
}

} // namespace

void buildVmQuad(AnmVmInf* vm, Vec3 corners[4]) {
    toVec3(quadCorners(vm, currentQuadPass()), corners);
}

void buildVmQuadRotated(AnmVmInf* vm, Vec3 corners[4]) {
    toVec3(rotatedQuadCorners(vm, currentQuadPass()), corners);
}

int32_t vmScreenCorners(AnmVmInf* vm, Vec3 corners[4]) {
    const int32_t type = vm->renderType();
    if (type == 1) {
        buildVmQuadRotated(vm, corners);
    } else if (type == 0 || type == 2 || type == 3) {
        buildVmQuad(vm, corners);
    } else {
        return type;
    }
    return 0;
}

namespace {

// The pixel centres four values snap to: std::nearbyint in the default rounding mode (to
// nearest, ties to even), without a call, less a half. A value of 2^23 or more (or not a
// number) is whole already; below that adding and taking away 2^23 of its sign leaves no
// fraction, and the sign of a zero it gives is lost in the half taken away.
[[gnu::always_inline]] inline F4 pixelCentres(F4 x) {
    using I4 = int32_t __attribute__((vector_size(16)));
    const F4 whole = F4{} + 8388608.0f;
    const auto bits = std::bit_cast<I4>(x);
    const I4 small = std::bit_cast<F4>(bits & INT32_MAX) < whole;
    const F4 w = std::bit_cast<F4>(std::bit_cast<I4>(whole) | (bits & INT32_MIN));
    const auto rounded = std::bit_cast<I4>((x + w) - w);
    return std::bit_cast<F4>((small & rounded) | (~small & bits)) - 0.5f;
}

[[gnu::always_inline]] inline bool culled(const QuadPass& p, const QuadCorners& q) {
    if (!p.cull) {
        return false;
    }
    float minX = q.x[0], maxX = q.x[0], minY = q.y[0], maxY = q.y[0];
    for (int i = 1; i < 4; ++i) {
        minX = std::min(minX, q.x[i]);
        maxX = std::max(maxX, q.x[i]);
        minY = std::min(minY, q.y[i]);
        maxY = std::max(maxY, q.y[i]);
    }
    return maxX < p.left || maxY < p.top || minX > p.right || minY > p.bottom;
}

// The texture of the sprite's image through the cache. A sprite of the file and image that set
// the texture last needs no look-up: the same image is the same texture until the frame ends,
// the cache is forgotten or a texture is made anew.
[[gnu::always_inline]] inline bool setQuadTexture(AnmDrawInf* d, AnmVmInf* vm) {
    const AnmDrawCacheInf& cache = d->m_drawCache;
    // The slot was checked when it was cached.
    if (cache.m_textureFile != nullptr && vmImageSlot(vm) == cache.m_textureSlot &&
        vm->m_spriteIndex == cache.m_textureSprite &&
        cache.m_textureGeneration == g_anmTextureGeneration.load(std::memory_order_relaxed) &&
        g_anmManager->m_files[cache.m_textureSlot].load(std::memory_order_acquire) ==
            cache.m_textureFile) {
        return true;
    }
    return setVmTexture(vm);
}

[[gnu::always_inline]] inline void setQuadRenderState(AnmDrawInf* d, bool hasDevice,
                                                      const uint8_t states[4]) {
    AnmDrawCacheInf& cache = d->m_drawCache;
    // Nearly every sprite of a run has the states of the last: one comparison of all four.
    if (std::memcmp(states, &cache.m_blendMode, 4) == 0) {
        return;
    }
    const uint8_t blend = states[0];
    const uint8_t filter = states[1];
    const uint8_t u = states[2];
    const uint8_t v = states[3];
    gfx::Device* dev = hasDevice ? device() : nullptr;
    if (blend != cache.m_blendMode) {
        flushSpriteBatch();
        cache.m_blendMode = blend;
        if (dev != nullptr && blend < 10) {
            gfx::RenderStates& s = dev->states();
            s.alphaTest = blend != 3;
            s.blend = true;
            s.srcBlend = kBlendModes[blend].src;
            s.destBlend = kBlendModes[blend].dest;
            s.blendOp = kBlendModes[blend].op;
        }
    }
    if (filter != cache.m_filter) {
        flushSpriteBatch();
        cache.m_filter = filter;
        if (dev != nullptr) {
            const gfx::Filter f = filter != 0 ? gfx::Filter::Point : gfx::Filter::Linear;
            dev->states().magFilter = f;
            dev->states().minFilter = f;
        }
    }
    if (u != cache.m_addressU) {
        flushSpriteBatch();
        cache.m_addressU = u;
        if (dev != nullptr && u != 3) {
            dev->states().addressU = toAddress(u);
        }
    }
    if (v != cache.m_addressV) {
        flushSpriteBatch();
        cache.m_addressV = v;
        if (dev != nullptr && v != 3) {
            dev->states().addressV = toAddress(v);
        }
    }
}

// Writes a placed quad into the batch: its texture, the device states and the colours (the
// given ones, else the sprite's) and texture coordinates; nothing when the sprite has no
// texture or the batch is full.
template <typename Corners>
[[gnu::always_inline]] inline void writeQuad(AnmVmInf* vm, const QuadPass& p, const Corners& q,
                                             const uint32_t* colours, const uint8_t states[4]) {
    AnmDrawInf* d = p.d;
    if (!setQuadTexture(d, vm)) {
        return;
    }
    if (d->m_drawCache.m_vertexMode != 1) {
        flushSpriteBatch();
        d->m_drawCache.m_vertexMode = 1;
    }
    // The corners' colours, TL TR BL BR.
    U4 diffuse;
    if (colours != nullptr) {
        std::memcpy(&diffuse, colours, sizeof diffuse);
    } else {
        const uint32_t mode = flagField(vm->m_drawFlags, DRAW_COLOUR_MODE_SHIFT, 2);
        if (mode <= 1) {
            const AnmColour& own = mode == 0 ? vm->m_colour1 : vm->m_colour2;
            uint32_t argb;
            if ((vm->m_runFlags & RUN_PARENT_COLOUR) != 0 && vm->m_parentVm != nullptr) {
                const AnmColour& pc = vm->m_parentVm->m_finalColour;
                const AnmColour colour = {timesParent(own.b, pc.b), timesParent(own.g, pc.g),
                                          timesParent(own.r, pc.r), timesParent(own.a, pc.a)};
                vm->m_finalColour = colour;
                argb = packedArgb(colour);
            } else {
                vm->m_finalColour = own;
                argb = packedArgb(own);
            }
            diffuse = U4{} + argb;
        } else {
            const uint32_t a = packedArgb(vm->m_colour1);
            const uint32_t b = packedArgb(vm->m_colour2);
            // 2: left to right; 3: top to bottom.
            diffuse = mode == 2 ? U4{a, b, a, b} : U4{a, a, b, b};
        }
    }
    setQuadRenderState(d, p.device, states);
    if (batchFull(d)) {
        return;
    }
    // Texture coordinates, TL TR BL BR: the corners' own, TR and BR stretched across by the
    // scale and BL and BR down, each lane worked out as the scalar sum is; a lane that is not
    // stretched is taken from the corners, not from a stretch by zero.
    F4 c01;
    F4 c23;
    std::memcpy(&c01, &vm->m_uvCorners[0], sizeof c01);
    std::memcpy(&c23, &vm->m_uvCorners[2], sizeof c23);
    const Vec2 s = vm->m_uvScroll;
    const Vec2 k = vm->m_uvScale;
    const F4 cu = __builtin_shufflevector(c01, c23, 0, 2, 4, 6);
    const F4 cv = __builtin_shufflevector(c01, c23, 1, 3, 5, 7);
    const F4 fromU = __builtin_shufflevector(c01, c23, 0, 0, 4, 4);
    const F4 fromV = __builtin_shufflevector(c01, c01, 1, 3, 1, 3);
    const F4 acrossU = fromU + (cu - fromU) * k.x;
    const F4 downV = fromV + (cv - fromV) * k.y;
    const F4 u = __builtin_shufflevector(cu, acrossU, 0, 5, 2, 7) + s.x;
    const F4 v = __builtin_shufflevector(cv, downV, 0, 1, 6, 7) + s.y;
    const auto colour = std::bit_cast<F4>(diffuse);
    // Each corner as its first 16 bytes (position) and its last 12 (colour, u, v).
    const F4 x = q.cornersX();
    const F4 y = q.cornersY();
    const F4 zw01 = __builtin_shufflevector(q.cornersZ(), F4{} + 1.0f, 0, 4, 1, 5);
    const F4 zw23 = __builtin_shufflevector(q.cornersZ(), F4{} + 1.0f, 2, 6, 3, 7);
    const F4 xy01 = __builtin_shufflevector(x, y, 0, 4, 1, 5);
    const F4 xy23 = __builtin_shufflevector(x, y, 2, 6, 3, 7);
    const F4 head[4] = {__builtin_shufflevector(xy01, zw01, 0, 1, 4, 5),
                        __builtin_shufflevector(xy01, zw01, 2, 3, 6, 7),
                        __builtin_shufflevector(xy23, zw23, 0, 1, 4, 5),
                        __builtin_shufflevector(xy23, zw23, 2, 3, 6, 7)};
    const F4 cu01 = __builtin_shufflevector(colour, u, 0, 4, 1, 5);
    const F4 cu23 = __builtin_shufflevector(colour, u, 2, 6, 3, 7);
    const F4 tail[4] = {
        __builtin_shufflevector(cu01, v, 0, 1, 4, 4), __builtin_shufflevector(cu01, v, 2, 3, 5, 5),
        __builtin_shufflevector(cu23, v, 0, 1, 6, 6), __builtin_shufflevector(cu23, v, 2, 3, 7, 7)};
    // The triangles TL TR BL and TR BL BR, each vertex in two 16-byte stores; a vertex's tail
    // spills 4 bytes into the next one's head, which is written after it, and the last vertex's
    // tail is stored short so that nothing past the quad is written.
    auto* out = reinterpret_cast<uint8_t*>(&d->m_quadBatch[d->m_writeVertex]);
    constexpr size_t kStride = sizeof(AnmVertex2d);
    std::memcpy(out, &head[0], 16);
    std::memcpy(out + 16, &tail[0], 16);
    std::memcpy(out + kStride, &head[1], 16);
    std::memcpy(out + kStride + 16, &tail[1], 16);
    std::memcpy(out + 2 * kStride, &head[2], 16);
    std::memcpy(out + 2 * kStride + 16, &tail[2], 16);
    std::memcpy(out + 3 * kStride, &head[1], 16);
    std::memcpy(out + 3 * kStride + 16, &tail[1], 16);
    std::memcpy(out + 4 * kStride, &head[2], 16);
    std::memcpy(out + 4 * kStride + 16, &tail[2], 16);
    std::memcpy(out + 5 * kStride, &head[3], 16);
    std::memcpy(out + 5 * kStride + 16, &tail[3], 12);
    d->m_writeVertex += 6;
    ++d->m_pendingQuads;
}

// Completes a quad from its corners' positions: the screen offset, the snap to pixel centres
// (flags bit 0) and culling, then writes it.
[[gnu::always_inline]] inline void emitCorners(AnmVmInf* vm, const QuadPass& p, QuadCorners q,
                                               int32_t flags, const uint32_t* colours) {
    const Vec2 offset = p.d->m_screenOffset;
    F4 x = F4{q.x[0], q.x[1], q.x[2], q.x[3]} + offset.x;
    F4 y = F4{q.y[0], q.y[1], q.y[2], q.y[3]} + offset.y;
    if ((flags & 1) != 0) {
        x = pixelCentres(x);
        y = pixelCentres(y);
    }
    for (int i = 0; i < 4; ++i) {
        q.x[i] = x[i];
        q.y[i] = y[i];
    }
    if (culled(p, q)) {
        return;
    }
    uint8_t states[4];
    quadStates(vm, states);
    writeQuad(vm, p, q, colours, states);
}

// emitCorners for an unturned quad, whose corners share two columns and two rows: each is
// offset, snapped and compared once.
[[gnu::always_inline]] inline void emitAligned(AnmVmInf* vm, const QuadPass& p, AlignedQuad a,
                                               bool snap) {
    const Vec2 offset = p.d->m_screenOffset;
    F4 e = a.edges + F4{offset.x, offset.x, offset.y, offset.y};
    if (snap) {
        e = pixelCentres(e);
    }
    a.edges = e;
    if (p.cull) {
        // Lanes 0 and 2 hold the larger and smaller of each pair as std::max and std::min
        // choose them (the first when they compare false), against left and top, right and
        // bottom.
        const F4 other = __builtin_shufflevector(e, e, 1, 0, 3, 2);
        const F4 larger = e < other ? other : e;
        const F4 smaller = other < e ? other : e;
        F4 before;
        F4 after;
        std::memcpy(&before, p.cullBefore, sizeof before);
        std::memcpy(&after, p.cullAfter, sizeof after);
        const auto out = (larger < before) | (smaller > after);
        if ((out[0] | out[2]) != 0) {
            return;
        }
    }
    writeQuad(vm, p, a, nullptr, p.memo.states);
}

[[gnu::always_inline]] inline QuadCorners cornersOf(const Vec3 corners[4]) {
    QuadCorners q;
    for (int i = 0; i < 4; ++i) {
        q.x[i] = corners[i].x;
        q.y[i] = corners[i].y;
        q.z[i] = corners[i].z;
    }
    return q;
}

// Types 0-3: the corners built and written out in one go.
[[gnu::always_inline]] inline int32_t drawVm2dQuad(AnmVmInf* vm, QuadPass* p, int32_t type) {
    if (type == 0 || type == 2) {
        const AlignedQuad a = alignedQuad(vm, p);
        emitAligned(vm, *p, a, type == 0);
    } else {
        emitCorners(vm, *p, rotatedQuadCorners(vm, *p), 0, nullptr);
    }
    return 0;
}

} // namespace

int32_t emitVmQuad(AnmVmInf* vm, const Vec3 corners[4], int32_t flags, const uint32_t* colours) {
    const QuadPass p = currentQuadPass();
    if (p.d != nullptr) {
        emitCorners(vm, p, cornersOf(corners), flags, colours);
    }
    return 0;
}

void setVmRenderState(AnmVmInf* vm) {
    uint8_t states[4];
    quadStates(vm, states);
    setQuadRenderState(state(), device() != nullptr, states);
}

// 2D strips and fans ---------------------------------------------------------------------------

namespace {

bool shownBits(const AnmVmInf* vm) {
    return (vm->m_drawFlags & (DRAW_VISIBLE | DRAW_SHOWN)) == (DRAW_VISIBLE | DRAW_SHOWN);
}

bool blockHolds(std::span<const uint8_t> vertices, int32_t count, uint32_t stride) {
    return count >= 3 && vertices.data() != nullptr && uint64_t(count) * stride <= vertices.size();
}

int32_t drawFlat(AnmVmInf* vm, std::span<const uint8_t> vertices, int32_t count,
                 gfx::PrimitiveType type) {
    AnmDrawInf* d = state();
    if (d == nullptr || !blockHolds(vertices, count, sizeof(AnmVertex2d))) {
        return -1;
    }
    flushSpriteBatch();
    if (type == gfx::PrimitiveType::TriangleFan) {
        disableZWrite();
    }
    if (!setVmTexture(vm)) {
        return -1;
    }
    if (d->m_drawCache.m_vertexMode != 3) {
        setVertexArgs(false);
        d->m_drawCache.m_vertexMode = 3;
    }
    setVmRenderState(vm);
    setModulate();
    if (device() != nullptr) {
        device()->setVertexFormat(gfx::VertexFormat::ScreenColourTex);
        device()->drawPrimitiveUp(type, static_cast<uint32_t>(count - 2), vertices,
                                  sizeof(AnmVertex2d));
    }
    return 0;
}

} // namespace

int32_t drawVmStrip(AnmVmInf* vm, std::span<const uint8_t> vertices, int32_t count) {
    if (!shownBits(vm) || vm->m_colour1.a == 0) {
        return -1;
    }
    return drawFlat(vm, vertices, count, gfx::PrimitiveType::TriangleStrip);
}

int32_t drawVmFan(AnmVmInf* vm, std::span<const uint8_t> vertices, int32_t count) {
    if (!shownBits(vm)) {
        return -1;
    }
    return drawFlat(vm, vertices, count, gfx::PrimitiveType::TriangleFan);
}

void polarToVec2(Vec2* out, float angle, float length) {
    polarToVector(out, angle, length);
}

// drawVm -----------------------------------------------------------------------------------------

namespace {

// The sprite's own vertex block, when it holds 2 x I0 vertices of the size.
std::span<const uint8_t> vertexBlock(AnmVmInf* vm, uint32_t stride, int32_t* count) {
    const int32_t n = vm->m_vertexCount();
    if (!vm->m_specialData || vm->m_specialKind != AnmSpecialKind::Vertices || n < 2 ||
        int64_t{n} * 2 * stride > vm->m_specialDataSize) {
        *count = 0;
        return {};
    }
    *count = n * 2;
    return {vm->m_specialData.get(), static_cast<size_t>(vm->m_specialDataSize)};
}

// Render types 4 and above.
int32_t drawVmOther(AnmVmInf* vm, int32_t type) {
    int32_t count = 0;
    switch (type) {
    case 4:
    case 6:
        return drawVmBillboard(vm, type == 6);
    case 5:
    case 7:
        return drawVmWorldQuad(vm, type == 7);
    case 8:
        return drawVm3dQuad(vm);
    case 15: {
        if (device() != nullptr) {
            enableFog();
        }
        const int32_t result = drawVm3dQuad(vm);
        if (device() != nullptr) {
            disableFog();
        }
        return result;
    }
    case 9:
    case 12:
    case 13:
    case 14: {
        const std::span<const uint8_t> block = vertexBlock(vm, sizeof(AnmVertex2d), &count);
        return drawVmStrip(vm, block, count);
    }
    case 11: {
        const std::span<const uint8_t> block = vertexBlock(vm, sizeof(AnmVertex2d), &count);
        return drawVmFan(vm, block, count);
    }
    case 24:
    case 25: {
        const std::span<const uint8_t> block = vertexBlock(vm, sizeof(AnmVertex3d), &count);
        return drawVm3dStrip(vm, block, count);
    }
    case 16:
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
    case 22:
    case 26:
    case 27:
        return drawVmShape(vm);
    default:
        return 0;
    }
}

} // namespace

int32_t drawVmIn(AnmVmInf* vm, AnmQuadPass* pass) {
    if (vm->m_drawHookId != 0) {
        const AnmTickFunc hook = anmHook(g_anmDrawFuncs, vm->m_drawHookId);
        if (hook != g_anmDrawFuncs[0]) {
            (void)hook(vm);
            *pass = currentQuadPass();
        }
    }
    if (!shownBits(vm) || (vm->m_runFlags & (RUN_DELETE_REQUESTED | RUN_BEING_DELETED)) != 0 ||
        pass->d == nullptr) {
        return -1;
    }
    if (pass->device && g_zWriteCache != 0) {
        disableZWrite();
    }
    const int32_t type = vm->renderType();
    if ((type <= 8 || type == 15) && vm->m_colour1.a == 0 && vm->m_colour2.a == 0) {
        return -1;
    }
    if (type <= 3) {
        return drawVm2dQuad(vm, pass, type);
    }
    const int32_t result = drawVmOther(vm, type);
    *pass = currentQuadPass();
    return result;
}

int32_t drawVm(AnmVmInf* vm) {
    QuadPass pass = currentQuadPass();
    return drawVmIn(vm, &pass);
}

// Layers -----------------------------------------------------------------------------------------

int32_t layerDrawnBy(int32_t layer, bool ui) {
    if (!ui) {
        return layer >= 36 && layer <= 42 ? layer - 12 : layer;
    }
    if (layer >= 24 && layer <= 30) {
        return layer + 12;
    }
    if (layer >= 36 && layer <= 42) {
        return layer;
    }
    return 38;
}

int32_t layerTaskPriority(int32_t layer) {
    for (const LayerTaskRow& row : kLayerTasks) {
        if (row.layer == layer) {
            return row.priority;
        }
    }
    return -1;
}

namespace {

bool drawable(const AnmVmInf* vm) {
    return (vm->m_runFlags & (RUN_DELETE_REQUESTED | RUN_BEING_DELETED)) == 0;
}

// The pass that draws a sprite of the layer from the list; -1 for none.
int32_t passKey(int32_t layer, bool ui) {
    const int32_t drawnBy = layerDrawnBy(layer, ui);
    return drawnBy >= 0 && drawnBy <= 42 ? drawnBy * 2 + (ui ? 1 : 0) : -1;
}

AnmVmNode* listHead(const AnmManagerInf* m, bool ui) {
    return ui ? m->m_uiHead : m->m_worldHead;
}

// Sprites of layers no pass draws are kept under this key, so that a change of their layer
// is seen too.
constexpr int32_t kNoPassKey = kLayerPassKeys;

// Sorts both lists' sprites by pass, keeping list order within each pass: one walk of each
// list, then a counting sort of what it found.
void buildLayerIndex(AnmManagerInf* m, AnmDrawInf* d, uint32_t changes) {
    uint32_t counts[kLayerPassKeys + 1] = {};
    d->m_walked.clear();
    for (const bool ui : {false, true}) {
        uint32_t visits = 0;
        for (AnmVmNode* n = listHead(m, ui); n != nullptr && visits < kMaxLayerVisits;
             n = n->next, ++visits) {
            const int32_t key = passKey(n->owner->m_layer, ui);
            const int32_t slot = key >= 0 ? key : kNoPassKey;
            ++counts[slot];
            d->m_walked.push_back({n->owner, slot});
        }
    }
    uint32_t total = 0;
    for (int32_t k = 0; k <= kLayerPassKeys; ++k) {
        d->m_layerStart[k] = total;
        total += counts[k];
    }
    d->m_layerStart[kLayerPassKeys + 1] = total;
    d->m_layerSprites.resize(total);
    uint32_t at[kLayerPassKeys + 1];
    std::copy_n(d->m_layerStart, kLayerPassKeys + 1, at);
    for (const AnmDrawInf::WalkedSprite& w : d->m_walked) {
        d->m_layerSprites[at[w.key]++] = w.vm;
    }
    d->m_layerVersion = m->m_listVersion;
    d->m_layerChanges = changes;
    d->m_layerIndexKnown = true;
}

// True when the index still holds: no sprite joined or left a list (the version) and no
// sprite's layer changed since it was made (layers can be written directly).
bool layerIndexHolds(const AnmManagerInf* m, const AnmDrawInf* d, uint32_t changes) {
    return d->m_layerIndexKnown && d->m_layerVersion == m->m_listVersion &&
           d->m_layerChanges == changes;
}

// Sprites a pass asks memory for ahead of the one it draws.
constexpr uint32_t kPrefetchAhead = 6;

// The walk of one list from a node on, drawing the layer's sprites.
void walkLayer(AnmVmNode* n, int32_t layer, bool ui) {
    for (uint32_t visits = 0; n != nullptr && visits < kMaxLayerVisits; ++visits) {
        AnmVmNode* next = n->next;
        AnmVmInf* vm = n->owner;
        if (drawable(vm) && layerDrawnBy(vm->m_layer, ui) == layer) {
            (void)drawVm(vm);
        }
        n = next;
    }
}

} // namespace

TaskResult drawVmLayer(int32_t layer) {
    AnmManagerInf* m = g_anmManager.get();
    if (m == nullptr) {
        return TaskResult::Continue;
    }
    ScopedLock lock(g_anmLock);
    AnmDrawInf* d = state();
    QuadPass pass = currentQuadPass();
    for (const bool ui : {false, true}) {
        if (d == nullptr || layer < 0 || layer > 42) {
            walkLayer(listHead(m, ui), layer, ui);
            continue;
        }
        // Read before the walk: a change made while it runs makes the index again next time.
        const uint32_t changes = g_anmLayerChanges.load(std::memory_order_relaxed);
        if (!layerIndexHolds(m, d, changes)) {
            buildLayerIndex(m, d, changes);
        }
        const int32_t key = layer * 2 + (ui ? 1 : 0);
        const uint32_t end = d->m_layerStart[key + 1];
        for (uint32_t i = d->m_layerStart[key]; i < end; ++i) {
            if (i + kPrefetchAhead < end) {
                prefetchVmDrawFields(d->m_layerSprites[i + kPrefetchAhead]);
            }
            AnmVmInf* vm = d->m_layerSprites[i];
            AnmVmNode* next = vm->m_listNode.next;
            if (drawable(vm)) {
                (void)drawVmIn(vm, &pass);
            }
            // A sprite made, freed or moved while drawing: the rest of the list is walked.
            if (d->m_layerVersion != m->m_listVersion) {
                d->m_layerIndexKnown = false;
                walkLayer(next, layer, ui);
                break;
            }
        }
    }
    return TaskResult::Continue;
}

namespace {

void setDepthAlways() {
    if (device() != nullptr) {
        device()->states().depthFunc = gfx::CompareFunc::Always;
    }
}

// The screen layers: their camera, no depth writes and no depth test.
void screenLayerStates(int32_t slot) {
    applyCamera(slot);
    if (device() != nullptr) {
        disableZWrite();
    }
    flushSpriteBatch();
    setDepthAlways();
}

} // namespace

TaskResult drawVmLayerTask(void* arg) {
    const auto layer = static_cast<int32_t>(reinterpret_cast<intptr_t>(arg));
    switch (layer) {
    case 3:
        updateCameraMatrices(g_stageCamera);
        applyCamera(kStageCameraSlot);
        if (device() != nullptr) {
            disableFog();
        }
        break;
    case 20:
        screenLayerStates(1);
        break;
    case 24:
        screenLayerStates(2);
        if (state() != nullptr) {
            state()->m_screenOffset = {};
        }
        break;
    case 36:
        screenLayerStates(2);
        break;
    case 28:
    case 39:
        applyCamera(0);
        break;
    default:
        break;
    }
    const TaskResult result = drawVmLayer(layer);
    if (layer == 28 || layer == 39) {
        applyCamera(2);
    }
    return result;
}

// Untextured strips and the blend cache for other drawing code ----------------------------------

void drawShapeStrip(const ColourVertexInf* vertices, uint32_t count) {
    AnmDrawInf* d = state();
    if (count < 3 || vertices == nullptr) {
        return;
    }
    flushSpriteBatch();
    if (device() != nullptr) {
        device()->setVertexFormat(gfx::VertexFormat::ScreenColour);
        device()->drawPrimitiveUp(
            gfx::PrimitiveType::TriangleStrip, count - 2,
            {reinterpret_cast<const uint8_t*>(vertices), size_t{count} * sizeof(ColourVertexInf)},
            sizeof(ColourVertexInf));
    }
    if (d != nullptr) {
        d->m_drawCache.m_vertexMode = kStateUnknown;
    }
}

void invalidateVmBlendCache() {
    if (state() != nullptr) {
        state()->m_drawCache.m_blendMode = kBlendUnknown;
    }
}

// What the drawing stages, the cameras and the fades set between sprite draws -----------------

void setBlendOpAdd() {
    flushSpriteBatch();
    if (device() != nullptr) {
        device()->states().blendOp = gfx::BlendOp::Add;
    }
    invalidateVmBlendCache();
}

void setAlphaTest(bool on) {
    flushSpriteBatch();
    if (device() != nullptr) {
        device()->states().alphaTest = on;
    }
    // The next blend change enables the test again.
    invalidateVmBlendCache();
}

void setScreenOffset(Vec2 offset) {
    if (state() != nullptr) {
        state()->m_screenOffset = offset;
    }
}

void setTransforms(const gfx::Matrix& view, const gfx::Matrix& projection) {
    flushSpriteBatch();
    if (device() == nullptr) {
        return;
    }
    device()->setTransform(gfx::TransformKind::View, view);
    device()->setTransform(gfx::TransformKind::Projection, projection);
}

void enableFog() {
    if (g_fogEnabledCache != 1) {
        flushSpriteBatch();
        g_d3dDevice->states().fog = true;
        g_fogEnabledCache = 1;
    }
}

void disableFog() {
    if (g_fogEnabledCache != 0) {
        flushSpriteBatch();
        g_d3dDevice->states().fog = false;
        g_fogEnabledCache = 0;
    }
}

void enableZWrite() {
    if (g_zWriteCache != 1) {
        flushSpriteBatch();
        g_d3dDevice->states().depthWrite = true;
        g_zWriteCache = 1;
    }
}

void disableZWrite() {
    if (g_zWriteCache != 0) {
        flushSpriteBatch();
        g_d3dDevice->states().depthWrite = false;
        g_zWriteCache = 0;
    }
}
