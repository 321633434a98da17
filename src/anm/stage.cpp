/*
 * Builds a stage from its file and runs it frame by frame. loadStage parses the script, loads the
 * sprites' animation file and registers the tasks disabled; startStage then enables them and
 * starts the quad sprites. Each updateStage runs the quad sprites, then the script, whose handlers
 * write the camera, interpolations, sway mode, sprites and mesh in StageScriptInf; the finished
 * camera is copied to g_stageCamera before the script's own sprites and the distortion move. The
 * opcode table ties each instruction to its handler, and StageFree undoes the set-up.
 */
#include "anm/stage.h"

#include <cmath>
#include <iterator>
#include <span>

#include "anm/anm_env.h"
#include "anm/anm_file.h"
#include "anm/anm_manager.h"
#include "anm/mesh.h"
#include "core/app/frame_order.h"
#include "core/app/system.h"
#include "core/draw/playfield.h"
#include "core/log/log.h"
#include "core/maths/maths.h"
#include "core/maths/matrix.h"
#include "core/maths/rng.h"

StageInf* g_stage = nullptr;
StageInf* g_prevStage = nullptr;

namespace {

constexpr const char* kUnreadable = "ステージデータが読み込めません。データが壊れています\r\n";
constexpr const char* kMissing = "ステージデータが見つかりません。データが壊れています\r\n";

// A script that jumps back without letting time pass would otherwise hold the frame forever.
constexpr int32_t kMaxInstructionsPerFrame = 10000;
constexpr int32_t kWaveRows = 7;
constexpr int32_t kLensRows = 17;

FogInf fogFromArgs(uint32_t colour, float start, float end) {
    FogInf fog;
    // The colour word's bytes go in from the lowest up: 0x80402010 is passed as 16, 32, 64, 128.
    makeFog(&fog, start, end, static_cast<float>(colour & 0xffu),
            static_cast<float>((colour >> 8) & 0xffu), static_cast<float>((colour >> 16) & 0xffu),
            static_cast<float>((colour >> 24) & 0xffu));
    return fog;
}

// Only records the movement; runStageScript steps it later in the same frame. An endTime of 0
// means idle to stepRunning, so a movement over 0 frames leaves the value as it is.
void startInterp(Interp3Inf* ip, Vec3 from, Vec3 goal, int32_t frames, int32_t mode) {
    ip->start = from;
    ip->goal = goal;
    ip->endTime = frames;
    ip->mode = mode;
    resetInterpTimer(ip);
}

// Argument 0 is the frame count, 2 to 4 the first handle, 5 to 7 the goal and 8 to 10 the second
// handle. Argument 1 is not read, since the mode is fixed here.
void startHermite(Interp3Inf* ip, Vec3 from, const StdInstr& ins) {
    startInterp(ip, from, ins.vecArg(5), ins.intArg(0), EASE_HERMITE);
    ip->handle1 = ins.vecArg(2);
    ip->handle2 = ins.vecArg(8);
}

void stepRunning(Interp3Inf* ip, Vec3* value) {
    if (ip->endTime != 0) {
        stepInterp3(ip, value);
    }
}

// A script number of 0 or more starts that script. -1 ends the sprite's script and hides it, while
// -2 only hides it, so updateStage goes on running its script. The layer is stored in every case.
void runScriptSprite(StageInf* stage, const StdInstr& ins) {
    StageScriptInf& sc = stage->m_script;
    const int32_t i = ins.intArg(0);
    AnmVmInf* vm = &sc.m_sprites[i];
    const int32_t script = ins.intArg(1);
    if (script >= 0) {
        initVmAndRun(stage->m_anm, vm, script);
    } else if (script == -1) {
        vm->m_scriptOffset = -1;
        vm->m_drawFlags &= ~DRAW_VISIBLE;
    } else if (script == -2) {
        vm->m_drawFlags &= ~DRAW_VISIBLE;
    }
    sc.m_spriteLayers[i] = ins.intArg(2);
}

// The quad sprites have had their regular run by the time the script interrupts them, so this
// extra run lets them respond in the same frame.
void interruptStageSprite(AnmVmInf* vm, int32_t n) {
    interruptVm(vm, n);
    runVm(vm);
}

// Restarts the effect from nothing even when the mode is unchanged. The old mesh goes first, with
// its sprites, and mode 1 gets 7 rows where any other mode gets 17. The lens radius later shrinks
// by 2 a frame, so 192 reaches 112 after 40 frames.
void startDistortion(StageInf* stage, int32_t mode) {
    StageScriptInf& sc = stage->m_script;
    sc.m_mesh.reset();
    sc.m_lensRadius = 192.0f;
    sc.m_lensRadiusMin = 112.0f;
    setTimer(&sc.m_distortionTimer, 0);
    sc.m_phase1 = 0.0f;
    sc.m_phase2 = 0.0f;
    sc.m_distortionMode = mode;
    sc.m_mesh = SpriteMeshInf::create(mode == 1 ? kWaveRows : kLensRows);
}

// The instructions. The script has already moved past the instruction when its handler runs.

bool stdStop(StageInf* stage, const StdInstr&) {
    // Steps back onto the stop itself, so that it is met again each frame and the script's time
    // stays frozen until something such as jumpStageLabel moves m_next.
    --stage->m_script.m_next;
    return false;
}
bool stdJump(StageInf* stage, const StdInstr& ins) {
    // Replaces the index already moved on by execStageInstr. The time must change with it, because
    // the instructions at the target are compared with the timer.
    stage->m_script.m_next = ins.m_target;
    setTimer(&stage->m_script.m_timer, ins.intArg(1));
    return true;
}
// Labels and the instruction that does nothing.
bool stdNothing(StageInf*, const StdInstr&) {
    return true;
}

// The camera.

bool stdPosition(StageInf* stage, const StdInstr& ins) {
    CameraInf& cam = stage->m_script.m_camera;
    const Vec3 old = cam.m_position;
    cam.m_position = ins.vecArg(0);
    // Holds how far a cut moved the camera. updateStage zeroes it before the script runs, so it is
    // non-zero only in a frame with a cut; a gradual move leaves it at zero.
    cam.m_cameraJump = cam.m_position - old;
    return true;
}
bool stdPositionInterp(StageInf* stage, const StdInstr& ins) {
    StageScriptInf& sc = stage->m_script;
    // Starting from the camera's present position lets a new movement take over from a running one
    // without a jump. Arguments are frames, mode, then the goal; facingto and upto share this
    // layout.
    startInterp(&sc.m_positionInterp, sc.m_camera.m_position, ins.vecArg(2), ins.intArg(0),
                ins.intArg(1));
    return true;
}
bool stdFacing(StageInf* stage, const StdInstr& ins) {
    stage->m_script.m_camera.m_facing = ins.vecArg(0);
    return true;
}
bool stdFacingInterp(StageInf* stage, const StdInstr& ins) {
    StageScriptInf& sc = stage->m_script;
    startInterp(&sc.m_facingInterp, sc.m_camera.m_facing, ins.vecArg(2), ins.intArg(0),
                ins.intArg(1));
    return true;
}
bool stdUp(StageInf* stage, const StdInstr& ins) {
    stage->m_script.m_camera.m_up = ins.vecArg(0);
    return true;
}
bool stdUpInterp(StageInf* stage, const StdInstr& ins) {
    StageScriptInf& sc = stage->m_script;
    startInterp(&sc.m_upInterp, sc.m_camera.m_up, ins.vecArg(2), ins.intArg(0), ins.intArg(1));
    return true;
}
bool stdPositionHermite(StageInf* stage, const StdInstr& ins) {
    startHermite(&stage->m_script.m_positionInterp, stage->m_script.m_camera.m_position, ins);
    return true;
}
bool stdFacingHermite(StageInf* stage, const StdInstr& ins) {
    startHermite(&stage->m_script.m_facingInterp, stage->m_script.m_camera.m_facing, ins);
    return true;
}
bool stdFov(StageInf* stage, const StdInstr& ins) {
    stage->m_script.m_camera.m_fov = ins.floatArg(0);
    return true;
}
bool stdFovInterp(StageInf* stage, const StdInstr& ins) {
    StageScriptInf& sc = stage->m_script;
    sc.m_fovInterp.start = sc.m_camera.m_fov;
    sc.m_fovInterp.goal = ins.floatArg(2);
    sc.m_fovInterp.endTime = ins.intArg(0);
    sc.m_fovInterp.mode = ins.intArg(1);
    resetInterpTimer1(&sc.m_fovInterp);
    return true;
}
bool stdSway(StageInf* stage, const StdInstr& ins) {
    StageScriptInf& sc = stage->m_script;
    sc.m_swayMode = ins.intArg(0) & 0xff;
    if (sc.m_swayMode == 0) {
        sc.m_camera.m_positionOffset = {};
    }
    // Mode 6 fades out the swing of mode 3, so it leaves timer 1, which carries the swing's phase,
    // running and starts only its own fade timer.
    if (sc.m_swayMode == 6) {
        setTimer(&sc.m_swayTimer2, 0);
    } else {
        setTimer(&sc.m_swayTimer1, 0);
    }
    // Mode 2 begins a sixth of the way into its 3072-frame turn: 512 gives 60 degrees, an up
    // vector with x about -0.866 and z 0.5.
    if (sc.m_swayMode == 2) {
        setTimer(&sc.m_swayTimer1, 512);
    }
    return true;
}

// Fog, colour and distance.

bool stdFog(StageInf* stage, const StdInstr& ins) {
    stage->m_script.m_camera.m_fog = fogFromArgs(ins.m_args[0], ins.floatArg(1), ins.floatArg(2));
    return true;
}
bool stdFogInterp(StageInf* stage, const StdInstr& ins) {
    StageScriptInf& sc = stage->m_script;
    const FogInf goal = fogFromArgs(ins.m_args[2], ins.floatArg(3), ins.floatArg(4));
    startFogInterp(&sc.m_fogInterp, &sc.m_camera.m_fog, ins.intArg(0), ins.intArg(1), &goal);
    return true;
}
bool stdClearColour(StageInf*, const StdInstr& ins) {
    g_playfieldClearColour = ins.m_args[0];
    return true;
}
bool stdDrawDistance(StageInf* stage, const StdInstr& ins) {
    // Kept squared, like the default 9610000, which is a distance of 3100.
    stage->m_script.m_drawDistanceSq = ins.floatArg(0) * ins.floatArg(0);
    return true;
}
bool stdDistortion(StageInf* stage, const StdInstr& ins) {
    startDistortion(stage, ins.intArg(0));
    return true;
}

// The stage's sprites.

bool stdScriptSprite(StageInf* stage, const StdInstr& ins) {
    runScriptSprite(stage, ins);
    return true;
}
bool stdInterrupt(StageInf* stage, const StdInstr& ins) {
    // The script counts from 0 where the sprites' interrupts start at 7, so argument 2 sends
    // interrupt 9 to every quad sprite and script sprite.
    const int32_t n = ins.intArg(0) + 7;
    for (uint32_t k = 0; k < stage->m_quadVmCount; ++k) {
        interruptStageSprite(&stage->m_quadVms[k], n);
    }
    for (AnmVmInf& vm : stage->m_script.m_sprites) {
        interruptStageSprite(&vm, n);
    }
    return true;
}

// Each letter in the third column stands for one argument, so "iifff" is five: two integers, then
// three floats from index 2. stdOpcodeArgCount returns this length, so the letters must agree with
// the indices the handler reads.
constexpr StdOpInfo kStdOps[] = {
    {StdOp::Stop, "stop", "", stdStop},
    {StdOp::Jump, "jump", "ii", stdJump}, // offset, time
    {StdOp::Position, "pos", "fff", stdPosition},
    {StdOp::PositionInterp, "posto", "iifff", stdPositionInterp},
    {StdOp::Facing, "facing", "fff", stdFacing},
    {StdOp::FacingInterp, "facingto", "iifff", stdFacingInterp},
    {StdOp::Up, "up", "fff", stdUp},
    {StdOp::Fov, "fov", "f", stdFov},
    {StdOp::Fog, "fog", "iff", stdFog}, // colour, start, end
    {StdOp::FogInterp, "fogto", "iiiff", stdFogInterp},
    {StdOp::PositionHermite, "poshermite", "iifffffffff", stdPositionHermite},
    {StdOp::FacingHermite, "facinghermite", "iifffffffff", stdFacingHermite},
    {StdOp::Sway, "sway", "i", stdSway},
    {StdOp::ClearColour, "clearcolour", "i", stdClearColour},
    {StdOp::ScriptSprite, "sprite", "iii", stdScriptSprite}, // sprite, script, layer
    {StdOp::Nop, "nop", "", stdNothing},
    {StdOp::Label, "label", "i", stdNothing},
    {StdOp::Distortion, "distort", "i", stdDistortion},
    {StdOp::UpInterp, "upto", "iifff", stdUpInterp},
    {StdOp::Interrupt, "interrupt", "i", stdInterrupt},
    {StdOp::DrawDistance, "distance", "f", stdDrawDistance},
    {StdOp::FovInterp, "fovto", "iif", stdFovInterp},
};

// The rows are in opcode order, so that an opcode is its row.
constexpr bool rowsInOpcodeOrder() {
    for (size_t i = 0; i < std::size(kStdOps); ++i) {
        if (static_cast<size_t>(kStdOps[i].op) != i) {
            return false;
        }
    }
    return true;
}
// findStdOp indexes the table by opcode without comparing the row's own op, so a misplaced row
// would run the wrong handler; this stops the build instead.
static_assert(rowsInOpcodeOrder());

// One instruction; false for the stop instruction, which holds the script where it is.
bool execStageInstr(StageInf* stage, const StdInstr& ins) {
    ++stage->m_script.m_next;
    const StdOpInfo* row = findStdOp(ins.m_opcode);
    // Opcodes this program does not know do nothing.
    return row == nullptr || row->handler(stage, ins);
}

// Run at load, because startStage and runScriptSprite hand script numbers straight to
// initVmAndRun. Negative script arguments are skipped, being commands to hide or end a sprite, and
// so are entries with a negative time, which mark the script's end.
bool scriptsExist(const StageInf* stage) {
    for (const StdQuad& q : stage->m_std.m_quads) {
        if (stage->m_anm->script(q.m_script) == nullptr) {
            return false;
        }
    }
    for (const StdInstr& ins : stage->m_std.m_script) {
        if (ins.m_time >= 0 && ins.op() == StdOp::ScriptSprite && ins.intArg(1) >= 0 &&
            stage->m_anm->script(ins.intArg(1)) == nullptr) {
            return false;
        }
    }
    return true;
}

// Once none of an object's quads has a live script, its animating flag is cleared and later frames
// skip the whole object; startStage sets the flag again. The test comes after the run, so a script
// that ends in this frame no longer counts.
void runQuadSprites(StageInf* stage) {
    for (StdObject& object : stage->m_std.m_objects) {
        if ((object.m_flags & STD_OBJECT_ANIMATING) == 0) {
            continue;
        }
        bool running = false;
        for (uint32_t k = 0; k < object.m_quadCount; ++k) {
            AnmVmInf* vm = &stage->m_quadVms[object.m_firstQuad + k];
            if (vm->m_scriptOffset < 0) {
                continue;
            }
            // An embedded sprite cannot be freed: a deletion ends its script and hides it.
            if (runVm(vm) != 0) {
                vm->m_scriptOffset = -1;
                vm->m_drawFlags &= ~DRAW_VISIBLE;
            }
            running = running || vm->m_scriptOffset >= 0;
        }
        if (!running) {
            object.m_flags &= ~STD_OBJECT_ANIMATING;
        }
    }
}

// The entries are members of the stage and the task lists are given their addresses, so they must
// be removed before the stage is freed. They are disabled before being added, so a stage built
// beside a running one does not tick until startStage.
void registerStageTasks(StageInf* stage) {
    struct {
        TaskEntryInf* entry;
        TaskTickFn tick;
        int32_t priority;
        bool draw;
    } const tasks[] = {
        {&stage->m_calcEntry, updateStage, kCalcStage, false},
        {&stage->m_backEntry, drawStageBack, kDrawStageBack, true},
        {&stage->m_frontEntry, drawStageFront, kDrawStageFront, true},
    };
    for (const auto& t : tasks) {
        *t.entry = TaskEntryInf{};
        t.entry->m_onTick = t.tick;
        t.entry->m_arg = stage;
        t.entry->setEnabled(false);
        if (g_taskLists != nullptr) {
            (void)(t.draw ? addDrawTask(t.entry, t.priority) : addCalcTask(t.entry, t.priority));
        }
    }
}

void setVertexAlpha(AnmVertex2D* v, uint32_t alpha) {
    v->diffuse = (v->diffuse & 0x00ffffffu) | (alpha << 24);
}

// Ripples a band of the playfield. The strength grows from 0 to 6 over the first 60 ticks and also
// from the top row to the bottom. With 7 rows at tick 30, row 3 gets 3 x 3 / 6 = 1.5. The caller
// has already ruled out a null mesh, but an empty one must still be caught here.
void distortWaves(StageInf* stage) {
    StageScriptInf& sc = stage->m_script;
    SpriteMeshInf* mesh = sc.m_mesh.get();
    SpriteMeshInf::layout(mesh, kPlayfieldLeft, 320.0f, kPlayfieldWidth, 128.0f);
    if (mesh->m_columnCount == 0) {
        return;
    }
    const float t = sc.m_distortionTimer.curF;
    const float amplitude = t < 60.0f ? 6.0f * t / 60.0f : 6.0f;
    const int32_t rows = mesh->m_rowCount;
    float alpha = sc.m_phase1;
    float beta = sc.m_phase2;
    for (int32_t c = 0; c < mesh->m_columnCount; ++c) {
        const float sinBeta = floatSin(beta);
        for (int32_t r = 0; r < rows; ++r) {
            // The divisor cannot be zero: a mesh made with fewer than 2 rows is empty and has
            // already returned.
            const float w = static_cast<float>(r) * amplitude / static_cast<float>(rows - 1);
            AnmVertex2D& v = mesh->vertex(c, r);
            // Border points stay at their laid-out places, so the band's edges still meet the
            // undistorted picture around it.
            if (c > 0 && c < mesh->m_columnCount - 1 && r > 0 && r < rows - 1) {
                const Vec3 p = mesh->point(c, r);
                v.x = p.x + w * floatSin(alpha);
                v.y = p.y + w * sinBeta;
            }
            setVertexAlpha(&v, 128);
            // Advanced for border points too, so a point's phase depends only on its place in the
            // grid.
            alpha += 0.668424f;
        }
        beta -= 1.4959966f;
    }
    // The two phases move at different rates, with cycles of 128 and 160 frames, so the horizontal
    // and vertical ripples drift against each other.
    sc.m_phase1 += kPi / 64.0f;
    sc.m_phase2 += kPi / 80.0f;
}

// Draws a round lens inside a square mesh, shrinking it by 2 a frame down to the minimum radius.
// Displacements are added to the laid-out points and not to last frame's vertices, so they do not
// build up.
void distortLens(StageInf* stage) {
    StageScriptInf& sc = stage->m_script;
    SpriteMeshInf* mesh = sc.m_mesh.get();
    if (sc.m_lensRadius > sc.m_lensRadiusMin) {
        sc.m_lensRadius -= 2.0f;
    }
    const float r = sc.m_lensRadius;
    SpriteMeshInf::layout(mesh, -r, kPlayfieldMiddleY - r, 2.0f * r, 2.0f * r);
    if (mesh->m_columnCount == 0) {
        return;
    }
    // The lens centre is the middle of the laid-out square: 224 below the playfield's top.
    const float cx = std::floor(g_playfieldOrigin.x);
    const float cy = std::floor(g_playfieldOrigin.y) + kPlayfieldMiddleY;
    const float r2 = r * r;
    float alpha = sc.m_phase1;
    float beta = sc.m_phase2;
    for (int32_t c = 0; c < mesh->m_columnCount; ++c) {
        for (int32_t row = 0; row < mesh->m_rowCount; ++row) {
            AnmVertex2D& v = mesh->vertex(c, row);
            const Vec3 p = mesh->point(c, row);
            const float dx = p.x - cx;
            const float dy = p.y - cy;
            // Positive inside the circle and negative outside, where the point turns fully
            // transparent. Divided by the squared radius it gives 1 at the centre, 0.75 at half
            // the radius and 0 on the rim, so the displacement dies away towards the edge.
            const float d = r2 - dx * dx - dy * dy;
            if (d < 0.0f) {
                setVertexAlpha(&v, 0);
            } else {
                const float f = d / r2;
                const Vec3 n = vec3Normalize({dx, dy, -r2});
                v.diffuse = 0x60ffffffu;
                v.x = p.x + 8.0f * f * floatSin(alpha) + 32.0f * f * n.x;
                v.y = p.y + 8.0f * f * floatSin(beta) + 32.0f * f * n.y;
            }
            // A quarter turn per point; with 17 rows, each column starts a quarter turn after the
            // one before it.
            alpha += kPi / 2.0f;
            beta -= 0.69813174f;
        }
    }
    sc.m_phase1 += kPi / 64.0f;
    // The vertical phase gets a random extra step, which costs one draw from g_effectRng a frame
    // while the mesh is not empty.
    sc.m_phase2 += rng01(&g_effectRng) * kPi / 40.0f + kPi / 80.0f;
}

} // namespace

