// "Network" rows of the replay: thin adapters onto the replay. Integers also
// accept floats (truncated) and are read at 64 bits, so that the replay's
// range checks see the value the script passed.
#include "core/binding.h"
#include "state/natives.h"
#include "state/replay.h"

namespace me {

namespace {

// Each of the three arguments is read at 64 bits and then cut to its target type. The tag and
// version keep their low 32 bits, so a script's -1 becomes 4294967295. With no replay the call
// does nothing, and in both cases it returns 0 with nothing pushed. Stack index 1 is the call's
// environment in Squirrel, so the arguments start at 2.
SQInteger native_replay_create(HSQUIRRELVM v) {
    const char* name = nullptr;
    SQInteger length = 0;
    int64_t tag = 0, version = 0;
    if (!read_string(v, 2, &name, &length)) return script_error(v, k_expecting_string);
    if (!read_number_as_int64(v, 3, &tag) || !read_number_as_int64(v, 4, &version))
        return script_error(v, k_expecting_integer);
    if (g_replay) {
        // The script string's length is narrowed to int for the String constructor.
        g_replay->create(String(name, static_cast<int>(length)), static_cast<uint32_t>(tag),
                         static_cast<uint32_t>(version));
    }
    return 0;
}

// One native for each Replay member that takes only a tag. The 64-bit number is cut to 32 bits, so
// 4294967301 arrives as 5. The result is false when no replay exists or when the member refuses.
template <bool (Replay::*Operation)(uint32_t)>
SQInteger native_tagged(HSQUIRRELVM v) {
    int64_t tag = 0;
    if (!read_number_as_int64(v, 2, &tag)) return script_error(v, k_expecting_integer);
    return push_bool(v, g_replay && (g_replay->*Operation)(static_cast<uint32_t>(tag)));
}

// The value reaches the member at its full 64 bits, so write_uint8(300) is seen as 300 and the
// member's own range check can refuse it. A cut to 8 bits would instead have passed 44.
template <bool (Replay::*Operation)(int64_t)>
SQInteger native_with_value(HSQUIRRELVM v) {
    int64_t value = 0;
    if (!read_number_as_int64(v, 2, &value)) return script_error(v, k_expecting_integer);
    return push_bool(v, g_replay && (g_replay->*Operation)(value));
}

// The byte length of the script string is passed unchanged; any limit such as k_max_string_bytes
// is the replay's check to make.
SQInteger native_replay_write_string(HSQUIRRELVM v) {
    const char* text = nullptr;
    SQInteger length = 0;
    if (!read_string(v, 2, &text, &length)) return script_error(v, k_expecting_string);
    return push_bool(v, g_replay && g_replay->write_string(text, length));
}

SQInteger native_replay_load(HSQUIRRELVM v) {
    const char* name = nullptr;
    SQInteger length = 0;
    if (!read_string(v, 2, &name, &length)) return script_error(v, k_expecting_string);
    return push_bool(v, g_replay && g_replay->load(String(name, static_cast<int>(length))));
}

// On failure the native pushes null instead of false, so a script can tell a failed read from a
// read that returned an empty string.
SQInteger native_replay_read_string(HSQUIRRELVM v) {
    String text;
    if (!g_replay || !g_replay->read_string(&text)) {
        sq_pushnull(v);
        return 1;
    }
    return push_string(v, text);
}

// A named wrapper, so that the two rows below share one function.
SQInteger native_replay_write_uint32(HSQUIRRELVM v) { return native_with_value<&Replay::write_uint32>(v); }

const NativeDef k_replay_rows[] = {
    {"replay_create", native_replay_create, 0, nullptr},
    {"replay_add_save", native_tagged<&Replay::add_save>, 0, nullptr},
    {"replay_create_element", native_tagged<&Replay::create_element>, 0, nullptr},
    {"replay_write_uint8", native_with_value<&Replay::write_uint8>, 0, nullptr},
    {"replay_write_uint16", native_with_value<&Replay::write_uint16>, 0, nullptr},
    // One native under two names.
    {"replay_write_uint32", native_replay_write_uint32, 0, nullptr},
    {"replay_write_fixed", native_replay_write_uint32, 0, nullptr},
    {"replay_write_string", native_replay_write_string, 0, nullptr},
    {"replay_finish_element", service_bool<g_replay, &Replay::finish_element>, 0, nullptr},
    {"replay_should_save", service_bool<g_replay, &Replay::should_save>, 0, nullptr},
    {"replay_save", service_bool<g_replay, &Replay::save>, 0, nullptr},
    {"replay_load", native_replay_load, 0, nullptr},
    {"replay_tag", service_int<g_replay, &Replay::get_tag>, 0, nullptr},
    {"replay_version", service_int<g_replay, &Replay::get_version>, 0, nullptr},
    {"replay_element_count", service_int<g_replay, &Replay::element_count>, 0, nullptr},
    {"replay_open_element", native_with_value<&Replay::open_element>, 0, nullptr},
    {"replay_read_element_tag", service_int<g_replay, &Replay::read_element_tag>, 0, nullptr},
    {"replay_copy_to_save_slot", native_with_value<&Replay::copy_to_save_slot>, 0, nullptr},
    {"replay_read_uint8", service_int<g_replay, &Replay::read_uint8>, 0, nullptr},
    {"replay_read_uint16", service_int<g_replay, &Replay::read_uint16>, 0, nullptr},
    {"replay_read_uint32", service_int<g_replay, &Replay::read_uint32>, 0, nullptr},
    {"replay_read_fixed", service_int<g_replay, &Replay::read_fixed>, 0, nullptr},
    {"replay_read_string", native_replay_read_string, 0, nullptr},
    {"replay_close_element", service_bool<g_replay, &Replay::close_element>, 0, nullptr},
};

}  // namespace

// Adds every row of the table to the given script object.
void register_replay_network_rows(const ScriptObject& network) { register_natives(network, k_replay_rows); }

}  // namespace me
