// Internal to the effects: the private data blocks. Each block begins with its kind, so a hook
// given a sprite whose block belongs to another effect (or to no effect) finds nothing.
#pragma once

#include <cstdint>
#include <new>
#include <type_traits>

#include "anm/anm_render.h"
#include "anm/anm_vm.h"
#include "core/maths/timer.h"
#include "core/maths/vec.h"

enum class EffectBlock : int32_t { None, Mask, Sparks, Trail, Ribbon, Disc };

inline constexpr int32_t kSparkSlots = 200;
inline constexpr int32_t kTrailPoints = 64;
inline constexpr int32_t kRibbonPoints = 32;
inline constexpr int32_t kDiscVertices = 33;

struct MaskSpritesInf {
    AnmVmInf m_children[4];
    AnmVmInf m_mask;
};

struct MaskEffectData {
    static constexpr EffectBlock kBlock = EffectBlock::Mask;
    EffectBlock m_block = kBlock;
    // The five sprites own special data of their own, so they live outside the raw block;
    // the destroy hook frees them.
    MaskSpritesInf* m_sprites = nullptr;
    int32_t m_mode = 0;
};

struct SparkEffectData {
    static constexpr EffectBlock kBlock = EffectBlock::Sparks;
    EffectBlock m_block = kBlock;
    AnmVmId m_ids[kSparkSlots] = {};
    Vec3 m_goals[kSparkSlots];
    Vec3 m_tangents[kSparkSlots];
    int32_t m_states[kSparkSlots] = {};
    Vec3 m_goalCentre;
    Vec3 m_startCentre;
    Vec3 m_basePoint;
    TimerInf m_timer;
};

struct TrailEffectData {
    static constexpr EffectBlock kBlock = EffectBlock::Trail;
    EffectBlock m_block = kBlock;
    Vec2 m_points[kTrailPoints];
    AnmColour m_colours[kTrailPoints];
    float m_heading = 0.0f;
    // cur is the number of points in use.
    TimerInf m_timer;
};

struct RibbonEffectData {
    static constexpr EffectBlock kBlock = EffectBlock::Ribbon;
    EffectBlock m_block = kBlock;
    AnmVertex3DStrip m_vertices[2 * kRibbonPoints];
    Vec3 m_points[kRibbonPoints];
    Vec3 m_directions[kRibbonPoints];
    Interp3Inf m_path;
    Vec3 m_drift;
    AnmColour m_headColour;
};

struct DiscEffectData {
    static constexpr EffectBlock kBlock = EffectBlock::Disc;
    EffectBlock m_block = kBlock;
    // 0 the centre, 1-31 the rim, 32 a copy of 1.
    AnmVertex2D m_vertices[kDiscVertices];
    float m_radii[kDiscVertices - 2] = {};
    float m_radiusSpeeds[kDiscVertices - 2] = {};
    float m_uSpeed = 0.0f;
    float m_vSpeed = 0.0f;
};

// A fresh block of the type as the sprite's special data, replacing any earlier one.
template <typename T>
T* newEffectData(AnmVmInf* vm) {
    static_assert(std::is_trivially_destructible_v<T>);
    allocVmSpecialData(vm, static_cast<int32_t>(sizeof(T)), AnmSpecialKind::Effect);
    return new (vm->m_specialData.get()) T;
}

// The sprite's block when it is one of this type, else null.
template <typename T>
T* effectData(AnmVmInf* vm) {
    if (vm == nullptr || !vm->m_specialData || vm->m_specialKind != AnmSpecialKind::Effect ||
        vm->m_specialDataSize < static_cast<int32_t>(sizeof(T))) {
        return nullptr;
    }
    auto* block = reinterpret_cast<T*>(vm->m_specialData.get());
    return block->m_block == T::kBlock ? block : nullptr;
}

// The polar offset (cos a x r, sin a x r) added to a point, z unchanged.
[[nodiscard]] Vec3 polarFrom(Vec3 centre, float angle, float r);
[[nodiscard]] AnmFileInf* effectFile(int32_t index);
