// The audio layer mixed offline: levels, pan, pitch, playback limits, loops,
// slides and streams, checked on the rendered samples.
#include "platform/audio.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include <sndfile.h>

#include "sound_test_support.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace me::audio {
namespace {

using test::dc;
using test::sine;
using test::wav_file;

// Each test opens the layer offline, so playback time moves only by the frames rendered; the
// helpers report a zero handle without ending the test.
class AudioLayerTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(layer.init_offline()); }

    // Loads WAV bytes from memory. Every load in this file passes 8 as the last argument, and such
    // a sample gives eight playbacks before the ninth is refused in the test below.
    uint32_t load(const std::string& file) {
        const uint32_t s = layer.sample_load(file.data(), file.size(), 8);
        EXPECT_NE(s, 0u) << "error " << layer.error();
        return s;
    }
    uint32_t play(uint32_t sample) {
        const uint32_t ch = layer.sample_get_channel(sample);
        EXPECT_NE(ch, 0u) << "error " << layer.error();
        EXPECT_TRUE(layer.channel_play(ch, true));
        return ch;
    }
    // Output is interleaved left, right pairs, two floats per frame; prefilling with 99 makes any
    // value the mixer leaves unwritten show up instead of passing for silence.
    std::vector<float> render(int frames) {
        std::vector<float> out(static_cast<size_t>(frames) * 2, 99.0f);
        layer.render(out.data(), frames);
        return out;
    }

    AudioLayer layer;
};

// Pan is a balance, not an equal-power law: the far side falls to 1 − |pan| and the near side
// stays at 1, so centre keeps both sides at full. Example: −0.25 gives left 1, right 0.75.
TEST(GainLaws, PanIsABalance) {
    const struct {
        float pan, left, right;
    } cases[] = {{0.0f, 1.0f, 1.0f}, {1.0f, 0.0f, 1.0f}, {-1.0f, 1.0f, 0.0f}, {0.5f, 0.5f, 1.0f}, {-0.25f, 1.0f, 0.75f}};
    for (const auto& c : cases) {
        EXPECT_FLOAT_EQ(pan_left_gain(c.pan), c.left) << c.pan;
        EXPECT_FLOAT_EQ(pan_right_gain(c.pan), c.right) << c.pan;
    }
}

// Volume is linear in amplitude and pan scales each side by its gain, on
// every rendered frame.
TEST_F(AudioLayerTest, LevelAndPanFollowTheLaws) {
    // 4000 frames of 0.5, more than the 1000 rendered, so every checked frame equals 0.5 times the
    // two gains.
    const uint32_t s = load(wav_file(k_mix_rate, 1, dc(4000, 0.5f)));
    const struct {
        float volume, pan;
    } cases[] = {{1.0f, 0.0f}, {0.5f, 0.0f}, {0.25f, 1.0f}, {1.0f, -1.0f}, {0.8f, 0.5f}, {0.6f, -0.75f}};
    // Each case takes a new channel and stops it afterwards; a channel left running would add its
    // level to the next case.
    for (const auto& c : cases) {
        const uint32_t ch = layer.sample_get_channel(s);
        ASSERT_NE(ch, 0u);
        ASSERT_TRUE(layer.channel_set_attribute(ch, ATTRIB_VOL, c.volume));
        ASSERT_TRUE(layer.channel_set_attribute(ch, ATTRIB_PAN, c.pan));
        ASSERT_TRUE(layer.channel_play(ch, true));
        const std::vector<float> out = render(1000);
        // Example: volume 0.8, pan 0.5 gives left 0.5·0.8·0.5 = 0.2 and right 0.4; volume 0.6, pan
        // −0.75 gives left 0.3 and right 0.075.
        const float left = 0.5f * c.volume * std::min(1.0f, 1.0f - c.pan);
        const float right = 0.5f * c.volume * std::min(1.0f, 1.0f + c.pan);
        for (int f = 0; f < 1000; ++f) {
            ASSERT_FLOAT_EQ(out[2 * f], left) << "frame " << f << " volume " << c.volume << " pan " << c.pan;
            ASSERT_FLOAT_EQ(out[2 * f + 1], right) << "frame " << f << " volume " << c.volume << " pan " << c.pan;
        }
        layer.channel_stop(ch);
    }
}

