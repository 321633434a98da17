// The stage background's two drawing tasks, its layers, its script sprites and the culling of
// instances.
#include <algorithm>
#include <limits>

#include "anm/anm_camera.h"
#include "anm/anm_draw.h"
#include "anm/anm_render.h"
#include "anm/fade.h"
#include "anm/stage.h"
#include "core/app/frame.h"
#include "core/app/frame_order.h"
#include "core/app/system.h"
#include "core/app/window.h"
#include "core/draw/playfield.h"
#include "core/maths/matrix.h"

namespace {

// Layers 0 to 7 are drawn by drawStageBack and those from 8 up to kStdLayerCount by
// drawStageFront, so changing this moves layers from one task to the other.
constexpr int32_t kBackLayers = 8;
constexpr uint32_t kRenderTypeFog3d = 8;
constexpr uint32_t kRenderTypeFogStrip = 24;
constexpr int32_t kEnteringBlackFrames = 34;

// The batch is flushed before the state changes; sprites queued earlier would otherwise be drawn
// with the new comparison.
void setDepthFunc(gfx::CompareFunc f) {
    if (g_d3dDevice != nullptr) {
        flushSpriteBatch();
        g_d3dDevice->states().depthFunc = f;
    }
}

// Does not flush by itself: both callers call setDepthFunc just before, which does. A new caller
// must flush first if sprites are still queued.
void setDeviceFog(const FogInf& fog) {
    if (g_d3dDevice != nullptr) {
        gfx::RenderStates& s = g_d3dDevice->states();
        s.fogColour = fog.color;
        s.fogStart = fog.start;
        s.fogEnd = fog.end;
    }
}

// The frame's camera set up as the stage camera (both drawing tasks begin with this).
void applyStageCamera(StageInf* stage) {
    flushSpriteBatch();
    CameraInf& cam = stage->m_script.m_camera;
    // The shake goes into the script's camera before the copy, so g_stageCamera, which the culling
    // reads, holds it as well.
    cam.m_screenOffset = g_shakeOffset;
    *g_stageCamera = cam;
    setup3dCamera();
}

// While this holds, neither task sets the camera and the back task does not clear. drawStageFront
// still counts the timer down, which ends the wait once it falls below 60.
bool waitingToEnter(const StageInf* stage) {
    return (stage->m_flags & STAGE_ENTERING) != 0 && stage->m_changeTimer.cur >= 60;
}

ProjectViewportInf projectViewport(const gfx::Viewport& vp) {
    return {static_cast<float>(vp.x),
            static_cast<float>(vp.y),
            static_cast<float>(vp.width),
            static_cast<float>(vp.height),
            vp.minZ,
            vp.maxZ};
}

// k is the quad's index in the whole file and picks its sprite state. Instances of one object
// share that state, so for types from 4 up the position is written again at each draw.
void drawQuad(StageInf* stage, const StdQuad& quad, uint32_t k, Vec3 instancePos) {
    AnmVmInf* vm = &stage->m_quadVms[k];
    const uint32_t type = static_cast<uint32_t>(vm->renderType());
    if (type >= 4) {
        vm->m_basePos = quad.m_position + instancePos;
        // A quad with both sizes 0 keeps the sprite's scale. Otherwise the image is stretched to
        // the quad: a width of 256 over an image 128 wide gives a scale of 2.
        if (quad.m_width != 0.0f || quad.m_height != 0.0f) {
            // An image of no size keeps the sprite's own scale rather than dividing by 0.
            if (vm->m_imageSize.x != 0.0f) {
                vm->m_scale.x = quad.m_width / vm->m_imageSize.x;
            }
            if (vm->m_imageSize.y != 0.0f) {
                vm->m_scale.y = quad.m_height / vm->m_imageSize.y;
            }
        }
    }
    if (type == kRenderTypeFog3d || type == kRenderTypeFogStrip) {
        enableFog();
    } else {
        disableFog();
    }
    if ((vm->m_drawFlags & DRAW_NO_Z_WRITE) == 0) {
        enableZWrite();
    }
    drawVm(vm);
}

} // namespace

