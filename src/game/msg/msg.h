// The dialogue runner: one script of the stage's dialogue file, a batch of instructions a frame,
// with portraits, speech bubbles, text and ruby lines, waits and skips, music changes and the
// stage clear. Its waits read only the play input, so that replays stay in step.
#pragma once

#include <cstdint>

#include "anm/anm_vm.h"
#include "core/maths/timer.h"
#include "core/maths/vec.h"
#include "game/msg/msg_file.h"

// m_flags bits.
inline constexpr uint32_t MSG_SKIPPABLE = 0x1;
inline constexpr uint32_t MSG_EMPHASIS = 0x2;
inline constexpr uint32_t MSG_STYLE_SHIFT = 2; // 4 bits
inline constexpr uint32_t MSG_PRESSED = 0x40;

inline constexpr int32_t kMsgEnemyPortraits = 4;
inline constexpr int32_t kMsgSpeakers = 3;
// Animation file slots the dialogue draws from.
inline constexpr int32_t kMsgTextAnmSlot = 0;
inline constexpr int32_t kMsgFrontAnmSlot = 5;
// Script numbers of the in-game display's file: bubbles and the child that places the text.
inline constexpr int32_t kMsgBubbleScript = 287;
inline constexpr int32_t kMsgBubbleAnchorScript = 183;

struct MsgInf {
    int32_t m_scriptNumber = 0;
    TimerInf m_ageTimer;
    TimerInf m_clock;
    TimerInf m_waitTimer;
    AnmVmId m_playerPortrait = 0;
    AnmVmId m_enemyPortraits[kMsgEnemyPortraits] = {};
    AnmVmId m_textLines[2] = {};
    AnmVmId m_rubyLines[2] = {};
    AnmVmId m_nameSprite = 0;
    AnmVmId m_bubble = 0;
    // Offset of the current instruction in the file.
    uint32_t m_instr = 0;
    int32_t m_releaseCounter = 0;
    uint32_t m_flags = 0;
    int32_t m_linesShown = 0;
    bool m_textCleared = false;
    int32_t m_speaker = 0;
    uint32_t m_speakerColours[4] = {};
    Vec3 m_bubblePos;
    float m_bubbleWidth = 0.0f;
    int32_t m_bubbleStyle = 0;
    // The text sprites' vertical offset.
    float m_textOffsetY = 0.0f;
    const MsgFileInf* m_file = nullptr;

    [[nodiscard]] int32_t style() const {
        return static_cast<int32_t>(flagField(m_flags, MSG_STYLE_SHIFT, 4));
    }
};

// Queues the glyphs of every line of the file's scripts in the fonts they are drawn with, to
// be rendered a few a tick before the first of them is shown.
void queueMsgGlyphs(const MsgFileInf& file);
// Script n of the file; false (logged) when the file has no such script. The text sprites are
// made, every bullet and laser cancelled and every enemy that is not protected killed.
[[nodiscard]] bool initMsg(MsgInf* msg, const MsgFileInf* file, int32_t n);
// Deletes every sprite of the dialogue.
void destroyMsg(MsgInf* msg);
// One frame: 0 while running, non-zero when the script has ended (or cannot go on).
[[nodiscard]] int32_t runMsg(MsgInf* msg);
void hideMsg(MsgInf* msg);
void showMsg(MsgInf* msg);
void createMsgBubble(MsgInf* msg, float x, float y, float width, int32_t style);
void setMsgBubbleWidth(MsgInf* msg, float width);
// Draw hook 5 of the text sprites; the running dialogue is the one msgDrawTarget names.
int32_t msgTextDrawHook(AnmVmInf* vm);
void setMsgDrawTarget(MsgInf* msg);

// The fade of ops 22 and 27 in whole seconds: divided by the game speed when that is above 0
// and at most 1.
[[nodiscard]] int32_t msgFadeSeconds(float seconds, float gameSpeed);

// Fills the dialogue's text draw hook.
void installMsgHooks();
// Tests: no dialogue to draw.
void resetMsgForTest();
