// Call sites never test a slot of a table of functions: one left without a default would crash
// its first caller.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>

template <typename Table>
void expectEverySlotHoldsAFunction(const Table& table, const char* name) {
    using Slot = void (*)();
    static_assert(sizeof(Table) % sizeof(Slot) == 0);
    Slot slots[sizeof(Table) / sizeof(Slot)];
    std::memcpy(slots, &table, sizeof slots);
    for (size_t i = 0; i < std::size(slots); ++i) {
        EXPECT_NE(slots[i], nullptr) << name << " slot " << i;
    }
}
