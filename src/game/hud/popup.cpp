/*
 * Keeps a ring of short-lived numbers at points of the playfield and draws them digit by digit
 * with one shared sprite. Adding a number fills the next ring slot; the update task lifts it and
 * retires it by age; the draw task works out spacing, image and alpha afresh each frame from that
 * age and the player's position. Both tasks start disabled, so nothing moves or shows until
 * enablePopupTasks is called after createPopupInf.
 */
#include "game/hud/popup.h"

#include <algorithm>
#include <cassert>

#include "anm/anm_draw.h"
#include "anm/anm_manager.h"
#include "anm/ascii.h"
#include "core/app/frame_order.h"
#include "core/log/log.h"
#include "game/player/player.h"

float popupDigitSpacing(int32_t age) {
    // Age 0 happens for a popup added after this frame's update; it spaces as age 1.
    return age >= 8 ? 8.0f : 8.0f / static_cast<float>(std::max(age, 1));
}

// Half clear within 64 pixels of the player (64 squared is 4096), opaque beyond 128, and linear in
// the squared distance between: 10240 gives 128 + 6144 * 128 / 12288 = 192.
int32_t popupAlpha(int32_t distanceSquared) {
    if (distanceSquared <= 4096) {
        return 128;
    }
    if (distanceSquared > 16384) {
        return 255;
    }
    // The ramp's top (16384 itself) would give 256, which wraps to a clear alpha byte.
    return std::min(128 + (distanceSquared - 4096) * 128 / 12288, 255);
}

int32_t popupDigitImage(uint8_t digit, int32_t e, int32_t age) {
    if (digit == kPopupSpecialGlyph) {
        return kPopupSpecialImage;
    }
    // Higher places fade first: the units digit (e = 1) changes image at ages 50 and 54 and is
    // gone at 58, the tens digit two frames sooner each time.
    if (age < 52 - 2 * e) {
        return kPopupFirstImage + digit;
    }
    if (age < 56 - 2 * e) {
        return 270 + digit;
    }
    if (age < 60 - 2 * e) {
        return 280 + digit;
    }
    return -1;
}

void addPopupNumber(const Vec3& position, int32_t number, uint32_t colour) {
    PopupInf* p = g_popup.get();
    assert(p != nullptr);
    PopupNumberInf& slot = p->m_slots[p->m_next];
    // The ring wraps without looking at m_active, so an eleventh number replaces the oldest even
    // if it still shows.
    p->m_next = p->m_next + 1 >= kPopupRingSize ? 0 : p->m_next + 1;
    slot = PopupNumberInf{};
    if (number < 0) {
        slot.m_digits[0] = kPopupSpecialGlyph;
        slot.m_digitCount = 1;
    } else {
        // The body runs once before the test, so 0 still stores one digit.
        do {
            slot.m_digits[slot.m_digitCount++] = static_cast<uint8_t>(number % 10);
            number /= 10;
        } while (number > 0 && slot.m_digitCount < kPopupMaxDigits);
    }
    slot.m_colour = colour;
    slot.m_position = position;
    slot.m_riseSpeed = 1.0f;
    slot.m_active = true;
}

TaskResult updatePopups(void* arg) {
    auto* p = static_cast<PopupInf*>(arg);
    for (PopupNumberInf& slot : p->m_slots) {
        if (!slot.m_active) {
            continue;
        }
        // The decay comes before the move, so at game speed 1 the steps are 0.95, 0.9025 and so
        // on, about 18 pixels over a full life.
        slot.m_riseSpeed *= 0.95f;
        slot.m_position.y -= slot.m_riseSpeed * currentGameSpeed();
        tickTimer(&slot.m_age);
        if (slot.m_age.cur >= kPopupLifeFrames) {
            slot.m_active = false;
        }
    }
    return TaskResult::Continue;
}

TaskResult drawPopups(void* arg) {
    auto* p = static_cast<PopupInf*>(arg);
    AnmVmInf& vm = p->m_digitSprite;
    if (vmAnmFile(&vm) == nullptr) {
        return TaskResult::Continue;
    }
    const Vec3 player = playerPosition();
    for (const PopupNumberInf& slot : p->m_slots) {
        if (!slot.m_active) {
            continue;
        }
        const int32_t age = slot.m_age.cur;
        const float spacing = popupDigitSpacing(age);
        const float dx = slot.m_position.x - player.x;
        const float dy = slot.m_position.y - player.y;
        // The cap keeps the float within int32_t range, where the conversion is defined.
        const int32_t alpha = popupAlpha(static_cast<int32_t>(std::min(dx * dx + dy * dy, 1e9f)));
        float x = slot.m_position.x - spacing * static_cast<float>(slot.m_digitCount - 1) / 2.0f;
        // Drawing goes left to right from the most significant digit. x advances even past a digit
        // that has vanished, so the others keep their places.
        for (int32_t i = slot.m_digitCount - 1; i >= 0; --i, x += spacing) {
            const int32_t image = popupDigitImage(slot.m_digits[i], i + 1, age);
            if (image < 0) {
                continue;
            }
            setVmSprite(&vm, image);
            vm.m_position = {x, slot.m_position.y, 0.0f};
            vm.m_colour1 =
                colourOf((slot.m_colour & 0x00ffffffu) | static_cast<uint32_t>(alpha) << 24);
            (void)drawVm(&vm);
        }
    }
    return TaskResult::Continue;
}

PopupInf* createPopupInf() {
    if (g_taskLists == nullptr) {
        return nullptr;
    }
    auto owned = std::make_unique<PopupInf>();
    PopupInf* p = owned.get();
    if (g_asciiInf != nullptr && g_asciiInf.load()->m_asciiFile != nullptr) {
        initVmAndRun(g_asciiInf.load()->m_asciiFile, &p->m_digitSprite, 0);
        setVmSprite(&p->m_digitSprite, kPopupFirstImage);
    }
    p->m_calcTask = OwnedTask::make(updatePopups, p, kCalcPopup, false);
    p->m_drawTask = OwnedTask::make(drawPopups, p, kDrawPopup, true);
    g_popup = std::move(owned);
    return p;
}

void enablePopupTasks() {
    g_popup->m_calcTask.setEnabled(true);
    g_popup->m_drawTask.setEnabled(true);
}

void destroyPopupInf() {
    PopupInf* p = g_popup.get();
    if (p == nullptr) {
        return;
    }
    // Ownership leaves g_popup first, so it reads null while the tasks are removed; the object
    // itself outlives both and is freed on return.
    const std::unique_ptr<PopupInf> owned = std::move(g_popup);
    p->m_calcTask.reset();
    p->m_drawTask.reset();
}
