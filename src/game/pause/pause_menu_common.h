// What the pause menu's source files share: its sounds, the child sprites of each item and the
// small steps every state uses.
#pragma once

#include <array>
#include <cstdint>

// The fronttr scripts of the title sprite's children that answer the choice of an item; 0
// ends a list.
[[nodiscard]] inline std::array<int32_t, 5> pauseItemChildren(int32_t item) {
    switch (item) {
    case 1:
        return {132, 141, 149, 151, 153};
    case 2:
        return {133, 142, 154, 0, 0};
    case 3:
        return {134, 143, 0, 0, 0};
    case 4:
        return {135, 144, 150, 152, 155};
    default:
        return {};
    }
}

// True while a replay is watched.
[[nodiscard]] bool pauseMenuPlayback();
// Runs the sound system until the music commands are done, or for a bounded number of steps.
void drainSoundCommands();
