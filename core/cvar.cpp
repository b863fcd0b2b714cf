/*
 * Implements configuration variables. Each statically constructed CVarRecord pushes itself onto a
 * global list, and register_all binds every record to a CVar, which the record reads from
 * afterwards. Configuration text or scripts can create a variable by name before it is registered;
 * register_var later fixes its type and reparses the text already set. CVar::set_value derives the
 * int, float and text forms according to the type. apply_config_text parses name = value lines for
 * both files, and save_game_config writes the saved variables back with an atomic write.
 */
#include "core/cvar.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/atomic_file.h"
#include "core/file_read.h"
#include "core/file_status.h"
#include "core/log.h"
#include "core/paths.h"
#include "core/std_file.h"
#include "core/text.h"

namespace me {

ME_DEFINE_CLASS(CVar, "CVar", "CVar", &RefCountedObject::class_record);

CVarRegistry* g_cvars = nullptr;

// A function-local static, so the head is initialised before any record constructor, in any
// translation unit, uses it during static initialisation.
CVarRecord*& cvar_record_list() {
    static CVarRecord* head = nullptr;
    return head;
}

CVarRecord::CVarRecord(const char* name_, const char* default_text_, int32_t type_)
    : next(cvar_record_list()), name(name_), default_text(default_text_), type(type_) {
    // Each record prepends itself, so the list runs from the last record constructed to the first.
    cvar_record_list() = this;
}

// Values are parsed the C way: strtol/strtod read a leading number and stop.
static int32_t parse_int(const char* text) {
    // Leading blanks are skipped and parsing stops at the first non-digit: "12abc" gives 12, while
    // "abc" and "" give 0. Results beyond the int32 range clamp to its ends.
    const long v = std::strtol(text, nullptr, 10);
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(v);
}

static int32_t float_to_int(double v) {
    // NaN is the only value unequal to itself and maps to 0. Other values clamp or truncate toward
    // zero: 1e10 gives INT32_MAX and -0.9 gives 0.
    if (!(v == v)) return 0;
    if (v >= 2147483647.0) return INT32_MAX;
    if (v <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(v);
}

int32_t CVarRecord::get_int() const {
    // A registered record reads its CVar's parsed value. Before registration the default text is
    // parsed here according to the declared type.
    if (cvar) return cvar->int_value;
    // Float defaults truncate, so "0.3" gives 0.
    if (type == CVAR_FLOAT) return float_to_int(std::strtod(default_text, nullptr));
    return parse_int(default_text);
}

float CVarRecord::get_float() const {
    if (cvar) return cvar->float_value;
    // Bool defaults are read as integers, so "2" gives 1.0 and "0.5" gives 0.0.
    if (type == CVAR_BOOL) return parse_int(default_text) != 0 ? 1.0f : 0.0f;
    return static_cast<float>(std::strtod(default_text, nullptr));
}

String CVarRecord::get_string() const { return cvar ? cvar->text : String(default_text); }

void CVar::set_value(const char* value) {
    if (!value) value = "";
    // Only the float case recomputes this; every other type leaves it true.
    is_number = true;
    switch (type) {
        case CVAR_BOOL: {
            // Any nonzero leading integer counts as true, and the text is normalised: "7" stores
            // "1", and "yes" stores "0".
            const bool b = parse_int(value) != 0;
            int_value = b;
            float_value = b ? 1.0f : 0.0f;
            text = String(b ? "1" : "0");
            break;
        }
        case CVAR_INT:
            int_value = parse_int(value);
            float_value = static_cast<float>(int_value);
            // The text becomes the canonical integer, so " 12x" is stored as "12".
            text = String::from_int(int_value);
            break;
        case CVAR_FLOAT: {
            char* end = nullptr;
            const double d = std::strtod(value, &end);
            is_number = end != value;
            // The text is a number only if at least one character parsed and nothing but blanks
            // follows. "0.5 " is a number; "0.5x" and "" are not, yet they still store 0.5 and 0.
            for (; is_number && *end; ++end) is_number = *end == ' ' || *end == '\t' || *end == '\r' || *end == '\n';
            float_value = static_cast<float>(d);
            // The int form comes from the narrowed float and is clamped by float_to_int.
            int_value = float_to_int(float_value);
            text = String::from_float(float_value);
            break;
        }
        default:
            // String variables keep their text as given and also expose its leading numeric value.
            text = String(value);
            float_value = static_cast<float>(std::strtod(value, nullptr));
            int_value = parse_int(value);
            break;
    }
}

// The declared variables, in linking order (registration meets them from the
// last to the first).
namespace cvars {
CVarRecord draw_collisions("draw_collisions", "0", CVAR_BOOL);
CVarRecord draw_hit_boxes("draw_hit_boxes", "0", CVAR_BOOL);
CVarRecord debug_lights("debug_lights", "0", CVAR_BOOL);
CVarRecord system_root_dir("system::root_dir", "", CVAR_STRING);
CVarRecord system_save_dir("system::save_dir", "Tessavel Engine", CVAR_STRING);
CVarRecord system_window_title("system::window_title", "Tessavel Engine", CVAR_STRING);
CVarRecord system_console("system::console", "0", CVAR_BOOL);
CVarRecord system_console_wait_on_exit("system::console_wait_on_exit", "0", CVAR_BOOL);
CVarRecord system_cursor("system::cursor", "0", CVAR_BOOL);
CVarRecord system_vsync("system::vsync", "1", CVAR_BOOL);
CVarRecord system_dump_script_callstack_on_any_error("system::dump_script_callstack_on_any_error", "0", CVAR_BOOL);
CVarRecord system_maximum_fps("system::maximum_fps", "100", CVAR_FLOAT);
CVarRecord system_inactive_fps("system::inactive_fps", "10", CVAR_FLOAT);
CVarRecord system_maximum_frame_duration("system::maximum_frame_duration", "0.1", CVAR_FLOAT);
CVarRecord system_video_mode("system::video_mode", "", CVAR_STRING);
CVarRecord system_window_mode("system::window_mode", "0", CVAR_INT);
CVarRecord system_fullscreen_resolution("system::fullscreen_resolution", "", CVAR_STRING);
CVarRecord system_windowed_resolution("system::windowed_resolution", "", CVAR_STRING);
CVarRecord ios_status_bar("ios::status_bar", "0", CVAR_BOOL);
CVarRecord opengl_no_vbo("opengl::no_vbo", "0", CVAR_BOOL);
CVarRecord input_gamepad_deadzone("input::gamepad_deadzone", "30", CVAR_INT);
CVarRecord joy_disabled("joy_disabled", "0", CVAR_BOOL);
CVarRecord joy("joy", "0", CVAR_INT);
CVarRecord joy_pad("joy_pad", "0", CVAR_INT);
CVarRecord joy_x_axis("joy_x_axis", "0", CVAR_INT);
CVarRecord joy_y_axis("joy_y_axis", "1", CVAR_INT);
CVarRecord joy_threshold("joy_threshold", "0.3", CVAR_FLOAT);
CVarRecord textures_format("textures_format", "", CVAR_STRING);
CVarRecord sound_volume[8] = {
    {"sound_volume_0", "1.0", CVAR_FLOAT}, {"sound_volume_1", "1.0", CVAR_FLOAT},
    {"sound_volume_2", "1.0", CVAR_FLOAT}, {"sound_volume_3", "1.0", CVAR_FLOAT},
    {"sound_volume_4", "1.0", CVAR_FLOAT}, {"sound_volume_5", "1.0", CVAR_FLOAT},
    {"sound_volume_6", "1.0", CVAR_FLOAT}, {"sound_volume_7", "1.0", CVAR_FLOAT},
};
CVarRecord sound_device("sound_device", "-1", CVAR_INT);
CVarRecord ipod_music("ipod_music", "0", CVAR_INT);
CVarRecord network_mode("network::mode", "0", CVAR_INT);
CVarRecord network_node_id("network::node_id", "1", CVAR_INT);
CVarRecord network_port("network::port", "22335", CVAR_INT);
CVarRecord network_host("network::host", "127.0.0.1", CVAR_STRING);
CVarRecord network_log("network::log", "0", CVAR_INT);
}  // namespace cvars

CVarRegistry::~CVarRegistry() {
    // A record's pointer is cleared only when this registry still maps its name to that same CVar.
    for (CVarRecord* r = cvar_record_list(); r; r = r->next)
        if (r->cvar && find(r->name) == r->cvar) r->cvar = nullptr;
}

void CVarRegistry::register_all() {
    // Space for the declared variables up front; variables created later just grow the array.
    vars_.reserve(50);
    if (table.is_null()) table = make_script_table();
    // A name that configuration text has already created is reused: register_var retypes it and
    // reparses the value that was set.
    for (CVarRecord* r = cvar_record_list(); r; r = r->next) r->cvar = register_var(r->name, r->type, r->default_text);
}

CVar* CVarRegistry::find(const char* name) const {
    // One look-up per configuration line: a configuration of many lines
    // must not cost a walk of every variable each.
    const auto it = index_.find(name);
    return it == index_.end() ? nullptr : it->second;
}

CVar* CVarRegistry::get_or_create(const char* name) {
    if (CVar* v = find(name)) return v;
    // vars_ holds the Ref to the variable; index_ and the script table hold plain pointers to it.
    CVar* v = new CVar();
    v->name = make_script_string(name);
    v->name_text = String(name);
    vars_.push_back(Ref<CVar>(v));
    index_.emplace(name, v);
    // The script table gets an entry only once both it and the VM exist. The entry maps the name
    // string to a raw userpointer to the CVar.
    if (!table.is_null() && g_vm) {
        HSQOBJECT p;
        sq_resetobject(&p);
        p._type = OT_USERPOINTER;
        p._unVal.pUserPointer = v;
        // The top is saved and restored, so the pushed table, key and value are popped whether or
        // not the set succeeds.
        const SQInteger top = sq_gettop(g_vm);
        table.push(g_vm);
        v->name.push(g_vm);
        sq_pushobject(g_vm, p);
        if (SQ_FAILED(sq_rawset(g_vm, -3))) fail_vm_call("sq_rawset( v, top + 1 )");
        sq_settop(g_vm, top);
    }
    return v;
}

CVar* CVarRegistry::register_var(const char* name, int32_t type, const char* default_text) {
    CVar* v = get_or_create(name);
    // Registering a name a second time logs an error and keeps the first type and value.
    if (v->flags & CVAR_REGISTERED) {
        log_error(String("CVar '%1' already registered!").arg(name));
        return v;
    }
    v->type = type;
    if (v->flags & CVAR_SET) {
        // The text is copied because set_value overwrites text while it parses. A value set
        // earlier wins over the default and is reparsed under the new type: "abc" set before an
        // int registration becomes 0.
        const String current = v->text;
        v->set_value(current.c_str());
    } else {
        v->set_value(default_text);
    }
    v->flags |= CVAR_REGISTERED;
    return v;
}

String CVarRegistry::get_text(const char* name) const {
    const CVar* v = find(name);
    return v ? v->text : String();
}

// Script sets mark the variable saved and changed, so the next save writes it and changed()
// reports it.
static void mark_set_by_script(CVar* v) { v->flags |= CVAR_SET | CVAR_SAVED | CVAR_CHANGED; }

void CVarRegistry::set_text(const char* name, const char* text) {
    CVar* v = get_or_create(name);
    v->set_value(text);
    mark_set_by_script(v);
}

void CVarRegistry::set_int(const char* name, int32_t value) {
    CVar* v = get_or_create(name);
    // The value goes through text so that the variable's type decides the result: set_int with 3
    // gives 3.0 on a float variable and 1 on a bool.
    v->set_value(String("%1").arg_int(value).c_str());
    mark_set_by_script(v);
}

void CVarRegistry::set_float(const char* name, float value) {
    CVar* v = get_or_create(name);
    v->set_value(String::from_float(value).c_str());
    mark_set_by_script(v);
}

void CVarRegistry::apply_config_text(const char* text, int len, bool from_game_config) {
    const char* p = text;
    const char* end = text + len;
    while (p < end) {
        const char* line_end = p;
        while (line_end < end && *line_end != '\n' && *line_end != '\r') ++line_end;
        const char* eq = static_cast<const char*>(std::memchr(p, '=', line_end - p));
        if (eq) {
            const String key = trim_text(p, eq);
            if (!key.empty()) {
                const String value = trim_unquote_text(eq + 1, line_end);
                // Lines split at their first "=" into a trimmed key and a value. Lines without "="
                // or with an empty key are skipped. Unknown names are created untyped.
                CVar* v = get_or_create(key.c_str());
                v->set_value(value.c_str());
                v->flags |= CVAR_SET;
                // A boot.config line clears the saved flag even on a variable that came from the
                // game config. Loading never counts as a change.
                if (from_game_config) v->flags |= CVAR_SAVED;
                else v->flags &= ~CVAR_SAVED;
                v->flags &= ~CVAR_CHANGED;
            }
        }
        // "\n", "\r" and "\r\n" each end one line.
        p = line_end;
        if (p < end && *p == '\r') ++p;
        // "\r\n" is consumed as one break, while "\n\r" counts as two; blank lines are simply
        // stepped over.
        if (p < end && *p == '\n') ++p;
    }
}

bool CVarRegistry::load_boot_config() {
    String text;
    // Relative to the working directory. A missing or unreadable file returns false and changes
    // nothing.
    if (!read_file_text(String("boot.config"), text)) return false;
    apply_config_text(text.c_str(), text.length(), false);
    return true;
}

bool CVarRegistry::load_game_config() {
    String text;
    const String path = save_path("game_config.txt");
    const bool ok = read_file_text(path, text);
    if (ok) apply_config_text(text.c_str(), text.length(), true);
    // Set even on failure, because save_game_config refuses to write until load_game_config has
    // run.
    game_config_read = true;
    if (!ok) {
        // A file that is there but can't be read holds the player's settings:
        // saving this session's values over it would lose them. The log is
        // not open yet, so the reason goes to stderr.
        const String reason = unreadable_file_reason(path, k_max_file_text);
        if (!reason.empty()) {
            // Only a non-empty reason blocks later saves.
            game_config_kept = true;
            std::fprintf(stderr, "%s Settings will not be saved to it.\n", reason.c_str());
        }
    }
    return ok;
}

// A name that would not read back as itself (it holds "=" or a line break,
// or starts or ends with blanks) is not written: its line would set another
// variable at the next read.
static bool name_round_trips(const String& name) {
    const char* s = name.c_str();
    const int n = name.length();
    // Bytes 32 and below at either end would be trimmed on reading: " x" would read back as "x".
    if (n == 0 || static_cast<unsigned char>(s[0]) <= 32 || static_cast<unsigned char>(s[n - 1]) <= 32) return false;
    for (int i = 0; i < n; ++i)
        if (s[i] == '=' || s[i] == '\r' || s[i] == '\n') return false;
    return true;
}

// A value stays on its own line: line breaks become spaces.
static String single_line(const String& value) {
    String out(value);
    bool has_break = false;
    for (int i = 0; i < value.length(); ++i)
        if (value.c_str()[i] == '\r' || value.c_str()[i] == '\n') has_break = true;
    if (!has_break) return out;
    char* w = out.resize(out.length());
    for (int i = 0; i < out.length(); ++i)
        if (w[i] == '\r' || w[i] == '\n') w[i] = ' ';
    return out;
}

String CVarRegistry::build_game_config_text() const {
    String text;
    for (const Ref<CVar>& v : vars_) {
        // Only variables that are marked saved and have a name are written, in registration order.
        if (!(v->flags & CVAR_SAVED) || v->name_text.empty()) continue;
        // The line is assembled piece by piece so that a value holding "%1"
        // is never rescanned as a placeholder.
        if (!name_round_trips(v->name_text)) {
            log_warning(String("CVar '%1' not saved: its name can't be read back.").arg(v->name_text));
            continue;
        }
        text.append(v->name_text);
        text.append(" = \"");
        text.append(single_line(v->text));
        // Lines end in CRLF, which apply_config_text treats as a single break.
        text.append("\"\r\n");
    }
    return text;
}

void CVarRegistry::save_game_config() {
    // Nothing is written before the game config has been read, so a save can't replace settings
    // that were never loaded.
    if (!game_config_read) return;
    const String path = save_path("game_config.txt");
    // The file kept at start-up is never overwritten; the save only logs the error.
    if (game_config_kept) {
        log_error(String("Error saving config to '%1'.").arg(path));
        return;
    }
    create_parent_directories(path);
    const String text = build_game_config_text();
    // Written beside the old file and renamed over it: a failure or a kill
    // during the save leaves the previous settings intact.
    if (!write_file_atomically(path, text.c_str(), text.length()))
        log_error(String("Error saving config to '%1'.").arg(path));
}

}  // namespace me
