// "System" rows of the script host: loading and running scripts, the last
// compile error, and the do-nothing test and debug_point.
#include "core/binding.h"
#include "script/natives.h"
#include "script/script_host.h"

namespace me {

namespace {

// A path that is not a string counts as empty.
const char* path_argument(HSQUIRRELVM v) {
    const char* path = "";
    if (!read_string(v, 2, &path)) path = "";
    return path;
}

SQInteger system_load_script(HSQUIRRELVM v) { return load_script(v, path_argument(v)); }

SQInteger system_run_script(HSQUIRRELVM v) {
    const SQInteger top = sq_gettop(v);
    if (load_script(v, path_argument(v)) < 0) return SQ_ERROR;
    sq_pushroottable(v);
    for (SQInteger i = 3; i <= top; ++i) sq_push(v, i);
    const SQInteger nargs = 1 + (top > 2 ? top - 2 : 0);
    if (SQ_FAILED(sq_call(v, nargs, SQTrue, SQTrue))) {
        // The error is raised again in the caller: it happened in the script.
        if (g_script_host) g_script_host->pass_on_error(v);
        return SQ_ERROR;
    }
    return 1;
}

SQInteger system_get_last_compile_error_line(HSQUIRRELVM v) {
    return push_int(v, g_script_host ? g_script_host->compile_line : 0);
}

SQInteger system_get_last_compile_error_column(HSQUIRRELVM v) {
    return push_int(v, g_script_host ? g_script_host->compile_column : 0);
}

const NativeDef k_script_host_system_rows[] = {
    {"load_script", system_load_script, 0, nullptr},
    {"run_script", system_run_script, 0, nullptr},
    {"get_last_script_compile_error_line_numer", system_get_last_compile_error_line, 0, nullptr},
    {"get_last_script_compile_error_column_numer", system_get_last_compile_error_column, 0, nullptr},
    {"test", native_do_nothing, 0, nullptr},
    {"debug_point", native_do_nothing, 0, nullptr},
};

}  // namespace

void register_script_host_system_rows(const ScriptObject& system) { register_natives(system, k_script_host_system_rows); }

}  // namespace me
