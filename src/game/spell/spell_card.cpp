/*
 * Runs one spell card at a time from declaration to payout. declare() resets the card's state,
 * makes its sprites and sets the bonus; calc() then ages and decays it, draw() prints bonus and
 * history, and end() pays it out or shows it as failed. m_flags carries the state between them:
 * the active bit gates both tasks, the capturable bit decides the payout, and the timing bit
 * outlives end() so that measureSpellRealTime() can still stop the clock. Attempts and captures go
 * into the score data twice, under the current slot and the totals, but not during replay
 * playback. make() leaves both tasks disabled, so enableTasks() must run before a card ticks or
 * prints.
 */
#include "game/spell/spell_card.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include "anm/anm_draw_text.h"
#include "anm/anm_file.h"
#include "anm/anm_manager.h"
#include "anm/ascii.h"
#include "anm/stage.h"
#include "core/app/frame.h"
#include "core/app/frame_order.h"
#include "core/app/owned_task.h"
#include "core/draw/gdi_text.h"
#include "core/log/log.h"
#include "core/maths/spell_time.h"
#include "core/sound/sound.h"
#include "game/enemy/enemy_manager.h"
#include "game/gamestate.h"
#include "game/hud/front.h"
#include "game/player/bomb.h"
#include "game/player/player.h"
#include "game/replay/replay.h"
#include "game/scene/game_objects.h"
#include "game/scene/game_scene.h"
#include "game/scorefile.h"

namespace {
// Ids below 88 come in groups of four, one per difficulty 0-3, and the rest are difficulty 4: id 6
// gives 2, id 87 gives 3, id 88 gives 4.
constexpr std::array<int8_t, kSpellCardIds> makeDifficultyTable() {
    std::array<int8_t, kSpellCardIds> t{};
    for (int32_t id = 0; id < kSpellCardIds; ++id) {
        t[static_cast<size_t>(id)] = static_cast<int8_t>(id < 88 ? id % 4 : 4);
    }
    return t;
}
} // namespace

const std::array<int8_t, kSpellCardIds> g_spellDifficultyTable = makeDifficultyTable();