TEST_F(AudioLayerTest, SineLevelByRmsAndVoicesAdd) {
    const uint32_t s = load(wav_file(k_mix_rate, 1, sine(k_mix_rate, k_mix_rate, 441.0, 0.5f)));
    const uint32_t a = play(s);
    // Volume set after play still applies: amplitude 0.25 gives RMS 0.25/√2 ≈ 0.177.
    layer.channel_set_attribute(a, ATTRIB_VOL, 0.5f);
    std::vector<float> out = render(k_mix_rate / 2);
    EXPECT_NEAR(test::rms(test::side(out, 0)), 0.5 * 0.5 / std::sqrt(2.0), 0.002);
    // A second playback in phase doubles the amplitude.
    layer.channel_stop(a);
    // Both channels start before any frame is rendered, so they are in phase; 0.25 each sums to
    // 0.5, RMS ≈ 0.354, checked here on the right side.
    const uint32_t b = play(s);
    const uint32_t c = play(s);
    layer.channel_set_attribute(b, ATTRIB_VOL, 0.5f);
    layer.channel_set_attribute(c, ATTRIB_VOL, 0.5f);
    out = render(k_mix_rate / 2);
    EXPECT_NEAR(test::rms(test::side(out, 1)), 0.5 / std::sqrt(2.0), 0.002);
}

// The frequency attribute resamples: zero crossings scale with it, and data
// at another rate plays at its own pitch.
TEST_F(AudioLayerTest, FrequencyByZeroCrossings) {
    // Two seconds of data, so a one-second render at double speed (44100) still does not reach the
    // end.
    const uint32_t s = load(wav_file(k_mix_rate, 1, sine(k_mix_rate, k_mix_rate * 2, 441.0, 0.5f)));
    const uint32_t s44 = load(wav_file(44100, 1, sine(44100, 44100 * 2, 441.0, 0.5f)));
    SampleInfo info;
    ASSERT_TRUE(layer.sample_get_info(s44, &info));
    EXPECT_EQ(info.default_frequency, 44100);
    const struct {
        uint32_t sample;
        float frequency;  // 0: the data's own rate
        double hz;
    } cases[] = {{s, 0, 441.0}, {s, 44100, 882.0}, {s, 11025, 220.5}, {s, 24255, 485.1}, {s44, 0, 441.0}, {s44, 22050, 220.5}};
    for (const auto& c : cases) {
        const uint32_t ch = layer.sample_get_channel(c.sample);
        ASSERT_NE(ch, 0u);
        if (c.frequency > 0) {
            ASSERT_TRUE(layer.channel_set_attribute(ch, ATTRIB_FREQ, c.frequency));
        }
        ASSERT_TRUE(layer.channel_play(ch, true));
        const std::vector<float> out = render(k_mix_rate);  // one second
        // Over one second, the rising zero crossings count the cycles; the 1.5 margin covers part
        // cycles at the ends.
        EXPECT_NEAR(test::rising_crossings(test::side(out, 0)), c.hz, 1.5) << c.frequency;
        layer.channel_stop(ch);
    }
}

TEST_F(AudioLayerTest, NinthPlaybackRefusedAndSlotsComeBack) {
    const uint32_t s = load(wav_file(k_mix_rate, 1, dc(k_mix_rate, 0.25f)));
    std::vector<uint32_t> channels;
    for (int i = 0; i < 8; ++i) channels.push_back(play(s));
    // All eight are running, so the ninth request fails with ERROR_NO_CHANNEL and no running
    // playback is cut off.
    EXPECT_EQ(layer.sample_get_channel(s), 0u);
    EXPECT_EQ(layer.error(), ERROR_NO_CHANNEL);
    // Eight at 0.25 sum to 2.0: the mixer does not clip.
    EXPECT_FLOAT_EQ(render(10)[0], 2.0f);
    ASSERT_TRUE(layer.channel_stop(channels[3]));
    EXPECT_NE(layer.sample_get_channel(s), 0u);
}