std::span<const StdOpInfo> stdOps() {
    return kStdOps;
}

const StdOpInfo* findStdOp(int32_t opcode) {
    return opcode >= 0 && static_cast<size_t>(opcode) < std::size(kStdOps) ? &kStdOps[opcode]
                                                                           : nullptr;
}

const StdOpInfo* findStdOpByName(std::string_view name) {
    for (const StdOpInfo& op : kStdOps) {
        if (op.name == name) {
            return &op;
        }
    }
    return nullptr;
}

int32_t stdOpcodeArgCount(int32_t opcode) {
    const StdOpInfo* op = findStdOp(opcode);
    return op != nullptr ? static_cast<int32_t>(op->args.size()) : 0;
}

// Runs every instruction whose time has come, then advances the script's time by one tick unless
// the script is held. The camera's movements and sway are stepped either way, so a stopped script
// still lets a started movement finish.
void runStageScript(StageInf* stage) {
    StageScriptInf& sc = stage->m_script;
    const std::vector<StdInstr>& list = stage->m_std.m_script;
    bool stopped = false;
    for (int32_t count = 0;; ++count) {
        // The script's end, and an index the file could not give, hold it as a stop does.
        if (sc.m_next >= list.size() || list[sc.m_next].m_time < 0) {
            stopped = true;
            break;
        }
        const StdInstr& ins = list[sc.m_next];
        if (ins.m_time > sc.m_timer.cur) {
            break;
        }
        // Holds the script for this frame only. m_next is kept and the count starts afresh, so the
        // next frame carries on from the same instruction.
        if (count >= kMaxInstructionsPerFrame) {
            logErrorPrintf(&g_log, "error : the stage script does not let time pass\r\n");
            stopped = true;
            break;
        }
        if (!execStageInstr(stage, ins)) {
            stopped = true;
            break;
        }
    }
    if (!stopped) {
        tickTimer(&sc.m_timer);
    }
    CameraInf& cam = sc.m_camera;
    // Stepped after the instructions, so a movement started in this frame takes its first step at
    // once.
    stepRunning(&sc.m_facingInterp, &cam.m_facing);
    stepRunning(&sc.m_positionInterp, &cam.m_position);
    if (sc.m_fogInterp.endTime != 0) {
        stepFogInterp(&sc.m_fogInterp, &cam.m_fog);
    }
    stepRunning(&sc.m_upInterp, &cam.m_up);
    if (sc.m_fovInterp.endTime != 0) {
        cam.m_fov = stepInterp1(&sc.m_fovInterp);
    }
    // Comes last because several sway modes write the up vector directly and must override what
    // the up interpolation has just set.
    applyStageSway(&sc);
}

