/*
 * Checks streamed music from the table rows through to the samples that come out of the mixer.
 * Most tracks are counting tracks, whose samples spell out their own frame number, so a mixed
 * frame tells exactly which part of the track was heard. The tests write a table and a music file,
 * queue commands, run them by hand one processSound call per frame, and mix without a device. Time
 * comes from a fake clock, so reported positions follow g_fakeNow while the sound follows the
 * number of frames mixed.
 */
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <thread>

#include <unistd.h>

#include "datakit/bgm.h"
#include "sound_fixture.h"

namespace {

constexpr uint32_t kRate = 44100;
constexpr uint32_t kFrameBytes = 4;
// Half a second, 22,050 frames or 88,200 bytes: the piece of the stream buffer that one refill
// replaces.
constexpr uint32_t kChunkFrames = kRate / 2;

// Stands still unless a test moves it, so a position can be compared almost exactly however long
// the test really takes.
double g_fakeNow = 0.0;
double fakeClock() {
    return g_fakeNow;
}

// Frame i of a counting track: the left sample holds the low 16 bits of i, the right the high.
std::vector<uint8_t> countingTrack(uint32_t frames) {
    // The four bytes are the frame number in little-endian order, which read as two 16-bit samples
    // gives the low half first. Frame 70,000 is 0x11170: left 0x1170, right 1.
    std::vector<uint8_t> out;
    out.reserve(frames * kFrameBytes);
    for (uint32_t i = 0; i < frames; ++i) {
        out.push_back(static_cast<uint8_t>(i));
        out.push_back(static_cast<uint8_t>(i >> 8));
        out.push_back(static_cast<uint8_t>(i >> 16));
        out.push_back(static_cast<uint8_t>(i >> 24));
    }
    return out;
}

// Undoes countingTrack. Each sample goes through uint16_t first, because a left sample of 0x8000
// or more is negative as int16_t and its sign would otherwise spread over the upper half.
uint32_t frameValue(const std::vector<int16_t>& out, size_t frame) {
    return static_cast<uint16_t>(out[2 * frame]) |
           static_cast<uint32_t>(static_cast<uint16_t>(out[2 * frame + 1])) << 16;
}

// The length is in seconds but the loop points are in bytes, so second 1 is kRate * 4. A loop end
// of 0 means that the track has none of its own and loops as a whole.
datakit::BgmTrack track(const char* name, uint32_t seconds, uint32_t loopStart, uint32_t loopEnd) {
    datakit::BgmTrack t;
    t.name = name;
    t.format = datakit::pcmFormat(kRate, 2, 16);
    t.samples = countingTrack(seconds * kRate);
    t.loopStart = loopStart;
    t.loopEnd = loopEnd;
    return t;
}

class MusicTest : public SoundTest {
protected:
    void SetUp() override {
        SoundTest::SetUp();
        setBgmClock(fakeClock);
        g_fakeNow = 100.0;
        // One file a process and test: ctest runs tests side by side.
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = info->name();
        // The name of a parameterised test ends in a part such as "/File", and the slash would
        // make the path point into a directory that does not exist.
        std::replace(name.begin(), name.end(), '/', '_');
        datPath = ::testing::TempDir() + "qxbgm_" + std::to_string(getpid()) + "_" + name + ".dat";
    }
    // Some tests write no music file; the result of remove is ignored, so a missing one does no
    // harm.
    void TearDown() override {
        SoundTest::TearDown();
        setBgmClock(nullptr);
        std::remove(datPath.c_str());
    }

    // The mixer alone, as set-up makes it, with the device left closed.
    void startMixer() {
        // m_mixerReady only points at what m_mixer owns. A second call destroys the earlier mixer,
        // so both must be set together.
        g_soundManager.m_mixer = std::make_unique<audio::Mixer>();
        g_soundManager.m_mixerReady = g_soundManager.m_mixer.get();
    }

    void writeArchive(std::span<const datakit::BgmTrack> tracks) {
        datakit::BgmArchive a = datakit::writeBgmArchive(tracks);
        // The stream is a temporary and is closed at the end of this statement, so the bytes are
        // on file before a test opens it. Table and data come from the same build, which keeps the
        // row offsets in step with the file.
        std::ofstream(datPath, std::ios::binary)
            .write(reinterpret_cast<const char*>(a.data.data()),
                   static_cast<std::streamsize>(a.data.size()));
        g_bgmFormat = parseBgmFormat(a.table);
    }

