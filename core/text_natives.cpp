// "System" rows of the text services: URL escaping and number parsing.
#include "core/natives.h"
#include "core/text.h"
#include "core/binding.h"

namespace me {

namespace {

// Argument 2 is the string, read together with its length.
SQInteger system_encode_for_url(HSQUIRRELVM v) {
    const char* s = nullptr;
    SQInteger len = 0;
    if (!read_string(v, 2, &s, &len)) return script_error(v, k_expecting_string);
    // The encoded length is checked in 64 bits before any encoding, because escaping can triple
    // the input. A refusal returns SQ_ERROR without pushing a result.
    if (!text_length_fits(v, url_encoded_length(s, len))) return SQ_ERROR;
    push_string(v, encode_for_url(s, static_cast<int>(len)));
    return 1;
}

SQInteger system_string_to_integer(HSQUIRRELVM v) {
    const char* s = nullptr;
    if (!read_string(v, 2, &s)) return script_error(v, k_expecting_string);
    // A string with no leading integer pushes 0.
    sq_pushinteger(v, parse_leading_integer(s));
    return 1;
}

SQInteger system_string_to_float(HSQUIRRELVM v) {
    const char* s = nullptr;
    if (!read_string(v, 2, &s)) return script_error(v, k_expecting_string);
    // Only decimal forms are read, and the result has float precision.
    return push_float(v, parse_leading_float(s));
}

const NativeDef k_text_system_rows[] = {
    {"encode_for_url", system_encode_for_url, 0, nullptr},
    {"string_to_integer", system_string_to_integer, 0, nullptr},
    {"string_to_float", system_string_to_float, 0, nullptr},
};

}  // namespace

// Adds the three rows above to the given script object.
void register_text_system_rows(const ScriptObject& system) { register_natives(system, k_text_system_rows); }

}  // namespace me
