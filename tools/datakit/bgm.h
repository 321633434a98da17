// The music archive: qxbgm.dat (raw samples, one track after another) and its table
// qxbgm.fmt (52-byte rows ended by a row with an empty name).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/audio/audio.h"

namespace datakit {

struct BgmTrack {
    std::string name; // as looked up: the file name with ".wav", at most 15 characters
    audio::WaveFormat format;
    std::vector<uint8_t> samples;
    uint32_t loopStart = 0; // bytes from the track's start
    uint32_t loopEnd = 0;   // 0: no loop
};

// One table row as stored; tests write damaged ones with it.
struct BgmRowFields {
    std::string name;
    uint32_t offset = 0;
    uint32_t size = 0;
    uint32_t loopStart = 0;
    uint32_t loopEnd = 0;
    audio::WaveFormat format;
};

[[nodiscard]] std::vector<uint8_t> writeBgmRow(const BgmRowFields& row);
// The rows, then the terminating row.
[[nodiscard]] std::vector<uint8_t> writeBgmTable(std::span<const BgmRowFields> rows);

struct BgmArchive {
    std::vector<uint8_t> table; // qxbgm.fmt
    std::vector<uint8_t> data;  // qxbgm.dat
};

// Lays the tracks out one after another and writes the table that describes them.
[[nodiscard]] BgmArchive writeBgmArchive(std::span<const BgmTrack> tracks);

} // namespace datakit