TEST_F(AudioLayerTest, MinimumGapRefusesUntilItPasses) {
    // 100 frames, far shorter than the 100 ms gap, and only one playback, so the refusals below
    // come from the gap alone.
    const uint32_t s = load(wav_file(k_mix_rate, 1, dc(100, 0.25f)));
    SampleInfo info;
    ASSERT_TRUE(layer.sample_get_info(s, &info));
    info.min_gap_ms = 100;
    ASSERT_TRUE(layer.sample_set_info(s, info));
    play(s);
    EXPECT_EQ(layer.sample_get_channel(s), 0u);
    EXPECT_EQ(layer.error(), ERROR_TOO_SOON);
    // The gap is counted in rendered frames: 2155 frames at 22050 Hz fall just short of 100 ms,
    // and 50 more make 2205, exactly 100 ms, when a channel is given again.
    render(k_mix_rate / 10 - 50);  // 97.7 ms
    EXPECT_EQ(layer.sample_get_channel(s), 0u);
    EXPECT_EQ(layer.error(), ERROR_TOO_SOON);
    render(50);
    EXPECT_NE(layer.sample_get_channel(s), 0u);
}

TEST_F(AudioLayerTest, LoopOnAndOff) {
    const uint32_t s = load(wav_file(k_mix_rate, 1, dc(1000, 0.5f)));
    const uint32_t once = layer.sample_get_channel(s);
    const uint32_t looped = layer.sample_get_channel(s);
    // channel_flags sets the bits of the mask (third argument) to the second argument and returns
    // the resulting flags; a zero mask only reads them, showing that a new channel does not loop.
    EXPECT_EQ(layer.channel_flags(looped, SAMPLE_LOOP, SAMPLE_LOOP), SAMPLE_LOOP);
    EXPECT_EQ(layer.channel_flags(once, 0, 0), 0);
    layer.channel_set_attribute(once, ATTRIB_PAN, -1.0f);  // left only
    layer.channel_set_attribute(looped, ATTRIB_PAN, 1.0f);  // right only
    layer.channel_play(once, true);
    layer.channel_play(looped, true);
    const std::vector<float> out = render(3500);
    for (int f = 0; f < 3500; ++f) {
        // The once channel gives 0.5 on frames 0 to 999 and silence after; the looped one stays at
        // 0.5 through 3.5 passes, with no gap at any wrap.
        ASSERT_FLOAT_EQ(out[2 * f], f < 1000 ? 0.5f : 0.0f) << f;
        ASSERT_FLOAT_EQ(out[2 * f + 1], 0.5f) << f;
    }
    EXPECT_EQ(layer.channel_is_active(once), STOPPED);
    EXPECT_EQ(layer.channel_is_active(looped), PLAYING);
    // Turning the loop off lets it run out at its end.
    layer.channel_flags(looped, 0, SAMPLE_LOOP);
    render(1000);
    EXPECT_EQ(layer.channel_is_active(looped), STOPPED);
}

TEST_F(AudioLayerTest, SlideReachesZeroIn500Ms) {
    const uint32_t s = load(wav_file(k_mix_rate, 1, dc(k_mix_rate * 2, 0.5f)));
    const uint32_t ch = play(s);
    ASSERT_TRUE(layer.channel_slide_attribute(ch, ATTRIB_VOL, 0.0f, 500));
    EXPECT_TRUE(layer.channel_is_sliding(ch, ATTRIB_VOL));
    EXPECT_FALSE(layer.channel_is_sliding(ch, ATTRIB_PAN));
    const int half_second = k_mix_rate / 2;  // 11025 frames
    // One frame short of the 500 ms: the first frame is still at full level, frame 5512 (half of
    // 11025, rounded down) is at half level, and no frame rises above the one before.
    std::vector<float> out = render(half_second - 1);
    EXPECT_NEAR(out[0], 0.5f, 0.001f);
    EXPECT_NEAR(out[2 * (half_second / 2)], 0.25f, 0.001f);  // linear: half way, half level
    for (int f = 1; f < half_second - 1; ++f) ASSERT_LE(out[2 * f], out[2 * (f - 1)]) << f;
    EXPECT_TRUE(layer.channel_is_sliding(ch, ATTRIB_VOL));
    // The 11025th frame is silent, and the slide ends on it.
    out = render(1);
    EXPECT_FLOAT_EQ(out[0], 0.0f);
    EXPECT_FALSE(layer.channel_is_sliding(ch, ATTRIB_VOL));
    float volume = -1.0f;
    ASSERT_TRUE(layer.channel_get_attribute(ch, ATTRIB_VOL, &volume));
    EXPECT_EQ(volume, 0.0f);
    EXPECT_EQ(layer.channel_is_active(ch), PLAYING);  // silent, still running
}

