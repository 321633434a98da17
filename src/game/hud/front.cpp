/*
 * Builds the in-game display, fills it at a stage start, clears it at a stage's end and takes it
 * down. createFront loads the display's and the stage's files, registers the tasks and then
 * publishes the object in g_frontInf; initFrontStage makes the sprites and enables the tasks,
 * clearFrontStage drops what belongs to one stage, and destroyFront undoes the rest. In between,
 * the enemy script and the scene drive it through startMsg, showFrontBanner and the small setters,
 * most of which reach the display through g_frontInf and need it to exist. Sprites are held as
 * ids, so a replaced sprite is deleted by its id before a new one is made. The arithmetic sits in
 * functions that touch no display state.
 */
#include "game/hud/front.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>
#include <string>

#include "anm/anm_env.h"
#include "anm/anm_file.h"
#include "anm/anm_manager.h"
#include "anm/ascii.h"
#include "core/app/frame_order.h"
#include "core/app/system.h"
#include "core/draw/playfield.h"
#include "core/log/log.h"
#include "core/sound/sound.h"
#include "game/enemy/enemy_manager.h"
#include "game/gamestate.h"
#include "game/item/item_manager.h"
#include "game/pause/pause_menu.h"
#include "game/player/player.h"
#include "game/scene/game_scene.h"
#include "game/spell/spell_card.h"
#include "platform/os/os.h"

// Moved in by clearFrontStage and moved out by loadStageFrontFiles, so the bytes have one owner at
// a time. While it holds an image, the stage record's dialogue file is not read.
FileBuffer g_preloadedMsg;

