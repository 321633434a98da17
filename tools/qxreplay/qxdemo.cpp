// qxdemo -o OUT.rpy --archive DATA.dat SOURCE: plays a game without a window on the archive
// from the scripted input of a text source and saves its replay, the title's idle demos.
//
//   character N, shot N, difficulty N, stage N   who plays, and where; stage 7, the Extra
//                   stage, is played on difficulty 4, the Extra difficulty, and only it
//   seed N          the game's random generator at the start
//   frames N        frames recorded
//   saved N         the save time (seconds since 1970), fixed so that a build makes the same file
//   input N KEY...  N frames holding the keys (shot bomb slow up down left right); the input
//                   lines repeat from the first until the frames are recorded
//   player bot      in place of input lines: the dodging bot plays, reading the game each frame
// Exit status 0 saved, 1 the source or the game was refused, 2 bad use.
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "app/frame_loop.h"
#include "core/input/input.h"
#include "core/log/log.h"
#include "core/maths/rng.h"
#include "datakit/host_file.h"
#include "datakit/text_source.h"
#include "game/gamestate.h"
#include "game/replay/headless_run.h"
#include "game/replay/replay.h"
#include "game/scene/game_scene.h"
#include "qxreplay/dodge_bot.h"
#include "qxreplay/scratch_folder.h"

namespace {

namespace fs = std::filesystem;

struct InputRun {
    int32_t frames = 0;
    uint32_t word = 0;
};

struct DemoScript {
    int32_t character = 0;
    int32_t shotType = 0;
    int32_t difficulty = 1;
    int32_t stage = 1;
    uint16_t seed = 0;
    int32_t frames = 0;
    int64_t saved = 0;
    std::vector<InputRun> input;
    bool bot = false;

