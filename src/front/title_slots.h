// The title's sprites by name: the scripts of title.anm that the code starts, the sprite slots
// of TitleInf::m_vms that hold them, the interrupts the scripts answer, and the sub-states the
// screens step through. A sprite of title.anm sits in the slot of its own script's number, so
// one name serves as both; the slots of sprites from other files are named apart.
#pragma once

#include <cstdint>

// title.anm --------------------------------------------------------------------------------------

// The main menu; its rows are the children 3-12, their shadows 13-22.
inline constexpr int32_t kTitleMainMenu = 0;
inline constexpr int32_t kTitleMainRow = 3;
inline constexpr int32_t kTitleMainRowShadow = 13;
// The option menu and the key configuration; their rows' children are numbered in their files.
inline constexpr int32_t kTitleOptionMenu = 1;
inline constexpr int32_t kTitleKeyConfig = 2;
// The backdrop behind every menu, and the logo.
inline constexpr int32_t kTitleBackdrop = 86;
inline constexpr int32_t kTitleLogo = 90;
// The headings of the selects.
inline constexpr int32_t kTitleDifficultyHeading = 93;
inline constexpr int32_t kTitleCharacterHeading = 94;
inline constexpr int32_t kTitleShotTypeHeading = 95;
inline constexpr int32_t kTitleReplayListSprite = 97;
inline constexpr int32_t kTitleRecordsBackdrop = 98;
inline constexpr int32_t kTitleScoreEntrySprite = 100;
inline constexpr int32_t kTitleReplaySaveSprite = 101;
inline constexpr int32_t kTitlePracticeHeading = 102;
// The shade behind the manual.
inline constexpr int32_t kTitleManualShade = 103;
inline constexpr int32_t kTitlePlayerDataHeading = 104;
// The flash of the row chosen: one per difficulty from 106, and the Extra row's.
inline constexpr int32_t kTitleDifficultyFlash = 106;
inline constexpr int32_t kTitleExtraFlash = 110;
// The lists of the selects, the Extra game's apart.
inline constexpr int32_t kTitleDifficultyList = 116;
inline constexpr int32_t kTitleExtraDifficultyList = 117;
inline constexpr int32_t kTitleCharacterList = 130;
inline constexpr int32_t kTitleShotTypeList = 131;
inline constexpr int32_t kTitleExtraCharacterList = 132;
inline constexpr int32_t kTitleExtraShotTypeList = 133;
// The pieces of the character list that fade out with the choice: per character from 121
// and from 124, the two shared ones and the card.
inline constexpr int32_t kTitleCharacterPieceA = 121;
inline constexpr int32_t kTitleCharacterPieceB = 124;
inline constexpr int32_t kTitleCharacterSharedA = 82;
inline constexpr int32_t kTitleCharacterSharedB = 83;
inline constexpr int32_t kTitleCharacterCard = 147;
// The clear marks: per character from 134, per difficulty from 137, per shot type from 142.
inline constexpr int32_t kTitleCharacterMark = 134;
inline constexpr int32_t kTitleDifficultyMark = 137;
inline constexpr int32_t kTitleShotTypeMark = 142;
// The labels of the score entry and the records screen: a character with its shot type from
// 148 (nine), a difficulty from 157 (five); then the records' own sprites, up to 169, of which
// 165-168 are its arrows.
inline constexpr int32_t kTitleCharacterLabel = 148;
inline constexpr int32_t kTitleDifficultyLabel = 157;
inline constexpr int32_t kTitleFirstRecordsSprite = 162;
inline constexpr int32_t kTitleLastRecordsSprite = 169;
inline constexpr int32_t kTitleArrowLeft = 165;
inline constexpr int32_t kTitleArrowRight = 166;
inline constexpr int32_t kTitleArrowUp = 167;
inline constexpr int32_t kTitleArrowDown = 168;
// The player data menu.
inline constexpr int32_t kTitlePlayerDataMenu = 201;
// The achievement list's heading, and its panel: the name, then three lines from 198, each
// shown by kTitleIntPanelShow once its text is in and hidden by kTitleIntPanelHide.
inline constexpr int32_t kTitleTrophyHeading = 105;
inline constexpr int32_t kTitleTrophyPanel = 197;

