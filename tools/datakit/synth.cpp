/*
 * Makes sound effects and music from text by adding up simple waves. Tones of both kinds go
 * through renderTone, which adds into a buffer of doubles, and the finished buffer is turned into
 * 16 bit samples. For effects each line is one sound and becomes a WAV file; for music a track
 * line opens a track, its voices are laid over each other in one buffer, and the end line closes
 * it. The commands write files only after the whole source was accepted.
 */
#include "datakit/synth.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>

#include "datakit/host_file.h"
#include "datakit/text_source.h"
#include "datakit/wav.h"
#include "platform/os/os.h"

namespace datakit {

namespace {

constexpr double kPi = 3.14159265358979323846;
// Limits the END of a loop: at tempo 120, 1200 beats are exactly 600 seconds and pass, while
// anything longer is refused.
constexpr double kMaxTrackSeconds = 600.0;

// Rest is a segment of silence in effects only. A voice refuses it as its wave and writes its
// rests as the note "r".
enum class Wave { Sine, Square, Tri, Saw, Noise, Rest };
// Loop also changes the length of the tone in renderTone, which the other envelopes leave alone.
enum class Envelope { Flat, Decay, Fade, Swell, Pluck, Loop };

// A deterministic noise source, so that every build makes the same bytes.
struct Noise {
    uint32_t state = 0x12345678u;
    double next() {
        state = state * 1664525u + 1013904223u;
        // The top 24 bits, 0 to 16777215, are scaled to -1 up to just under 1. The low bits are
        // dropped because they repeat soonest in a generator of this kind.
        return static_cast<double>(state >> 8) / 8388608.0 - 1.0;
    }
};

// Finds a word in a table of names.
template <typename T, size_t N>
bool lookUp(const std::pair<const char*, T> (&table)[N], const std::string& word, T* out) {
    for (const auto& [name, value] : table) {
        if (word == name) {
            *out = value;
            return true;
        }
    }
    return false;
}

constexpr std::pair<const char*, Wave> kWaves[] = {{"sine", Wave::Sine},   {"square", Wave::Square},
                                                   {"tri", Wave::Tri},     {"saw", Wave::Saw},
                                                   {"noise", Wave::Noise}, {"rest", Wave::Rest}};
constexpr std::pair<const char*, Envelope> kEnvelopes[] = {
    {"flat", Envelope::Flat},   {"decay", Envelope::Decay}, {"fade", Envelope::Fade},
    {"swell", Envelope::Swell}, {"pluck", Envelope::Pluck}, {"loop", Envelope::Loop}};

bool parseWave(const std::string& s, Wave* out) {
    return lookUp(kWaves, s, out);
}
bool parseEnvelope(const std::string& s, Envelope* out) {
    return lookUp(kEnvelopes, s, out);
}

// Level of an envelope at time t of a sound lasting length seconds.
double envelopeAt(Envelope env, double t, double length) {
    // Three milliseconds of ramp at both ends keep a tone from starting or stopping with a click.
    // At 0.0015 seconds the level is half.
    const double edge = 0.003;
    double ramp = std::min({1.0, t / edge, (length - t) / edge});
    switch (env) {
    case Envelope::Flat:
        return ramp;
    case Envelope::Loop:
        // No ramp here, because it would be heard as a dip on each pass of the loop.
        return 1.0;
    case Envelope::Decay:
        // exp(-4.6) is about 0.01, so the tone falls to a hundredth of its level over its length,
        // however long it is.
        return ramp * std::exp(-4.6 * t / length);
    case Envelope::Fade:
        return ramp * (1.0 - t / length);
    case Envelope::Swell:
        // Rises in a line over the whole length and drops within the last 20 milliseconds.
        return std::min(1.0, (length - t) / 0.02) * (t / length);
    case Envelope::Pluck:
        // Falls at a fixed pace whatever the length: after 0.12 seconds about 37 percent is left.
        return ramp * std::exp(-t / 0.12);
    }
    return ramp;
}

// The sample of a wave at a phase counted in cycles, of which only the fraction matters except for
// noise. held and lastPhase are the memory of the noise wave and must last for the whole tone.
double waveAt(Wave wave, double phase, Noise& noise, double& held, double& lastPhase) {
    double p = phase - std::floor(phase);
    switch (wave) {
    case Wave::Sine:
        return std::sin(2.0 * kPi * p);
    case Wave::Square:
        return p < 0.5 ? 1.0 : -1.0;
    case Wave::Tri:
        // Starts at 1, reaches -1 in the middle of the cycle and returns to 1.
        return 4.0 * std::abs(p - 0.5) - 1.0;
    case Wave::Saw:
        return 2.0 * p - 1.0;
    case Wave::Noise:
        // A new value each time the phase wraps; at 0 Hz every sample is new.
        if (std::floor(phase) != std::floor(lastPhase) || phase == lastPhase) {
            held = noise.next();
        }
        lastPhase = phase;
        return held;
    case Wave::Rest:
        return 0.0;
    }
    return 0.0;
}

// Adds a sweep from f0 to f1 into out at frame start.
void renderTone(std::vector<double>& out, size_t start, Wave wave, double f0, double f1,
                double seconds, double amplitude, Envelope env, Noise& noise) {
    // A frequency of 0 has no cycles to round and would divide by zero, so it keeps its length. At
    // 443 Hz, 0.1 seconds hold 44.3 cycles, which become 44 and about 0.0993 seconds. The sweep is
    // dropped, since the end has to meet the start.
    if (env == Envelope::Loop && f0 > 0) {
        // Whole cycles, so that the sound loops without a click.
        double cycles = std::max(1.0, std::round(seconds * f0));
        seconds = cycles / f0;
        f1 = f0;
    }
    size_t frames = static_cast<size_t>(seconds * kSynthRate);
    // The buffer only grows, so a short tone never cuts off a longer one already in it.
    if (out.size() < start + frames) {
        out.resize(start + frames, 0.0);
    }
    double phase = 0.0;
    double held = 0.0;
    // Lies in another cycle than phase 0, so a noise tone draws a value for its first sample.
    double lastPhase = -1.0;
    for (size_t i = 0; i < frames; ++i) {
        double t = static_cast<double>(i) / kSynthRate;
        double f = f0 + (f1 - f0) * (t / seconds);
        double v = waveAt(wave, phase, noise, held, lastPhase);
        // Added to what is there, which is how voices and joined segments sound together. The sum
        // may go past 1 and is limited in toPcm16.
        out[start + i] += v * amplitude * envelopeAt(env, t, seconds);
        // The phase is summed step by step, so it stays continuous while the frequency sweeps.
        phase += f / kSynthRate;
    }
}

// Values outside -1 to 1 are clipped. Each sample is written low byte first: 1.0 becomes 32767,
// the bytes ff 7f, and -1.0 becomes -32767, the bytes 01 80.
std::vector<uint8_t> toPcm16(const std::vector<double>& mix) {
    std::vector<uint8_t> out;
    out.reserve(mix.size() * 2);
    for (double v : mix) {
        long s = std::lround(std::clamp(v, -1.0, 1.0) * 32767.0);
        out.push_back(static_cast<uint8_t>(s & 0xff));
        out.push_back(static_cast<uint8_t>((s >> 8) & 0xff));
    }
    return out;
}

// The words of one effect line after its name: segments joined by ';' (one after another) or
// '&' (together with the one before), the joiners written alone or inside words.
bool renderEffect(const SourceLine& line, std::vector<double>& out, TextSource* src) {
    // Segments and joiners grow together, so joiners[n] is the sign in front of segment n. The
    // first segment gets ';' as if it followed another.
    std::vector<std::vector<std::string>> segments(1);
    std::vector<char> joiners{';'};
    for (size_t i = 1; i < line.size(); ++i) {
        std::string_view word = line[i];
        while (!word.empty()) {
            // A word may hold several joiners. "decay;noise" gives "decay" to the current segment,
            // opens a new one and goes on with "noise".
            const size_t cut = word.find_first_of(";&");
            if (cut != 0) {
                segments.back().emplace_back(word.substr(0, cut));
            }
            if (cut == std::string_view::npos) {
                break;
            }
            segments.emplace_back();
            joiners.push_back(word[cut]);
            word.remove_prefix(cut + 1);
        }
    }
    // One noise source for each effect line, so the bytes of a sound do not depend on the lines
    // before it.
    Noise noise;
    size_t cursor = 0;    // where the next sequential segment starts
    size_t lastStart = 0; // where the previous segment started
    for (size_t n = 0; n < segments.size(); ++n) {
        const std::vector<std::string>& w = segments[n];
        // Joiners next to each other or at the end of the line leave empty segments, which are
        // passed over.
        if (w.empty()) {
            continue;
        }
        Wave wave;
        if (!parseWave(w[0], &wave)) {
            return src->fail("unknown wave " + w[0]);
        }
        size_t start = joiners[n] == '&' ? lastStart : cursor;
        if (wave == Wave::Rest) {
            const auto seconds = w.size() == 2 ? parseDouble(w[1], 0, 10) : std::nullopt;
            if (!seconds) {
                return src->fail("rest SECONDS");
            }
            // A rest can lengthen the sound but never shorten it, even when it is joined by '&' to
            // a longer segment.
            out.resize(std::max(out.size(), start + static_cast<size_t>(*seconds * kSynthRate)));
        } else {
            std::optional<double> v[4];
            Envelope env;
            // The numbers are read only when the segment has exactly six words, so the index stays
            // in range; otherwise they remain unset and the test below refuses the segment.
            for (size_t k = 0; k < 4 && w.size() == 6; ++k) {
                v[k] = parseDouble(w[k + 1], kFiniteMin, kFiniteMax);
            }
            if (w.size() != 6 || !v[0] || !v[1] || !v[2] || !v[3] || !parseEnvelope(w[5], &env) ||
                *v[2] <= 0 || *v[2] > 10) {
                return src->fail("WAVE F0 F1 SECONDS AMPLITUDE ENVELOPE");
            }
            renderTone(out, start, wave, *v[0], *v[1], *v[2], *v[3], env, noise);
        }
        lastStart = start;
        // The next sequential segment starts after the longest sound so far. With 0.5 seconds &
        // 0.2 seconds ; a third, the third starts at 0.5 seconds.
        cursor = std::max(cursor, out.size());
    }
    if (out.empty()) {
        return src->fail("a sound needs at least one segment");
    }
    return true;
}

// "C4", "F#5", "Bb3" to Hz; false for anything else.
bool noteFrequency(const std::string& note, double* hz) {
    // Semitones above the C of the same octave, indexed by letter from A, because octave numbers
    // change at C and not at A.
    static const int kSemitones[] = {9, 11, 0, 2, 4, 5, 7}; // A B C D E F G
    if (note.size() < 2 || note[0] < 'A' || note[0] > 'G') {
        return false;
    }
    int semitone = kSemitones[note[0] - 'A'];
    size_t i = 1;
    if (note[i] == '#') {
        ++semitone;
        ++i;
    } else if (note[i] == 'b') {
        --semitone;
        ++i;
    }
    // The octave must be the last character. The length is tested first, so "C#" is refused
    // without reading past its end.
    if (i + 1 != note.size() || note[i] < '0' || note[i] > '8') {
        return false;
    }
    int octave = note[i] - '0';
    // The note number in which A4 is 69 and C4 is 60. Bb3 gives 4 * 12 + 10 = 58, and B#3 gives
    // 60, the same pitch as C4.
    int midi = (octave + 1) * 12 + semitone;
    *hz = 440.0 * std::pow(2.0, (midi - 69) / 12.0);
    return true;
}

// "4" a quarter, "8." a dotted eighth; in beats (quarters).
bool noteBeats(const std::string& length, double* beats) {
    std::string digits = length;
    // The dot is taken off and makes the length half as long again, so "8." is 0.75 beats.
    bool dotted = !digits.empty() && digits.back() == '.';
    if (dotted) {
        digits.pop_back();
    }
    static const std::pair<const char*, double> kLengths[] = {
        {"1", 4.0}, {"2", 2.0}, {"4", 1.0}, {"8", 0.5}, {"16", 0.25}};
    for (auto [name, b] : kLengths) {
        if (digits == name) {
            *beats = dotted ? b * 1.5 : b;
            return true;
        }
    }
    return false;
}

// A track between its track line and its end line. All its voices add into the one mix, and a
// loopEndBeat of 0 means that no loop was given.
struct TrackBuild {
    BgmTrack track;
    double tempo = 120;
    double loopStartBeat = 0;
    double loopEndBeat = 0;
    std::vector<double> mix;
    int voices = 0;
};

bool renderVoice(TrackBuild& t, const SourceLine& w, TextSource* src) {
    Wave wave;
    Envelope env;
    // A line of fewer than five words leaves amp empty, and the test of amp comes first below, so
    // the words after it are read only when they exist.
    const auto amp = w.size() < 5 ? std::nullopt : parseDouble(w[2], kFiniteMin, kFiniteMax);
    if (!amp || !parseWave(w[1], &wave) || wave == Wave::Rest || !parseEnvelope(w[3], &env) ||
        w[4] != ":") {
        return src->fail("voice WAVE AMPLITUDE ENVELOPE : NOTES");
    }
    Noise noise;
    // Each voice of a track gets its own start value, so two noise voices do not play the same
    // samples. Counting within the track keeps the result independent of other tracks.
    noise.state += static_cast<uint32_t>(++t.voices) * 7919u;
    // Each voice starts again at beat 0, which lays it over the earlier voices instead of after
    // them.
    double beat = 0;
    const double secondsPerBeat = 60.0 / t.tempo;
    for (size_t i = 5; i < w.size(); ++i) {
        // Bar signs are there for the reader and take no time.
        if (w[i] == "|") {
            continue;
        }
        size_t slash = w[i].find('/');
        double beats;
        if (slash == std::string::npos || !noteBeats(w[i].substr(slash + 1), &beats)) {
            return src->fail("note " + w[i] + " wants NOTE/LENGTH");
        }
        std::string pitch = w[i].substr(0, slash);
        // The start is worked out from the beat each time, so rounding to whole frames does not
        // add up over a long voice. At tempo 120 beat 2 is one second, whatever notes came before
        // it.
        size_t start = static_cast<size_t>(beat * secondsPerBeat * kSynthRate);
        double seconds = beats * secondsPerBeat;
        if (pitch != "r") {
            double hz;
            if (!noteFrequency(pitch, &hz)) {
                return src->fail("unknown note " + pitch);
            }
            // Loop would round the note to whole cycles and so change its length, and it has no
            // ramps between notes. Flat is used in its place.
            renderTone(t.mix, start, wave, hz, hz, seconds, *amp,
                       env == Envelope::Loop ? Envelope::Flat : env, noise);
        } else {
            // Makes room for the silence, so that a rest at the end of a voice still counts in the
            // length of the track.
            t.mix.resize(std::max(t.mix.size(), start + static_cast<size_t>(seconds * kSynthRate)));
        }
        beat += beats;
    }
    return true;
}

bool finishTrack(TrackBuild& t, std::vector<BgmTrack>& out, TextSource* src) {
    const double framesPerBeat = 60.0 / t.tempo * kSynthRate;
    if (t.loopEndBeat > 0) {
        // With a loop the mix is cut or filled with silence to end exactly at END, so the loop end
        // can be taken from the size of the samples.
        t.mix.resize(static_cast<size_t>(t.loopEndBeat * framesPerBeat), 0.0);
    }
    if (t.mix.empty()) {
        return src->fail("track " + t.track.name + " has no notes");
    }
    t.track.format = pcmFormat(kSynthRate, 1, 16);
    t.track.samples = toPcm16(t.mix);
    // Loop places are in bytes, two for each mono frame. Cutting to a whole frame before doubling
    // keeps the place on a sample's first byte. At tempo 120 a START of 4 beats is two seconds.
    t.track.loopStart = static_cast<uint32_t>(t.loopStartBeat * framesPerBeat) * 2;
    t.track.loopEnd = t.loopEndBeat > 0 ? static_cast<uint32_t>(t.track.samples.size()) : 0;
    // The track is moved out, so the caller drops what is left of the build.
    out.push_back(std::move(t.track));
    return true;
}

bool readSource(const std::string& path, std::string& text, std::string* error) {
    std::vector<uint8_t> bytes;
    if (!readHostFile(path, bytes, error)) {
        return false;
    }
    text.assign(bytes.begin(), bytes.end());
    return true;
}

bool writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    return os::replaceFileAtomically(path, bytes) == os::WriteResult::Written;
}

} // namespace

