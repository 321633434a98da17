// The enemy instructions of child enemies, attached sprites, free-standing sprites and
// effects.
#include <algorithm>
#include <bit>

#include "anm/anm_manager.h"
#include "anm/anm_transform.h"
#include "anm/effect.h"
#include "game/enemy/enemy.h"
#include "game/enemy/enemy_instr.h"
#include "game/enemy/enemy_manager.h"

namespace {

// Frames a free-standing sprite may be run ahead at once.
constexpr int32_t kMaxRunAhead = 3600;

// How one spawn instruction differs from the others in opSpawn: relative adds the parent's
// position, mirrored turns the mirror flag on, and noBoss refuses the spawn while boss slot 0
// still names a listed enemy.
struct SpawnKind {
    EnemyOp op;
    bool relative;
    bool mirrored;
    bool noBoss;
};

// The first row also serves as the answer for an instruction the table lacks, so SpawnRel has to
// stay there.
constexpr SpawnKind kSpawnKinds[] = {
    {EnemyOp::SpawnRel, true, false, false},
    {EnemyOp::SpawnAbs, false, false, false},
    {EnemyOp::SpawnRelMirrored, true, true, false},
    {EnemyOp::SpawnAbsMirrored, false, true, false},
    {EnemyOp::SpawnRelNoBoss, true, false, true},
    {EnemyOp::SpawnAbsNoBoss, false, false, true},
    {EnemyOp::SpawnRelMirroredNoBoss, true, true, true},
    {EnemyOp::SpawnAbsMirroredNoBoss, false, true, true},
    {EnemyOp::SpawnRel2, true, false, false},
};

SpawnKind spawnKind(EnemyOp op) {
    for (const SpawnKind& k : kSpawnKinds) {
        if (k.op == op) {
            return k;
        }
    }
    return kSpawnKinds[0];
}

// The word of parameter i (counted with the string as parameter 0) after the string that
// starts the instruction; 0 when it lies outside.
uint32_t wordAfterString(SptInstrInf ins, int32_t i) {
    // Parameter 1 is the first word behind the string, hence i - 1: for i = 3 the word is read at
    // first + 8.
    uint32_t w = 0;
    const uint32_t first = ins.afterString(kSptInstrHeaderSize);
    if (first == 0 || !ins.word(first + 4u * static_cast<uint32_t>(i - 1), &w)) {
        return 0;
    }
    return w;
}

} // namespace

