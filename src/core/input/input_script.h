// Scripted input for tests of the whole program: with QX_INPUT_SCRIPT=FILE in the environment,
// the keys of FILE are held on the ticks it gives, on top of the devices. Each line is
// "TICKS [KEY ...]": the keys (none when no key is named) are held for that many ticks, then the
// next line follows. The file is read as it grows; once its lines are used up, the last line's
// keys stay held until more come. Every tick, FILE.done is rewritten with "TICKS LINES": the ticks
// run and the lines finished, so that a test waits on the game's own frames instead of the clock.
// Key names are the keyboard's: z x shift up down left right esc ctrl home enter q s d r f10.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

// The button bits of one script line; nothing when it is not one (a blank line or a comment
// starting with '#' is Skip).
struct InputScriptLine {
    uint32_t ticks = 0;
    uint32_t word = 0;
    bool skip = false;
};
[[nodiscard]] std::optional<InputScriptLine> parseInputScriptLine(std::string_view line);

// Once a tick, before the word is stored: the bits the script holds this tick (0 when no script
// is given). Reads the variable on the first call.
[[nodiscard]] uint32_t stepInputScript();

// Tests: no script, the variable read again on the next step.
void resetInputScriptForTest();
