/*
 * Implements the audio layer: it opens an SDL output device or an offline mode, decodes samples
 * whole from memory or streams files through libsndfile, and hands the resulting voices to the
 * mixer. Samples and voices live in slot vectors addressed by handles that pack a generation and
 * an index; find_sample and find_voice accept a handle only while both match. The slots are shared
 * with the device callback under lock_, and each mix builds the list of playing voices, mixes
 * them, advances the frame clock and reaps ended voices. init or init_offline must succeed before
 * samples or streams are created, and free closes the device before releasing any slot.
 */
#include "platform/audio.h"

#include <SDL.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>

#include "core/file_open.h"
#include "core/log.h"
#include "core/string.h"
#include "platform/vorbis_headers.h"

namespace me::audio {

namespace {

// Handle layout: bit 31 marks a channel (clear for a sample), bits 12-30
// the slot's generation, bits 0-11 the slot index + 1.
constexpr uint32_t k_channel_bit = 0x80000000u;
constexpr uint32_t k_index_bits = 12;
constexpr uint32_t k_index_mask = (1u << k_index_bits) - 1;
// Nineteen generation bits fill bits 12-30, so the generation never reaches the channel bit.
constexpr uint32_t k_generation_mask = 0x7ffffu;
// 4095 slots at most: index + 1 then tops out at 4095, which fits in 12 bits and is never 0.
constexpr uint32_t k_max_slots = k_index_mask;  // index + 1 must fit
constexpr uint32_t k_max_voices = 512;
// At 22050 Hz this is 512 * 1000 / 22050 = 23 ms after integer division, the figure init_offline
// reports.
constexpr uint32_t k_device_buffer_frames = 512;
constexpr uint32_t k_decode_chunk_frames = 16384;

// Example: a channel with generation 5 in slot 0 gives 0x80000000 | (5 << 12) | 1 = 0x80005001.
uint32_t make_handle(bool channel, uint32_t generation, size_t index) {
    return (channel ? k_channel_bit : 0u) | ((generation & k_generation_mask) << k_index_bits) |
           static_cast<uint32_t>(index + 1);
}

// Generations come from one process-wide count, so a handle of a closed
// layer (or of another layer) does not match a slot of a newer one.
uint32_t fresh_generation() {
    static std::atomic<uint32_t> counter{0};
    uint32_t g = 0;
    while (g == 0) g = (counter.fetch_add(1, std::memory_order_relaxed) + 1) & k_generation_mask;
    return g;
}

// Bytes for the decoder, read through libsndfile's virtual I/O: a block of
// memory or a file, read at an offset.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual sf_count_t size() const = 0;
    // Up to n bytes at `offset`; how many were read (0 at the end).
    virtual size_t read_at(uint64_t offset, void* buffer, size_t n) = 0;
    // Cursor that the seek, read and tell callbacks share; open_decoder resets it before
    // libsndfile starts.
    sf_count_t position = 0;
};

class MemoryBytes : public ByteSource {
public:
    MemoryBytes(const void* data, size_t size) : data_(static_cast<const unsigned char*>(data)), size_(size) {}
    sf_count_t size() const override { return static_cast<sf_count_t>(size_); }
    size_t read_at(uint64_t offset, void* buffer, size_t n) override {
        if (offset >= size_) return 0;
        // Copies only what remains past `offset`, so a read near the end comes back short rather
        // than overrunning.
        const size_t got = n < size_ - offset ? n : static_cast<size_t>(size_ - offset);
        std::memcpy(buffer, data_ + offset, got);
        return got;
    }

private:
    const unsigned char* data_;
    size_t size_;
};

// A file opened by the file layer; the descriptor is closed with it.
class FileBytes : public ByteSource {
public:
    FileBytes(int fd, sf_count_t size) : fd_(fd), size_(size) {}
    ~FileBytes() override { ::close(fd_); }
    FileBytes(const FileBytes&) = delete;
    FileBytes& operator=(const FileBytes&) = delete;
    sf_count_t size() const override { return size_; }
    size_t read_at(uint64_t offset, void* buffer, size_t n) override {
        size_t done = 0;
        while (done < n) {
            // pread leaves the descriptor's own offset alone; interrupted calls are retried, and a
            // short read loops for the rest until end of file or an error, which returns what was
            // read so far.
            const ssize_t got = ::pread(fd_, static_cast<char*>(buffer) + done, n - done, static_cast<off_t>(offset + done));
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) break;
            done += static_cast<size_t>(got);
        }
        return done;
    }

private:
    int fd_;
    sf_count_t size_;
};