    // Runs the queue until it is empty; the number of frames it took.
    int drainCommands() {
        // The limit of 1000 frames turns a command that never finishes into a wrong count instead
        // of a hang.
        int frames = 0;
        while (bgmCommandsPending() && frames < 1000) {
            processSound();
            ++frames;
        }
        return frames;
    }

    // Mixes frames in device-sized blocks; after each notification waits (bounded) for the
    // streaming thread to refill, as the real device's pace would let it.
    std::vector<int16_t> mixStream(uint32_t frames) {
        // Blocks of at most 1024 frames are far shorter than a chunk, so one block crosses at most
        // one chunk border and no refill goes unwaited for. Mixing on without the wait could
        // overtake the streaming thread and hear old data.
        std::vector<int16_t> out;
        CStreamingSound* stream = g_bgmStream;
        for (uint32_t done = 0; done < frames;) {
            uint32_t n = std::min<uint32_t>(1024, frames - done);
            auto block = mix(n);
            out.insert(out.end(), block.begin(), block.end());
            // The border is found by comparing chunk numbers: 22 blocks make 22,528 frames, which
            // takes the number from 0 to 1.
            uint64_t before = played / kChunkFrames;
            played += n;
            done += n;
            if (played / kChunkFrames != before && stream != nullptr && stream->m_playing) {
                // The buffer holds eight chunks, so the offset of the next refill runs round it:
                // 88,200 after the first chunk, 617,400 after the seventh and 0 again after the
                // eighth.
                uint32_t expected =
                    static_cast<uint32_t>((played / kChunkFrames) % 8) * kChunkFrames * kFrameBytes;
                // Waits two thousand sleeps of a millisecond at the most; the check below then
                // reports a refill that never came.
                for (int i = 0; i < 2000 && stream->m_nextOffset != expected; ++i) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
                EXPECT_EQ(stream->m_nextOffset, expected) << "refill after frame " << played;
            }
        }
        return out;
    }

    // The track frame heard at frame t of play, for a loop from ls to le (frames).
    static uint32_t expectedFrame(uint64_t t, uint64_t ls, uint64_t le) {
        // With a loop from 44,100 to 132,300, frame 132,300 of play is track frame 44,100 again.
        // The loop must not be empty, or the remainder would divide by zero.
        return static_cast<uint32_t>(t < le ? t : ls + (t - ls) % (le - ls));
    }

    // Brings a test to the point where the stream plays from its first frame. Loading and playing
    // are only queued, so drainCommands has to run before there is a stream to look at. The test's
    // table needs a row named qx_test.wav; slot 0 is loaded, and 3 is just the track number passed
    // to the heard hook.
    void startPlaying(bool inMemory) {
        startMixer();
        setSoundOptions(1, 1, inMemory);
        startBgmStreaming(datPath);
        loadBgm(0, "bgm/qx_test");
        playBgm(0, 3);
        drainCommands();
        ASSERT_NE(g_bgmStream.load(), nullptr);
        ASSERT_TRUE(g_bgmStream.load()->m_playing);
    }