namespace {

constexpr float kPi = 3.1415927f;
// Offsets that frontIconInterrupt adds to 7 for the partly filled icon: lives give interrupts 7, 9
// and 10, bombs 7, 9 and 11.
constexpr int32_t kLifePieceTable[3] = {0, 2, 3};
constexpr int32_t kBombPieceTable[3] = {0, 2, 4};
// The text overlay's scripts and images for the countdown and the banner digits.
constexpr int32_t kCountdownTensScript = 2;
constexpr int32_t kBannerFirstDigitScript = 4;
constexpr int32_t kBigCommaScript = 12;
constexpr int32_t kSmallCommaScript = 13;
// Image of the digit 0; the others follow in order, so a 7 is image 246.
constexpr int32_t kDigitImage = 239;
constexpr int32_t kCommaImage = 253;

// Falls back to record 1 while no stage is current, so callers get a valid reference without a
// check of their own.
const StageRecordInf& stageRecord() {
    return g_currentStageRecord != nullptr ? *g_currentStageRecord : g_stageRecords[1];
}

AnmFileInf* asciiFile() {
    return g_asciiInf != nullptr ? g_asciiInf.load()->m_asciiFile : nullptr;
}

// A missing file gives id 0 instead of a failure, which lets callers pass asciiFile() or
// frontAnmFile() unchecked. The old id is overwritten, not deleted: a caller that may still hold a
// sprite there must run deleteHeldVm first.
AnmVmId makeSprite(AnmFileInf* file, AnmVmId* id, int32_t script) {
    if (file == nullptr) {
        *id = 0;
        return 0;
    }
    return createUiVm(file, id, script);
}

// The id is looked up at each call, and when no sprite is found for it nothing happens.
void setImage(AnmVmId id, int32_t image) {
    if (AnmVmInf* vm = getVmById(id)) {
        setVmSprite(vm, image);
    }
}

// The draw target is a raw pointer to this same object, so it is cleared before reset() frees the
// memory.
void deleteDialogue(FrontInf* f) {
    if (f->m_msg != nullptr) {
        destroyMsg(f->m_msg.get());
        setMsgDrawTarget(nullptr);
        f->m_msg.reset();
    }
}

TaskResult idleDraw(void*) {
    return TaskResult::Continue;
}

void setTasksEnabled(FrontInf* f, bool on) {
    for (const OwnedTask* task : {&f->m_calcTask, &f->m_idleDrawTask, &f->m_drawTask}) {
        task->setEnabled(on);
    }
}

// All eight icons get an interrupt at each call, so the row depends on the counts passed and not
// on what it showed before.
void setIcons(AnmVmId* icons, int32_t count, int32_t pieces, bool bombs) {
    for (int32_t i = 0; i < kFrontIconCount; ++i) {
        interruptAndRunVm(icons[i], frontIconInterrupt(i, count, pieces, bombs));
    }
}

// Whether the music playing is the theme: the current track is the name its slot was loaded
// under.
bool themePlaying(const char* theme) {
    if (theme == nullptr) {
        return false;
    }
    const std::string name = std::string(theme) + ".wav";
    return name == currentBgmName();
}

// Takes -1 for the boss theme; the other code startMsg sends here, -3, selects the stage theme.
void startMusic(int32_t n) {
    // A live spell practice that already plays the track (its retries keep the music) keeps it
    // going, its title already shown.
    const bool boss = n == -1;
    const bool live = g_gameScene->m_isReplay == 0;
    const char* theme = boss ? stageRecord().m_bossTheme : stageRecord().m_stageTheme;
    // A replay does not take this early return and starts its track even when the same one is
    // playing.
    if (g_gameState.isSpellPractice() && live && themePlaying(theme)) {
        return;
    }
    playBgm(boss ? 1 : 0,
            boss ? stageRecord().m_bossThemeNumber : stageRecord().m_stageThemeNumber);
    FrontInf* f = g_frontInf.get();
    // The music above plays with or without a stage file; only the title needs one. Script 2 is
    // the boss title, script 1 the stage title.
    if (f->m_stageAnm != nullptr) {
        deleteHeldVm(&f->m_musicTitle);
        makeSprite(f->m_stageAnm, &f->m_musicTitle, boss ? 2 : 1);
        f->m_musicTitleTimer = {};
    }
}

// The system's front.anm holds slot 5 from the loading screen on. Another file in the slot
// gives way to this one; the main thread, which owns the textures, unloads it.
void clearSlotOfOtherFile(int32_t slot, const char* name) {
    AnmFileInf* held = anmFileBySlot(slot);
    if (held == nullptr || std::strcmp(held->m_name, name) == 0) {
        return;
    }
    held->m_unloadRequest.store(1, std::memory_order_release);
    // The slot is polled because the unload happens on another thread. The wait ends when the slot
    // changes, when a quit is requested, or after 2000 sleeps of a millisecond, so it cannot hang
    // the loader.
    for (int32_t i = 0; i < 2000 && anmFileBySlot(slot) == held && !anmQuitRequested(); ++i) {
        os::sleepMs(1);
    }
}

// A file of the display in its slot with its textures made; null when it is missing or broken.
AnmFileInf* loadDisplayFile(int32_t slot, const char* name) {
    clearSlotOfOtherFile(slot, name);
    AnmFileInf* file = preloadAnim(slot, name);
    if (file != nullptr && file->m_loadFailed.load(std::memory_order_acquire)) {
        // A broken file is taken out again, so the slot does not keep a file that callers have
        // been told is missing.
        unloadAnm(slot);
        return nullptr;
    }
    return file;
}

} // namespace

// All notices share one id, so a new script replaces the notice before it.
void startFrontScript(int32_t script) {
    FrontInf* f = g_frontInf.get();
    assert(f != nullptr);
    deleteHeldVm(&f->m_notice);
    makeSprite(frontAnmFile(), &f->m_notice, script);
}

// Replaces the title sprite as startMusic does, but neither changes the music nor restarts
// m_musicTitleTimer.
void startMusicTitle(int32_t script) {
    FrontInf* f = g_frontInf.get();
    if (f->m_stageAnm != nullptr) {
        deleteHeldVm(&f->m_musicTitle);
        makeSprite(f->m_stageAnm, &f->m_musicTitle, script);
    }
}

bool stageDialogueEntry(int32_t k, int32_t* animIndex, int32_t* script) {
    if (k < 0 || k >= kStageDialogueEntries) {
        return false;
    }
    const StageDialogueEntryInf& e = stageRecord().m_dialogueEntries[k];
    // A negative animation or script number marks an empty entry. The two outputs are left
    // untouched whenever the result is false.
    if (e.m_anim < 0 || e.m_script < 0) {
        return false;
    }
    *animIndex = e.m_anim;
    *script = e.m_script;
    return true;
}

