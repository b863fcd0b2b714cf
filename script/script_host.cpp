#include "script/script_host.h"

#include <sqstdaux.h>
#include <sqstdblob.h>
#include <sqstdmath.h>
#include <sqstdstring.h>
#include <sqstdsystem.h>

#include <cstring>

#include "core/byte_buffer.h"
#include "core/file_read.h"
#include "core/log.h"
#include "core/object.h"
#include "core/resource.h"
#include "core/binding.h"

namespace me {

ScriptHost* g_script_host = nullptr;

ScriptHost::~ScriptHost() {
    if (g_script_host == this) g_script_host = nullptr;
}

static String running_vm_call_stack() { return g_vm ? ScriptHost::get_script_call_stack(g_vm) : String(); }

void ScriptHost::open_vm() {
    g_script_call_stack = running_vm_call_stack;
    g_vm = sq_open(1024);
    if (!g_vm) fatal_error("Can't initialize squirrel.");
    sq_setprintfunc(g_vm, vm_print, vm_print);
    sq_setcompilererrorhandler(g_vm, compile_error_handler);
    sq_newclosure(g_vm, runtime_error_handler, 0);
    sq_seterrorhandler(g_vm);
}

void ScriptHost::start_vm(void (*register_engine_api)()) {
    log_plain("Initializing squirrel...");
    open_vm();
    init_script_api(g_vm, register_engine_api);
}

void init_script_api(HSQUIRRELVM v, void (*register_engine_api)()) {
    // A new VM: nothing of a previous one may be reused.
    reset_kind_tables();

    sq_pushroottable(v);
    sqstd_register_mathlib(v);
    sqstd_register_stringlib(v);
    sqstd_register_bloblib(v);
    sqstd_register_systemlib(v);
    sq_pop(v, 1);

    if (register_engine_api) register_engine_api();
    create_kind_tables();
}

void ScriptHost::close_vm() {
    if (!g_vm) return;
    // Handles and objects released while the VM tears itself down must not
    // call back into it.
    HSQUIRRELVM v = g_vm;
    g_vm = nullptr;
    ++g_vm_generation;
    sq_close(v);
}

void ScriptHost::compile_error_handler(HSQUIRRELVM, const SQChar* description, const SQChar* source, SQInteger line,
                                       SQInteger column) {
    ScriptHost* host = g_script_host;
    String text("Compile error in '%1', line %2, column %3: %4.");
    text.arg(source).arg_int(line).arg_int(column).arg(description);
    if (host) {
        host->compile_error = String(description);
        host->compile_source = String(source);
        host->compile_line = static_cast<int32_t>(line);
        host->compile_column = static_cast<int32_t>(column);
    }
    log_warning(text);
}

// The frames on the VM's call stack, the running native's among them.
static int32_t call_depth(HSQUIRRELVM v) {
    SQStackInfos si;
    int32_t depth = 0;
    while (SQ_SUCCEEDED(sq_stackinfos(v, depth, &si))) ++depth;
    return depth;
}

// The line the frame below the running native (or handler) is at.
static int32_t caller_line(HSQUIRRELVM v) {
    SQStackInfos si;
    return SQ_SUCCEEDED(sq_stackinfos(v, 1, &si)) ? static_cast<int32_t>(si.line) : -1;
}

void ScriptHost::pass_on_error(HSQUIRRELVM v) {
    sq_getlasterror(v);
    passed_on_error = ScriptObject::from_stack(v, -1);
    sq_pop(v, 1);
    passed_on_depth = call_depth(v);
    passed_on_line = caller_line(v);
}

SQInteger ScriptHost::runtime_error_handler(HSQUIRRELVM v) {
    ScriptHost* host = g_script_host;
    // Every error records its own location, so a later error does not report
    // where the first one happened; an error passed on by a script runner
    // keeps the location inside the script that raised it.
    bool passed_on = false;
    if (host) {
        const int32_t depth = call_depth(v);
        passed_on = !host->passed_on_error.is_null() && sq_gettop(v) >= 2 &&
                    host->passed_on_error == ScriptObject::from_stack(v, 2) && host->passed_on_depth == depth &&
                    host->passed_on_line == caller_line(v);
        host->passed_on_error.release();
        ++host->errors_raised;
        host->last_error_depth = depth;
    }
    if (host && !passed_on) {
        SQStackInfos si;
        if (SQ_SUCCEEDED(sq_stackinfos(v, 1, &si))) {
            host->error_function = String(si.funcname ? si.funcname : "unknown");
            host->error_source = String(si.source ? si.source : "unknown");
            host->error_line = static_cast<int32_t>(si.line);
            host->error_recorded = true;
        }
    }
    SQPRINTFUNCTION errf = sq_geterrorfunc(v);
    if (errf && sq_gettop(v) >= 1) {
        const SQChar* s = nullptr;
        if (SQ_SUCCEEDED(sq_getstring(v, 2, &s))) errf(v, "\nAN ERROR HAS OCCURED [%s]\n", s);
        else errf(v, "\nAN ERROR HAS OCCURED [unknown]\n");
        sqstd_printcallstack(v);
    }
    return 0;
}

namespace {
struct BufferReader {
    const char* data;
    SQInteger size;
    SQInteger pos;
};
SQInteger read_buffer(SQUserPointer up) {
    BufferReader* r = static_cast<BufferReader*>(up);
    if (r->pos >= r->size) return 0;
    return static_cast<unsigned char>(r->data[r->pos++]);
}
}  // namespace

ScriptObject ScriptHost::compile_buffer(const String& source, const char* chunk_name) {
    BufferReader reader{source.c_str(), source.length(), 0};
    const SQInteger top = sq_gettop(g_vm);
    ScriptObject result;
    if (SQ_SUCCEEDED(sq_compile(g_vm, read_buffer, &reader, chunk_name, SQTrue))) {
        result = ScriptObject::from_stack(g_vm, -1);
    } else {
        sq_reseterror(g_vm);
        sq_settop(g_vm, top);
        String compile_text("Compile error in '%1', line %2, column %3: %4.");
        compile_text.arg(compile_source).arg_int(compile_line).arg_int(compile_column).arg(compile_error);
        String text("Error compiling script from source '%1': %2");
        text.arg(chunk_name).arg(compile_text);
        log_error(text);
    }
    sq_settop(g_vm, top);
    return result;
}

String ScriptHost::get_script_error_text() const {
    String text;
    const SQInteger top = sq_gettop(g_vm);
    sq_getlasterror(g_vm);
    const SQChar* s = nullptr;
    if (sq_gettype(g_vm, -1) == OT_STRING && SQ_SUCCEEDED(sq_getstring(g_vm, -1, &s))) text = String(s);
    else text = String("Unknown error.");
    sq_settop(g_vm, top);
    text.append("\n");
    if (error_recorded) {
        String where("While running %1:%2:%3().");
        where.arg(error_source).arg_int(error_line).arg(error_function);
        text.append(where);
    }
    return text;
}

String ScriptHost::get_script_call_stack(HSQUIRRELVM v) {
    String text("CALLSTACK");
    SQStackInfos si;
    for (SQInteger level = 0; SQ_SUCCEEDED(sq_stackinfos(v, level, &si)); ++level) {
        String line("\n*FUNCTION [%1()] %2 line [%3]");
        line.arg(si.funcname ? si.funcname : "unknown").arg(si.source ? si.source : "unknown").arg_int(si.line);
        text.append(line);
    }
    return text;
}

const char* vm_type_name(SQObjectType type) {
    switch (type) {
        case OT_NULL: return "null";
        case OT_INTEGER: return "integer";
        case OT_FLOAT: return "float";
        case OT_BOOL: return "bool";
        case OT_STRING: return "string";
        case OT_TABLE: return "table";
        case OT_ARRAY: return "array";
        case OT_USERDATA: return "userdata";
        case OT_CLOSURE: return "closure";
        case OT_NATIVECLOSURE: return "native closure";
        case OT_GENERATOR: return "generator";
        case OT_USERPOINTER: return "userpointer";
        case OT_THREAD: return "thread";
        case OT_FUNCPROTO: return "function proto";
        case OT_CLASS: return "class";
        case OT_INSTANCE: return "instance";
        case OT_WEAKREF: return "weakref";
        case OT_OUTER: return "outer";
        default: return "unknown";
    }
}

// What sq_call can call. Anything else fails without setting an error, so
// the failure would be reported with whatever old error text the VM holds.
static bool is_callable(const ScriptObject& value) {
    const SQObjectType t = value.type();
    return t == OT_CLOSURE || t == OT_NATIVECLOSURE || t == OT_CLASS;
}

bool ScriptHost::call_script_closure(ScriptObject* result, const ScriptObject* self, const ScriptObject& closure,
                                     const ScriptObject* first_arg, const ScriptObject* second_arg) {
    if (!is_callable(closure)) {
        const String text = String("Can't call a value that is %1, not a function.").arg(vm_type_name(closure.type()));
        sq_throwerror(g_vm, text.c_str());
        log_error(get_script_error_text());
        return false;
    }
    const SQInteger top = sq_gettop(g_vm);
    closure.push(g_vm);
    if (self && !self->is_null()) self->push(g_vm);
    else sq_pushroottable(g_vm);
    SQInteger nargs = 1;
    if (first_arg) {
        first_arg->push(g_vm);
        ++nargs;
        if (second_arg) {
            second_arg->push(g_vm);
            ++nargs;
        }
    }
    const bool ok = SQ_SUCCEEDED(sq_call(g_vm, nargs, result ? SQTrue : SQFalse, SQTrue));
    if (ok && result) *result = ScriptObject::from_stack(g_vm, -1);
    sq_settop(g_vm, top);
    if (!ok) log_error(get_script_error_text());
    return ok;
}

// Looks `name` up in `self` (the root table when null); pushes nothing.
static bool lookup_slot(const ScriptObject* self, const ScriptObject& name, ScriptObject* out) {
    const SQInteger top = sq_gettop(g_vm);
    if (self && !self->is_null()) self->push(g_vm);
    else sq_pushroottable(g_vm);
    name.push(g_vm);
    const bool found = SQ_SUCCEEDED(sq_get(g_vm, -2));
    if (found) *out = ScriptObject::from_stack(g_vm, -1);
    sq_settop(g_vm, top);
    return found;
}

// A callback slot that holds no function: the error names it and what it holds.
[[noreturn]] static void abort_not_callable(const char* name, const ScriptObject& slot) {
    String text("Can't call '%1': it is %2, not a function.");
    text.arg(name).arg(vm_type_name(slot.type()));
    sq_throwerror(g_vm, text.c_str());
    log_error(text);
    abort_with_message(text.c_str());
}

// Whether the last error of a failed callback call was raised inside the
// callback, given the errors seen before the call. Such an error reaches the
// error handler with at least the callback's frame and the handler's above
// the caller's depth; the VM refusing the call itself raises none there (or
// one with only the handler's frame when nothing else is running). The
// caller's depth is taken once the call failed, the VM back at the caller's
// frames: only a failure pays for the walk, not every callback.
static bool raised_inside(const ScriptHost& host, uint32_t errors_before) {
    return host.errors_raised != errors_before && host.last_error_depth > call_depth(g_vm) + 1;
}

// A failed callback: the error text, plus the callback's name when the VM
// refused the call for its parameter count (its text names no function). A
// call with the wrong count made inside the callback keeps the VM's text.
[[noreturn]] static void abort_failed_callback(const ScriptHost& host, uint32_t errors_before, const char* name,
                                               int nargs) {
    String text = host.get_script_error_text();
    const SQInteger top = sq_gettop(g_vm);
    sq_getlasterror(g_vm);
    const SQChar* last = nullptr;
    const bool count_refused = sq_gettype(g_vm, -1) == OT_STRING && SQ_SUCCEEDED(sq_getstring(g_vm, -1, &last)) &&
                               std::strcmp(last, "wrong number of parameters") == 0 && !raised_inside(host, errors_before);
    sq_settop(g_vm, top);
    if (count_refused) {
        // The first line of the text is the VM's; the location lines stay.
        String named("wrong number of parameters in the call of '%1' with %2 argument(s)");
        named.arg(name).arg_int(nargs);
        log_error(named);
        const char* rest = std::strchr(text.c_str(), '\n');
        text = named.append(rest ? rest : "");
    }
    abort_with_message(text.c_str());
}

bool ScriptHost::try_call_script_function(const ScriptObject* self, const ScriptObject& name, const ScriptObject* arg) {
    ScriptObject closure;
    if (!lookup_slot(self, name, &closure)) return false;
    if (!is_callable(closure)) abort_not_callable(name.c_str(), closure);
    const uint32_t errors_before = errors_raised;
    if (!call_script_closure(nullptr, self, closure, arg))
        abort_failed_callback(*this, errors_before, name.c_str(), arg ? 1 : 0);
    return true;
}

bool ScriptHost::try_call_script_function(const ScriptObject* self, const char* name, const ScriptObject* arg) {
    return try_call_script_function(self, make_script_string(name), arg);
}

bool ScriptHost::call_slot(const ScriptObject& self, const char* name, ScriptObject* result, int nargs,
                           const ScriptObject* a1, const ScriptObject* a2, bool abort_on_failure, bool* existed) {
    ScriptObject closure;
    *existed = !self.is_null() && lookup_slot(&self, make_script_string(name), &closure);
    if (!*existed) {
        if (result) result->release();
        return false;
    }
    bool ok;
    if (abort_on_failure) {
        if (!is_callable(closure)) abort_not_callable(name, closure);
        const uint32_t errors_before = errors_raised;
        ok = call_script_closure(result, &self, closure, nargs > 0 ? a1 : nullptr, nargs > 1 ? a2 : nullptr);
        if (!ok) abort_failed_callback(*this, errors_before, name, (nargs > 0 && a1 ? 1 : 0) + (nargs > 1 && a2 ? 1 : 0));
    } else if (!is_callable(closure)) {
        // Quiet calls only log it.
        log_error(String("Can't call '%1': it is %2, not a function.").arg(name).arg(vm_type_name(closure.type())));
        ok = false;
    } else {
        // Quiet: the runtime error handler has already reported the failure.
        const SQInteger top = sq_gettop(g_vm);
        closure.push(g_vm);
        self.push(g_vm);
        if (nargs > 0 && a1) a1->push(g_vm);
        ok = SQ_SUCCEEDED(sq_call(g_vm, 1 + (nargs > 0 && a1 ? 1 : 0), SQFalse, SQTrue));
        sq_settop(g_vm, top);
    }
    return ok;
}

bool ScriptHost::call_script_method(HeaderObject* object, ScriptObject* result, const char* name,
                                    const ScriptObject* first_arg, const ScriptObject* second_arg) {
    bool existed = false;
    const int nargs = first_arg ? (second_arg ? 2 : 1) : 0;
    call_slot(object ? object->get_script_instance() : ScriptObject(), name, result, nargs, first_arg, second_arg,
              true, &existed);
    return existed;
}

bool ScriptHost::call_handle_connect(ScriptObject* result, const ScriptObject& object, const ScriptObject& arg) {
    bool existed = false;
    call_slot(object, "handle_connect", result, 1, &arg, nullptr, true, &existed);
    return existed;
}

bool ScriptHost::call_on_clip_end(HeaderObject* object) {
    return call_script_method(object, nullptr, "on_clip_end");
}

bool ScriptHost::call_script_event(HeaderObject* object, const char* name) {
    bool existed = false;
    call_slot(object ? object->get_script_instance() : ScriptObject(), name, nullptr, 0, nullptr, nullptr, false,
              &existed);
    return existed;
}

bool ScriptHost::call_on_collision(HeaderObject* object, HeaderObject* other) {
    bool existed = false;
    ScriptObject other_instance = to_script_object(other);
    call_slot(object ? object->get_script_instance() : ScriptObject(), "on_collision", nullptr, 1, &other_instance,
              nullptr, false, &existed);
    return existed;
}

// ---------------------------------------------------------------------------
// Script files

namespace {

struct ByteBlockReader {
    const uint8_t* data;
    SQInteger size;
    SQInteger position;
};

// Feeds the closure loader in order; a read of more bytes than remain fails.
SQInteger read_block(SQUserPointer user, SQUserPointer dest, SQInteger n) {
    ByteBlockReader* r = static_cast<ByteBlockReader*>(user);
    if (n < 0 || n > r->size - r->position) return -1;
    std::memcpy(dest, r->data + r->position, static_cast<size_t>(n));
    r->position += n;
    return n;
}

}  // namespace

SQInteger load_script(HSQUIRRELVM v, const char* path) {
    if (!path) path = "";
    const String file_path(path);
    String text;
    if (read_file_text(file_path, text)) {
        if (SQ_SUCCEEDED(sq_compilebuffer(v, text.c_str(), text.length(), path, SQTrue))) return 1;
        String error("Compile error in '%1', line %2, column %3: %4.");
        if (g_script_host) {
            error.arg(g_script_host->compile_source)
                .arg_int(g_script_host->compile_line)
                .arg_int(g_script_host->compile_column)
                .arg(g_script_host->compile_error);
        } else {
            error = String(path);
        }
        return script_error(v, error);
    }
    String bin_path(file_path);
    bin_path.append(".bin");
    ByteBlock block;
    if (!read_file_bytes(bin_path, block)) {
        String error("Can't load '%1' file.");
        error.arg(file_path);
        return script_error(v, error);
    }
    String line("Loading binary script %1");
    line.arg(file_path);
    log_plain(line);
    ByteBlockReader reader{block.data, block.size, 0};
    const SQInteger top = sq_gettop(v);
    if (SQ_FAILED(sq_readclosure(v, read_block, &reader))) {
        sq_settop(v, top);
        String error("Can't load '%1' binary file.");
        error.arg(file_path);
        return script_error(v, error);
    }
    return 1;
}

}  // namespace me
