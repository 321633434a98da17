/*
 * Runs the stage dialogue: reads timed instructions from a message file and turns them into
 * portraits, text lines, speech bubbles and music changes. initMsg picks a script, makes the text
 * sprites and clears the field; runMsg then carries out what is due at each call until it returns
 * 1, and destroyMsg deletes the sprites. Sprites are held by id and looked up at each use, so one
 * that has gone is simply passed over. Text hangs from a child of the bubble, placed by runMsg and
 * again while drawing by a hook that follows g_drawTarget.
 */
#include "game/msg/msg.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "anm/anm_draw_text.h"
#include "anm/anm_hooks.h"
#include "anm/anm_manager.h"
#include "anm/anm_transform.h"
#include "core/app/window.h"
#include "core/draw/camera.h"
#include "core/draw/gdi_text.h"
#include "core/input/input.h"
#include "core/log/log.h"
#include "core/sound/sound.h"
#include "game/bullet/bullet_manager.h"
#include "game/enemy/enemy_damage.h"
#include "game/enemy/enemy_manager.h"
#include "game/gamestate.h"
#include "game/hud/front.h"
#include "game/laser/laser.h"
#include "game/player/player.h"
#include "game/scene/game_scene.h"

namespace {

constexpr uint32_t kShotOrSkip = INPUT_SHOT | INPUT_SKIP;
constexpr uint32_t kShotOrEnter = INPUT_SHOT | INPUT_ENTER;
constexpr int32_t kSkipHoldFrames = 20;
constexpr uint32_t kRubyColour = 0xa0a0a0;
constexpr int32_t kRubyFont = 2;
constexpr int32_t kTextFont = 4;
constexpr int32_t kPlayerPortraitScripts[3] = {40, 46, 33};
constexpr int32_t kEnemyPortraitAnim = 5;
constexpr int32_t kEnemyPortraitScript = 11;
constexpr int32_t kStageMusicTitleScript = 2;
constexpr int32_t kFinalStage = 6;

// The dialogue whose text the draw hook places. It is not owned; destroyMsg clears it when it
// points at the message being destroyed, so that the hook does not follow a dead one.
MsgInf* g_drawTarget = nullptr;

// Every sprite of the dialogue: portraits, text, ruby, name and bubble.
template <typename F>
void forEachMsgSprite(MsgInf* msg, F f) {
    // destroyMsg, hideMsg and showMsg reach the sprites only through this list, so a new sprite id
    // in MsgInf has to be added here or it would outlive the dialogue.
    for (AnmVmId* id :
         {&msg->m_playerPortrait, &msg->m_enemyPortraits[0], &msg->m_enemyPortraits[1],
          &msg->m_enemyPortraits[2], &msg->m_enemyPortraits[3], &msg->m_textLines[0],
          &msg->m_textLines[1], &msg->m_rubyLines[0], &msg->m_rubyLines[1], &msg->m_nameSprite,
          &msg->m_bubble}) {
        f(id);
    }
}

// What an instruction asks of the runner after it ran.
enum class Step { Next, Hold, End };

AnmFileInf* slotFile(int32_t slot) {
    return g_anmManager != nullptr ? g_anmManager->m_files[slot].load() : nullptr;
}

// Whether the play input holds shot or skip for long enough to skip.
bool skipHeld() {
    // The play input's counters follow the system input's 32.
    constexpr size_t kShotCounter = 32 + 0;
    constexpr size_t kSkipCounter = 32 + 9;
    const auto& counters = g_inputState.m_frameCounters;
    return counters[kSkipCounter] >= kSkipHoldFrames || counters[kShotCounter] >= kSkipHoldFrames;
}

void interruptRun(AnmVmId id, int32_t n) {
    interruptAndRunVm(id, n);
}

AnmVmInf* textSprite(MsgInf* msg, int32_t i) {
    // Numbers 0 and 1 are the text lines, 2 and 3 the ruby lines. The result is null when the
    // sprite no longer exists.
    return getVmById(i < 2 ? msg->m_textLines[i] : msg->m_rubyLines[i - 2]);
}

template <typename F>
void forEachTextSprite(MsgInf* msg, F f) {
    for (int32_t i = 0; i < 4; ++i) {
        f(i < 2 ? msg->m_textLines[i] : msg->m_rubyLines[i - 2]);
    }
}

// A sprite from the stage record's dialogue entry k; 0 when the entry or its file is missing.
AnmVmId spriteFromDialogueEntry(int32_t k) {
    int32_t anim = 0;
    int32_t script = 0;
    // The animation number comes from stage data, so it is checked against the table before it is
    // used as an index.
    if (!stageDialogueEntry(k, &anim, &script) || anim < 0 || anim >= kEnemyAnimTableSize ||
        g_enemyManager->m_animTable[anim] == nullptr) {
        logPrintf(&g_log, "info : dialogue entry %d has no sprite\r\n", k);
        return 0;
    }
    AnmVmId id = 0;
    createUiVm(g_enemyManager->m_animTable[anim], &id, script);
    return id;
}

void setEnemyPortrait(MsgInf* msg, int32_t k) {
    if (k < 0 || k >= kMsgEnemyPortraits) {
        return;
    }
    // The old sprite goes first, so a repeated instruction replaces the portrait. If no new one
    // can be made, the slot holds 0.
    deleteVmById(msg->m_enemyPortraits[k]);
    msg->m_enemyPortraits[k] = spriteFromDialogueEntry(k);
}

void setPlayerPortrait(MsgInf* msg, int32_t side) {
    deleteVmById(msg->m_playerPortrait);
    msg->m_playerPortrait = 0;
    AnmFileInf* file = nullptr;
    int32_t script = kEnemyPortraitScript;
    // Side 0 takes the player's own file and a script by character. Any other side puts a sprite
    // from the enemy animation table into the same slot, so later player portrait instructions act
    // on that one.
    if (side == 0) {
        file = g_player->m_anmFile;
        script = kPlayerPortraitScripts[std::clamp(g_gameState.m_run.m_character, 0, 2)];
    } else {
        file = g_enemyManager->m_animTable[kEnemyPortraitAnim];
    }
    if (file != nullptr) {
        createUiVm(file, &msg->m_playerPortrait, script);
    }
}

// One speaker's portraits lit and the others dimmed; -1 lights none.
void lightSpeaker(MsgInf* msg, bool player, int32_t enemy) {
    // Interrupt 2 lights a portrait and 3 dims it, the same numbers MsgOp::Light and MsgOp::Dim
    // send.
    interruptRun(msg->m_playerPortrait, player ? 2 : 3);
    for (int32_t k = 0; k < kMsgEnemyPortraits; ++k) {
        interruptRun(msg->m_enemyPortraits[k], k == enemy ? 2 : 3);
    }
}

void resetSpeakerState(MsgInf* msg, int32_t speaker) {
    msg->m_speaker = speaker;
    msg->m_textOffsetY = 0.0f;
    // queueMsgGlyphs drops emphasis at the same instructions to know each line's font, so the two
    // must change together.
    msg->m_flags &= ~MSG_EMPHASIS;
    // Together with m_textCleared this makes the next textLine begin a new box: it writes the
    // first line again and blanks the old text.
    msg->m_linesShown = 0;
    msg->m_textCleared = false;
}

void deleteBubble(MsgInf* msg) {
    deleteVmById(msg->m_bubble);
    msg->m_bubble = 0;
}

AnmVmId* portraitOf(MsgInf* msg, int32_t side, int32_t k) {
    // Side 0 ignores k. Any other side takes k as the enemy slot and gives null when it is out of
    // range, so callers have to test the result.
    if (side == 0) {
        return &msg->m_playerPortrait;
    }
    return k >= 0 && k < kMsgEnemyPortraits ? &msg->m_enemyPortraits[k] : nullptr;
}

void drawTextLine(MsgInf* msg, AnmVmId id, int32_t font, uint32_t colour, const char* text) {
    if (AnmVmInf* vm = getVmById(id)) {
        drawTextToVm(vm, colour, 0, font, 0, 0, "%s", text);
    }
    (void)msg;
}

// "|a,b,text": the annotation's text, drawn across [a, b] of the line.
const char* rubyText(const char* text, long* from, long* to) {
    // "|3,7,abc" gives from 3, to 7 and the text abc. With no comma after the first number, to
    // equals from and the text begins right behind that number.
    char* end = nullptr;
    *from = std::strtol(text + 1, &end, 10);
    *to = *from;
    const char* rest = end;
    if (*rest == ',') {
        *to = std::strtol(rest + 1, &end, 10);
        rest = end;
    }
    return *rest == ',' ? rest + 1 : rest;
}

void drawRuby(MsgInf* msg, AnmVmId id, const char* text) {
    long from = 0;
    long to = 0;
    const char* rest = rubyText(text, &from, &to);
    if (AnmVmInf* vm = getVmById(id)) {
        // The span goes to the sprite's script through its first two integer variables, while the
        // text itself is drawn starting at from.
        vm->m_vars.i[0] = static_cast<int32_t>(from);
        vm->m_vars.i[1] = static_cast<int32_t>(to);
        drawTextToVm(vm, kRubyColour, 0, kRubyFont, static_cast<int32_t>(from), 0, "%s", rest);
        setVmBasePos(vm, msg->m_bubblePos.x, msg->m_bubblePos.y, msg->m_bubblePos.z);
    }
    interruptRun(id, 2);
}

void textLine(MsgInf* msg, const MsgInstrInf& in) {
    const int32_t line = msg->m_linesShown == 0 ? 0 : 1;
    const char* text = unscrambleText(in.m_args);
    // Done once for each box. A ruby note before the first line leaves m_linesShown at 0, so
    // without m_textCleared the text line after it would wipe that note again.
    if (line == 0 && !msg->m_textCleared) {
        // The sprite this line is drawn into is not blanked first: the line overwrites all the
        // last box left there, so that the frame a box opens draws one text the fewer.
        const AnmVmId drawnNext = text[0] == '|' ? 0 : msg->m_textLines[0];
        forEachTextSprite(msg, [msg, drawnNext](AnmVmId id) {
            if (id != drawnNext) {
                drawTextLine(msg, id, kTextFont, 0, "  ");
            } else if (AnmVmInf* vm = getVmById(id)) {
                vm->m_drawFlags |= DRAW_VISIBLE;
            }
            interruptVmById(id, 3);
        });
        msg->m_textCleared = true;
    }
    if (text[0] == '|') {
        // Returns without counting a line, so the text that follows goes to the line this note
        // belongs to.
        drawRuby(msg, msg->m_rubyLines[line], text);
        return;
    }
    const int32_t length = static_cast<int32_t>(std::strlen(text));
    // The length is in bytes, and an odd count is rounded down to even: 24 bytes give 2 * (192 -
    // 28) = 328, and 25 give the same. Very short texts come out negative, which the maximum below
    // absorbs.
    const float width = static_cast<float>(2 * (((length * 8) & ~15) - 28));
    // The width only grows during a dialogue, starting from the 320 set by initMsg, so later
    // bubbles are at least as wide as the widest line so far.
    msg->m_bubbleWidth = std::max(msg->m_bubbleWidth, width);
    // Three speakers to a style, and the second line uses styles 8 higher: style 2 with speaker 1
    // gives 7 for the first line and 31 for the second.
    const int32_t style = (line == 0 ? msg->style() : msg->style() + 8) * 3 + msg->m_speaker;
    createMsgBubble(msg, msg->m_bubblePos.x, msg->m_bubblePos.y, msg->m_bubbleWidth, style);
    const int32_t font = kTextFont + ((msg->m_flags & MSG_EMPHASIS) != 0 ? 1 : 0);
    drawTextLine(msg, msg->m_textLines[line], font, msg->m_speakerColours[msg->m_speaker], text);
    for (int32_t i = 0; i < (msg->m_speaker == 0 ? 1 : 4); ++i) {
        if (AnmVmInf* vm = textSprite(msg, i)) {
            // Only a first position; placeText or the draw hook moves the sprites once the
            // bubble's anchor is found.
            setVmBasePos(vm, msg->m_bubblePos.x, msg->m_bubblePos.y, msg->m_bubblePos.z);
        }
    }
    interruptRun(msg->m_textLines[line], 2);
    msg->m_linesShown += 1;
}

// The command itself: the seconds are scaled by the game speed once, here.
void fadeMusic(float seconds) {
    queueBgmCommand(BGM_CMD_FADE_OUT, msgFadeSeconds(seconds, globalGameSpeed()), "dummy");
}

void bossMusic() {
    playBgm(1, g_currentStageRecord != nullptr ? g_currentStageRecord->m_bossThemeNumber : 0);
    startMusicTitle(kStageMusicTitleScript);
    g_gameState.m_run.m_musicFrame = 0;
}

Step waitOp(MsgInf* msg, const MsgInstrInf& in) {
    // A timer at 0 means that this wait is just beginning, so its length is loaded. While Hold is
    // returned, runMsg calls the same instruction again and the count goes on. A wait of 0 passes
    // at once.
    if (msg->m_waitTimer.cur <= 0) {
        setTimer(&msg->m_waitTimer, in.argInt(0));
    }
    tickTimerDown(&msg->m_waitTimer);
    bool moveOn = false;
    // A fresh press or the end of the time moves on with a sound, held skipping without one. A
    // press counts even in the frame the wait begins.
    if ((g_playInput.m_pressed & kShotOrEnter) != 0 || msg->m_waitTimer.cur <= 0) {
        playSe(SeId::MessageAdvance);
        moveOn = true;
    } else if ((msg->m_flags & MSG_SKIPPABLE) != 0 && (msg->m_flags & MSG_PRESSED) != 0 &&
               skipHeld()) {
        moveOn = true;
    }
    if (!moveOn) {
        return Step::Hold;
    }
    // Must be back at 0, or the next wait would go on with what is left of this one. The two lines
    // after it make the next text open a new box.
    setTimer(&msg->m_waitTimer, 0);
    msg->m_linesShown = 0;
    msg->m_textCleared = false;
    return Step::Next;
}

// The portrait and speaker instructions.
Step portraitOp(MsgInf* msg, MsgOp op, const MsgInstrInf& in) {
    const int32_t a = in.argInt(0);
    const int32_t b = in.argInt(1);
    switch (op) {
    case MsgOp::PlayerPortrait:
        setPlayerPortrait(msg, a);
        break;
    case MsgOp::EnemyPortrait:
        setEnemyPortrait(msg, a);
        break;
    case MsgOp::EnemyPortrait1:
        setEnemyPortrait(msg, 1);
        break;
    case MsgOp::RemovePlayerPortrait:
        interruptVmById(msg->m_playerPortrait, 1);
        break;
    case MsgOp::RemoveEnemyPortrait:
        if (AnmVmId* id = portraitOf(msg, 1, a)) {
            // Only interrupted, so the sprite's own script decides how it leaves. The id stays in
            // its slot until a new portrait or destroyMsg deletes it.
            interruptVmById(*id, 1);
            interruptVmById(msg->m_nameSprite, 1);
        }
        break;
    case MsgOp::PlayerSpeaks:
        lightSpeaker(msg, true, -1);
        resetSpeakerState(msg, 0);
        break;
    case MsgOp::EnemySpeaks:
        // The argument picks which enemy portrait lights up, but every enemy speaks as speaker 1
        // and so shares one colour and one bubble row. A slot out of range changes nothing, not
        // even the speaker.
        if (a >= 0 && a < kMsgEnemyPortraits) {
            lightSpeaker(msg, false, a);
            resetSpeakerState(msg, 1);
        }
        break;
    case MsgOp::Narration:
        lightSpeaker(msg, false, -1);
        resetSpeakerState(msg, 2);
        break;
    case MsgOp::Speaker:
        if (a >= 0 && a < kMsgSpeakers) {
            // Changes the speaker without touching which portraits are lit, unlike the three
            // instructions above.
            resetSpeakerState(msg, a);
        }
        break;
    case MsgOp::PlayerFace:
        interruptRun(msg->m_playerPortrait, 17 + a);
        break;
    case MsgOp::EnemyFace:
        // Here the face is the first argument and the enemy slot the second. Face 3 sends
        // interrupt 20.
        if (AnmVmId* id = portraitOf(msg, 1, b)) {
            interruptRun(*id, 17 + a);
        }
        break;
    case MsgOp::PlayerPortraitInt7:
        interruptVmById(msg->m_playerPortrait, 7);
        break;
    case MsgOp::EnemyPortraitsInt7:
        interruptVmById(msg->m_enemyPortraits[0], 7);
        interruptVmById(msg->m_enemyPortraits[1], 7);
        break;
    case MsgOp::Dim:
    case MsgOp::Light:
        if (AnmVmId* id = portraitOf(msg, a, b)) {
            interruptRun(*id, op == MsgOp::Dim ? 3 : 2);
        }
        break;
    default:
        break;
    }
    return Step::Next;
}

// Carries out one instruction. Only MsgOp::Wait can answer Hold; the others finish within the
// call.
Step execMsgInstr(MsgInf* msg, const MsgInstrInf& in) {
    const auto op = static_cast<MsgOp>(in.m_op);
    switch (op) {
    case MsgOp::End:
        return Step::End;
    case MsgOp::HideText:
        forEachTextSprite(msg, [](AnmVmId id) { interruptVmById(id, 1); });
        deleteBubble(msg);
        break;
    case MsgOp::DeleteBubble:
        deleteBubble(msg);
        forEachTextSprite(msg, [](AnmVmId id) { interruptVmById(id, 3); });
        break;
    case MsgOp::Skippable:
        setFlag(&msg->m_flags, MSG_SKIPPABLE, (in.argInt(0) & 1) != 0);
        break;
    case MsgOp::Wait:
        return waitOp(msg, in);
    case MsgOp::Release:
        // The next runMsg call lowers this to 0 before it does anything else, so other code can
        // see it only until then.
        msg->m_releaseCounter = 1;
        break;
    case MsgOp::Text1:
    case MsgOp::Text2: {
        // Writes straight into the chosen line: no bubble is made, no line counted and no old text
        // blanked, which all belong to MsgOp::Line.
        const AnmVmId id = msg->m_textLines[op == MsgOp::Text1 ? 0 : 1];
        const int32_t font = kTextFont + ((msg->m_flags & MSG_EMPHASIS) != 0 ? 1 : 0);
        drawTextLine(msg, id, font, msg->m_speakerColours[msg->m_speaker],
                     unscrambleText(in.m_args));
        interruptVmById(id, 2);
        break;
    }
    case MsgOp::Line:
        textLine(msg, in);
        break;
    case MsgOp::BossMusic:
        bossMusic();
        break;
    case MsgOp::BossName:
        deleteVmById(msg->m_nameSprite);
        msg->m_nameSprite = spriteFromDialogueEntry(in.argInt(0));
        showBossName();
        break;
    case MsgOp::StageClear:
        clearSceneStage();
        break;
    case MsgOp::MusicFade:
        fadeMusic(g_gameState.m_run.m_stage == kFinalStage ? 2.0f : 8.0f);
        break;
    case MsgOp::MusicFadeSeconds:
        fadeMusic(in.argFloat(0));
        break;
    case MsgOp::TextOffset:
        msg->m_textOffsetY = static_cast<float>(in.argInt(0));
        break;
    case MsgOp::Emphasis:
        msg->m_flags |= MSG_EMPHASIS;
        break;
    case MsgOp::BubblePos:
        // Script positions are in half units: 192 and 320 give 384 and 640, the position initMsg
        // starts with.
        msg->m_bubblePos = {2.0f * in.argFloat(0), 2.0f * in.argFloat(1), 0.0f};
        break;
    case MsgOp::BubbleStyle:
        setFlagField(&msg->m_flags, MSG_STYLE_SHIFT, 4, static_cast<uint32_t>(in.argInt(0)));
        break;
    case MsgOp::FrontScript60:
        startFrontScript(60);
        break;
    default:
        // Numbers up to kMsgOpLast that are not handled above go to the portrait instructions.
        // Higher ones are passed over, and the script goes on.
        return in.m_op <= kMsgOpLast ? portraitOp(msg, op, in) : Step::Next;
    }
    return Step::Next;
}

// The point the text hangs from: the bubble's anchor child on the screen, moved by speaker.
bool textAnchor(MsgInf* msg, bool forDraw, Vec3* out) {
    AnmVmInf* bubble = getVmById(msg->m_bubble);
    // The anchor's script number depends on the style, so m_bubbleStyle must belong to the bubble
    // now on screen. createMsgBubble sets the two together.
    AnmVmInf* anchor = findChildByScript(bubble, kMsgBubbleAnchorScript + msg->m_bubbleStyle, 0);
    CameraInf* camera = currentCamera();
    if (anchor == nullptr || camera == nullptr) {
        return false;
    }
    const gfx::Viewport& v = camera->m_viewport;
    const ProjectViewportInf vp{static_cast<float>(v.x),
                                static_cast<float>(v.y),
                                static_cast<float>(v.width),
                                static_cast<float>(v.height),
                                v.minZ,
                                v.maxZ};
    Vec3 p =
        vec3Project(vmWorldPos(anchor), vp, camera->m_projection, camera->m_view, matrixIdentity());
    // Turns window pixels into the units of the sprites' positions: a screen scale of 1 doubles
    // them and a scale of 2 leaves them alone. A scale of 0 or less is taken as 1.
    const float scale = g_window.g_screenScale > 0.0f ? 2.0f / g_window.g_screenScale : 2.0f;
    p.x *= scale;
    p.y *= scale;
    const float sx = anchor->m_scale.x;
    switch (msg->m_speaker) {
    case 0:
        p.x -= 36.0f;
        break;
    case 1:
        // For speaker 1 a bubble at full scale has a fixed offset, and a smaller one moves the
        // text with its scale: 0.5 gives 0.625 * 32 - 8 = 12 when drawing. placeText's offset is 2
        // larger in both cases.
        p.x += sx >= 1.0f ? (forDraw ? 24.0f : 26.0f)
                          : (sx + 0.125f) * 32.0f - (forDraw ? 8.0f : 6.0f);
        break;
    default:
        p.x += (sx + 0.125f) * 16.0f - (forDraw ? 8.0f : 6.0f);
        break;
    }
    p.y += msg->m_textOffsetY;
    *out = p;
    return true;
}

void placeText(MsgInf* msg) {
    Vec3 p;
    // Without a bubble anchor or a camera the sprites stay where they were.
    if (!textAnchor(msg, false, &p)) {
        return;
    }
    for (int32_t i = 0; i < 4; ++i) {
        if (AnmVmInf* vm = textSprite(msg, i)) {
            setVmBasePos(vm, p.x, p.y, 0.0f);
        }
    }
}

void makeTextSprites(MsgInf* msg) {
    AnmFileInf* file = slotFile(kMsgTextAnmSlot);
    AnmVmId* ids[4] = {&msg->m_textLines[0], &msg->m_textLines[1], &msg->m_rubyLines[0],
                       &msg->m_rubyLines[1]};
    for (int32_t i = 0; i < 4; ++i) {
        createUiVm(file, ids[i], i < 2 ? 0 : 1);
        if (AnmVmInf* vm = getVmById(*ids[i])) {
            vm->m_runFlags |= RUN_NO_TEXT_SHADOW;
            // Sends each sprite's drawing through msgTextDrawHook, which installMsgHooks must have
            // put in the table.
            vm->m_drawHookId = DRAW_HOOK_MSG_TEXT;
        }
    }
    interruptRun(msg->m_textLines[1], 7);
    interruptRun(msg->m_rubyLines[1], 7);
}

} // namespace

