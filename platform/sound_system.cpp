/*
 * Owns the audio layer and the list of channels that are playing or fading. init opens the
 * configured device and logs its figures; device 0 leaves sound off. enabled is set only after the
 * layer has opened, and sound_audio returns the layer only then, which every sound call checks
 * first. Each frame, update runs every channel's upkeep, telling it whether scripts still hold it,
 * and drops those that have ended. Category volumes come from the sound_volume settings and are
 * pushed to playing channels whenever one is changed.
 */
#include "platform/sound_system.h"

#include <string>

#include "core/cvar.h"
#include "core/log.h"

namespace me {

SoundSystem* g_sound = nullptr;

// Null while sound is off or the layer is closed; callers treat null as no sound.
audio::AudioLayer* sound_audio() {
    if (!g_sound || !g_sound->enabled || !g_sound->audio.is_open()) return nullptr;
    return &g_sound->audio;
}

namespace {

void log_figure(const char* format, int64_t value) {
    String text(format);
    text.arg_int(value);
    log_plain(text);
}

}  // namespace

void SoundSystem::init() {
    channels.reserve(25);
    const int32_t device = cvars::sound_device.get_int();
    if (device == 0) return;
    if (!audio.init(device)) {
        String text("Unable to initialize Bass audio (error code %1)");
        text.arg_int(audio.error());
        log_error(text);
        return;
    }
    int count = 0;
    std::string name;
    // Device indices are asked for from 0 upward until the layer has no name for one, which gives
    // the count.
    while (audio.device_name(count, &name)) {
        String text("Sound device %1: %2");
        text.arg_int(count).arg(name.c_str(), static_cast<int>(name.size()));
        log_plain(text);
        ++count;
    }
    log_figure("Sound device count: %1", count);
    const audio::DeviceFigures figures = audio.figures();
    log_figure("..playback buffer length: %1", figures.buffer_ms);
    log_figure("..playback update period: %1", figures.update_period_ms);
    log_figure("..playback threads: %1", figures.threads);
    // -1 means the layer does not report this figure.
    if (figures.min_buffer_ms != -1) log_figure("..playback minimum buffer length: %1", figures.min_buffer_ms);
    log_plain("Bass audio successfully opened.");
    log_figure("..mixing frequency %1", audio::k_mix_rate);
    enabled = true;
}

bool SoundSystem::init_offline() {
    channels.reserve(25);
    if (!audio.init_offline()) return false;
    enabled = true;
    return true;
}

// The list holds the only native reference and no script value refers to
// the channel any more. A referenced object keeps one counted reference on
// its script instance, so the instance is then held by that one alone.
static bool is_orphaned(const SoundChannel* c) {
    if (c->refcount() != 1) return false;
    if (!c->has_script_instance() || !g_vm) return true;
    HSQOBJECT instance = c->script_instance;
    return sq_getvmrefcount(g_vm, &instance) <= 1;
}

void SoundSystem::update() {
    int kept = 0;
    // Compacts the list in place and keeps order. For example, with A, B, C where B ends, C moves
    // to slot 1 and the resize to 2 drops the extra reference.
    for (int i = 0; i < channels.count(); ++i) {
        SoundChannel* c = channels[i].get();
        const bool orphaned = is_orphaned(c);
        if (c->update(orphaned)) {
            if (kept != i) channels[kept] = channels[i];
            ++kept;
        }
    }
    channels.resize(kept);
}

void SoundSystem::shutdown() {
    // Channels are released first, while enabled is still true, so their destructors can stop
    // their layer channels.
    channels.clear();
    if (enabled || audio.is_open()) audio.free();
    enabled = false;
}

float SoundSystem::get_category_volume(int32_t category) const {
    // Categories outside 0 to 7 play at full volume. NaN becomes 0, and anything below 0.01, such
    // as 0.005, counts as silent.
    if (category < 0 || category > 7) return 1.0f;
    float v = cvars::sound_volume[category].get_float();
    if (!(v >= 0.0f)) v = 0.0f;
    if (v > 1.0f) v = 1.0f;
    return v < 0.01f ? 0.0f : v;
}

void SoundSystem::apply_category_volumes() {
    for (const Ref<SoundChannel>& c : channels)
        if (c->state == SoundChannel::PLAYING && c->handle) c->apply_volume();
}

bool SoundSystem::is_music_playing() const {
    if (music_category < 0) return false;
    for (const Ref<SoundChannel>& c : channels)
        if (c->category == music_category && c->state == SoundChannel::PLAYING) return true;
    return false;
}

bool SoundSystem::is_music_muted() const {
    return music_category >= 0 && get_category_volume(music_category) < 0.01f;
}

void set_sound_category_volume(int32_t category, float volume) {
    if (category < 0 || category > 7) return;
    // For example, category 3 sets the setting named "sound_volume_3".
    String name("sound_volume_%1");
    name.arg_int(category);
    g_cvars->set_float(name.c_str(), volume);
    if (g_sound) g_sound->apply_category_volumes();
}

void SoundSystem::stop_music() {
    if (music_category < 0) return;
    // Only playing music fades; channels already fading are left as they are.
    for (const Ref<SoundChannel>& c : channels)
        if (c->category == music_category && c->state == SoundChannel::PLAYING) c->fade_out();
}

void SoundSystem::add_channel(SoundChannel* channel) {
    // A null channel is ignored; otherwise the list takes a counted reference.
    if (channel) channels.push_back(Ref<SoundChannel>(channel));
}

}  // namespace me
