/*
 * Implements the binding layer on the Squirrel stack API. Most registration helpers note the stack
 * top, push container, key and value, create the slot with sq_newslot and reset the top, so
 * callers see a balanced stack, and a VM refusal is fatal. Engine objects and script instances are
 * linked both ways: set_instance_pointer makes the object the instance's user pointer with a
 * release hook, and the object keeps a handle to its instance, which push_script_instance reuses
 * or creates. The readers check has_slot before touching the stack and accept only their listed
 * types.
 */
#include "script/binding.h"

#include <cmath>
#include <cstring>

#include "core/log.h"

namespace me {

// The VM does not bound-check stack reads: an argument that was not passed
// must not read a stale slot.
static bool has_slot(HSQUIRRELVM v, SQInteger index) {
    // Positive indices count from the bottom and negative ones from the top, and 0 is never valid:
    // with a top of 3, 3 and -3 pass while 4 and -4 fail.
    const SQInteger top = sq_gettop(v);
    return index > 0 ? index <= top : (index < 0 && -index <= top);
}

// The root table is wrapped while still on the stack, then popped, so the stack is left as it was.
ScriptObject root_table() {
    sq_pushroottable(g_vm);
    ScriptObject o = ScriptObject::from_stack(g_vm, -1);
    sq_pop(g_vm, 1);
    return o;
}

ScriptObject const_table() {
    sq_pushconsttable(g_vm);
    ScriptObject o = ScriptObject::from_stack(g_vm, -1);
    sq_pop(g_vm, 1);
    return o;
}

// Stack layout while building: container at top+1, name at top+2, closure at top+3; sq_newslot on
// top+1 consumes name and closure, so the closure handle must be taken before it.
ScriptObject register_native_function(const ScriptObject& container, const char* name, SQFUNCTION function,
                                      SQInteger param_count, const char* type_mask) {
    HSQUIRRELVM v = g_vm;
    const SQInteger top = sq_gettop(v);
    container.push(v);
    sq_pushstring(v, name, -1);
    sq_newclosure(v, function, 0);
    if (SQ_FAILED(sq_setparamscheck(v, param_count, type_mask)))
        fatal_error("sq_setparamscheck( v, num_params_check, params_typemask ) unpexpectly failed.");
    if (SQ_FAILED(sq_setnativeclosurename(v, -1, name)))
        fatal_error("sq_setnativeclosurename( v, -1, name ) unpexpectly failed.");
    ScriptObject closure = ScriptObject::from_stack(v, -1);
    if (SQ_FAILED(sq_newslot(v, top + 1, SQFalse))) fatal_error("sq_newslot( v, top + 1, SQFalse ) unpexpectly failed.");
    sq_settop(v, top);
    return closure;
}

void register_natives(const ScriptObject& container, const NativeDef* defs, size_t count) {
    for (size_t i = 0; i < count; ++i)
        register_native_function(container, defs[i].name, defs[i].function, defs[i].param_count, defs[i].type_mask);
}

// The same layout as register_native_function: the base class, when present, is consumed by
// sq_newclass, leaving the new class at top+3 for the type tag and user data size.
ScriptObject register_script_class(const ScriptObject& container, const char* name, const ScriptObject* base_class,
                                   SQUserPointer type_tag, SQInteger user_data_size) {
    HSQUIRRELVM v = g_vm;
    const SQInteger top = sq_gettop(v);
    container.push(v);
    sq_pushstring(v, name, -1);
    const bool has_base = base_class && !base_class->is_null();
    if (has_base) base_class->push(v);
    if (SQ_FAILED(sq_newclass(v, has_base ? SQTrue : SQFalse))) fatal_error("sq_newclass( v, hasbase ) unpexpectly failed.");
    if (SQ_FAILED(sq_settypetag(v, top + 3, type_tag)))
        fatal_error("sq_settypetag( v, top + 3, type_tag ) unpexpectly failed.");
    if (SQ_FAILED(sq_setclassudsize(v, top + 3, user_data_size)))
        fatal_error("sq_setclassudsize( v, top + 3, udsize ) unpexpectly failed.");
    ScriptObject cls = ScriptObject::from_stack(v, -1);
    if (SQ_FAILED(sq_newslot(v, top + 1, SQFalse))) fatal_error("sq_newslot( v, top + 1, SQFalse ) unpexpectly failed.");
    sq_settop(v, top);
    return cls;
}

// A parent record whose class is not yet registered yields a null handle, and
// register_script_class then makes a class with no base, so parents must be registered first.
ScriptObject register_engine_class(ClassRecord& record, SQInteger user_data_size) {
    const ScriptObject* base = record.parent ? &record.parent->script_class : nullptr;
    ScriptObject cls = register_script_class(root_table(), record.script_name, base, record.type_tag(), user_data_size);
    record.script_class = cls;
    return cls;
}

void set_slot(const ScriptObject& container, const char* name, const ScriptObject& value) {
    HSQUIRRELVM v = g_vm;
    const SQInteger top = sq_gettop(v);
    container.push(v);
    sq_pushstring(v, name, -1);
    value.push(v);
    bool ok;
    // Tables and classes need sq_newslot to create a key; any other container goes through sq_set,
    // which only succeeds for a key it already has.
    if (container.is_table() || container.is_class()) ok = SQ_SUCCEEDED(sq_newslot(v, top + 1, SQFalse));
    else ok = SQ_SUCCEEDED(sq_set(v, top + 1));
    sq_settop(v, top);
    if (!ok) fatal_error("sq_newslot( v, top + 1, SQFalse ) unpexpectly failed.");
}

void set_constant(const char* name, int64_t value) { set_slot(const_table(), name, make_script_int(value)); }

// A missing slot or one holding a non-table value is replaced by a new empty table.
ScriptObject get_or_create_root_table(const char* name) {
    ScriptObject root = root_table();
    ScriptObject t = root.get_named_slot(name);
    if (!t.is_table()) {
        t = make_script_table();
        set_slot(root, name, t);
    }
    return t;
}

// The object's link to its instance is cleared first, so it never keeps a handle to the instance
// being released.
SQInteger release_engine_object(SQUserPointer p, SQInteger) {
    HeaderObject* object = static_cast<HeaderObject*>(p);
    object->clear_script_instance();
    // An object that native code still references outlives its instance (this
    // only happens when the VM itself is closed); it dies with its last
    // native reference instead.
    if (object->refcount <= 0) delete object;
    return 1;
}

void set_instance_pointer(HSQUIRRELVM v, SQInteger index, HeaderObject* object) {
    // The type is checked first so that sq_setinstanceup is only attempted on a class instance.
    if (sq_gettype(v, index) != OT_INSTANCE || SQ_FAILED(sq_setinstanceup(v, index, object))) {
        sq_throwerror(v, "the object is not a class instance");
        fatal_error("sq_setinstanceup( v, idx, o ) unpexpectly failed.");
    }
    sq_setreleasehook(v, index, release_engine_object);
    HSQOBJECT instance;
    sq_getstackobj(v, index, &instance);
    object->set_script_instance_handle(instance);
    // An object already referenced from native code holds a VM reference to its instance, so the
    // instance stays alive while those references exist.
    if (object->refcount >= 1) sq_addref(v, &instance);
}

void push_script_instance(HSQUIRRELVM v, HeaderObject* object) {
    if (!object) {
        sq_pushnull(v);
        return;
    }
    // Reusing the stored instance keeps one script identity per object.
    if (object->has_script_instance()) {
        sq_pushobject(v, object->script_instance);
        return;
    }
    // The class is looked up by script name in the root table, so it must be registered there;
    // sq_createinstance builds the instance without running the constructor.
    const SQInteger top = sq_gettop(v);
    sq_pushroottable(v);
    sq_pushstring(v, object->get_class_record()->script_name, -1);
    if (SQ_FAILED(sq_get(v, top + 1))) fatal_error("sq_get( v, top + 1 ) unpexpectly failed.");
    if (SQ_FAILED(sq_createinstance(v, top + 2))) fatal_error("sq_createinstance( v, top + 2 ) unpexpectly failed.");
    set_instance_pointer(v, -1, object);
    HSQOBJECT instance;
    sq_getstackobj(v, -1, &instance);
    // The extra reference keeps the instance alive across sq_settop, which drops it from the
    // stack; it is then pushed back and the reference released, leaving exactly one new value on
    // the stack.
    sq_addref(v, &instance);
    sq_settop(v, top);
    sq_pushobject(v, instance);
    sq_release(v, &instance);
}

// A null object yields a null handle without touching the VM.
ScriptObject to_script_object(HeaderObject* object) {
    if (!object) return ScriptObject();
    push_script_instance(g_vm, object);
    ScriptObject o = ScriptObject::from_stack(g_vm, -1);
    sq_pop(g_vm, 1);
    return o;
}

HeaderObject* get_instance_object(HSQUIRRELVM v, SQInteger index, const ClassRecord& record) {
    if (!has_slot(v, index)) return nullptr;
    if (sq_gettype(v, index) != OT_INSTANCE) return nullptr;
    SQUserPointer p = nullptr;
    // The type tag check fails for instances of classes that are neither the record's class nor
    // derived from it.
    if (SQ_FAILED(sq_getinstanceup(v, index, &p, record.type_tag()))) return nullptr;
    // Objects are bound together with their release hook.
    if (!p || !sq_getreleasehook(v, index)) return nullptr;
    return static_cast<HeaderObject*>(p);
}

void fail_getinstanceup() {
    sq_throwerror(g_vm, "the object is not a class instance");
    fatal_error("sq_getinstanceup( v, stack_index, &p, 0 ) unpexpectly failed.");
}

// Slot 1 is `this` inside a constructor native, the instance being built.
void bind_in_place(HSQUIRRELVM v, GameObject* object, SQRELEASEHOOK hook) {
    sq_setreleasehook(v, 1, hook);
    HSQOBJECT instance;
    sq_getstackobj(v, 1, &instance);
    object->set_script_instance(instance);
}

SQInteger script_error(HSQUIRRELVM v, const char* text) { return sq_throwerror(v, text); }
SQInteger script_error(HSQUIRRELVM v, const String& text) { return sq_throwerror(v, text.c_str()); }

// Unlike has_slot, negative indices are not accepted here and also report null.
SQObjectType arg_type(HSQUIRRELVM v, SQInteger index) {
    if (index < 1 || index > sq_gettop(v)) return OT_NULL;
    return sq_gettype(v, index);
}

bool arg_is_number(HSQUIRRELVM v, SQInteger index) {
    const SQObjectType t = arg_type(v, index);
    return t == OT_INTEGER || t == OT_FLOAT;
}

// Conversion truncates toward zero after clamping: 3e9 gives INT32_MAX, -2.7 gives -2, NaN gives
// 0.
int32_t saturate_to_int32(double value) {
    if (std::isnan(value)) return 0;
    if (value >= 2147483647.0) return INT32_MAX;
    if (value <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(value);
}

bool read_int(HSQUIRRELVM v, SQInteger index, int32_t* out) {
    if (!has_slot(v, index)) return false;
    if (sq_gettype(v, index) != OT_INTEGER) return false;
    SQInteger i = 0;
    // The value then keeps only its low 32 bits: 4294967301 (2^32 + 5) gives 5 and 2147483648
    // gives INT32_MIN.
    sq_getinteger(v, index, &i);
    *out = static_cast<int32_t>(static_cast<uint32_t>(i));
    return true;
}

bool read_int64(HSQUIRRELVM v, SQInteger index, int64_t* out) {
    if (!has_slot(v, index)) return false;
    if (sq_gettype(v, index) != OT_INTEGER) return false;
    SQInteger i = 0;
    sq_getinteger(v, index, &i);
    *out = i;
    return true;
}

bool read_number_as_int(HSQUIRRELVM v, SQInteger index, int32_t* out) {
    if (!has_slot(v, index)) return false;
    const SQObjectType t = sq_gettype(v, index);
    // Integers go through read_int and wrap, while floats saturate: 3e9 as a float gives
    // INT32_MAX.
    if (t == OT_INTEGER) return read_int(v, index, out);
    if (t != OT_FLOAT) return false;
    SQFloat f = 0;
    sq_getfloat(v, index, &f);
    *out = saturate_to_int32(f);
    return true;
}

bool read_float(HSQUIRRELVM v, SQInteger index, float* out) {
    if (!has_slot(v, index)) return false;
    const SQObjectType t = sq_gettype(v, index);
    if (t == OT_FLOAT) {
        SQFloat f = 0;
        // The VM's float is stored into a float, narrowing it when the VM is built with double
        // precision.
        sq_getfloat(v, index, &f);
        *out = f;
        return true;
    }
    if (t == OT_INTEGER) {
        SQInteger i = 0;
        sq_getinteger(v, index, &i);
        *out = static_cast<float>(i);
        return true;
    }
    return false;
}

bool read_string(HSQUIRRELVM v, SQInteger index, const char** out, SQInteger* len) {
    if (!has_slot(v, index)) return false;
    if (sq_gettype(v, index) != OT_STRING) return false;
    const SQChar* s = nullptr;
    sq_getstring(v, index, &s);
    *out = s;
    // The length comes from sq_getsize, so it is known without scanning for the terminator.
    if (len) *len = sq_getsize(v, index);
    return true;
}

bool read_bool(HSQUIRRELVM v, SQInteger index, bool* out) {
    if (!has_slot(v, index)) return false;
    if (sq_gettype(v, index) != OT_BOOL) return false;
    SQBool b = SQFalse;
    sq_getbool(v, index, &b);
    *out = b != SQFalse;
    return true;
}

// A missing argument is false; strings, tables, instances and any other type count as true.
bool read_truth(HSQUIRRELVM v, SQInteger index) {
    if (!has_slot(v, index)) return false;
    switch (sq_gettype(v, index)) {
        case OT_NULL: return false;
        case OT_BOOL: { SQBool b = SQFalse; sq_getbool(v, index, &b); return b != SQFalse; }
        case OT_INTEGER: { SQInteger i = 0; sq_getinteger(v, index, &i); return i != 0; }
        case OT_FLOAT: { SQFloat f = 0; sq_getfloat(v, index, &f); return f != 0.0f; }
        default: return true;
    }
}

void push_string(HSQUIRRELVM v, const String& s) { sq_pushstring(v, s.c_str(), s.length()); }

// One new array is left on the stack; a count of 0 gives an empty array.
void push_float_array(HSQUIRRELVM v, const float* values, int count) {
    sq_newarray(v, 0);
    for (int i = 0; i < count; ++i) {
        sq_pushfloat(v, values[i]);
        sq_arrayappend(v, -2);
    }
}

// Returning 0 gives the script call no return value, so it sees null.
SQInteger native_do_nothing(HSQUIRRELVM) { return 0; }

}  // namespace me
