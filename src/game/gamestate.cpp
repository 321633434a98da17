/*
 * Keeps the global play record: it resets it for a new game, holds power and bombs within their
 * limits, adds up play time and turns the run state into bytes and back. A fresh game goes through
 * resetForFreshGame, then the player sets m_powerMax and m_powerPerLevel, then setStartPower reads
 * them; a next stage goes through keepHiScoreForNextStage instead. Writing, reading, copying and
 * comparing share one walk over the leading fields, so their order cannot drift apart.
 */
#include "game/gamestate.h"

#include <algorithm>
#include <array>

#include "core/app/frame.h"
#include "core/app/system.h"
#include "core/sound/sound.h"
#include "game/hud/front.h"
#include "game/replay/replay.h"
#include "game/scene/game_scene.h"
#include "game/scorefile.h"

GameStateInf g_gameState;
int32_t g_specialMode = -1;
uint32_t g_menuFadeVm = 0;

namespace {

// A timer on file: its five fields in order, 4 bytes each.
void writeTimer(ByteWriter& out, const TimerInf& timer) {
    out.i32(timer.prev);
    out.i32(timer.cur);
    out.f32(timer.curF);
    out.i32(timer.speedSource);
    out.u32(timer.control);
}

void readTimer(ByteReader& in, TimerInf* timer) {
    timer->prev = in.i32();
    timer->cur = in.i32();
    timer->curF = in.f32();
    timer->speedSource = in.i32();
    timer->control = in.u32();
}

bool sameTimer(const TimerInf& a, const TimerInf& b) {
    return a.prev == b.prev && a.cur == b.cur && a.curF == b.curF &&
           a.speedSource == b.speedSource && a.control == b.control;
}

// The words before the two timers, in file order; shared by the writer, the reader and the copy.
template <typename Run, typename Fn>
void forEachLeadingWord(Run& run, Fn&& fn) {
    // The order here is the file layout, so a field that is moved or inserted makes existing
    // replays read wrongly. Run deduces to a const type for the writer and a mutable one for the
    // reader.
    fn(run.m_stage);
    fn(run.m_startStage);
    fn(run.m_section);
    fn(run.m_stageFrame);
    fn(run.m_stageFrame2);
    fn(run.m_musicFrame);
    fn(run.m_character);
    fn(run.m_shotType);
    fn(run.m_score);
    fn(run.m_difficulty);
    fn(run.m_continues);
    fn(run.m_rank);
    fn(run.m_graze);
    fn(run.m_graze2);
    fn(run.m_spellId);
    fn(run.m_misses);
    fn(run.m_reserved40);
    fn(run.m_pointItems);
    fn(run.m_pointValue);
    fn(run.m_pointValueStart);
    fn(run.m_pointValueCap);
    fn(run.m_power);
    fn(run.m_powerMax);
    fn(run.m_powerPerLevel);
    fn(run.m_reserved60);
    fn(run.m_lives);
    fn(run.m_lifePieces);
    fn(run.m_extends);
    fn(run.m_bombs);
    fn(run.m_bombPieces);
    fn(run.m_respawnBombs);
    fn(run.m_enemyTally1);
    fn(run.m_enemyTally2);
    fn(run.m_tokenStock);
    for (auto& slot : run.m_tokenSlots) {
        fn(slot);
    }
    fn(run.m_tokenQueueCount);
    for (auto& entry : run.m_tokenQueue) {
        fn(entry);
    }
}

// The words after the two timers.
template <typename Run, typename Fn>
void forEachTrailingWord(Run& run, Fn&& fn) {
    // m_stateFlags follows these on file but is unsigned, so the writer and the reader handle it
    // by themselves.
    fn(run.m_modeDuration);
    fn(run.m_modeKind);
    fn(run.m_modeBonus);
}

// 0xb4 is 180 bytes, or 45 words: 34 single fields, 5 slots, the queue count and 5 queue entries.
// leadingWords and setLeadingWords index without a bounds check, so a field added to the walk
// needs this count and kRunStateSize raised with it.
constexpr size_t kLeadingWordCount = 0xb4 / 4;

std::array<int32_t, kLeadingWordCount> leadingWords(const RunStateInf& run) {
    std::array<int32_t, kLeadingWordCount> words{};
    size_t i = 0;
    forEachLeadingWord(run, [&](const int32_t& w) { words[i++] = w; });
    return words;
}

void setLeadingWords(RunStateInf& run, const std::array<int32_t, kLeadingWordCount>& words) {
    size_t i = 0;
    forEachLeadingWord(run, [&](int32_t& w) { w = words[i++]; });
}

// A double truncated to 64 bits, the x86 result (INT64_MIN) for NaN and out-of-range values.
int64_t truncateToInt64(double v) {
    // A negated range test, because every comparison with NaN is false and so NaN takes this
    // branch too; casting such a value would be undefined. addPlayTime then drops the result,
    // since it only adds counts above 0.
    if (!(v > -9223372036854775808.0 && v < 9223372036854775808.0)) {
        return INT64_MIN;
    }
    return static_cast<int64_t>(v);
}

} // namespace

