/*
 * These tests cover sound effects from the table of ids to the mixed output, and the reader for
 * the WAV images behind them. A play or stop call only notes a request in g_soundManager;
 * processSound, called once a frame, turns the requests into playing buffers in the slots, and mix
 * renders them so that levels can be measured. Files must be in the test archive before startSound
 * loads them. The reader tests need no mixer: they build or patch images in memory and check the
 * samples or the error returned.
 */
#include <cmath>
#include <cstring>

#include "core/files/bytes.h"
#include "sound_fixture.h"

namespace {

TEST(SoundTable, IdsSharingAFileShareItsFirstEntry) {
    EXPECT_EQ(g_seTable[0].m_fileEntry, g_seTable[1].m_fileEntry);
    // Ids 15 and 46 both name the file of entries 25 and 33: both take entry 25.
    EXPECT_EQ(g_seTable[15].m_fileEntry, 25);
    EXPECT_EQ(g_seTable[46].m_fileEntry, 25);
    for (int i = 0; i < kSeIdCount; ++i) {
        // An id is also its index in the table, which is what lets the code look a row up directly
        // by id.
        EXPECT_EQ(g_seTable[i].m_id, i);
    }
    EXPECT_EQ(g_seTable[20].m_playFlags, 1u);
    EXPECT_EQ(g_seTable[55].m_playFlags, 1u);
    EXPECT_STREQ(g_seFileNames[68], "se_trophy.wav");
}

TEST(SoundVolume, CurvesFollowThePercentages) {
    // Volumes are in hundredths of a decibel. At 100 percent the row's own value comes back, and
    // at 0 percent the result is -10000 whatever the row. Effects and music follow different
    // curves: 50 percent takes 388 off the effect row of -1900, but 1250 off a music row of 0.
    struct Case {
        int32_t row, percent, expected;
    } cases[] = {{-1900, 0, -10000}, {-1900, 100, -1900}, {0, 100, 0},
                 {-1900, 50, -2288}, {-500, 80, -536},    {0, 1, -4852}};
    for (const Case& c : cases) {
        EXPECT_EQ(seVolumeFor(c.row, c.percent), c.expected) << c.row << " at " << c.percent;
    }
    EXPECT_EQ(bgmVolumeFor(0, 50), -1250);
    EXPECT_EQ(bgmVolumeFor(0, 100), 0);
    EXPECT_EQ(bgmVolumeFor(0, 0), -10000);
    EXPECT_EQ(bgmVolumeFor(-2500, 100), -2500);
}

TEST_F(SoundTest, ManyRequestsOfOneIdInAFrameStartOnceAtTheAveragePan) {
    addAllEffects();
    startSound();
    struct Case {
        // A position of 192 gives a pan of 1000, so 96 and -192 give 500 and -1000, whose average
        // is -250. Tiny positions average to less than one step and come out as 0.
        std::vector<float> xs;
        int32_t pan;
    } cases[] = {{{0, 0, 0}, 0},
                 {{96, -192}, -250},
                 {{0.2f, -0.4f}, 0},
                 // Far off the playfield, or no position at all: full left or right.
                 {{1e6f, 1e6f}, 10000},
                 {{-1e12f, -1e12f}, -10000},
                 {{NAN, NAN}, -10000},
                 {{192}, 1000}};
    for (const Case& c : cases) {
        for (float x : c.xs) {
            playSePanned(x, 5);
        }
        // Repeats of one id share a request entry and only raise its count, which is why the
        // second entry stays empty.
        EXPECT_EQ(g_soundManager.m_requests[0].m_count, static_cast<int32_t>(c.xs.size()));
        EXPECT_EQ(g_soundManager.m_requests[1].m_id, -1);
        processSound();
        EXPECT_EQ(g_soundManager.m_slots[5].m_pan, c.pan);
        EXPECT_EQ(g_soundManager.m_slots[5].m_buffer->pan(), c.pan);
        EXPECT_TRUE(g_soundManager.m_slots[5].m_buffer->isPlaying());
        EXPECT_EQ(g_soundManager.m_requests[0].m_id, -1);
    }
    // Heard once, at its row volume (-900 at an effect volume of 100) and the last pan.
    auto out = mix(1);
    EXPECT_NEAR(out[1], 8000 * std::pow(10.0, -900 / 2000.0), 2);
    // The last pan, 1000 to the right, takes 1000 off the left channel alone: -900 becomes -1900
    // there, while the right keeps the row volume.
    EXPECT_NEAR(out[0], 8000 * std::pow(10.0, -1900 / 2000.0), 2);
}

TEST_F(SoundTest, RequestListDropsTheExcess) {
    addAllEffects();
    startSound();
    // The list has room for 12 different ids, so of these 13 the last, id 12, is dropped and must
    // stay silent.
    for (int id = 0; id < 13; ++id) {
        playSe(id);
    }
    for (int i = 0; i < 70; ++i) {
        playSePanned(192, 0);
    }
    EXPECT_EQ(g_soundManager.m_requests[11].m_id, 11);
    EXPECT_EQ(g_soundManager.m_requests[0].m_count, 60);
    playSe(80);
    playSe(-1);
    processSound();
    EXPECT_FALSE(g_soundManager.m_slots[12].m_buffer->isPlaying());
    EXPECT_TRUE(g_soundManager.m_slots[11].m_buffer->isPlaying());
    // 1 at pan 0 and 60 at pan 1000.
    EXPECT_EQ(g_soundManager.m_slots[0].m_pan, 60000 / 61);
}

TEST_F(SoundTest, AStopInTheSameFrameWinsOverAPlay) {
    addAllEffects();
    startSound();
    audio::Buffer& buf = *g_soundManager.m_slots[7].m_buffer;
    // The stop comes before the play here and after it further down; it wins in both orders. It
    // holds for that one processSound only, as the play in the following frame starts normally.
    stopSe(7);
    playSe(7);
    processSound();
    EXPECT_FALSE(buf.isPlaying());
    playSe(7);
    processSound();
    ASSERT_TRUE(buf.isPlaying());
    playSe(7);
    stopSe(7);
    processSound();
    EXPECT_FALSE(buf.isPlaying());
    // The stop records that the buffer was playing at that moment.
    EXPECT_EQ(g_soundManager.m_slots[7].m_wasPlaying, 1);
}

TEST_F(SoundTest, SharedFileIsADuplicatePlayedWithItsOwnVolume) {
    addAllEffects();
    startSound();
    setSoundVolumes(100, 100);
    playSe(1);
    processSound();
    // Id 1 (row -200) over entry 0's level of 1000; id 0 is silent.
    EXPECT_NEAR(mix(1)[0], 1000 * std::pow(10.0, -200 / 2000.0), 1);
    stopSe(1);
    playSe(0);
    processSound();
    EXPECT_NEAR(mix(1)[0], 1000 * std::pow(10.0, -1900 / 2000.0), 1);
    // The second argument is the effect volume. At 0 the buffer still gets its play request, but
    // at -10000, which the mixer renders as silence.
    setSoundVolumes(100, 0);
    playSe(0);
    processSound();
    EXPECT_EQ(g_soundManager.m_slots[0].m_buffer->volume(), -10000);
    EXPECT_EQ(mix(1)[0], 0);
}

TEST_F(SoundTest, StopAllThenResumeRestartsOnlyWhatPlayedFromWhereItStopped) {
    addAllEffects();
    startSound();
    playSe(3);
    processSound();
    mix(100);
    // -1 means every effect, and the stop takes hold at once, without waiting for processSound.
    stopSe(-1);
    EXPECT_FALSE(g_soundManager.m_slots[3].m_buffer->isPlaying());
    resumeSoundEffects();
    EXPECT_TRUE(g_soundManager.m_slots[3].m_buffer->isPlaying());
    EXPECT_FALSE(g_soundManager.m_slots[4].m_buffer->isPlaying());
    uint32_t play = 0;
    g_soundManager.m_slots[3].m_buffer->cursors(&play, nullptr);
    // The 100 frames mixed before the stop moved the play cursor 400 bytes, 4 a frame. Resuming
    // keeps that position, and slot 4, which had not been playing, stays silent.
    EXPECT_EQ(play, 400u);
}

TEST_F(SoundTest, EffectsSwitchedOffDropTheirRequests) {
    addAllEffects();
    startSound();
    setSoundOptions(0, 1, false);
    playSe(9);
    processSound();
    // The request is thrown away rather than held back, so switching effects on again does not
    // start an old sound late.
    EXPECT_EQ(g_soundManager.m_requests[0].m_id, -1);
    setSoundOptions(1, 1, false);
    processSound();
    EXPECT_FALSE(g_soundManager.m_slots[9].m_buffer->isPlaying());
}

TEST_F(SoundTest, MissingAndDamagedFilesSilenceOnlyTheirIds) {
    addAllEffects();
    // One file is absent and another ends inside its RIFF header, so both ways of failing to load
    // are met in the same start. The archive has to be changed before startSound, which reads it.
    archive.files.erase("se_ok00.wav");
    archive.files["se_cancel00.wav"] = {'R', 'I', 'F', 'F', 0, 0};
    startSound();
    std::string log = g_log.m_text;
    // Named once, though two ids (7 and 8) play it.
    const size_t named = log.find("se_ok00.wav");
    EXPECT_NE(named, std::string::npos);
    EXPECT_EQ(log.find("se_ok00.wav", named + 1), std::string::npos) << log;
    EXPECT_NE(log.find("Wav ファイルじゃない? se_cancel00.wav"), std::string::npos);
    // The message of a normal start must not appear when some file failed, even though the other
    // effects work.
    EXPECT_EQ(log.find("正常に初期化"), std::string::npos);
    EXPECT_EQ(g_soundManager.m_slots[7].m_buffer, nullptr);
    EXPECT_EQ(g_soundManager.m_slots[8].m_buffer, nullptr);
    EXPECT_EQ(g_soundManager.m_slots[9].m_buffer, nullptr);
    ASSERT_NE(g_soundManager.m_slots[79].m_buffer, nullptr);
    // Slot 7 has no buffer, so this request has to pass through processSound without effect and
    // without holding up id 79.
    playSe(7);
    playSe(79);
    processSound();
    EXPECT_TRUE(g_soundManager.m_slots[79].m_buffer->isPlaying());
}

TEST_F(SoundTest, AbortBeforeTheFilesArriveEndsStartUp) {
    // No archive entries at all, and the set-up thread started first.
    ASSERT_TRUE(startSoundSetupThread(nullptr));
    abortSoundThreads();
    ASSERT_TRUE(startSoundLoaderThread());
    stopSoundThreads();
    EXPECT_FALSE(g_soundManager.m_setupThread.m_handle);
}

// Their work done, the start-up threads end on their own stop request too, as at an exit that
// skips the exit path and never sets the word.
TEST_F(SoundTest, StartUpThreadsEndOnAStopRequestWithoutTheWord) {
    ASSERT_TRUE(startSoundLoaderThread());
    ASSERT_TRUE(startSoundSetupThread(nullptr));
    // The ten-second limit turns a thread that does not end into a failed expectation.
    EXPECT_TRUE(stopThreadWithin(&g_soundManager.m_setupThread, std::chrono::seconds(10)));
    EXPECT_TRUE(stopThreadWithin(&g_soundManager.m_loaderThread, std::chrono::seconds(10)));
    EXPECT_EQ(g_soundManager.m_threadWord.load(), SOUND_THREADS_GO_ON);
}

TEST_F(SoundTest, WithoutTheMixerNothingPlaysAndNothingBreaks) {
    playSe(3);
    stopSe(-1);
    resumeSoundEffects();
    setSePan(10, 3);
    processSound();
    // startSound was not called, so there are no buffers. Unlike the case of effects switched off,
    // processSound leaves the request in the list.
    EXPECT_EQ(g_soundManager.m_requests[0].m_id, 3);
}

// WAV images -----------------------------------------------------------------------------------

std::vector<uint8_t> goodWav() {
    // Ten bytes of 8-bit mono. The 16-byte format chunk puts the format size at byte 16 and the
    // data size at byte 40, offsets the damage test relies on.
    return datakit::writeWav(datakit::pcmFormat(22050, 1, 8), std::vector<uint8_t>(10, 200));
}

// Writes little-endian, as RIFF sizes are stored. There is no bounds check, so four bytes must
// exist from the given offset.
void patchU32(std::vector<uint8_t>& v, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        v[at + i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

TEST(WavReader, ReadsFormatAndSamples) {
    WavImage wav;
    auto image = goodWav();
    ASSERT_EQ(readWav(image, &wav), WavError::Ok);
    EXPECT_EQ(wav.format.samplesPerSec, 22050u);
    EXPECT_EQ(wav.format.channels, 1);
    EXPECT_EQ(wav.format.bitsPerSample, 8);
    EXPECT_EQ(wav.format.extraSize, 0);
    EXPECT_EQ(wav.samples.size(), 10u);
    EXPECT_EQ(wav.samples[0], 200);

    // An 18-byte fmt chunk gives the extra-size word.
    auto f = datakit::pcmFormat(44100, 2, 16);
    f.extraSize = 0;
    auto withExtra =
        datakit::writeWav(f, constantFrames(7, 2), {}, datakit::FmtLayout::WithExtraSize);
    ASSERT_EQ(readWav(withExtra, &wav), WavError::Ok);
    // Two frames of two 16-bit channels make 8 bytes, and the first is the low byte of the sample
    // value 7.
    EXPECT_EQ(wav.samples.size(), 8u);
    EXPECT_EQ(wav.samples[0], 7);
}

// A standard file laid out by hand: "fmt ", an odd-sized LIST chunk and its pad byte, "data".
std::vector<uint8_t> handMadeWav(bool padAfterList) {
    std::vector<uint8_t> v = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
    auto add = [&v](std::initializer_list<uint8_t> bytes) { v.insert(v.end(), bytes); };
    // The format body reads: PCM, one channel, 0x5622 = 22050 samples and as many bytes a second,
    // block alignment 1, 8 bits.
    add({'f',  'm',  't', ' ', 16,   0,    0, 0, 1, 0, 1, 0,
         0x22, 0x56, 0,   0,   0x22, 0x56, 0, 0, 1, 0, 8, 0});
    add({'L', 'I', 'S', 'T', 3, 0, 0, 0, 'd', 'a', 't'});
    if (padAfterList) {
        add({0});
    }
    add({'d', 'a', 't', 'a', 3, 0, 0, 0, 10, 20, 30});
    // Filled in last because the pad byte changes the total; the RIFF size leaves out its own
    // 8-byte header.
    patchU32(v, 4, static_cast<uint32_t>(v.size() - 8));
    return v;
}

TEST(WavReader, OddChunksAreFollowedByTheirPadByte) {
    WavImage wav;
    // The data of the odd LIST chunk reads "dat": only the pad rule finds the real "data".
    const std::vector<uint8_t> padded = handMadeWav(true);
    ASSERT_EQ(readWav(padded, &wav), WavError::Ok);
    ASSERT_EQ(wav.samples.size(), 3u);
    EXPECT_EQ(wav.samples[0], 10);
    EXPECT_EQ(wav.samples[2], 30);
    // Without the pad the walk lands one byte early, inside the chunk.
    EXPECT_EQ(readWav(handMadeWav(false), &wav), WavError::NotWave);

    // The writer pads every odd chunk, the last one too, and the reader takes its files back.
    datakit::RiffChunk odd{"LIST", {1, 2, 3}};
    const std::vector<uint8_t> samples = {5, 6, 7};
    auto written = datakit::writeWav(datakit::pcmFormat(22050, 1, 8), samples, {&odd, 1});
    // The parts are the RIFF header of 12, the format chunk of 8 + 16, and LIST and data at 8 + 3
    // + 1 each, 60 bytes in all. The stored data size stays 3, so the reader does not hand the pad
    // byte back as a sample.
    EXPECT_EQ(written.size(), 12u + 24u + 12u + 12u);
    EXPECT_EQ(*readU32At(written, 4), written.size() - 8);
    EXPECT_EQ(written[12 + 24 + 11], 0);
    ASSERT_EQ(readWav(written, &wav), WavError::Ok);
    EXPECT_EQ(std::vector<uint8_t>(wav.samples.begin(), wav.samples.end()), samples);
}

TEST(WavReader, ExtensibleFormatIsTakenWhenItHoldsPcm) {
    auto f = datakit::pcmFormat(44100, 2, 16);
    auto image = datakit::writeWav(f, constantFrames(9, 3), {}, datakit::FmtLayout::Extensible);
    WavImage wav;
    ASSERT_EQ(readWav(image, &wav), WavError::Ok);
    // The reader reports the plain PCM tag in place of the extensible one, so later code has a
    // single case to handle.
    EXPECT_EQ(wav.format.formatTag, audio::kFormatPcm);
    EXPECT_EQ(wav.format.channels, 2);
    EXPECT_EQ(wav.format.bitsPerSample, 16);
    EXPECT_EQ(wav.samples.size(), 12u);
    // 12 bytes of RIFF header, 8 of chunk header and 24 into the format body: the sub-format
    // begins at byte 44, and its first bytes hold the real format code.
    const size_t subFormatAt = 12 + 8 + 24;
    auto floats = image;
    floats[subFormatAt] = 3; // IEEE float samples
    EXPECT_EQ(readWav(floats, &wav), WavError::BadFormat);
    auto shortTail = image;
    shortTail[12 + 8 + 16] = 0; // extra size 0: no sub-format
    EXPECT_EQ(readWav(shortTail, &wav), WavError::BadFormat);
}

TEST(WavReader, DamagedImagesAreRefused) {
    auto good = goodWav();
    // A broken chunk structure is reported as NotWave, while a well-formed file with an unusable
    // format or no samples is BadFormat.
    const size_t dataSizeAt = 12 + 8 + 16 + 4;
    struct Case {
        const char* what;
        std::vector<uint8_t> image;
        WavError expected;
    };
    std::vector<Case> cases;
    cases.push_back({"empty", {}, WavError::NotRiff});
    cases.push_back({"short", {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A'}, WavError::NotWave});
    auto noRiff = good;
    noRiff[0] = 'X';
    cases.push_back({"no RIFF", noRiff, WavError::NotRiff});
    auto noWave = good;
    noWave[8] = 'X';
    cases.push_back({"no WAVE", noWave, WavError::NotWave});
    auto bigData = good;
    // The chunk holds 10 bytes, so 11 is the smallest size that runs past the end.
    patchU32(bigData, dataSizeAt, 11);
    cases.push_back({"data past the end", bigData, WavError::NotWave});
    auto hugeFmt = good;
    patchU32(hugeFmt, 16, 0xFFFFFFFFu);
    cases.push_back({"fmt size near 4 GiB", hugeFmt, WavError::NotWave});
    auto hugeData = good;
    // Adding the 8-byte chunk header to this size gives 0 in 32-bit arithmetic, so a bounds check
    // that wrapped would accept it.
    patchU32(hugeData, dataSizeAt, 0xFFFFFFF8u);
    cases.push_back({"data size near 4 GiB", hugeData, WavError::NotWave});
    auto shortFmt = good;
    patchU32(shortFmt, 16, 14);
    cases.push_back({"fmt under 16 bytes", shortFmt, WavError::NotWave});
    auto noData = good;
    // Overwrites the chunk's name, 4 bytes before its size. The renamed chunk is passed over as
    // unknown, and the walk reaches the end without finding data.
    std::memcpy(noData.data() + dataSizeAt - 4, "junk", 4);
    cases.push_back({"no data chunk", noData, WavError::NotWave});
    auto zeroAlign = good;
    zeroAlign[12 + 8 + 12] = 0;
    cases.push_back({"block alignment 0", zeroAlign, WavError::BadFormat});
    auto threeChannels = datakit::writeWav(datakit::pcmFormat(22050, 3, 8), {});
    cases.push_back({"3 channels", threeChannels, WavError::BadFormat});
    auto bits24 = datakit::writeWav(datakit::pcmFormat(22050, 1, 24), std::vector<uint8_t>(6));
    cases.push_back({"24 bits", bits24, WavError::BadFormat});
    auto empty = datakit::writeWav(datakit::pcmFormat(22050, 1, 8), {});
    cases.push_back({"no samples", empty, WavError::BadFormat});
    for (const Case& c : cases) {
        WavImage wav;
        EXPECT_EQ(readWav(c.image, &wav), c.expected) << c.what;
    }
}

} // namespace
