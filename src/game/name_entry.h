// The name typed on a grid of 91 cells, 13 to a row: the pause menu's score and replay names
// and the title's name entries after a cleared game edit it alike.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>

inline constexpr int32_t kNameGridColumns = 13;
inline constexpr int32_t kNameGridCells = 91;
inline constexpr int32_t kNameCellBlank = 88;
inline constexpr int32_t kNameCellDelete = 89;
inline constexpr int32_t kNameCellEnd = 90;
inline constexpr int32_t kNameLength = 8;
// The characters of cells 0-87 of the name grid.
inline constexpr char kNameGridChars[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+-=.,!?@:;[]()_/{}|~^#$%&*";
static_assert(sizeof kNameGridChars - 1 == kNameCellBlank);

// The name grid's cursor after one step: dx -1/+1 wraps within the row, dy -1/+1 moves by a
// row over all 91 cells.
[[nodiscard]] int32_t stepNameCell(int32_t cell, int32_t dx, int32_t dy);

// The last name entered (blank without a score file), its length without the trailing blanks,
// and the cell to start on: the end cell when the name is not blank, else the first.
void offerLastName(char (&name)[kNameLength + 1], int32_t* length, int32_t* cell);

enum class NameCellChoice { Typed, Deleted, Nothing, End };

// Confirm on the cell: a character or the blank is added (the eighth replaced once the name is
// full; filling it moves the cursor onto the end cell), delete takes the last character off;
// the end cell is left to the caller.
[[nodiscard]] NameCellChoice chooseNameCell(char (&name)[kNameLength + 1], int32_t* length,
                                            int32_t* cell);
// Takes the last character off; false when the name is empty.
[[nodiscard]] bool deleteNameChar(char (&name)[kNameLength + 1], int32_t* length);

// The overlay character that draws a grid cell (the blank, delete and end marks for the last
// three).
[[nodiscard]] int32_t nameCellGlyph(int32_t cell);

// A fixed 8-character name field of a file, cut at its first NUL.
void copyNameField(const char* field, char (&out)[kNameLength + 1]);

// The shown name of a character and shot type ("Tavix W"), or "-------" when a file holds
// either out of range.
[[nodiscard]] const char* shotSlotName(int32_t character, int32_t shotType);

// A time of a file in local time; false when it cannot be shown.
[[nodiscard]] bool toLocalTime(int64_t seconds, std::tm* local);

// An entry of a table, or the placeholder when a file holds an index past it.
template <size_t N>
[[nodiscard]] const char* tableName(const char* const (&table)[N], int64_t index,
                                    const char* placeholder) {
    return index >= 0 && index < static_cast<int64_t>(N) ? table[index] : placeholder;
}
