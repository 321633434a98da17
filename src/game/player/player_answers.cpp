#include "game/player/player_answers.h"

#include "core/app/boundary.h"

namespace {

constexpr const char* kPlayer = "the player";

// The lambdas capture nothing, so they convert to the plain function pointers of the slots. A slot
// left out here would be null, and calling it would crash.
constexpr PlayerAnswersInf kAbsentPlayer = {
    // Where the player starts; bullets aim there until there is a player.
    .position =
        [] {
            logNotBuiltYet(kPlayer);
            return Vec3{0.0f, 400.0f, 0.0f};
        },
    .inNormalPlay =
        [] {
            logNotBuiltYet(kPlayer);
            return true;
        },
    .hitTestCircle = [](const Vec3*, float) -> int32_t {
        logNotBuiltYet(kPlayer);
        return PLAYER_HIT_NONE;
    },
    .hitTestCentredBox = [](const Vec3*, float, float, float) -> int32_t {
        logNotBuiltYet(kPlayer);
        return PLAYER_HIT_NONE;
    },
    .hitTestBoxFromOrigin = [](const Vec3*, float, float, float, int32_t) -> int32_t {
        logNotBuiltYet(kPlayer);
        return PLAYER_HIT_NONE;
    },
    .grazeBullet = [](const Vec3*) { logNotBuiltYet(kPlayer); },
    .calcEnemyDamage =
        [](const Vec3*, const Vec2*, float, float, int32_t* bombHit, Vec3*, int32_t, int32_t) {
            // bombHit must point to a real variable, as it is written unconditionally; hitPos
            // stays untouched.
            logNotBuiltYet(kPlayer);
            *bombHit = 0;
            return 0;
        },
    .itemView =
        [](ItemPlayerView*) {
            // The view is not written, so its contents mean nothing after false.
            logNotBuiltYet(kPlayer);
            return false;
        },
};

} // namespace

// Copied from a constant, so the slots are filled before any dynamic initialiser runs.
PlayerAnswersInf g_playerAnswers = kAbsentPlayer;

void resetPlayerAnswers() {
    g_playerAnswers = kAbsentPlayer;
}
