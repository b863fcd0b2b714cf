// TEMPORARY registration so the engine boots; being replaced by the full API.
#include <squirrel.h>

#include <sqstdblob.h>
#include <sqstdmath.h>
#include <sqstdstring.h>
#include <sqstdsystem.h>

#include "core/file.h"
#include "core/log.h"
#include "script/binding.h"
#include "script/script_host.h"

namespace me {

// Loads the script standard libraries into the root table and adds System.run_script, which reads
// a script file, compiles it, and runs it with the root table as `this`, leaving the call's result
// as the native's return value. On any failure the stack is reset to its earlier top before the
// error is raised.
static SQInteger system_run_script(HSQUIRRELVM v) {
    const char* path = nullptr;
    if (!read_string(v, 2, &path)) return script_error(v, "Expecting string.");
    String text;
    if (!read_file_text(String(path), text)) return script_error(v, "Can't load script.");
    HSQUIRRELVM vm = g_vm;
    const SQInteger top = sq_gettop(vm);
    if (SQ_FAILED(sq_compilebuffer(vm, text.c_str(), text.length(), path, SQTrue))) {
        sq_settop(vm, top);
        return script_error(v, "Can't compile script.");
    }
    sq_pushroottable(vm);
    if (SQ_FAILED(sq_call(vm, 1, SQTrue, SQTrue))) {
        sq_settop(vm, top);
        return SQ_ERROR;
    }
    return 1;
}

void init_script_api(HSQUIRRELVM v) {
    sq_pushroottable(v);
    sqstd_register_mathlib(v);
    sqstd_register_stringlib(v);
    sqstd_register_bloblib(v);
    sqstd_register_systemlib(v);
    // Pops the root table pushed above, which the library registrars leave in place.
    sq_pop(v, 1);
    ScriptObject system = get_or_create_root_table("System");
    register_native_function(system, "run_script", system_run_script, 2, ".s");
}

}  // namespace me
