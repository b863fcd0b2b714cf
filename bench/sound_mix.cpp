// The software mixer: one second of 22050 Hz stereo output from 16 voices
// (8 in-memory samples at different frequencies, pans and volumes, plus 8
// streams read from 16-bit WAV files), mixed in device-sized buffers. The
// target is 2 ms per second of output. Decoding a compressed (OGG Vorbis)
// stream is timed on its own.
#include <benchmark/benchmark.h>
#include <sndfile.h>
#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/audio.h"

namespace {

using namespace me::audio;

// Interleaved frames, each channel of a frame holding the same 0.3-amplitude sine sample at index
// f * channels + c; at 440 Hz and a 22050 Hz rate one period spans about 50 frames.
std::vector<float> tone(int rate, int channels, int frames, double hz) {
    std::vector<float> v(static_cast<size_t>(frames) * channels);
    for (int f = 0; f < frames; ++f)
        for (int c = 0; c < channels; ++c) v[f * channels + c] = 0.3f * static_cast<float>(std::sin(2 * M_PI * hz * f / rate));
    return v;
}

// A sound file written with libsndfile.
std::string write_file(const std::string& dir, const char* name, int format, int rate, int channels, int frames) {
    const std::string path = dir + "/" + name;
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    // On failure, such as a format libsndfile cannot write, the empty path is returned, and
    // BM_DecodeOggVorbis1s turns that into a skipped benchmark.
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!f) return std::string();
    const std::vector<float> v = tone(rate, channels, frames, 440.0);
    sf_writef_float(f, v.data(), frames);
    sf_close(f);
    return path;
}

// The whole file as raw bytes, read in 64 KiB chunks; a file that cannot be opened gives an empty
// string.
std::string read_all(const std::string& path) {
    std::string out;
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return out;
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    fclose(f);
    return out;
}

struct Folder {
    std::string path;
    Folder() {
        // mkdtemp replaces the X characters in place, so tmpl then holds the created directory's
        // name; if it fails, /tmp itself is used.
        char tmpl[] = "/tmp/tessavel-bench-XXXXXX";
        path = mkdtemp(tmpl) ? tmpl : "/tmp";
    }
    ~Folder() { (void)!system(("rm -rf '" + path + "'").c_str()); }
};

void BM_Mix16Voices1s(benchmark::State& state) {
    Folder dir;
    AudioLayer layer;
    layer.init_offline();
    const int rates[] = {22050, 44100, 11025, 32000};
    for (int i = 0; i < 8; ++i) {
        // Each sample file holds two seconds at its rate, mono for even i and stereo for odd i;
        // for i = 3 that is 64000 stereo frames at 32000 Hz.
        const std::string path = write_file(dir.path, ("s" + std::to_string(i) + ".wav").c_str(),
                                            SF_FORMAT_WAV | SF_FORMAT_PCM_16, rates[i % 4], 1 + i % 2, rates[i % 4] * 2);
        const std::string bytes = read_all(path);
        const uint32_t s = layer.sample_load(bytes.data(), bytes.size(), 8);
        const uint32_t ch = layer.sample_get_channel(s);
        layer.channel_flags(ch, SAMPLE_LOOP, SAMPLE_LOOP);
        // Playback frequency scales the file's rate by 0.8 to 1.15 across the eight voices; for i
        // = 3, 32000 * 0.95 = 30400 Hz, with volume 0.5 and pan -0.2.
        layer.channel_set_attribute(ch, ATTRIB_FREQ, rates[i % 4] * (0.8f + 0.05f * i));
        layer.channel_set_attribute(ch, ATTRIB_VOL, 0.2f + 0.1f * i);
        layer.channel_set_attribute(ch, ATTRIB_PAN, -0.8f + 0.2f * i);
        layer.channel_play(ch, true);
    }
    for (int i = 0; i < 8; ++i) {
        // Each stream file is stereo with 132300 frames, lasting three seconds at 44100 Hz and six
        // at 22050 Hz.
        const std::string path = write_file(dir.path, ("t" + std::to_string(i) + ".wav").c_str(),
                                            SF_FORMAT_WAV | SF_FORMAT_PCM_16, i % 2 ? 44100 : 22050, 2, 44100 * 3);
        const uint32_t st = layer.stream_create_file(path.c_str(), STREAM_AUTOFREE);
        layer.channel_flags(st, SAMPLE_LOOP, SAMPLE_LOOP);
        layer.channel_set_attribute(st, ATTRIB_VOL, 0.5f);
        layer.channel_set_attribute(st, ATTRIB_PAN, 0.1f * i - 0.4f);
        layer.channel_play(st, true);
    }
    std::vector<float> out(2 * 512);
    for (auto _ : state) {
        // One iteration renders k_mix_rate frames, one second of output, in 512-frame calls; at
        // 22050 Hz that is 43 full calls and a last one of 34 frames.
        for (int done = 0; done < k_mix_rate; done += 512) {
            const int n = k_mix_rate - done < 512 ? k_mix_rate - done : 512;
            layer.render(out.data(), n);
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetLabel("one second of output");
}
BENCHMARK(BM_Mix16Voices1s)->Unit(benchmark::kMillisecond);

// Decoding one second of a 44.1 kHz stereo OGG Vorbis stream.
void BM_DecodeOggVorbis1s(benchmark::State& state) {
    Folder dir;
    const std::string path = write_file(dir.path, "m.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 44100, 2, 44100 * 4);
    if (path.empty()) {
        state.SkipWithError("libsndfile cannot write OGG Vorbis");
        return;
    }
    std::vector<float> buf(2 * 4096);
    // The file is reopened each iteration, so opening and header parsing are timed along with the
    // decoding.
    for (auto _ : state) {
        SF_INFO info{};
        SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
        sf_count_t total = 0;
        // Ten blocks of 4096 give 40960 frames and the eleventh 45056, so slightly more than a
        // second is decoded; a short or failed read ends the loop early.
        while (total < 44100) {
            const sf_count_t got = sf_readf_float(f, buf.data(), 4096);
            if (got <= 0) break;
            total += got;
        }
        sf_close(f);
        benchmark::DoNotOptimize(total);
    }
    state.SetLabel("one second of 44.1 kHz stereo");
}
BENCHMARK(BM_DecodeOggVorbis1s)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
