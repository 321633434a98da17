/*
 * Moves a menu cursor over a list in which items can be disabled, saves and restores it for nested
 * menus, and steps through a grid of cells. Moving and setting both pass over disabled items, and
 * the disabled list holds for the current menu only: push and pop empty it, so it must be filled
 * again afterwards.
 */
#include "core/input/menu_cursor.h"

#include <algorithm>

namespace {

bool isDisabled(const MenuCursorInf* menu, int64_t n) {
    return std::find(menu->m_disabled, menu->m_disabled + menu->m_disabledCount, n) !=
           menu->m_disabled + menu->m_disabledCount;
}

// A position past either end wraps by the item count (any step size) or stops at the end.
int32_t placeInRange(const MenuCursorInf* menu, int64_t n) {
    // 64-bit positions keep cursor plus step from overflowing. With 5 items and wrap, 6 becomes 1
    // and -7 becomes 3.
    int64_t count = menu->m_count;
    if (n >= count) {
        return static_cast<int32_t>(menu->m_wrap ? n % count : count - 1);
    }
    if (n < 0) {
        return static_cast<int32_t>(menu->m_wrap ? (n % count + count) % count : 0);
    }
    return static_cast<int32_t>(n);
}

} // namespace

void pushMenuCursor(MenuCursorInf* menu) {
    // A full stack keeps the newest save on top rather than losing it on the next pop.
    int32_t slot = std::clamp(menu->m_depth, 0, MenuCursorInf::kStackSize - 1);
    menu->m_savedCursors[slot] = menu->m_cursor;
    menu->m_savedCounts[slot] = menu->m_count;
    menu->m_depth = slot + 1;
    menu->m_disabledCount = 0;
}

void popMenuCursor(MenuCursorInf* menu) {
    menu->m_depth = std::min(menu->m_depth, MenuCursorInf::kStackSize) - 1;
    // Popping an empty stack puts the cursor at 0 and keeps the count.
    if (menu->m_depth < 0) {
        menu->m_depth = 0;
        menu->m_cursor = 0;
    } else {
        menu->m_cursor = menu->m_savedCursors[menu->m_depth];
        menu->m_count = menu->m_savedCounts[menu->m_depth];
    }
    menu->m_disabledCount = 0;
}

void moveMenuCursor(MenuCursorInf* menu, int32_t step) {
    if (menu->m_count <= 0) {
        return;
    }
    // At most one try per item: past that every reachable item is disabled.
    int64_t n = menu->m_cursor;
    for (int32_t tries = 0; tries < menu->m_count; ++tries) {
        n = placeInRange(menu, n + step);
        if (!isDisabled(menu, n)) {
            menu->m_cursor = static_cast<int32_t>(n);
            return;
        }
    }
}

void setMenuCursor(MenuCursorInf* menu, int32_t n) {
    if (menu->m_count <= 0) {
        menu->m_cursor = n;
        return;
    }
    // The search goes upward and wraps whatever m_wrap says; with all items disabled the clamped
    // position stays.
    int32_t first = std::clamp(n, 0, menu->m_count - 1);
    menu->m_cursor = first;
    for (int32_t i = 0; i < menu->m_count; ++i) {
        int32_t candidate = (first + i) % menu->m_count;
        if (!isDisabled(menu, candidate)) {
            menu->m_cursor = candidate;
            return;
        }
    }
}

void disableMenuItem(MenuCursorInf* menu, int32_t n) {
    if (menu->m_disabledCount < MenuCursorInf::kMaxDisabled) {
        menu->m_disabled[menu->m_disabledCount++] = n;
    }
    // Moves the cursor off the item if it was standing on it.
    setMenuCursor(menu, menu->m_cursor);
}

int32_t stepGridCell(int32_t cell, int32_t dx, int32_t dy, int32_t columns, int32_t cells) {
    int32_t n = cell + dy * columns;
    // Sideways steps wrap within the row, vertical ones over all cells: with 4 columns and 12
    // cells, right from 3 gives 0 and down from 9 gives 1.
    if (dx < 0) {
        n += n % columns == 0 ? columns - 1 : -1;
    } else if (dx > 0) {
        n += n % columns == columns - 1 ? 1 - columns : 1;
    }
    return ((n % cells) + cells) % cells;
}
