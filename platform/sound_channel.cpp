#include "platform/sound_channel.h"

#include "core/log.h"
#include "platform/sound_system.h"

namespace me {

ME_DEFINE_CLASS(SoundChannel, "SoundChannel", "SoundChannel", &EngineObject::class_record);

SoundChannel::~SoundChannel() { stop(); }

void SoundChannel::set_sound(const ScriptObject& name) {
    if (was_played()) {
        log_error("SoundChannel: Can't set sound to sound channel once played.");
        return;
    }
    if (name.is_null()) {
        sound.reset();
        return;
    }
    // The "sound" kind is registered by the sound resource class; without it
    // no name can be had.
    ResourceTypeRecord* kind = find_kind("sound");
    sound = kind ? get_resource(*kind, name) : Ref<ResourceObject>();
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

void SoundChannel::set_volume(float value) {
    volume = value < 0.0f ? 0.0f : value > 1.0f ? 1.0f : value;
    if (value != value) volume = 0.0f;
}

void SoundChannel::set_panning(float value) {
    panning = value < -1.0f ? -1.0f : value > 1.0f ? 1.0f : value;
    if (value != value) panning = 0.0f;
}

void SoundChannel::play() {
    if (was_played()) {
        log_error("SoundChannel: Can't play sound channel twice.");
        return;
    }
    // Without an open output device every play ends unplayed, silently.
    if (!g_sound || !g_sound->started) {
        state = NOT_PLAYED;
        return;
    }
    if (!sound) {
        log_error("SoundChannel: No sound to play.");
        state = NOT_PLAYED;
        return;
    }
    // The output device comes with the sound layer; until then a started
    // system has no voice to give.
    state = NOT_PLAYED;
}

void SoundChannel::fade_out() {
    if (state == PLAYING) state = FADING_OUT;
}

bool SoundChannel::update(bool orphaned) {
    if (state == FADING_OUT) {
        stop();
        state = FINISHED;
    }
    return state == PLAYING || state == FADING_OUT;
}

void SoundChannel::stop() { handle = 0; }

}  // namespace me
