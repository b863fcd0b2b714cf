// The "System" table: the engine's global services for scripts (logging,
// configuration variables, script loading, timers, random numbers, input
// polling, rotation helpers, sound categories, rendering switches, resource
// caching and a few operating-system services).
//
// Every native is registered without a parameter check and checks its own
// arguments; a missing argument reads as null and fails like a value of the
// wrong type.
#include "script/system_natives.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/dispatcher.h"
#include "core/app_state.h"
#include "core/byte_buffer.h"
#include "core/clock.h"
#include "core/cvar.h"
#include "core/file.h"
#include "core/log.h"
#include "core/random.h"
#include "core/resource.h"
#include "platform/os_services.h"
#include "platform/platform.h"
#include "platform/sound_system.h"
#include "render/renderer.h"
#include "script/api.h"
#include "script/binding.h"
#include "script/math_natives.h"
#include "script/script_host.h"

namespace me {

// ---------------------------------------------------------------------------
// Services

String encode_for_url(const char* bytes, int len) {
    // Lowercase hex digits, indexed by the high and then the low half of a byte to build each
    // percent escape.
    static const char k_hex[] = "0123456789abcdef";
    String out;
    // Walks exactly `len` bytes, so an embedded zero byte is escaped rather than ending the text.
    // Only ASCII letters and digits pass through unchanged; every other byte, including '-', '_',
    // '.', '~' and space, becomes a three-character escape, so "a b" gives "a%20b".
    for (int i = 0; i < len; ++i) {
        // Read as unsigned so bytes above 127 shift and mask to 0..15 instead of going negative:
        // byte 0xE9 gives "%e9".
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
            out.append(reinterpret_cast<const char*>(&c), 1);
        } else {
            // High half first: c = 32 has 32 >> 4 = 2 and 32 & 15 = 0, so the escape is "%20".
            const char escaped[3] = {'%', k_hex[c >> 4], k_hex[c & 15]};
            out.append(escaped, 3);
        }
    }
    return out;
}

int64_t parse_leading_integer(const char* text) {
    // A null text reads as 0, the same result strtoll gives for text without leading digits.
    if (!text) return 0;
    errno = 0;
    // Base 10 with the end pointer ignored, so anything after the number is dropped: "42abc" gives
    // 42, "  -7" gives -7 and "abc" gives 0. Out-of-range text is clamped by strtoll to INT64_MIN
    // or INT64_MAX.
    return std::strtoll(text, nullptr, 10);
}

// A null text reads as 0.0.
float parse_leading_float(const char* text) {
    if (!text) return 0.0f;
    // Only the decimal form is taken (no "inf", "nan" or hexadecimal).
    const char* p = text;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
    // The span starts after the whitespace, so the copied number keeps its sign but no leading
    // space.
    const char* start = p;
    if (*p == '+' || *p == '-') ++p;
    // Digits on both sides of the point are counted together, so ".5" and "5." both count, while a
    // lone "." or sign does not.
    int digits = 0;
    while (*p >= '0' && *p <= '9') ++p, ++digits;
    if (*p == '.') {
        ++p;
        while (*p >= '0' && *p <= '9') ++p, ++digits;
    }
    // For example "+", "." or "-x" end here with 0.0 before strtod could read any other form.
    if (digits == 0) return 0.0f;
    // The exponent joins the span only when at least one digit follows the 'e' and its optional
    // sign; otherwise p stays on the 'e', so "1.5e" gives 1.5 and "2e+" gives 2.
    if (*p == 'e' || *p == 'E') {
        const char* e = p + 1;
        if (*e == '+' || *e == '-') ++e;
        if (*e >= '0' && *e <= '9') {
            while (*e >= '0' && *e <= '9') ++e;
            p = e;
        }
    }
    // Only the scanned span reaches strtod: "12.5e3xyz" becomes "12.5e3", which parses to 12500 in
    // double and is narrowed to float once.
    const std::string number(start, p);
    return static_cast<float>(std::strtod(number.c_str(), nullptr));
}

// The conversion constants are single-precision; each product is formed in
// double precision and rounded to float once.
namespace {
// One over 360: 90 degrees times this gives 0.25 turn.
constexpr float k_one_over_360 = 0.0027777778f;
// One over two pi, for radians to turns.
constexpr float k_one_over_two_pi = 0.15915494f;
// Two pi, for turns to radians.
constexpr float k_two_pi = 6.2831855f;
}  // namespace

