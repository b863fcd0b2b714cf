// Ogg Vorbis data whose headers are cut short or broken is refused before
// libsndfile reads it (libsndfile loses memory refusing it itself): by the
// check, as a sample and as a stream. In the sanitized build a leak fails
// the test at exit.
#include "platform/vorbis_headers.h"

#include <gtest/gtest.h>
#include <ogg/ogg.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "platform/audio.h"
#include "sound_test_support.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace me::audio {
namespace {

// A file of `frames` frames of a 441 Hz tone written by libsndfile in `format`.
std::string sound_file(const test::TempDir& dir, int format, int rate, int frames) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 1;
    info.format = format;
    const std::string path = dir.file("written");
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    EXPECT_NE(f, nullptr) << sf_strerror(nullptr);
    if (!f) return std::string();
    const std::vector<float> tone = test::sine(rate, frames, 441.0, 0.5f);
    sf_writef_float(f, tone.data(), frames);
    sf_close(f);
    return test::read_file(path);
}

std::string vorbis_file(const test::TempDir& dir) {
    return sound_file(dir, SF_FORMAT_OGG | SF_FORMAT_VORBIS, 22050, 22050);
}

// Where the page holding the end of the third packet (the set-up header)
// ends: the bytes before it hold the whole headers, and no fewer do.
size_t headers_end(const std::string& bytes) {
    ogg_sync_state sync;
    ogg_sync_init(&sync);
    char* buffer = ogg_sync_buffer(&sync, static_cast<long>(bytes.size()));
    std::memcpy(buffer, bytes.data(), bytes.size());
    ogg_sync_wrote(&sync, static_cast<long>(bytes.size()));
    ogg_stream_state stream;
    ogg_stream_init(&stream, 0);
    ogg_page page;
    ogg_packet packet;
    size_t end = 0;
    int packets = 0;
    while (packets < 3 && ogg_sync_pageout(&sync, &page) == 1) {
        if (end == 0) ogg_stream_reset_serialno(&stream, ogg_page_serialno(&page));
        ogg_stream_pagein(&stream, &page);
        end += static_cast<size_t>(page.header_len + page.body_len);
        while (packets < 3 && ogg_stream_packetout(&stream, &packet) == 1) ++packets;
    }
    ogg_stream_clear(&stream);
    ogg_sync_clear(&sync);
    return packets == 3 ? end : 0;
}

// The offsets at which pages start.
std::vector<size_t> page_starts(const std::string& bytes) {
    std::vector<size_t> out;
    for (size_t at = bytes.find("OggS"); at != std::string::npos; at = bytes.find("OggS", at + 1)) out.push_back(at);
    return out;
}

bool broken(const std::string& bytes) {
    const ReadAt read_at = [&bytes](uint64_t offset, void* buffer, size_t n) -> size_t {
        if (offset >= bytes.size()) return 0;
        const size_t got = std::min<size_t>(n, bytes.size() - offset);
        std::memcpy(buffer, bytes.data() + offset, got);
        return got;
    };
    return vorbis_headers_broken(read_at, bytes.size());
}

// An ID3v2.3 tag of `length` zero bytes in front of the data.
std::string id3_tagged(const std::string& bytes, int length) {
    std::string tag = "ID3\x03";
    tag += std::string("\0\0", 2);
    for (int shift : {21, 14, 7, 0}) tag.push_back(static_cast<char>((length >> shift) & 0x7f));
    return tag + std::string(static_cast<size_t>(length), '\0') + bytes;
}

class VorbisHeaders : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(layer.init_offline());
        whole = vorbis_file(dir);
        end = headers_end(whole);
        ASSERT_GT(end, 0u);
        ASSERT_LT(end, whole.size());
    }
    // Loads `bytes` as a sample; 0 when refused.
    uint32_t load(const std::string& bytes) { return layer.sample_load(bytes.data(), bytes.size(), 8); }

    test::TempDir dir;
    AudioLayer layer;
    std::string whole;
    size_t end = 0;
};

TEST_F(VorbisHeaders, AWholeStreamPassesAndPlays) {
    EXPECT_FALSE(broken(whole));
    EXPECT_FALSE(broken(whole.substr(0, end)));  // the headers whole, no sound yet
    const uint32_t sample = load(whole);
    ASSERT_NE(sample, 0u) << layer.error();
    const uint32_t channel = layer.sample_get_channel(sample);
    ASSERT_TRUE(layer.channel_play(channel, true));
    std::vector<float> out(2 * 11025);
    layer.render(out.data(), 11025);
    EXPECT_NEAR(test::rising_crossings(test::side(out, 0)), 220, 2);
}

TEST_F(VorbisHeaders, StreamsCutInTheirHeadersAreRefusedAsSamples) {
    const size_t first_page_end = page_starts(whole).at(1);
    for (size_t cut = 1; cut < end; cut += cut < 200 ? 1 : 37) {
        SCOPED_TRACE(cut);
        const std::string bytes = whole.substr(0, cut);
        // Before the first page is whole the decoder does not take it for
        // Vorbis at all; from then on the check refuses it.
        EXPECT_EQ(broken(bytes), cut >= first_page_end);
        EXPECT_EQ(load(bytes), 0u);
        EXPECT_EQ(layer.error(), ERROR_FORMAT);
    }
}

TEST_F(VorbisHeaders, AMissingHeaderPageOrAnIdTagInFrontIsSeen) {
    const std::vector<size_t> pages = page_starts(whole);
    ASSERT_GE(pages.size(), 3u);
    // The comment and set-up page left out: the next page follows a gap.
    const std::string gap = whole.substr(0, pages[1]) + whole.substr(pages[2]);
    EXPECT_TRUE(broken(gap));
    EXPECT_EQ(load(gap), 0u);
    // The decoder skips ID3v2 tags in front of a stream.
    const std::string cut = whole.substr(0, end - 1);
    EXPECT_TRUE(broken(id3_tagged(cut, 100)));
    EXPECT_EQ(load(id3_tagged(cut, 100)), 0u);
    EXPECT_FALSE(broken(id3_tagged(whole, 100)));
}

TEST_F(VorbisHeaders, OtherFormatsAreLeftToTheDecoder) {
    const struct {
        const char* name;
        int format;
        int rate;
    } formats[] = {
        {"wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 22050},
        {"aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 22050},
        {"flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 22050},
        {"opus", SF_FORMAT_OGG | SF_FORMAT_OPUS, 48000},
        {"mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 22050},
    };
    for (const auto& f : formats) {
        SCOPED_TRACE(f.name);
        const std::string bytes = sound_file(dir, f.format, f.rate, f.rate / 4);
        ASSERT_FALSE(bytes.empty());
        EXPECT_FALSE(broken(bytes));
        const uint32_t sample = load(bytes);
        EXPECT_NE(sample, 0u) << layer.error();
        layer.sample_free(sample);
    }
}

TEST_F(VorbisHeaders, StreamsCutInTheirHeadersAreRefusedAsFiles) {
    dir.write("whole.ogg", whole);
    dir.write("cut.ogg", whole.substr(0, end - 100));
    const uint32_t stream = layer.stream_create_file(dir.file("whole.ogg").c_str(), STREAM_AUTOFREE);
    EXPECT_NE(stream, 0u) << layer.error();
    layer.stream_free(stream);
    EXPECT_EQ(layer.stream_create_file(dir.file("cut.ogg").c_str(), STREAM_AUTOFREE), 0u);
    EXPECT_EQ(layer.error(), ERROR_FORMAT);
}

}  // namespace
}  // namespace me::audio