int32_t msgFadeSeconds(float seconds, float gameSpeed) {
    // A fade has to be longer when the game runs slower: 8 seconds at half speed become 16. A
    // speed of 0, or above 1, leaves the time as it is, which also keeps the division away from
    // zero. The fraction is cut off, so 2.5 gives 2.
    if (gameSpeed > 0.0f && gameSpeed <= 1.0f) {
        seconds /= gameSpeed;
    }
    return static_cast<int32_t>(seconds);
}

// Walks each script as runMsg would, but without its clock and waits, and queues each text in the
// font it will be drawn with. The rules here must match textLine and execMsgInstr, or the wrong
// glyphs are prepared.
void queueMsgGlyphs(const MsgFileInf& file) {
    clearGlyphWarming();
    // These two blanks are the text textLine draws to empty a sprite.
    queueGlyphWarming(kTextFont, "  ");
    for (uint32_t n = 0; n < file.m_scriptCount; ++n) {
        // Each line in the font it is drawn with: emphasis lasts until the speaker changes.
        bool emphasis = false;
        MsgInstrInf in;
        for (auto at = msgScriptStart(file, n); at && readMsgInstr(file, *at, &in);
             *at += static_cast<uint32_t>(kMsgInstrHeaderSize + in.m_size)) {
            const auto op = static_cast<MsgOp>(in.m_op);
            if (op == MsgOp::End) {
                break;
            }
            if (op == MsgOp::Emphasis) {
                emphasis = true;
            } else if (op == MsgOp::PlayerSpeaks || op == MsgOp::EnemySpeaks ||
                       op == MsgOp::Narration || op == MsgOp::Speaker) {
                emphasis = false;
            } else if (op == MsgOp::Text1 || op == MsgOp::Text2 || op == MsgOp::Line) {
                const char* text = unscrambleText(in.m_args);
                // Only MsgOp::Line reads a leading bar as a ruby note. Text1 and Text2 draw their
                // text as it stands.
                if (op == MsgOp::Line && text[0] == '|') {
                    long from = 0;
                    long to = 0;
                    queueGlyphWarming(kRubyFont, rubyText(text, &from, &to));
                } else {
                    queueGlyphWarming(kTextFont + (emphasis ? 1 : 0), text);
                }
            }
        }
    }
}

