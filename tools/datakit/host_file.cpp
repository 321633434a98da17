/*
 * Reads files of the host whole into memory and runs the commands that turn one text source into
 * one output file. A command parses its arguments, reads the source, assembles it and writes the
 * result, and stops at the first step that fails, so the output is not replaced before a complete
 * image is in memory. The two public command functions share that path and differ only in how they
 * adapt their assembler to the one call shape the template uses.
 */
#include "datakit/host_file.h"

#include <cstdio>
#include <fstream>

#include "platform/os/os.h"

namespace datakit {

bool readHostFile(const std::string& path, std::vector<uint8_t>& out, std::string* error,
                  uint64_t maxSize) {
    auto fail = [&](const char* why) {
        if (error) {
            *error = path + ": " + why;
        }
        return false;
    };
    // Opening at the end lets tellg give the size before a buffer is allocated; the seek back to 0
    // below is then needed before the read.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) {
        return fail("cannot be opened");
    }
    std::streamoff size = in.tellg();
    // A file of exactly maxSize bytes is accepted. The check comes before the resize, so an
    // oversized file costs no memory.
    if (size < 0 || static_cast<uint64_t>(size) > maxSize) {
        return fail("too large");
    }
    out.resize(static_cast<size_t>(size));
    in.seekg(0);
    if (!in.read(reinterpret_cast<char*>(out.data()), size)) {
        return fail("cannot be read");
    }
    return true;
}

bool parseOutputAndSource(const char* name, const char* usage, const std::vector<std::string>& args,
                          std::string* output, std::string* source) {
    output->clear();
    source->clear();
    for (size_t i = 0; i < args.size(); ++i) {
        // A trailing -o has no value to take and drops to the error branch, as do a second source
        // and an empty argument. A repeated -o replaces the earlier output.
        if (args[i] == "-o" && i + 1 < args.size()) {
            *output = args[++i];
        } else if (source->empty() && !args[i].empty() && args[i][0] != '-') {
            *source = args[i];
        } else {
            std::fprintf(stderr, "%s: unexpected argument %s\n", name, args[i].c_str());
            return false;
        }
    }
    if (output->empty() || source->empty()) {
        std::fprintf(stderr, "usage: qxdata %s %s\n", name, usage);
        return false;
    }
    return true;
}

namespace {

// Reads the source named by args, assembles it and writes the output; the assembler's error is
// printed by report.
template <typename Assemble>
int runTextToFile(const char* name, const std::vector<std::string>& args, Assemble assemble) {
    std::string output;
    std::string source;
    if (!parseOutputAndSource(name, "-o OUTPUT SOURCE", args, &output, &source)) {
        return 2;
    }
    std::vector<uint8_t> text;
    std::vector<uint8_t> image;
    std::string error;
    if (!readHostFile(source, text, &error)) {
        std::fprintf(stderr, "%s: %s\n", name, error.c_str());
        return 1;
    }
    // The view borrows the bytes of text, which must stay unchanged during the call. The error is
    // printed without the command name because the adapters below deal with naming the source.
    if (!assemble(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()), source,
                  &image, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    if (os::replaceFileAtomically(output, image) != os::WriteResult::Written) {
        std::fprintf(stderr, "%s: cannot write %s\n", name, output.c_str());
        return 1;
    }
    return 0;
}

} // namespace

int textToFileCommand(const char* name, SourceAssembler assemble,
                      const std::vector<std::string>& args) {
    return runTextToFile(name, args,
                         [&](std::string_view text, const std::string& source,
                             std::vector<uint8_t>* image,
                             std::string* error) { return assemble(text, image, error, source); });
}

int textToFileCommand(const char* name, TextAssembler assemble,
                      const std::vector<std::string>& args) {
    return runTextToFile(name, args,
                         [&](std::string_view text, const std::string& source,
                             std::vector<uint8_t>* image, std::string* error) {
                             // For the name "x", the source "a.txt" and the error "bad", the line
                             // printed is "x: a.txt: bad".
                             if (assemble(text, image, error)) {
                                 return true;
                             }
                             *error = std::string(name) + ": " + source + ": " + *error;
                             return false;
                         });
}

} // namespace datakit
