/*
 * Plays a text script as button bits, one step per tick, and reports progress to a second file.
 * stepInputScript opens the files on its first call, takes a new line when the current one has run
 * out, and returns that line's word while counting its ticks down. All state sits in g_script, so
 * it must be stepped once per tick from one thread.
 */
#include "core/input/input_script.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/input/input.h"
#include "core/log/log.h"

namespace {

// Names match exactly, so they are case-sensitive: "Z" is refused.
struct KeyName {
    std::string_view name;
    uint32_t bit;
};
constexpr KeyName kKeyNames[] = {
    {"z", INPUT_SHOT},    {"x", INPUT_BOMB},        {"shift", INPUT_SLOW},  {"up", INPUT_UP},
    {"down", INPUT_DOWN}, {"left", INPUT_LEFT},     {"right", INPUT_RIGHT}, {"esc", INPUT_PAUSE},
    {"ctrl", INPUT_SKIP}, {"home", INPUT_SNAPSHOT}, {"enter", INPUT_ENTER}, {"q", INPUT_Q},
    {"s", INPUT_S},       {"d", INPUT_D},           {"r", INPUT_R},         {"f10", INPUT_F10},
};

// A line longer than this is no script line; it is read to its end and refused.
constexpr size_t kMaxLine = 512;
// More ticks than a day of play is a typing error.
constexpr uint64_t kMaxTicks = 60ull * 60 * 60 * 24;

// started with in null means there is no script, and the environment is not read again. finished
// counts blank, comment and refused lines too, and word outlives left, which keeps the last keys
// held.
struct InputScript {
    bool started = false;
    std::FILE* in = nullptr;
    std::FILE* done = nullptr;
    std::string partial;
    uint64_t ticks = 0;
    uint64_t finished = 0;
    uint32_t left = 0;
    uint32_t word = 0;
};

InputScript g_script;

void closeScript() {
    if (g_script.in != nullptr) {
        std::fclose(g_script.in);
    }
    if (g_script.done != nullptr) {
        std::fclose(g_script.done);
    }
    g_script = {};
}

void openScript() {
    g_script.started = true;
    const char* path = std::getenv("QX_INPUT_SCRIPT");
    if (path == nullptr || *path == '\0') {
        return;
    }
    g_script.in = std::fopen(path, "rb");
    const std::string donePath = std::string(path) + ".done";
    g_script.done = g_script.in != nullptr ? std::fopen(donePath.c_str(), "wb") : nullptr;
    // Covers both failures, since done stays null when the script itself did not open.
    if (g_script.done == nullptr) {
        logErrorPrintf(&g_log, "error : the input script %s cannot be used\r\n", path);
        closeScript();
        // closeScript cleared the flag; without setting it again every tick would retry and log
        // the error.
        g_script.started = true;
    }
}

// The next whole line once it has been written out; a line still being written waits.
bool readLine(std::string* line) {
    char buffer[128];
    while (std::fgets(buffer, sizeof buffer, g_script.in) != nullptr) {
        // fgets delivers long lines in pieces of up to 127 characters. Past the limit pieces are
        // read but not stored, so partial stays bounded.
        if (g_script.partial.size() < kMaxLine) {
            g_script.partial += buffer;
        }
        if (std::strchr(buffer, '\n') != nullptr) {
            *line = std::move(g_script.partial);
            g_script.partial.clear();
            return true;
        }
    }
    // Clears the end-of-file state so that the next tick can read what has been appended since; an
    // unfinished line waits in partial.
    std::clearerr(g_script.in);
    return false;
}

// Takes lines until one holds keys for a tick or more, or none is there yet.
void takeNextLine() {
    std::string text;
    while (g_script.left == 0 && readLine(&text)) {
        std::optional<InputScriptLine> line = parseInputScriptLine(text);
        if (!line) {
            while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
                text.pop_back();
            }
            logPrintf(&g_log, "input script line %llu is not understood: %.60s\r\n",
                      static_cast<unsigned long long>(g_script.finished + 1), text.c_str());
        }
        // These lines use up no tick and leave word alone, so "0 z" does not press anything. They
        // still count as finished, which keeps the logged line numbers right.
        if (!line || line->skip || line->ticks == 0) {
            ++g_script.finished;
            continue;
        }
        g_script.left = line->ticks;
        g_script.word = line->word;
    }
}

void writeProgress() {
    // Overwriting in place leaves no stale characters, because neither number shrinks and the text
    // never gets shorter.
    std::rewind(g_script.done);
    std::fprintf(g_script.done, "%llu %llu\n", static_cast<unsigned long long>(g_script.ticks),
                 static_cast<unsigned long long>(g_script.finished));
    std::fflush(g_script.done);
}

} // namespace

std::optional<InputScriptLine> parseInputScriptLine(std::string_view line) {
    constexpr std::string_view kSpace = " \t\r\n";
    auto next = [&]() {
        const size_t from = line.find_first_not_of(kSpace);
        if (from == std::string_view::npos) {
            line = {};
            return std::string_view{};
        }
        line.remove_prefix(from);
        // The last token may have no space after it; min turns npos into the length of the line.
        const size_t to = std::min(line.find_first_of(kSpace), line.size());
        const std::string_view token = line.substr(0, to);
        line.remove_prefix(to);
        return token;
    };
    std::string_view token = next();
    if (token.empty() || token[0] == '#') {
        return InputScriptLine{.skip = true};
    }
    uint64_t ticks = 0;
    for (char c : token) {
        // Testing before the multiplication keeps the value far from overflow. The last digit is
        // not covered by it: "9999999" passes the loop and is refused by the test after it.
        if (c < '0' || c > '9' || ticks > kMaxTicks) {
            return std::nullopt;
        }
        ticks = ticks * 10 + static_cast<uint64_t>(c - '0');
    }
    if (ticks > kMaxTicks) {
        return std::nullopt;
    }
    InputScriptLine out{.ticks = static_cast<uint32_t>(ticks)};
    for (token = next(); !token.empty(); token = next()) {
        uint32_t bit = 0;
        for (const KeyName& key : kKeyNames) {
            if (key.name == token) {
                bit = key.bit;
            }
        }
        // One unknown name refuses the whole line. "2 z up" gives ticks 2 and word 0x11.
        if (bit == 0) {
            return std::nullopt;
        }
        out.word |= bit;
    }
    return out;
}

uint32_t stepInputScript() {
    if (!g_script.started) {
        openScript();
    }
    if (g_script.in == nullptr) {
        return 0;
    }
    ++g_script.ticks;
    takeNextLine();
    // Taken before the countdown, so "2 z" holds on two steps and is reported finished on the
    // second.
    const uint32_t word = g_script.word;
    if (g_script.left > 0) {
        if (--g_script.left == 0) {
            ++g_script.finished;
        }
    }
    writeProgress();
    return word;
}

void resetInputScriptForTest() {
    closeScript();
}