// Rotations count whole turns, with 1.0 a full circle: 180 degrees gives 0.5.
float degrees_to_rotation(float x) { return static_cast<float>(double(x) * double(k_one_over_360)); }
float radians_to_rotation(float x) { return static_cast<float>(double(x) * double(k_one_over_two_pi)); }
// Half a turn gives about 3.1415927.
float rotation_to_radians(float x) { return static_cast<float>(double(x) * double(k_two_pi)); }
// The factor 360 is exact, so 0.25 gives 90.
float rotation_to_degrees(float x) { return static_cast<float>(double(x) * 360.0); }
// Passes through turns in one double expression: pi radians gives about 180.
float radians_to_degrees(float x) { return static_cast<float>(double(x) * 360.0 * double(k_one_over_two_pi)); }
// Passes through turns in one double expression: 180 degrees gives about pi.
float degrees_to_radians(float x) { return static_cast<float>(double(x) * double(k_two_pi) * double(k_one_over_360)); }

float normalize_rotation(float x) {
    // Subtracting the floor wraps toward negative infinity, so negatives move forward into the
    // turn: -0.25 gives 0.75 and 2.5 gives 0.5.
    const float r = x - std::floor(x);
    // A tiny negative angle would round up to a whole turn.
    return r < 1.0f ? r : 0.0f;
}

namespace {

// Cursor that hands a byte block to sq_readclosure; position only grows and never passes size.
struct ByteBlockReader {
    const uint8_t* data;
    SQInteger size;
    SQInteger position;
};

// Feeds the closure loader in order; a read of more bytes than remain fails.
SQInteger read_block(SQUserPointer user, SQUserPointer dest, SQInteger n) {
    // `user` is the reader load_script passes to sq_readclosure.
    ByteBlockReader* r = static_cast<ByteBlockReader*>(user);
    // Written as n > size - position so the test cannot overflow on a large n. Size 10 at position
    // 8 with n = 4 returns -1 and copies nothing.
    if (n < 0 || n > r->size - r->position) return -1;
    std::memcpy(dest, r->data + r->position, static_cast<size_t>(n));
    // The cursor moves only after a full copy.
    r->position += n;
    return n;
}

}  // namespace

// The text file is tried first; the ".bin" form is read only when the text file cannot be read,
// never when it reads but fails to compile.
SQInteger load_script(HSQUIRRELVM v, const char* path) {
    // A null path is treated as "".
    if (!path) path = "";
    const String file_path(path);
    String text;
    if (read_file_text(file_path, text)) {
        // The path doubles as the chunk name, so messages and call stacks name the file; the last
        // argument asks the VM to raise the compile error.
        if (SQ_SUCCEEDED(sq_compilebuffer(v, text.c_str(), text.length(), path, SQTrue))) return 1;
        // Placeholders %1 to %4 are filled in order from the host's compile_source, compile_line,
        // compile_column and compile_error.
        String error("Compile error in '%1', line %2, column %3: %4.");
        if (g_script_host) {
            error.arg(g_script_host->compile_source)
                .arg_int(g_script_host->compile_line)
                .arg_int(g_script_host->compile_column)
                .arg(g_script_host->compile_error);
        } else {
            // With no host there are no recorded compile fields, so the error text is the bare
            // path.
            error = String(path);
        }
        // The header's contract: the VM error text is set and -1 comes back, with nothing pushed.
        return script_error(v, error);
    }
    // The fallback name is the full path plus ".bin", so "main.nut" is looked for as
    // "main.nut.bin".
    String bin_path(file_path);
    bin_path.append(".bin");
    ByteBlock block;
    if (!read_binary_file(bin_path, block)) {
        String error("Can't load '%1' file.");
        error.arg(file_path);
        return script_error(v, error);
    }
    String line("Loading binary script %1");
    line.arg(file_path);
    // Logged so a run shows when the binary form stood in for the text file.
    log_plain(line);
    ByteBlockReader reader{block.data, block.size, 0};
    // The top is saved so a failed read leaves nothing partial on the stack.
    const SQInteger top = sq_gettop(v);
    if (SQ_FAILED(sq_readclosure(v, read_block, &reader))) {
        sq_settop(v, top);
        String error("Can't load '%1' binary file.");
        error.arg(file_path);
        return script_error(v, error);
    }
    // The closure read is left on top of the stack.
    return 1;
}

// ---------------------------------------------------------------------------
// Argument helpers

