// "System" rows of the rotation helpers (rotations are measured in turns).
#include "core/math.h"
#include "core/natives.h"
#include "core/binding.h"

namespace me {

namespace {

// Instantiated once per converter: it reads one float from slot 2 and pushes the converted value,
// returning push_float's result.
template <float (*Convert)(float)>
SQInteger rotation_native(HSQUIRRELVM v) {
    float x = 0.0f;
    if (!read_float(v, 2, &x)) return script_error(v, k_expecting_float);
    return push_float(v, Convert(x));
}

// Each row binds a script name to the converter of the same name.
const NativeDef k_rotation_system_rows[] = {
    {"degrees_to_rotation", rotation_native<degrees_to_rotation>, 0, nullptr},
    {"radians_to_rotation", rotation_native<radians_to_rotation>, 0, nullptr},
    {"rotation_to_radians", rotation_native<rotation_to_radians>, 0, nullptr},
    {"rotation_to_degrees", rotation_native<rotation_to_degrees>, 0, nullptr},
    {"radians_to_degrees", rotation_native<radians_to_degrees>, 0, nullptr},
    {"degrees_to_radians", rotation_native<degrees_to_radians>, 0, nullptr},
    {"normalize_rotation", rotation_native<normalize_rotation>, 0, nullptr},
};

}  // namespace

// Adds these rows to the System object passed in.
void register_rotation_system_rows(const ScriptObject& system) { register_natives(system, k_rotation_system_rows); }

}  // namespace me
