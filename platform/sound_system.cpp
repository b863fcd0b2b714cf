#include "platform/sound_system.h"

#include "core/cvar.h"

namespace me {

SoundSystem* g_sound = nullptr;

void SoundSystem::init() { channels.reserve(25); }

void SoundSystem::update() {
    int kept = 0;
    for (int i = 0; i < channels.count(); ++i) {
        SoundChannel* c = channels[i].get();
        // Orphaned: the list holds the only native reference and no script
        // value refers to the channel any more.
        const bool orphaned = c->refcount == 1 && !c->has_script_instance();
        if (c->update(orphaned)) {
            if (kept != i) channels[kept] = channels[i];
            ++kept;
        }
    }
    channels.resize(kept);
}

void SoundSystem::shutdown() {
    channels.clear();
    started = false;
}

float SoundSystem::get_category_volume(int32_t category) const {
    if (category < 0 || category > 7) return 1.0f;
    float v = cvars::sound_volume[category].get_float();
    if (!(v >= 0.0f)) v = 0.0f;
    if (v > 1.0f) v = 1.0f;
    return v < 0.01f ? 0.0f : v;
}

void SoundSystem::apply_category_volumes() {
    for (const Ref<SoundChannel>& c : channels)
        if (c->state == SoundChannel::PLAYING && c->handle) c->set_volume(c->volume);
}

bool SoundSystem::is_music_playing() const {
    if (music_category < 0) return false;
    for (const Ref<SoundChannel>& c : channels)
        if (c->category == music_category && c->state == SoundChannel::PLAYING) return true;
    return false;
}

void SoundSystem::stop_music() {
    if (music_category < 0) return;
    for (const Ref<SoundChannel>& c : channels)
        if (c->category == music_category && c->state == SoundChannel::PLAYING) c->fade_out();
}

void SoundSystem::add_channel(SoundChannel* channel) {
    if (channel) channels.push_back(Ref<SoundChannel>(channel));
}

}  // namespace me