bool dialogueRunning() {
    return g_frontInf->m_msg != nullptr;
}

int32_t dialogueReleaseCounter() {
    return dialogueRunning() ? g_frontInf->m_msg->m_releaseCounter : 0;
}

AnmFileInf* frontAnmFile() {
    return g_anmManager != nullptr ? g_anmManager->m_files[kFrontAnmSlot].load() : nullptr;
}

// With 3 lives and 1 piece, icons 0-2 get 2 (full), icon 3 gets 7 + 2 = 9 and icons 4-7 get 3
// (empty). At a count of 8 no index equals the count, so pieces are not shown.
int32_t frontIconInterrupt(int32_t i, int32_t count, int32_t pieces, bool bombs) {
    count = std::clamp(count, 0, kFrontIconCount);
    if (i < count) {
        return 2;
    }
    if (i == count) {
        const int32_t* table = bombs ? kBombPieceTable : kLifePieceTable;
        return 7 + table[std::clamp(pieces, 0, 2)];
    }
    return 3;
}

// 75 gives 7 and 5; 120 is held at 99 and a negative time at 0, so both digits stay within 0-9.
void countdownDigits(int32_t seconds, int32_t* tens, int32_t* units) {
    seconds = std::clamp(seconds, 0, 99);
    *tens = seconds / 10;
    *units = seconds % 10;
}

// A fall from 10 to 9 gives 0 and no sound, 5 to 4 gives 8, and 2 to 1 gives 9 with the
// last-seconds sound. A rise, as when a new time is set, gives 7 silently, and an unchanged second
// gives 0.
int32_t countdownTickInterrupt(int32_t before, int32_t now, int32_t* sound) {
    *sound = -1;
    if (now < before) {
        if (now < 2) {
            *sound = seNumber(SeId::CountdownLast);
            return 9;
        }
        if (now < 5) {
            *sound = seNumber(SeId::Countdown);
            return 8;
        }
        return 0;
    }
    return now > before ? 7 : 0;
}

// An empty gauge takes about 40 frames to fill, and the min keeps the last step from passing the
// target. A fall is not animated: at 0.9 shown with 500 of 1000 life left, the result is 0.5 at
// once.
float stepGaugeFraction(float shown, int32_t life, int32_t maxLife) {
    const float target =
        maxLife > 0 ? static_cast<float>(life) / static_cast<float>(maxLife) : 0.0f;
    if (shown < target) {
        return std::min(shown + 0.025f, target);
    }
    return target;
}

float gaugeArcSpan(float shown) {
    return std::clamp(shown, 0.0f, 1.0f) * -2.0f * kPi;
}

// The mark starts at -pi and turns the same way as the arc. A fraction of 0.25 gives -1.5 pi,
// which one added turn brings to 0.5 pi; whole turns change the number but not the direction.
float gaugeMarkAngle(float fraction) {
    float a = -kPi - fraction * 2.0f * kPi;
    while (a < -kPi) {
        a += 2.0f * kPi;
    }
    while (a > kPi) {
        a -= 2.0f * kPi;
    }
    return a;
}

// The upper limit has eight digits, as many as the banner has sprites. 1234567 shows 7 digits and
// both commas, 999999 shows 6 and the small comma alone, and 0 shows no digits at all.
void bannerDigitLayout(int32_t number, int32_t* shown, int32_t* bigComma, int32_t* smallComma) {
    number = std::clamp(number, 0, 99999999);
    int32_t digits = 1;
    for (int32_t n = number; n >= 10; n /= 10) {
        ++digits;
    }
    *shown = number == 0 ? 0 : digits;
    *bigComma = number > 999999 ? kBigCommaScript : 0;
    *smallComma = number >= 1000 ? kSmallCommaScript : 0;
}

SpellTimeInf shownSpellRealTime(int32_t code) {
    SpellTimeInf time;
    if (!checkSpellTime(code, &time)) {
        return {999, 99};
    }
    // A value that passes its check is still limited to three digits of seconds and two of
    // hundredths.
    return {std::clamp(time.seconds, 0, 999), std::clamp(time.hundredths, 0, 99)};
}

