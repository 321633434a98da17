// The stage background: objects of textured quads placed along the stage and seen through a
// camera that the stage file's time-line script moves, turns, sways and fogs. One calculation
// task runs the script and the quad sprites; two drawing tasks draw the layers behind and in
// front of the playfield's sprites. During a stage change the old stage fades out while the
// new one fades in.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "anm/anm_vm.h"
#include "anm/fade.h"
#include "anm/mesh.h"
#include "anm/stage_format.h"
#include "core/app/tasks.h"
#include "core/draw/camera.h"
#include "core/files/file.h"
#include "core/maths/timer.h"

struct AnmFileInf;

enum StageFlag : uint32_t {
    STAGE_VISIBLE = 1u << 0,
    STAGE_LEAVING = 1u << 1,
    STAGE_ENTERING = 1u << 2,
    STAGE_FINISHED = 1u << 3,
};

inline constexpr float kStageDefaultDrawDistanceSq = 9610000.0f;
inline constexpr int32_t kStageSwayModes = 12;

struct StageScriptInf {
    TimerInf m_timer;
    // Index of the next instruction in the script list (the file's byte offsets are checked
    // and turned into indices when it loads).
    uint32_t m_next = 0;
    CameraInf m_camera;
    Interp3Inf m_positionInterp;
    Interp3Inf m_facingInterp;
    Interp3Inf m_upInterp;
    FogInterpInf m_fogInterp;
    Interp1Inf m_fovInterp;
    int32_t m_swayMode = 0;
    TimerInf m_swayTimer1;
    TimerInf m_swayTimer2;
    AnmVmInf m_sprites[kStdScriptSpriteCount];
    int32_t m_spriteLayers[kStdScriptSpriteCount] = {};
    SpriteMeshPtr m_mesh;
    int32_t m_distortionMode = 0;
    float m_lensRadius = 0.0f;
    float m_lensRadiusMin = 0.0f;
    TimerInf m_distortionTimer;
    float m_phase1 = 0.0f;
    float m_phase2 = 0.0f;
    float m_drawDistanceSq = kStageDefaultDrawDistanceSq;
};

struct StageInf {
    uint32_t m_flags = 0;
    TimerInf m_changeTimer;
    // The file as read, and the working copy the stage runs from.
    FileBuffer m_fileImage;
    StdFileInf m_std;
    AnmFileInf* m_anm = nullptr;
    int32_t m_anmSlot = 0;
    int32_t m_stageNumber = 0;
    // One sprite per quad, owned here: no ids, not in the sprite lists.
    std::unique_ptr<AnmVmInf[]> m_quadVms;
    uint32_t m_quadVmCount = 0;
    TaskEntryInf m_calcEntry;
    TaskEntryInf m_backEntry;
    TaskEntryInf m_frontEntry;
    int32_t m_frame = 0;
    StageScriptInf m_script;
    // The fade-in of an entering stage, built in place.
    FadeInf m_fade;
};

// The current stage, and the one being left during a stage change.
extern StageInf* g_stage;
extern StageInf* g_prevStage;

// Freeing a stage removes its tasks, releases its sprites, buffers and mesh, unloads its
// animation slot and takes it out of g_stage or g_prevStage.
struct StageFree {
    void operator()(StageInf* stage) const;
};
using StagePtr = std::unique_ptr<StageInf, StageFree>;

// A stage from its file for the given stage number; null, logged, when the file or its
// animation file cannot be used. g_stage points at it once it is complete.
[[nodiscard]] StagePtr createStage(const char* fileName, int32_t stageNumber);
// The same, made apart: its camera starts from these settings and g_stage is left alone, so
// that a loader beside a running stage reads nothing the running stage writes.
[[nodiscard]] StagePtr makeStage(const char* fileName, int32_t stageNumber,
                                 const CameraInf& camera);
// Frees the stage, leaving its animation slot loaded when keepAnm (a restart on the same
// stage).
void destroyStage(StagePtr& stage, bool keepAnm = false);
[[nodiscard]] bool loadStage(StageInf* stage, int32_t stageNumber, const char* fileName,
                             const CameraInf& camera);
// The stage's first frame: tasks enabled, every object animating, each quad's sprite started.
void startStage(StageInf* stage);
// A stage change: the old stage leaves over 30 frames, the new one enters over 60.
void setStageLeaving(StageInf* stage);
void setStageEntering(StageInf* stage);
// Moves g_stage's script to its label of this key; nothing when there is none.
void jumpStageLabel(int32_t key);
// Turns g_stage's fog towards the colour word (its four bytes) and distances over the frames.
void startStageFogInterp(int32_t frames, int32_t mode, uint32_t colour, float start, float end);

TaskResult updateStage(void* stage);
TaskResult drawStageBack(void* stage);
TaskResult drawStageFront(void* stage);
void drawStageLayer(StageInf* stage, int32_t layer);
void drawStageSprites(StageInf* stage, int32_t layer);
[[nodiscard]] bool isStageInstanceCulled(const StageInf* stage, const StdObject& object,
                                         Vec3 instancePos, const CameraInf& camera);

// The steps of a frame, each on its own for tests.
void runStageScript(StageInf* stage);
void applyStageSway(StageScriptInf* script);
void updateStageDistortion(StageInf* stage);

// Tests: no current or previous stage.
void resetStageForTest();
