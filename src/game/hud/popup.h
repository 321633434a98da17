// The score popups: numbers that rise and fade where points were scored, drawn digit by digit
// from the text overlay's images.
#pragma once

#include <cstdint>
#include <memory>

#include "anm/anm_vm.h"
#include "core/app/owned_task.h"
#include "core/maths/timer.h"
#include "core/maths/vec.h"

inline constexpr int32_t kPopupSlotCount = 13;
// addPopupNumber takes the first ten slots in turn.
inline constexpr int32_t kPopupRingSize = 10;
inline constexpr int32_t kPopupMaxDigits = 61;
inline constexpr int32_t kPopupLifeFrames = 60;
// The digit that stands for the special glyph.
inline constexpr uint8_t kPopupSpecialGlyph = 10;
inline constexpr int32_t kPopupFirstImage = 259;
inline constexpr int32_t kPopupSpecialImage = 269;
// The colour of a popup whose caller names none.
inline constexpr uint32_t kPopupDefaultColour = 0xffffffff;

struct PopupNumberInf {
    bool m_active = false;
    // Least significant first.
    uint8_t m_digits[kPopupMaxDigits] = {};
    int32_t m_digitCount = 0;
    uint32_t m_colour = 0;
    Vec3 m_position;
    float m_riseSpeed = 0.0f;
    TimerInf m_age;
};

struct PopupInf {
    OwnedTask m_calcTask;
    OwnedTask m_drawTask;
    AnmVmInf m_digitSprite;
    PopupNumberInf m_slots[kPopupSlotCount];
    int32_t m_next = 0;
};

// Owned by the game's object record (game/scene/game_objects.h).
extern std::unique_ptr<PopupInf>& g_popup;

// Made by the game scene with both tasks registered disabled; null when there are no task
// lists. destroyPopupInf removes the tasks and frees it.
[[nodiscard]] PopupInf* createPopupInf();
void destroyPopupInf();
void enablePopupTasks();

// A negative number shows the special glyph alone.
void addPopupNumber(const Vec3& position, int32_t number, uint32_t colour);
TaskResult updatePopups(void* arg);
TaskResult drawPopups(void* arg);

// The pieces of the drawing: the digit spacing at an age (age 0 is taken as 1), the alpha at
// a squared distance to the player, and the image of a digit e places from the right (from 1)
// at an age, -1 when it no longer shows.
[[nodiscard]] float popupDigitSpacing(int32_t age);
[[nodiscard]] int32_t popupAlpha(int32_t distanceSquared);
[[nodiscard]] int32_t popupDigitImage(uint8_t digit, int32_t e, int32_t age);