// The marker dims as the boss lines up with the player: 64 at distance 0, 159 at 32 (95.5 is cut
// to 95) and 255 from 64 on, where the ramp and the constant meet.
int32_t bossMarkerAlpha(float bossX, float playerX) {
    if (bossX < kPlayfieldLeft || bossX > kPlayfieldRight) {
        return 0;
    }
    const float d = std::fabs(bossX - playerX);
    if (d >= 64.0f) {
        return 255;
    }
    return 64 + static_cast<int32_t>(d * 191.0f / 64.0f);
}

FrontInf* createFront() {
    if (g_taskLists == nullptr) {
        return nullptr;
    }
    if (loadDisplayFile(kFrontAnmSlot, kFrontAnmFile) == nullptr) {
        logErrorPrintf(&g_log, "error : %s could not be loaded\r\n", kFrontAnmFile);
        return nullptr;
    }
    auto owned = std::make_unique<FrontInf>();
    FrontInf* f = owned.get();
    if (loadStageFront(f) != 0) {
        // Nothing of a failed start stays in the slots for the next one to find.
        unloadAnm(kStageAnmSlot);
        unloadAnm(kFrontAnmSlot);
        return nullptr;
    }
    // The tasks keep the raw pointer f. It stays good when the unique_ptr moves to g_frontInf
    // below, because the move does not relocate the object.
    f->m_calcTask = OwnedTask::make(updateFront, f, kCalcFront, false);
    f->m_idleDrawTask = OwnedTask::make(idleDraw, f, kDrawFrontIdle, true);
    f->m_drawTask = OwnedTask::make(drawFrontText, f, kDrawFrontText, true);
    g_frontInf = std::move(owned);
    return f;
}

// Results go to out and no FrontInf is read or written, which is what lets a running display carry
// on meanwhile. When only the dialogue fails, out still names the stage file that was loaded.
int32_t loadStageFrontFiles(FrontStageFilesInf* out) {
    const char* anm = stageRecord().m_logo;
    out->m_stageAnm = anm != nullptr ? loadDisplayFile(kStageAnmSlot, anm) : nullptr;
    if (out->m_stageAnm == nullptr) {
        logErrorPrintf(&g_log, "error : stage animation %s could not be loaded\r\n",
                       anm != nullptr ? anm : "(none)");
        return -1;
    }
    // A replay's character and shot type are checked when it loads; the index stays in 0-8.
    const int32_t index =
        std::clamp(g_gameState.m_run.m_character * 3 + g_gameState.m_run.m_shotType, 0, 8);
    // The dialogue files are ordered by character, three shot types each: character 2 with shot
    // type 1 reads entry 7.
    const char* msgName = stageRecord().m_dialogueFiles[index];
    FileBuffer image;
    // A kept image wins over the file name, which is then used only for messages.
    if (g_preloadedMsg) {
        image = std::move(g_preloadedMsg);
    } else if (msgName != nullptr) {
        uint32_t size = 0;
        image = readFileWhole(msgName, &size, 0);
    }
    // The name is also printed with %s, so a null one is replaced before it gets there.
    const char* shownName = msgName != nullptr ? msgName : "(none)";
    // A null name, a failed read and an image that does not parse all end here; the empty buffer
    // is caught before the parser sees it.
    if (!image || !loadMsgFile(std::move(image), shownName, &out->m_msgFile)) {
        logErrorPrintf(&g_log, "error : dialogue %s could not be loaded\r\n", shownName);
        return -1;
    }
    return 0;
}

void installStageFront(FrontInf* f, FrontStageFilesInf&& files) {
    f->m_stageAnm = files.m_stageAnm;
    f->m_msgFile = std::move(files.m_msgFile);
    // Works on the display's own copy, since the move above has emptied the one in files.
    queueMsgGlyphs(f->m_msgFile);
    f->m_musicTitleTimer = {};
    f->m_bossSeconds = -1;
    // The shown score starts level with the run's score, not at the default of 0.
    f->m_scoreShown = g_gameState.m_run.m_score;
}

