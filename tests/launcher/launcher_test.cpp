/*
 * Checks how the launcher splits a command line, then runs the real launcher program against a
 * shell script put in the loader's place. The split tests call the function directly on a table of
 * lines. The run tests give each case a temporary start folder, spawn the launcher there and
 * compare its exit code, its standard error and what the script recorded. Script and test talk
 * only through files: the script writes "record", waits for "release" and leaves "done" as it
 * ends, so a missing "done" proves that the launcher did not wait.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "launcher.h"

namespace fs = std::filesystem;

namespace {

struct SplitCase {
    const char* line;
    std::vector<std::string> args;
};

TEST(LauncherCommandLine, SplitsByWindowsRules) {
    // Backslashes count only before a quote: three and a quote give one backslash and a literal
    // quote, two and a quote give one backslash and open a quoted part. A doubled quote inside
    // quotes is one literal quote, an unclosed quote runs to the end, and an empty line still
    // gives one empty argument.
    const SplitCase cases[] = {
        {launcher::kCommandLine, {"qxcrap\\qxcrap_loader.exe", "qxpatch_en.js", "qx09_custom"}},
        {"a  \t b", {"a", "b"}},
        {"\"C:\\a b\\x.exe\" c", {"C:\\a b\\x.exe", "c"}},
        {"p \"a b\" c\"d e\"f", {"p", "a b", "cd ef"}},
        {"p a\\\\b a\\\\\\\"b", {"p", "a\\\\b", "a\\\"b"}},
        {"p a\\\\\"b c\"", {"p", "a\\b c"}},
        {"p \"a\"\"b\" \"\"", {"p", "a\"b", ""}},
        {"p \"open", {"p", "open"}},
        {"", {""}},
    };
    for (const SplitCase& c : cases) {
        EXPECT_EQ(launcher::splitCommandLine(c.line), c.args) << "line: " << c.line;
    }
}

// Polls every 10 ms for about ten seconds at most.
bool waitForFile(const fs::path& path) {
    for (int i = 0; i < 1000 && !fs::exists(path); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Looks once more, so a file that came during the last sleep still counts.
    return fs::exists(path);
}

// A file that cannot be opened reads as an empty string.
std::string readFile(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A start folder for the launcher; the space in its name shows that no shell reparses it.
class LauncherRun : public ::testing::Test {
protected:
    void SetUp() override {
        std::string base = (fs::temp_directory_path() / "launcher test XXXXXX").string();
        ASSERT_NE(mkdtemp(base.data()), nullptr);
        // The script reports its folder with pwd -P, which resolves links, so the expected path
        // must be resolved too.
        m_start = fs::canonical(base);
    }
    void TearDown() override {
        // Let a loader still waiting finish before its folder goes.
        std::ofstream(m_start / "release").close();
        // No record means that no loader ran; waiting for "done" would then use up the full ten
        // seconds.
        if (fs::exists(m_start / "record")) {
            waitForFile(m_start / "done");
        }
        fs::remove_all(m_start);
    }

    // A stand-in loader: records its folder, name and arguments, then waits to be released.
    void makeLoader(fs::perms perms) {
        fs::create_directory(m_start / "qxcrap");
        const fs::path loader = m_start / "qxcrap" / "qxcrap_loader.exe";
        // The script moves a finished temporary file into place, so a record that exists is
        // complete. Its wait is bounded, so it ends by itself even if never released.
        std::ofstream(loader) << "#!/bin/sh\n"
                                 "out=\"$LOADER_RECORD\"\n"
                                 "{ pwd -P; echo \"$0\"; for a in \"$@\"; do echo \"$a\"; done; } "
                                 "> \"$out.tmp\"\n"
                                 "mv \"$out.tmp\" \"$out\"\n"
                                 "i=0\n"
                                 "while [ ! -e \"$LOADER_RELEASE\" ] && [ $i -lt 1000 ]; do\n"
                                 "  sleep 0.01; i=$((i+1))\n"
                                 "done\n"
                                 ": > \"$LOADER_DONE\"\n";
        fs::permissions(loader, perms);
    }

    // Runs the launcher from the start folder without a display, so that its message box
    // cannot wait for a click; returns its exit code and keeps its standard error.
    int runLauncher() {
        std::vector<std::string> env;
        for (char** e = environ; *e != nullptr; ++e) {
            const std::string entry = *e;
            if (entry.rfind("DISPLAY=", 0) != 0 && entry.rfind("WAYLAND_DISPLAY=", 0) != 0) {
                env.push_back(entry);
            }
        }
        env.push_back("LOADER_RECORD=" + (m_start / "record").string());
        env.push_back("LOADER_RELEASE=" + (m_start / "release").string());
        env.push_back("LOADER_DONE=" + (m_start / "done").string());
        // Pointers are taken only once env is complete, since a later push_back could move the
        // strings.
        std::vector<char*> envp;
        for (std::string& entry : env) {
            envp.push_back(entry.data());
        }
        envp.push_back(nullptr);
        std::string path = QX_LAUNCHER_PATH;
        char* argv[] = {path.data(), nullptr};

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The child changes folder before it executes, so a relative launcher path would be looked
        // up from the start folder.
        posix_spawn_file_actions_addchdir_np(&actions, m_start.c_str());
        const std::string errPath = (m_start / "stderr").string();
        // Truncated on each run, because one test runs the launcher three times in the same
        // folder.
        posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        pid_t pid = 0;
        const int rc = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) {
            ADD_FAILURE() << "cannot run " << path;
            return -1;
        }
        int status = 0;
        // Waits for the launcher alone, not for the loader it started. Death by a signal gives -1,
        // which no exit code can equal.
        if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) {
            return -1;
        }
        m_stderr = readFile(errPath);
        return WEXITSTATUS(status);
    }

    fs::path m_start;
    std::string m_stderr;
};

TEST_F(LauncherRun, StartsLoaderInItsFolderWithFixedArgumentsAndDoesNotWait) {
    makeLoader(fs::perms::owner_all);
    EXPECT_EQ(runLauncher(), 0);
    EXPECT_EQ(m_stderr, "");
    // The loader is still waiting for its release: the launcher ended without waiting for it.
    EXPECT_FALSE(fs::exists(m_start / "done"));

    // The launcher may end before the script has written anything.
    ASSERT_TRUE(waitForFile(m_start / "record"));
    const std::string expected = (m_start / "qxcrap").string() + "\n" +
                                 (m_start / "qxcrap" / "qxcrap_loader.exe").string() + "\n" +
                                 "qxpatch_en.js\nqx09_custom\n";
    EXPECT_EQ(readFile(m_start / "record"), expected);
}

TEST_F(LauncherRun, LoaderThatCannotStartGivesTheMessageAndExitCodeOne) {
    enum class Setup { NoFolder, NoLoader, NotExecutable };
    for (Setup setup : {Setup::NoFolder, Setup::NoLoader, Setup::NotExecutable}) {
        // Clears away what the previous case set up.
        fs::remove_all(m_start / "qxcrap");
        if (setup == Setup::NoLoader) {
            fs::create_directory(m_start / "qxcrap");
        } else if (setup == Setup::NotExecutable) {
            makeLoader(fs::perms::owner_read | fs::perms::owner_write);
        }
        EXPECT_EQ(runLauncher(), 1) << "case " << static_cast<int>(setup);
        EXPECT_EQ(m_stderr, "Could not open qxcrap\\qxcrap_loader.exe.\n")
            << "case " << static_cast<int>(setup);
        EXPECT_FALSE(fs::exists(m_start / "record"));
    }
}

} // namespace
