// The software mixer: voices read from in-memory samples or from streamed
// sources, resampled to the output rate with linear interpolation, scaled by
// volume and pan and summed into interleaved stereo floats.
//
// Mixing is a plain function of the voices; it touches nothing else, so it
// runs the same on the device's callback thread and in tests.
#pragma once
#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

namespace me::audio {

constexpr int k_mix_rate = 22050;
constexpr int k_mix_channels = 2;

// Gain laws. Volume is linear in amplitude. Pan p in [-1, 1] is a balance:
// the left gain is min(1, 1 - p), the right gain min(1, 1 + p), so the
// centre plays both sides at full level and p = 1 silences the left.
inline float pan_left_gain(float pan) { return std::min(1.0f, 1.0f - pan); }
inline float pan_right_gain(float pan) { return std::min(1.0f, 1.0f + pan); }

// Decoded sample data: `channels` (1 or 2) interleaved floats per frame.
struct SampleData {
    int rate = k_mix_rate;
    int channels = 1;
    std::vector<float> values;
    int64_t frame_count() const { return channels > 0 ? static_cast<int64_t>(values.size()) / channels : 0; }
};

// A source of frames read as the voice plays (a file stream).
class FrameSource {
public:
    virtual ~FrameSource() = default;
    virtual int channels() const = 0;  // 1 or 2
    virtual int rate() const = 0;
    // Reads up to `frames` frames of interleaved floats; fewer at the end.
    virtual int64_t read(float* out, int64_t frames) = 0;
    // Back to the first frame; false when the source cannot seek.
    virtual bool rewind() = 0;
};

struct Voice {
    std::shared_ptr<const SampleData> sample;  // either this
    std::unique_ptr<FrameSource> stream;       // or this
    bool playing = false;
    bool ended = false;  // reached the end without looping, or stopped
    bool loop = false;
    double position = 0.0;  // in source frames
    float frequency = k_mix_rate;  // source frames per second
    float volume = 1.0f;
    float pan = 0.0f;
    // Volume slide: `slide_frames` output frames left to reach the target.
    int64_t slide_frames = 0;
    float slide_target = 0.0f;

    // Streams keep a window of decoded frames: frames [buffer_start,
    // buffer_start + buffer_frames) of the source are in `buffer`.
    std::vector<float> buffer;
    int64_t buffer_start = 0;
    int64_t buffer_frames = 0;
    bool source_done = false;

    bool sliding() const { return slide_frames > 0; }
    // Starts a linear volume slide that reaches `target` after `frames`
    // output frames (at once for 0).
    void start_slide(float target, int64_t frames);
    // Back to the first frame.
    void restart();
};

// Mixes `frames` stereo frames from the playing voices into `out`
// (2 x frames floats, overwritten). Voices advance; a voice that reaches its
// end without looping stops with `ended` set.
void mix(Voice* const* voices, int voice_count, float* out, int frames);

}  // namespace me::audio