int32_t loadStageFront(FrontInf* f) {
    FrontStageFilesInf files;
    const int32_t result = loadStageFrontFiles(&files);
    // A failed dialogue leaves the stage's file in its slot for the caller to unload.
    f->m_stageAnm = files.m_stageAnm;
    if (result == 0) {
        installStageFront(f, std::move(files));
    }
    return result;
}

// Runs at each stage start. The argument must be the published display, because setLifeIcons and
// setBombIcons below go through g_frontInf and not through f.
void initFrontStage(FrontInf* f) {
    setTasksEnabled(f, true);
    AnmFileInf* file = frontAnmFile();
    const RunStateInf& run = g_gameState.m_run;
    // The icons and the countdown digits outlive a stage: they are made once and only updated
    // later. Making them again would overwrite ids of sprites that still exist.
    if (!f->m_iconsMade) {
        for (int32_t i = 0; i < kFrontIconCount; ++i) {
            makeSprite(file, &f->m_lifeIcons[i], FRONT_LIFE_ICON + i);
            makeSprite(file, &f->m_bombIcons[i], FRONT_BOMB_ICON + i);
        }
        for (int32_t i = 0; i < 2; ++i) {
            makeSprite(asciiFile(), &f->m_countdownDigits[i], kCountdownTensScript + i);
            // The countdown's digits take the spell card's colour while a card runs.
            f->m_spellLabels[i] = f->m_countdownDigits[i];
        }
        f->m_iconsMade = true;
    }
    // The limits keep the sums below inside their script ranges: difficulties use 87-92, the
    // fresh-game labels 81-86 and the characters 113-121. A larger value would pick a script that
    // belongs to something else.
    const int32_t difficulty = std::clamp(run.m_difficulty, 0, 5);
    const int32_t character = std::clamp(run.m_character * 3 + run.m_shotType, 0, 8);
    for (AnmVmId* id :
         {&f->m_panel, &f->m_difficulty, &f->m_character, &f->m_marker, &f->m_notice}) {
        deleteHeldVm(id);
    }
    makeSprite(file, &f->m_panel, FRONT_PANEL);
    makeSprite(file, &f->m_difficulty, FRONT_DIFFICULTY + difficulty);
    makeSprite(file, &f->m_character, FRONT_CHARACTER + character);
    makeSprite(file, &f->m_marker, FRONT_MARKER);
    hideVmById(&f->m_marker);
    setLifeIcons(run.m_lives, run.m_lifePieces);
    setBombIcons(run.m_bombs, run.m_bombPieces);
    const bool demo = (g_gameState.m_playMode & PLAY_MODE_DEMO_FROM_ARCHIVE) != 0;
    AnmVmId id = 0;
    // The stage's music title, which the pause hides as any other.
    if (!demo && !g_gameState.isSpellPractice() && f->m_stageAnm != nullptr) {
        deleteHeldVm(&f->m_musicTitle);
        makeSprite(f->m_stageAnm, &f->m_musicTitle, 1);
    }
    if (demo) {
        // The id is a local that is not kept, so the label cannot be removed by id later;
        // destroyFront takes it with the file's other sprites.
        makeSprite(file, &id, FRONT_DEMO);
    }
    const bool live = g_gameScene->m_isReplay == 0;
    // The item line's label is for a game's first stage. A practised card of that stage is
    // fought at once by a boss that stands on the line, and the label would hide it.
    if (run.m_stage == 1 && !demo && live && run.m_continues == 0 &&
        !g_gameState.isSpellPractice()) {
        if (AnmVmInf* vm = getVmById(makeSprite(file, &id, FRONT_COLLECT_HINT))) {
            vm->m_position = {0.0f, autoCollectLine(), 0.0f};
        }
    }
    if (g_freshGame != 0) {
        deleteHeldVm(&f->m_freshDifficulty);
        makeSprite(file, &f->m_freshDifficulty, FRONT_FRESH_DIFFICULTY + difficulty);
        interruptVmById(f->m_freshDifficulty, 3);
    }
    f->m_countdownState = 0;
    f->m_lastSeconds = -1;
    f->m_bossSeconds = -1;
}

