// qxdata: the data toolkit's command line. Each command is one row of the table below.
#include <cstdio>
#include <string>
#include <vector>

#include "datakit/anm_asm.h"
#include "datakit/cp932_text.h"
#include "datakit/ecl_asm.h"
#include "datakit/msg_writer.h"
#include "datakit/pack.h"
#include "datakit/sht_writer.h"
#include "datakit/std_writer.h"
#include "datakit/synth.h"
#include "datakit/trophy_writer.h"

namespace {

// run receives the arguments after the command's name, and its result becomes the exit code of the
// process. help is the line usage prints.
struct Command {
    const char* name;
    int (*run)(const std::vector<std::string>& args);
    const char* help;
};

// main compares names exactly, in this order, and usage prints the rows in the same order. The
// help words are tested before the table, so a row named "help" could not be reached.
const Command kCommands[] = {
    {"pack", datakit::packCommand,
     "pack [--store] -o OUTPUT (FOLDER | MANIFEST)   an archive of a folder's files or a "
     "manifest's (--store: unpacked)"},
    {"synth-effects", datakit::synthEffectsCommand,
     "synth-effects -o FOLDER SOURCE   sound effects"},
    {"synth-music", datakit::synthMusicCommand,
     "synth-music --fmt TABLE --dat ARCHIVE SOURCE   music"},
    {"ecl", datakit::eclCommand, "ecl -o OUTPUT SOURCE   an enemy script file from its text"},
    {"std", datakit::stdCommand, "std -o OUTPUT SOURCE   a stage background file from its text"},
    {"msg", datakit::msgCommand, "msg -o OUTPUT SOURCE   a dialogue file from its text"},
    {"ending", datakit::endingCommand, "ending -o OUTPUT SOURCE   an ending script from its text"},
    {"picture", datakit::pictureCommand,
     "picture -o OUTPUT.png SOURCE   a PNG drawn from its text"},
    {"anm", datakit::anmCommand,
     "anm -o OUTPUT SOURCE                 an animation file from its text form"},
    {"sht", datakit::shtCommand, "sht -o OUTPUT SOURCE   a shot file from its text form"},
    {"cp932", datakit::cp932Command,
     "cp932 -o OUTPUT SOURCE   a CP932 text file from its UTF-8 text"},
    {"trophy", datakit::trophyCommand,
     "trophy -o OUTPUT SOURCE   the achievement texts (trophy.txt) from their text form"},
};

// The stream also decides the exit code: 0 when help was asked for and goes to stdout, 2 when a
// wrong call is reported on stderr.
int usage(FILE* to) {
    std::fprintf(to, "usage: qxdata COMMAND [ARGUMENTS]\n");
    for (const auto& c : kCommands) {
        std::fprintf(to, "  %s\n", c.help);
    }
    return to == stdout ? 0 : 2;
}

} // namespace

int main(int argc, char** argv) {
    // argv[1] may be read only after this test.
    if (argc < 2) {
        return usage(stderr);
    }
    std::string name = argv[1];
    if (name == "help" || name == "-h" || name == "--help") {
        return usage(stdout);
    }
    for (const auto& c : kCommands) {
        if (name == c.name) {
            // For "qxdata ecl -o a b" the command gets the three strings "-o", "a" and "b"; with
            // nothing after its name it gets an empty list.
            return c.run(std::vector<std::string>(argv + 2, argv + argc));
        }
    }
    std::fprintf(stderr, "qxdata: unknown command %s\n", name.c_str());
    return usage(stderr);
}