// The record is overwritten without deleting the sprites it names, so a message in use has to go
// through destroyMsg first.
bool initMsg(MsgInf* msg, const MsgFileInf* file, int32_t n) {
    *msg = MsgInf{};
    const auto offset = file != nullptr ? msgScriptOffset(*file, n) : std::nullopt;
    // Tested before anything is made or cancelled, so a missing file or script leaves the field as
    // it was.
    if (!offset) {
        return false;
    }
    msg->m_scriptNumber = n;
    msg->m_file = file;
    msg->m_instr = *offset;
    makeTextSprites(msg);
    msg->m_bubblePos = {384.0f, 640.0f, 0.0f};
    msg->m_bubbleWidth = 320.0f;
    g_bulletManager->cancelAll(0);
    (void)g_laserManager->cancelAll(0);
    killAllEnemies();
    return true;
}

void destroyMsg(MsgInf* msg) {
    forEachMsgSprite(msg, [](AnmVmId* id) { deleteVmById(*id); });
    if (g_drawTarget == msg) {
        g_drawTarget = nullptr;
    }
    *msg = MsgInf{};
}

// Returns 1 when the dialogue is over, at its End instruction or when an instruction cannot be
// read, and 0 while it goes on. msg must have come through a successful initMsg, since m_file is
// used without a test.
int32_t runMsg(MsgInf* msg) {
    if (msg->m_releaseCounter > 0) {
        msg->m_releaseCounter -= 1;
    }
    // The flag stays set once a key was pressed during the dialogue. A key held since before it
    // began therefore skips nothing until it is pressed anew.
    if ((g_playInput.m_pressed & kShotOrSkip) != 0) {
        msg->m_flags |= MSG_PRESSED;
    }
    MsgInstrInf in;
    if (!readMsgInstr(*msg->m_file, msg->m_instr, &in)) {
        logErrorPrintf(&g_log, "error : %s: dialogue %d runs past the end\r\n",
                       msg->m_file->m_name.c_str(), msg->m_scriptNumber);
        return 1;
    }
    // Skipping moves the clock to the next instruction's time and leaves none out: with the clock
    // at 10 and the next one due at 60, the clock becomes 60 and that instruction runs in this
    // call.
    if ((msg->m_flags & (MSG_SKIPPABLE | MSG_PRESSED)) == (MSG_SKIPPABLE | MSG_PRESSED) &&
        skipHeld() && msg->m_clock.cur < in.m_time) {
        resetTimerTo(&msg->m_clock, in.m_time);
    }
    // All instructions that are due run in one call, so several with the same time take effect
    // together.
    while (in.m_time <= msg->m_clock.cur) {
        const Step step = execMsgInstr(msg, in);
        if (step == Step::End) {
            return 1;
        }
        // Leaves before the offset moves and before the clock ticks, so the same instruction runs
        // again next time and the script's time stands still during a wait.
        if (step == Step::Hold) {
            return 0;
        }
        // Uses the size of the instruction just finished, so it has to come before the read below
        // replaces it.
        msg->m_instr += static_cast<uint32_t>(kMsgInstrHeaderSize + in.m_size);
        if (!readMsgInstr(*msg->m_file, msg->m_instr, &in)) {
            logErrorPrintf(&g_log, "error : %s: dialogue %d runs past the end\r\n",
                           msg->m_file->m_name.c_str(), msg->m_scriptNumber);
            return 1;
        }
    }
    tickTimer(&msg->m_clock);
    placeText(msg);
    return 0;
}