namespace {

// Indexed by difficulty 0-5 and multiplied by the stage number in declare().
constexpr int32_t kBaseBonus[6] = {500000, 1000000, 1500000, 2000000, 1000000, 1000000};
constexpr int32_t kCounterCap = 99999;
// In the score's own units of 10 points, like m_score.
constexpr int32_t kScoreCap = 999999999;
constexpr int32_t kTotalsSlot = 9;
constexpr int32_t kAllCapturedTrophy = 32;
// Frames from the declaration. Before this the stage is still drawn and spellCardCaptureCheck()
// leaves the card capturable.
constexpr int32_t kCaptureWindow = 60;
constexpr int32_t kDecayStart = 300;

constexpr int32_t kNameFrameScript = 0;
constexpr int32_t kNameTextScript = 2;
constexpr int32_t kNameShadeScript = 1;
constexpr int32_t kAuraScript = 13;
constexpr int32_t kAuraRingScripts[2] = {11, 12};
constexpr int32_t kDeclareFlashScript = 20;
constexpr int32_t kBannerBonus = 0;
constexpr int32_t kBannerFailed = 1;
// The boss's place when no boss stands in slot 0.
constexpr Vec3 kNoBossPos{0.0f, 128.0f, 0.0f};

// Guards the writes to the score data, so that watching a replay adds no attempts or captures.
bool isPlayback() {
    return g_replay != nullptr && g_replay->m_replayMode == REPLAY_PLAYBACK;
}

// Leaves *out untouched when slot 0 has no boss; makeAura() relies on this to keep its default
// place.
bool bossPos(Vec3* out) {
    EnemyInf* boss = getBossBySlot(0);
    if (boss == nullptr) {
        return false;
    }
    *out = boss->m_data.position();
    return true;
}

// The card's record in the current slot, or in the totals; null for a card or slot outside the
// score data.
SpellCardRecord* cardRecord(int32_t cardId, bool totals) {
    if (g_scoreFile == nullptr) {
        return nullptr;
    }
    const RunStateInf& run = g_gameState.m_run;
    if (run.m_character < 0 || run.m_character > 2 || run.m_shotType < 0 || run.m_shotType > 2) {
        return nullptr;
    }
    // Three shot types per character: character 2 with shot type 1 is slot 7, and 8 is the
    // highest, just below the totals.
    const int32_t slot = totals ? kTotalsSlot : run.m_character * 3 + run.m_shotType;
    return g_scoreFile->spellCardRecord(slot, cardId);
}

// Practice and game runs are counted apart in the same record; the pointer lets the caller either
// read the counter or step it.
int32_t* attemptsOf(SpellCardRecord* r) {
    return g_gameState.isSpellPractice() ? &r->m_practiceAttempts : &r->m_gameAttempts;
}

int32_t* capturesOf(SpellCardRecord* r) {
    return g_gameState.isSpellPractice() ? &r->m_practiceCaptures : &r->m_gameCaptures;
}

void countUp(int32_t* counter) {
    if (*counter < kCounterCap) {
        ++*counter;
    }
}

void countAttempt(int32_t cardId, const char* name) {
    for (bool totals : {false, true}) {
        SpellCardRecord* r = cardRecord(cardId, totals);
        if (r == nullptr) {
            continue;
        }
        // The name is rewritten at each attempt, cut to the record's size with its NUL, so the
        // record holds the name last declared.
        std::snprintf(r->m_name, sizeof r->m_name, "%s", name);
        countUp(attemptsOf(r));
    }
}

void countCapture(int32_t cardId) {
    for (bool totals : {false, true}) {
        if (SpellCardRecord* r = cardRecord(cardId, totals)) {
            countUp(capturesOf(r));
        }
    }
    if (g_scoreFile == nullptr) {
        return;
    }
    // Counted over the totals slot, after this capture has been added to it, so the capture that
    // completes the set unlocks the trophy at once. A card counts whether it was captured in a
    // game or in practice.
    int32_t captured = 0;
    for (const SpellCardRecord& r : g_scoreFile->m_chara[kTotalsSlot].m_spellCards) {
        if (r.m_gameCaptures > 0 || r.m_practiceCaptures > 0) {
            ++captured;
        }
    }
    if (captured == kSpellCardIds) {
        unlockTrophy(kAllCapturedTrophy);
    }
}

// Interrupts sent here: 1 when the card ends, 2 to bring the name back, 3 to move it away from the
// player.
void interruptNames(SpellCardInf* s, int32_t n) {
    for (AnmVmId id : s->m_nameVms) {
        interruptVmById(id, n);
    }
}

void setStageVisible(bool on) {
    if (g_stage != nullptr) {
        setFlag(&g_stage->m_flags, STAGE_VISIBLE, on);
    }
}

// The order in m_nameVms matters: entry 1 receives the rendered name, so m_name must be set first,
// and draw() takes its fade from entry 2.
void makeNameSprites(SpellCardInf* s) {
    AsciiInf* ascii = g_asciiInf.load();
    AnmFileInf* overlay = ascii != nullptr ? ascii->m_asciiFile : nullptr;
    (void)createUiVm(overlay, &s->m_nameVms[0], kNameFrameScript);
    (void)createUiVm(anmFileBySlot(ANM_SLOT_TEXT), &s->m_nameVms[1], kNameTextScript);
    (void)createUiVm(overlay, &s->m_nameVms[2], kNameShadeScript);
    if (AnmVmInf* text = getVmById(s->m_nameVms[1])) {
        (void)drawTextToVmRight(text, 0xffffff, 0, kSpellNameFont, 0, "%s", s->m_name);
    }
}

// Sets m_followPos to the boss's place at once, so the aura starts there and calc() only has to
// trail it. The ring children receive the card's duration in a script variable.
void makeAura(SpellCardInf* s, int32_t duration) {
    AnmFileInf* effect = anmFileBySlot(ANM_SLOT_EFFECT);
    Vec3 at = kNoBossPos;
    (void)bossPos(&at);
    s->m_followPos = at;
    AnmVmInf* aura = nullptr;
    (void)createVmAt(effect, &s->m_auraVm, kAuraScript, &s->m_followPos, 0.0f, -1, &aura);
    if (aura != nullptr) {
        for (int32_t script : kAuraRingScripts) {
            if (AnmVmInf* ring = findChildByScript(aura, script, 0)) {
                ring->m_vars.i[2] = duration;
            }
        }
    }
}

// An index outside the stage's table, or no stage record, leaves the card without a background
// sprite. The enemy manager must exist whenever a table entry is in range.
void makeBackground(SpellCardInf* s, int32_t background) {
    s->m_backgroundVm = 0;
    if (g_currentStageRecord == nullptr || background < 0 || background >= kSpellBackgroundCount) {
        return;
    }
    const SpellBackgroundInf& b = g_currentStageRecord->m_spellBackgrounds[background];
    auto tableFile = [](int32_t entry) -> AnmFileInf* {
        if (entry < 0 || entry >= kEnemyAnimTableSize) {
            return nullptr;
        }
        return g_enemyManager->m_animTable[entry];
    };
    if (AnmFileInf* file = tableFile(b.m_anim)) {
        (void)createVm(file, &s->m_backgroundVm, b.m_script, -1);
    }
    // Taken from the background record even when its sprite could not be made; calc() reads it to
    // decide whether the stage is hidden.
    setFlag(&s->m_flags, kSpellCardKeepStage, (b.m_flags & 1) != 0);
    if (b.m_anim2 != -1) {
        if (AnmFileInf* file = tableFile(b.m_anim2)) {
            AnmVmId extra = 0;
            (void)createVm(file, &extra, b.m_script2, -1);
        }
    }
}

// The name keeps clear of the player: away when it comes near the name's edge, back once it
// has left a band beyond.
void keepNameClear(SpellCardInf* s) {
    // The 32-unit gap between the two limits stops the name flickering. At the top it leaves when
    // y drops below 96 and returns only above 128, so at y = 110 it stays as it was; at the bottom
    // the limits are 352 and 320.
    const float y = g_player->m_pos.y;
    const bool bottom = (s->m_flags & kSpellCardNameBottom) != 0;
    const bool away = (s->m_flags & kSpellCardNameAway) != 0;
    const bool near = bottom ? y > 352.0f : y < 96.0f;
    const bool clear = bottom ? y < 320.0f : y > 128.0f;
    if (!away && near) {
        interruptNames(s, 3);
        s->m_flags |= kSpellCardNameAway;
    } else if (away && clear) {
        interruptNames(s, 2);
        s->m_flags &= ~kSpellCardNameAway;
    }
}

// The entry holds a plain pointer to the card, so the task must be gone before the card is freed.
TaskEntryInf* makeTask(TaskTickFn tick, SpellCardInf* s) {
    TaskEntryInf* e = newTaskEntry(tick);
    e->m_arg = s;
    return e;
}

} // namespace

