// The sound system: the output device, the per-frame upkeep of the playing
// channels, eight volume categories and a music category.
#pragma once
#include <cstdint>

#include "core/array.h"
#include "core/object.h"
#include "platform/audio.h"
#include "platform/sound_channel.h"

namespace me {

class SoundSystem {
public:
    // Opens the device named by `sound_device` (0: none, nothing opened).
    void init();
    // Opens the audio layer without a device; output is pulled with
    // audio.render(). For tests and offline rendering.
    bool init_offline();
    // Keeps playing channels going; called once per frame.
    void update();
    // Releases every channel, then closes the device.
    void shutdown();

    bool enabled = false;  // the audio layer is open
    int music_category = -1;  // -1: none
    // The channels that are playing or fading out.
    Array<Ref<SoundChannel>> channels;
    audio::AudioLayer audio;

    // 1.0 outside 0 to 7; else `sound_volume_<i>` clamped to [0, 1], and 0
    // below 0.01.
    float get_category_volume(int32_t category) const;
    // After a category volume changed: every playing channel gets its
    // category volume times its own volume.
    void apply_category_volumes();
    // A music category is set and a channel of it is playing.
    bool is_music_playing() const;
    // A music category is set (0 or more) and its volume is below 0.01.
    bool is_music_muted() const;
    // Fades out every playing channel of the music category.
    void stop_music();
    void add_channel(SoundChannel* channel);
};

extern SoundSystem* g_sound;

// For category 0 to 7: sets `sound_volume_<category>` as a script would
// (flags set, saved, changed) and re-applies the category volumes to the
// playing channels. Other categories are ignored.
void set_sound_category_volume(int32_t category, float volume);

// The audio layer while the sound system has it open, else null. Sounds and
// channels that outlive the system find nothing to call.
audio::AudioLayer* sound_audio();

}  // namespace me
