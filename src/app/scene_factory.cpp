/*
 * Forwards the scene switch's requests to the real title, game scene and ending, and holds the
 * pointer that decides which set is in use. That pointer is never null: it starts at the game's
 * own set, and passing null puts that set back.
 */
#include "app/scene_factory.h"

#include "front/ending.h"
#include "front/title.h"
#include "game/scene/game_scene.h"

namespace {

SceneFactory g_gameScenes;
SceneFactory* g_scenes = &g_gameScenes;

} // namespace

void SceneFactory::createTitle() {
    (void)::createTitle();
}

void SceneFactory::destroyTitle() {
    ::destroyTitle();
}

void SceneFactory::setTitleEntryReason(int32_t reason) {
    g_titleEntryReason = reason;
}

bool SceneFactory::gameSceneExists() {
    return g_gameScene != nullptr;
}

int32_t SceneFactory::gameSceneIsReplay() {
    return g_gameScene != nullptr ? g_gameScene->m_isReplay : 0;
}

void SceneFactory::createGameScene(int32_t isReplay) {
    (void)GameSceneInf::create(isReplay);
}

void SceneFactory::destroyGameScene() {
    GameSceneInf::destroy();
}

void SceneFactory::restartAtStartStage() {
    ::restartAtStartStage();
}

bool SceneFactory::createEnding() {
    // The switch learns only whether an ending was made, not the ending itself.
    return ::createEnding() != nullptr;
}

void SceneFactory::deleteEnding() {
    ::deleteEnding();
}

SceneFactory& sceneFactory() {
    return *g_scenes;
}

void setSceneFactoryForTest(SceneFactory* factory) {
    g_scenes = factory != nullptr ? factory : &g_gameScenes;
}
