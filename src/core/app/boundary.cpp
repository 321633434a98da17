/*
 * Supplies the table of upward calls as it stands before a layer installs its own functions: each
 * default logs the name of what is absent and, where a result is due, answers false or 0. The
 * constant table is the one source for start-up, for the copy handed to callers and for the test
 * reset. Calls go through the mutable g_gameBoundary, so writing a slot there redirects later
 * calls and leaves the defaults as they are.
 */
#include "core/app/boundary.h"

#include "core/log/not_built.h"

namespace {

constexpr const char* kTitle = "the title";
constexpr const char* kGameScene = "the game scene";
constexpr const char* kSpellCards = "the spell card";
constexpr const char* kInGameDisplay = "the in-game display";
constexpr const char* kEnding = "the ending";
constexpr const char* kReplays = "the replay";
constexpr const char* kHelp = "the help screen";
constexpr const char* kTokenManager = "the token manager";
constexpr const char* kScoreFile = "the score file";
constexpr const char* kAchievements = "the achievement record";
constexpr const char* kFrontLoaders = "the loader threads of the title and the ending";

// The designators must keep the order of the struct's fields. A slot left out would be null, and
// call sites do not check, so a new field needs a default here.
constexpr GameBoundaryInf kAbsentGame = {
    .createTitle =
        [] {
            logNotBuiltYet(kTitle);
            return false;
        },
    .destroyTitle = [] { logNotBuiltYet(kTitle); },
    .setTitleEntryReason = [](int32_t) { logNotBuiltYet(kTitle); },

    .gameSceneExists =
        [] {
            logNotBuiltYet(kGameScene);
            return false;
        },
    .gameSceneIsReplay = []() -> int32_t {
        logNotBuiltYet(kGameScene);
        return 0;
    },
    .createGameScene =
        [](int32_t) {
            logNotBuiltYet(kGameScene);
            return false;
        },
    .destroyGameScene = [] { logNotBuiltYet(kGameScene); },
    .restartAtStartStage = [] { logNotBuiltYet(kGameScene); },
    .gameSceneFlags =
        [](uint32_t* flags) {
            // The word is written even on the false path, because currentGameSceneFlags drops the
            // result.
            logNotBuiltYet(kGameScene);
            *flags = 0;
            return false;
        },
    .clearGameSceneFlags = [](uint32_t) { logNotBuiltYet(kGameScene); },
    .spellCardRealTime = [] { logNotBuiltYet(kSpellCards); },
    .refreshBombIcons = [] { logNotBuiltYet(kInGameDisplay); },
    .showBanner = [](int32_t) { logNotBuiltYet(kInGameDisplay); },

    .createEnding =
        [] {
            logNotBuiltYet(kEnding);
            return false;
        },
    .deleteEnding = [] { logNotBuiltYet(kEnding); },
    .releaseReplay = [] { logNotBuiltYet(kReplays); },
    .isReplayPlayback =
        [] {
            logNotBuiltYet(kReplays);
            return false;
        },
    .destroyHelp = [] { logNotBuiltYet(kHelp); },
    .destroyTokenManager = [] { logNotBuiltYet(kTokenManager); },

    .loadScoreFile = [] { logNotBuiltYet(kScoreFile); },
    .saveAndFreeScoreFile = [] { logNotBuiltYet(kScoreFile); },
    .loadTrophies =
        [] {
            logNotBuiltYet(kAchievements);
            return false;
        },
    .destroyTrophyNotice = [] { logNotBuiltYet(kAchievements); },
    .frontLoaderRunning =
        [] {
            logNotBuiltYet(kFrontLoaders);
            return false;
        },
};

} // namespace

// Initialised at compile time, so the slots are already filled when other files' static
// initialisers run.
constinit GameBoundaryInf g_gameBoundary = kAbsentGame;

GameBoundaryInf absentGameBoundary() {
    return kAbsentGame;
}

// A 0 does not tell a missing scene from one with no bits set; the slot's own return value does.
uint32_t currentGameSceneFlags() {
    uint32_t flags = 0;
    (void)g_gameBoundary.gameSceneFlags(&flags);
    return flags;
}

void resetBoundaryForTest() {
    g_gameBoundary = kAbsentGame;
    resetNotBuiltYetForTest();
}
