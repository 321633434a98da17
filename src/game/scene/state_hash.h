// One number for the whole gameplay state of a frame: everything a later frame can depend on.
// Two runs that agree on it frame by frame played the same game; the replay tests and qxreplay
// compare it. The parts name the subsystem where two runs first part.
#pragma once

#include <array>
#include <cstdint>

enum class StatePart : int32_t {
    Run,      // the run state, both random generators and their draw counts
    Enemies,  // enemies with their motion, scripts, variables, timers, emitters and sprites
    Bullets,  // bullets with velocity, transforms and sprites
    Lasers,   // lasers of every kind with their sprites
    Items,    // items with velocity and sprites
    Player,   // the player with its shots, options, damage areas and timers
    Bomb,     // the running bomb
    Tokens,   // the spirit tokens
    Spell,    // the spell card
    Dialogue, // the dialogue
    Scene,    // the game scene's timer, stage, flags and end count, the display's clear banner,
              // the game speed, the fades
    Sprites,  // the listed sprites of play with their effect blocks, the effect ring
    Count,
};
inline constexpr int32_t kStatePartCount = static_cast<int32_t>(StatePart::Count);

[[nodiscard]] const char* statePartName(StatePart part);
[[nodiscard]] std::array<uint64_t, kStatePartCount> hashGameStateParts();
// The hash of the parts, in order.
[[nodiscard]] uint64_t hashGameState();
// The same from parts already hashed.
[[nodiscard]] uint64_t hashOfStateParts(const std::array<uint64_t, kStatePartCount>& parts);