// Turns the sway mode and its timer into offsets for position and facing, and in most modes into
// parts of the up vector. Values come from the timer before it ticks. Modes that grow from rest
// wrap from 2048 to 1024 rather than to 0: the phase is the same there, but the growth does not
// start over.
void applyStageSway(StageScriptInf* sc) {
    CameraInf& cam = sc->m_camera;
    Vec3& p = cam.m_positionOffset;
    Vec3& f = cam.m_facingOffset;
    Vec3& u = cam.m_up;
    TimerInf& timer = sc->m_swayTimer1;
    const float t = timer.curF;
    const int32_t c = timer.cur;
    auto angle = [](float a) { return wrapAngleValue(a); };
    auto ramp = [&](int32_t length) { return c < length ? t / static_cast<float>(length) : 1.0f; };
    // The period: at or past `at` the timer goes back to `to`.
    auto tick = [&](int32_t at, int32_t to) {
        tickTimer(&timer);
        if (timer.cur >= at) {
            setTimer(&timer, to);
        }
    };
    switch (sc->m_swayMode) {
    // A figure of eight, with z swinging at twice the rate of x, while the facing leans back by
    // half the shift. At tick 256 the ramp is 0.5 and the angle 90 degrees, so x is -5, z is 0 and
    // the facing's x is 2.5.
    case 1: {
        const float a = ramp(512);
        const float theta = angle(kTwoPi * t / 1024.0f);
        p.x = -10.0f * a * floatSin(theta);
        p.z = -10.0f * a * floatSin(angle(2.0f * theta));
        f.x = -p.x / 2.0f;
        f.z = -p.z / 2.0f;
        u.x = -0.01f * a * floatSin(theta);
        tick(2048, 1024);
        break;
    }
    // Swings the up vector through a full circle in x and z, leaving y alone. The sign of z makes
    // mode 4 turn the opposite way to mode 2.
    case 2:
    case 4: {
        const float theta = angle(kTwoPi * t / 3072.0f);
        u.x = -floatSin(theta);
        u.z = sc->m_swayMode == 2 ? floatCos(theta) : -floatCos(theta);
        tick(3072, 0);
        break;
    }
    // Mode 3 grows to a swing of 80 over 1024 ticks. Mode 6 keeps its phase but takes the size
    // from timer 2, falling from 80 to 0 in 512 ticks: at tick 128 it is 60.
    case 3:
    case 6: {
        const float theta = angle(kTwoPi * static_cast<float>(c % 1024) / 1024.0f);
        float amplitude = c < 1024 ? 80.0f * t / 1024.0f : 80.0f;
        if (sc->m_swayMode == 6) {
            const TimerInf& t2 = sc->m_swayTimer2;
            amplitude = t2.cur < 512 ? 80.0f * (1.0f - t2.curF / 512.0f) : 0.0f;
        }
        p = {amplitude * floatSin(theta), 0.0f, 0.0f};
        f.x = -p.x / 10.0f;
        if (sc->m_swayMode == 6) {
            tickTimer(&sc->m_swayTimer2);
        }
        tick(2048, 1024);
        break;
    }
    // The ramp enters the facing twice, as the shift already contains it. At tick 256 x is -2.5
    // and the facing's x is 2.5 x 0.5 / 2 = 0.625.
    case 5: {
        const float theta = angle(kTwoPi * static_cast<float>(c % 1024) / 1024.0f);
        const float a = ramp(512);
        p.x = -5.0f * a * floatSin(theta);
        f.x = -p.x * a / 2.0f;
        u.x = -0.005f * a * floatSin(theta);
        tick(2048, 1024);
        break;
    }
    // Needs no ramp: starting the angle at minus half a turn makes every sine zero at tick 0. At
    // tick 512 x is at its extreme of -70 while z passes through 0.
    case 9: {
        const float theta = angle(kTwoPi * t / 2048.0f - kPi);
        p.x = 70.0f * floatSin(theta);
        p.z = 200.0f * floatSin(angle(2.0f * theta));
        u.x = -0.1f * floatSin(theta);
        tick(2048, 0);
        break;
    }
    // Mode 10 peaks at x = 50 on tick 256, mode 11 at 15 on tick 128.
    case 10:
    case 11: {
        // The same swing at two speeds and sizes.
        const bool slow = sc->m_swayMode == 10;
        const int32_t period = slow ? 1024 : 512;
        const float theta = angle(kTwoPi * t / static_cast<float>(period) - kPi);
        p.x = (slow ? -50.0f : -15.0f) * floatSin(theta);
        u.x = (slow ? -0.1f : -0.01f) * floatSin(theta);
        tick(period, 0);
        break;
    }
    default:
        // 0, 7, 8 and the modes past the table do nothing.
        break;
    }
}