// On a retry or a continue the stage file stays in its slot and the dialogue image is set aside
// for the next load. Sprites and the running dialogue go in either case.
void clearFrontStage(FrontInf* f) {
    const bool keep =
        (g_gameState.m_playMode & (PLAY_MODE_RESTART_SAME_STAGE | PLAY_MODE_KEEP_CONTINUES)) != 0;
    if (f->m_stageAnm != nullptr) {
        // The sprites go before the file they were made from is unloaded.
        deleteVmsOfFile(f->m_stageAnm);
        if (!keep) {
            unloadAnm(kStageAnmSlot);
            f->m_stageAnm = nullptr;
        }
    }
    // The title was a sprite of the stage file and went with it above, so its id is forgotten too.
    f->m_musicTitle = 0;
    // The dialogue was started on f->m_msgFile, so it must end before that file's image is moved
    // away or reset below.
    deleteDialogue(f);
    if (keep) {
        g_preloadedMsg = std::move(f->m_msgFile.m_image);
    }
    f->m_msgFile = {};
    // The clear banner holds the next stage's scene until its time is up, and this task counts
    // that time: stopped while the banner holds, it would hold that scene for ever.
    if (!stageClearHolds()) {
        f->m_calcTask.setEnabled(false);
    }
    for (AnmVmId* id :
         {&f->m_bannerA, &f->m_bannerB, &f->m_namePlate, &f->m_commas[0], &f->m_commas[1]}) {
        deleteHeldVm(id);
    }
    for (AnmVmId& id : f->m_bannerDigits) {
        deleteHeldVm(&id);
    }
    std::fill(std::begin(f->m_stars), std::end(f->m_stars), 0);
    f->m_flags |= 0xe0;
    f->m_starCount = 0;
    for (BossGaugeInf& g : f->m_gauges) {
        g.m_made = false;
    }
}

void destroyFront() {
    FrontInf* f = g_frontInf.get();
    if (f == nullptr) {
        return;
    }
    // Unpublished before its sprites go, freed when the teardown ends.
    const std::unique_ptr<FrontInf> owned = std::move(g_frontInf);
    deleteDialogue(f);
    // The tasks were registered with f as their argument, so they are removed before the sprites
    // go and before f is freed.
    for (OwnedTask* task : {&f->m_calcTask, &f->m_idleDrawTask, &f->m_drawTask}) {
        task->reset();
    }
    // The countdown digits, banner digits and commas come from the text overlay's file, which is
    // not unloaded here. The sweep of the display's own file below would miss them, so they go by
    // id.
    for (AnmVmId* id : {&f->m_countdownDigits[0], &f->m_countdownDigits[1], &f->m_bannerA,
                        &f->m_bannerB, &f->m_commas[0], &f->m_commas[1]}) {
        deleteHeldVm(id);
    }
    for (AnmVmId& id : f->m_bannerDigits) {
        deleteHeldVm(&id);
    }
    if (AnmFileInf* file = frontAnmFile()) {
        deleteVmsOfFile(file);
        unloadAnm(kFrontAnmSlot);
    }
    // clearFrontStage leaves this null when it has unloaded the stage file, so slot 6 is not
    // unloaded twice.
    if (f->m_stageAnm != nullptr) {
        deleteVmsOfFile(f->m_stageAnm);
        unloadAnm(kStageAnmSlot);
    }
}

// Codes below -3 do nothing.
void startMsg(int32_t n) {
    FrontInf* f = g_frontInf.get();
    if (n >= 0) {
        assert(f != nullptr);
        // The running dialogue ends even if the new script then fails to start, which leaves no
        // dialogue at all.
        deleteDialogue(f);
        auto msg = std::make_unique<MsgInf>();
        // A failed start is still passed to destroyMsg before the object is freed. It has not yet
        // become m_msg or the draw target, so nothing else refers to it.
        if (!initMsg(msg.get(), &f->m_msgFile, n)) {
            destroyMsg(msg.get());
            return;
        }
        f->m_msg = std::move(msg);
        setMsgDrawTarget(f->m_msg.get());
        return;
    }
    if (n == -1 || n == -3) {
        startMusic(n);
    } else if (n == -2) {
        // The stage end has two outcomes: a spell card that ran out of time opens the game over,
        // and otherwise the stage is cleared.
        if ((spellCardFlags() & kSpellCardTimedOut) != 0) {
            openGameOver();
        } else {
            clearSceneStage();
        }
    }
}

