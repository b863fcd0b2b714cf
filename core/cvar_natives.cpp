// "System" rows of the configuration variables.
#include "core/cvar.h"
#include "core/log.h"
#include "core/natives.h"
#include "core/binding.h"

namespace me {

namespace {

// The variable's type is chosen from the script type of the default (argument 3). An unsupported
// type logs an error and registers nothing. Every path returns no value to the script.
SQInteger system_register_cvar(HSQUIRRELVM v) {
    const char* name = nullptr;
    if (!read_string(v, 2, &name)) return script_error(v, k_expecting_string);
    switch (arg_type(v, 3)) {
        case OT_INTEGER: {
            int32_t value = 0;
            if (!read_int(v, 3, &value)) return script_error(v, k_expecting_integer);
            g_cvars->register_var(name, CVAR_INT, String::from_int(value).c_str());
            break;
        }
        case OT_BOOL:
            // Taken as the integers 1 and 0.
            g_cvars->register_var(name, CVAR_INT, read_truth(v, 3) ? "1" : "0");
            break;
        case OT_FLOAT: {
            float value = 0.0f;
            if (!read_float(v, 3, &value)) return script_error(v, k_expecting_float);
            // %g keeps six significant digits, so a default of 0.1234567 is registered as
            // 0.123457.
            g_cvars->register_var(name, CVAR_FLOAT, String::format("%g", static_cast<double>(value)).c_str());
            break;
        }
        case OT_STRING: {
            const char* value = nullptr;
            if (!read_string(v, 3, &value)) return script_error(v, k_expecting_string);
            // The string is registered verbatim as a string variable.
            g_cvars->register_var(name, CVAR_STRING, value);
            break;
        }
        default:
            log_error("Invalid type passed to register_cvar().");
            break;
    }
    return 0;
}

SQInteger system_set_cvar(HSQUIRRELVM v) {
    const char* name = nullptr;
    if (!read_string(v, 2, &name)) return script_error(v, k_expecting_string);
    // set_cvar, unlike register_cvar, creates the variable if needed and converts the value
    // through the variable's existing type. The variable is marked saved and changed.
    switch (arg_type(v, 3)) {
        case OT_INTEGER: {
            int32_t value = 0;
            if (!read_int(v, 3, &value)) return script_error(v, k_expecting_integer);
            g_cvars->set_int(name, value);
            break;
        }
        case OT_BOOL:
            // A bool is stored through set_int as 1 or 0.
            g_cvars->set_int(name, read_truth(v, 3) ? 1 : 0);
            break;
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
    if (!read_string(v, 2, &name)) return script_error(v, k_expecting_string);
    // An unknown name gives an empty string.
    push_string(v, g_cvars->get_text(name));
    return 1;
}

SQInteger system_get_cvar_integer(HSQUIRRELVM v) {
    const char* name = nullptr;
    if (!read_string(v, 2, &name)) return script_error(v, k_expecting_string);
    const CVar* var = g_cvars->find(name);
    // An unknown name gives 0 rather than an error; a string variable gives its leading integer.
    return push_int(v, var ? var->int_value : 0);
}

SQInteger system_get_cvar_float(HSQUIRRELVM v) {
    const char* name = nullptr;
    if (!read_string(v, 2, &name)) return script_error(v, k_expecting_string);
    const CVar* var = g_cvars->find(name);
    // An unknown name gives 0.0.
    return push_float(v, var ? var->float_value : 0.0f);
}

SQInteger system_save_config(HSQUIRRELVM) {
    // Does nothing before the game config has been loaded. It only logs when the existing file was
    // kept.
    g_cvars->save_game_config();
    return 0;
}

const NativeDef k_cvar_system_rows[] = {
    {"register_cvar", system_register_cvar, 0, nullptr},
    {"set_cvar", system_set_cvar, 0, nullptr},
    {"get_cvar", system_get_cvar, 0, nullptr},
    {"get_cvar_integer", system_get_cvar_integer, 0, nullptr},
    {"get_cvar_float", system_get_cvar_float, 0, nullptr},
    {"save_config", system_save_config, 0, nullptr},
};

}  // namespace

void register_cvar_system_rows(const ScriptObject& system) { register_natives(system, k_cvar_system_rows); }

}  // namespace me
