// The display's frame: the countdown, the boss gauges, the spell stars, the dialogue and the
// boss marker; and the panel's numbers through the text overlay.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "anm/anm_manager.h"
#include "anm/ascii.h"
#include "core/draw/gdi_text.h"
#include "core/log/log.h"
#include "core/maths/maths.h"
#include "core/sound/sound.h"
#include "game/enemy/enemy_manager.h"
#include "game/gamestate.h"
#include "game/hud/front.h"
#include "game/item/item_manager.h"
#include "game/player/player.h"
#include "game/scene/game_scene.h"
#include "game/spell/spell_card.h"

namespace {

constexpr float kPi = 3.1415927f;
// The stage's dialogue glyphs rendered ahead a tick: a few tens of microseconds at the largest
// size, and a stage's few hundred characters are ready within seconds of its start.
constexpr int32_t kGlyphsWarmedPerTick = 4;
constexpr int32_t kDigitImage = 239;

bool countdownHidden(const FrontInf* f) {
    // No boss without the enemies, which a next stage makes again while the display runs.
    return f->m_bossSeconds < 0 || getBossBySlot(0) == nullptr ||
           (g_enemyManager->m_displayFlags & kDisplayHidesBoss) != 0 || f->m_msg != nullptr ||
           (currentGameSceneFlags() & GAME_SCENE_NO_PAUSE) != 0;
}

void updateCountdown(FrontInf* f) {
    AnmVmId* digits = f->m_countdownDigits;
    if (countdownHidden(f)) {
        hideVmById(&digits[0]);
        hideVmById(&digits[1]);
        f->m_countdownState = kCountdownHidden;
        f->m_lastSeconds = f->m_bossSeconds;
        return;
    }
    const uint32_t spell = spellCardFlags();
    const float y = playerPosition().y;
    const bool bottom = (spell & kSpellCardNameBottom) != 0;
    auto both = [&](int32_t n) {
        interruptVmById(digits[0], n);
        interruptVmById(digits[1], n);
    };
    if (f->m_countdownState == kCountdownHidden) {
        // Shown again, the digits run their new look at once, so no stale frame shows.
        showVmById(&digits[0]);
        showVmById(&digits[1]);
        const int32_t n = (spell & kSpellCardActive) != 0 ? 2 : 3;
        interruptAndRunVm(digits[0], n);
        interruptAndRunVm(digits[1], n);
        f->m_countdownState = 0;
    } else if (f->m_countdownState == 0 && (bottom ? y > 320.0f : y < 128.0f)) {
        both(5);
        f->m_countdownState = kCountdownFaded;
    } else if (f->m_countdownState == kCountdownFaded && (bottom ? y <= 288.0f : y >= 160.0f)) {
        both(4);
        f->m_countdownState = 0;
    }
    const int32_t now = f->m_bossSeconds;
    if (now != f->m_lastSeconds) {
        int32_t sound = -1;
        if (const int32_t n = countdownTickInterrupt(f->m_lastSeconds, now, &sound); n != 0) {
            both(n);
        }
        if (sound >= 0) {
            playSe(sound);
        }
        int32_t tens = 0, units = 0;
        countdownDigits(now, &tens, &units);
        for (int32_t i = 0; i < 2; ++i) {
            if (AnmVmInf* vm = getVmById(digits[i])) {
                setVmSprite(vm, kDigitImage + (i == 0 ? tens : units));
            }
        }
    }
    f->m_lastSeconds = now;
}

// A boss that is only hidden for now (new, invulnerable, in a dialogue) keeps the marks its
// script set: they are for the attack it is about to start.
void clearGauge(FrontInf* f, int32_t slot, bool keepMarks) {
    BossGaugeInf& g = f->m_gauges[slot];
    for (AnmVmId& id : g.m_sprites) {
        deleteHeldVm(&id);
    }
    BossGaugeInf cleared;
    if (keepMarks) {
        std::copy(std::begin(g.m_markFraction), std::end(g.m_markFraction),
                  std::begin(cleared.m_markFraction));
        std::copy(std::begin(g.m_markValue), std::end(g.m_markValue),
                  std::begin(cleared.m_markValue));
    }
    g = cleared;
    if (slot == 0) {
        deleteHeldVm(&f->m_namePlate);
    }
}

void placeGauge(BossGaugeInf& g, const EnemyInf* boss) {
    const Vec3 pos = getEnemyPos(boss);
    for (int32_t i = 0; i < kFrontGaugeSprites; ++i) {
        if (AnmVmInf* vm = getVmById(g.m_sprites[i])) {
            vm->m_position = {pos.x * 2.0f, pos.y * 2.0f, 0.0f};
        }
    }
    // The first ring is an arc whose span is the life shown; its children draw it.
    if (AnmVmInf* ring = getVmById(g.m_sprites[0])) {
        const float span = gaugeArcSpan(g.m_shown);
        ring->m_rotation.x = span;
        for (AnmVmNode* n = ring->m_childList.next; n != nullptr; n = n->next) {
            n->owner->m_rotation.x = span;
            n->owner->m_drawFlags |= DRAW_ROTATION_CHANGED;
        }
    }
    // The marks ride the plain sprites, on the ring while the life shown is above them.
    for (int32_t k = 0; k < kFrontGaugeMarks; ++k) {
        AnmVmId& id = g.m_sprites[kFrontGaugeRings + k];
        AnmVmInf* vm = getVmById(id);
        if (vm == nullptr) {
            continue;
        }
        const float fr = g.m_markFraction[k];
        if (fr != 0.0f && fr < g.m_shown) {
            showVmById(&id);
            const float a = gaugeMarkAngle(fr);
            vm->m_position.x += floatCos(a) * 112.0f;
            vm->m_position.y += floatSin(a) * 112.0f;
        } else {
            hideVmById(&id);
        }
    }
}

void updateGauges(FrontInf* f) {
    if (g_enemyManager == nullptr || (g_enemyManager->m_displayFlags & kDisplayHidesBoss) != 0) {
        return;
    }
    AnmFileInf* file = frontAnmFile();
    const Vec3 player = playerPosition();
    for (int32_t slot = 0; slot < kFrontGaugeBlocks; ++slot) {
        BossGaugeInf& g = f->m_gauges[slot];
        EnemyInf* boss = getBossBySlot(slot);
        const EnemyLifeInf* life = boss != nullptr ? &boss->m_data.m_life : nullptr;
        if (boss == nullptr || life->life > 99999 || boss->m_data.has(0x31) ||
            boss->m_data.m_invulnTimer.cur > 0 || f->m_msg != nullptr) {
            clearGauge(f, slot, boss != nullptr);
            continue;
        }
        g.m_life = life->life;
        g.m_shown = stepGaugeFraction(g.m_shown, life->life, life->maxLife);
        if (!g.m_made && file != nullptr) {
            for (int32_t i = 0; i < kFrontGaugeRings; ++i) {
                createUiVm(file, &g.m_sprites[i], FRONT_GAUGE_RING + i);
            }
            for (int32_t k = 0; k < kFrontGaugeMarks; ++k) {
                createUiVm(file, &g.m_sprites[kFrontGaugeRings + k], FRONT_GAUGE_PLAIN + k);
            }
            g.m_made = true;
        }
        showBossName();
        placeGauge(g, boss);
        const Vec3 pos = getEnemyPos(boss);
        const float dx = pos.x - player.x, dy = pos.y - player.y;
        const float d = std::sqrt(dx * dx + dy * dy);
        if (!g.m_nearPlayer && d < 80.0f) {
            g.m_nearPlayer = true;
            for (AnmVmId id : g.m_sprites) {
                interruptVmById(id, 3);
            }
        } else if (g.m_nearPlayer && d >= 96.0f) {
            g.m_nearPlayer = false;
            for (AnmVmId id : g.m_sprites) {
                interruptVmById(id, 2);
            }
        }
    }
}

void updateStars(FrontInf* f) {
    AnmFileInf* file = frontAnmFile();
    for (int32_t i = 0; i < kFrontStarCount; ++i) {
        AnmVmId& id = f->m_stars[i];
        if (i < f->m_starCount) {
            if (getVmById(id) == nullptr && file != nullptr) {
                createUiVm(file, &id, FRONT_STAR + i);
            }
        } else if (id != 0) {
            interruptVmById(id, 1);
            id = 0;
        }
    }
}

void updateMarker(FrontInf* f) {
    EnemyInf* boss = getBossBySlot(0);
    AnmVmInf* vm = getVmById(f->m_marker);
    if (vm == nullptr) {
        return;
    }
    if (boss == nullptr || boss->m_data.has(ENEMY_HIDDEN | 0x1)) {
        hideVmById(&f->m_marker);
        return;
    }
    showVmById(&f->m_marker);
    const Vec3 pos = getEnemyPos(boss);
    vm->m_position = {(pos.x + 224.0f) * 2.0f, 960.0f, 0.0f};
    vm->m_colour1.a = static_cast<uint8_t>(bossMarkerAlpha(pos.x, playerPosition().x));
    // Phase thresholds, lower while no spell card runs.
    const bool spell = (spellCardFlags() & kSpellCardActive) != 0;
    const int32_t limits[3] = {spell ? 2000 : 700, spell ? 1000 : 400, spell ? 400 : 200};
    const int32_t tracked = boss->m_data.m_life.aboveThreshold;
    const uint32_t phase = (f->m_flags & kFrontMarkerPhase) >> 1;
    if (phase < 3 && tracked < limits[phase]) {
        interruptVmById(f->m_marker, 7 + static_cast<int32_t>(phase));
        f->m_flags = (f->m_flags & ~kFrontMarkerPhase) | ((phase + 1) << 1);
    } else if (phase == 3 && tracked > limits[2]) {
        interruptVmById(f->m_marker, 10);
        f->m_flags &= ~kFrontMarkerPhase;
    }
}

void printAt(float x, float y, uint32_t colour, float scale, int32_t align, const char* text) {
    AsciiInf* a = g_asciiInf;
    a->m_printColour = colour;
    a->m_printScaleX = a->m_printScaleY = scale;
    a->m_printHAlign = align;
    queueAscii(a, {x, y, 0.0f}, text);
    a->m_printColour = 0xffffffff;
    a->m_printScaleX = a->m_printScaleY = 1.0f;
    a->m_printHAlign = 1;
}

// The score as it rolls up. The hi-score follows the rolled score, so the panel shows that one
// too: the score itself would run ahead of a hi-score it has already passed.
int32_t shownScore() {
    return g_gameScene->m_shownScore;
}

void drawPanel() {
    const RunStateInf& run = g_gameState.m_run;
    char text[64];
    const uint32_t grey = 0xff808080u, white = 0xffffffffu;
    std::snprintf(text, sizeof text, "%d%d", g_gameState.m_hiScore,
                  std::clamp(g_gameState.m_hiScoreContinues, 0, 9));
    printAt(620.0f, 42.0f, grey, 1.0f, 2, text);
    std::snprintf(text, sizeof text, "%d%d", shownScore(), std::clamp(run.m_continues, 0, 9));
    printAt(620.0f, 64.0f, white, 1.0f, 2, text);
    const int32_t need = lifePiecesForExtend(run.m_extends, run.m_difficulty);
    if (need > 999998) {
        printAt(576.0f, 120.0f, white, 0.6f, 1, "---/---");
    } else {
        const float x = need >= 100 ? 569.0f : 576.0f;
        std::snprintf(text, sizeof text, "%3d/%d", run.m_lifePieces, need);
        printAt(x, 120.0f, white, 0.6f, 1, text);
    }
    // One string, as the life's: a "/3" placed apart left a gap after the pieces ("0 /3") that
    // the life's counter above it does not have.
    std::snprintf(text, sizeof text, "%3d/3", run.m_bombPieces);
    printAt(576.0f, 158.0f, white, 0.6f, 1, text);
    const uint32_t powerColour = 0xffff8030u;
    const int32_t per = run.m_powerPerLevel > 0 ? run.m_powerPerLevel : 1;
    std::snprintf(text, sizeof text, "%d.", run.m_power / per);
    printAt(540.0f, 182.0f, powerColour, 1.0f, 1, text);
    std::snprintf(text, sizeof text, "%.2d", run.m_power % per * 100 / per);
    printAt(560.0f, 189.0f, powerColour, 0.6f, 1, text);
    std::snprintf(text, sizeof text, "/%d.", run.m_powerMax / per);
    printAt(574.0f, 182.0f, powerColour, 1.0f, 1, text);
    printAt(606.0f, 189.0f, powerColour, 0.6f, 1, "00");
    g_asciiInf.load()->m_printColour = 0xff40c0ffu;
    g_asciiInf.load()->m_printHAlign = 2;
    printAsciiNumber({620.0f, 204.0f, 0.0f}, static_cast<uint32_t>(run.m_pointValue / 1000 * 10));
    g_asciiInf.load()->m_printColour = 0xffffffffu;
    printAsciiNumber({620.0f, 226.0f, 0.0f}, static_cast<uint32_t>(std::max(run.m_graze, 0)));
    g_asciiInf.load()->m_printHAlign = 1;
}

void drawSpellTime(const FrontInf* f) {
    const AnmVmInf* board = getVmById(f->m_spellBoard);
    // The board may still show as the next stage's start-up makes its spell card again.
    const SpellCardInf* card = g_spellCard.get();
    if (board == nullptr || card == nullptr) {
        return;
    }
    const uint32_t alpha = static_cast<uint32_t>(board->m_colour1.a) << 24;
    char text[32];
    // The game time of the card last measured, the one the real time below belongs to: the
    // running time would be that of a card declared since.
    const int32_t frames = std::max(card->m_lastActiveFrames, 0);
    std::snprintf(text, sizeof text, "%3d.", std::min(frames / 60, 999));
    printAt(224.0f, 144.0f, alpha | 0xffffff, 1.0f, 1, text);
    std::snprintf(text, sizeof text, "%.2ds", frames % 60 * 100 / 60);
    printAt(268.0f, 150.0f, alpha | 0xffffff, 0.6f, 1, text);
    // The real time the card took, in grey below.
    const SpellTimeInf real = shownSpellRealTime(card->m_realTimeValue);
    std::snprintf(text, sizeof text, "%3d.", real.seconds);
    printAt(224.0f, 160.0f, alpha | 0x808080, 1.0f, 1, text);
    std::snprintf(text, sizeof text, "%.2ds", real.hundredths);
    printAt(268.0f, 166.0f, alpha | 0x808080, 0.6f, 1, text);
}

} // namespace

