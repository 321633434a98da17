// The frame in one list: every calculation and drawing task's priority, in the order a frame
// runs them. Each tick runs the calculation list from the top, each drawn frame the drawing
// list; lower runs first, and of two entries at one priority the one added later runs first.
// Every task of the game takes its priority from here and from nowhere else.
#pragma once

#include <cstdint>

// One line a task, aligned so that the order reads down the page.
// clang-format off
// Calculation list.
inline constexpr int32_t kCalcSystem = 1;                // system tick: sound, input, scene switch
inline constexpr int32_t kCalcLoadingScreen = 4;         // loading screen
inline constexpr int32_t kCalcAscii = 5;                 // text overlay: ages its strings
inline constexpr int32_t kCalcTitle = 7;                 // title
inline constexpr int32_t kCalcUiSprites = 10;            // sprites of the UI list
inline constexpr int32_t kCalcPauseMenu = 11;            // pause menu
inline constexpr int32_t kCalcHelp = 12;                 // help pages
inline constexpr int32_t kCalcTrophyNotice = 14;         // achievement notice
// While paused the game scene returns Stop: only the tasks above run.
inline constexpr int32_t kCalcGameScene = 16;            // game scene
inline constexpr int32_t kCalcReplay = 17;               // replay: records or plays a frame's input
inline constexpr int32_t kCalcStage = 18;                // stage background
inline constexpr int32_t kCalcFade = 20;                 // every fade and shake
inline constexpr int32_t kCalcPopup = 21;                // score popups
inline constexpr int32_t kCalcPlayer = 23;               // player
inline constexpr int32_t kCalcBomb = 25;                 // bomb
inline constexpr int32_t kCalcEnemies = 27;              // enemies
inline constexpr int32_t kCalcLasers = 28;               // lasers
inline constexpr int32_t kCalcBullets = 29;              // bullets
inline constexpr int32_t kCalcItems = 30;                // items
inline constexpr int32_t kCalcSpirits = 31;              // tokens
inline constexpr int32_t kCalcSpellCard = 32;            // spell card
inline constexpr int32_t kCalcEffects = 33;              // effects
inline constexpr int32_t kCalcFront = 34;                // in-game display
inline constexpr int32_t kCalcWorldSprites = 35;         // sprites of the world list
inline constexpr int32_t kCalcReplayFastForward = 36;    // replay fast-forward
inline constexpr int32_t kCalcEnding = 37;               // ending

