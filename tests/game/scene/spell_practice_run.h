// Spell practice games of the built sample data without a window: one card handed to the game
// scene as the title hands it over, and the game played unharmed until its clear menu.
#pragma once

#include <cstdint>
#include <vector>

#include "core/input/input.h"
#include "game/gamestate.h"
#include "game/pause/pause_menu.h"
#include "game/player/player.h"
#include "game/replay/headless_run.h"
#include "game/scene/game_scene.h"
#include "game/spell/spell_card.h"

// A fresh play record for spell practice of a card of a stage (1-7), and its game started.
[[nodiscard]] inline bool startSpellPractice(int32_t stage, int32_t cardId) {
    resetGameStateForTest();
    RunStateInf& run = g_gameState.m_run;
    run.m_stage = stage;
    run.m_startStage = stage;
    run.m_difficulty = g_spellDifficultyTable[static_cast<size_t>(cardId)];
    g_currentStageRecord = &g_stageRecords[stage];
    g_gameState.setPlayMode(PLAY_KIND_SPELL_PRACTICE);
    run.m_spellId = cardId;
    return startHeadlessGame(0);
}

// What a game showed until its clear menu held it (or the frames ran out): the cards declared,
// in order; whether the menu came; whether every frame went on.
struct SpellPracticeRun {
    std::vector<int32_t> cards;
    bool held = false;
    bool ran = true;
};

inline uint32_t holdShot(int32_t) {
    return INPUT_SHOT;
}

inline SpellPracticeRun playUntilClearMenu(uint32_t (*input)(int32_t frame) = holdShot,
                                           int32_t frames = 4000) {
    SpellPracticeRun out;
    for (int32_t f = 0; f < frames && !out.held; ++f) {
        if (g_player != nullptr) {
            setTimer(&g_player->m_invulnTimer, 2);
        }
        if (!runHeadlessFrame(input(f))) {
            out.ran = false;
            break;
        }
        if (g_spellCard != nullptr && g_spellCard->active() &&
            (out.cards.empty() || out.cards.back() != g_spellCard->m_cardId)) {
            out.cards.push_back(g_spellCard->m_cardId);
        }
        out.held = g_pauseMenu != nullptr && g_pauseMenu->m_state != PAUSE_CLOSED;
    }
    return out;
}