TEST_F(AudioLayerTest, StreamFreesItselfAndItsHandleGoesStale) {
    test::TempDir dir;
    // A stereo stream at the mix rate and a mono one at half of it, 6000 frames each.
    dir.write("a.wav", wav_file(k_mix_rate, 2, dc(6000, 0.5f, 2)));
    dir.write("b.wav", wav_file(11025, 1, dc(6000, 0.25f)));
    const std::string a_path = dir.file("a.wav");
    const uint32_t a = layer.stream_create_file(a_path.c_str(), STREAM_AUTOFREE);
    ASSERT_NE(a, 0u) << layer.error();
    ASSERT_TRUE(layer.channel_play(a, true));
    std::vector<float> out = render(8000);
    // The last data frame, 5999, is still 0.5 on both sides and the next is 0: output ends on the
    // exact frame, and the mixer writes silence after it.
    EXPECT_FLOAT_EQ(out[2 * 5999], 0.5f);
    EXPECT_FLOAT_EQ(out[2 * 5999 + 1], 0.5f);
    EXPECT_FLOAT_EQ(out[2 * 6000], 0.0f);
    EXPECT_EQ(layer.channel_is_active(a), STOPPED);
    // The stream freed itself at its end, so freeing it again fails.
    EXPECT_FALSE(layer.stream_free(a));
    EXPECT_EQ(layer.error(), ERROR_HANDLE);

    // A newer stream takes the freed slot; the old handle never reaches it.
    const std::string b_path = dir.file("b.wav");
    const uint32_t b = layer.stream_create_file(b_path.c_str(), STREAM_AUTOFREE);
    ASSERT_NE(b, 0u);
    EXPECT_NE(a, b);
    ASSERT_TRUE(layer.channel_play(b, true));
    // Each call on a fails without touching b, which keeps its full 0.25 below.
    EXPECT_FALSE(layer.channel_set_attribute(a, ATTRIB_VOL, 0.0f));
    EXPECT_FALSE(layer.channel_stop(a));
    EXPECT_FALSE(layer.channel_play(a, true));
    EXPECT_EQ(layer.channel_is_active(b), PLAYING);
    out = render(100);
    EXPECT_FLOAT_EQ(out[0], 0.25f);
    // 6000 frames at 11025 Hz last 12000 output frames.
    out = render(12000);
    // After the first 100 frames, index 11800 here is output frame 11900, still within the 12000;
    // by the end of this render b has run out and stopped.
    EXPECT_FLOAT_EQ(out[2 * 11800], 0.25f);
    EXPECT_EQ(layer.channel_is_active(b), STOPPED);
}

TEST_F(AudioLayerTest, LoopingStreamRewinds) {
    test::TempDir dir;
    dir.write("a.wav", wav_file(k_mix_rate, 1, dc(3000, 0.5f)));
    const std::string path = dir.file("a.wav");
    const uint32_t a = layer.stream_create_file(path.c_str(), STREAM_AUTOFREE);
    ASSERT_NE(a, 0u);
    layer.channel_flags(a, SAMPLE_LOOP, SAMPLE_LOOP);
    layer.channel_play(a, true);
    const std::vector<float> out = render(10000);
    // 3000 frames looped over 10000 wraps three times with no silent frame at any wrap.
    for (int f = 0; f < 10000; ++f) ASSERT_FLOAT_EQ(out[2 * f], 0.5f) << f;
    EXPECT_TRUE(layer.channel_stop(a));
    EXPECT_EQ(layer.channel_is_active(a), STOPPED);
    EXPECT_FALSE(layer.stream_free(a));  // autofree: stopping freed it
}