// The waves hold still while anmGameScenePaused is true, but the lens does not ask, and the timer
// ticks in both cases. Modes other than 1 and 2 keep their mesh without moving its points.
void updateStageDistortion(StageInf* stage) {
    StageScriptInf& sc = stage->m_script;
    if (sc.m_mesh == nullptr) {
        return;
    }
    if (sc.m_distortionMode == 1) {
        if (!anmGameScenePaused()) {
            distortWaves(stage);
        }
    } else if (sc.m_distortionMode == 2) {
        distortLens(stage);
    }
    tickTimer(&sc.m_distortionTimer);
}

// An entering stage wakes in steps. With the change timer at 60 or more nothing runs; from 59 to
// 30 the camera is published and the script's sprites and mesh run, but the script and quad
// sprites wait; below 30 everything runs. A leaving stage keeps updating until it is marked
// finished.
TaskResult updateStage(void* arg) {
    auto* stage = static_cast<StageInf*>(arg);
    const bool entering = (stage->m_flags & STAGE_ENTERING) != 0;
    if ((stage->m_flags & STAGE_FINISHED) != 0 || (entering && stage->m_changeTimer.cur >= 60)) {
        return TaskResult::Continue;
    }
    StageScriptInf& sc = stage->m_script;
    CameraInf& cam = sc.m_camera;
    cam.m_screenOffset = {};
    cam.m_cameraJump = {};
    // Taken before the script runs, so it follows the facing left by the previous update, while
    // the position published below is this frame's.
    cam.m_lookDir = vec3Normalize(cam.m_facing + cam.m_facingOffset);
    if (!entering || stage->m_changeTimer.cur < 30) {
        runQuadSprites(stage);
        runStageScript(stage);
    }
    *g_stageCamera = cam;
    for (AnmVmInf& vm : sc.m_sprites) {
        if (vm.m_scriptOffset >= 0) {
            runVm(&vm);
        }
    }
    updateStageDistortion(stage);
    ++stage->m_frame;
    return TaskResult::Continue;
}