// Spell practice: the stage list, the card rows of a stage, the character and shot type panel,
// the heading of the card rows and the difficulty labels (Easy to Lunatic from 262, Extra's).
inline constexpr int32_t kTitleSpellStageList = 208;
inline constexpr int32_t kTitleSpellRowList = 209;
inline constexpr int32_t kTitleSpellPanel = 287;
inline constexpr int32_t kTitleSpellRowHeading = 96;
inline constexpr int32_t kTitleSpellLabel = 262;
inline constexpr int32_t kTitleSpellExtraLabel = 266;
inline constexpr int32_t kTitleSpellLastLabel = 268;
// The music room's heading, and its rows: one a track, script 170 + n in slot 307 + n.
inline constexpr int32_t kTitleMusicHeading = 99;
inline constexpr int32_t kTitleMusicRow = 170;
inline constexpr int32_t kTitleSlotMusicRow = 307;

// The interrupts of title.anm. A list's rows answer the marks with the entry's index added.
inline constexpr int32_t kTitleIntRemove = 1;
// The backdrop's colour for the main menu and for the others; a flash or an arrow's blink.
inline constexpr int32_t kTitleIntMenuColour = 2;
inline constexpr int32_t kTitleIntSubmenuColour = 3;
inline constexpr int32_t kTitleIntFlash = 2;
// Every row back to plain, before one is marked; a menu's own sprite shown again.
inline constexpr int32_t kTitleIntUnmark = 3;
inline constexpr int32_t kTitleIntShowAgain = 2;
// The list is left: its rows fade out.
inline constexpr int32_t kTitleIntLeave = 6;
// Entry k marked: reached moving forward, moving back, as the main menu opens, as the shot
// types are shown; entry k left moving forward, moving back.
inline constexpr int32_t kTitleIntMark = 7;
inline constexpr int32_t kTitleIntMarkFromAfter = 13;
inline constexpr int32_t kTitleIntMarkOpening = 17;
inline constexpr int32_t kTitleIntMarkShown = 31;
inline constexpr int32_t kTitleIntLeftForward = 19;
inline constexpr int32_t kTitleIntLeftBack = 25;
// A row dimmed for good; rows above and below the cursor.
inline constexpr int32_t kTitleIntDimmed = 29;
inline constexpr int32_t kTitleIntAbove = 30;
inline constexpr int32_t kTitleIntBelow = 31;
inline constexpr int32_t kTitleIntPanelShow = 4;
inline constexpr int32_t kTitleIntPanelHide = 5;

// title_v.anm: the version line, in a slot of its own.
inline constexpr int32_t kTitleVersionLine = 0;
inline constexpr int32_t kTitleSlotVersion = 335;

// ascii.anm's backing of the text overlay, and the text file's ten spell card history rows.
inline constexpr int32_t kTitleBackingScript = 19;
inline constexpr int32_t kTitleSlotBacking = 290;
inline constexpr int32_t kTitleFirstHistoryRowScript = 3;
inline constexpr int32_t kTitleSlotFirstHistoryRow = 291;

// text.anm's five card rows of spell practice and the music room's eight comment lines.
inline constexpr int32_t kTitleSpellRowTextScript = 192;
inline constexpr int32_t kTitleSlotSpellRowText = 291;
inline constexpr int32_t kTitleMusicLineScript = 19;
inline constexpr int32_t kTitleSlotMusicLine = 327;

// Sub-states ------------------------------------------------------------------------------------

// The steps most screens take: their sprites made, coming in, taking input, an entry chosen,
// and leaving (back, or where the screen has one way out, to what was chosen). The replay
// select and the records screen add or reuse a step of their own.
enum TitleSubState : int32_t {
    TITLE_SUB_ENTER = 0,
    TITLE_SUB_OPENING = 1,
    TITLE_SUB_CHOOSING = 2,
    TITLE_SUB_CHOSEN = 3,
    TITLE_SUB_LEAVING = 4,
};