// Streams resample across their buffer refills as samples do.
TEST_F(AudioLayerTest, StreamPitchAndLevelAcrossRefills) {
    test::TempDir dir;
    // Data at twice and at half the 22050 Hz mix rate, two seconds each, so both play 441 Hz for
    // the whole one-second render.
    dir.write("t44.wav", wav_file(44100, 1, sine(44100, 44100 * 2, 441.0, 0.5f)));
    dir.write("t11.wav", wav_file(11025, 1, sine(11025, 11025 * 2, 441.0, 0.5f)));
    for (const char* name : {"t44.wav", "t11.wav"}) {
        const uint32_t st = layer.stream_create_file(dir.file(name).c_str(), STREAM_AUTOFREE);
        ASSERT_NE(st, 0u) << name;
        layer.channel_play(st, true);
        const std::vector<float> out = render(k_mix_rate);
        const std::vector<float> left = test::side(out, 0);
        EXPECT_NEAR(test::rising_crossings(left), 441, 1.5) << name;
        EXPECT_NEAR(test::rms(left), 0.5 / std::sqrt(2.0), 0.01) << name;
        layer.channel_stop(st);
    }
}

TEST_F(AudioLayerTest, BadDataAndFilesAreRefused) {
    // A RIFF/WAVE header with no readable chunks after it.
    const std::string junk = "RIFF....WAVEjunkjunkjunk";
    EXPECT_EQ(layer.sample_load(junk.data(), junk.size(), 8), 0u);
    EXPECT_EQ(layer.error(), ERROR_FORMAT);
    EXPECT_EQ(layer.sample_load(nullptr, 0, 8), 0u);
    // Header only: no frames.
    const std::string empty = wav_file(k_mix_rate, 1, {});
    EXPECT_EQ(layer.sample_load(empty.data(), empty.size(), 8), 0u);
    // Streams keep an unopenable path (ERROR_FILE_OPEN) apart from unreadable contents
    // (ERROR_FORMAT).
    EXPECT_EQ(layer.stream_create_file("/nonexistent/x.wav", STREAM_AUTOFREE), 0u);
    EXPECT_EQ(layer.error(), ERROR_FILE_OPEN);
    test::TempDir dir;
    dir.write("bad.wav", junk);
    EXPECT_EQ(layer.stream_create_file(dir.file("bad.wav").c_str(), STREAM_AUTOFREE), 0u);
    EXPECT_EQ(layer.error(), ERROR_FORMAT);
    // Stale and foreign handles.
    EXPECT_EQ(layer.sample_get_channel(12345), 0u);
    EXPECT_EQ(layer.error(), ERROR_HANDLE);
    EXPECT_EQ(layer.channel_is_active(0), STOPPED);
    EXPECT_FALSE(layer.channel_set_attribute(0x80001001u, ATTRIB_VOL, 1.0f));
}

TEST_F(AudioLayerTest, DecodedSizeIsBounded) {
    // The limit counts decoded values, frames times channels: 1000 stereo frames make exactly 2000
    // and load, while 1001 make 2002 and fail with ERROR_TOO_LONG.
    layer.max_sample_values = 2000;
    const std::string ok = wav_file(k_mix_rate, 2, dc(1000, 0.5f, 2));
    EXPECT_NE(layer.sample_load(ok.data(), ok.size(), 8), 0u);
    const std::string big = wav_file(k_mix_rate, 2, dc(1001, 0.5f, 2));
    EXPECT_EQ(layer.sample_load(big.data(), big.size(), 8), 0u);
    EXPECT_EQ(layer.error(), ERROR_TOO_LONG);
}