sf_count_t source_length(void* user) { return static_cast<ByteSource*>(user)->size(); }

// Example with size 100: SEEK_END with -10 gives 90; SEEK_CUR with +5 from 98 fails the check
// because 98 > 100 - 5, so seeks past the end return -1 and leave the cursor unchanged.
sf_count_t source_seek(sf_count_t offset, int whence, void* user) {
    ByteSource* s = static_cast<ByteSource*>(user);
    const sf_count_t size = s->size();
    sf_count_t base = whence == SEEK_CUR ? s->position : whence == SEEK_END ? size : 0;
    if ((offset > 0 && base > size - offset) || base + offset < 0) return -1;
    s->position = base + offset;
    if (s->position > size) s->position = size;
    return s->position;
}

sf_count_t source_read(void* ptr, sf_count_t count, void* user) {
    ByteSource* s = static_cast<ByteSource*>(user);
    // A read at or past the end returns 0, which libsndfile takes as end of data.
    if (count <= 0 || s->position >= s->size()) return 0;
    const size_t got = s->read_at(static_cast<uint64_t>(s->position), ptr, static_cast<size_t>(count));
    s->position += static_cast<sf_count_t>(got);
    return static_cast<sf_count_t>(got);
}

// Sources are read-only: every write reports 0 bytes.
sf_count_t source_write(const void*, sf_count_t, void*) { return 0; }
sf_count_t source_tell(void* user) { return static_cast<ByteSource*>(user)->position; }

// The decoder over `source` (which must outlive it), or null. An Ogg Vorbis
// stream whose headers can't be read whole is refused here: libsndfile
// would lose memory refusing it (see platform/vorbis_headers.h).
SNDFILE* open_decoder(ByteSource& source, SF_INFO* info) {
    // The header check reads through the source directly at offsets, without touching `position`.
    const ReadAt read_at = [&source](uint64_t offset, void* buffer, size_t n) {
        return source.read_at(offset, buffer, n);
    };
    if (vorbis_headers_broken(read_at, static_cast<uint64_t>(source.size()))) return nullptr;
    // The decoder then starts from byte 0 whatever the cursor held.
    source.position = 0;
    SF_VIRTUAL_IO io{source_length, source_seek, source_read, source_write, source_tell};
    return sf_open_virtual(&io, SFM_READ, info, &source);
}

bool format_supported(const SF_INFO& info) {
    // Mono or stereo only, at a positive rate up to 384000 Hz; anything else is refused as a
    // format error.
    return (info.channels == 1 || info.channels == 2) && info.samplerate > 0 && info.samplerate <= 384000;
}

void log_too_long(int64_t limit) {
    String text("Sound sample refused: it decodes to more than %1 values.");
    text.arg_int(limit);
    log_error(text);
}

// A file streamed through libsndfile as it plays.
class FileSource : public FrameSource {
public:
    FileSource(std::unique_ptr<FileBytes> bytes, SNDFILE* file, const SF_INFO& info)
        : bytes_(std::move(bytes)), file_(file), info_(info) {}
    // The destructor body closes the decoder before the bytes_ member is destroyed, so the
    // descriptor is closed only after libsndfile is done with it.
    ~FileSource() override { sf_close(file_); }
    int channels() const override { return info_.channels; }
    int rate() const override { return info_.samplerate; }
    int64_t read(float* out, int64_t frames) override {
        const sf_count_t got = sf_readf_float(file_, out, frames);
        // A damaged file never puts NaN or infinity into the mix.
        for (sf_count_t i = 0; i < got * info_.channels; ++i)
            if (!std::isfinite(out[i])) out[i] = 0.0f;
        return got;
    }
    // An unseekable file cannot loop or restart: rewind reports false and the mixer then ends the
    // voice.
    bool rewind() override { return info_.seekable && sf_seek(file_, 0, SEEK_SET) == 0; }

private:
    std::unique_ptr<FileBytes> bytes_;  // read by file_, closed after it
    SNDFILE* file_;
    SF_INFO info_;
};

