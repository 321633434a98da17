// The full-load moment of stage 1 shared by the stage benchmarks and the line trace: a new
// game run to a little before its densest frame, then the bullet pool filled, 64 lasers of each
// kind and 4,000 more sprites.
#pragma once

#include <algorithm>
#include <cstdint>

#include "anm/anm_file.h"
#include "anm/anm_manager.h"
#include "anm_bench_file.h"
#include "bench_game.h"
#include "game/bullet/bullet_manager.h"
#include "game/laser/laser.h"

namespace full_load {

// Frames looked through for the densest moment, and ticks measured around it.
constexpr int32_t kScanFrames = 2400;
constexpr int32_t kWindow = 30;
constexpr int32_t kFullBullets = kBulletPoolSize;
constexpr int32_t kLasersPerKind = 64;
constexpr int32_t kExtraSprites = 4000;
// The first ticks after the load is added take the whole pool through its appearing state at
// once (about twice a later tick's cost); the load is measured once it has settled.
constexpr int32_t kSettleTicks = 4;

inline const char* kSpriteFile = R"(
entry
  size 64 64
  format 5
  texture 64 64 5
    fill FFFFFFFF
  sprite 0 0 16 16
  script
    0 sprite 0
    0 static
    1 end
)";

// Stage 1 at Normal, as the title starts it.
inline const bench_game::Start kStageOne{1, 1, -1, false};

// A new game of stage 1 run to a little before its densest moment (looked for unless given);
// false when it ended first.
inline bool toDensest(bench_game::Game* game, int32_t densest = -1) {
    if (!game->start(kStageOne)) {
        return false;
    }
    if (densest < 0) {
        densest = game->densestFrame(kScanFrames);
    }
    return game->runTo(kStageOne, densest - kWindow / 2);
}

// The pool filled with slow rings, every other one turning; 64 lasers of each kind; 4,000
// sprites over the field.
inline void addFullLoad() {
    for (int32_t ring = 0; g_bulletManager->activeCount() < kFullBullets && ring < 40; ++ring) {
        BulletShooterInf s;
        s.m_pos = {static_cast<float>((ring % 10) * 30 - 135), static_cast<float>(80 + ring * 8),
                   0.0f};
        s.m_aimMode = AIM_RING;
        s.m_count = std::min(100, kFullBullets - g_bulletManager->activeCount());
        s.m_layers = 1;
        s.m_speed1 = 0.001f;
        s.m_distance = 30.0f;
        s.m_type = ring % 4;
        s.m_exSound = -1;
        if (ring % 2 == 0) {
            s.m_ex[0].m_type = EX_ANGULAR;
            s.m_ex[0].m_fArg[1] = 0.01f;
            s.m_ex[0].m_iArg[0] = 1 << 30;
        }
        (void)g_bulletManager->shoot(&s);
    }
    for (int32_t i = 0; i < kLasersPerKind; ++i) {
        const float x = static_cast<float>(i * 6 - 190);
        LaserLineParamInf line;
        initLaserLineParams(&line);
        line.m_pos = {x, 40.0f, 0.0f};
        line.m_angle = 1.2f;
        line.m_length = 64.0f;
        line.m_maxLength = 96.0f;
        line.m_speed = 0.01f;
        line.m_width = 8.0f;
        line.m_shootSound = -1;
        line.m_exSound = -1;
        (void)g_laserManager->spawnLaser(LASER_LINE, &line);
        LaserInfiniteParamInf infinite;
        initLaserInfiniteParams(&infinite);
        infinite.m_pos = {x, 20.0f, 0.0f};
        infinite.m_angle = 1.5707964f;
        infinite.m_length = 300.0f;
        infinite.m_maxLength = 300.0f;
        infinite.m_width = 16.0f;
        infinite.m_expandTime = 4;
        infinite.m_activeTime = 1 << 30;
        infinite.m_shootSound = -1;
        infinite.m_exSound = -1;
        (void)g_laserManager->spawnLaser(LASER_INFINITE, &infinite);
        LaserCurveParamInf curve;
        initLaserCurveParams(&curve);
        curve.m_pos = {x, 60.0f, 0.0f};
        curve.m_angle = 1.0f;
        curve.m_speed = 0.05f;
        curve.m_width = 12.0f;
        curve.m_nodeCount = 32;
        curve.m_shootSound = -1;
        curve.m_exSound = -1;
        (void)g_laserManager->spawnLaser(LASER_CURVE, &curve);
        LaserBeamParamInf beam;
        initLaserBeamParams(&beam);
        beam.m_pos = {x, 100.0f, 0.0f};
        beam.m_length = 300.0f;
        beam.m_width = 4.0f;
        (void)g_laserManager->spawnLaser(LASER_BEAM, &beam);
    }
    AnmFileInf* file = loadBenchAnmFile(kSpriteFile, ANM_SLOT_HELP);
    for (int32_t i = 0; file != nullptr && i < kExtraSprites; ++i) {
        AnmVmId id = 0;
        const Vec3 pos{static_cast<float>((i * 37) % 384 - 192),
                       static_cast<float>(16 + (i * 53) % 420), 0.0f};
        createVmAt(file, &id, 0, &pos, 0.0f, 15);
    }
}

// The full load added and settled; false when the game ended first.
inline bool addSettledFullLoad(bench_game::Game* game) {
    addFullLoad();
    for (int32_t i = 0; i < kSettleTicks; ++i) {
        if (!game->tick()) {
            return false;
        }
    }
    return true;
}

} // namespace full_load