// Makes two tests, the cheap one first: the squared distance from the eye to the middle of the
// box, then the screen rectangle of sixteen projected points against the playfield. True means
// that the instance is not drawn.
bool isStageInstanceCulled(const StageInf* stage, const StdObject& object, Vec3 instancePos,
                           const CameraInf& camera) {
    const Vec3 eye = camera.m_position + camera.m_positionOffset;
    const Vec3 d = object.m_position + instancePos - eye;
    // Squares are compared, so no root is needed: an offset of (30, 40, 0) gives 2500, which is
    // beyond a limit of 2400.
    if (d.x * d.x + d.y * d.y + d.z * d.z > stage->m_script.m_drawDistanceSq) {
        return true;
    }
    const float w = object.m_size.x / 2.0f;
    const float h = object.m_size.y / 2.0f;
    const float z = object.m_size.z / 2.0f;
    // The eight corners, then eight points on the plane x = 0. On a wide box these can land in the
    // depth range or the playfield when the corners do not.
    const Vec3 box[16] = {
        {-w, -h, -z},        {w, -h, -z},  {-w, h, -z},     {w, h, -z},       {-w, -h, z},
        {w, -h, z},          {-w, h, z},   {w, h, z},       {0.0f, h, -z},    {0.0f, -h, -z},
        {0.0f, -h, z},       {0.0f, h, z}, {0.0f, h, 0.0f}, {0.0f, -h, 0.0f}, {0.0f, -h, -z / 2.0f},
        {0.0f, h, z / 2.0f},
    };
    // The playfield in the projection's own pixels: the stage viewport stands 12 pixels
    // around it at every screen scale, so its height gives the scale of the rectangle.
    const float k = static_cast<float>(camera.m_viewport.height) / 472.0f;
    // The origin is the middle of the playfield's top edge, hence half a width to either side but
    // the full height downwards. A viewport 708 pixels high gives k = 1.5.
    const float left = g_playfieldOrigin.x - kPlayfieldHalfWidth * k;
    const float right = g_playfieldOrigin.x + kPlayfieldHalfWidth * k;
    const float top = g_playfieldOrigin.y;
    const float bottom = g_playfieldOrigin.y + kPlayfieldHeight * k;
    // Each point as vec3ProjectArray gives it. The box's rectangle is culled only when it lies
    // wholly to one side, so a point inside the playfield settles it at once.
    gfx::Matrix world;
    // The world matrix holds the instance's position alone; the object's own position is added to
    // each corner in the loop.
    matrixTranslation(&world, instancePos.x, instancePos.y, instancePos.z);
    const gfx::Matrix wvp = worldViewProjection(camera.m_projection, camera.m_view, world);
    const ProjectViewportInf viewport = projectViewport(camera.m_viewport);
    // The bounds start inside out, so the first accepted point becomes both the minimum and the
    // maximum.
    float minX = std::numeric_limits<float>::max();
    float minY = minX;
    float maxX = -minX;
    float maxY = -minX;
    bool any = false;
    for (const Vec3& corner : box) {
        const Vec3 p = vec3ProjectThrough(object.m_position + corner, viewport, wvp);
        // Points outside the depth range are left out of the rectangle. In this negated form a NaN
        // depth is skipped too.
        if (!(p.z >= 0.0f && p.z <= 1.0f)) {
            continue;
        }
        if (p.x >= left && p.x <= right && p.y >= top && p.y <= bottom) {
            return false;
        }
        any = true;
        minX = std::min(minX, p.x);
        maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y);
        maxY = std::max(maxY, p.y);
    }
    if (!any) {
        return true;
    }
    // A box can cover the playfield with none of its points inside, as when minX is left - 50,
    // maxX is right + 50 and the heights overlap; it fails all four tests and is kept.
    return maxX < left || minX > right || maxY < top || minY > bottom;
}

void drawStageSprites(StageInf* stage, int32_t layer) {
    StageScriptInf& sc = stage->m_script;
    for (int32_t i = 0; i < kStdScriptSpriteCount; ++i) {
        AnmVmInf* vm = &sc.m_sprites[i];
        if (sc.m_spriteLayers[i] != layer || (vm->m_drawFlags & DRAW_VISIBLE) == 0) {
            continue;
        }
        // Script sprites are drawn with neither fog nor depth writes. Depth writing and the 3D
        // camera are put back after each one, while fog stays off until drawStageLayer turns it
        // on.
        applyCamera(kStageCameraSlot);
        disableFog();
        disableZWrite();
        drawVm(vm);
        enableZWrite();
        setup3dCamera();
    }
}

