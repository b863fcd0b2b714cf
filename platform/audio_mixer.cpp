#include "platform/audio_mixer.h"

#include <cmath>
#include <cstring>

namespace me::audio {

namespace {

constexpr int64_t k_stream_buffer_frames = 4096;

// Makes sure frames idx and idx + 1 of a stream are buffered, as far as the
// source has them: the frames from idx on stay, more are read after them.
void fill_stream(Voice& v, int64_t idx) {
    const int ch = v.stream->channels();
    if (v.buffer.size() < static_cast<size_t>(k_stream_buffer_frames * ch))
        v.buffer.assign(static_cast<size_t>(k_stream_buffer_frames * ch), 0.0f);
    while (!v.source_done && idx + 1 >= v.buffer_start + v.buffer_frames) {
        int64_t keep_from = idx - v.buffer_start;
        if (keep_from < 0) keep_from = 0;
        if (keep_from > v.buffer_frames) keep_from = v.buffer_frames;
        const int64_t kept = v.buffer_frames - keep_from;
        if (kept > 0 && keep_from > 0)
            std::memmove(v.buffer.data(), v.buffer.data() + keep_from * ch, static_cast<size_t>(kept * ch) * sizeof(float));
        v.buffer_start += keep_from;
        v.buffer_frames = kept;
        const int64_t room = k_stream_buffer_frames - kept;
        if (room <= 0) break;
        const int64_t got = v.stream->read(v.buffer.data() + kept * ch, room);
        if (got <= 0) {
            v.source_done = true;
            break;
        }
        // When a high step skipped past the whole read, the next round drops
        // it and reads on.
        v.buffer_frames += got;
    }
}

// Frame `idx` of the voice's source as left/right; false past the end.
bool read_frame(Voice& v, int64_t idx, float* l, float* r) {
    if (v.sample) {
        const SampleData& s = *v.sample;
        if (idx < 0 || idx >= s.frame_count()) return false;
        const float* p = s.values.data() + idx * s.channels;
        *l = p[0];
        *r = s.channels > 1 ? p[1] : p[0];
        return true;
    }
    if (idx < v.buffer_start || idx >= v.buffer_start + v.buffer_frames) return false;
    const int ch = v.stream->channels();
    const float* p = v.buffer.data() + (idx - v.buffer_start) * ch;
    *l = p[0];
    *r = ch > 1 ? p[1] : p[0];
    return true;
}

// Length of the source in frames, or -1 while a stream is not done.
int64_t known_length(const Voice& v) {
    if (v.sample) return v.sample->frame_count();
    return v.source_done ? v.buffer_start + v.buffer_frames : -1;
}

// Wraps a looping voice that ran past its end; false when it cannot loop.
bool wrap(Voice& v, int64_t length) {
    if (!v.loop || length <= 0) return false;
    if (v.stream) {
        if (!v.stream->rewind()) return false;
        v.buffer_start = 0;
        v.buffer_frames = 0;
        v.source_done = false;
    }
    v.position = std::fmod(v.position, static_cast<double>(length));
    return true;
}

// The frames of the source that lie in memory now: a sample's whole data,
// or a stream's buffer.
struct Span {
    const float* data;
    int channels;
    int64_t start;
    int64_t frames;
};

Span span_of(const Voice& v) {
    if (v.sample) return {v.sample->values.data(), v.sample->channels, 0, v.sample->frame_count()};
    return {v.buffer.data(), v.stream->channels(), v.buffer_start, v.buffer_frames};
}

// Mixes n frames that all interpolate inside the span (frame idx + 1 in it).
// The position runs in 32.32 fixed point from the first frame's index.
template <int k_channels, bool k_sliding>
void mix_run(Voice& v, const Span& s, float* out, int n, double step, float gl, float gr, float dv) {
    const int64_t first = static_cast<int64_t>(v.position);
    const double scale = 4294967296.0;
    uint64_t acc = static_cast<uint64_t>((v.position - static_cast<double>(first)) * scale);
    const uint64_t inc = static_cast<uint64_t>(step * scale + 0.5);
    const float* base = s.data + (first - s.start) * k_channels;
    float volume = v.volume;
    float lg = volume * gl, rg = volume * gr;
    for (int k = 0; k < n; ++k) {
        const float* p = base + static_cast<int64_t>(acc >> 32) * k_channels;
        const float t = static_cast<float>(static_cast<uint32_t>(acc)) * (1.0f / 4294967296.0f);
        const float l = p[0] + (p[k_channels] - p[0]) * t;
        const float r = k_channels == 2 ? p[1] + (p[k_channels + 1] - p[1]) * t : l;
        if (k_sliding) {
            volume += dv;
            lg = volume * gl;
            rg = volume * gr;
        }
        out[2 * k] += l * lg;
        out[2 * k + 1] += r * rg;
        acc += inc;
    }
    v.position = static_cast<double>(first) + static_cast<double>(acc) / scale;
    v.volume = volume;
}

// One frame with every boundary case: end of data, loop, stream refill.
// False when the voice ended.
bool mix_one(Voice& v, float* out, double step, float gl, float gr) {
    if (v.slide_frames > 0) {
        v.volume += (v.slide_target - v.volume) / static_cast<float>(v.slide_frames);
        if (--v.slide_frames == 0) v.volume = v.slide_target;
    }
    int64_t idx = static_cast<int64_t>(v.position);
    if (v.stream) fill_stream(v, idx);
    float al = 0.0f, ar = 0.0f;
    if (!read_frame(v, idx, &al, &ar)) {
        const int64_t length = known_length(v);
        bool have = false;
        if (length >= 0 && wrap(v, length)) {
            idx = static_cast<int64_t>(v.position);
            if (v.stream) fill_stream(v, idx);
            have = read_frame(v, idx, &al, &ar);
        }
        if (!have) {
            v.playing = false;
            v.ended = true;
            return false;
        }
    }
    const double frac = v.position - static_cast<double>(idx);
    float bl = al, br = ar;
    if (frac > 0.0 && !read_frame(v, idx + 1, &bl, &br)) {
        if (!(v.loop && v.sample && read_frame(v, 0, &bl, &br))) bl = al, br = ar;
    }
    const float t = static_cast<float>(frac);
    out[0] += (al + (bl - al) * t) * v.volume * gl;
    out[1] += (ar + (br - ar) * t) * v.volume * gr;
    v.position += step;
    return true;
}

void mix_voice(Voice& v, float* out, int frames) {
    const double step = v.frequency > 0.0f ? static_cast<double>(v.frequency) / k_mix_rate : 0.0;
    const float gl = pan_left_gain(v.pan);
    const float gr = pan_right_gain(v.pan);
    int f = 0;
    while (f < frames) {
        // As many frames as stay inside the data in memory go in one run.
        if (step > 0.0) {
            if (v.stream) fill_stream(v, static_cast<int64_t>(v.position));
            const Span s = span_of(v);
            const double limit = static_cast<double>(s.start + s.frames - 1);
            int64_t n = v.position < limit ? static_cast<int64_t>((limit - v.position) / step) : 0;
            if (n > frames - f) n = frames - f;
            // The last frame of a slide lands exactly on its target (one at a time).
            if (v.slide_frames > 0 && n > v.slide_frames - 1) n = v.slide_frames - 1;
            if (n > 0 && v.position >= static_cast<double>(s.start)) {
                float dv = 0.0f;
                if (v.slide_frames > 0) dv = (v.slide_target - v.volume) / static_cast<float>(v.slide_frames);
                const int m = static_cast<int>(n);
                if (s.channels == 2) {
                    if (dv != 0.0f) mix_run<2, true>(v, s, out + 2 * f, m, step, gl, gr, dv);
                    else mix_run<2, false>(v, s, out + 2 * f, m, step, gl, gr, dv);
                } else {
                    if (dv != 0.0f) mix_run<1, true>(v, s, out + 2 * f, m, step, gl, gr, dv);
                    else mix_run<1, false>(v, s, out + 2 * f, m, step, gl, gr, dv);
                }
                if (v.slide_frames > 0) v.slide_frames -= n;
                f += static_cast<int>(n);
                continue;
            }
        }
        if (!mix_one(v, out + 2 * f, step, gl, gr)) return;
        ++f;
    }
}

}  // namespace

void Voice::start_slide(float target, int64_t frames) {
    slide_target = target;
    if (frames <= 0) {
        volume = target;
        slide_frames = 0;
    } else {
        slide_frames = frames;
    }
}

void Voice::restart() {
    position = 0.0;
    ended = false;
    if (stream && (buffer_start != 0 || source_done)) {
        if (stream->rewind()) {
            buffer_start = 0;
            buffer_frames = 0;
            source_done = false;
        }
    }
}

void mix(Voice* const* voices, int voice_count, float* out, int frames) {
    std::memset(out, 0, static_cast<size_t>(frames) * k_mix_channels * sizeof(float));
    for (int i = 0; i < voice_count; ++i) {
        Voice* v = voices[i];
        if (!v || !v->playing) continue;
        if (!v->sample && !v->stream) continue;
        mix_voice(*v, out, frames);
    }
}

}  // namespace me::audio
