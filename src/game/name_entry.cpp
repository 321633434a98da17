/*
 * Edits a name of fixed length, padded with blanks, through a cursor on the character grid, and
 * turns raw score and replay values into text fit to show. The caller owns the buffer, the length
 * and the cell and hands them to each call, so no editing state is kept here. An entry starts with
 * offerLastName, which fills all three; chooseNameCell and deleteNameChar then rely on them
 * agreeing.
 */
#include "game/name_entry.h"

#include <cstring>

#include "core/input/menu_cursor.h"
#include "game/scorefile.h"

namespace {

constexpr int32_t kGlyphBlank = 129;
constexpr int32_t kGlyphDelete = 127;
constexpr int32_t kGlyphEnd = 128;

constexpr const char* kShotSlotNames[9] = {"Tavix W", "Tavix O", "Tavix E", "KoldreW", "KoldreO",
                                           "KoldreE", "Senvo W", "Senvo O", "Senvo E"};

} // namespace

int32_t nameCellGlyph(int32_t cell) {
    if (cell >= 0 && cell < kNameCellBlank) {
        return static_cast<unsigned char>(kNameGridChars[cell]);
    }
    return cell == kNameCellBlank    ? kGlyphBlank
           : cell == kNameCellDelete ? kGlyphDelete
                                     : kGlyphEnd;
}

void copyNameField(const char* field, char (&out)[kNameLength + 1]) {
    const size_t n = strnlen(field, kNameLength);
    std::memcpy(out, field, n);
    out[n] = 0;
}

const char* shotSlotName(int32_t character, int32_t shotType) {
    if (character < 0 || character >= 3 || shotType < 0 || shotType >= 3) {
        return "-------";
    }
    // Three shot types to a character: character 1 with shot type 2 gives index 5, "KoldreE".
    return kShotSlotNames[character * 3 + shotType];
}

bool toLocalTime(int64_t seconds, std::tm* local) {
    const auto t = static_cast<time_t>(seconds);
    return localtime_r(&t, local) != nullptr;
}

int32_t stepNameCell(int32_t cell, int32_t dx, int32_t dy) {
    return stepGridCell(cell, dx, dy, kNameGridColumns, kNameGridCells);
}

void offerLastName(char (&name)[kNameLength + 1], int32_t* length, int32_t* cell) {
    std::memset(name, ' ', kNameLength);
    name[kNameLength] = 0;
    if (g_scoreFile != nullptr) {
        const char* last = g_scoreFile->m_stats.m_lastName;
        // The copy stops at the first NUL, so a shorter stored name keeps the blanks just written
        // behind it.
        std::memcpy(name, last, strnlen(last, kNameLength));
    }
    *length = kNameLength;
    // Only trailing blanks are dropped: "A B" followed by five blanks has length 3.
    while (*length > 0 && name[*length - 1] == ' ') {
        --*length;
    }
    *cell = *length > 0 ? kNameCellEnd : 0;
}

bool deleteNameChar(char (&name)[kNameLength + 1], int32_t* length) {
    if (*length <= 0) {
        return false;
    }
    name[--*length] = ' ';
    return true;
}

NameCellChoice chooseNameCell(char (&name)[kNameLength + 1], int32_t* length, int32_t* cell) {
    if (*cell == kNameCellEnd) {
        return NameCellChoice::End;
    }
    if (*cell == kNameCellDelete) {
        return deleteNameChar(name, length) ? NameCellChoice::Deleted : NameCellChoice::Nothing;
    }
    if (*cell < 0 || *cell > kNameCellBlank) {
        return NameCellChoice::Nothing;
    }
    const char c = *cell == kNameCellBlank ? ' ' : kNameGridChars[*cell];
    if (*length < kNameLength) {
        name[(*length)++] = c;
        if (*length == kNameLength) {
            *cell = kNameCellEnd;
        }
    } else {
        // A full name keeps its length and changes only its last character: "ABCDEFGH" with Z
        // chosen becomes "ABCDEFGZ".
        name[kNameLength - 1] = c;
    }
    return NameCellChoice::Typed;
}
