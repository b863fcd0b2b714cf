#include "platform/audio_mixer.h"

#include <cmath>
#include <cstring>

namespace me::audio {

namespace {

enum : int64_t { STREAM_BUFFER_FRAMES = 4096 };

// Makes sure frames idx and idx + 1 of a stream are buffered where the
// source still has them. Returns the number of frames known to exist past
// the buffer start (the stream length once the source is done).
void fill_stream(Voice& v, int64_t idx) {
    const int ch = v.stream->channels();
    if (v.buffer.size() < static_cast<size_t>(STREAM_BUFFER_FRAMES * ch))
        v.buffer.assign(static_cast<size_t>(STREAM_BUFFER_FRAMES * ch), 0.0f);
    while (!v.source_done && idx + 1 >= v.buffer_start + v.buffer_frames) {
        // Keep the frames from idx on, then read after them.
        int64_t keep_from = idx - v.buffer_start;
        if (keep_from < 0) keep_from = 0;
        if (keep_from > v.buffer_frames) keep_from = v.buffer_frames;
        const int64_t kept = v.buffer_frames - keep_from;
        if (kept > 0 && keep_from > 0)
            std::memmove(v.buffer.data(), v.buffer.data() + keep_from * ch, static_cast<size_t>(kept * ch) * sizeof(float));
        v.buffer_start += keep_from;
        v.buffer_frames = kept;
        const int64_t room = STREAM_BUFFER_FRAMES - kept;
        if (room <= 0) break;
        const int64_t got = v.stream->read(v.buffer.data() + kept * ch, room);
        if (got <= 0) {
            v.source_done = true;
            break;
        }
        v.buffer_frames += got;
        // Whole frames skipped by a high step: drop what lies before idx.
        if (idx >= v.buffer_start + v.buffer_frames) continue;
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

void mix_voice(Voice& v, float* out, int frames) {
    const double step = v.frequency > 0.0f ? static_cast<double>(v.frequency) / MIX_RATE : 0.0;
    const float gl = pan_left_gain(v.pan);
    const float gr = pan_right_gain(v.pan);
    for (int f = 0; f < frames; ++f) {
        if (v.slide_frames > 0) {
            v.volume += (v.slide_target - v.volume) / static_cast<float>(v.slide_frames);
            if (--v.slide_frames == 0) v.volume = v.slide_target;
        }
        int64_t idx = static_cast<int64_t>(v.position);
        if (v.stream) fill_stream(v, idx);
        float al = 0.0f, ar = 0.0f;
        if (!read_frame(v, idx, &al, &ar)) {
            const int64_t length = known_length(v);
            if (length >= 0 && wrap(v, length)) {
                idx = static_cast<int64_t>(v.position);
                if (v.stream) fill_stream(v, idx);
                if (read_frame(v, idx, &al, &ar)) goto have_frame;
            }
            v.playing = false;
            v.ended = true;
            return;
        }
    have_frame:
        const double frac = v.position - static_cast<double>(idx);
        float bl = al, br = ar;
        if (frac > 0.0 && !read_frame(v, idx + 1, &bl, &br)) {
            if (v.loop && v.sample && !read_frame(v, 0, &bl, &br)) bl = al, br = ar;
        }
        const float t = static_cast<float>(frac);
        const float sl = al + (bl - al) * t;
        const float sr = ar + (br - ar) * t;
        out[2 * f] += sl * v.volume * gl;
        out[2 * f + 1] += sr * v.volume * gr;
        v.position += step;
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
    std::memset(out, 0, static_cast<size_t>(frames) * MIX_CHANNELS * sizeof(float));
    for (int i = 0; i < voice_count; ++i) {
        Voice* v = voices[i];
        if (!v || !v->playing) continue;
        if (!v->sample && !v->stream) continue;
        mix_voice(*v, out, frames);
    }
}

}  // namespace me::audio