// One frame's step of a straight fall from the initial bonus to about a third of it, spread over
// the frames after the first 300. Survival cards do not decay.
int32_t decaySpellBonus(int32_t bonus, int32_t initial, int32_t duration, int32_t time,
                        bool survival) {
    // A card of 300 frames or less has no decay span: its bonus stays.
    if (time < kDecayStart || survival || duration <= kDecayStart) {
        return bonus;
    }
    // With initial 3000000 and duration 2100 the step is 2000000 / 1800 = 1111. The duration check
    // above keeps the divisor at 1 or more.
    const int32_t step = (initial - initial / 3) / (duration - kDecayStart);
    // Rounding down to a multiple of 10 makes the real loss a little larger: 3000000 - 1111 =
    // 2998889 becomes 2998880, so 1120 go per frame and 1800 frames end at 984000, just under a
    // third.
    return (bonus - step) / 10 * 10;
}

// Three captures in seven attempts give "03/07", five in 120 give "05/99+". Captures are tested
// first, so the two later forms print at most 99 captures.
void formatSpellHistory(int32_t captures, int32_t attempts, char (&out)[32]) {
    if (captures >= 100) {
        std::snprintf(out, sizeof out, "MASTER");
    } else if (attempts >= 100) {
        std::snprintf(out, sizeof out, "%.2d/99+", captures);
    } else {
        std::snprintf(out, sizeof out, "%.2d/%.2d", captures, attempts);
    }
}

int32_t countSpellsOfDifficulty(int32_t difficulty) {
    return static_cast<int32_t>(std::count(std::begin(g_spellDifficultyTable),
                                           std::end(g_spellDifficultyTable),
                                           static_cast<int8_t>(difficulty)));
}

// g_frontInf must exist. declare() sends 2 and end() sends 3.
void refreshSpellHudVms(int32_t n) {
    for (AnmVmId id : g_frontInf->m_spellLabels) {
        interruptAndRunVm(id, n);
    }
}

// The new card is built in full before the assignment frees any earlier one.
SpellCardInf* SpellCardInf::create() {
    g_spellCard = make();
    return g_spellCard.get();
}