// A NaN value compares false both ways and comes back unchanged, which is why the attribute
// setters refuse NaN before clamping.
float clamp(float v, float lo, float hi) { return v < lo ? lo : v > hi ? hi : v; }

}  // namespace

AudioLayer::AudioLayer() = default;

// The layer is freed before the subsystem stops, so the device is closed first.
AudioLayer::~AudioLayer() {
    free();
    if (subsystem_) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        subsystem_ = false;
    }
}

// Callers write `return fail(code), 0;` to record the reason and return a null handle in one
// statement.
bool AudioLayer::fail(int code) {
    error_ = code;
    return false;
}

bool AudioLayer::succeed() {
    error_ = OK;
    return true;
}

bool AudioLayer::start_subsystem() {
    // Idempotent: init and device_name may both call it, and only the first call starts SDL audio.
    if (subsystem_) return true;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
    subsystem_ = true;
    return true;
}

// Index 0 is the fixed "No sound" entry; index n maps to SDL's device n - 1, so the valid range is
// 0 to the device count.
bool AudioLayer::device_name(int index, std::string* name) {
    if (index == 0) {
        *name = "No sound";
        return true;
    }
    if (index < 0 || !start_subsystem()) return false;
    const int count = SDL_GetNumAudioDevices(0);
    if (index > count) return false;
    const char* text = SDL_GetAudioDeviceName(index - 1, 0);
    *name = text ? text : "";
    return true;
}

bool AudioLayer::init_offline() {
    if (open_) return fail(ERROR_ALREADY);
    // Default figures keep min_buffer_ms at -1 (unknown); no mixing thread runs, since output is
    // pulled through render().
    figures_ = DeviceFigures{};
    figures_.buffer_ms = k_device_buffer_frames * 1000 / k_mix_rate;
    figures_.update_period_ms = figures_.buffer_ms;
    figures_.threads = 0;
    frames_mixed_ = 0;
    open_ = true;
    return succeed();
}

bool AudioLayer::init(int device) {
    if (open_) return fail(ERROR_ALREADY);
    // Device 0 means no sound and takes the offline path; -1 leaves name null so SDL opens its
    // default device.
    if (device == 0) return init_offline();
    if (device < -1) return fail(ERROR_DEVICE);
    if (!start_subsystem()) return fail(ERROR_DRIVER);
    const char* name = nullptr;
    if (device >= 1) {
        if (device > SDL_GetNumAudioDevices(0)) return fail(ERROR_DEVICE);
        name = SDL_GetAudioDeviceName(device - 1, 0);
    }
    SDL_AudioSpec want{};
    SDL_AudioSpec have{};
    want.freq = k_mix_rate;
    want.format = AUDIO_F32SYS;
    want.channels = k_mix_channels;
    want.samples = k_device_buffer_frames;
    want.callback = &AudioLayer::device_callback;
    want.userdata = this;
    // No allowed changes: SDL converts our 22050 Hz float stereo to
    // whatever the device takes.
    const SDL_AudioDeviceID id = SDL_OpenAudioDevice(name, 0, &want, &have, 0);
    if (id == 0) return fail(ERROR_DRIVER);
    // Figures come from the buffer SDL granted, which may differ from the 512 frames asked for.
    figures_.buffer_ms = static_cast<int>(have.samples) * 1000 / k_mix_rate;
    figures_.update_period_ms = figures_.buffer_ms;
    figures_.threads = 1;
    figures_.min_buffer_ms = figures_.buffer_ms;
    {
        std::lock_guard<std::mutex> hold(lock_);
        frames_mixed_ = 0;
    }
    device_ = id;
    open_ = true;
    // Unpausing starts the callback thread, so open_ and device_ are set before the first mix can
    // run.
    SDL_PauseAudioDevice(id, 0);
    return succeed();
}

void AudioLayer::free() {
    // The callback stops before any voice memory goes.
    if (device_ != 0) {
        // Closing the device waits out the callback, so no voice is being mixed while the slots
        // below are released.
        SDL_CloseAudioDevice(device_);
        device_ = 0;
    }
    std::lock_guard<std::mutex> hold(lock_);
    for (VoiceSlot& v : voices_)
        if (v.used) release_voice(v);
    for (SampleSlot& s : samples_)
        if (s.used) reset_sample(s);
    open_ = false;
}

