#include "launcher.h"

#include <spawn.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

extern char** environ;

namespace launcher {

namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

std::string toLocalPath(std::string_view path) {
    std::string out(path);
    std::replace(out.begin(), out.end(), '\\', '/');
    return out;
}

std::string currentFolder() {
    // glibc sizes the buffer itself, so a deep folder is not cut at PATH_MAX.
    std::unique_ptr<char, decltype(&std::free)> path(getcwd(nullptr, 0), &std::free);
    return path ? std::string(path.get()) : std::string();
}

} // namespace

std::vector<std::string> splitCommandLine(std::string_view line) {
    std::vector<std::string> args;
    size_t i = 0;

    // The program name: quotes group, backslashes are plain characters.
    std::string program;
    bool quoted = false;
    for (; i < line.size() && (quoted || !isBlank(line[i])); ++i) {
        if (line[i] == '"') {
            quoted = !quoted;
        } else {
            program += line[i];
        }
    }
    args.push_back(std::move(program));

    for (;;) {
        while (i < line.size() && isBlank(line[i])) {
            ++i;
        }
        if (i >= line.size()) {
            break;
        }
        std::string arg;
        quoted = false;
        while (i < line.size() && (quoted || !isBlank(line[i]))) {
            size_t slashes = 0;
            while (i < line.size() && line[i] == '\\') {
                ++slashes;
                ++i;
            }
            if (i < line.size() && line[i] == '"') {
                // 2n backslashes before a quote give n and the quote delimits; 2n+1 give n and
                // a literal quote.
                arg.append(slashes / 2, '\\');
                if (slashes % 2 == 1) {
                    arg += '"';
                } else if (quoted && i + 1 < line.size() && line[i + 1] == '"') {
                    arg += '"'; // "" inside quotes is one literal quote
                    ++i;
                } else {
                    quoted = !quoted;
                }
                ++i;
            } else {
                arg.append(slashes, '\\');
                if (i < line.size() && (quoted || !isBlank(line[i]))) {
                    arg += line[i];
                    ++i;
                }
            }
        }
        args.push_back(std::move(arg));
    }
    return args;
}

bool startProcess(std::string_view commandLine, std::string_view workingFolder) {
    std::vector<std::string> args = splitCommandLine(commandLine);
    if (args[0].empty()) {
        return false;
    }
    // The child changes folder before it starts the program, so a relative program path is
    // made absolute against our own folder first.
    std::string program = toLocalPath(args[0]);
    if (program.front() != '/') {
        const std::string here = currentFolder();
        if (here.empty()) {
            return false;
        }
        program = here + "/" + program;
    }
    args[0] = program;
    const std::string folder = toLocalPath(workingFolder);

    std::vector<char*> argv;
    for (std::string& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0) {
        return false;
    }
    bool ready = posix_spawn_file_actions_addchdir_np(&actions, folder.c_str()) == 0;
    // Handles are not inherited: only the standard streams pass to the loader.
    ready = ready && posix_spawn_file_actions_addclosefrom_np(&actions, 3) == 0;
    pid_t pid = 0;
    // glibc reports a failed folder change or exec here, before posix_spawn returns.
    const bool started =
        ready && posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    return started;
}

int launcherMain(FailureReporter report) {
    if (startProcess(kCommandLine, kWorkingFolder)) {
        return 0;
    }
    report(kFailureMessage);
    return 1;
}

} // namespace launcher