std::unique_ptr<SpellCardInf> SpellCardInf::make() {
    auto owned = std::make_unique<SpellCardInf>();
    SpellCardInf* s = owned.get();
    s->m_calcTask = OwnedTask(makeTask(calc, s));
    s->m_drawTask = OwnedTask(makeTask(draw, s));
    if (g_taskLists != nullptr) {
        (void)addCalcTask(s->m_calcTask.get(), kCalcSpellCard);
        (void)addDrawTask(s->m_drawTask.get(), kDrawSpellCard);
    }
    // Both tasks are registered but idle until enableTasks().
    s->m_calcTask->setEnabled(false);
    s->m_drawTask->setEnabled(false);
    return owned;
}

// Callers must not touch the object afterwards when it is the one g_spellCard owns. A card owned
// elsewhere loses its name sprites and tasks here but stays allocated.
void SpellCardInf::destroy() {
    for (AnmVmId& id : m_nameVms) {
        deleteHeldVm(&id);
    }
    m_calcTask.reset();
    m_drawTask.reset();
    // The last step: this frees the card.
    if (g_spellCard.get() == this) {
        g_spellCard.reset();
    }
}

void SpellCardInf::enableTasks() {
    if (m_calcTask != nullptr) {
        m_calcTask->setEnabled(true);
    }
    if (m_drawTask != nullptr) {
        m_drawTask->setEnabled(true);
    }
}

void queueSpellNameGlyphs(const char* name) {
    // Cut as the declaration keeps it, so that a name longer than the record warms no more.
    char kept[kSpellNameLength];
    std::snprintf(kept, sizeof kept, "%s", name);
    // Ahead of the dialogue's: a card may come before the dialogue, and at once in practice.
    queueGlyphWarming(kSpellNameFont, kept, true);
}

// Starts a card, whether or not one ran before. Flags such as survival are cleared here, so a
// script must set them after the declaration, not before.
void SpellCardInf::declare(int32_t id, const char* name, int32_t duration, int32_t background) {
    // A card ended in this frame (a script that ends one card and declares the next at once)
    // is measured now: the frame loop would only see the new card running.
    if (g_spellCard.get() == this && !active() && (m_flags & kSpellCardTiming) != 0) {
        // Must come before the resets below, which clear the timing bit and the frame count that
        // the measurement reads.
        measureSpellRealTime();
    }
    setTimer(&m_time, 0);
    m_cardId = id;
    std::snprintf(m_name, sizeof m_name, "%s", name != nullptr ? name : "");
    m_flags = (m_flags | kSpellCardActive | kSpellCardCapturable) &
              ~(kSpellCardSurvival | kSpellCardAuraRemoved | kSpellCardTimedOut);
    // m_name is already filled and cut at this point, so record and sprite show the same text.
    if (!isPlayback()) {
        countAttempt(id, m_name);
    }
    refreshSpellHudVms(2);
    // With the timing bit clear, the next measureSpellRealTime() call starts a new clock for this
    // card.
    m_flags &= ~(kSpellCardBombed | kSpellCardTiming);
    m_activeFrames = 1;
    makeNameSprites(this);
    playSe(SeId::SpellDeclare);
    makeAura(this, duration);
    m_duration = duration;
    const int32_t difficulty = std::clamp(g_gameState.m_run.m_difficulty, 0, 5);
    // Worked out in 64 bits and capped before narrowing. Difficulty 1 in stage 3 gives 3000000
    // before the cap; a stage of 0 or below gives no bonus.
    const int64_t bonus =
        static_cast<int64_t>(kBaseBonus[difficulty]) * std::max(g_gameState.m_run.m_stage, 0);
    m_initialBonus = static_cast<int32_t>(std::min<int64_t>(bonus, kSpellInitialBonusCap));
    m_bonus = m_initialBonus;
    // makeAura() has just set m_followPos, so the flash appears at the boss, or at the default
    // place without one.
    Vec3 at = m_followPos;
    AnmVmId flash = 0;
    (void)createVmAt(anmFileBySlot(ANM_SLOT_EFFECT), &flash, kDeclareFlashScript, &at, 0.0f, -1);
    makeBackground(this, background);
    g_gameState.m_run.m_stateFlags &= ~RUN_FLAG_SCRIPT_SPARES_CARD;
}