void AudioLayer::device_callback(void* user, uint8_t* stream, int length) {
    AudioLayer* self = static_cast<AudioLayer*>(user);
    // Bytes to frames: for stereo floats, 4096 bytes / (2 * 4) = 512 frames.
    const int frames = length / static_cast<int>(k_mix_channels * sizeof(float));
    std::lock_guard<std::mutex> hold(self->lock_);
    self->mix_locked(reinterpret_cast<float*>(stream), frames);
}

void AudioLayer::render(float* out, int frames) {
    if (frames <= 0) return;
    std::lock_guard<std::mutex> hold(lock_);
    mix_locked(out, frames);
}

uint32_t AudioLayer::clock_ms() const {
    std::lock_guard<std::mutex> hold(lock_);
    // Example: 44100 frames mixed at 22050 Hz read as 2000 ms; the 32-bit result wraps after about
    // 49 days of output.
    return static_cast<uint32_t>(frames_mixed_ * 1000 / k_mix_rate);
}

void AudioLayer::mix_locked(float* out, int frames) {
    // mix_list_ is rebuilt on every call, so pointers into voices_ never outlive a mix even though
    // voices_ may grow between calls.
    mix_list_.clear();
    for (VoiceSlot& v : voices_)
        if (v.used && v.voice.playing) mix_list_.push_back(&v.voice);
    mix(mix_list_.data(), static_cast<int>(mix_list_.size()), out, frames);
    frames_mixed_ += static_cast<uint64_t>(frames);
    // Reaping runs after the clock advances, so a voice that ended in this buffer is released
    // before the next one.
    reap_ended();
}

void AudioLayer::reap_ended() {
    for (VoiceSlot& v : voices_) {
        if (!v.used || !v.voice.ended) continue;
        // Ended sample playbacks and autofree streams are released; a plain stream keeps its slot
        // so its handle still works for restart or stream_free.
        if (!v.is_stream || v.autofree) release_voice(v);
    }
}

void AudioLayer::reset_sample(SampleSlot& slot) {
    // A fresh generation makes every handle to the old sample fail in find_sample.
    slot = SampleSlot();
    slot.generation = fresh_generation();
}

void AudioLayer::release_voice(VoiceSlot& slot) {
    slot.used = false;
    slot.generation = fresh_generation();
    slot.is_stream = false;
    slot.autofree = false;
    slot.sample = -1;
    // Replacing the voice with a default one drops its share of the sample data and its stream
    // source.
    slot.voice = Voice{};
}

AudioLayer::SampleSlot* AudioLayer::find_sample(uint32_t handle) {
    // A zero index field wraps to 0xFFFFFFFF below and fails the size check, so malformed handles
    // are refused as well.
    if (handle == 0 || (handle & k_channel_bit)) return nullptr;
    const uint32_t index = (handle & k_index_mask) - 1;
    if (index >= samples_.size()) return nullptr;
    SampleSlot& s = samples_[index];
    if (!s.used || s.generation != ((handle >> k_index_bits) & k_generation_mask)) return nullptr;
    return &s;
}

AudioLayer::VoiceSlot* AudioLayer::find_voice(uint32_t handle) {
    // Handle 0 lacks the channel bit and is refused here, as are sample handles.
    if (!(handle & k_channel_bit)) return nullptr;
    const uint32_t index = (handle & k_index_mask) - 1;
    if (index >= voices_.size()) return nullptr;
    VoiceSlot& v = voices_[index];
    if (!v.used || v.generation != ((handle >> k_index_bits) & k_generation_mask)) return nullptr;
    return &v;
}

// A free voice slot (under the lock); 0 when all are taken.
uint32_t AudioLayer::alloc_voice() {
    // A reused slot keeps the generation that release_voice gave it; the slot is not marked used
    // here, so the caller must set `used` under the same lock.
    for (size_t i = 0; i < voices_.size(); ++i)
        if (!voices_[i].used) return make_handle(true, voices_[i].generation, i);
    if (voices_.size() >= k_max_voices) return 0;
    // emplace_back may move every VoiceSlot, so callers find the slot through the returned handle
    // rather than keep an earlier pointer.
    voices_.emplace_back();
    voices_.back().generation = fresh_generation();
    return make_handle(true, voices_.back().generation, voices_.size() - 1);
}