// Tasks are registered only after every check has passed, so a failed load leaves nothing in the
// task lists. Whatever was loaded by then stays in the stage for its owner to free.
bool loadStage(StageInf* stage, int32_t stageNumber, const char* fileName,
               const CameraInf& camera) {
    stage->m_stageNumber = stageNumber;
    uint32_t size = 0;
    stage->m_fileImage = readFileWhole(fileName, &size, 0);
    if (!stage->m_fileImage) {
        logErrorPrintf(&g_log, "%s", kUnreadable);
        return false;
    }
    std::string why;
    auto parsed = parseStdFile(stage->m_fileImage.bytes(), &why);
    if (!parsed) {
        logPrintf(&g_log, "error : %s : %s\r\n", fileName, why.c_str());
        logErrorPrintf(&g_log, "%s", kUnreadable);
        return false;
    }
    stage->m_std = std::move(*parsed);
    // Neighbouring stage numbers differ in their lowest bit and so use different slots: stage 3
    // takes the second, stage 4 the first. The old stage's sprites can thus stay loaded during a
    // change.
    stage->m_anmSlot = ANM_SLOT_STAGE_A + (stageNumber & 1);
    stage->m_anm = preloadAnim(stage->m_anmSlot, stage->m_std.m_anmName.c_str());
    if (stage->m_anm == nullptr || !stage->m_anm->ready()) {
        // StageFree unloads the slot only when m_anm is set, so clearing it here keeps a failed
        // load from unloading.
        stage->m_anm = nullptr;
        logPrintf(&g_log, "%s", kMissing);
        logErrorPrintf(&g_log, "%s", kUnreadable);
        return false;
    }
    if (!scriptsExist(stage)) {
        logPrintf(&g_log, "error : %s : a script it names is not in %s\r\n", fileName,
                  stage->m_std.m_anmName.c_str());
        logErrorPrintf(&g_log, "%s", kUnreadable);
        return false;
    }
    stage->m_quadVmCount = static_cast<uint32_t>(stage->m_std.m_quads.size());
    stage->m_quadVms = std::make_unique<AnmVmInf[]>(stage->m_quadVmCount);
    for (uint32_t k = 0; k < stage->m_quadVmCount; ++k) {
        clearVm(&stage->m_quadVms[k]);
    }

    StageScriptInf& sc = stage->m_script;
    takeCameraSettings(&sc.m_camera, camera);
    sc.m_camera.m_position = {0.0f, 0.0f, -600.0f};
    sc.m_camera.m_facing = {0.0f, 300.0f, 600.0f};
    sc.m_camera.m_up = {0.0f, 1.0f, 0.0f};
    sc.m_camera.m_positionOffset = {};
    sc.m_camera.m_facingOffset = {};
    sc.m_drawDistanceSq = kStageDefaultDrawDistanceSq;

    registerStageTasks(stage);
    sc.m_timer.cur = 0;
    sc.m_timer.prev = -1;
    sc.m_timer.curF = 0.0f;
    sc.m_next = 0;
    stage->m_flags |= STAGE_VISIBLE;
    return true;
}

