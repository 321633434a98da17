/*
 * Collects files from a folder tree or a manifest and writes them into one archive. Both ways of
 * gathering reduce a file to a flat entry name, check that name, and load the data through one
 * helper that refuses names already seen. The contents of the gathered files are held in memory
 * together, and the archive writer is called only when gathering has succeeded.
 */
#include "datakit/pack.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>

#include "core/files/archive_format.h"
#include "datakit/host_file.h"

namespace fs = std::filesystem;

namespace datakit {

namespace {

bool setError(std::string* error, std::string why) {
    if (error) {
        *error = std::move(why);
    }
    return false;
}

// Folds ASCII letters only ('A' is 65, 65 + 32 = 97 is 'a') and leaves other bytes alone, so the
// result does not depend on the locale.
std::string folded(std::string name) {
    for (char& c : name) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c + 32);
        }
    }
    return name;
}

bool addFile(const std::string& name, const fs::path& path, std::vector<ArchiveFile>& files,
             std::set<std::string>& seen, std::string* error) {
    // The folded name serves only for comparison; the entry keeps its own spelling. The set must
    // be shared by all calls for one archive.
    if (!seen.insert(folded(name)).second) {
        return setError(error, "two files named " + name + " (names are matched in any case)");
    }
    ArchiveFile file{name, {}};
    if (!readHostFile(path.string(), file.data, error, archive_format::kMaxEntrySize)) {
        return false;
    }
    files.push_back(std::move(file));
    return true;
}

// The carriage return is included so that manifests with CRLF line ends work. A blank string finds
// no first character and gives an empty result.
std::string trimmed(const std::string& s) {
    size_t b = s.find_first_not_of(" \t\r");
    size_t e = s.find_last_not_of(" \t\r");
    return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

} // namespace

bool gatherFolder(const std::string& folder, std::vector<ArchiveFile>& files, std::string* error) {
    std::error_code ec;
    std::vector<fs::path> paths;
    // Passing ec makes a failed step end the loop without throwing; the check after it then
    // refuses the partial list.
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->is_regular_file(ec)) {
            paths.push_back(it->path());
        }
    }
    if (ec) {
        return setError(error, folder + ": " + ec.message());
    }
    // Directory iteration has no specified order, so sorting by file name keeps it from deciding
    // the order of the entries.
    std::sort(paths.begin(), paths.end(), [](const fs::path& a, const fs::path& b) {
        return a.filename().string() < b.filename().string();
    });
    std::set<std::string> seen;
    for (const auto& p : paths) {
        // A backslash is an ordinary character in a file name here, but a separator to the game.
        const std::string name = p.filename().string();
        // Subfolders are dropped from entry names, so a/x.anm and b/X.anm collide in addFile.
        if (bareFileName(name) != name) {
            return setError(error, p.string() + ": no usable entry name");
        }
        if (!addFile(name, p, files, seen, error)) {
            return false;
        }
    }
    return true;
}

bool readManifest(const std::string& manifest, std::vector<ArchiveFile>& files,
                  std::string* error) {
    std::ifstream in(manifest);
    if (!in) {
        return setError(error, manifest + ": cannot be opened");
    }
    fs::path base = fs::path(manifest).parent_path();
    std::set<std::string> seen;
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        line = trimmed(line);
        if (line.empty() || line[0] == '#') {
            continue;
        }
        std::string name;
        std::string path = line;
        // Only an equals sign with a space on both sides separates a name from a path, so
        // "a=b.txt" is a path as a whole. "x.anm = art/y.anm" stores art/y.anm as x.anm.
        if (size_t eq = line.find(" = "); eq != std::string::npos) {
            name = trimmed(line.substr(0, eq));
            path = trimmed(line.substr(eq + 3));
        }
        // Relative paths start from the manifest's folder, not the working folder, so a manifest
        // gives the same files wherever the tool is run.
        fs::path file = fs::path(path).is_absolute() ? fs::path(path) : base / path;
        if (name.empty()) {
            name = file.filename().string();
        }
        if (name.empty() || bareFileName(name) != name) {
            return setError(error,
                            manifest + ":" + std::to_string(number) + ": no usable entry name");
        }
        if (!addFile(name, file, files, seen, error)) {
            return false;
        }
    }
    return true;
}

bool packArchive(const std::string& input, const std::string& output, std::string* error,
                 EntryPacking packing) {
    std::vector<ArchiveFile> files;
    std::error_code ec;
    // An input that is not a folder, even a missing one, is tried as a manifest, and opening it
    // then reports the error.
    bool ok = fs::is_directory(input, ec) ? gatherFolder(input, files, error)
                                          : readManifest(input, files, error);
    return ok && writeArchive(output, files, error, packing);
}

int packCommand(const std::vector<std::string>& args) {
    std::string output;
    std::string input;
    // The flag counts only as the first argument; anywhere later parseOutputAndSource refuses it
    // as unexpected, unless it follows -o and is taken as the output name.
    const bool store = !args.empty() && args[0] == "--store";
    const std::vector<std::string> rest(args.begin() + (store ? 1 : 0), args.end());
    if (!parseOutputAndSource("pack", "[--store] -o OUTPUT (FOLDER | MANIFEST)", rest, &output,
                              &input)) {
        return 2;
    }
    std::string error;
    if (!packArchive(input, output, &error,
                     store ? EntryPacking::Unpacked : EntryPacking::Smallest)) {
        std::fprintf(stderr, "pack: %s\n", error.c_str());
        return 1;
    }
    return 0;
}

} // namespace datakit