// Decoding happens outside the lock so the callback keeps mixing meanwhile; only the slot claim at
// the end takes lock_.
uint32_t AudioLayer::sample_load(const void* data, size_t length, int max_playbacks) {
    if (!open_) return fail(ERROR_NOT_INIT), 0;
    if (!data || length == 0 || max_playbacks < 1) return fail(ERROR_ILLEGAL), 0;
    MemoryBytes bytes(data, length);
    SF_INFO info{};
    SNDFILE* sf = open_decoder(bytes, &info);
    if (!sf) return fail(ERROR_FORMAT), 0;
    // Closes the decoder on every return below, success included, because the data is copied out
    // before returning.
    struct Closer {
        SNDFILE* f;
        ~Closer() { sf_close(f); }
    } closer{sf};
    if (!format_supported(info)) return fail(ERROR_FORMAT), 0;
    // The declared length is only a hint: never reserve more than the limit,
    // and stop reading once the limit is passed.
    if (info.frames > 0 && info.frames > max_sample_values / info.channels) {
        log_too_long(max_sample_values);
        return fail(ERROR_TOO_LONG), 0;
    }
    auto decoded = std::make_shared<SampleData>();
    decoded->rate = info.samplerate;
    decoded->channels = info.channels;
    if (info.frames > 0) decoded->values.reserve(static_cast<size_t>(info.frames * info.channels));
    std::vector<float> chunk(static_cast<size_t>(k_decode_chunk_frames) * info.channels);
    for (;;) {
        const sf_count_t got = sf_readf_float(sf, chunk.data(), k_decode_chunk_frames);
        if (got <= 0) break;
        // The running total is checked per chunk as well, since the declared frame count may be
        // missing or understated.
        if (static_cast<int64_t>(decoded->values.size()) + got * info.channels > max_sample_values) {
            log_too_long(max_sample_values);
            return fail(ERROR_TOO_LONG), 0;
        }
        decoded->values.insert(decoded->values.end(), chunk.begin(), chunk.begin() + got * info.channels);
    }
    // A stream that decodes to nothing is a format error, so every sample has at least one frame.
    if (decoded->values.empty()) return fail(ERROR_FORMAT), 0;
    for (float& x : decoded->values)
        if (!std::isfinite(x)) x = 0.0f;

    std::lock_guard<std::mutex> hold(lock_);
    size_t index = 0;
    while (index < samples_.size() && samples_[index].used) ++index;
    if (index == samples_.size()) {
        if (samples_.size() >= k_max_slots) return fail(ERROR_MEMORY), 0;
        samples_.emplace_back();
        samples_.back().generation = fresh_generation();
    }
    SampleSlot& slot = samples_[index];
    slot.used = true;
    slot.data = std::move(decoded);
    slot.max_playbacks = max_playbacks;
    slot.min_gap_ms = 0;
    slot.has_played = false;
    succeed();
    return make_handle(false, slot.generation, index);
}

bool AudioLayer::sample_get_info(uint32_t sample, SampleInfo* info) {
    std::lock_guard<std::mutex> hold(lock_);
    SampleSlot* s = find_sample(sample);
    if (!s) return fail(ERROR_HANDLE);
    info->default_frequency = s->data->rate;
    // The frame count is cast to int; the value limit keeps it within range at the default limit.
    info->length_frames = static_cast<int>(s->data->frame_count());
    info->channels = s->data->channels;
    info->max_playbacks = s->max_playbacks;
    info->min_gap_ms = s->min_gap_ms;
    return succeed();
}

bool AudioLayer::sample_set_info(uint32_t sample, const SampleInfo& info) {
    std::lock_guard<std::mutex> hold(lock_);
    SampleSlot* s = find_sample(sample);
    if (!s) return fail(ERROR_HANDLE);
    if (info.max_playbacks < 1) return fail(ERROR_ILLEGAL);
    s->max_playbacks = info.max_playbacks;
    s->min_gap_ms = info.min_gap_ms;
    return succeed();
}