void startStageAnmScript() {
    FrontInf* f = g_frontInf.get();
    assert(f != nullptr);
    if (f->m_stageAnm == nullptr || (g_gameState.m_playMode & PLAY_MODE_DEMO_FROM_ARCHIVE) != 0) {
        return;
    }
    AnmVmId id = 0;
    // The id is not kept; the sprite goes with the stage file's others in clearFrontStage or
    // destroyFront.
    makeSprite(f->m_stageAnm, &id, 0);
}

// The number matters to kind 0 only, and kinds without a case are ignored. Kinds 0, 1 and 6 share
// one sprite and kinds 2-4 another, so a banner of one group can stand beside one of the other.
void showFrontBanner(int32_t number, int32_t kind) {
    FrontInf* f = g_frontInf.get();
    AnmFileInf* file = frontAnmFile();
    assert(f != nullptr);
    if (file == nullptr) {
        return;
    }
    auto slotA = [&](int32_t script) {
        deleteHeldVm(&f->m_bannerA);
        makeSprite(file, &f->m_bannerA, script);
    };
    auto slotB = [&](int32_t script) {
        deleteHeldVm(&f->m_bannerB);
        makeSprite(file, &f->m_bannerB, script);
    };
    auto spellBoard = [&] {
        deleteHeldVm(&f->m_spellBoard);
        makeSprite(file, &f->m_spellBoard, FRONT_SPELL_BOARD);
        // The flag follows whether a sprite was really made, not just that one was asked for.
        f->m_spellBoardOn = f->m_spellBoard != 0;
    };
    switch (kind) {
    case 0: {
        slotA(FRONT_BANNER_BONUS);
        int32_t shown = 0, big = 0, small = 0;
        bannerDigitLayout(number, &shown, &big, &small);
        int32_t rest = std::clamp(number, 0, 99999999);
        // Fills from the right. For 1234, places 7 down to 4 get 4, 3, 2 and 1, while places 3 to
        // 0 only lose what an earlier, longer number left there.
        for (int32_t i = kFrontBannerDigits - 1; i >= 0; --i, rest /= 10) {
            AnmVmId& id = f->m_bannerDigits[i];
            deleteHeldVm(&id);
            if (kFrontBannerDigits - i <= shown) {
                makeSprite(asciiFile(), &id, kBannerFirstDigitScript + i);
                setImage(id, kDigitImage + rest % 10);
            }
        }
        for (int32_t c = 0; c < 2; ++c) {
            // Deleted before the test, so a smaller number does not keep the comma of a larger
            // one.
            deleteHeldVm(&f->m_commas[c]);
            if (const int32_t script = c == 0 ? big : small; script != 0) {
                makeSprite(asciiFile(), &f->m_commas[c], script);
                setImage(f->m_commas[c], kCommaImage);
            }
        }
        spellBoard();
        break;
    }
    case 1:
        slotA(FRONT_BANNER_FAILED);
        spellBoard();
        break;
    case 2:
    case 3:
    case 4:
        // Kinds 2, 3 and 4 map to scripts 63, 64 and 65.
        slotB(FRONT_BANNER_FULL_POWER + kind - 2);
        break;
    case 6:
        slotA(FRONT_BANNER_KIND6);
        break;
    default:
        break;
    }
}

void showBossTime(int32_t seconds, int32_t hundredths) {
    g_frontInf->m_bossSeconds = seconds;
    g_frontInf->m_bossHundredths = hundredths;
}

void setSpellStars(int32_t n) {
    g_frontInf->m_starCount = std::clamp(n, 0, kFrontStarCount);
}

