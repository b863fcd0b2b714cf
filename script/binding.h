// The binding layer: publishing natives and classes, handing engine objects to
// scripts, and the shared readers natives use to check their arguments.
//
// A native is a thin adapter: check `this` and the arguments with these
// readers, call the engine class, push the result. Each file that exposes a
// class ends in one table of NativeDef rows registered with register_natives.
#pragma once
#include <squirrel.h>

#include <cstddef>
#include <cstdint>
#include <new>

#include "core/class_record.h"
#include "core/object.h"
#include "core/script_object.h"
#include "core/string.h"

namespace me {

struct NativeDef {
    const char* name;
    SQFUNCTION function;
    SQInteger param_count;  // VM convention: n exact (with this), -n at least n, 0 unchecked
    const char* type_mask;  // may be null
};

// The root table of the running VM, as a handle.
ScriptObject root_table();
// The constant table of the running VM.
ScriptObject const_table();

ScriptObject register_native_function(const ScriptObject& container, const char* name, SQFUNCTION function,
                                      SQInteger param_count, const char* type_mask);
void register_natives(const ScriptObject& container, const NativeDef* defs, size_t count);
template <size_t N>
void register_natives(const ScriptObject& container, const NativeDef (&defs)[N]) {
    register_natives(container, defs, N);
}
ScriptObject register_script_class(const ScriptObject& container, const char* name, const ScriptObject* base_class,
                                   SQUserPointer type_tag, SQInteger user_data_size);
// Registers a record's script class in the root table, deriving from the
// parent record's class (GameObject-family roots have no base).
ScriptObject register_engine_class(ClassRecord& record, SQInteger user_data_size);
// New slot in a table or class, plain set otherwise. Fatal when the VM refuses.
void set_slot(const ScriptObject& container, const char* name, const ScriptObject& value);
// A constant (integer) in the VM's constant table.
void set_constant(const char* name, int64_t value);
// Finds or creates a table in the root table.
ScriptObject get_or_create_root_table(const char* name);

// Binds a heap engine object to the instance at `index`: user pointer, release
// hook, and the object's script_instance. Fatal on a non-instance.
void set_instance_pointer(HSQUIRRELVM v, SQInteger index, HeaderObject* object);
// Pushes the object's instance, creating one without its constructor when it
// has none; pushes null for a null object.
void push_script_instance(HSQUIRRELVM v, HeaderObject* object);
ScriptObject to_script_object(HeaderObject* object);
SQInteger release_engine_object(SQUserPointer p, SQInteger size);

// The engine object behind the instance at `index` when that instance's class
// is `record`'s class or derives from it and its object was built (a script
// subclass whose constructor skipped the base constructor has none); null
// otherwise.
HeaderObject* get_instance_object(HSQUIRRELVM v, SQInteger index, const ClassRecord& record);
template <typename T>
T* get_instance(HSQUIRRELVM v, SQInteger index) {
    return static_cast<T*>(get_instance_object(v, index, T::class_record));
}

// In-place construction for the GameObject family: builds T inside the
// instance's user data, sets a release hook that runs the destructor without
// freeing, and links the instance. Use as the class's `constructor` native.
template <typename T>
SQInteger construct_in_place(HSQUIRRELVM v);
void fail_getinstanceup();  // the fatal "sq_getinstanceup" path
void bind_in_place(HSQUIRRELVM v, GameObject* object, SQRELEASEHOOK hook);
template <typename T>
SQInteger destroy_in_place(SQUserPointer p, SQInteger) {
    T* object = static_cast<T*>(p);
    object->clear_script_instance();
    object->~T();
    return 1;
}
template <typename T>
SQInteger construct_in_place(HSQUIRRELVM v) {
    SQUserPointer p = nullptr;
    if (SQ_FAILED(sq_getinstanceup(v, 1, &p, nullptr)) || !p) fail_getinstanceup();
    // A second constructor call on a built instance changes nothing.
    if (sq_getreleasehook(v, 1)) return 0;
    T* object = new (p) T();
    bind_in_place(v, object, &destroy_in_place<T>);
    return 0;
}

// Argument errors: set the VM's error text, return -1.
SQInteger script_error(HSQUIRRELVM v, const char* text);
SQInteger script_error(HSQUIRRELVM v, const String& text);

// The type of the argument at `index`; null past the last argument (the VM
// does not bound-check stack reads beyond the top).
SQObjectType arg_type(HSQUIRRELVM v, SQInteger index);
bool arg_is_number(HSQUIRRELVM v, SQInteger index);

// Readers (index 2 is the first argument after `this`). Integers narrow to
// 32 bits where the engine keeps 32-bit values.
bool read_int(HSQUIRRELVM v, SQInteger index, int32_t* out);          // integer only
bool read_int64(HSQUIRRELVM v, SQInteger index, int64_t* out);        // integer only
bool read_number_as_int(HSQUIRRELVM v, SQInteger index, int32_t* out); // integer or float (truncated, saturated)
bool read_float(HSQUIRRELVM v, SQInteger index, float* out);          // integer or float
bool read_string(HSQUIRRELVM v, SQInteger index, const char** out, SQInteger* len = nullptr);
bool read_bool(HSQUIRRELVM v, SQInteger index, bool* out);            // bool only
// Truth value: null, false, 0 and 0.0 are false, anything else true.
bool read_truth(HSQUIRRELVM v, SQInteger index);
// Saturating float -> int32 conversion (NaN gives 0).
int32_t saturate_to_int32(double value);

// Pushing results.
void push_string(HSQUIRRELVM v, const String& s);
void push_float_array(HSQUIRRELVM v, const float* values, int count);

// The shared native that does nothing (absent services, placeholders).
SQInteger native_do_nothing(HSQUIRRELVM v);

}  // namespace me
