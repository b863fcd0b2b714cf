// The sound system: device start-up, the per-frame update and the channels.
#pragma once
#include <cstdint>

#include "core/array.h"
#include "core/object.h"
#include "platform/sound_channel.h"

namespace me {

class SoundSystem {
public:
    void init();
    // Keeps playing channels going; called once per frame.
    void update();
    // Releases every channel and the output device.
    void shutdown();
    bool started = false;
    int music_category = -1;  // -1: none
    // The channels that are playing or fading out.
    Array<Ref<SoundChannel>> channels;

    // 1.0 outside 0 to 7; else `sound_volume_<i>` clamped to [0, 1], and 0
    // below 0.01.
    float get_category_volume(int32_t category) const;
    // After a category volume changed: every playing channel gets its
    // category volume times its own volume.
    void apply_category_volumes();
    // A music category is set and a channel of it is playing.
    bool is_music_playing() const;
    // Fades out every playing channel of the music category.
    void stop_music();
    void add_channel(SoundChannel* channel);
};

extern SoundSystem* g_sound;

}  // namespace me