// Deletes an enemy, reads out a position or spawns a child, depending on op. Each path returns
// Advance, so a refused spawn passes silently and the script goes on.
SptInstrResult EnemyInf::opSpawn(SptInstrInf ins, EnemyOp op) {
    EnemyDataInf& d = m_data;
    if (op == EnemyOp::DeleteEnemy) {
        if (EnemyInf* e = getEnemyById(getIntParam(0))) {
            markEnemyDeleted(e);
        }
        return SptInstrResult::Advance;
    }
    if (op == EnemyOp::EnemyPosOrOwn) {
        // An id that names no listed enemy falls back to this enemy's own position. The two
        // results are written together or not at all.
        const EnemyInf* e = getEnemyById(getIntParam(2));
        const Vec3 p = e != nullptr ? getEnemyPos(e) : d.position();
        float* fx = getFloatParamPtr(0);
        float* fy = getFloatParamPtr(1);
        if (fx != nullptr && fy != nullptr) {
            *fx = p.x;
            *fy = p.y;
        }
        return SptInstrResult::Advance;
    }
    const SpawnKind kind = spawnKind(op);
    EnemyManagerInf* m = g_enemyManager.get();
    char sub[kEnemySubNameSize];
    // The enemy limit is tested here; createEnemy itself does not test it.
    if (m == nullptr || m->m_enemyCount >= m->m_enemyLimit ||
        !subNameParam(ins, 0, sub, sizeof sub) || (kind.noBoss && getBossBySlot(0) != nullptr)) {
        return SptInstrResult::Advance;
    }
    EnemySpawnInf s;
    // The position is stored as float bits in a plain word, so the bits are reinterpreted;
    // converting the integer value would give another number.
    s.x = resolveFloatValue(std::bit_cast<float>(wordAfterString(ins, 1)), ins.isVar(1));
    s.y = resolveFloatValue(std::bit_cast<float>(wordAfterString(ins, 2)), ins.isVar(2));
    s.life = resolveIntValue(static_cast<int32_t>(wordAfterString(ins, 3)), ins.isVar(3));
    s.scoreValue = resolveIntValue(static_cast<int32_t>(wordAfterString(ins, 4)), ins.isVar(4));
    s.mainDrop = resolveIntValue(static_cast<int32_t>(wordAfterString(ins, 5)), ins.isVar(5));
    s.mirror = kind.mirrored ? 1 : 0;
    if (d.has(ENEMY_MIRRORED)) {
        // The offset or the position is mirrored, then the parent's position added.
        s.x = -s.x;
        // Two mirrorings cancel out: a mirrored instruction run by a mirrored parent gives 1 ^ 1 =
        // 0, an unmirrored child.
        s.mirror ^= 1;
    }
    // A parent at x = 100 with an offset of 30 puts the child at 130, or at 70 when the parent is
    // mirrored. An absolute spawn at 50 from a mirrored parent lands at -50.
    if (kind.relative) {
        const Vec3 p = d.position();
        s.x += p.x;
        s.y += p.y;
    }
    // The child gets its own copy of the parent's variables, so later changes on either side stay
    // apart. createEnemy runs the child's first frame before it returns, so s must be complete by
    // then.
    std::copy(std::begin(d.m_ints), std::end(d.m_ints), s.ints);
    std::copy(std::begin(d.m_floats), std::end(d.m_floats), s.floats);
    s.parentId = m_id;
    (void)createEnemy(sub, &s);
    return SptInstrResult::Advance;
}

SptInstrResult EnemyInf::opSprite(SptInstrInf, EnemyOp op) {
    EnemyDataInf& d = m_data;
    // SetAnimFile and DeathEffect use parameter 0 for something other than a sprite slot, so they
    // skip the slot check below; SpriteDirReset reads no slot and works on 0.
    const int32_t slot = op == EnemyOp::SpriteDirReset ? 0 : getIntParam(0);
    if (op != EnemyOp::SetAnimFile && op != EnemyOp::DeathEffect &&
        (slot < 0 || slot >= kEnemySpriteCount)) {
        return SptInstrResult::Advance;
    }
    switch (op) {
    case EnemyOp::SetAnimFile:
        if (slot >= 0 && slot < kEnemyAnimTableSize) {
            d.m_fileIndex = slot;
        }
        break;
    case EnemyOp::SetSprite:
        makeEnemySprite(&d, slot, getIntParam(1));
        break;
    case EnemyOp::SetDirectionalSprite:
        makeEnemySprite(&d, slot, getIntParam(1));
        // Slot 0 is the one swapDirectionalSprite replaces as the enemy changes direction.
        // Starting at direction 0 makes the next sideways movement count as a change.
        if (slot == 0) {
            d.m_flags |= ENEMY_DIRECTIONAL;
            d.m_directionalBase = getIntParam(1);
            d.m_direction = 0;
        }
        break;
    case EnemyOp::SpriteExtra:
        // directionScript uses offsets 1 to 4 from the base, so the extra scripts begin at 5.
        makeEnemySprite(&d, slot, d.m_directionalBase + 5);
        break;
    case EnemyOp::SpriteExtraN: {
        const int32_t n = getIntParam(1);
        // With a base of 10, n = 2 picks script 17, n = 0 picks 15 as SpriteExtra does, and a
        // negative n goes back to 10.
        makeEnemySprite(&d, slot, n < 0 ? d.m_directionalBase : d.m_directionalBase + 5 + n);
        break;
    }
    case EnemyOp::SpriteDirReset:
        makeEnemySprite(&d, 0, d.m_directionalBase);
        d.m_flags &= ~ENEMY_DIRECTIONAL;
        d.m_direction = 0;
        break;
    case EnemyOp::SpriteInterrupt:
        interruptHeldVm(&d.m_sprites[slot], getIntParam(1) & 0xffff);
        break;
    case EnemyOp::DeathEffect:
        // createEnemy fills in a default after the first frame only while the script number is
        // negative, so a choice made in that frame stands.
        d.m_deathEffectFile = getIntParam(0);
        d.m_deathEffectScript = getIntParam(1);
        break;
    default:
        break;
    }
    return SptInstrResult::Advance;
}

