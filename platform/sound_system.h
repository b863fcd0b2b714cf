// The sound system: device start-up, the per-frame update and the channels.
#pragma once

namespace me {

class SoundSystem {
public:
    void init();
    // Keeps playing channels going; called once per frame.
    void update();
    // Releases every channel and the output device.
    void shutdown();
    bool started = false;
    int music_category = 0;
};

extern SoundSystem* g_sound;

}  // namespace me
