// "System" rows of the sound system: category volumes and music.
#include "platform/natives.h"
#include "platform/sound_system.h"
#include "core/binding.h"

namespace me {

namespace {

SQInteger system_set_sound_category_volume(HSQUIRRELVM v) {
    int32_t category = 0;
    float volume = 0.0f;
    // The category is read first. An argument that can't be read as an integer stops the call
    // before the volume is read. Categories outside 0 to 7 pass through here and are dropped by
    // set_sound_category_volume.
    if (!read_number_as_int(v, 2, &category)) return script_error(v, k_expecting_integer);
    if (!read_float(v, 3, &volume)) return script_error(v, k_expecting_float);
    set_sound_category_volume(category, volume);
    // Returning 0 gives the script no return value.
    return 0;
}

SQInteger system_get_sound_category_volume(HSQUIRRELVM v) {
    int32_t category = 0;
    if (!read_number_as_int(v, 2, &category)) return script_error(v, k_expecting_integer);
    // Without a sound system the answer is 1.0, the same volume that any out-of-range category
    // reports.
    if (!g_sound) return push_float(v, 1.0f);
    return push_float(v, g_sound->get_category_volume(category));
}

SQInteger system_set_music_sound_category(HSQUIRRELVM v) {
    int32_t category = 0;
    if (!read_number_as_int(v, 2, &category)) return script_error(v, k_expecting_integer);
    // Any value: a category outside 0 to 7 has volume 1.0, and a negative
    // one is none.
    if (g_sound) g_sound->music_category = category;
    return 0;
}

// False whenever no sound system exists.
SQInteger system_is_music_playing(HSQUIRRELVM v) { return push_bool(v, g_sound && g_sound->is_music_playing()); }

SQInteger system_stop_music(HSQUIRRELVM) {
    if (g_sound) g_sound->stop_music();
    return 0;
}

// With no sound system, music reports as not muted even though nothing can play.
SQInteger system_is_music_muted(HSQUIRRELVM v) {
    return push_bool(v, g_sound && g_sound->is_music_muted());
}

const NativeDef k_sound_system_rows[] = {
    {"set_sound_category_volume", system_set_sound_category_volume, 0, nullptr},
    {"get_sound_category_volume", system_get_sound_category_volume, 0, nullptr},
    {"set_music_sound_category", system_set_music_sound_category, 0, nullptr},
    {"is_music_playing", system_is_music_playing, 0, nullptr},
    {"stop_music", system_stop_music, 0, nullptr},
    {"is_music_muted", system_is_music_muted, 0, nullptr},
};

}  // namespace

// Attaches the six rows above to the script object passed in.
void register_sound_system_rows(const ScriptObject& system) { register_natives(system, k_sound_system_rows); }

}  // namespace me
