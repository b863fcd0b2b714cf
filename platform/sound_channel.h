// One playback of a sound, created and controlled by scripts. The channel
// keeps its settings until it is played; a channel plays at most once.
#pragma once
#include <cstdint>

#include "core/object.h"
#include "core/resource.h"

namespace me {

class Sound;

class SoundChannel : public EngineObject {
    ME_DECLARE_CLASS()
public:
    enum State : int32_t { NEW = 0, NOT_PLAYED = 1, PLAYING = 2, FADING_OUT = 3, FINISHED = 4 };

    Ref<ResourceObject> sound;  // a Sound, or null
    int32_t category = -1;  // below 0: the sound's own category
    bool stop_on_release = false;
    int32_t looping = -1;  // 1 or more loop, 0 no loop, below 0 the sound's own setting
    float volume = 1.0f;
    float panning = 0.0f;
    int32_t state = NEW;
    uint32_t handle = 0;  // the audio layer's channel while playing or fading

    SoundChannel() = default;
    ~SoundChannel() override;

    bool was_played() const { return state != NEW; }
    bool is_playing() const { return state == PLAYING; }

    // The settings below are refused (with an error line) once played.
    // set_sound: a name of the "sound" kind, or null for none; a name that
    // cannot be loaded leaves the channel without a sound.
    void set_sound(const ScriptObject& name);
    void set_looping(int32_t value);
    void set_category(int32_t value);
    void set_stop_on_release();
    // Clamped to [0, 1] / [-1, 1]; they apply to a playing channel at once.
    void set_volume(float value);
    void set_panning(float value);

    void play();
    // Slides the volume to 0 over 500 ms; the channel ends when it is silent.
    void fade_out();
    // Sets the playing channel's volume to category volume x volume.
    void apply_volume();
    // Per-frame upkeep; `orphaned` when nothing but the sound system holds
    // the channel. Returns whether the channel is still alive.
    bool update(bool orphaned);

private:
    void stop();
    // The two ways of starting: each gives the playing channel's handle, or
    // 0 after setting the state (and logging) when nothing plays.
    uint32_t play_sample(Sound& sound);
    uint32_t play_stream(Sound& sound);
    // The last steps of play: loop flag, volume, optional frequency, start.
    bool start(uint32_t channel, int frequency);
};

}  // namespace me
