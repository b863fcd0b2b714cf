// Configuration variables, their static declaration records, the registry
// and the two configuration files ("boot.config", "game_config.txt").
#pragma once
#include <cstdint>
#include <string>
#include <unordered_map>

#include "core/array.h"
#include "core/object.h"
#include "core/script_object.h"
#include "core/string.h"

namespace me {

enum CVarType { CVAR_STRING = 0, CVAR_BOOL = 1, CVAR_INT = 2, CVAR_FLOAT = 3 };
enum CVarFlags : uint32_t { CVAR_SET = 1, CVAR_REGISTERED = 2, CVAR_SAVED = 4, CVAR_CHANGED = 8 };

class CVar : public RefCountedObject {
    ME_DECLARE_CLASS()
public:
    uint32_t flags = 0;
    ScriptObject name;  // the name as a script string (null before the VM starts)
    String name_text;
    int32_t type = CVAR_STRING;
    String text;
    int32_t int_value = 0;
    float float_value = 0.0f;
    // A float variable's text was a number ("abc", "" and "0.1x" are not,
    // though they parse as their leading number, or 0).
    bool is_number = true;

    // Parses the text by type (see the configuration notes in cvar.cpp).
    void set_value(const char* value);
    bool changed() const { return flags & CVAR_CHANGED; }
    void clear_changed() { flags &= ~CVAR_CHANGED; }
};

// One per declared variable, linked before main() runs.
struct CVarRecord {
    CVarRecord* next;
    const char* name;
    const char* default_text;
    int32_t type;
    CVar* cvar = nullptr;

    CVarRecord(const char* name, const char* default_text, int32_t type);
    // Values as the engine reads them; before registration the default.
    int32_t get_int() const;
    float get_float() const;
    bool get_bool() const { return get_int() != 0; }
    // Whether the text set was a number (see CVar::is_number).
    bool is_number() const { return !cvar || cvar->is_number; }
    String get_string() const;
    bool changed() const { return cvar && cvar->changed(); }
    void clear_changed() const { if (cvar) cvar->clear_changed(); }
};
CVarRecord*& cvar_record_list();

class CVarRegistry {
public:
    CVarRegistry() = default;
    // Detaches the declared records from the variables this registry made.
    ~CVarRegistry();
    ScriptObject table;
    bool game_config_read = false;
    // "game_config.txt" exists but could not be read at start-up: it is
    // never overwritten.
    bool game_config_kept = false;

    // Registers every declared record (walking the list from its head).
    void register_all();
    CVar* find(const char* name) const;
    CVar* get_or_create(const char* name);
    CVar* register_var(const char* name, int32_t type, const char* default_text);
    String get_text(const char* name) const;
    void set_text(const char* name, const char* text);
    void set_int(const char* name, int32_t value);
    void set_float(const char* name, float value);
    // Every variable, in registration order.
    const Array<Ref<CVar>>& vars() const { return vars_; }

    bool load_boot_config();   // "boot.config" in the working directory
    bool load_game_config();   // "game_config.txt" in the save folder
    void save_game_config();
    // Reads configuration text (shared by both files). from_game_config sets
    // the saved flag, otherwise clears it.
    void apply_config_text(const char* text, int len, bool from_game_config);
    // The text save_game_config writes.
    String build_game_config_text() const;

private:
    // Each variable once, in registration order; get_or_create alone adds
    // them, to both, so that the index names exactly these.
    Array<Ref<CVar>> vars_;
    // Names to variables; works before the VM starts, unlike `table`.
    std::unordered_map<std::string, CVar*> index_;
};

extern CVarRegistry* g_cvars;

// The declared variables.
namespace cvars {
extern CVarRecord draw_collisions, draw_hit_boxes, debug_lights;
extern CVarRecord system_root_dir, system_save_dir, system_window_title, system_console, system_console_wait_on_exit;
extern CVarRecord system_cursor, system_vsync, system_dump_script_callstack_on_any_error;
extern CVarRecord system_maximum_fps, system_inactive_fps, system_maximum_frame_duration;
extern CVarRecord system_video_mode, system_window_mode, system_fullscreen_resolution, system_windowed_resolution;
extern CVarRecord ios_status_bar, opengl_no_vbo, input_gamepad_deadzone;
extern CVarRecord joy_disabled, joy, joy_pad, joy_x_axis, joy_y_axis, joy_threshold;
extern CVarRecord textures_format;
extern CVarRecord sound_volume[8];
extern CVarRecord sound_device, ipod_music;
extern CVarRecord network_mode, network_node_id, network_port, network_host, network_log;
}  // namespace cvars

}  // namespace me