namespace {

// Messages shared by the natives below when an argument has the wrong type.
const char k_expecting_integer[] = "Expecting integer.";
const char k_expecting_float[] = "Expecting float.";
const char k_expecting_string[] = "Expecting string.";

// A number as a 32-bit integer: integers narrowed, floats truncated toward zero.
bool arg_int(HSQUIRRELVM v, SQInteger index, int32_t* out) {
    // The type is tested first, so a non-number fails without any read; both integers and floats
    // pass.
    return arg_is_number(v, index) && read_number_as_int(v, index, out);
}

// A number as a wide integer (key codes are range-checked before narrowing).
bool arg_int64(HSQUIRRELVM v, SQInteger index, int64_t* out) {
    // Integers keep their full width; only floats need the conversion below.
    const SQObjectType t = arg_type(v, index);
    if (t == OT_INTEGER) return read_int64(v, index, out);
    if (t != OT_FLOAT) return false;
    float f = 0.0f;
    // NaN becomes 0 and magnitudes from 9.2e18 up clamp to the 64-bit extremes, so the cast never
    // sees a value out of range: 3.7 gives 3 and -1e30 gives INT64_MIN.
    read_float(v, index, &f);
    *out = f != f ? 0 : f >= 9.2e18f ? INT64_MAX : f <= -9.2e18f ? INT64_MIN : static_cast<int64_t>(f);
    return true;
}

bool arg_float(HSQUIRRELVM v, SQInteger index, float* out) {
    // Integers are accepted too and read as floats.
    return arg_is_number(v, index) && read_float(v, index, out);
}

bool arg_string(HSQUIRRELVM v, SQInteger index, const char** out, SQInteger* len = nullptr) {
    // Only real strings pass; numbers are not converted. When given, `len` gets the byte length,
    // which counts embedded zero bytes.
    return arg_type(v, index) == OT_STRING && read_string(v, index, out, len);
}

ScriptObject arg_string_object(HSQUIRRELVM v, SQInteger index) {
    // A null object marks a non-string; callers test it with is_null.
    if (arg_type(v, index) != OT_STRING) return ScriptObject();
    return ScriptObject::from_stack(v, index);
}

// The text forms of every argument from `first` on, joined without a
// separator (the VM's to-string conversion, metamethods included).
bool join_arguments(HSQUIRRELVM v, SQInteger first, String* out) {
    // The top is read once; each pass pushes one string and pops it, so the indices stay valid.
    const SQInteger top = sq_gettop(v);
    for (SQInteger i = first; i <= top; ++i) {
        // When sq_tostring fails the loop stops with false and the text gathered so far stays in
        // `out`; every caller then returns SQ_ERROR.
        if (SQ_FAILED(sq_tostring(v, i))) return false;
        const SQChar* s = nullptr;
        sq_getstring(v, -1, &s);
        // The length comes from sq_getsize, so embedded zero bytes are kept.
        out->append(s, static_cast<int>(sq_getsize(v, -1)));
        sq_pop(v, 1);
    }
    return true;
}

// Each push helper returns 1, the result count a native reports for one pushed value.
SQInteger push_bool(HSQUIRRELVM v, bool b) {
    sq_pushbool(v, b ? SQTrue : SQFalse);
    return 1;
}

SQInteger push_int32(HSQUIRRELVM v, int32_t i) {
    sq_pushinteger(v, i);
    return 1;
}

SQInteger push_float(HSQUIRRELVM v, float f) {
    sq_pushfloat(v, f);
    return 1;
}

SQInteger push_pair(HSQUIRRELVM v, float a, float b) {
    const float values[2] = {a, b};
    // The pair goes out as one array of two floats.
    push_float_array(v, values, 2);
    return 1;
}

// ---------------------------------------------------------------------------
// Logging and text

SQInteger system_message(HSQUIRRELVM v) {
    // message, warning and error differ only in the log level: message("x=", 3) logs "x=3", and a
    // call with no arguments logs an empty line.
    String text;
    if (!join_arguments(v, 2, &text)) return SQ_ERROR;
    log_plain(text);
    return 0;
}

SQInteger system_warning(HSQUIRRELVM v) {
    String text;
    if (!join_arguments(v, 2, &text)) return SQ_ERROR;
    log_warning(text);
    return 0;
}

SQInteger system_error(HSQUIRRELVM v) {
    String text;
    if (!join_arguments(v, 2, &text)) return SQ_ERROR;
    log_error(text);
    return 0;
}

SQInteger system_format(HSQUIRRELVM v) {
    String text;
    if (!join_arguments(v, 2, &text)) return SQ_ERROR;
    // Same joining as the log natives, but the text is returned to the script.
    push_string(v, text);
    return 1;
}

SQInteger system_fatal_error(HSQUIRRELVM v) {
    String text;
    // A failed conversion raises a script error and never reaches fatal_error.
    if (!join_arguments(v, 2, &text)) return SQ_ERROR;
    fatal_error(text.c_str());
}

SQInteger system_set_text_color(HSQUIRRELVM v) {
    int32_t index = 0;
    if (!arg_int(v, 2, &index)) return script_error(v, k_expecting_integer);
    // Ten colour slots, 0 to 9 inclusive.
    if (index < 0 || index > 9) {
        String text("Invalid text color index %1.");
        text.arg_int(index);
        return script_error(v, text);
    }
    float color[4];
    SQInteger position = 3;
    // The colour is read from argument 3 on; on failure the helper has already raised the error.
    if (read_vec4_argument(v, color, &position) < 0) return SQ_ERROR;
    // Components are given on a 0..255 scale and stored on 0..1: 255 gives 1.0 and 128 about
    // 0.502.
    for (int i = 0; i < 4; ++i) g_app->text_colors[index][i] = color[i] * (1.0f / 255.0f);
    return 0;
}

SQInteger system_encode_for_url(HSQUIRRELVM v) {
    const char* s = nullptr;
    SQInteger len = 0;
    // The length goes along so the whole string, embedded zeros included, is encoded.
    if (!arg_string(v, 2, &s, &len)) return script_error(v, k_expecting_string);
    push_string(v, encode_for_url(s, static_cast<int>(len)));
    return 1;
}

SQInteger system_string_to_integer(HSQUIRRELVM v) {
    const char* s = nullptr;
    if (!arg_string(v, 2, &s)) return script_error(v, k_expecting_string);
    // The full 64-bit result is pushed without narrowing.
    sq_pushinteger(v, parse_leading_integer(s));
    return 1;
}

SQInteger system_string_to_float(HSQUIRRELVM v) {
    const char* s = nullptr;
    if (!arg_string(v, 2, &s)) return script_error(v, k_expecting_string);
    return push_float(v, parse_leading_float(s));
}

// ---------------------------------------------------------------------------
// Scripts

// A path that is not a string counts as empty.
const char* path_argument(HSQUIRRELVM v) {
    const char* path = "";
    // A non-string, null or missing path becomes "", which load_script then handles like any other
    // path.
    if (!arg_string(v, 2, &path)) path = "";
    return path;
}

SQInteger system_load_script(HSQUIRRELVM v) { return load_script(v, path_argument(v)); }

SQInteger system_run_script(HSQUIRRELVM v) {
    // The top is taken before load_script pushes the closure, so indices 3..top still name the
    // extra arguments.
    const SQInteger top = sq_gettop(v);
    if (load_script(v, path_argument(v)) < 0) return SQ_ERROR;
    // The root table becomes `this` for the loaded script.
    sq_pushroottable(v);
    for (SQInteger i = 3; i <= top; ++i) sq_push(v, i);
    // `this` plus each extra argument: run_script("a.nut", 1, 2) has top 4, so nargs is 3.
    const SQInteger nargs = 1 + (top > 2 ? top - 2 : 0);
    // The script's return value is pushed by sq_call and handed back as the one result.
    if (SQ_FAILED(sq_call(v, nargs, SQTrue, SQTrue))) return SQ_ERROR;
    return 1;
}

SQInteger system_get_last_compile_error_line(HSQUIRRELVM v) {
    // Without a host, 0 is returned.
    return push_int32(v, g_script_host ? g_script_host->compile_line : 0);
}

SQInteger system_get_last_compile_error_column(HSQUIRRELVM v) {
    return push_int32(v, g_script_host ? g_script_host->compile_column : 0);
}

// ---------------------------------------------------------------------------
// Configuration variables

SQInteger system_register_cvar(HSQUIRRELVM v) {
    const char* name = nullptr;
    // The name must be a string; the value's type then picks the variable kind.
    if (!arg_string(v, 2, &name)) return script_error(v, k_expecting_string);
    switch (arg_type(v, 3)) {
        case OT_INTEGER: {
            int32_t value = 0;
            if (!read_int(v, 3, &value)) return script_error(v, k_expecting_integer);
            // Values are registered as text in the chosen kind.
            g_cvars->register_var(name, CVAR_INT, String::from_int(value).c_str());
            break;
        }
        case OT_BOOL: {
            // Taken as the integers 1 and 0.
            bool b = false;
            read_bool(v, 3, &b);
            // register_cvar("x", true) registers an integer variable with text "1".
            g_cvars->register_var(name, CVAR_INT, b ? "1" : "0");
            break;
        }
        case OT_FLOAT: {
            float value = 0.0f;
            if (!read_float(v, 3, &value)) return script_error(v, k_expecting_float);
            // "%g" keeps six significant digits: 0.1 is stored as "0.1" and 1234567.0 as
            // "1.23457e+06".
            g_cvars->register_var(name, CVAR_FLOAT, String::format("%g", static_cast<double>(value)).c_str());
            break;
        }
        case OT_STRING: {
            const char* value = nullptr;
            if (!read_string(v, 3, &value)) return script_error(v, k_expecting_string);
            g_cvars->register_var(name, CVAR_STRING, value);
            break;
        }
        default:
            // Other types only log; the native still returns normally and the script goes on.
            log_error("Invalid type passed to register_cvar().");
            break;
    }
    return 0;
}

SQInteger system_set_cvar(HSQUIRRELVM v) {
    const char* name = nullptr;
    if (!arg_string(v, 2, &name)) return script_error(v, k_expecting_string);
    switch (arg_type(v, 3)) {
        case OT_INTEGER: {
            int32_t value = 0;
            if (!read_int(v, 3, &value)) return script_error(v, k_expecting_integer);
            g_cvars->set_int(name, value);
            break;
        }
        case OT_BOOL: {
            bool b = false;
            read_bool(v, 3, &b);
            // Booleans are stored as 1 and 0, as in register_cvar.
            g_cvars->set_int(name, b ? 1 : 0);
            break;
        }
        case OT_FLOAT: {
            float value = 0.0f;
            if (!read_float(v, 3, &value)) return script_error(v, k_expecting_float);
            g_cvars->set_float(name, value);
            break;
        }
        case OT_STRING: {
            const char* value = nullptr;
            if (!read_string(v, 3, &value)) return script_error(v, k_expecting_string);
            g_cvars->set_text(name, value);
            break;
        }
        default:
            log_error("Invalid type passed to set_cvar().");
            break;
    }
    return 0;
}

SQInteger system_get_cvar(HSQUIRRELVM v) {
    const char* name = nullptr;
    if (!arg_string(v, 2, &name)) return script_error(v, k_expecting_string);
    // The variable's value is returned in its text form, whatever its kind.
    push_string(v, g_cvars->get_text(name));
    return 1;
}

SQInteger system_get_cvar_integer(HSQUIRRELVM v) {
    const char* name = nullptr;
    if (!arg_string(v, 2, &name)) return script_error(v, k_expecting_string);
    const CVar* var = g_cvars->find(name);
    // An unknown name reads as 0 rather than raising an error.
    return push_int32(v, var ? var->int_value : 0);
}

SQInteger system_get_cvar_float(HSQUIRRELVM v) {
    const char* name = nullptr;
    if (!arg_string(v, 2, &name)) return script_error(v, k_expecting_string);
    const CVar* var = g_cvars->find(name);
    // An unknown name reads as 0.0.
    return push_float(v, var ? var->float_value : 0.0f);
}

SQInteger system_save_config(HSQUIRRELVM) {
    g_cvars->save_game_config();
    return 0;
}

// ---------------------------------------------------------------------------
// Time, frame and application

SQInteger system_get_system_milliseconds(HSQUIRRELVM v) {
    // The clock is narrowed to 32 bits for the script integer.
    return push_int32(v, static_cast<int32_t>(clock_ms()));
}

SQInteger system_get_system_profile_time(HSQUIRRELVM v) {
    // Only the low 32 bits of the microsecond clock are kept, so the value wraps after 2^32
    // microseconds, about 71.6 minutes, and the upper half of that range reads as negative.
    return push_int32(v, static_cast<int32_t>(static_cast<uint32_t>(clock_us())));
}

SQInteger system_get_fps(HSQUIRRELVM v) { return push_float(v, g_dispatcher ? g_dispatcher->fps : 0.0f); }

SQInteger system_sleep(HSQUIRRELVM v) {
    float seconds = 0.0f;
    if (!arg_float(v, 2, &seconds)) return script_error(v, k_expecting_float);
    return 0;
}

SQInteger system_request_quit(HSQUIRRELVM) {
    // The native only sets the flag.
    g_app->quit_requested = 1;
    return 0;
}

SQInteger system_is_application_active(HSQUIRRELVM v) {
    // Active means the platform exists, has focus and is not minimized.
    return push_bool(v, g_platform && g_platform->is_active() && !g_platform->is_minimized());
}

SQInteger system_get_screen_size(HSQUIRRELVM v) {
    // Returned as [width, height] floats.
    return push_pair(v, static_cast<float>(g_app->screen_width), static_cast<float>(g_app->screen_height));
}

SQInteger system_change_video_mode(HSQUIRRELVM) {
    if (g_platform) g_platform->apply_video_settings();
    return 0;
}

// ---------------------------------------------------------------------------
// Random numbers (the engine's own generator)

SQInteger system_get_random_int(HSQUIRRELVM v) {
    int32_t min = 0, max = 0;
    if (!arg_int(v, 2, &min) || !arg_int(v, 3, &max)) return script_error(v, k_expecting_integer);
    // Both bounds must be numbers; floats are truncated toward zero. How min and max bound the
    // result is left to random_output_to_int.
    return push_int32(v, random_output_to_int(g_app->random.next(), min, max));
}

SQInteger system_get_random_float(HSQUIRRELVM v) {
    // With no argument a unit float comes back; given one argument, the missing max reads as null
    // and raises the type error.
    if (sq_gettop(v) < 2) return push_float(v, random_output_to_unit_float(g_app->random.next()));
    float min = 0.0f, max = 0.0f;
    if (!arg_float(v, 2, &min) || !arg_float(v, 3, &max)) return script_error(v, k_expecting_float);
    // min equal to max is allowed and always gives min.
    if (min > max) return script_error(v, "Expecting get_random_float( min, max ), min must be < max.");
    // Scales the unit value into the range: min 2, max 6 and unit 0.25 give 2 + 0.25 * 4 = 3.
    return push_float(v, min + random_output_to_unit_float(g_app->random.next()) * (max - min));
}

// ---------------------------------------------------------------------------
// Input polling

// The state byte of the key code argument; false (after raising the error)
// when it is not a number. Codes outside the table have no state.
bool key_state_argument(HSQUIRRELVM v, uint8_t* state) {
    int64_t code = 0;
    // The code is read wide so a value like 2^40 fails the range test instead of wrapping into the
    // table on narrowing.
    if (!arg_int64(v, 2, &code)) return false;
    *state = code >= 0 && code < KEY_STATE_COUNT ? g_app->key_states[static_cast<int>(code)] : 0;
    return true;
}

SQInteger system_is_key_down(HSQUIRRELVM v) {
    uint8_t s = 0;
    if (!key_state_argument(v, &s)) return script_error(v, k_expecting_integer);
    // Each key native tests one bit of the state byte; out-of-table codes give false.
    return push_bool(v, s & KEY_HELD);
}

SQInteger system_was_key_pressed(HSQUIRRELVM v) {
    uint8_t s = 0;
    if (!key_state_argument(v, &s)) return script_error(v, k_expecting_integer);
    return push_bool(v, s & KEY_PRESSED);
}

SQInteger system_was_key_released(HSQUIRRELVM v) {
    uint8_t s = 0;
    if (!key_state_argument(v, &s)) return script_error(v, k_expecting_integer);
    return push_bool(v, s & KEY_RELEASED);
}

SQInteger system_was_key_down(HSQUIRRELVM v) {
    uint8_t s = 0;
    if (!key_state_argument(v, &s)) return script_error(v, k_expecting_integer);
    // Any bit set counts, whether held, pressed or released.
    return push_bool(v, s != 0);
}

SQInteger system_get_mouse_position(HSQUIRRELVM v) { return push_pair(v, g_app->mouse_x, g_app->mouse_y); }

SQInteger system_get_mouse_delta(HSQUIRRELVM v) { return push_pair(v, g_app->mouse_dx, g_app->mouse_dy); }

SQInteger system_get_touch_position(HSQUIRRELVM v) {
    int64_t index = 0;
    if (!arg_int64(v, 2, &index)) return script_error(v, k_expecting_integer);
    // Four touch slots, 0 to 3; any other index gives [0, 0].
    if (index < 0 || index > 3) return push_pair(v, 0.0f, 0.0f);
    const Pointer& p = g_app->touches[index];
    return push_pair(v, p.x, p.y);
}

SQInteger system_iphone_override_mouse_position(HSQUIRRELVM v) {
    float p[2];
    SQInteger position = 2;
    // Two numbers are read from argument 2 on; on failure the helper has already raised the error.
    if (read_vec2_argument(v, p, &position) < 0) return SQ_ERROR;
    g_app->mouse_x = p[0];
    g_app->mouse_y = p[1];
    return 0;
}

// The pair is always [0, 0].
SQInteger system_get_joystick_direction(HSQUIRRELVM v) { return push_pair(v, 0.0f, 0.0f); }

// ---------------------------------------------------------------------------
// Rotation helpers

template <float (*Convert)(float)>
SQInteger rotation_native(HSQUIRRELVM v) {
    // One instance per conversion function, each a separate native in the table below.
    float x = 0.0f;
    if (!arg_float(v, 2, &x)) return script_error(v, k_expecting_float);
    return push_float(v, Convert(x));
}

// ---------------------------------------------------------------------------
// Sound categories and music

SQInteger system_set_sound_category_volume(HSQUIRRELVM v) {
    int32_t category = 0;
    float volume = 0.0f;
    if (!arg_int(v, 2, &category)) return script_error(v, k_expecting_integer);
    if (!arg_float(v, 3, &volume)) return script_error(v, k_expecting_float);
    // An out-of-range category is ignored after both type checks pass. The volume goes to the
    // variable named by category, so category 2 writes "sound_volume_2".
    if (category < 0 || category > 7) return 0;
    String name("sound_volume_%1");
    name.arg_int(category);
    g_cvars->set_float(name.c_str(), volume);
    // The volumes are applied after the variable is written.
    if (g_sound) g_sound->apply_category_volumes();
    return 0;
}

SQInteger system_get_sound_category_volume(HSQUIRRELVM v) {
    int32_t category = 0;
    if (!arg_int(v, 2, &category)) return script_error(v, k_expecting_integer);
    // Without a sound system every category reads as full volume 1.0.
    if (!g_sound) return push_float(v, 1.0f);
    return push_float(v, g_sound->get_category_volume(category));
}

SQInteger system_set_music_sound_category(HSQUIRRELVM v) {
    int32_t category = 0;
    if (!arg_int(v, 2, &category)) return script_error(v, k_expecting_integer);
    // A category of the eight, or -1 for none; anything else is refused.
    if (category < -1 || category > 7) {
        String text("Invalid music sound category %1.");
        text.arg_int(category);
        log_error(text);
        return 0;
    }
    // The value is kept only when a sound system exists.
    if (g_sound) g_sound->music_category = category;
    return 0;
}

SQInteger system_is_music_playing(HSQUIRRELVM v) { return push_bool(v, g_sound && g_sound->is_music_playing()); }

SQInteger system_stop_music(HSQUIRRELVM) {
    if (g_sound) g_sound->stop_music();
    return 0;
}

SQInteger system_is_music_muted(HSQUIRRELVM v) {
    // Muted means a music category is set and its volume is under 0.01; category -1, meaning none,
    // never counts as muted.
    return push_bool(v, g_sound && g_sound->music_category >= 0 &&
                            g_sound->get_category_volume(g_sound->music_category) < 0.01f);
}

// ---------------------------------------------------------------------------
// Rendering and resources

SQInteger system_set_clear_screen(HSQUIRRELVM v) {
    // Read by truth value: null, false, 0 and 0.0 turn clearing off.
    const bool on = arg_type(v, 2) != OT_NULL && read_truth(v, 2);
    // Without a renderer the switch is ignored.
    if (g_renderer) g_renderer->clear_screen = on;
    return 0;
}

SQInteger system_set_clear_color(HSQUIRRELVM v) {
    float color[4];
    SQInteger position = 2;
    // Unlike set_text_color, the colour is stored as given, with no 1/255 scaling.
    if (read_vec4_argument(v, color, &position) < 0) return SQ_ERROR;
    if (g_renderer)
        for (int i = 0; i < 4; ++i) g_renderer->clear_color[i] = color[i];
    return 0;
}

SQInteger system_get_rendered_triangle_count(HSQUIRRELVM v) {
    return push_int32(v, g_renderer ? g_renderer->triangles_last_frame : 0);
}

SQInteger system_cache_resource(HSQUIRRELVM v) {
    ScriptObject kind = arg_string_object(v, 2);
    ScriptObject name = arg_string_object(v, 3);
    // Both arguments must be strings; either one failing raises the same error.
    if (kind.is_null() || name.is_null()) return script_error(v, k_expecting_string);
    cache_resource(kind, name);
    return 0;
}

SQInteger system_open_url(HSQUIRRELVM v) {
    const char* url = nullptr;
    if (!arg_string(v, 2, &url)) return script_error(v, k_expecting_string);
    // The result of shell_open_url is passed back as a boolean.
    return push_bool(v, shell_open_url(url));
}

SQInteger system_get_clipboard_text(HSQUIRRELVM v) {
    push_string(v, read_clipboard_text());
    return 1;
}

// Script-visible names, spelled as scripts call them, each mapped to its native.
const NativeDef k_system_natives[] = {
    {"message", system_message, 0, nullptr},
    {"warning", system_warning, 0, nullptr},
    {"error", system_error, 0, nullptr},
    {"format", system_format, 0, nullptr},
    {"fatal_error", system_fatal_error, 0, nullptr},
    {"set_text_color", system_set_text_color, 0, nullptr},
    {"encode_for_url", system_encode_for_url, 0, nullptr},
    {"string_to_integer", system_string_to_integer, 0, nullptr},
    {"string_to_float", system_string_to_float, 0, nullptr},
    {"load_script", system_load_script, 0, nullptr},
    {"run_script", system_run_script, 0, nullptr},
    {"get_last_script_compile_error_line_numer", system_get_last_compile_error_line, 0, nullptr},
    {"get_last_script_compile_error_column_numer", system_get_last_compile_error_column, 0, nullptr},
    {"register_cvar", system_register_cvar, 0, nullptr},
    {"set_cvar", system_set_cvar, 0, nullptr},
    {"get_cvar", system_get_cvar, 0, nullptr},
    {"get_cvar_integer", system_get_cvar_integer, 0, nullptr},
    {"get_cvar_float", system_get_cvar_float, 0, nullptr},
    {"save_config", system_save_config, 0, nullptr},
    {"get_system_milliseconds", system_get_system_milliseconds, 0, nullptr},
    {"get_system_profile_time", system_get_system_profile_time, 0, nullptr},
    {"get_fps", system_get_fps, 0, nullptr},
    {"sleep", system_sleep, 0, nullptr},
    {"request_quit", system_request_quit, 0, nullptr},
    {"is_application_active", system_is_application_active, 0, nullptr},
    {"get_screen_size", system_get_screen_size, 0, nullptr},
    {"change_video_mode", system_change_video_mode, 0, nullptr},
    {"get_random_int", system_get_random_int, 0, nullptr},
    {"get_random_float", system_get_random_float, 0, nullptr},
    {"is_key_down", system_is_key_down, 0, nullptr},
    {"was_key_pressed", system_was_key_pressed, 0, nullptr},
    {"was_key_released", system_was_key_released, 0, nullptr},
    {"was_key_down", system_was_key_down, 0, nullptr},
    {"get_mouse_position", system_get_mouse_position, 0, nullptr},
    {"get_mouse_delta", system_get_mouse_delta, 0, nullptr},
    {"get_touch_position", system_get_touch_position, 0, nullptr},
    {"iphone_override_mouse_position", system_iphone_override_mouse_position, 0, nullptr},
    {"get_joystick_direction", system_get_joystick_direction, 0, nullptr},
    {"degrees_to_rotation", rotation_native<degrees_to_rotation>, 0, nullptr},
    {"radians_to_rotation", rotation_native<radians_to_rotation>, 0, nullptr},
    {"rotation_to_radians", rotation_native<rotation_to_radians>, 0, nullptr},
    {"rotation_to_degrees", rotation_native<rotation_to_degrees>, 0, nullptr},
    {"radians_to_degrees", rotation_native<radians_to_degrees>, 0, nullptr},
    {"degrees_to_radians", rotation_native<degrees_to_radians>, 0, nullptr},
    {"normalize_rotation", rotation_native<normalize_rotation>, 0, nullptr},
    {"set_sound_category_volume", system_set_sound_category_volume, 0, nullptr},
    {"get_sound_category_volume", system_get_sound_category_volume, 0, nullptr},
    {"set_music_sound_category", system_set_music_sound_category, 0, nullptr},
    {"is_music_playing", system_is_music_playing, 0, nullptr},
    {"stop_music", system_stop_music, 0, nullptr},
    {"is_music_muted", system_is_music_muted, 0, nullptr},
    {"set_clear_screen", system_set_clear_screen, 0, nullptr},
    {"set_clear_color", system_set_clear_color, 0, nullptr},
    {"get_rendered_triangle_count", system_get_rendered_triangle_count, 0, nullptr},
    {"cache_resource", system_cache_resource, 0, nullptr},
    {"open_url", system_open_url, 0, nullptr},
    {"get_clipboard_text", system_get_clipboard_text, 0, nullptr},
    {"test", native_do_nothing, 0, nullptr},
    {"debug_point", native_do_nothing, 0, nullptr},
};

}  // namespace

// Every row of the table above is registered as a native under the root table slot "System".
void register_system_table() { register_natives(get_or_create_root_table("System"), k_system_natives); }

}  // namespace me
