/*
 * Checks the mixer's output sample by sample, mostly without a sound device. A test makes buffers
 * from a format and raw bytes, sets their state and calls mix itself, so the number of frames
 * asked for takes the place of passing time and cursor positions are exact. Output is interleaved
 * 16-bit stereo: frame i is at out[2 * i] and out[2 * i + 1]. Only the last test opens a device,
 * through SDL's dummy driver.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "param_name.h"
#include "platform/audio/audio.h"

namespace {

using audio::Buffer;
using audio::Mixer;
using audio::WaveFormat;

WaveFormat format(uint16_t channels, uint16_t bits, uint32_t rate) {
    WaveFormat f;
    f.channels = channels;
    f.bitsPerSample = bits;
    f.samplesPerSec = rate;
    // Derived as PCM needs it: 2 channels of 16 bits make 4 bytes a frame, and 44100 frames a
    // second make 176400 bytes.
    f.blockAlign = static_cast<uint16_t>(channels * bits / 8);
    f.avgBytesPerSec = rate * f.blockAlign;
    return f;
}

// 16-bit stereo frames, left and right given.
std::vector<uint8_t> stereo16(const std::vector<std::pair<int16_t, int16_t>>& frames) {
    std::vector<uint8_t> out;
    for (auto [l, r] : frames) {
        for (int16_t s : {l, r}) {
            // Low byte first: 10000, which is 0x2710, is stored as 0x10, 0x27.
            out.push_back(static_cast<uint8_t>(s & 0xff));
            out.push_back(static_cast<uint8_t>((s >> 8) & 0xff));
        }
    }
    return out;
}

// A 16-bit stereo buffer whose frame i holds (i + 1, -(i + 1)).
std::vector<uint8_t> counterFrames(int count) {
    // The left sample tells which source frame is heard, and the opposite sign on the right shows
    // swapped channels.
    std::vector<std::pair<int16_t, int16_t>> f;
    for (int i = 0; i < count; ++i) {
        f.push_back({static_cast<int16_t>(i + 1), static_cast<int16_t>(-(i + 1))});
    }
    return stereo16(f);
}

std::vector<int16_t> mixFrames(Mixer& mixer, uint32_t frames) {
    // Filled with 12345 so that a sample the mixer fails to write is not taken for silence.
    std::vector<int16_t> out(frames * 2, 12345);
    mixer.mix(out.data(), frames);
    return out;
}

TEST(AudioMixer, NativeFormatAtFullVolumePassesSamplesThroughExactly) {
    Mixer mixer;
    auto data = counterFrames(6);
    auto buf = mixer.createStaticBuffer(format(2, 16, 44100), data);
    ASSERT_NE(buf, nullptr);
    buf->play(false);
    auto out = mixFrames(mixer, 8);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(out[2 * i], i + 1);
        EXPECT_EQ(out[2 * i + 1], -(i + 1));
    }
    // Past its end a one-shot buffer is silent and no longer playing, rewound to 0.
    EXPECT_EQ(out[12], 0);
    EXPECT_EQ(out[15], 0);
    EXPECT_FALSE(buf->isPlaying());
    // Starts at 1 so that a call that writes nothing fails the check below.
    uint32_t play = 1;
    buf->cursors(&play, nullptr);
    EXPECT_EQ(play, 0u);
}

// Volume and pan are in hundredths of a decibel, and an amplitude is 10000 * 10^(level / 2000). A
// positive pan lowers the left side, a negative one the right, on top of the volume: volume -600
// with pan 600 leaves the left at -1200, so 2512, and the right at -600, so 5012. Volumes above 0
// count as 0.
struct VolumeCase {
    int32_t volume;
    int32_t pan;
    int16_t left;
    int16_t right;
};

class AudioMixerVolume : public ::testing::TestWithParam<VolumeCase> {};

TEST_P(AudioMixerVolume, HundredthsOfADecibelGiveTheExpectedAmplitude) {
    const VolumeCase& c = GetParam();
    Mixer mixer;
    auto buf = mixer.createStaticBuffer(format(2, 16, 44100), stereo16({{10000, 10000}}));
    ASSERT_NE(buf, nullptr);
    buf->setVolume(c.volume);
    buf->setPan(c.pan);
    buf->play(true);
    auto out = mixFrames(mixer, 1);
    EXPECT_NEAR(out[0], c.left, 1) << "volume " << c.volume << " pan " << c.pan;
    EXPECT_NEAR(out[1], c.right, 1) << "volume " << c.volume << " pan " << c.pan;
}

INSTANTIATE_TEST_SUITE_P(
    Table, AudioMixerVolume,
    ::testing::Values(VolumeCase{0, 0, 10000, 10000}, VolumeCase{-600, 0, 5012, 5012},
                      VolumeCase{-2000, 0, 1000, 1000}, VolumeCase{-4000, 0, 100, 100},
                      VolumeCase{-10000, 0, 0, 0}, VolumeCase{-20000, 0, 0, 0},
                      VolumeCase{500, 0, 10000, 10000}, VolumeCase{0, -2000, 10000, 1000},
                      VolumeCase{0, 2000, 1000, 10000}, VolumeCase{0, -10000, 10000, 0},
                      VolumeCase{0, 25000, 0, 10000}, VolumeCase{-600, 600, 2512, 5012}),
    [](const auto& info) {
        // Both values go into the name because gtest needs unique names within a suite: volume 0
        // with pan -2000 becomes "Volume0PanMinus2000".
        return "Volume" + param_name::number(info.param.volume) + "Pan" +
               param_name::number(info.param.pan);
    });

TEST(AudioMixer, StopKeepsThePositionAndPlayResumesThere) {
    Mixer mixer;
    auto buf = mixer.createStaticBuffer(format(2, 16, 44100), counterFrames(10));
    buf->play(false);
    auto a = mixFrames(mixer, 3);
    EXPECT_EQ(a[4], 3);
    buf->stop();
    auto silent = mixFrames(mixer, 2);
    EXPECT_EQ(silent[0], 0);
    uint32_t play = 0;
    buf->cursors(&play, nullptr);
    // Cursors count bytes: three frames of 4 bytes.
    EXPECT_EQ(play, 12u);
    buf->play(false);
    auto b = mixFrames(mixer, 1);
    EXPECT_EQ(b[0], 4);
    buf->setPosition(8 * 4 + 3); // rounds down to frame 8
    auto c = mixFrames(mixer, 1);
    EXPECT_EQ(c[0], 9);
}

TEST(AudioMixer, LoopingWrapsAndSumsVoices) {
    Mixer mixer;
    auto a = mixer.createStaticBuffer(format(2, 16, 44100), counterFrames(3));
    auto b = mixer.createStaticBuffer(format(2, 16, 44100), stereo16({{100, 100}}));
    a->play(true);
    b->play(true);
    auto out = mixFrames(mixer, 7);
    std::vector<int16_t> left;
    for (int i = 0; i < 7; ++i) {
        left.push_back(out[2 * i]);
    }
    // The three-frame voice gives 1, 2, 3 and starts again, while the one-frame voice adds 100 to
    // every frame.
    EXPECT_EQ(left, (std::vector<int16_t>{101, 102, 103, 101, 102, 103, 101}));
    EXPECT_TRUE(a->isPlaying());
}

TEST(AudioMixer, SumsClipAtTheSixteenBitRange) {
    Mixer mixer;
    auto a = mixer.createStaticBuffer(format(2, 16, 44100), stereo16({{30000, -30000}}));
    auto b = mixer.duplicate(*a);
    a->play(true);
    b->play(true);
    auto out = mixFrames(mixer, 1);
    // The sum is 60000; cut to 16 bits without a clamp it would come out as -5536.
    EXPECT_EQ(out[0], 32767);
    EXPECT_EQ(out[1], -32768);
}

TEST(AudioMixer, DuplicatesShareSamplesButNotState) {
    Mixer mixer;
    auto original = mixer.createStaticBuffer(format(2, 16, 44100), stereo16({{1000, 1000}}));
    original->setVolume(-2000);
    auto copy = mixer.duplicate(*original);
    ASSERT_NE(copy, nullptr);
    // The copy takes the volume the original had at that moment, but starts stopped and goes its
    // own way from then on.
    EXPECT_EQ(copy->volume(), -2000);
    EXPECT_FALSE(copy->isPlaying());
    copy->setVolume(0);
    // Writing through one is heard through the other: one sample store.
    auto region = original->lock(0, 4);
    auto two = stereo16({{2000, 2000}});
    std::copy(two.begin(), two.end(), region.first.begin());
    original->unlock(region);
    copy->play(true);
    EXPECT_EQ(mixFrames(mixer, 1)[0], 2000);
    // Both voices would otherwise add up to 2200 in the next mix.
    copy->stop();
    original->play(true);
    // The original still has its volume of -2000, a tenth of the amplitude.
    EXPECT_EQ(mixFrames(mixer, 1)[0], 200);
}

TEST(AudioMixer, EightBitMonoAtHalfRateIsConvertedAndInterpolated) {
    Mixer mixer;
    // 8-bit samples are unsigned around 128, so 192 becomes (192 - 128) * 256 = 16384 and 64
    // becomes -16384. At half the output rate each output frame advances half a source frame, and
    // every second one is the mean of its neighbours.
    std::vector<uint8_t> samples = {128, 192, 64};
    auto buf = mixer.createStaticBuffer(format(1, 8, 22050), samples);
    ASSERT_NE(buf, nullptr);
    buf->play(false);
    auto out = mixFrames(mixer, 7);
    std::vector<int16_t> left, right;
    for (int i = 0; i < 7; ++i) {
        left.push_back(out[2 * i]);
        right.push_back(out[2 * i + 1]);
    }
    // Frames at 0, 0.5, 1, 1.5, 2, 2.5 source frames; the last one holds its value.
    EXPECT_EQ(left, (std::vector<int16_t>{0, 8192, 16384, 0, -16384, -16384, 0}));
    EXPECT_EQ(left, right);
}

TEST(AudioMixer, UnplayableFormatsAreRefused) {
    Mixer mixer;
    std::vector<uint8_t> samples(64, 0);
    WaveFormat bad = format(2, 16, 44100);
    bad.blockAlign = 0;
    EXPECT_EQ(mixer.createStaticBuffer(bad, samples), nullptr);
    EXPECT_EQ(mixer.createStaticBuffer(format(3, 16, 44100), samples), nullptr);
    EXPECT_EQ(mixer.createStaticBuffer(format(2, 24, 44100), samples), nullptr);
    EXPECT_EQ(mixer.createStaticBuffer(format(2, 16, 0), samples), nullptr);
    WaveFormat adpcm = format(2, 16, 44100);
    // The other fields describe a playable format, so the tag alone must cause the refusal.
    adpcm.formatTag = 2;
    EXPECT_EQ(mixer.createStaticBuffer(adpcm, samples), nullptr);
    // Three bytes cannot hold one 4-byte frame.
    EXPECT_EQ(mixer.createBuffer(format(2, 16, 44100), 3), nullptr);
}

TEST(AudioMixer, NotificationsSignalAsThePlayCursorPassesThem) {
    Mixer mixer;
    const uint32_t chunk = 100 * 4;
    auto buf = mixer.createBuffer(format(2, 16, 44100), chunk * 8);
    ASSERT_NE(buf, nullptr);
    os::AutoResetEvent event;
    std::vector<uint32_t> offsets;
    for (uint32_t k = 1; k <= 8; ++k) {
        // The last byte of each chunk: 399, 799 and so on up to 3199, the last byte of the buffer.
        offsets.push_back(k * chunk - 1);
    }
    buf->setNotifications(offsets, &event);
    buf->play(true);
    // 99 frames bring the cursor to byte 396, short of 399; one more frame brings it to 400. A
    // wait of zero only polls, and a successful one resets the event, so each check sees only the
    // mixing since the one before.
    mixFrames(mixer, 99);
    EXPECT_FALSE(event.wait(std::chrono::milliseconds(0)));
    mixFrames(mixer, 1);
    EXPECT_TRUE(event.wait(std::chrono::milliseconds(0)));
    uint32_t play = 0, write = 0;
    buf->cursors(&play, &write);
    EXPECT_EQ(play, chunk);
    EXPECT_GT(write, play);
    // Around the end of the buffer: the last notification, then the wrap.
    mixFrames(mixer, 699);
    EXPECT_TRUE(event.wait(std::chrono::milliseconds(0)));
    mixFrames(mixer, 1);
    EXPECT_TRUE(event.wait(std::chrono::milliseconds(0)));
    // 800 frames in all are exactly one lap.
    buf->cursors(&play, nullptr);
    EXPECT_EQ(play, 0u);
}

TEST(AudioMixer, LockedRegionsWrapAtTheEnd) {
    Mixer mixer;
    auto buf = mixer.createBuffer(format(1, 8, 8000), 8);
    // Only two bytes are left before the end of the 8-byte buffer, so the other two come from its
    // start.
    auto region = buf->lock(6, 4);
    ASSERT_EQ(region.first.size(), 2u);
    ASSERT_EQ(region.second.size(), 2u);
    // A new 8-bit buffer holds silence, which is 128 and not 0.
    EXPECT_EQ(region.first[0], 128);
    region.first[0] = 1;
    region.first[1] = 2;
    region.second[0] = 3;
    region.second[1] = 4;
    buf->unlock(region);
    // A length beyond the buffer is cut to its 8 bytes.
    auto whole = buf->lock(0, 100);
    ASSERT_EQ(whole.first.size(), 8u);
    EXPECT_EQ(std::vector<uint8_t>(whole.first.begin(), whole.first.end()),
              (std::vector<uint8_t>{3, 4, 128, 128, 128, 128, 1, 2}));
    buf->unlock(whole);
}

TEST(AudioMixer, DummyDeviceOpensMixesAndCloses) {
    // Must come before the device is opened, as SDL reads the driver's name when it starts audio.
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    Mixer mixer;
    ASSERT_TRUE(mixer.openDevice(false)) << mixer.lastError();
    auto buf = mixer.createStaticBuffer(format(2, 16, 44100), counterFrames(64));
    buf->play(true);
    buf->setVolume(-300);
    mixer.pauseDevice(true);
    mixer.pauseDevice(false);
    // The buffer is dropped while it is still playing and the device is open, so the mixer has to
    // let go of a voice in use.
    buf.reset();
    mixer.closeDevice();
    EXPECT_FALSE(mixer.deviceOpen());
}

} // namespace