SptInstrResult EnemyInf::opSpriteLook(SptInstrInf, EnemyOp op) {
    EnemyDataInf& d = m_data;
    const int32_t slot = getIntParam(0);
    if (op == EnemyOp::SpriteOffset || op == EnemyOp::SpriteParent) {
        // Offset and parent are entries of the enemy's own tables, so they can be set before the
        // slot has a sprite; followEnemy reads them when it places one.
        if (slot < 0 || slot >= kEnemySpriteCount) {
            return SptInstrResult::Advance;
        }
        if (op == EnemyOp::SpriteOffset) {
            d.m_spriteOffsets[slot] = {getFloatParam(1), getFloatParam(2), 0.0f};
        } else if (const int32_t parent = getIntParam(1); parent >= -1 && parent < 16) {
            // -1 means no parent. A number outside -1 to 15 leaves the former parent in place.
            d.m_spriteParents[slot] = parent;
        }
        return SptInstrResult::Advance;
    }
    AnmVmInf* vm = enemySprite(&d, slot);
    if (vm == nullptr) {
        return SptInstrResult::Advance;
    }
    // Keeps the low 8 bits and so wraps instead of clamping: 256 becomes 0 and -1 becomes 255.
    const auto byte = [](int32_t v) { return static_cast<uint8_t>(static_cast<uint32_t>(v)); };
    switch (op) {
    case EnemyOp::SpriteRotation:
        vm->m_rotation.z = getFloatParam(1);
        vm->m_drawFlags |= DRAW_ROTATION_CHANGED;
        break;
    case EnemyOp::SpriteRgb:
        vm->m_colour1.r = byte(getIntParam(1));
        vm->m_colour1.g = byte(getIntParam(2));
        vm->m_colour1.b = byte(getIntParam(3));
        break;
    case EnemyOp::SpriteRgbTime: {
        // The interpolator holds the colour as blue, green, red, so both ends are given in that
        // order: parameters 3, 4 and 5 are red, green and blue but are read from 5 down to 3.
        const AnmColour& c = vm->m_colour1;
        startInterp3(&vm->m_colourInterp, getIntParam(1), getIntParam(2),
                     {static_cast<float>(c.b), static_cast<float>(c.g), static_cast<float>(c.r)},
                     {static_cast<float>(byte(getIntParam(5))),
                      static_cast<float>(byte(getIntParam(4))),
                      static_cast<float>(byte(getIntParam(3)))});
        markVmInterps(vm, ANM_INTERP_COLOUR);
        break;
    }
    case EnemyOp::SpriteAlpha:
        vm->m_colour1.a = byte(getIntParam(1));
        break;
    case EnemyOp::SpriteAlphaTime:
        startVmFade(vm, getIntParam(1), getIntParam(2), vm->m_colour1.a, getIntParam(3));
        break;
    case EnemyOp::SpriteScale:
        vm->m_scale = {getFloatParam(1), getFloatParam(2)};
        vm->m_drawFlags |= DRAW_SCALE_CHANGED;
        break;
    case EnemyOp::SpriteScaleTime:
        startInterp3(&vm->m_scaleInterp, getIntParam(1), getIntParam(2),
                     {vm->m_scale.x, vm->m_scale.y, 0.0f},
                     {getFloatParam(3), getFloatParam(4), 0.0f});
        markVmInterps(vm, ANM_INTERP_SCALE);
        vm->m_drawFlags |= DRAW_SCALE_CHANGED;
        break;
    case EnemyOp::SpriteAlpha2:
        vm->m_colour2.a = byte(getIntParam(1));
        break;
    case EnemyOp::SpriteAlpha2Time:
        startInterp1(&vm->m_alpha2Interp, getIntParam(1), getIntParam(2), vm->m_colour2.a,
                     static_cast<float>(byte(getIntParam(3))));
        markVmInterps(vm, ANM_INTERP_ALPHA2);
        setFlagField(&vm->m_drawFlags, DRAW_COLOUR_MODE_SHIFT, 2, 1);
        break;
    case EnemyOp::SpritePosTime:
        // From where the sprite stands relative to its enemy.
        startVmPosInterp(vm, getIntParam(1), getIntParam(2), vm->m_position,
                         {getFloatParam(3), getFloatParam(4), 0.0f});
        break;
    case EnemyOp::SpriteScale2:
        vm->m_scale2 = {getFloatParam(1), getFloatParam(2)};
        vm->m_drawFlags |= DRAW_SCALE_CHANGED;
        break;
    case EnemyOp::SpriteLayer:
        setVmLayer(vm, getIntParam(1));
        break;
    case EnemyOp::SpriteBlend:
        setFlagField(&vm->m_drawFlags, DRAW_BLEND_SHIFT, 4, static_cast<uint32_t>(getIntParam(1)));
        break;
    default:
        break;
    }
    return SptInstrResult::Advance;
}

