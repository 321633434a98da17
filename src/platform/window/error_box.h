// The message box that shows a text with the error icon and an OK button: a dialog window of
// the layer's own, so that every line shows as written (UTF-8, Japanese included), and so that
// SIGINT and SIGTERM end it as they end the game.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace win {

// Shows the box until it is answered or a close request comes; starts the video subsystem for
// it when the caller has not. Nothing (standard error has the text) when no display opens.
void runErrorBox(const char* caption, const char* text);

// The text's lines as the box shows them: split at line ends ("\r\n" or "\n"), and a line
// wider than maxWidth broken before the character that would cross it (never inside one).
[[nodiscard]] std::vector<std::string>
errorBoxLines(std::string_view text, int32_t maxWidth,
              const std::function<int32_t(std::string_view)>& width);

} // namespace win
