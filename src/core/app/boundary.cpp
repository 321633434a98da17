#include "core/app/boundary.h"

#include <mutex>
#include <set>
#include <string>

#include "core/app/window.h"
#include "core/log/log.h"

namespace {

std::mutex g_absentMutex;
std::set<std::string> g_absentNoted;

constexpr const char* kSpriteRenderer = "the sprite renderer";
constexpr const char* kSpriteManager = "the sprite manager";
constexpr const char* kAnimationFiles = "animation files";
constexpr const char* kRenderTextures = "the render-target textures";
constexpr const char* kTextOverlay = "the text overlay";
constexpr const char* kEffectManager = "the effect manager";
constexpr const char* kScreenCopies = "the screen-copy queue";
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

// Without the renderer's cache the device takes the state itself.
void blendOpAddOnDevice() {
    logNotBuiltYet(kSpriteRenderer);
    if (g_d3dDevice != nullptr) {
        g_d3dDevice->states().blendOp = gfx::BlendOp::Add;
    }
}

void alphaTestOnDevice(bool on) {
    logNotBuiltYet(kSpriteRenderer);
    if (g_d3dDevice != nullptr) {
        g_d3dDevice->states().alphaTest = on;
    }
}

constexpr AnmBoundaryInf kAbsentAnm = {
    .drawColourStrip = [](const ColourVertexInf*, uint32_t) { logNotBuiltYet(kSpriteRenderer); },
    .setBlendOpAdd = blendOpAddOnDevice,
    .setAlphaTest = alphaTestOnDevice,
    .setScreenOffset = [](Vec2) { logNotBuiltYet(kSpriteRenderer); },
    .drawVm = [](AnmVmInf*) { logNotBuiltYet(kSpriteRenderer); },
    .drawLayer = [](int32_t) { logNotBuiltYet(kSpriteRenderer); },
    .setTransforms = [](const gfx::Matrix&,
                        const gfx::Matrix&) { logNotBuiltYet(kSpriteRenderer); },
    .buildQuadTemplates = [] { logNotBuiltYet(kSpriteRenderer); },
    .releaseVertexBuffer = [] { logNotBuiltYet(kSpriteRenderer); },
    .flushSpriteBatch = [] { logNotBuiltYet(kSpriteRenderer); },
    .resetSpriteBatch = [] { logNotBuiltYet(kSpriteRenderer); },
    .markSpriteStatesUnknown = [] { logNotBuiltYet(kSpriteRenderer); },

    .createSpriteManager = [] { logNotBuiltYet(kSpriteManager); },
    .destroySpriteManager = [] { logNotBuiltYet(kSpriteManager); },
    .newBlankVm = []() -> AnmVmInf* {
        logNotBuiltYet(kSpriteManager);
        return nullptr;
    },
    .deleteVm = [](AnmVmInf*) { logNotBuiltYet(kSpriteManager); },
    .startVmScript =
        [](AnmVmInf*, int32_t, int32_t) {
            logNotBuiltYet(kSpriteManager);
            return false;
        },
    .setVmColour1 = [](AnmVmInf*, uint32_t) { logNotBuiltYet(kSpriteManager); },
    .clearVmPointFilter = [](AnmVmInf*) { logNotBuiltYet(kSpriteManager); },
    .createSprite = [](int32_t, int32_t) -> uint32_t {
        logNotBuiltYet(kSpriteManager);
        return 0;
    },
    .deleteSprite = [](uint32_t) { logNotBuiltYet(kSpriteManager); },
    .screenCopyRequest =
        [](int32_t, ScreenCopyInf*) {
            logNotBuiltYet(kScreenCopies);
            return false;
        },
    .freeScreenCopyRequest = [](int32_t) { logNotBuiltYet(kScreenCopies); },

    .preloadAnim =
        [](int32_t, const char*) {
            logNotBuiltYet(kAnimationFiles);
            return true;
        },
    .unloadAnim = [](int32_t) { logNotBuiltYet(kAnimationFiles); },
    .stepAnmSlots =
        [] {
            logNotBuiltYet(kAnimationFiles);
            return true;
        },
    .slotTexture = [](int32_t, int32_t) -> gfx::Texture* {
        logNotBuiltYet(kRenderTextures);
        return nullptr;
    },
    .releaseRenderTextures = [] { logNotBuiltYet(kRenderTextures); },
    .restoreRenderTextures = [](gfx::Device*, uint32_t) { logNotBuiltYet(kRenderTextures); },

    .createAscii =
        [] {
            logNotBuiltYet(kTextOverlay);
            return true;
        },
    .destroyAscii = [] { logNotBuiltYet(kTextOverlay); },
    .asciiExists =
        [] {
            logNotBuiltYet(kTextOverlay);
            return true;
        },
    .enableAsciiTasks = [] { logNotBuiltYet(kTextOverlay); },
    .showLoadingIcon = [](Vec3) { logNotBuiltYet(kTextOverlay); },
    .printAsciiFont1 = [](Vec3, uint32_t, const char*) { logNotBuiltYet(kTextOverlay); },

    .createEffectManager =
        [] {
            logNotBuiltYet(kEffectManager);
            return true;
        },
    .destroyEffectManager = [] { logNotBuiltYet(kEffectManager); },
};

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

constinit AnmBoundaryInf g_anmBoundary = kAbsentAnm;
constinit GameBoundaryInf g_gameBoundary = kAbsentGame;

AnmBoundaryInf absentAnmBoundary() {
    return kAbsentAnm;
}

GameBoundaryInf absentGameBoundary() {
    return kAbsentGame;
}

void logNotBuiltYet(const char* what) {
    std::lock_guard<std::mutex> guard(g_absentMutex);
    if (g_absentNoted.insert(what).second) {
        logPrintf(&g_log, "info : %s is not built yet\r\n", what);
    }
}

uint32_t currentGameSceneFlags() {
    uint32_t flags = 0;
    (void)g_gameBoundary.gameSceneFlags(&flags);
    return flags;
}

void resetBoundaryForTest() {
    g_anmBoundary = kAbsentAnm;
    g_gameBoundary = kAbsentGame;
    std::lock_guard<std::mutex> guard(g_absentMutex);
    g_absentNoted.clear();
}