void hideMsg(MsgInf* msg) {
    forEachMsgSprite(msg, [](AnmVmId* id) { hideVmById(id); });
}

void showMsg(MsgInf* msg) {
    forEachMsgSprite(msg, [](AnmVmId* id) { showVmById(id); });
}

void createMsgBubble(MsgInf* msg, float x, float y, float width, int32_t style) {
    // The new id is written over the old one, so the earlier bubble has to be deleted while its id
    // is still known.
    deleteBubble(msg);
    const Vec3 pos{x, y, 0.0f};
    AnmVmInf* vm = nullptr;
    createVmEx(slotFile(kMsgFrontAnmSlot), &msg->m_bubble, kMsgBubbleScript + style, &pos, 0.0f, -1,
               ANM_CREATE_UI, &vm);
    if (vm != nullptr) {
        for (AnmVmNode* n = vm->m_childList.next; n != nullptr; n = n->next) {
            // The bubble's parts are its children, and each gets the width through its first
            // integer variable.
            n->owner->m_vars.i[0] = static_cast<int32_t>(width);
        }
    }
    msg->m_bubbleStyle = style;
}

void setMsgBubbleWidth(MsgInf* msg, float width) {
    if (AnmVmInf* vm = getVmById(msg->m_bubble)) {
        for (AnmVmNode* n = vm->m_childList.next; n != nullptr; n = n->next) {
            // Each part gets 16 more than the width asked for: 320 arrives as 336. m_bubbleWidth
            // is left alone, so the next textLine builds its bubble from the old value.
            n->owner->m_vars.f[0] = width + 16.0f;
        }
    }
}

void setMsgDrawTarget(MsgInf* msg) {
    g_drawTarget = msg;
}

// Works the position out afresh for each text sprite as it is drawn, which also covers frames
// where a wait held and runMsg did not reach placeText. With no target or no anchor the sprite
// keeps its last position.
int32_t msgTextDrawHook(AnmVmInf* vm) {
    Vec3 p;
    if (g_drawTarget != nullptr && textAnchor(g_drawTarget, true, &p)) {
        setVmBasePos(vm, p.x, p.y, 0.0f);
    }
    return 0;
}

void installMsgHooks() {
    g_anmDrawFuncs[DRAW_HOOK_MSG_TEXT] = msgTextDrawHook;
}

void resetMsgForTest() {
    g_drawTarget = nullptr;
}
