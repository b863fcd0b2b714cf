// The Squirrel VM host: start-up, print and error routing, compilation and the
// engine's ways of calling into scripts.
#pragma once
#include <squirrel.h>

#include "core/script_object.h"
#include "core/string.h"

namespace me {

class HeaderObject;

class ScriptHost {
public:
    ScriptHost() = default;
    ~ScriptHost();

    bool error_recorded = false;
    String error_function;
    String error_source;
    int32_t error_line = -1;
    String compile_error;
    String compile_source;
    int32_t compile_line = 0;
    int32_t compile_column = -1;
    // The error a script runner passes on from the script it ran, and where
    // it is passed on (the call stack's depth, the calling line): when its
    // caller raises it again there, the location recorded in that script
    // stays.
    ScriptObject passed_on_error;
    int32_t passed_on_depth = 0;
    int32_t passed_on_line = 0;
    void pass_on_error(HSQUIRRELVM v);
    // Runtime errors seen by the error handler, and the call stack's depth
    // (the handler's own frame counted) at the last one: tells an error
    // raised inside a callback from the VM refusing the callback itself.
    uint32_t errors_raised = 0;
    int32_t last_error_depth = 0;

    // "Initializing squirrel...", opens the VM, installs the handlers and
    // registers the whole script API through init_script_api.
    void start_vm(void (*register_engine_api)());
    // Opens the VM and installs the handlers without registering the API.
    void open_vm();
    // Closes the VM (tests; the engine never closes it).
    void close_vm();

    // Compiles source text (chunk name "boot.nut" unless given). Null on failure,
    // after writing "Error compiling script from source '%1': %2" as an error line.
    ScriptObject compile_buffer(const String& source, const char* chunk_name = "boot.nut");
    // The last script error text, with the "While running" location line.
    String get_script_error_text() const;
    static String get_script_call_stack(HSQUIRRELVM v);

    // Calls `closure` with `self` (root table when null) and up to two
    // arguments; stores the result when asked. Logs the error text on failure.
    bool call_script_closure(ScriptObject* result, const ScriptObject* self, const ScriptObject& closure,
                             const ScriptObject* first_arg = nullptr, const ScriptObject* second_arg = nullptr);
    // Calls the slot `name` of `self` when it exists (false when missing); a
    // failing call shows the error in an "Error" box and aborts.
    bool try_call_script_function(const ScriptObject* self, const ScriptObject& name, const ScriptObject* arg = nullptr);
    bool try_call_script_function(const ScriptObject* self, const char* name, const ScriptObject* arg = nullptr);
    // The same for a named method of an engine object's script instance.
    bool call_script_method(HeaderObject* object, ScriptObject* result, const char* name,
                            const ScriptObject* first_arg = nullptr, const ScriptObject* second_arg = nullptr);
    // "handle_connect"(arg) with a result; false when the method is missing.
    bool call_handle_connect(ScriptObject* result, const ScriptObject& object, const ScriptObject& arg);
    // "on_clip_end"() of an object that plays a clip, the same way; false
    // when the method is missing.
    bool call_on_clip_end(HeaderObject* object);
    // Quiet calls: a failure is reported only by the runtime error handler.
    bool call_script_event(HeaderObject* object, const char* name);
    bool call_on_collision(HeaderObject* object, HeaderObject* other);

    // Compile and runtime error handlers installed in the VM.
    static void compile_error_handler(HSQUIRRELVM v, const SQChar* description, const SQChar* source,
                                      SQInteger line, SQInteger column);
    static SQInteger runtime_error_handler(HSQUIRRELVM v);

private:
    bool call_slot(const ScriptObject& self, const char* name, ScriptObject* result, int nargs,
                   const ScriptObject* a1, const ScriptObject* a2, bool abort_on_failure, bool* existed);
};

extern ScriptHost* g_script_host;

// Registers the whole script API with the VM open: the standard libraries
// (math, string, blob, system; no io), then `register_engine_api` (the
// application's ordered list of every module's natives, classes and
// constants), then the resource kinds' tables.
void init_script_api(HSQUIRRELVM v, void (*register_engine_api)());

// The VM's own name for a value type ("integer", "native closure", ...), as
// the host's messages print it; "unknown" for a type it does not know.
const char* vm_type_name(SQObjectType type);

// Loads the script at `path` (relative to the working directory): the text
// file, compiled, or else `path` + ".bin", a closure written by this VM
// build. Pushes the closure and returns 1, or sets the VM error text and
// returns -1.
SQInteger load_script(HSQUIRRELVM v, const char* path);

}  // namespace me
