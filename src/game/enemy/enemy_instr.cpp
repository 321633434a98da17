// The dispatch of the enemy instructions, and those of death, kill-all and restart.
#include <cstring>

#include "game/enemy/enemy.h"
#include "game/enemy/enemy_damage.h"
#include "game/enemy/enemy_manager.h"
#include "game/enemy/enemy_ops.h"

namespace {

using EnemyHandler = SptInstrResult (EnemyInf::*)(SptInstrInf ins, EnemyOp op);
using EnemyRow = SptOpRow<EnemyOp, EnemyHandler>;

#define ENEMY_ROW(name, opcode, mnemonic, signature, handler, stack)                               \
    EnemyRow{EnemyOp::name, SptStack::stack, &EnemyInf::handler},
constexpr EnemyRow kEnemyRows[] = {SPT_ENEMY_OPS(ENEMY_ROW)};
#undef ENEMY_ROW
constexpr SptOpIndex<EnemyRow, kEnemyOpFirst, kEnemyOpLast> kEnemyIndex{kEnemyRows};

// The string parameter at a parameter index into a sub name field; false when it lies outside
// the instruction or has no terminating NUL.
bool subNameParam(SptInstrInf ins, int32_t index, char (&out)[kEnemySubNameSize]) {
    const auto text = ins.stringAt(kSptInstrHeaderSize + 4u * static_cast<uint32_t>(index));
    if (text.empty() || std::memchr(text.data(), 0, text.size()) == nullptr) {
        out[0] = '\0';
        return false;
    }
    copySptString(text, out, sizeof out);
    return true;
}

} // namespace

SptInstrResult EnemyInf::execInstr() {
    const SptInstrInf ins = currentInstr();
    const EnemyRow* row = ins ? kEnemyIndex.find(ins.opcode()) : nullptr;
    return row ? (this->*row->handler)(ins, row->op) : SptInstrResult::Advance;
}

SptInstrResult EnemyInf::opInterrupt(SptInstrInf ins, EnemyOp op) {
    const int32_t k = getIntParam(0);
    if (k < 0 || k >= kEnemyInterruptCount) {
        return SptInstrResult::Advance;
    }
    EnemyInterruptInf& in = m_data.m_interrupts[k];
    if (op == EnemyOp::SetTimeoutSub) {
        (void)subNameParam(ins, 1, in.timeoutSub);
        return SptInstrResult::Advance;
    }
    in.threshold = getIntParam(1);
    in.time = getIntParam(2);
    (void)subNameParam(ins, 3, in.sub);
    std::memcpy(in.timeoutSub, in.sub, sizeof in.sub);
    return SptInstrResult::Advance;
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
        (void)subNameParam(ins, 0, m_data.m_deathSub);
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
    if (target == nullptr || !subNameParam(ins, 1, sub)) {
        return SptInstrResult::Advance;
    }
    target->freeAsyncContexts();
    target->resetScript();
    target->jumpToSub(sub);
    return SptInstrResult::Advance;
}