uint32_t RunStateInf::setGameFlag800(int32_t value) {
    uint32_t was = m_stateFlags & RUN_FLAG_SCRIPT_SPARES_CARD;
    uint32_t now = (value & 1) ? RUN_FLAG_SCRIPT_SPARES_CARD : 0;
    m_stateFlags = (m_stateFlags & ~RUN_FLAG_SCRIPT_SPARES_CARD) | now;
    return was != now ? RUN_FLAG_SCRIPT_SPARES_CARD : 0;
}

bool RunStateInf::addToCappedCounter(int32_t amount) {
    if (m_power >= m_powerMax) {
        return false;
    }
    m_power += amount;
    if (m_power > m_powerMax) {
        m_power = m_powerMax;
        showFrontBanner(0, kBannerFullPower);
    }
    // Before the player sets the real value the level size may still be 0.
    int32_t perLevel = std::max(m_powerPerLevel, 1);
    // Division gives the level before and after: with 100 per level, 195 + 10 = 205 goes from
    // level 1 to 2 and returns true, while 205 + 10 stays in level 2 and returns false.
    return (m_power - amount) / perLevel != m_power / perLevel;
}

void RunStateInf::setBombCount(int32_t n) {
    m_bombs = std::clamp(n, 0, kMaxBombs);
    refreshBombIcons();
}

void RunStateInf::addBombPiece() {
    if (m_bombs >= kMaxBombs) {
        // At 8 bombs the piece is lost and the count cleared, so none are saved up for a later
        // bomb.
        m_bombPieces = 0;
        return;
    }
    ++m_bombPieces;
    if (m_bombPieces >= 3) {
        m_bombPieces = 0;
        ++m_bombs;
        if (m_bombs <= kMaxBombs) {
            playSe(SeId::CardGet);
        } else {
            m_bombs = kMaxBombs;
        }
        refreshBombIcons();
    }
    refreshBombIcons();
}

void RunStateInf::copyRunState(const RunStateInf& src) {
    setLeadingWords(*this, leadingWords(src));
    // Only the count cur is taken from each source timer. operator== compares all five timer
    // fields, so it can tell a copy from its source.
    setTimer(&m_tokenIdleTimer, src.m_tokenIdleTimer.cur);
    setTimer(&m_modeTimer, src.m_modeTimer.cur);
    m_modeDuration = src.m_modeDuration;
    m_modeKind = src.m_modeKind;
    m_modeBonus = src.m_modeBonus;
    m_stateFlags = src.m_stateFlags;
}

