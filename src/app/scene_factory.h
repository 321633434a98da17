// The scenes the scene switch makes and destroys: the title, the game scene and the ending.
// The switch reaches them through this one small seam, so that its tests can follow the order
// of its calls with scenes of their own; the game's own set calls the real ones.
#pragma once

#include <cstdint>

class SceneFactory {
public:
    virtual ~SceneFactory() = default;

    virtual void createTitle();
    virtual void destroyTitle();
    // Why the title is entered next (3: from the title menu after a game or the ending).
    virtual void setTitleEntryReason(int32_t reason);

    [[nodiscard]] virtual bool gameSceneExists();
    // m_isReplay of the game scene, 0 while there is none.
    [[nodiscard]] virtual int32_t gameSceneIsReplay();
    // isReplay 0: live play, 1: replay playback.
    virtual void createGameScene(int32_t isReplay);
    // Tears down and frees the game scene, when there is one (it saves the score file).
    virtual void destroyGameScene();
    // The run's stage back at its start stage (the retries).
    virtual void restartAtStartStage();

    // False when no ending can be made.
    [[nodiscard]] virtual bool createEnding();
    virtual void deleteEnding();
};

// The set the scene switch uses: the game's own, or the one a test put in its place.
[[nodiscard]] SceneFactory& sceneFactory();
// Tests: scenes of their own; null puts the game's own back.
void setSceneFactoryForTest(SceneFactory* factory);
