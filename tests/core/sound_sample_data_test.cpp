/*
 * Builds the game's effects and music from their text sources and checks the result: names,
 * lengths, loudness and loop points. The sample tests read the real files under data/sound and
 * pass them through the synthesiser and then through the game's own readers, so both sides have to
 * agree on the formats. The synthesiser tests use short sources written in place, some with
 * mistakes, whose messages must name the right line.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

#include "core/sound/bgm.h"
#include "core/sound/sound.h"
#include "core/sound/wav.h"
#include "datakit/synth.h"

namespace {

// QX_SOURCE_DIR names the source tree; without it the current directory is used. A file that
// cannot be opened gives an empty text, which then fails the checks for the expected names.
std::string readSource(const char* name) {
    const char* root = std::getenv("QX_SOURCE_DIR");
    std::ifstream in(std::string(root ? root : ".") + "/data/sound/" + name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

int peakOf(std::span<const uint8_t> pcm16) {
    int peak = 0;
    for (size_t i = 0; i + 1 < pcm16.size(); i += 2) {
        // Low byte first; the cast to int16_t brings the sign back, so 0xFF 0xFF is -1. The result
        // is held as int, in which the absolute value of -32,768 fits. An odd last byte is
        // ignored.
        int s = static_cast<int16_t>(static_cast<uint16_t>(pcm16[i] | pcm16[i + 1] << 8));
        peak = std::max(peak, std::abs(s));
    }
    return peak;
}

TEST(SoundSampleData, EveryEffectFileIsMadeAndReadable) {
    std::vector<datakit::SynthSound> sounds;
    std::string error;
    ASSERT_TRUE(datakit::synthEffects(readSource("effects.txt"), sounds, &error)) << error;
    std::set<std::string> made;
    for (const auto& s : sounds) {
        EXPECT_TRUE(made.insert(s.name).second) << s.name << " twice";
        WavImage wav;
        ASSERT_EQ(readWav(s.wav, &wav), WavError::Ok) << s.name;
        EXPECT_GT(peakOf(wav.samples), 3000) << s.name << " is nearly silent";
        // Two seconds of 16-bit mono at 22,050 Hz, or 88,200 bytes.
        EXPECT_LT(wav.samples.size(), 2u * 22050 * 2) << s.name << " is long for an effect";
    }
    for (const char* name : g_seFileNames) {
        EXPECT_TRUE(made.count(name)) << name << " is missing";
    }
    // Names the game does not ask for would pass the loop above but change this count, so it has
    // to follow when effects.txt gains or loses a sound.
    EXPECT_EQ(made.size(), 68u);
}

TEST(SoundSampleData, MusicTracksLoopAndAreFoundByTheNamesTheGameAsks) {
    std::vector<datakit::BgmTrack> tracks;
    std::string error;
    ASSERT_TRUE(datakit::synthMusic(readSource("music.txt"), tracks, &error)) << error;
    datakit::BgmArchive archive = datakit::writeBgmArchive(tracks);
    auto rows = parseBgmFormat(archive.table);
    ASSERT_EQ(rows.size(), tracks.size());
    for (const BgmFormatRow& row : rows) {
        EXPECT_TRUE(row.m_valid) << row.m_name;
        // A loop end of 0 would still play, as the whole track, so it is checked apart from the
        // corrected loop points below.
        EXPECT_NE(row.m_loopEnd, 0u) << row.m_name;
        EXPECT_LT(row.loopStartByte(), row.loopEndByte()) << row.m_name;
        EXPECT_EQ(row.m_loopEnd, row.m_size) << row.m_name;
        // Added in 64 bits, because a sum that wrapped round in 32 bits could look as if it were
        // inside the file.
        EXPECT_LE(static_cast<uint64_t>(row.m_offset) + row.m_size, archive.data.size());
        EXPECT_GT(peakOf(std::span(archive.data).subspan(row.m_offset, row.m_size)), 3000);
    }
    std::set<std::string> names;
    for (const auto& t : tracks) {
        names.insert(t.name);
    }
    for (const char* name :
         {"qx09_01.wav", "qx09_03.wav", "qx09_04.wav", "qx306_08.wav", "qx09_15.wav"}) {
        EXPECT_TRUE(names.count(name)) << name;
    }
    // The first row is also what an unknown track name plays, so the order of the tracks in
    // music.txt matters.
    EXPECT_EQ(tracks[0].name, "qx09_01.wav");
}

TEST(SoundSynth, SourcesWithMistakesAreRefusedWithTheirLine) {
    struct Case {
        bool music;
        const char* source;
        const char* line;
    } cases[] = {
        {false, "se_a.wav hum 100 100 0.1 0.5 flat", ":1: "},
        {false, "\nse_a.wav sine 100 100 0.1 0.5", ":2: "},
        {false, "se_a.wav sine 100 100 99 0.5 flat", ":1: "},
        {false, "se_a.wav", ":1: "},
        {false, "../se_a.wav sine 100 100 0.1 0.5 flat", ":1: "},
        {true, "track t.wav tempo 120\nvoice sine 0.5 flat : H4/4\nend", ":2: "},
        {true, "track t.wav tempo 120\nvoice sine 0.5 flat : C4/3\nend", ":2: "},
        {true, "track t.wav tempo 120 loop 4 2\nend", ":1: "},
        {true, "track t.wav tempo 120 loop 0 1e30\nend", ":1: "},
        {true, "track t.wav tempo 120\nvoice sine 0.5 flat : C4/4", ":2: "},
        {true, "voice sine 0.5 flat : C4/4", ":1: "},
        {true, "track a_name_too_long.wav tempo 120\nend", ":1: "},
    };
    for (const Case& c : cases) {
        std::string error;
        std::vector<datakit::SynthSound> sounds;
        std::vector<datakit::BgmTrack> tracks;
        bool ok = c.music ? datakit::synthMusic(c.source, tracks, &error)
                          : datakit::synthEffects(c.source, sounds, &error);
        EXPECT_FALSE(ok) << c.source;
        EXPECT_NE(error.find(c.line), std::string::npos) << c.source << ": " << error;
    }
}

TEST(SoundSynth, LoopingEffectsHoldWholeCyclesAndNotesHaveTheirPitch) {
    std::vector<datakit::SynthSound> sounds;
    std::string error;
    ASSERT_TRUE(datakit::synthEffects("hum.wav square 100 100 0.5 0.5 loop", sounds, &error));
    WavImage wav;
    ASSERT_EQ(readWav(sounds[0].wav, &wav), WavError::Ok);
    // 50 cycles of 220.5 frames.
    EXPECT_EQ(wav.samples.size(), 11025u * 2);

    std::vector<datakit::BgmTrack> tracks;
    // At tempo 60 a quarter note lasts one second, so the rest fills the first second and the note
    // the second. The loop is given in beats and comes out in bytes: beat 1 is 22,050 frames of
    // two bytes.
    ASSERT_TRUE(datakit::synthMusic("track t.wav tempo 60 loop 1 2\n"
                                    "voice square 0.5 flat : r/4 A4/4\nend",
                                    tracks, &error))
        << error;
    ASSERT_EQ(tracks.size(), 1u);
    EXPECT_EQ(tracks[0].loopStart, 22050u * 2);
    EXPECT_EQ(tracks[0].loopEnd, 22050u * 4);
    // A4 is 440 Hz: count the rising edges of the square in its second.
    int edges = 0;
    auto s = [&](size_t i) {
        return static_cast<int16_t>(
            static_cast<uint16_t>(tracks[0].samples[2 * i] | tracks[0].samples[2 * i + 1] << 8));
    };
    // Starts by comparing the note's first two samples, so the step from the rest into the note is
    // not counted. A cycle cut at either end can shift the count by one, which the tolerance
    // allows.
    for (size_t i = 22050 + 1; i < 44100; ++i) {
        edges += s(i - 1) <= 0 && s(i) > 0;
    }
    EXPECT_NEAR(edges, 440, 1);
}

} // namespace
