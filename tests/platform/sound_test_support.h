// Sound data for the audio tests: 16-bit PCM WAV files built in memory, and
// measures of rendered output.
#pragma once
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace me::test {

// A 16-bit PCM WAV file of interleaved values in [-1, 1].
inline std::string wav_file(int rate, int channels, const std::vector<float>& values) {
    std::string out;
    auto u32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff)); };
    auto u16 = [&](uint32_t v) { for (int i = 0; i < 2; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff)); };
    const uint32_t data_bytes = static_cast<uint32_t>(values.size() * 2);
    out += "RIFF";
    u32(36 + data_bytes);
    out += "WAVEfmt ";
    u32(16);
    u16(1);
    u16(static_cast<uint32_t>(channels));
    u32(static_cast<uint32_t>(rate));
    u32(static_cast<uint32_t>(rate * channels * 2));
    u16(static_cast<uint32_t>(channels * 2));
    u16(16);
    out += "data";
    u32(data_bytes);
    for (float v : values) {
        long s = std::lround(v * 32768.0f);
        if (s > 32767) s = 32767;
        if (s < -32768) s = -32768;
        u16(static_cast<uint32_t>(static_cast<int16_t>(s)) & 0xffff);
    }
    return out;
}

// A constant level (exact in 16 bits for multiples of 1/32768).
inline std::vector<float> dc(int frames, float level, int channels = 1) {
    return std::vector<float>(static_cast<size_t>(frames * channels), level);
}

inline std::vector<float> sine(int rate, int frames, double hz, float amplitude) {
    std::vector<float> v(static_cast<size_t>(frames));
    for (int i = 0; i < frames; ++i) v[i] = amplitude * static_cast<float>(std::sin(2.0 * M_PI * hz * i / rate));
    return v;
}

// One side (0 left, 1 right) of interleaved stereo frames [from, to).
inline std::vector<float> side(const std::vector<float>& stereo, int which, size_t from = 0, size_t to = SIZE_MAX) {
    std::vector<float> out;
    for (size_t f = from; f < stereo.size() / 2 && f < to; ++f) out.push_back(stereo[2 * f + which]);
    return out;
}

inline double rms(const std::vector<float>& v) {
    if (v.empty()) return 0.0;
    double sum = 0.0;
    for (float x : v) sum += static_cast<double>(x) * x;
    return std::sqrt(sum / v.size());
}

// Sign changes from negative to non-negative (one per cycle of a tone).
inline int rising_crossings(const std::vector<float>& v) {
    int n = 0;
    for (size_t i = 1; i < v.size(); ++i)
        if (v[i - 1] < 0.0f && v[i] >= 0.0f) ++n;
    return n;
}

}  // namespace me::test