// A second call does nothing, so a card is paid or failed once. The timing bit is left set on
// purpose: the next measurement sees an inactive card with a running clock and closes it.
void SpellCardInf::end() {
    if (!active()) {
        return;
    }
    setStageVisible(true);
    interruptNames(this, 1);
    m_flags &= ~kSpellCardActive;
    deleteHeldVm(&m_backgroundVm);
    m_flags &= ~kSpellCardBombed;
    refreshSpellHudVms(3);
    deleteHeldVm(&m_auraVm);
    if ((m_flags & kSpellCardCapturable) != 0) {
        RunStateInf& run = g_gameState.m_run;
        // The score is kept in units of 10 points while the bonus is in points: a bonus of 984000
        // adds 98400. The sum is made in 64 bits so that the cap applies before it could overflow.
        const int64_t score = static_cast<int64_t>(run.m_score) + m_bonus / 10;
        run.m_score = static_cast<int32_t>(std::min<int64_t>(score, kScoreCap));
        showFrontBanner(m_bonus, kBannerBonus);
        if (!isPlayback()) {
            countCapture(m_cardId);
        }
        playSe(SeId::CardGet);
    } else {
        showFrontBanner(0, kBannerFailed);
    }
    // Independent of the capture result, so a card can play both sounds.
    if ((m_flags & kSpellCardTimedOut) != 0) {
        playSe(SeId::TimedOut);
    }
}

TaskResult SpellCardInf::calc(void* arg) {
    auto* s = static_cast<SpellCardInf*>(arg);
    if (!s->active()) {
        return TaskResult::Continue;
    }
    ++s->m_activeFrames;
    // Repeated on each tick past the window; end() turns the stage back on.
    if (s->m_time.cur >= kCaptureWindow && (s->m_flags & kSpellCardKeepStage) == 0) {
        setStageVisible(false);
    }
    // Uses the time before it is advanced below, so the first decay falls on the tick that begins
    // with the timer at 300.
    s->m_bonus = decaySpellBonus(s->m_bonus, s->m_initialBonus, s->m_duration, s->m_time.cur,
                                 (s->m_flags & kSpellCardSurvival) != 0);
    tickTimer(&s->m_time);
    if (s->m_time.cur >= 120) {
        keepNameClear(s);
    }
    Vec3 boss;
    if (bossPos(&boss)) {
        // Closes 5 % of the gap per tick, so the aura trails a moving boss: 100 units behind
        // becomes 95, then 90.25.
        s->m_followPos = s->m_followPos + (boss - s->m_followPos) * 0.05f;
    }
    if (AnmVmInf* aura = checkVmId(&s->m_auraVm)) {
        aura->m_basePos = s->m_followPos;
    }
    // The bombed bit, set by an early bomb, lasts only as long as that bomb runs.
    if ((s->m_flags & kSpellCardBombed) != 0 && !bombRunning()) {
        s->m_flags &= ~kSpellCardBombed;
    }
    return TaskResult::Continue;
}

TaskResult SpellCardInf::draw(void* arg) {
    auto* s = static_cast<SpellCardInf*>(arg);
    AsciiInf* ascii = g_asciiInf.load();
    if (!s->active() || ascii == nullptr) {
        return TaskResult::Continue;
    }
    // Without the shade sprite nothing is printed, and the shared print settings have not been
    // changed yet.
    const AnmVmInf* shade = checkVmId(&s->m_nameVms[2]);
    if (shade == nullptr) {
        return TaskResult::Continue;
    }
    ascii->m_printFont = 2;
    ascii->m_printPass = 2;
    // The shade's alpha goes into the top byte, so the numbers fade with the name: alpha 128 gives
    // 0x80ffffff.
    ascii->m_printColour = (static_cast<uint32_t>(shade->m_colour1.a) << 24) | 0xffffff;
    if ((s->m_flags & kSpellCardCapturable) != 0) {
        printAscii(ascii, {266.0f, 35.0f, 0.0f}, "%8d", s->m_bonus);
    } else {
        printAscii(ascii, {282.0f, 35.0f, 0.0f}, "$");
    }
    if (SpellCardRecord* r = cardRecord(s->m_cardId, false)) {
        char history[32];
        formatSpellHistory(*capturesOf(r), *attemptsOf(r), history);
        printAscii(ascii, {360.0f, 35.0f, 0.0f}, "%s", history);
    }
    // Other text goes through the same AsciiInf, so the font, pass and colour are put back to
    // their defaults.
    ascii->m_printFont = 0;
    ascii->m_printPass = 0;
    ascii->m_printColour = 0xffffffff;
    return TaskResult::Continue;
}

// 0 when the held value passes checkSpellTime(), 1 when it does not.
int32_t SpellCardInf::checkTimeValue() const {
    SpellTimeInf time;
    return checkSpellTime(m_realTimeValue, &time) ? 0 : 1;
}