    // The input word of a frame: the runs in turn, from the first again after the last.
    [[nodiscard]] uint32_t wordAt(int32_t frame) const {
        int32_t period = 0;
        for (const InputRun& run : input) {
            period += run.frames;
        }
        int32_t at = frame % period;
        for (const InputRun& run : input) {
            if (at < run.frames) {
                return run.word;
            }
            at -= run.frames;
        }
        return 0;
    }
};

struct KeyName {
    std::string_view name;
    uint32_t bit;
};
constexpr KeyName kKeys[] = {
    {"shot", INPUT_SHOT}, {"bomb", INPUT_BOMB}, {"slow", INPUT_SLOW},   {"up", INPUT_UP},
    {"down", INPUT_DOWN}, {"left", INPUT_LEFT}, {"right", INPUT_RIGHT},
};

bool parseInputLine(datakit::TextSource& src, const datakit::SourceLine& line, DemoScript* out) {
    InputRun run;
    std::optional<int64_t> frames =
        line.size() >= 2 ? datakit::parseInteger(line[1], 1, 100000) : std::nullopt;
    if (!frames) {
        return src.fail("input wants a count of frames from 1 to 100000");
    }
    run.frames = static_cast<int32_t>(*frames);
    for (size_t i = 2; i < line.size(); ++i) {
        const KeyName* key = nullptr;
        for (const KeyName& k : kKeys) {
            key = k.name == line[i] ? &k : key;
        }
        if (key == nullptr) {
            return src.fail("unknown key " + line[i]);
        }
        run.word |= key->bit;
    }
    out->input.push_back(run);
    return true;
}

struct Field {
    std::string_view name;
    int64_t min;
    int64_t max;
};
constexpr Field kFields[] = {
    {"character", 0, 2}, {"shot", 0, 2},        {"difficulty", 0, 4},       {"stage", 1, 7},
    {"seed", 0, 0xffff}, {"frames", 1, 360000}, {"saved", 0, 0xffffffffll},
};

bool setField(DemoScript* out, std::string_view name, int64_t v) {
    if (name == "character") {
        out->character = static_cast<int32_t>(v);
    } else if (name == "shot") {
        out->shotType = static_cast<int32_t>(v);
    } else if (name == "difficulty") {
        out->difficulty = static_cast<int32_t>(v);
    } else if (name == "stage") {
        out->stage = static_cast<int32_t>(v);
    } else if (name == "seed") {
        out->seed = static_cast<uint16_t>(v);
    } else if (name == "frames") {
        out->frames = static_cast<int32_t>(v);
    } else {
        out->saved = v;
    }
    return true;
}

bool parseScript(std::string_view name, std::string_view text, DemoScript* out,
                 std::string* error) {
    datakit::TextSource src(name, text);
    datakit::SourceLine line;
    bool ok = true;
    while (ok && src.next(&line)) {
        if (line[0] == "input") {
            ok = parseInputLine(src, line, out);
            continue;
        }
        if (line[0] == "player") {
            ok = line.size() == 2 && line[1] == "bot" ? (out->bot = true)
                                                      : src.fail("player wants bot");
            continue;
        }
        const Field* field = nullptr;
        for (const Field& f : kFields) {
            field = f.name == line[0] ? &f : field;
        }
        if (field == nullptr) {
            ok = src.fail("unknown line " + line[0]);
            continue;
        }
        std::optional<int64_t> v = line.size() == 2
                                       ? datakit::parseInteger(line[1], field->min, field->max)
                                       : std::nullopt;
        ok = v ? setField(out, field->name, *v)
               : src.fail(line[0] + " wants one number from " + std::to_string(field->min) +
                          " to " + std::to_string(field->max));
    }
    if (ok && !src.failed() && (out->frames == 0 || out->input.empty() == !out->bot)) {
        src.failWhole("a demo needs frames and either input lines or the bot");
    } else if (ok && !src.failed() && (out->stage == 7) != (out->difficulty == 4)) {
        src.failWhole("the Extra stage (7) is played on the Extra difficulty (4), and only it");
    }
    *error = src.error();
    return !src.failed();
}

void printLog() {
    std::fwrite(g_log.m_text, 1, g_log.length(), stderr);
}

// Plays the script and saves the replay as name in the scratch folder; false, logged, when the
// game could not start or the replay could not be saved.
bool record(const DemoScript& script, const char* name) {
    g_fpsCounter = std::make_unique<FpsCounterInf>();
    g_fpsCounter->m_rate = 60.0f;
    g_gameState.m_run.m_stage = script.stage;
    g_gameState.m_run.m_startStage = script.stage;
    g_gameState.m_run.m_character = script.character;
    g_gameState.m_run.m_shotType = script.shotType;
    g_gameState.m_run.m_difficulty = script.difficulty;
    g_gameState.setPlayMode(PLAY_KIND_NORMAL);
    g_currentStageRecord = &g_stageRecords[script.stage];
    rngSeed(&g_gameRng, script.seed);
    rngSeed(&g_effectRng, script.seed);
    if (!startHeadlessGame(0)) {
        return false;
    }
    dodge_bot::DodgeBot bot;
    for (int32_t f = 0; f < script.frames; ++f) {
        if (!runHeadlessFrame(script.bot ? bot.next() : script.wordAt(f))) {
            break;
        }
    }
    if (g_replay == nullptr || g_replay->m_info == nullptr) {
        return false;
    }
    g_replay->m_info->m_saveTime = script.saved;
    const bool saved = g_replay->saveReplay(name, "DEMO", 0, 0) == 0;
    stopHeadlessGame();
    return saved;
}

int run(const std::string& output, const std::string& archive, const std::string& source) {
    std::vector<uint8_t> text;
    std::string error;
    DemoScript script;
    if (!datakit::readHostFile(source, text, &error) ||
        !parseScript(source,
                     std::string_view(reinterpret_cast<const char*>(text.data()), text.size()),
                     &script, &error)) {
        std::fprintf(stderr, "qxdemo: %s\n", error.c_str());
        return 1;
    }
    ScratchFolder folder;
    if (!folder.make("qxdemo")) {
        std::fprintf(stderr, "qxdemo: no scratch folder\n");
        return 1;
    }
    // The save time in the replay's text is local time: the same in every build.
    setenv("TZ", "UTC", 1);
    const fs::path archivePath = fs::absolute(archive);
    if (!beginHeadlessRun(archivePath.string().c_str(), folder.path().string().c_str())) {
        printLog();
        return 1;
    }
    const bool saved = record(script, "demo.rpy");
    endHeadlessRun();
    if (!saved) {
        printLog();
        std::fprintf(stderr, "qxdemo: %s was not recorded\n", source.c_str());
        return 1;
    }
    // Moved in beside the output first, so that the output is replaced whole.
    const fs::path out = fs::absolute(output);
    const fs::path temporary = out.string() + ".tmp";
    std::error_code ec;
    fs::copy_file(folder.path() / "replay" / "demo.rpy", temporary,
                  fs::copy_options::overwrite_existing, ec);
    if (!ec) {
        fs::rename(temporary, out, ec);
    }
    if (ec) {
        fs::remove(temporary, ec);
        std::fprintf(stderr, "qxdemo: %s cannot be written\n", output.c_str());
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() != 5 || args[0] != "-o" || args[2] != "--archive") {
        std::fprintf(stderr, "usage: qxdemo -o OUT.rpy --archive DATA.dat SOURCE\n");
        return 2;
    }
    return run(args[1], args[3], args[4]);
}