    std::string datPath;
    // Frames mixed by mixStream since the start of play, kept between calls because the place in
    // the stream buffer carries on too. Frames taken with mix directly are not counted.
    uint64_t played = 0;
};

// The table ------------------------------------------------------------------------------------

TEST(BgmTable, RowsAreReadAndDamagedOnesMarked) {
    auto good = datakit::pcmFormat(kRate, 2, 16);
    std::vector<datakit::BgmRowFields> rows(6);
    rows[0] = {"qx_a.wav", 0, 400, 0, 0, good};
    rows[1] = {"qx_b.wav", 400, 400, 100, 300, good};
    rows[2] = {"zeroalign.wav", 0, 400, 0, 0, good};
    // Each of the rows from here on has one fault: no block size, three channels, 24 bits, and no
    // data.
    rows[2].format.blockAlign = 0;
    rows[3] = {"three.wav", 0, 400, 0, 0, datakit::pcmFormat(kRate, 3, 16)};
    rows[4] = {"deep.wav", 0, 400, 0, 0, datakit::pcmFormat(kRate, 2, 24)};
    rows[5] = {"empty.wav", 0, 0, 0, 0, good};
    auto table = parseBgmFormat(datakit::writeBgmTable(rows));
    // Damaged rows keep their place and are only marked, so the index of a row stays the same as
    // in the table on file.
    ASSERT_EQ(table.size(), 6u);
    EXPECT_STREQ(table[1].m_name, "qx_b.wav");
    EXPECT_EQ(table[1].m_offset, 400u);
    EXPECT_EQ(table[1].m_loopStart, 100u);
    EXPECT_EQ(table[1].m_loopEnd, 300u);
    EXPECT_EQ(table[1].m_format.samplesPerSec, kRate);
    std::vector<bool> valid;
    for (const auto& r : table) {
        valid.push_back(r.m_valid);
    }
    EXPECT_EQ(valid, (std::vector<bool>{true, true, false, false, false, false}));

    // Without a terminator the walk ends with the image; a partial row is dropped.
    auto unterminated = datakit::writeBgmRow(rows[0]);
    auto second = datakit::writeBgmRow(rows[1]);
    // Thirty bytes cannot be a whole row, as the format tag alone starts at byte 32.
    unterminated.insert(unterminated.end(), second.begin(), second.begin() + 30);
    EXPECT_EQ(parseBgmFormat(unterminated).size(), 1u);
    // A name that fills all 16 bytes has no end: the row is not trusted.
    auto longName = datakit::writeBgmRow(rows[0]);
    std::fill(longName.begin(), longName.begin() + 16, 'x');
    auto parsed = parseBgmFormat(longName);
    ASSERT_EQ(parsed.size(), 1u);
    EXPECT_FALSE(parsed[0].m_valid);
    EXPECT_TRUE(parseBgmFormat({}).empty());
}

TEST(BgmTable, LoopPointsAreKeptInsideTheTrack) {
    struct Case {
        uint32_t size, loopStart, loopEnd, end, start;
    } cases[] = {
        {400, 100, 300, 300, 100}, // as written
        {400, 100, 0, 400, 100},   // no loop end: the whole track
        {400, 100, 900, 400, 100}, // past the track: cut to it
        {400, 200, 200, 200, 0},   // empty loop: back to the start
        {400, 500, 300, 300, 0},   // start after end
        {400, 102, 303, 300, 100}, // whole frames only
    };
    // The end is settled first and the start is then judged against it, which is why 500-300 keeps
    // its end of 300 but starts at 0. Points between frames go down to a multiple of four bytes:
    // 303 becomes 300 and 102 becomes 100.
    for (const Case& c : cases) {
        BgmFormatRow row;
        row.m_size = c.size;
        row.m_loopStart = c.loopStart;
        row.m_loopEnd = c.loopEnd;
        EXPECT_EQ(row.loopEndByte(), c.end) << c.loopStart << "-" << c.loopEnd;
        EXPECT_EQ(row.loopStartByte(), c.start) << c.loopStart << "-" << c.loopEnd;
    }
}

TEST_F(MusicTest, FindBgmRowMatchesTheBareNameExactly) {
    auto good = datakit::pcmFormat(kRate, 2, 16);
    std::vector<datakit::BgmRowFields> rows = {{"qx_a.wav", 0, 400, 0, 0, good},
                                               {"qx_b.wav", 0, 400, 0, 0, good},
                                               {"qx_c.wav", 0, 400, 0, 0, good}};
    rows[2].format.channels = 5;
    g_bgmFormat = parseBgmFormat(datakit::writeBgmTable(rows));
    // Row 0 is also the answer for a name that is not found, so matches are tried on row 1, where
    // the two can be told apart. Directories before either kind of slash are ignored, but case and
    // extension count.
    EXPECT_EQ(findBgmRow("qx_b.wav"), 1);
    EXPECT_EQ(findBgmRow("a/b\\qx_b.wav"), 1);
    EXPECT_EQ(findBgmRow("bgm/qx_b.wav"), 1);
    EXPECT_EQ(findBgmRow("QX_B.WAV"), 0);
    EXPECT_EQ(findBgmRow("qx_b"), 0);
    EXPECT_EQ(findBgmRow("qx_c.wav"), 2); // damaged, yet its own: it plays nothing
    EXPECT_EQ(findBgmRow(""), 0);
}

// The source ------------------------------------------------------------------------------------

TEST_F(MusicTest, SourceSeekFoldsIntoTheLoopInBothModes) {
    // 10 "seconds" of 4 bytes; loop from 2 to 10.
    std::vector<datakit::BgmTrack> t = {track("qx_test.wav", 1, 0, 0)};
    // Forty bytes are ten frames, few enough to read the whole track into one small buffer. The
    // loop of 32 bytes starts at byte 8.
    t[0].samples.resize(40);
    t[0].loopStart = 8;
    t[0].loopEnd = 40;
    writeArchive(t);
    const BgmFormatRow& row = g_bgmFormat[0];
    BgmWaveInf file;
    ASSERT_EQ(file.open(datPath, row), BgmResult::Ok);
    BgmWaveInf memory;
    memory.openMemory(t[0].samples, row);
    struct Case {
        int32_t loop;
        uint32_t byte, pos;
    } cases[] = {{0, 0, 0},   {0, 12, 12},  {0, 39, 36}, {0, 40, 8},
                 {0, 44, 12}, {0, 1000, 8}, {1, 20, 8}};
    // A byte at or past the loop end wraps: 44 gives 8 + (44 - 8) % 32 = 12, and 1000 gives 8 +
    // 992 % 32 = 8. Byte 39 goes down to its frame at 36. With the loop argument at 1 the seek
    // goes to the loop start, whatever the byte.
    for (BgmWaveInf* source : {&file, &memory}) {
        for (const Case& c : cases) {
            source->seek(c.loop, c.byte);
            EXPECT_EQ(source->tell(), c.pos) << c.byte << (source->m_memory ? " memory" : " file");
            uint8_t buf[64];
            // A read stops at the end of the track and the next one gives 0: the source does not
            // wrap by itself, so its caller has to seek back.
            EXPECT_EQ(source->read(buf, 64), 40 - c.pos);
            EXPECT_EQ(buf[0], t[0].samples[c.pos]);
            EXPECT_EQ(source->read(buf, 64), 0u);
        }
    }
    // A file shorter than its row is refused.
    BgmFormatRow longRow = row;
    longRow.m_size = 44;
    EXPECT_NE(file.open(datPath, longRow), BgmResult::Ok);
}

// Streaming
// ----------------------------------------------------------------------------------------

class MusicStreamTest : public MusicTest, public ::testing::WithParamInterface<bool> {};

// The track is the second in the file, so an offset that was left out would be heard at once. Nine
// seconds cross the loop end at seconds 3, 5 and 7 and go round the four-second buffer twice, so
// loop and buffer borders fall in different places.
TEST_P(MusicStreamTest, LoopingStreamCrossesItsLoopPointSampleExactly) {
    std::vector<datakit::BgmTrack> tracks = {track("qx_other.wav", 1, 0, 0),
                                             track("qx_test.wav", 3, kRate * 4, kRate * 12)};
    writeArchive(tracks);
    startPlaying(GetParam());
    EXPECT_STREQ(currentBgmName(), "bgm/qx_test.wav");
    auto out = mixStream(kRate * 9);
    for (uint64_t t = 0; t < kRate * 9; ++t) {
        uint32_t want = expectedFrame(t, kRate, kRate * 3);
        if (frameValue(out, t) != want) {
            FAIL() << "frame " << t << ": " << frameValue(out, t) << " instead of " << want;
        }
    }
    EXPECT_TRUE(g_bgmStream.load()->m_source->m_looped);
}

TEST_P(MusicStreamTest, PauseAndResumeGoOnWhereThePausePlayStopped) {
    std::vector<datakit::BgmTrack> tracks = {track("qx_test.wav", 3, kRate * 4, kRate * 12)};
    writeArchive(tracks);
    startPlaying(GetParam());
    // Stops 1000 frames past the loop start and in the middle of a chunk, so resuming at a chunk
    // border or at the loop start would show.
    auto before = mixStream(kRate + 1000);
    g_fakeNow += 1.25;
    queueBgmCommand(BGM_CMD_PAUSE, 0, "Pause");
    EXPECT_EQ(drainCommands(), 1);
    EXPECT_TRUE(g_bgmStream.load()->m_paused);
    // Uses mix and not mixStream: a paused stream asks for no refill, and played must stay where
    // the buffer stands.
    auto silent = mix(5000);
    EXPECT_EQ(frameValue(silent, 0), 0u);
    EXPECT_EQ(frameValue(silent, 4999), 0u);
    g_fakeNow += 7.0;
    queueBgmCommand(BGM_CMD_RESUME, 0, "Resume");
    EXPECT_EQ(drainCommands(), 1);
    auto after = mixStream(kRate * 6);
    for (uint64_t t = 0; t < kRate * 6; ++t) {
        uint32_t want = expectedFrame(t + kRate + 1000, kRate, kRate * 3);
        if (frameValue(after, t) != want) {
            FAIL() << "frame " << t << " after resume: " << frameValue(after, t) << " instead of "
                   << want;
        }
    }
    // The seven paused seconds do not count.
    EXPECT_NEAR(getBgmPosition(g_bgmStream), 1.25, 1e-9);
}

// A track whose row is damaged stays silent, also after another track played: it never falls
// back on the first row as an unknown name does.
TEST_P(MusicStreamTest, ATrackWithADamagedRowStaysSilent) {
    std::vector<datakit::BgmTrack> tracks = {track("qx_first.wav", 1, 0, 0),
                                             track("qx_bad.wav", 1, 0, 0)};
    // Two constant levels make one frame enough to tell which track is heard: 321 for the first,
    // 654 for the damaged one.
    tracks[0].samples = constantFrames(321, kRate);
    tracks[1].samples = constantFrames(654, kRate);
    datakit::BgmArchive a = datakit::writeBgmArchive(tracks);
    a.table[kBgmRowSize + 32] = 0x55; // the second row's format tag
    std::ofstream(datPath, std::ios::binary)
        .write(reinterpret_cast<const char*>(a.data.data()),
               static_cast<std::streamsize>(a.data.size()));
    // The table goes through the archive and loadBgmFormat here, so the marking of damaged rows is
    // tested on the path by which the game loads it.
    archive.files["qxbgm.fmt"] = a.table;
    ASSERT_TRUE(loadBgmFormat());
    startMixer();
    setSoundOptions(1, 1, GetParam());
    startBgmStreaming(datPath);
    loadBgm(0, "qx_first");
    playBgm(0, 0);
    drainCommands();
    ASSERT_EQ(frameValue(mix(1), 0), 321u | 321u << 16);
    loadBgm(1, "bgm/qx_bad");
    playBgm(1, 1);
    drainCommands();
    // A fall-back to the first row would give 321 here, and so would the earlier track still
    // playing.
    EXPECT_EQ(frameValue(mix(1), 0), 0u);
}

INSTANTIATE_TEST_SUITE_P(FileAndMemory, MusicStreamTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Memory" : "File"; });

TEST_F(MusicTest, UnknownTrackPlaysTheFirstRow) {
    // The second track keeps its counting samples and starts with a frame of 0, so the level 321
    // can only come from the first row.
    std::vector<datakit::BgmTrack> tracks = {track("qx_first.wav", 1, 0, 0),
                                             track("qx_test.wav", 1, 0, 0)};
    tracks[0].samples = constantFrames(321, kRate);
    writeArchive(tracks);
    startMixer();
    startBgmStreaming(datPath);
    loadBgm(0, "no_such_track");
    playBgm(0, 0);
    drainCommands();
    EXPECT_EQ(frameValue(mix(1), 0), 321u | 321u << 16);
}

TEST_F(MusicTest, DegenerateLoopsNeitherHangNorOverread) {
    // A loop start equal to the loop end, a loop end past the track, and a memory track whose
    // data is shorter than its row claims.
    for (int variant = 0; variant < 3; ++variant) {
        std::vector<datakit::BgmTrack> tracks = {track("qx_test.wav", 1, 0, 0)};
        if (variant == 0) {
            // Both points lie at the end of the track, byte 176,400. That loop is empty, so the
            // start goes back to 0.
            tracks[0].loopStart = tracks[0].loopEnd = kRate * kFrameBytes;
        } else if (variant == 1) {
            tracks[0].loopEnd = 0xFFFFFFF0u;
        }
        writeArchive(tracks);
        startMixer();
        BgmFormatRow row = g_bgmFormat[0];
        std::vector<uint8_t> data = tracks[0].samples;
        if (variant == 2) {
            // The row now claims almost 2 GB while the data passed below has 176,400 bytes; the
            // data length must win, or the refills would read past the vector.
            row.m_size = 0x7FFFFFF0u;
        }
        // The event, the row and the data are declared before the owner, so they are destroyed
        // after the stream that was given them.
        os::AutoResetEvent event;
        std::unique_ptr<CStreamingSound> owner;
        ASSERT_EQ(createBgmStreamFromMemory(&g_soundManager, &owner, bgmChunkBytes(row.m_format),
                                            &event, row, data.data(),
                                            static_cast<uint32_t>(data.size())),
                  BgmResult::Ok);
        CStreamingSound* stream = owner.get();
        stream->m_manager = &g_soundManager;
        ASSERT_EQ(stream->play(0, 1, 0), BgmResult::Ok);
        // Four seconds buffered: the one-second track wraps to its start each time.
        std::vector<int16_t> out(kRate * 2);
        // No streaming thread runs here, so each half second is followed by a refill by hand. Six
        // seconds are more than the buffer holds, so the later ones are heard from refilled
        // chunks.
        for (int second = 0; second < 6; ++second) {
            for (int k = 0; k < 2; ++k) {
                g_soundManager.m_mixer->mix(out.data(), kChunkFrames);
                EXPECT_EQ(refillBgmStream(stream), BgmResult::Ok);
            }
            // Each mix overwrites the start of out, so it now holds the second half of the track's
            // second, whose last frame is 44,099.
            EXPECT_EQ(frameValue(out, kChunkFrames - 1), kRate - 1) << variant;
        }
    }
}

// Position, seeking and fades
// ----------------------------------------------------------------------

TEST_F(MusicTest, PositionFoldsIntoTheLoop) {
    // The position needs only the row and the times, so a stream without buffers or data will do.
    CStreamingSound stream;
    stream.m_source = std::make_unique<BgmWaveInf>();
    BgmFormatRow& row = stream.m_source->m_row;
    row.m_format = datakit::pcmFormat(kRate, 2, 16);
    row.m_size = 10 * kRate * kFrameBytes;
    struct Case {
        uint32_t loopStartSec, loopEndSec;
        double elapsed, pausedTotal, position;
    } cases[] = {
        {2, 10, 25, 0, 9}, {2, 10, 5, 0, 5}, {2, 10, 10, 0, 2},  {2, 10, 28, 3, 9},
        {0, 0, 25, 0, 5},  {4, 4, 12, 0, 0}, {2, 10, 1e7, 0, 8}, {2, 10, 0, 0, 0},
    };
    // From 2 to 10, 25 seconds give 2 + (25 - 2) % 8 = 9, and 28 with 3 paused give the same.
    // Without a loop end the ten-second track wraps as a whole: 25 % 10 = 5. The empty loop 4-4
    // starts at 0 and ends at 4, so 12 seconds give 0.
    for (const Case& c : cases) {
        row.m_loopStart = c.loopStartSec * kRate * kFrameBytes;
        row.m_loopEnd = c.loopEndSec * kRate * kFrameBytes;
        stream.m_startTime = g_fakeNow - c.elapsed;
        stream.m_pausedTotal = c.pausedTotal;
        EXPECT_NEAR(getBgmPosition(&stream), c.position, 1e-6)
            << c.loopStartSec << "-" << c.loopEndSec << " at " << c.elapsed;
    }
    EXPECT_EQ(getBgmPosition(nullptr), 0.0);
}

TEST_F(MusicTest, SeekRestartsAtTheByteOfTheTime) {
    std::vector<datakit::BgmTrack> tracks = {track("qx_test.wav", 3, kRate * 4, kRate * 12)};
    writeArchive(tracks);
    startPlaying(false);
    struct Case {
        double seconds;
        uint32_t frame;
    } cases[] = {{0.0, 0}, {-3.0, 0}, {1.0, 44099}, {2.5, 110249}, {4.0, 44100 * 2 - 1}};
    // The sound starts one frame before the time's own: 2.5 seconds are frame 110,250 and 110,249
    // is heard. Zero and negative times start at frame 0.
    for (const Case& c : cases) {
        seekBgm(g_bgmStream, c.seconds);
        EXPECT_EQ(frameValue(mix(1), 0), c.frame) << c.seconds;
        // Four seconds fold into the loop from 1 to 3: 1 + (4 - 1) % 2 = 2.
        EXPECT_NEAR(getBgmPosition(g_bgmStream), std::max(c.seconds, 0.0) < 3 ? c.seconds : 2.0,
                    1e-9);
    }
}

TEST_F(MusicTest, FadeReachesSilenceInItsFramesAndAZeroFadeEndsAtOnce) {
    std::vector<datakit::BgmTrack> tracks = {track("qx_test.wav", 3, 0, 0)};
    writeArchive(tracks);
    startPlaying(false);
    CStreamingSound* stream = g_bgmStream;
    fadeOutBgm(1.0f);
    // The command only sets the fade up. The volume moves with each stepBgmFade call, made by hand
    // here.
    EXPECT_EQ(drainCommands(), 1);
    for (int frame = 1; frame < 60; ++frame) {
        stepBgmFade();
        ASSERT_TRUE(stream->m_buffers[0]->isPlaying()) << frame;
        // One second is sixty steps, in whole numbers: the first gives 59 * 5000 / 60 - 5000 = -84
        // and the 59th gives -4917. The sixtieth stops the buffer instead of setting a volume.
        EXPECT_EQ(stream->m_buffers[0]->volume(), (60 - frame) * 5000 / 60 - 5000);
    }
    stepBgmFade();
    EXPECT_FALSE(stream->m_buffers[0]->isPlaying());
    EXPECT_EQ(stream->m_fadeMode, 0);

    // A seek also starts a stream again that a fade has stopped, which the next fades rely on.
    seekBgm(stream, 0.0);
    ASSERT_TRUE(stream->m_buffers[0]->isPlaying());
    fadeOutBgm(0.05f);
    drainCommands();
    stepBgmFade();
    EXPECT_FALSE(stream->m_buffers[0]->isPlaying());

    // Seconds beyond what the frame count holds (a tiny game speed) fade very slowly;
    // no seconds at all end at once.
    seekBgm(stream, 0.0);
    fadeOutBgm(1e8f);
    drainCommands();
    stepBgmFade();
    EXPECT_TRUE(stream->m_buffers[0]->isPlaying());
    // Over so many steps the first one loses less than a whole unit, and the division rounds that
    // down to -1.
    EXPECT_EQ(stream->m_buffers[0]->volume(), -1);
    fadeOutBgm(NAN);
    drainCommands();
    stepBgmFade();
    EXPECT_FALSE(stream->m_buffers[0]->isPlaying());
}

// The command queue
// ---------------------------------------------------------------------------------

TEST_F(MusicTest, CommandsRunInOrderOneStepPerFrame) {
    std::vector<datakit::BgmTrack> tracks = {track("qx_test.wav", 1, 0, 0)};
    writeArchive(tracks);
    startPlaying(false);
    // Stop in streaming mode takes two frames.
    stopBgm();
    EXPECT_EQ(drainCommands(), 2);
    EXPECT_FALSE(g_bgmStream.load()->m_playing);
    // Load, then play in the same frame: 8 frames for both, and a stop queued behind waits.
    loadBgm(0, "qx_test");
    playBgm(0, 0);
    stopBgm();
    processSound();
    // The load finishes within the first frame and the play behind it begins in that same frame.
    // Finished commands leave the queue and the rest move up, so the running one is at index 0.
    EXPECT_EQ(g_soundManager.m_commands[0].m_code, BGM_CMD_PLAY);
    EXPECT_EQ(g_soundManager.m_commands[0].m_step, 1);
    EXPECT_EQ(g_soundManager.m_commands[1].m_code, BGM_CMD_STOP);
    // Seven more frames make the eight; only then does the stop reach the front, without having
    // touched the new stream.
    for (int i = 0; i < 7; ++i) {
        processSound();
    }
    EXPECT_EQ(g_soundManager.m_commands[0].m_code, BGM_CMD_STOP);
    EXPECT_TRUE(g_bgmStream.load()->m_playing);
    EXPECT_EQ(drainCommands(), 2);
    // Ending the thread takes eleven frames and leaves no stream.
    queueBgmCommand(BGM_CMD_END_THREAD, 0, "dummy");
    EXPECT_EQ(drainCommands(), 11);
    EXPECT_EQ(g_bgmStream.load(), nullptr);
    EXPECT_FALSE(g_soundManager.m_bgmThread.started());
    // Without a stream the commands that need one are dropped in one frame.
    for (int code : {BGM_CMD_PLAY, BGM_CMD_STOP, BGM_CMD_END_THREAD, BGM_CMD_PAUSE}) {
        queueBgmCommand(code, 0, "dummy");
        EXPECT_EQ(drainCommands(), 1) << code;
    }
}

// A stage start waits for its music commands; with no mixer, and none being opened (no device,
// or no set-up at all), nothing would run them and the wait would stall every start.
TEST_F(MusicTest, CommandsWaitOnlyForAMixerThatIsThereOrBeingOpened) {
    loadBgm(0, "qx_test");
    // The load is not lost, only not waited for: it is still queued when the mixer comes, and runs
    // in the last line.
    EXPECT_FALSE(bgmCommandsPending());
    g_soundManager.m_mixerOpening = true;
    EXPECT_TRUE(bgmCommandsPending());
    g_soundManager.m_mixerOpening = false;
    startMixer();
    EXPECT_TRUE(bgmCommandsPending());
    EXPECT_EQ(drainCommands(), 1);
}

TEST_F(MusicTest, FullQueueDropsTheCommandAndNamesAreCut) {
    startMixer();
    for (int i = 0; i < 40; ++i) {
        queueBgmCommand(BGM_CMD_APPLY_VOLUME, i, "SetVol");
    }
    // Entry 30 still holds its own argument, so the commands that came after the queue was full
    // were dropped and did not overwrite earlier ones.
    EXPECT_EQ(g_soundManager.m_commands[30].m_arg, 30);
    std::string longName(600, 'n');
    // Empties the queue by hand, so that the load lands at index 0 without running the volume
    // commands first.
    for (auto& c : g_soundManager.m_commands) {
        c = BgmCommand{};
    }
    loadBgm(3, longName.c_str());
    EXPECT_EQ(std::strlen(g_soundManager.m_commands[0].m_name), kBgmCommandNameSize - 1);
    processSound();
    EXPECT_EQ(std::strlen(g_soundManager.m_bgmSlots[3].m_name), kBgmCommandNameSize - 1);
    // A slot number outside the table is thrown away when the command runs, so it cannot block the
    // queue.
    loadBgm(99, "out_of_range");
    processSound();
    EXPECT_FALSE(bgmCommandsPending());
}

TEST_F(MusicTest, PlayMarksTheTrackHeard) {
    // Static, so that the hook, a lambda without captures, can write to it. The mark is made by
    // playBgm itself: no mixer is there and no command is run.
    static int heard = -1;
    setBgmHeardHook([](int32_t track) { heard = track; });
    playBgm(0, 17);
    EXPECT_EQ(heard, 17);
}

// A damaged table or a music file cut short plays silence: the log says so, as it does for
// missing ones.
TEST_F(MusicTest, ADamagedTableOrMusicFileIsNamedInTheLog) {
    std::vector<datakit::BgmTrack> tracks = {track("qx_a.wav", 1, 0, 0),
                                             track("qx_b.wav", 1, 0, 0)};
    const datakit::BgmArchive made = datakit::writeBgmArchive(tracks);
    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>& table, std::vector<uint8_t>& dat)> damage;
        const char* logged;
    };
    const Case cases[] = {
        {"a row damaged", [](auto& table, auto&) { table[16 + 16] = 0x55; },
         "qxbgm.fmt row 0 is damaged; its track stays silent"},
        {"no row", [](auto& table, auto&) { std::fill(table.begin(), table.end(), 0); },
         "qxbgm.fmt holds no track"},
        {"music cut short", [](auto&, auto& dat) { dat.resize(dat.size() - 4); },
         "is shorter than qxbgm.fmt says; qx_b.wav stays silent"},
    };
    // Each case damages its own copy and starts with an empty log, so a message from an earlier
    // case cannot pass for its own. Cutting four bytes takes one frame from the last track only,
    // which is why qx_b.wav is the one named.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        resetLogForTest();
        std::vector<uint8_t> table = made.table;
        std::vector<uint8_t> dat = made.data;
        c.damage(table, dat);
        archive.files["qxbgm.fmt"] = table;
        std::ofstream(datPath, std::ios::binary)
            .write(reinterpret_cast<const char*>(dat.data()),
                   static_cast<std::streamsize>(dat.size()));
        // A table without rows has already been logged by the load and leaves nothing to stream.
        if (loadBgmFormat() && !g_bgmFormat.empty()) {
            startBgmStreaming(datPath);
        }
        const std::string log(g_log.m_text, g_log.length());
        EXPECT_NE(log.find(c.logged), std::string::npos) << log;
    }
}

TEST_F(MusicTest, InMemoryTracksAreReadOnlyAsFarAsTheFileReaches) {
    std::vector<datakit::BgmTrack> tracks = {track("qx_test.wav", 1, 0, 0)};
    writeArchive(tracks);
    startMixer();
    setSoundOptions(1, 1, true);
    // readBgmToMemory takes the path and the table from the manager; they are set by hand because
    // startBgmStreaming is not called here.
    g_soundManager.m_bgmFilePath = datPath;
    g_soundManager.m_format = &g_bgmFormat;
    EXPECT_EQ(readBgmToMemory(2, "qx_test.wav"), 0);
    EXPECT_EQ(g_soundManager.m_bgmSlots[2].m_size, kRate * kFrameBytes);
    // The row now asks for one frame more than the file has. The read fails as a whole and the
    // slot stays empty; no shortened track is kept.
    g_bgmFormat[0].m_size += 4;
    EXPECT_EQ(readBgmToMemory(4, "qx_test.wav"), -1);
    EXPECT_FALSE(g_soundManager.m_bgmSlots[4].m_data);
    g_soundManager.m_bgmFilePath = datPath + ".missing";
    EXPECT_EQ(readBgmToMemory(5, "qx_test.wav"), -1);
}

} // namespace
