// The engine's audio layer: one stereo output device fed by the software
// mixer, samples decoded whole from memory, streams read from files as they
// play, and playback channels with their controls.
//
// Handles are 32-bit, 0 meaning failure; `error()` then gives the reason.
// A handle carries a generation count, so a call on a freed handle fails
// harmlessly and never reaches the object that later takes its slot.
//
// Every call is made from the main thread. The device's callback thread
// only mixes; it shares the voices with the calls under one lock.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/audio_mixer.h"

namespace me::audio {

// Error codes of the layer.
enum Error : int {
    OK = 0,
    ERROR_MEMORY = 1,       // out of memory or a size limit
    ERROR_FILE_OPEN = 2,    // the file could not be opened
    ERROR_DRIVER = 3,       // the output device could not be opened
    ERROR_HANDLE = 5,       // not a live handle
    ERROR_FORMAT = 6,       // data that does not decode
    ERROR_NOT_INIT = 8,     // no device open
    ERROR_ALREADY = 14,     // the layer is open already
    ERROR_NO_CHANNEL = 18,  // no free playback of a sample (all in use)
    ERROR_ILLEGAL = 20,     // a parameter out of range
    ERROR_DEVICE = 23,      // no such device
    ERROR_TOO_SOON = 40,    // the sample's minimum gap has not passed yet
    ERROR_TOO_LONG = 41,    // a sample above the decoded-size limit
};

enum Flags : uint32_t {
    SAMPLE_LOOP = 4,         // channel flag: loop at the end
    STREAM_AUTOFREE = 0x40000,  // stream flag: freed when it ends or stops
};
enum Attribute : int { ATTRIB_FREQ = 1, ATTRIB_VOL = 2, ATTRIB_PAN = 3 };
enum Activity : int { STOPPED = 0, PLAYING = 1 };

// The most values (frames x channels) a sample may decode to: 16M floats,
// three minutes of 44.1 kHz stereo.
constexpr int64_t k_max_sample_values = int64_t(16) << 20;

struct SampleInfo {
    int default_frequency = 0;  // the data's own rate
    int length_frames = 0;
    int channels = 0;
    int max_playbacks = 0;
    uint32_t min_gap_ms = 0;
};

struct DeviceFigures {
    int buffer_ms = 0;         // playback buffer length
    int update_period_ms = 0;  // how often the mixer runs
    int threads = 0;           // mixing threads
    int min_buffer_ms = -1;    // shortest workable buffer; -1 unknown
};

class AudioLayer {
public:
    AudioLayer();
    ~AudioLayer();
    AudioLayer(const AudioLayer&) = delete;
    AudioLayer& operator=(const AudioLayer&) = delete;

    // Devices: 0 is "No sound", 1 to n the output devices of the system.
    // False when device i does not exist. Starts the audio subsystem.
    bool device_name(int index, std::string* name);

    // Opens device -1 (the system default) or 1 to n at 22050 Hz stereo;
    // the output converts to the device's own format and rate.
    bool init(int device);
    // Opens without a device: output is pulled with render().
    bool init_offline();
    void free();
    bool is_open() const { return open_; }
    DeviceFigures figures() const { return figures_; }

    // The decoded-size limit of samples (values = frames x channels).
    int64_t max_sample_values = k_max_sample_values;

    // The error of the last failed call.
    int error() const { return error_; }

    // Samples.
    uint32_t sample_load(const void* data, size_t length, int max_playbacks);
    bool sample_get_info(uint32_t sample, SampleInfo* info);
    bool sample_set_info(uint32_t sample, const SampleInfo& info);
    // A new playback channel of the sample; 0 with ERROR_NO_CHANNEL when all
    // its playbacks are live, ERROR_TOO_SOON within its minimum gap.
    uint32_t sample_get_channel(uint32_t sample);
    bool sample_free(uint32_t sample);

    // Streams from a file (UTF-8 path).
    uint32_t stream_create_file(const char* path, uint32_t flags);
    bool stream_free(uint32_t stream);

    // Channels (sample playbacks and streams).
    // Sets the flags in `mask` to those of `flags`; returns the flags after,
    // or -1 on failure.
    int64_t channel_flags(uint32_t channel, uint32_t flags, uint32_t mask);
    bool channel_set_attribute(uint32_t channel, int attribute, float value);
    bool channel_get_attribute(uint32_t channel, int attribute, float* value);
    // Slides the attribute (volume only) to `value` over `ms` milliseconds.
    bool channel_slide_attribute(uint32_t channel, int attribute, float value, uint32_t ms);
    bool channel_play(uint32_t channel, bool restart);
    int channel_is_active(uint32_t channel);
    bool channel_is_sliding(uint32_t channel, int attribute);
    // Stops the channel; a sample playback and an autofree stream are freed.
    bool channel_stop(uint32_t channel);

    // Mixes `frames` stereo frames into `out` (2 x frames floats), as the
    // device does on its own thread. For layers opened offline.
    void render(float* out, int frames);
    // Milliseconds of output mixed so far (the layer's clock).
    uint32_t clock_ms() const;

private:
    struct SampleSlot {
        uint32_t generation = 1;
        bool used = false;
        std::shared_ptr<const SampleData> data;
        int max_playbacks = 0;
        uint32_t min_gap_ms = 0;
        bool has_played = false;
        uint64_t last_play_frame = 0;
    };
    struct VoiceSlot {
        uint32_t generation = 1;
        bool used = false;
        bool is_stream = false;
        bool autofree = false;
        int sample = -1;  // slot of the sample a playback belongs to
        Voice voice;
    };

    bool fail(int code);
    bool succeed();
    SampleSlot* find_sample(uint32_t handle);
    VoiceSlot* find_voice(uint32_t handle);
    uint32_t alloc_voice();
    void release_voice(VoiceSlot& slot);
    void reset_sample(SampleSlot& slot);
    void reap_ended();
    void mix_locked(float* out, int frames);
    static void device_callback(void* user, uint8_t* stream, int length);
    bool start_subsystem();

    mutable std::mutex lock_;
    std::vector<SampleSlot> samples_;
    std::vector<VoiceSlot> voices_;
    std::vector<Voice*> mix_list_;
    uint64_t frames_mixed_ = 0;
    bool open_ = false;
    bool subsystem_ = false;
    uint32_t device_ = 0;
    DeviceFigures figures_;
    int error_ = OK;
};

}  // namespace me::audio