namespace {

bool readEffects(TextSource* src, std::vector<SynthSound>& out) {
    SourceLine w;
    while (src->next(&w)) {
        // The name becomes a file in the output folder, never a path out of it.
        if (w[0].find_first_of("/\\") != std::string::npos || w[0] == "." || w[0] == "..") {
            return src->fail("a sound's name is a bare file name");
        }
        std::vector<double> mix;
        if (!renderEffect(w, mix, src)) {
            return false;
        }
        out.push_back({w[0], writeWav(pcmFormat(kSynthRate, 1, 16), toPcm16(mix))});
    }
    // The loop also ends when the source fails, and sounds read before that must not pass for a
    // complete list.
    return !src->failed();
}

bool trackLine(const SourceLine& w, TrackBuild* t, TextSource* src) {
    // The word count is tested before words 2 and 3 are read. The range keeps the tempo above
    // zero, which the later divisions by it need.
    const auto tempo = w.size() < 4 || w[2] != "tempo" ? std::nullopt : parseDouble(w[3], 20, 400);
    if (!tempo || w[1].size() > 15) {
        return src->fail("track NAME tempo BPM [loop START END]");
    }
    t->tempo = *tempo;
    t->track.name = w[1];
    if (w.size() == 7 && w[4] == "loop") {
        const auto start = parseDouble(w[5], 0, kFiniteMax);
        const auto end = parseDouble(w[6], kFiniteMin, kFiniteMax);
        // END is turned into seconds with the tempo just read, so the limit is on playing time and
        // not on beats.
        if (!start || !end || *end <= *start || *end * 60.0 / t->tempo > kMaxTrackSeconds) {
            return src->fail("loop START END in beats, START before END, at most 10 minutes");
        }
        t->loopStartBeat = *start;
        t->loopEndBeat = *end;
    } else if (w.size() != 4) {
        return src->fail("track NAME tempo BPM [loop START END]");
    }
    return true;
}

bool readMusic(TextSource* src, std::vector<BgmTrack>& out) {
    // Holds the open track, or nothing between tracks; the order of track, voice and end lines is
    // checked against it.
    std::optional<TrackBuild> current;
    SourceLine w;
    while (src->next(&w)) {
        if (w[0] == "track") {
            if (current) {
                return src->fail("track inside a track");
            }
            current.emplace();
            if (!trackLine(w, &*current, src)) {
                return false;
            }
        } else if (w[0] == "voice") {
            if (!current || !renderVoice(*current, w, src)) {
                // With a track open, renderVoice has already reported what was wrong. Without one
                // it was never called, and the message is given here. The end line works the same
                // way.
                return current ? false : src->fail("voice outside a track");
            }
        } else if (w[0] == "end") {
            if (!current || !finishTrack(*current, out, src)) {
                return current ? false : src->fail("end outside a track");
            }
            current.reset();
        } else {
            return src->fail("unknown instruction " + w[0]);
        }
    }
    if (src->failed()) {
        return false;
    }
    // The text ran out while a track was still open, so it was never added to the list.
    if (current) {
        return src->fail("track without end");
    }
    return true;
}

// Its result is false in both cases, so the callers can put it after || and return the whole
// expression.
bool reportError(const TextSource& src, std::string* error) {
    if (error != nullptr) {
        *error = src.error();
    }
    return false;
}

} // namespace

