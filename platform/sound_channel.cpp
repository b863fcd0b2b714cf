/*
 * Plays one Sound once for a script and follows it until it ends. Settings change only while the
 * state is NEW. play resolves the category, picks a sample or a stream file, starts it on the
 * audio layer and hands the channel to the sound system, whose per-frame upkeep calls update. The
 * state then goes from PLAYING to FADING_OUT to FINISHED, or straight to FINISHED when playback
 * stops. A failed start leaves NOT_PLAYED or FINISHED, so was_played stays true and a second play
 * is refused.
 */
#include "platform/sound_channel.h"

#include "core/app_state.h"
#include "core/log.h"
#include "platform/audio.h"
#include "platform/sound.h"
#include "platform/sound_system.h"

namespace me {

ME_DEFINE_CLASS(SoundChannel, "SoundChannel", "SoundChannel", &EngineObject::class_record);

namespace {

constexpr uint32_t k_fade_ms = 500;

}  // namespace

// The layer channel is stopped before the sound reference is dropped.
SoundChannel::~SoundChannel() {
    stop();
    sound.reset();
}

void SoundChannel::set_sound(const ScriptObject& name) {
    if (was_played()) {
        log_error("SoundChannel: Can't set sound to sound channel once played.");
        return;
    }
    if (name.is_null()) {
        sound.reset();
        return;
    }
    // Null when the name can't be loaded, so play then logs that there is no sound.
    sound = get_sound_by_script_name(name);
}

void SoundChannel::set_looping(int32_t value) {
    if (was_played()) {
        log_error("SoundChannel: Can't set sound channel looping once played.");
        return;
    }
    looping = value;
}

void SoundChannel::set_category(int32_t value) {
    if (was_played()) {
        log_error("SoundChannel: Can't set sound category once played.");
        return;
    }
    category = value;
}

void SoundChannel::set_stop_on_release() {
    if (was_played()) {
        log_error("SoundChannel: Can't set sound channel behavior once played.");
        return;
    }
    stop_on_release = true;
}

void SoundChannel::apply_volume() {
    audio::AudioLayer* layer = sound_audio();
    if (!layer || !handle) return;
    // The layer gets category volume x channel volume; for example 0.5 x 0.8 gives 0.4.
    layer->channel_set_attribute(handle, audio::ATTRIB_VOL, g_sound->get_category_volume(category) * volume);
}

void SoundChannel::set_volume(float value) {
    volume = value < 0.0f ? 0.0f : value > 1.0f ? 1.0f : value;
    // A NaN fails both comparisons and passes through the clamp unchanged, so it is caught here.
    // The volume reaches the layer only while PLAYING, so a fade's slide is not overridden.
    if (value != value) volume = 0.0f;
    if (state == PLAYING) apply_volume();
}

void SoundChannel::set_panning(float value) {
    panning = value < -1.0f ? -1.0f : value > 1.0f ? 1.0f : value;
    if (value != value) panning = 0.0f;
    audio::AudioLayer* layer = sound_audio();
    // Panning, unlike volume, also reaches a fading channel.
    if ((state == PLAYING || state == FADING_OUT) && layer && handle)
        layer->channel_set_attribute(handle, audio::ATTRIB_PAN, panning);
}

bool SoundChannel::start(uint32_t channel, int frequency) {
    audio::AudioLayer& layer = g_sound->audio;
    // A looping value below 0 leaves the loop flag as the layer channel already has it.
    if (looping >= 1)
        layer.channel_flags(channel, audio::SAMPLE_LOOP, audio::SAMPLE_LOOP);
    else if (looping == 0)
        layer.channel_flags(channel, 0, audio::SAMPLE_LOOP);
    // Volume and frequency are set before the channel starts, so it is audible at the right level
    // from its first sound.
    layer.channel_set_attribute(channel, audio::ATTRIB_VOL, g_sound->get_category_volume(category) * volume);
    // A frequency of 0 keeps the sample's own rate.
    if (frequency > 0) layer.channel_set_attribute(channel, audio::ATTRIB_FREQ, static_cast<float>(frequency));
    return layer.channel_play(channel, true);
}

void SoundChannel::play() {
    if (was_played()) {
        log_error("SoundChannel: Can't play sound channel twice.");
        return;
    }
    if (!g_sound || !g_sound->enabled || !sound_audio()) {
        state = NOT_PLAYED;
        return;
    }
    // The reference is only a ResourceObject, so it is checked for really being a Sound.
    Sound* snd = sound && sound->is_a(&Sound::class_record) ? static_cast<Sound*>(sound.get()) : nullptr;
    if (!snd) {
        log_error("SoundChannel: No sound to play.");
        state = NOT_PLAYED;
        return;
    }
    // The category is resolved once here, so the music checks and later upkeep all use the final
    // value.
    if (category < 0) category = snd->category;
    // A new sound in the music category fades out the music already playing. This channel is not
    // in the list yet, so it does not fade itself.
    if (g_sound->music_category >= 0 && g_sound->music_category == category) g_sound->stop_music();

    uint32_t started;
    if (snd->kind == Sound::SAMPLE) {
        started = play_sample(*snd);
    } else if (snd->kind == Sound::STREAM) {
        started = play_stream(*snd);
    } else {
        log_error(String("SoundChannel: Unexpected sound type %1.").arg_int(snd->kind));
        state = NOT_PLAYED;
        return;
    }
    // On failure the helper has already set the state, and the channel is not registered.
    if (!started) return;
    handle = started;
    state = PLAYING;
    // The sound system's list holds a counted reference, so the channel keeps playing after the
    // script lets it go.
    g_sound->add_channel(this);
}

uint32_t SoundChannel::play_sample(Sound& snd) {
    audio::AudioLayer& layer = g_sound->audio;
    const uint32_t sample = snd.pick_sample();
    if (!sample) {
        // An empty slot ends the channel quietly as FINISHED rather than as an error.
        state = FINISHED;
        return 0;
    }
    const uint32_t channel = layer.sample_get_channel(sample);
    if (!channel) {
        const int code = layer.error();
        // ERROR_TOO_SOON is left out of the log; the channel becomes NOT_PLAYED either way.
        if (code != audio::ERROR_TOO_SOON) {
            String text("SoundChannel: Can't get Bass channel to play sound '%1', error %2.");
            text.arg(snd.get_name()).arg_int(code);
            log_error(text);
        }
        state = NOT_PLAYED;
        return 0;
    }
    int frequency = 0;
    if (snd.pitch_variation >= 1) {
        // Example: pitch_variation 10 gives half 5 and r in [-5, 5]; a 44100 Hz sample with r = 3
        // plays at 44100 x 103 / 100 = 45423. If the info can't be read, frequency stays 0 and the
        // default rate is used.
        const int32_t half = snd.pitch_variation / 2;
        const int32_t r = random_int_in_range(-half, half);
        audio::SampleInfo info;
        if (layer.sample_get_info(sample, &info))
            frequency = static_cast<int>(static_cast<int64_t>(info.default_frequency) * (100 + r) / 100);
    }
    if (!start(channel, frequency)) {
        // The channel already taken from the sample is stopped so it does not stay held.
        layer.channel_stop(channel);
        log_error("SoundChannel: Can't play Bass channel.");
        state = NOT_PLAYED;
        return 0;
    }
    return channel;
}

uint32_t SoundChannel::play_stream(Sound& snd) {
    audio::AudioLayer& layer = g_sound->audio;
    const ScriptObject file = snd.pick_stream_file();
    if (!file.is_string()) {
        state = FINISHED;
        return 0;
    }
    String path("data/");
    path.append(String(file.c_str(), file.string_length()));
    // Paths are UTF-8 on this platform; the layer opens them as given.
    const uint32_t stream = layer.stream_create_file(path.c_str(), audio::STREAM_AUTOFREE);
    if (!stream) {
        String text("SoundChannel: Error creating Bass stream from file '%1' (error code %2).");
        text.arg(path).arg_int(layer.error());
        log_error(text);
        state = NOT_PLAYED;
        return 0;
    }
    if (!start(stream, 0)) {
        // The error code is read before the stop and free calls, which could otherwise replace it.
        const int code = layer.error();
        layer.channel_stop(stream);
        layer.stream_free(stream);
        String text("SoundChannel: Error playing stream from file '%1' (error code %2).");
        text.arg(path).arg_int(code);
        log_error(text);
        state = NOT_PLAYED;
        return 0;
    }
    return stream;
}

void SoundChannel::fade_out() {
    if (audio::AudioLayer* layer = sound_audio())
        if (handle) layer->channel_slide_attribute(handle, audio::ATTRIB_VOL, 0.0f, k_fade_ms);
    state = FADING_OUT;
}

bool SoundChannel::update(bool orphaned) {
    audio::AudioLayer* layer = sound_audio();
    if (state == PLAYING) {
        // A missing layer or handle, or a layer channel that has stopped, ends the channel here.
        if (!layer || !handle || layer->channel_is_active(handle) == audio::STOPPED) {
            stop();
            state = FINISHED;
        } else if (orphaned) {
            // Passing 0 and 0 reads the flags without changing them; a negative result counts as
            // not looping.
            const int64_t flags = layer->channel_flags(handle, 0, 0);
            const bool loops = flags >= 0 && (flags & audio::SAMPLE_LOOP);
            // An unowned one-shot plays to its end unless stop_on_release is set. An unowned loop
            // fades, except music, which keeps looping. fade_out changes the state, so this runs
            // only once.
            if (!loops) {
                if (stop_on_release) fade_out();
            } else if (!g_sound || category != g_sound->music_category) {
                fade_out();
            }
        }
    } else if (state == FADING_OUT) {
        // A fade ends when the layer channel has stopped or the volume slide is over.
        if (!layer || !handle || layer->channel_is_active(handle) == audio::STOPPED ||
            !layer->channel_is_sliding(handle, audio::ATTRIB_VOL)) {
            stop();
            state = FINISHED;
        }
    }
    // False tells SoundSystem::update to drop the channel from its list.
    return state == PLAYING || state == FADING_OUT;
}

void SoundChannel::stop() {
    if (handle)
        if (audio::AudioLayer* layer = sound_audio()) layer->channel_stop(handle);
    // The handle is cleared even without a layer, so no later call uses it.
    handle = 0;
}

}  // namespace me
