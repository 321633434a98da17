// Set-up of the stage and effect tests: the sprite fixture, a headless device, the cameras of
// a 640x480 screen, and stage files assembled from their text form.
#pragma once

#include "anm/fade.h"
#include "anm/stage.h"
#include "anm_fixture.h"
#include "app/app.h"
#include "app/system_tasks.h"
#include "core/draw/camera.h"
#include "datakit/std_writer.h"
#include "platform/gfx/headless.h"

// A stage .anm: script 0 a fogged 3D quad, script 1 a 2D sprite, script 2 ends at once.
inline const char* kStageAnm = R"(
  script
    0 renderType 8
    0 sprite 0
    1000 end
  script
    0 sprite 1
    1000 end
  script
    0 sprite 0
    1 end
)";

class StageTest : public AnmTest {
protected:
    void SetUp() override {
        AnmTest::SetUp();
        resetStageForTest();
        resetFadeForTest();
        g_d3dDevice = std::make_unique<gfx::HeadlessDevice>(gfx::PresentParams{});
        setScreenScale(1.0f);
        g_playfieldClearColour = 0;
    }
    void TearDown() override {
        m_stages.clear();
        resetStageForTest();
        g_d3dDevice.reset();
        AnmTest::TearDown();
    }

    // The screen, the cameras and the playfield origin as start-up and the first drawing
    // stage leave them.
    static void setScreenScale(float scale) {
        g_window.g_screenScale = scale;
        g_window.g_screenSize.width = static_cast<int32_t>(640 * scale);
        g_window.g_screenSize.height = static_cast<int32_t>(480 * scale);
        initCameras();
        g_playfieldOrigin = {static_cast<float>(g_window.g_screenSize.width) / 2.0f,
                             static_cast<float>((g_window.g_screenSize.height - 448) / 2)};
    }

    void putStage(const std::string& name, const std::string& text) {
        std::vector<uint8_t> bytes;
        std::string error;
        ASSERT_TRUE(datakit::assembleStd(text, &bytes, &error)) << error;
        put(name, std::move(bytes));
    }

    // A stage whose .anm is already in its slot (so the load does not wait for the main
    // thread), started as the game scene starts it.
    StageInf* makeStage(const std::string& script, int32_t stageNumber = 1,
                        const std::string& objects = kObjects) {
        loadScripts(kStageAnm, ANM_SLOT_STAGE_A + (stageNumber & 1));
        putStage("test.std", "anm \"t.anm\"\n" + objects + script);
        StagePtr owned = createStage("test.std", stageNumber);
        StageInf* s = owned.get();
        if (s != nullptr) {
            m_stages.push_back(std::move(owned));
            startStage(s);
        }
        return s;
    }

    static void frames(StageInf* s, int n) {
        for (int i = 0; i < n; ++i) {
            updateStage(s);
        }
    }

    static constexpr const char* kObjects =
        "object 0  0 0 0  256 256 16\nquad 0  0 0 0  256 256\n"
        "object 9  0 0 0  64 64 64\nquad 1  0 0 0\nquad 2  0 0 0\n"
        "instance 0  0 0 0\ninstance 1  0 600 0\n";

    std::vector<StagePtr> m_stages;
};
