// The bullet tests: a sprite manager with a small bullet.anm assembled in code, the bullet and
// item managers made on it with real task lists, a bare player at (0, 400) and the scene flags
// the tests set.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "anm/anm_file.h"
#include "anm/anm_manager.h"
#include "anm_slot_load.h"
#include "app/frame_loop.h"
#include "bare_player.h"
#include "core/app/tasks.h"
#include "core/files/file.h"
#include "core/log/log.h"
#include "core/maths/rng.h"
#include "core/maths/timer.h"
#include "core/sound/sound.h"
#include "datakit/anm_asm.h"
#include "game/bare_game.h"
#include "game/bullet/bullet_manager.h"
#include "game/gamestate.h"
#include "game/item/item_manager.h"
#include "game/player/player.h"
#include "game/scene/game_scene.h"
#include "item_pool.h"
#include "map_archive.h"

namespace bullettest {

// Every image is 16 x 16. Type scripts: image 0 shown, interrupt 2 shows, 7 and 8 play a
// 4-frame appearance that sets I0, 1 ends after 3 frames. Cancel scripts end after 6 frames.
// Item scripts 112-141 show image 0.
inline constexpr const char* kBulletAnm = R"(entry
  size 64 64
  format 5
  texture 64 64 5
    fill FFFFFFFF
  sprites 0 0 16 16 4 600
  script 35 30 1
    0 sprite 0
    0 wait
    0 label 2
    0 wait
    0 label 7
    0 label 8
    4 iset $I0 1
    4 wait
    0 label 1
    3 delete
    3 end
  script 112 30 1
    0 sprite 0
    0 end
  script 161 120 1
    0 sprite 0
    6 delete
    6 end
)";

using BulletArchive = MapArchive;

using itempool::itemsMade;

// The game scene's flags as the bullets see them.
inline void installFakes() {
    (void)makeBarePlayer();
    // A game scene whose flag word the tests set.
    g_gameScene = std::make_unique<GameSceneInf>();
}

inline std::vector<uint8_t> assembleAnmText(const std::string& text) {
    std::vector<uint8_t> out;
    std::string error;
    EXPECT_TRUE(datakit::assembleAnm(text, ".", &out, &error)) << error;
    return out;
}

class BulletTest : public testing::Test {
protected:
    BareGameObjects m_bare;
    void SetUp() override {
        resetLogForTest();
        setGameSpeed(1.0f);
        rngSeed(&g_gameRng, 1234);
        resetSoundForTest();
        g_taskLists = std::make_unique<TaskListInf>();
        ASSERT_NE(createAnmManager(), nullptr);
        setArchiveSource(&m_archive);
        installFakes();
        m_archive.m_files["bullet.anm"] = assembleAnmText(kBulletAnm);
        ASSERT_TRUE(loadBulletAnm()) << g_log.m_text;
        m_manager = BulletManagerInf::create();
        ASSERT_NE(m_manager, nullptr);
        ASSERT_NE(ItemManagerInf::create(), nullptr) << g_log.m_text;
        m_bare.make();
        m_bare.makeStage();
    }
    void TearDown() override {
        ItemManagerInf::destroy(g_itemManager.get());
        BulletManagerInf::destroy(m_manager);
        destroyAnmManager();
        setArchiveSource(nullptr);
        g_taskLists.reset();
        g_player.reset();
        resetGameStateForTest();
        g_gameScene.reset();
        resetSoundForTest();
        setGameSpeed(1.0f);
        m_bare.free();
    }

    // The file read into slot 7 and its textures made as the main thread would, so that the
    // manager's own load finds it there.
    static bool loadBulletAnm() { return loadAnmSlotReady(ANM_SLOT_BULLET, "bullet.anm"); }

    // One bullet of type 0 at the position with the angle and speed, and the transforms.
    static BulletShooterInf shooter(Vec3 pos, float angle, float speed,
                                    std::initializer_list<EtExInf> ex = {}) {
        BulletShooterInf s;
        s.m_pos = pos;
        s.m_aimMode = AIM_FAN;
        s.m_angle1 = angle;
        s.m_speed1 = speed;
        s.m_count = 1;
        s.m_layers = 1;
        s.m_exSound = -1;
        int32_t k = 0;
        for (const EtExInf& e : ex) {
            s.m_ex[k++] = e;
        }
        return s;
    }

    // The bullet made last (the front of the active list).
    BulletInf* shootOne(const BulletShooterInf& s) {
        EXPECT_EQ(m_manager->shoot(&s), 0);
        BulletNode* n = m_manager->m_activeList.next;
        return n != nullptr ? n->owner : nullptr;
    }

    void calc(int32_t frames = 1) {
        for (int32_t i = 0; i < frames; ++i) {
            (void)BulletManagerInf::calcTask(m_manager);
        }
    }

    // How many plays of the sound were asked for this frame.
    static int32_t soundRequests(int32_t id) {
        for (const SeRequestInf& r : g_soundManager.m_requests) {
            if (r.m_id == id) {
                return r.m_count;
            }
        }
        return 0;
    }

    BulletArchive m_archive;
    BulletManagerInf* m_manager = nullptr;
};

inline EtExInf ex(uint32_t type, std::initializer_list<int32_t> i = {},
                  std::initializer_list<float> f = {}, int32_t async = 0) {
    EtExInf e;
    e.m_type = type;
    e.m_async = async;
    int32_t k = 0;
    for (int32_t v : i) {
        e.m_iArg[k++] = v;
    }
    k = 0;
    for (float v : f) {
        e.m_fArg[k++] = v;
    }
    return e;
}

} // namespace bullettest
