// qxdata pack: an archive made of a folder's files or of the files a manifest lists.
#pragma once

#include <string>
#include <vector>

#include "datakit/archive_writer.h"

namespace datakit {

// Every regular file below the folder, each under its own file name (the game looks entries
// up by bare name), sorted by name. Two files whose names differ only in letter case are
// refused: the game could reach only one of them.
[[nodiscard]] bool gatherFolder(const std::string& folder, std::vector<ArchiveFile>& files,
                                std::string* error);

// A manifest lists one file a line: "PATH", stored under its file name, or "NAME = PATH".
// Relative paths are taken from the manifest's folder; empty lines and lines starting with
// '#' are skipped. The same duplicate rule as for folders.
[[nodiscard]] bool readManifest(const std::string& manifest, std::vector<ArchiveFile>& files,
                                std::string* error);

// The archive at output from a folder or a manifest.
[[nodiscard]] bool packArchive(const std::string& input, const std::string& output,
                               std::string* error, EntryPacking packing = EntryPacking::Smallest);

// The command line: pack [--store] -o OUTPUT (FOLDER | MANIFEST), --store leaving the entries
// unpacked. 0 on success.
int packCommand(const std::vector<std::string>& args);

} // namespace datakit