// Marks outside the two gauges or their four places are dropped, which keeps the writes inside the
// arrays.
void setBossGaugeMark(int32_t slot, int32_t k, float fraction, int32_t value) {
    if (slot >= 0 && slot < kFrontGaugeBlocks && k >= 0 && k < kFrontGaugeMarks) {
        g_frontInf->m_gauges[slot].m_markFraction[k] = fraction;
        g_frontInf->m_gauges[slot].m_markValue[k] = value;
    }
}

void setLifeIcons(int32_t lives, int32_t pieces) {
    setIcons(g_frontInf->m_lifeIcons, lives, pieces, false);
}

void setBombIcons(int32_t bombs, int32_t pieces) {
    setIcons(g_frontInf->m_bombIcons, bombs, pieces, true);
}

void showBossName() {
    FrontInf* f = g_frontInf.get();
    assert(f != nullptr);
    // A plate already up is kept, so repeated calls make one sprite; clearFrontStage removes it
    // for the next stage.
    if (f->m_namePlate != 0) {
        return;
    }
    // Each record has two names: sections up to 40 use the first, later ones the second. A
    // negative number means there is no plate to show.
    const int32_t number = stageRecord().m_bossNames[g_gameState.m_run.m_section <= 40 ? 0 : 1];
    if (number >= 0) {
        makeSprite(frontAnmFile(), &f->m_namePlate, FRONT_NAME_PLATE + number);
    }
}

void hideFrontMsg() {
    if (g_frontInf->m_msg != nullptr) {
        hideMsg(g_frontInf->m_msg.get());
    }
}
void showFrontMsg() {
    if (g_frontInf->m_msg != nullptr) {
        showMsg(g_frontInf->m_msg.get());
    }
}
void hideBgmBanner() {
    hideVmById(&g_frontInf->m_musicTitle);
}
void showBgmBanner() {
    showVmById(&g_frontInf->m_musicTitle);
}
void fadePlayerSprites() {
    startPlayerStageEndFade();
}

void showStageClear(int32_t bonus) {
    FrontInf* f = g_frontInf.get();
    assert(f != nullptr);
    // The last card's times would print over the banner, and the next stage's start-up makes
    // the card they were read from again.
    deleteHeldVm(&f->m_spellBoard);
    f->m_spellBoardOn = false;
    deleteHeldVm(&f->m_clearBonusSprite);
    makeSprite(frontAnmFile(), &f->m_clearBonusSprite, FRONT_STAGE_CLEAR);
    f->m_clearBonus = bonus;
    // The flag and the zeroed timer together start the hold that stageClearHolds reports.
    f->m_flags |= kFrontClearTimer;
    setTimer(&f->m_clearTimer, 0);
}

// Must follow showStageClear, which sets the bonus and would overwrite points added earlier.
void addStageClearBonus(int32_t points) {
    g_frontInf->m_clearBonus += points;
}

void hideStageClear() {
    // The teardown of a start-up that failed finds the display unmade.
    FrontInf* f = g_frontInf.get();
    if (f == nullptr) {
        return;
    }
    // The sprite is interrupted, not deleted, so its script can play its ending; the id stays held
    // and the next showStageClear deletes it.
    interruptVmById(f->m_clearBonusSprite, 1);
    // Ends the hold at once, even before its 120 frames are up.
    f->m_flags &= ~kFrontClearTimer;
    setTimer(&f->m_clearTimer, 0);
}

bool stageClearHolds() {
    // The first frame of a start-up that failed asks before it ends the game.
    const FrontInf* f = g_frontInf.get();
    // Holds at a timer of 119 and lets go at 120. The flag is needed as well, because the timer
    // also reads 0 when no banner is up.
    return f != nullptr && (f->m_flags & kFrontClearTimer) != 0 && f->m_clearTimer.cur < 120;
}

void refreshBombIcons() {
    // A fresh game's play record is reset before its display is made.
    if (g_frontInf != nullptr) {
        setBombIcons(g_gameState.m_run.m_bombs, g_gameState.m_run.m_bombPieces);
    }
}

void resetFrontForTest() {
    destroyFront();
    // destroyFront leaves the kept dialogue image alone, and the next test's load would take it in
    // place of its own file.
    g_preloadedMsg = {};
    resetMsgForTest();
}
