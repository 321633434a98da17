// The objects a running game always has, made bare where a test did not make its own: a test
// of one manager then finds the game's other objects as a game shows them (empty, with no
// sprites and no tasks), the way the code inside a frame expects them. The enemies, the bomb
// and the spell card, made anew for every stage, stay the test's choice.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "game/bare_player.h"
#include "game/bullet/bullet_manager.h"
#include "game/enemy/enemy_manager.h"
#include "game/hud/front.h"
#include "game/hud/popup.h"
#include "game/item/item_manager.h"
#include "game/item/spirit.h"
#include "game/laser/laser.h"
#include "game/pause/pause_menu.h"
#include "game/player/bomb.h"
#include "game/player/player.h"
#include "game/scene/game_objects.h"
#include "game/scene/game_scene.h"
#include "game/spell/spell_card.h"
#include "platform/os/os.h"

class BareGameObjects {
public:
    // Fills what is missing; call it after the test made its own objects. A test of the scene
    // itself brings its own.
    void make(bool withScene = true) {
        if (withScene) {
            fill(g_gameScene, kScene);
        }
        if (g_gameObjects.m_player == nullptr) {
            (void)makeBarePlayer();
            m_made |= kPlayer;
        }
        fill(g_gameObjects.m_front, kFront);
        if (fill(g_gameObjects.m_bullets, kBullets)) {
            giveRecords(g_gameObjects.m_bullets.get());
        }
        fill(g_gameObjects.m_items, kItems);
        fill(g_gameObjects.m_tokens, kTokens);
        fill(g_gameObjects.m_lasers, kLasers);
        fill(g_gameObjects.m_pauseMenu, kPauseMenu);
        fill(g_gameObjects.m_popups, kPopups);
    }
    // A stage's own objects: its enemies (none of them), a spell card between cards and, when
    // asked, a bomb that does not run.
    void makeStage(bool withBomb = false) {
        fill(g_gameObjects.m_enemies, kEnemies);
        fill(g_gameObjects.m_spellCard, kSpellCard);
        if (withBomb) {
            fill(g_gameObjects.m_bomb, kBomb);
        }
    }
    // Frees only what make() filled in, in the teardown's order; the test frees its own.
    void free() {
        drop(g_gameObjects.m_bomb, kBomb);
        drop(g_gameObjects.m_enemies, kEnemies);
        drop(g_gameObjects.m_spellCard, kSpellCard);
        drop(g_gameObjects.m_pauseMenu, kPauseMenu);
        drop(g_gameObjects.m_front, kFront);
        drop(g_gameObjects.m_player, kPlayer);
        drop(g_gameObjects.m_bullets, kBullets);
        drop(g_gameObjects.m_items, kItems);
        drop(g_gameObjects.m_tokens, kTokens);
        drop(g_gameObjects.m_lasers, kLasers);
        drop(g_gameObjects.m_popups, kPopups);
        drop(g_gameScene, kScene);
    }

private:
    enum : uint32_t {
        kScene = 1u << 0,
        kPlayer = 1u << 1,
        kFront = 1u << 2,
        kBullets = 1u << 3,
        kItems = 1u << 4,
        kTokens = 1u << 5,
        kLasers = 1u << 6,
        kPauseMenu = 1u << 7,
        kPopups = 1u << 8,
        kEnemies = 1u << 9,
        kSpellCard = 1u << 10,
        kBomb = 1u << 11,
    };
    template <typename T>
    bool fill(std::unique_ptr<T>& object, uint32_t bit) {
        if (object != nullptr) {
            return false;
        }
        object = std::make_unique<T>();
        m_made |= bit;
        return true;
    }
    // An empty pool, as the bullet manager builds it.
    static void giveRecords(BulletManagerInf* m) {
        auto* records =
            static_cast<BulletInf*>(os::allocPoolBlock(sizeof(BulletInf) * kBulletRecordCount));
        ASSERT_NE(records, nullptr);
        std::uninitialized_value_construct_n(records, kBulletRecordCount);
        m->m_records.reset(records);
        m->buildPool();
    }
    template <typename T>
    void drop(std::unique_ptr<T>& object, uint32_t bit) {
        if ((m_made & bit) != 0) {
            object.reset();
            m_made &= ~bit;
        }
    }

    uint32_t m_made = 0;
};