bool synthEffects(std::string_view source, std::vector<SynthSound>& out, std::string* error,
                  std::string_view sourceName) {
    TextSource src(sourceName, source);
    return readEffects(&src, out) || reportError(src, error);
}

bool synthMusic(std::string_view source, std::vector<BgmTrack>& out, std::string* error,
                std::string_view sourceName) {
    TextSource src(sourceName, source);
    return readMusic(&src, out) || reportError(src, error);
}

int synthEffectsCommand(const std::vector<std::string>& args) {
    if (args.size() != 3 || args[0] != "-o") {
        std::fprintf(stderr, "usage: qxdata synth-effects -o FOLDER SOURCE\n");
        return 2;
    }
    std::string text;
    std::string error;
    std::vector<SynthSound> sounds;
    // Nothing has been written yet when this fails. Wrong arguments return 2, and failures from
    // here on return 1.
    if (!readSource(args[2], text, &error) || !synthEffects(text, sounds, &error, args[2])) {
        std::fprintf(stderr, "qxdata synth-effects: %s\n", error.c_str());
        return 1;
    }
    if (!os::makeFolder(args[1])) {
        std::fprintf(stderr, "qxdata synth-effects: cannot make %s\n", args[1].c_str());
        return 1;
    }
    for (const SynthSound& s : sounds) {
        // Stops at the first file that cannot be written; those before it stay in the folder.
        if (!writeFile(args[1] + "/" + s.name, s.wav)) {
            std::fprintf(stderr, "qxdata synth-effects: cannot write %s\n", s.name.c_str());
            return 1;
        }
    }
    return 0;
}

int synthMusicCommand(const std::vector<std::string>& args) {
    if (args.size() != 5 || args[0] != "--fmt" || args[2] != "--dat") {
        std::fprintf(stderr, "usage: qxdata synth-music --fmt TABLE --dat ARCHIVE SOURCE\n");
        return 2;
    }
    std::string text;
    std::string error;
    std::vector<BgmTrack> tracks;
    if (!readSource(args[4], text, &error) || !synthMusic(text, tracks, &error, args[4])) {
        std::fprintf(stderr, "qxdata synth-music: %s\n", error.c_str());
        return 1;
    }
    BgmArchive archive = writeBgmArchive(tracks);
    // The table goes first, and the data is not written when the table could not be.
    if (!writeFile(args[1], archive.table) || !writeFile(args[3], archive.data)) {
        std::fprintf(stderr, "qxdata synth-music: cannot write the music files\n");
        return 1;
    }
    return 0;
}

} // namespace datakit
