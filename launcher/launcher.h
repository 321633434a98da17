// The launcher: starts the outside patch loader from its subfolder with a fixed command line and
// reports when it cannot. It touches nothing of the game.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace launcher {

// Written as on Windows: the loader's path uses '\' and is taken relative to the current folder.
inline constexpr char kCommandLine[] = "qxcrap\\qxcrap_loader.exe \"qxpatch_en.js\" qx09_custom";
inline constexpr char kWorkingFolder[] = "qxcrap";
inline constexpr char kFailureMessage[] = "Could not open qxcrap\\qxcrap_loader.exe.";

// Shows a failure message to the user.
using FailureReporter = void (*)(const char* message);

// Splits a command line into arguments by the Windows rules: the program name ends at the first
// blank outside quotes; later arguments also honour backslash escapes before a quote.
[[nodiscard]] std::vector<std::string> splitCommandLine(std::string_view line);

// Starts the program named by the command line's first argument, resolved against the current
// folder, with its working folder set to workingFolder (also relative to the current folder).
// True once the program runs; it is not waited for.
[[nodiscard]] bool startProcess(std::string_view commandLine, std::string_view workingFolder);

// Starts the loader; 0 when it runs, else reports the failure message and returns 1.
[[nodiscard]] int launcherMain(FailureReporter report);

} // namespace launcher