bool RunStateInf::operator==(const RunStateInf& other) const {
    return leadingWords(*this) == leadingWords(other) &&
           sameTimer(m_tokenIdleTimer, other.m_tokenIdleTimer) &&
           sameTimer(m_modeTimer, other.m_modeTimer) && m_modeDuration == other.m_modeDuration &&
           m_modeKind == other.m_modeKind && m_modeBonus == other.m_modeBonus &&
           m_stateFlags == other.m_stateFlags;
}

void writeRunState(ByteWriter& out, const RunStateInf& run) {
    // 45 words (180 bytes), two timers (40), three words (12) and the flags (4) add up to
    // kRunStateSize, 236.
    forEachLeadingWord(run, [&](const int32_t& w) { out.i32(w); });
    writeTimer(out, run.m_tokenIdleTimer);
    writeTimer(out, run.m_modeTimer);
    forEachTrailingWord(run, [&](const int32_t& w) { out.i32(w); });
    out.u32(run.m_stateFlags);
}

bool readRunState(ByteReader& in, RunStateInf* run) {
    // The size is checked before the first field is written, so a short input leaves run
    // unchanged.
    if (!in.has(kRunStateSize)) {
        in.fail();
        return false;
    }
    forEachLeadingWord(*run, [&](int32_t& w) { w = in.i32(); });
    readTimer(in, &run->m_tokenIdleTimer);
    readTimer(in, &run->m_modeTimer);
    forEachTrailingWord(*run, [&](int32_t& w) { w = in.i32(); });
    run->m_stateFlags = in.u32();
    return in.ok();
}

void GameStateInf::setPlayMode(int32_t kind) {
    // This tests the old kind, before the bits change below. Entering spell practice from another
    // kind therefore also clears the spell id, so the id has to be written after this call.
    if (!isSpellPractice()) {
        m_run.m_spellId = -1;
    }
    m_playMode = (m_playMode & ~PLAY_MODE_KIND_MASK) | (static_cast<uint32_t>(kind & 3) << 4);
}

void GameStateInf::addPlayTime() {
    if (isReplayPlayback()) {
        return;
    }
    const int32_t next = g_nextScene.load();
    if (next == -1 || next == SCENE_QUIT) {
        return;
    }
    double dt = getTime() - m_lastTimeStamp;
    if (dt >= 0.0 && g_scoreFile) {
        // Counts hundredths of the getTime unit: a dt of 1.25 adds 125, both to the overall total
        // and to the record of the current character and shot type.
        int64_t n = truncateToInt64(dt * 100.0);
        if (n > 0) {
            g_scoreFile->m_stats.m_playTime += static_cast<uint64_t>(n);
            if (ScoreCharaRecord* slot =
                    g_scoreFile->charaRecord(m_run.m_character, m_run.m_shotType)) {
                slot->m_playTime += static_cast<uint64_t>(n);
            }
        }
    }
    m_lastTimeStamp = getTime();
}