// A file whose header declares an absurd length is refused before anything
// of that size is allocated (the sanitizer would report the attempt).
TEST_F(AudioLayerTest, AbsurdDeclaredLengthIsRefused) {
    test::TempDir dir;
    // A small FLAC file written by libsndfile, then its declared sample count
    // (36 bits of STREAMINFO) raised to the maximum.
    SF_INFO info{};
    info.samplerate = k_mix_rate;
    info.channels = 1;
    info.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
    const std::string path = dir.file("a.flac");
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
    std::vector<float> v = dc(2000, 0.5f);
    sf_writef_float(f, v.data(), 2000);
    sf_close(f);
    std::string bytes = test::read_file(path);
    ASSERT_GT(bytes.size(), 30u);
    ASSERT_EQ(bytes.substr(0, 4), "fLaC");
    // STREAMINFO body starts at 8; total samples: low 4 bits of byte 21, bytes 22-25.
    bytes[21] = static_cast<char>(bytes[21] | 0x0f);
    for (int i = 22; i < 26; ++i) bytes[i] = static_cast<char>(0xff);
    // Only the declared count changed, so the refusal comes from the header's length, checked
    // against the layer's default max_sample_values.
    const uint32_t s = layer.sample_load(bytes.data(), bytes.size(), 8);
    EXPECT_EQ(s, 0u);
    EXPECT_EQ(layer.error(), ERROR_TOO_LONG);
}

// The sound fuzz target starts from a short tone in every format the layer
// decodes; each of them decodes, so the fuzzing reaches every decoder.
TEST_F(AudioLayerTest, TheFuzzSeedsOfEveryFormatDecode) {
    // The seeds are read from the source tree, so a missing or empty seed fails here too.
    const std::string folder = test::source_dir() + "/fuzz/corpus/fuzz_sound_sample/";
    for (const char* name : {"tone_mono16.wav", "tone_stereo8.wav", "tone_mono16.aiff", "tone_mono16.flac",
                             "tone_mono.ogg", "tone_mono.opus", "tone_mono.mp3"}) {
        SCOPED_TRACE(name);
        const std::string bytes = test::read_file(folder + name);
        ASSERT_FALSE(bytes.empty());
        const uint32_t sample = layer.sample_load(bytes.data(), bytes.size(), 8);
        EXPECT_NE(sample, 0u) << "error " << layer.error();
        layer.sample_free(sample);
    }
}

// Before init_offline every call is refused with ERROR_NOT_INIT; once the layer is open, a second
// open fails with ERROR_ALREADY.
TEST(AudioLayerClosed, CallsBeforeOpenAndAfterFreeAreHarmless) {
    AudioLayer layer;
    const std::string file = wav_file(k_mix_rate, 1, dc(100, 0.5f));
    EXPECT_EQ(layer.sample_load(file.data(), file.size(), 8), 0u);
    EXPECT_EQ(layer.error(), ERROR_NOT_INIT);
    ASSERT_TRUE(layer.init_offline());
    EXPECT_FALSE(layer.init_offline());
    EXPECT_EQ(layer.error(), ERROR_ALREADY);
    const uint32_t s = layer.sample_load(file.data(), file.size(), 8);
    const uint32_t ch = layer.sample_get_channel(s);
    layer.channel_play(ch, true);
    // free closes the layer with a sample loaded and a channel playing; calls on their handles
    // afterwards fail or read STOPPED.
    layer.free();
    EXPECT_FALSE(layer.sample_free(s));
    EXPECT_FALSE(layer.channel_stop(ch));
    EXPECT_EQ(layer.channel_is_active(ch), STOPPED);
    // A layer opened again does not take the old handles for its own.
    ASSERT_TRUE(layer.init_offline());
    const uint32_t s2 = layer.sample_load(file.data(), file.size(), 8);
    EXPECT_NE(s2, s);
    EXPECT_FALSE(layer.sample_free(s));
    EXPECT_TRUE(layer.sample_free(s2));
}

}  // namespace
}  // namespace me::audio