uint32_t AudioLayer::sample_get_channel(uint32_t sample) {
    std::lock_guard<std::mutex> hold(lock_);
    SampleSlot* s = find_sample(sample);
    if (!s) return fail(ERROR_HANDLE), 0;
    const int index = static_cast<int>(s - samples_.data());
    // Gap check in frames, avoiding division: with a 100 ms gap at 22050 Hz the bound is 2205000,
    // and 2000 frames elapsed give 2000000, below it, so ERROR_TOO_SOON.
    if (s->min_gap_ms > 0 && s->has_played &&
        (frames_mixed_ - s->last_play_frame) * 1000 < static_cast<uint64_t>(s->min_gap_ms) * k_mix_rate)
        return fail(ERROR_TOO_SOON), 0;
    int live = 0;
    for (const VoiceSlot& v : voices_)
        if (v.used && v.sample == index) ++live;
    if (live >= s->max_playbacks) return fail(ERROR_NO_CHANNEL), 0;
    const uint32_t handle = alloc_voice();
    if (handle == 0) return fail(ERROR_NO_CHANNEL), 0;
    // The handle locates the slot because alloc_voice may have moved the vector.
    VoiceSlot& v = voices_[(handle & k_index_mask) - 1];
    v.used = true;
    v.sample = index;
    // The voice shares the decoded data; nothing here sets it playing, so channel_play has to
    // start it.
    v.voice.sample = s->data;
    v.voice.frequency = static_cast<float>(s->data->rate);
    s->has_played = true;
    // The gap is measured from when the channel was handed out, not from when it was played.
    s->last_play_frame = frames_mixed_;
    succeed();
    return handle;
}

bool AudioLayer::sample_free(uint32_t sample) {
    std::lock_guard<std::mutex> hold(lock_);
    SampleSlot* s = find_sample(sample);
    if (!s) return fail(ERROR_HANDLE);
    const int index = static_cast<int>(s - samples_.data());
    // Voices are released before the sample slot is reset, so no voice keeps an index that could
    // point to a later sample in this slot.
    for (VoiceSlot& v : voices_)
        if (v.used && v.sample == index) release_voice(v);
    reset_sample(*s);
    return succeed();
}

uint32_t AudioLayer::stream_create_file(const char* path, uint32_t flags) {
    if (!open_) return fail(ERROR_NOT_INIT), 0;
    if (!path) return fail(ERROR_FILE_OPEN), 0;
    // Through the file layer: only a regular file is streamed (reading a
    // named pipe would wait for a writer).
    String refusal;
    // A refusal message from the file layer is logged whether or not a descriptor came back.
    const int fd = open_file(String(path), FileAccess::READ, &refusal);
    if (!refusal.empty()) log_error(refusal);
    if (fd < 0) return fail(ERROR_FILE_OPEN), 0;
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        ::close(fd);
        return fail(ERROR_FILE_OPEN), 0;
    }
    // From here `bytes` owns the descriptor, so each early return closes it.
    auto bytes = std::make_unique<FileBytes>(fd, static_cast<sf_count_t>(st.st_size));
    SF_INFO info{};
    SNDFILE* sf = open_decoder(*bytes, &info);
    if (!sf) return fail(ERROR_FORMAT), 0;
    if (!format_supported(info)) {
        sf_close(sf);
        return fail(ERROR_FORMAT), 0;
    }
    auto source = std::make_unique<FileSource>(std::move(bytes), sf, info);
    std::lock_guard<std::mutex> hold(lock_);
    // If no voice slot is free, destroying `source` closes both decoder and file.
    const uint32_t handle = alloc_voice();
    if (handle == 0) return fail(ERROR_MEMORY), 0;
    VoiceSlot& v = voices_[(handle & k_index_mask) - 1];
    v.used = true;
    v.is_stream = true;
    // Only the autofree flag is read from `flags` here.
    v.autofree = (flags & STREAM_AUTOFREE) != 0;
    v.voice.stream = std::move(source);
    v.voice.frequency = static_cast<float>(info.samplerate);
    succeed();
    return handle;
}

bool AudioLayer::stream_free(uint32_t stream) {
    std::lock_guard<std::mutex> hold(lock_);
    VoiceSlot* v = find_voice(stream);
    // Sample playback handles are refused: they are freed through channel_stop or sample_free.
    if (!v || !v->is_stream) return fail(ERROR_HANDLE);
    release_voice(*v);
    return succeed();
}

int64_t AudioLayer::channel_flags(uint32_t channel, uint32_t flags, uint32_t mask) {
    std::lock_guard<std::mutex> hold(lock_);
    VoiceSlot* v = find_voice(channel);
    if (!v) return fail(ERROR_HANDLE), -1;
    // Only the loop flag can be changed; a zero mask just reads the flags back.
    if (mask & SAMPLE_LOOP) v->voice.loop = (flags & SAMPLE_LOOP) != 0;
    succeed();
    // The result combines the loop state with autofree, which is fixed when the stream is created.
    return (v->voice.loop ? SAMPLE_LOOP : 0u) | (v->autofree ? STREAM_AUTOFREE : 0u);
}

