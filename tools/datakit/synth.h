// A small synthesizer for the sample data's original sounds: tones, noise bursts and sweeps
// for the effects, and short looping tunes for the music, each described by a text source.
//
// Effects, one sound a line:  NAME SEGMENT [; SEGMENT]...
//   SEGMENT  = WAVE F0 F1 SECONDS AMPLITUDE ENVELOPE   (a sweep from F0 to F1 Hz)
//            | rest SECONDS
//   a segment after "&" instead of ";" starts together with the one before it.
//   WAVE     = sine | square | tri | saw | noise (F0, F1: how often the noise changes)
//   ENVELOPE = flat | decay | fade | swell | pluck | loop (whole cycles, for looping sounds)
// Music:
//   track NAME tempo BPM [loop START_BEAT END_BEAT]
//   voice WAVE AMPLITUDE ENVELOPE : NOTE/LENGTH ...   (C4/4, F#5/8., r/2; '|' is ignored)
//   end
// Read as every data tool reads its text (datakit/text_source.h): '#' at the start of a word
// starts a comment ("F#5" is a sharp). Effects and music are 22,050 Hz 16-bit mono.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "datakit/bgm.h"
#include "datakit/text_source.h"

namespace datakit {

inline constexpr uint32_t kSynthRate = 22050;

struct SynthSound {
    std::string name;
    std::vector<uint8_t> wav; // a whole WAV file
};

// False with "NAME:LINE: message" in error when the source is wrong.
[[nodiscard]] bool synthEffects(std::string_view source, std::vector<SynthSound>& out,
                                std::string* error, std::string_view sourceName = kUnnamedSource);
[[nodiscard]] bool synthMusic(std::string_view source, std::vector<BgmTrack>& out,
                              std::string* error, std::string_view sourceName = kUnnamedSource);

// synth-effects -o FOLDER SOURCE: one WAV file a sound in the folder.
int synthEffectsCommand(const std::vector<std::string>& args);
// synth-music --fmt TABLE --dat ARCHIVE SOURCE: the music table and the music archive.
int synthMusicCommand(const std::vector<std::string>& args);

} // namespace datakit
