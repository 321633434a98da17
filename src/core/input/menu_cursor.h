// The selection of a menu: a cursor over a number of items, some of which may be disabled,
// with a small stack so that a submenu can give the parent's cursor back.
#pragma once

#include <cstdint>

struct MenuCursorInf {
    static constexpr int32_t kStackSize = 16;
    static constexpr int32_t kMaxDisabled = 16;

    int32_t m_cursor = 0;
    int32_t m_count = 0;
    int32_t m_savedCursors[kStackSize] = {};
    int32_t m_savedCounts[kStackSize] = {};
    int32_t m_depth = 0;
    int32_t m_disabled[kMaxDisabled] = {};
    int32_t m_wrap = 0;
    int32_t m_disabledCount = 0;
};

void pushMenuCursor(MenuCursorInf* menu);
void popMenuCursor(MenuCursorInf* menu);
// Steps over disabled items; when every item it can reach is disabled the cursor stays.
void moveMenuCursor(MenuCursorInf* menu, int32_t step);
void setMenuCursor(MenuCursorInf* menu, int32_t n);
void disableMenuItem(MenuCursorInf* menu, int32_t n);
// A cell of a grid of rows `columns` wide that wraps over `cells`: dx and dy step by one cell;
// left of a row's first cell is its last, right of its last its first.
[[nodiscard]] int32_t stepGridCell(int32_t cell, int32_t dx, int32_t dy, int32_t columns,
                                   int32_t cells);