StagePtr makeStage(const char* fileName, int32_t stageNumber, const CameraInf& camera) {
    StagePtr stage(new StageInf());
    // Cleared before loading because StageFree walks these sprites even when the load fails early.
    for (AnmVmInf& vm : stage->m_script.m_sprites) {
        clearVm(&vm);
    }
    if (!loadStage(stage.get(), stageNumber, fileName, camera)) {
        return nullptr;
    }
    return stage;
}

StagePtr createStage(const char* fileName, int32_t stageNumber) {
    StagePtr stage = makeStage(fileName, stageNumber, *g_stageCamera);
    if (stage != nullptr) {
        g_stage = stage.get();
    }
    return stage;
}

void destroyStage(StagePtr& stage, bool keepAnm) {
    if (stage != nullptr && keepAnm) {
        // Forgotten, the file stays in its slot for the restart.
        stage->m_anm = nullptr;
    }
    stage.reset();
}

// Tasks go first, since their entries live inside the stage, and child sprites are detached before
// the memory of their parents is released. A null m_anm skips the unload, which is how
// destroyStage keeps the file.
void StageFree::operator()(StageInf* stage) const {
    for (TaskEntryInf* e : {&stage->m_calcEntry, &stage->m_backEntry, &stage->m_frontEntry}) {
        // Null when loading failed before the tasks were registered.
        if (e->m_onTick != nullptr) {
            removeTaskEntry(g_taskLists.get(), e);
        }
    }
    removeFade(&stage->m_fade);
    for (uint32_t k = 0; k < stage->m_quadVmCount; ++k) {
        detachVmChildren(&stage->m_quadVms[k]);
    }
    for (AnmVmInf& vm : stage->m_script.m_sprites) {
        detachVmChildren(&vm);
    }
    stage->m_script.m_mesh.reset();
    if (stage->m_anm != nullptr) {
        unloadAnm(stage->m_anmSlot);
    }
    if (g_stage == stage) {
        g_stage = nullptr;
    }
    if (g_prevStage == stage) {
        g_prevStage = nullptr;
    }
    delete stage;
}