// Drawing list. The passes move the picture from surface A to B and back and on to the back
// buffer; "layer N" is the sprite manager's task for sprite layer N. A fade is always added
// after the layers' tasks, so it runs before the layer of its own priority.
inline constexpr int32_t kDrawPassClear = 1;             // clears the back buffer and surface A
inline constexpr int32_t kDrawGameScene = 2;             // game scene (draws nothing)
inline constexpr int32_t kDrawStageBack = 3;             // stage background, back
inline constexpr int32_t kDrawLayer0 = 5;
inline constexpr int32_t kDrawStageFront = 6;            // stage background, front
inline constexpr int32_t kDrawLayer1 = 7;
inline constexpr int32_t kDrawLayer2 = 9;
inline constexpr int32_t kDrawViewportFade = 10;         // a stage's fade-in, the stage switch fade
inline constexpr int32_t kDrawLayer3 = 10;
inline constexpr int32_t kDrawLayer4 = 11;
inline constexpr int32_t kDrawSpellCard = 12;            // spell card
inline constexpr int32_t kDrawLayer5 = 13;
inline constexpr int32_t kDrawPassToSurfaceB = 14;       // to surface B
inline constexpr int32_t kDrawPassBlitA = 15;            // composite 0
inline constexpr int32_t kDrawLayer6 = 16;
inline constexpr int32_t kDrawLayer7 = 18;
inline constexpr int32_t kDrawItemsQuiet = 19;           // items, quiet pass (draws nothing)
inline constexpr int32_t kDrawLayer8 = 20;
inline constexpr int32_t kDrawLayer9 = 21;
inline constexpr int32_t kDrawLayer10 = 22;
inline constexpr int32_t kDrawEnemies = 23;              // enemies
inline constexpr int32_t kDrawLayer11 = 24;
inline constexpr int32_t kDrawPassToSurfaceA = 25;       // to surface A
inline constexpr int32_t kDrawPassBlitB = 26;            // composite 1
inline constexpr int32_t kDrawLayer12 = 27;
inline constexpr int32_t kDrawLayer13 = 28;
inline constexpr int32_t kDrawPlayer = 29;               // player
inline constexpr int32_t kDrawLayer14 = 31;
inline constexpr int32_t kDrawLayer15 = 32;
inline constexpr int32_t kDrawItems = 33;                // items
inline constexpr int32_t kDrawSpirits = 34;              // tokens
inline constexpr int32_t kDrawLayer16 = 35;
inline constexpr int32_t kDrawLasers = 36;               // lasers
inline constexpr int32_t kDrawLayer17 = 37;
inline constexpr int32_t kDrawBullets = 38;              // bullets
inline constexpr int32_t kDrawEffects = 39;              // effects
inline constexpr int32_t kDrawLayer18 = 40;
inline constexpr int32_t kDrawBomb = 41;                 // bomb
inline constexpr int32_t kDrawLayer19 = 43;
inline constexpr int32_t kDrawPassToSurfaceB2 = 44;      // to surface B over camera 1
inline constexpr int32_t kDrawPassBlitC = 45;            // composite 2
inline constexpr int32_t kDrawLayer20 = 46;
inline constexpr int32_t kDrawLayer21 = 47;
inline constexpr int32_t kDrawPopup = 48;                // score popups
inline constexpr int32_t kDrawFrontText = 49;            // in-game display text
inline constexpr int32_t kDrawDemoFade = 52;             // the demo's closing fade
inline constexpr int32_t kDrawFrontIdle = 52;            // in-game display, idle (draws nothing)
inline constexpr int32_t kDrawLayer22 = 53;
inline constexpr int32_t kDrawAsciiPlayfield = 54;       // text overlay in the playfield
inline constexpr int32_t kDrawLayer23 = 55;
inline constexpr int32_t kDrawLayer36 = 56;
inline constexpr int32_t kDrawPassToBackBuffer = 57;     // to the back buffer
inline constexpr int32_t kDrawPassBlitFinal = 58;        // composite 3
inline constexpr int32_t kDrawLayer24 = 59;
inline constexpr int32_t kDrawLayer25 = 60;
inline constexpr int32_t kDrawLayer37 = 61;
inline constexpr int32_t kDrawLayer26 = 62;
inline constexpr int32_t kDrawLayer27 = 63;
inline constexpr int32_t kDrawLayer38 = 64;
inline constexpr int32_t kDrawLayer28 = 65;
inline constexpr int32_t kDrawLayer39 = 66;
inline constexpr int32_t kDrawAsciiPlayfieldCamera = 67; // text overlay in the playfield camera
inline constexpr int32_t kDrawEnding = 68;               // ending
inline constexpr int32_t kDrawLoadingScreen = 69;        // loading screen
inline constexpr int32_t kDrawTitle = 70;                // title
inline constexpr int32_t kDrawReplayFps = 72;            // replay frame rate
inline constexpr int32_t kDrawHelp = 73;                 // help pages
inline constexpr int32_t kDrawTrophyNotice = 74;         // achievement notice
inline constexpr int32_t kDrawPauseMenu = 75;            // pause menu
inline constexpr int32_t kDrawFps = 76;                  // frame rate
inline constexpr int32_t kDrawLayer29 = 78;
inline constexpr int32_t kDrawLayer40 = 79;
inline constexpr int32_t kDrawLayer30 = 80;
inline constexpr int32_t kDrawLayer41 = 81;
inline constexpr int32_t kDrawAsciiCurrentCamera = 82;   // text overlay with the current camera
inline constexpr int32_t kDrawEndFade = 83;              // the fade after the last stage is cleared
inline constexpr int32_t kDrawLayer31 = 83;
inline constexpr int32_t kDrawLayer42 = 84;
inline constexpr int32_t kDrawScreenFade = 85;           // the title's cover and the ending's fades
inline constexpr int32_t kDrawPassEnd = 86;              // end of the frame
// clang-format on
