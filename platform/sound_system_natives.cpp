// "System" rows of the sound system: category volumes and music.
#include "core/cvar.h"
#include "core/log.h"
#include "platform/natives.h"
#include "platform/sound_system.h"
#include "script/binding.h"

namespace me {

namespace {

SQInteger system_set_sound_category_volume(HSQUIRRELVM v) {
    int32_t category = 0;
    float volume = 0.0f;
    if (!read_number_as_int(v, 2, &category)) return script_error(v, k_expecting_integer);
    if (!read_float(v, 3, &volume)) return script_error(v, k_expecting_float);
    if (category < 0 || category > 7) return 0;
    String name("sound_volume_%1");
    name.arg_int(category);
    g_cvars->set_float(name.c_str(), volume);
    if (g_sound) g_sound->apply_category_volumes();
    return 0;
}

SQInteger system_get_sound_category_volume(HSQUIRRELVM v) {
    int32_t category = 0;
    if (!read_number_as_int(v, 2, &category)) return script_error(v, k_expecting_integer);
    if (!g_sound) return push_float(v, 1.0f);
    return push_float(v, g_sound->get_category_volume(category));
}

SQInteger system_set_music_sound_category(HSQUIRRELVM v) {
    int32_t category = 0;
    if (!read_number_as_int(v, 2, &category)) return script_error(v, k_expecting_integer);
    // A category of the eight, or -1 for none; anything else is refused.
    if (category < -1 || category > 7) {
        String text("Invalid music sound category %1.");
        text.arg_int(category);
        log_error(text);
        return 0;
    }
    if (g_sound) g_sound->music_category = category;
    return 0;
}

SQInteger system_is_music_playing(HSQUIRRELVM v) { return push_bool(v, g_sound && g_sound->is_music_playing()); }

SQInteger system_stop_music(HSQUIRRELVM) {
    if (g_sound) g_sound->stop_music();
    return 0;
}

SQInteger system_is_music_muted(HSQUIRRELVM v) {
    return push_bool(v, g_sound && g_sound->music_category >= 0 &&
                            g_sound->get_category_volume(g_sound->music_category) < 0.01f);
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

void register_sound_system_rows(const ScriptObject& system) { register_natives(system, k_sound_system_rows); }

}  // namespace me
