// The dispatch of the enemy instructions, what their handlers share, and the instructions of
// death, kill-all and restart.
#include <cmath>
#include <cstring>

#include "anm/anm_manager.h"
#include "core/maths/maths.h"
#include "game/enemy/enemy.h"
#include "game/enemy/enemy_damage.h"
#include "game/enemy/enemy_instr.h"
#include "game/enemy/enemy_manager.h"
#include "game/enemy/enemy_ops.h"

namespace {

using EnemyHandler = SptInstrResult (EnemyInf::*)(SptInstrInf ins, EnemyOp op);
using EnemyRow = SptOpRow<EnemyOp, EnemyHandler>;

// Keeps the opcode's enumerator, its stack behaviour and its handler from a table entry; the
// mnemonic and signature are dropped here. A handler named there must be an EnemyInf method taking
// the instruction and the op, or the row does not compile.
#define ENEMY_ROW(name, opcode, mnemonic, signature, handler, stack)                               \
    EnemyRow{EnemyOp::name, SptStack::stack, &EnemyInf::handler},
constexpr EnemyRow kEnemyRows[] = {SPT_ENEMY_OPS(ENEMY_ROW)};
#undef ENEMY_ROW
constexpr SptOpIndex<EnemyRow, kEnemyOpFirst, kEnemyOpLast> kEnemyIndex{kEnemyRows};

} // namespace

// Works out to pi - a, a reflection in the vertical axis: pi/4 gives 3pi/4, while straight up or
// down stays as it was. Both wraps keep the steps within one turn.
float mirrorAngle(float a) {
    return wrapAngleValue(kPi / 2.0f - wrapAngleValue(a - kPi / 2.0f));
}

bool subNameParam(SptInstrInf ins, int32_t index, char* out, size_t capacity) {
    // Parameters are addressed as four bytes apiece, so index 1 starts four bytes past the header.
    const auto text = ins.stringAt(kSptInstrHeaderSize + 4u * static_cast<uint32_t>(index));
    // The NUL must lie inside the instruction's own bytes before the text is copied as a string.
    if (text.empty() || std::memchr(text.data(), 0, text.size()) == nullptr) {
        out[0] = '\0';
        return false;
    }
    copySptString(text, out, capacity);
    return true;
}

AnmVmInf* enemySprite(EnemyDataInf* d, int32_t slot) {
    if (slot < 0 || slot >= kEnemySpriteCount) {
        return nullptr;
    }
    AnmVmInf* vm = getVmById(d->m_sprites[slot]);
    // A dead handle is zeroed, so that later calls find the slot empty.
    if (vm == nullptr) {
        d->m_sprites[slot] = 0;
    }
    return vm;
}

void makeEnemySprite(EnemyDataInf* d, int32_t slot, int32_t script) {
    if (slot < 0 || slot >= kEnemySpriteCount) {
        return;
    }
    // Deleted before the script and file are tested, so a negative script is the way to remove a
    // sprite.
    deleteHeldVm(&d->m_sprites[slot]);
    AnmFileInf* file = enemyAnimFile(d->m_fileIndex);
    if (script < 0 || file == nullptr) {
        return;
    }
    AnmVmInf* vm = nullptr;
    const Vec3 at = d->position() + d->m_spriteOffsets[slot];
    createVmAt(file, &d->m_sprites[slot], script, &at, 0.0f, 7 + d->m_layerOffset, &vm);
    if (vm == nullptr) {
        return;
    }
    // SetFlags hides just the sprites that exist when it runs; one made later on a hidden enemy
    // has to be hidden here.
    if (d->has(ENEMY_HIDDEN)) {
        hideVmTree(vm);
    }
    // Slot 0 is the main sprite, whose file, script and size are remembered. A flipped sprite has
    // a negative scale, hence the absolute values.
    if (slot == 0) {
        d->m_mainSpriteFile = d->m_fileIndex;
        d->m_mainSpriteScript = script;
        d->m_mainSpriteSize = {std::fabs(vm->m_imageSize.x * vm->m_scale.x),
                               std::fabs(vm->m_imageSize.y * vm->m_scale.y)};
    }
}

SptInstrResult EnemyInf::execInstr() {
    const SptInstrInf ins = currentInstr();
    // An end of code or an opcode without a row advances like a handled one, so an unknown
    // instruction does not halt the script.
    const EnemyRow* row = ins ? kEnemyIndex.find(ins.opcode()) : nullptr;
    return row ? (this->*row->handler)(ins, row->op) : SptInstrResult::Advance;
}

SptInstrResult EnemyInf::opKill(SptInstrInf ins, EnemyOp op) {
    switch (op) {
    case EnemyOp::KillAll:
        killAllEnemies();
        break;
    case EnemyOp::KillAllNoDeathSub:
        killAllEnemiesNoDeathSub();
        break;
    case EnemyOp::SetKillKey:
        m_data.m_killKey = getIntParam(0);
        break;
    case EnemyOp::KillByKey:
        killEnemiesByKey(getIntParam(0));
        break;
    case EnemyOp::SetDeathSub:
        (void)subNameParam(ins, 0, m_data.m_deathSub, sizeof m_data.m_deathSub);
        break;
    case EnemyOp::Die:
        killEnemy(this);
        // Tested again next frame, not at once: without a death sub that moved the script it
        // would die again and again within the frame.
        return SptInstrResult::Stop;
    default:
        break;
    }
    return SptInstrResult::Advance;
}

SptInstrResult EnemyInf::opRestart(SptInstrInf ins, EnemyOp) {
    char sub[kEnemySubNameSize];
    EnemyInf* target = getEnemyById(getIntParam(0));
    // The name is checked before the target is touched: a missing enemy or a bad name leaves its
    // script running.
    if (target == nullptr || !subNameParam(ins, 1, sub, sizeof sub)) {
        return SptInstrResult::Advance;
    }
    target->freeAsyncContexts();
    target->resetScript();
    target->jumpToSub(sub);
    return SptInstrResult::Advance;
}