void drawStageLayer(StageInf* stage, int32_t layer) {
    drawStageSprites(stage, layer);
    flushSpriteBatch();
    enableFog();
    setup3dCamera();
    StdFileInf& std = stage->m_std;
    for (StdInstance& inst : std.m_instances) {
        // readInstances has refused an index below 0 or past the object count, so it is not
        // checked again here.
        StdObject& object = std.m_objects[static_cast<size_t>(inst.m_objectIndex)];
        if (object.m_layer != layer) {
            continue;
        }
        if (isStageInstanceCulled(stage, object, inst.m_position, *g_stageCamera)) {
            inst.m_flags &= ~STD_INSTANCE_VISIBLE;
            continue;
        }
        // This mark sits on the object, which several instances may share, and is not cleared
        // here. The visible flag is the instance's own and follows the culling of this frame.
        object.m_flags |= STD_OBJECT_DRAWN;
        for (uint32_t q = 0; q < object.m_quadCount; ++q) {
            const uint32_t k = object.m_firstQuad + q;
            if (std.m_quads[k].m_type == 0) {
                drawQuad(stage, std.m_quads[k], k, inst.m_position);
            }
        }
        inst.m_flags |= STD_INSTANCE_VISIBLE;
    }
    disableZWrite();
}

TaskResult drawStageBack(void* arg) {
    auto* stage = static_cast<StageInf*>(arg);
    if ((stage->m_flags & STAGE_FINISHED) != 0) {
        return TaskResult::Continue;
    }
    const bool entering = (stage->m_flags & STAGE_ENTERING) != 0;
    if (!waitingToEnter(stage)) {
        applyStageCamera(stage);
        enableZWrite();
        setDepthFunc(gfx::CompareFunc::LessEqual);
        const FogInf& fog = stage->m_script.m_camera.m_fog;
        setDeviceFog(fog);
        // Depth is cleared to 1, the far end, so the LessEqual test passes for the first thing
        // drawn. During an entry, frames up to 33 are cleared to 0 and the fog colour takes over
        // at 34.
        if (g_d3dDevice != nullptr) {
            const uint32_t colour =
                entering && stage->m_frame < kEnteringBlackFrames ? 0 : fog.color;
            g_d3dDevice->clear(nullptr, gfx::CLEAR_COLOUR | gfx::CLEAR_DEPTH, colour, 1.0f);
        }
    }
    if (entering) {
        if (stage->m_changeTimer.cur < 30) {
            (void)initFade(&stage->m_fade, FADE_IN_VIEWPORT, 30, 0, 0, 0, kDrawViewportFade);
            stage->m_flags |= STAGE_VISIBLE;
            // Cutting the timer to 1 leaves drawStageFront just the last count before it clears
            // STAGE_ENTERING. Left at 29, this branch would start the fade again on the frames
            // that follow.
            setTimer(&stage->m_changeTimer, 1);
        } else {
            stage->m_flags &= ~STAGE_VISIBLE;
        }
    }
    if ((stage->m_flags & STAGE_VISIBLE) != 0) {
        enableFog();
        for (int32_t layer = 0; layer < kBackLayers; ++layer) {
            drawStageLayer(stage, layer);
        }
        flushSpriteBatch();
    }
    disableZWrite();
    setDepthFunc(gfx::CompareFunc::Always);
    return TaskResult::Continue;
}

TaskResult drawStageFront(void* arg) {
    auto* stage = static_cast<StageInf*>(arg);
    if ((stage->m_flags & STAGE_FINISHED) != 0) {
        return TaskResult::Continue;
    }
    if (!waitingToEnter(stage)) {
        applyStageCamera(stage);
        disableFog();
        disableZWrite();
        setDepthFunc(gfx::CompareFunc::Always);
        // Layer 32 ignores depth, while layer 33 is tested against the depth already written.
        drawVmLayer(32);
        setDepthFunc(gfx::CompareFunc::LessEqual);
        drawVmLayer(33);
        setDepthFunc(gfx::CompareFunc::LessEqual);
        setDeviceFog(stage->m_script.m_camera.m_fog);
    }
    if ((stage->m_flags & STAGE_VISIBLE) != 0) {
        disableZWrite();
        enableFog();
        for (int32_t layer = kBackLayers; layer < kStdLayerCount; ++layer) {
            drawStageLayer(stage, layer);
        }
        flushSpriteBatch();
    }
    // The back task does not count, so the timer is ticked in one place per frame, hidden layers
    // or not. When it runs out, a leaving stage becomes finished and both tasks return early from
    // then on; an entering one carries on.
    if (stage->m_changeTimer.cur > 0) {
        tickTimerDown(&stage->m_changeTimer);
        if (stage->m_changeTimer.cur <= 0) {
            if ((stage->m_flags & STAGE_LEAVING) != 0) {
                stage->m_flags |= STAGE_FINISHED;
            }
            stage->m_flags &= ~(STAGE_LEAVING | STAGE_ENTERING);
        }
    }
    disableZWrite();
    setDepthFunc(gfx::CompareFunc::Always);
    disableFog();
    return TaskResult::Continue;
}