void GameStateInf::resetForFreshGame(ScoreFileInf* score, bool countPlay) {
    // Point values and credits by difficulty 0-5.
    static constexpr int32_t kPointValueStart[6] = {10000, 10000, 10000, 10000, 10000, 100000};
    static constexpr int32_t kPointValueCap[6] = {500000, 500000, 500000, 500000, 500000, 1000000};
    static constexpr int32_t kCredits[6] = {5, 5, 5, 5, 0, 0};

    RunStateInf& run = m_run;
    // Stage 7 is played at difficulty 4 or above, so a lower choice is raised while 5 stays 5.
    if (run.m_stage == 7) {
        run.m_difficulty = std::max(run.m_difficulty, 4);
    }
    // The clamped copy is for indexing, and run.m_difficulty keeps its value. The tables above
    // have six entries, so kScoreDifficultyCount must not exceed 6.
    int32_t difficulty = std::clamp(run.m_difficulty, 0, kScoreDifficultyCount - 1);

    m_hiScore = 0;
    m_hiScoreContinues = 0;
    ScoreCharaRecord* slot = score ? score->charaRecord(run.m_character, run.m_shotType) : nullptr;
    if (slot) {
        int32_t kind = playKind();
        if (kind == PLAY_KIND_SPELL_PRACTICE) {
            if (run.m_spellId >= 0 && run.m_spellId < kSpellCardCount) {
                m_hiScore = slot->m_spellCards[run.m_spellId].m_practiceBest;
            }
        } else if (kind == PLAY_KIND_STAGE_PRACTICE) {
            if (run.m_stage >= 0 && run.m_stage < kPracticeStageCount) {
                m_hiScore =
                    static_cast<int32_t>(slot->m_practice[difficulty][run.m_stage].m_bestScore);
            }
        } else {
            const ScoreEntry& best = slot->m_topScores[difficulty][0];
            m_hiScore = best.m_score;
            m_hiScoreContinues = best.m_continues;
        }
    }

    if ((m_playMode & PLAY_MODE_KEEP_CONTINUES) == 0) {
        run.m_continues = 0;
    }
    run.m_graze = 0;
    run.m_score = 0;
    run.m_pointItems = 0;
    run.m_power = 0;
    run.m_bombPieces = 0;
    run.m_lifePieces = 0;
    run.m_extends = 0;
    run.m_misses = 0;
    run.m_tokenStock = 0;
    run.m_modeDuration = 0;
    run.m_modeKind = 0;
    run.m_modeBonus = 0;
    setTimer(&run.m_tokenIdleTimer, 0);
    setTimer(&run.m_modeTimer, 0);
    run.m_powerPerLevel = 1;

    run.m_bombs = run.m_respawnBombs = run.m_shotType == 1 ? 4 : 3;
    refreshBombIcons();

    run.m_pointValueStart = kPointValueStart[difficulty] * 100;
    run.m_pointValueCap = kPointValueCap[difficulty] * 100;
    run.m_pointValue = run.m_pointValueStart;
    m_credits = kCredits[difficulty];

    if (isSpellPractice()) {
        // A card is fought without bombs, and its one death gives none back either.
        run.m_lives = 0;
        run.m_bombs = run.m_respawnBombs = 0;
        refreshBombIcons();
    } else if (playKind() == PLAY_KIND_STAGE_PRACTICE) {
        // The setting is one above the lives given: 3 gives 2, and 0 selects 9.
        run.m_lives = m_practiceLives == 0 ? 9 : m_practiceLives - 1;
    } else {
        run.m_lives = 2;
    }

    m_playMode &= ~PLAY_MODE_HISCORE_BEATEN;
    // An Extra game from the achievement list is not counted as a game played.
    if (countPlay && g_specialMode < 0 && slot && slot->m_gamesStarted < kMaxGamesStarted) {
        ++slot->m_gamesStarted;
    }
}

void GameStateInf::setStartPower() {
    RunStateInf& run = m_run;
    // With 100 per level and a maximum of 400, spell practice and stage 7 start at 400, stage 1 at
    // 100 and the stages between at 400. The last branch also grants one full level when the
    // maximum is lower than that.
    int32_t perLevel = run.m_powerPerLevel;
    if (isSpellPractice() || run.m_stage == 7) {
        run.m_power = std::min(4 * perLevel, run.m_powerMax);
    } else if (run.m_stage <= 1) {
        run.m_power = std::min(perLevel, run.m_powerMax);
    } else {
        run.m_power = std::max(std::min(4 * perLevel, run.m_powerMax), perLevel);
    }
}

void GameStateInf::keepHiScoreForNextStage() {
    // Compared as unsigned, so a score past 2147483647, which is negative as int32_t, still beats
    // a smaller one.
    if (static_cast<uint32_t>(m_run.m_score) > static_cast<uint32_t>(m_hiScore)) {
        m_hiScore = m_run.m_score;
    }
}

void resetGameStateForTest() {
    g_gameState = GameStateInf{};
    g_specialMode = -1;
    g_menuFadeVm = 0;
}