bool AudioLayer::channel_set_attribute(uint32_t channel, int attribute, float value) {
    std::lock_guard<std::mutex> hold(lock_);
    VoiceSlot* v = find_voice(channel);
    if (!v) return fail(ERROR_HANDLE);
    if (std::isnan(value)) return fail(ERROR_ILLEGAL);
    Voice& voice = v->voice;
    switch (attribute) {
    case ATTRIB_FREQ: {
        // 0 restores the data's own rate.
        const float own = static_cast<float>(voice.sample ? voice.sample->rate : voice.stream->rate());
        voice.frequency = value <= 0.0f ? own : clamp(value, 100.0f, 192000.0f);
        break;
    }
    case ATTRIB_VOL:
        voice.volume = clamp(value, 0.0f, 1.0f);
        // Setting the volume directly cancels any slide in progress.
        voice.slide_frames = 0;
        break;
    case ATTRIB_PAN:
        voice.pan = clamp(value, -1.0f, 1.0f);
        break;
    default:
        return fail(ERROR_ILLEGAL);
    }
    return succeed();
}

bool AudioLayer::channel_get_attribute(uint32_t channel, int attribute, float* value) {
    std::lock_guard<std::mutex> hold(lock_);
    VoiceSlot* v = find_voice(channel);
    if (!v) return fail(ERROR_HANDLE);
    switch (attribute) {
    case ATTRIB_FREQ: *value = v->voice.frequency; break;
    case ATTRIB_VOL: *value = v->voice.volume; break;
    case ATTRIB_PAN: *value = v->voice.pan; break;
    default: return fail(ERROR_ILLEGAL);
    }
    return succeed();
}

bool AudioLayer::channel_slide_attribute(uint32_t channel, int attribute, float value, uint32_t ms) {
    std::lock_guard<std::mutex> hold(lock_);
    VoiceSlot* v = find_voice(channel);
    if (!v) return fail(ERROR_HANDLE);
    if (attribute != ATTRIB_VOL || std::isnan(value)) return fail(ERROR_ILLEGAL);
    // Milliseconds become frames: 500 ms at 22050 Hz is 11025 frames; 0 ms makes start_slide set
    // the target immediately.
    v->voice.start_slide(clamp(value, 0.0f, 1.0f), static_cast<int64_t>(ms) * k_mix_rate / 1000);
    return succeed();
}

bool AudioLayer::channel_play(uint32_t channel, bool restart) {
    std::lock_guard<std::mutex> hold(lock_);
    VoiceSlot* v = find_voice(channel);
    if (!v) return fail(ERROR_HANDLE);
    // Without restart, a paused voice resumes from its position; an ended voice always starts
    // again from frame 0.
    if (restart || v->voice.ended) v->voice.restart();
    v->voice.playing = true;
    return succeed();
}

int AudioLayer::channel_is_active(uint32_t channel) {
    std::lock_guard<std::mutex> hold(lock_);
    VoiceSlot* v = find_voice(channel);
    if (!v) return fail(ERROR_HANDLE), STOPPED;
    succeed();
    // Reports only the playing flag, so a paused stream and one that ended but is not autofree
    // both read as STOPPED.
    return v->voice.playing ? PLAYING : STOPPED;
}

bool AudioLayer::channel_is_sliding(uint32_t channel, int attribute) {
    std::lock_guard<std::mutex> hold(lock_);
    VoiceSlot* v = find_voice(channel);
    if (!v) return fail(ERROR_HANDLE);
    succeed();
    return attribute == ATTRIB_VOL && v->voice.sliding();
}

bool AudioLayer::channel_stop(uint32_t channel) {
    std::lock_guard<std::mutex> hold(lock_);
    VoiceSlot* v = find_voice(channel);
    if (!v) return fail(ERROR_HANDLE);
    // A stopped sample playback or autofree stream is released and its handle goes dead; a plain
    // stream only pauses and keeps its position.
    if (!v->is_stream || v->autofree) {
        release_voice(*v);
    } else {
        v->voice.playing = false;
    }
    return succeed();
}

}  // namespace me::audio