void setSpellCardFlag(uint32_t flag, bool on) {
    SpellCardInf* s = g_spellCard.get();
    if (s == nullptr) {
        return;
    }
    setFlag(&s->m_flags, flag, on);
    // Compared as a whole: the aura is deleted only when this flag is passed alone, not as part of
    // a larger mask.
    if (flag == kSpellCardAuraRemoved && on) {
        deleteHeldVm(&s->m_auraVm);
    }
}

// From frame 60 on a call costs the card its bonus and its capture for good. Earlier the card
// stays capturable, and a running bomb is merely noted.
void spellCardCaptureCheck() {
    SpellCardInf* s = g_spellCard.get();
    if (s == nullptr || !s->active()) {
        return;
    }
    if (s->m_time.cur >= kCaptureWindow) {
        s->m_bonus = 0;
        s->m_flags &= ~(kSpellCardCapturable | kSpellCardBombed);
    } else if (bombRunning()) {
        s->m_flags |= kSpellCardBombed;
    }
}

uint32_t spellCardFlags() {
    return g_spellCard != nullptr ? g_spellCard->m_flags : 0;
}

// The flag goes up before the check, and end() reads it later to play the time-out sound; the next
// declare() clears it.
void spellCardTimedOut() {
    if (g_spellCard != nullptr) {
        g_spellCard->m_flags |= kSpellCardTimedOut;
    }
    spellCardCaptureCheck();
}

namespace {

bool g_spellClockByFrames = false;
int64_t g_spellClockFrames = 0;

// Seconds either way: 90 counted frames read as 1.5. A start and an end are subtracted from each
// other, so the source must not change while a card is being timed.
double spellClock() {
    return g_spellClockByFrames ? static_cast<double>(g_spellClockFrames) / 60.0 : getTime();
}

} // namespace

void timeSpellCardsByFrames(bool byFrames) {
    g_spellClockByFrames = byFrames;
    g_spellClockFrames = 0;
}

void countSpellClockFrame() {
    ++g_spellClockFrames;
}

// Works on the change of the active bit between calls: the first call with a running card starts
// the clock, the first after its end stops it, and other calls do nothing.
void measureSpellRealTime() {
    SpellCardInf* s = g_spellCard.get();
    if (s == nullptr) {
        return;
    }
    if (s->active() && (s->m_flags & kSpellCardTiming) == 0) {
        s->m_flags |= kSpellCardTiming;
        s->m_startClock = spellClock();
        return;
    }
    if (s->active() || (s->m_flags & kSpellCardTiming) == 0) {
        return;
    }
    s->m_flags &= ~kSpellCardTiming;
    const SpellTimeInf time = spellCardDuration(spellClock() - s->m_startClock);
    s->m_secondClock = 0.0;
    s->m_lastActiveFrames = s->m_activeFrames;
    int32_t value = encodeSpellTime(time);
    ReplayInf* replay = g_replay;
    const int32_t stage = g_gameState.m_run.m_stage;
    ReplayStage* record = nullptr;
    if (replay != nullptr && stage >= 0 && stage < kReplayStageCount) {
        record = replay->m_stageRecords[stage].get();
    }
    // Cards beyond the replay's slots are still measured, but neither stored nor looked up.
    const bool slotFree = s->m_timingIndex >= 0 && s->m_timingIndex < kReplaySpellTimeSlots;
    if (record != nullptr && slotFree) {
        uint32_t& slot = record->m_spellTimes[s->m_timingIndex];
        if (replay->m_replayMode == REPLAY_RECORD) {
            slot = static_cast<uint32_t>(value);
        } else if (replay->m_replayMode == REPLAY_PLAYBACK) {
            // In playback the recorded time replaces the one just measured. It goes into
            // m_realTimeValue first because checkTimeValue() reads it there; a value that fails
            // the check is replaced by the marker.
            value = static_cast<int32_t>(slot);
            s->m_realTimeValue = value;
            if (s->checkTimeValue() != 0) {
                value = kSpellTimeMarker;
            }
        }
    }
    s->m_realTimeValue = value;
    // Counts each measured card even when nothing was stored, so recording and playback pair the
    // same card with the same slot.
    ++s->m_timingIndex;
}

void resetSpellCardForTest() {
    if (g_spellCard != nullptr) {
        g_spellCard->destroy();
    }
    // Has nothing left to do when destroy() has already freed the card.
    g_spellCard.reset();
}
