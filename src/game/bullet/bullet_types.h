// What a bullet pattern is made of: the timed transforms every bullet carries, the emitter that
// fires a shot, and the static table of the 44 bullet types with their images and sizes.
#pragma once

#include <array>
#include <cstdint>

#include "anm/anm_vm.h"
#include "core/maths/vec.h"

inline constexpr int32_t kEtExCount = 18;
inline constexpr int32_t kBulletTypeCount = 44;
inline constexpr int32_t kBulletColourCount = 16;
inline constexpr int32_t kBulletLayerCount = 6;
// A sub name kept by the transform that spawns an enemy: as long as the names the enemy
// spawn instructions take; longer ones are cut and then not found, which the spawn reports.
inline constexpr int32_t kEtExSubNameSize = 64;

// One transform kind each bit; 0 ends a list.
enum EtExType : uint32_t {
    EX_NONE = 0,
    EX_SPEEDUP = 0x1,
    EX_APPEAR = 0x2,
    EX_ACCEL = 0x4,
    EX_ANGULAR = 0x8,
    EX_STEP = 0x10,
    EX_BOUNCE = 0x40,
    EX_IMMUNE = 0x80,
    EX_OFFSCREEN = 0x100,
    EX_SET_TYPE = 0x200,
    EX_CANCEL = 0x400,
    EX_SOUND = 0x800,
    EX_WRAP = 0x1000,
    EX_SHOOT = 0x2000,
    EX_TAG = 0x8000,
    EX_JUMP = 0x10000,
    EX_MOVE_TO = 0x20000,
    EX_SET_VELOCITY = 0x40000,
    EX_DRIFT = 0x80000,
    EX_BLEND = 0x100000,
    EX_CHANGE_TO = 0x200000,
    EX_SCALE = 0x400000,
    EX_REMEMBER = 0x800000,
    EX_SPAWN_ENEMY = 0x1000000,
    EX_LAYER = 0x2000000,
    EX_WAIT = 0x4000000,
    EX_LASER = 0x8000000,
    EX_HIT_SIZE = 0x20000000,
    EX_STEER = 0x40000000,
    EX_DELAY = 0x80000000,
};

struct EtExInf {
    float m_fArg[4] = {};
    int32_t m_iArg[4] = {};
    uint32_t m_type = EX_NONE;
    // 0: waits until nothing but EX_OFFSCREEN runs; else starts at once.
    int32_t m_async = 0;
    // A copy, not a pointer into the script file: bullets outlive the stage's scripts.
    char m_subName[kEtExSubNameSize] = {};
};

enum AimMode : int16_t {
    AIM_FAN_AIMED = 0,
    AIM_FAN = 1,
    AIM_RING_AIMED = 2,
    AIM_RING = 3,
    AIM_RING_OFFSET_AIMED = 4,
    AIM_RING_OFFSET = 5,
    AIM_RANDOM_ANGLE = 6,
    AIM_RANDOM_SPEED = 7,
    AIM_RANDOM = 8,
    AIM_LAYER_FAN_RING_AIMED = 9,
    AIM_LAYER_FAN_RING = 10,
    AIM_PETAL_RING = 11,
    AIM_PETAL_RING_OFFSET = 12,
};

// m_flags of an emitter.
inline constexpr uint32_t SHOOTER_PLAY_SOUND = 0x20;

struct BulletShooterInf {
    int32_t m_type = 0;
    int32_t m_colour = 0;
    Vec3 m_pos;
    float m_angle1 = 0.0f;
    float m_angle2 = 0.0f;
    float m_speed1 = 0.0f;
    float m_speed2 = 0.0f;
    float m_distance = 0.0f;
    EtExInf m_ex[kEtExCount];
    float m_laserWidth = 0.0f;
    int32_t m_laserTimes[4] = {};
    uint32_t m_laserFlags = 0;
    int16_t m_count = 0;
    int16_t m_layers = 0;
    int16_t m_aimMode = AIM_FAN_AIMED;
    uint32_t m_flags = 0;
    int32_t m_shootSound = -1;
    int32_t m_exSound = -1;
    int32_t m_exStart = 0;
};

// Per colour: the images handed to the sprite for its images 0, 1 and 2, and the cancel script.
struct BulletColourImages {
    int32_t m_image[3] = {};
    int32_t m_cancelScript = 0;
};

struct BulletTypeInf {
    int32_t m_script = 0;
    BulletColourImages m_colourImages[kBulletColourCount];
    float m_hitSize = 0.0f;
    int32_t m_layer = 0;
    int32_t m_cancelKind = 0;
    int32_t m_extraScript = 0;
};

extern const std::array<BulletTypeInf, kBulletTypeCount> g_bulletTypeTable;

// The type row, or null for a type outside the table.
[[nodiscard]] const BulletTypeInf* bulletTypeRow(int32_t type);
// The bullet.anm script of the effect left by a bullet of this row and colour (-1: none).
[[nodiscard]] int32_t bulletCancelScript(const BulletTypeInf& row, int32_t colour);

// Who set a sprite's image remap, as the state hash tells them apart.
enum ImageRemapOwner : uint8_t {
    REMAP_BULLET = 1,
    REMAP_LINE_LASER = 2,
    REMAP_CURVE_LASER = 3,
};
// The remap of a sprite drawn for this type and colour: its images 0 to 2 become the colour's
// images of the type's row; a type or colour outside the table, or a row without images of its
// own, keeps the script's images.
[[nodiscard]] AnmImageRemap bulletTypeImages(int32_t type, int32_t colour, ImageRemapOwner owner);