TaskResult updateFront(void* arg) {
    auto* f = static_cast<FrontInf*>(arg);
    warmQueuedGlyphs(kGlyphsWarmedPerTick);
    if ((f->m_flags & kFrontClearTimer) != 0) {
        tickTimer(&f->m_clearTimer);
    }
    if (f->m_spellBoardOn && getVmById(f->m_spellBoard) == nullptr) {
        f->m_spellBoard = 0;
        f->m_spellBoardOn = false;
    }
    updateCountdown(f);
    updateGauges(f);
    updateStars(f);
    if (f->m_msg != nullptr) {
        tickTimer(&f->m_msg->m_ageTimer);
    }
    if (f->m_msg != nullptr && runMsg(f->m_msg.get()) != 0) {
        destroyMsg(f->m_msg.get());
        setMsgDrawTarget(nullptr);
        f->m_msg.reset();
    }
    updateMarker(f);
    tickTimer(&f->m_timer);
    return TaskResult::Continue;
}

TaskResult drawFrontText(void* arg) {
    auto* f = static_cast<FrontInf*>(arg);
    if (g_asciiInf == nullptr) {
        return TaskResult::Continue;
    }
    if (const AnmVmInf* bonus = getVmById(f->m_clearBonusSprite)) {
        AsciiInf* ascii = g_asciiInf.load();
        ascii->m_printColour = static_cast<uint32_t>(bonus->m_colour1.a) << 24 | 0xffffff;
        ascii->m_printFont = 4;
        ascii->m_printHAlign = 0;
        // Into the playfield's picture with its banner, so that the menus of a practice clear
        // and the end of its replay stand over both on their backing. That pass places text
        // from the playfield's top middle: this is (224, 200) of the screen.
        ascii->m_printPass = kAsciiPassPlayfield;
        printAsciiNumber({0.0f, 184.0f, 0.0f}, static_cast<uint32_t>(f->m_clearBonus));
        ascii->m_printPass = kAsciiPassScreen;
        ascii->m_printColour = 0xffffffff;
        ascii->m_printFont = 0;
        ascii->m_printHAlign = 1;
    }
    drawSpellTime(f);
    drawPanel();
    if (f->m_countdownState != kCountdownHidden) {
        if (const AnmVmInf* units = getVmById(f->m_countdownDigits[1])) {
            const Vec3 p = units->m_position;
            const uint32_t colour = argbOf(units->m_colour1);
            printAt(p.x + 16.0f, p.y - 7.0f, colour, 1.0f, 1, ".");
            char text[8];
            std::snprintf(text, sizeof text, "%.2d", std::clamp(f->m_bossHundredths, 0, 99));
            printAt(p.x + 24.0f, p.y - 1.0f, colour, 0.6f, 1, text);
        }
    }
    return TaskResult::Continue;
}