void startStage(StageInf* stage) {
    for (TaskEntryInf* e : {&stage->m_calcEntry, &stage->m_backEntry, &stage->m_frontEntry}) {
        e->setEnabled(true);
    }
    for (StdObject& object : stage->m_std.m_objects) {
        object.m_flags |= STD_OBJECT_ANIMATING;
    }
    // Quads and sprites are parallel arrays sized from the same list, so quad k owns sprite k.
    for (uint32_t k = 0; k < stage->m_quadVmCount; ++k) {
        StdQuad& quad = stage->m_std.m_quads[k];
        initVmAndRun(stage->m_anm, &stage->m_quadVms[k], quad.m_script);
        quad.m_spriteIndex = static_cast<int16_t>(k);
    }
    stage->m_frame = 0;
}

void setStageLeaving(StageInf* stage) {
    g_prevStage = stage;
    stage->m_flags |= STAGE_LEAVING;
    setTimer(&stage->m_changeTimer, 30);
}

// Starts at 60 so that the script and quad sprites wait through the first half, which matches the
// 30 frames setStageLeaving gives the old stage.
void setStageEntering(StageInf* stage) {
    stage->m_flags |= STAGE_ENTERING;
    setTimer(&stage->m_changeTimer, 60);
}

// The first label with the key wins. Setting the timer to the label's own time keeps later spacing
// intact: from a label at 300, an instruction at 310 runs ten frames later. This also releases a
// script held at a stop.
void jumpStageLabel(int32_t key) {
    if (g_stage == nullptr) {
        return;
    }
    const std::vector<StdInstr>& list = g_stage->m_std.m_script;
    for (uint32_t i = 0; i < list.size() && list[i].m_time >= 0; ++i) {
        if (list[i].op() == StdOp::Label && list[i].intArg(0) == key) {
            g_stage->m_script.m_next = i;
            setTimer(&g_stage->m_script.m_timer, list[i].m_time);
            return;
        }
    }
}

void startStageFogInterp(int32_t frames, int32_t mode, uint32_t colour, float start, float end) {
    if (g_stage == nullptr) {
        return;
    }
    StageScriptInf& sc = g_stage->m_script;
    const FogInf goal = fogFromArgs(colour, start, end);
    startFogInterp(&sc.m_fogInterp, &sc.m_camera.m_fog, frames, mode, &goal);
}

// Only forgets the pointers; each stage is still freed by its StagePtr.
void resetStageForTest() {
    g_stage = nullptr;
    g_prevStage = nullptr;
}