SptInstrResult EnemyInf::opEffectSprite(SptInstrInf, EnemyOp op) {
    const Vec3 at = m_data.position();
    if (op == EnemyOp::Effect) {
        (void)spawnEffectHandle(getIntParam(0), &at);
        return SptInstrResult::Advance;
    }
    AnmFileInf* file = enemyAnimFile(getIntParam(0));
    if (file == nullptr) {
        return SptInstrResult::Advance;
    }
    const int32_t script = getIntParam(1);
    Vec3 pos = at;
    // where points at pos, so the offsets added to pos in the switch still reach createVmEx.
    const Vec3* where = &pos;
    float rotation = 0.0f;
    int32_t flags = ANM_CREATE_FRONT;
    switch (op) {
    case EnemyOp::EffectSpriteOrigin:
    case EnemyOp::EffectSpriteRun:
        where = nullptr;
        break;
    case EnemyOp::EffectSpriteBack:
        flags = 0;
        break;
    case EnemyOp::EffectSpriteTurned:
        rotation = getFloatParam(2);
        break;
    case EnemyOp::EffectSpriteAt:
        pos.x += getFloatParam(2);
        pos.y += getFloatParam(3);
        rotation = getFloatParam(4);
        break;
    default:
        break;
    }
    AnmVmId id = 0;
    AnmVmInf* vm = nullptr;
    createVmEx(file, &id, script, where, rotation, -1, flags, &vm);
    if (id == 0) {
        return SptInstrResult::Advance;
    }
    if (op == EnemyOp::EffectSpriteRun) {
        // A negative count runs no frame and a large one stops at kMaxRunAhead. The id is looked
        // up again before each frame because vm may be used only while the id still leads to it.
        const int32_t n = std::min(getIntParam(2), kMaxRunAhead);
        for (int32_t i = 0; i < n && getVmById(id) == vm; ++i) {
            if (runVm(vm) != 0) {
                deleteVmById(id);
                break;
            }
        }
    }
    if (g_effectManager != nullptr) {
        (void)addEffectHandle(id);
    }
    return SptInstrResult::Advance;
}
