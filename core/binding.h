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
#include <initializer_list>
#include <new>
#include <type_traits>

#include "core/class_record.h"
#include "core/math.h"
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

ScriptObject register_native_function(const ScriptObject& container, const char* name, SQFUNCTION function,
                                      SQInteger param_count, const char* type_mask);
void register_natives(const ScriptObject& container, const NativeDef* defs, size_t count);
template <size_t N>
void register_natives(const ScriptObject& container, const NativeDef (&defs)[N]) {
    register_natives(container, defs, N);
}
// A script table of the root table whose natives come from several modules
// ("System", "Network"). Each module contributes rows through a registrar of
// this form, kept in its own `<class>_natives.cpp`:
//     void register_sound_system_rows(const ScriptObject& system) {
//         register_natives(system, k_sound_system_rows);
//     }
// The table is taken from the root table, or created there when missing, and
// the registrars run in the order given.
using TableRowsRegistrar = void (*)(const ScriptObject& table);
ScriptObject register_composed_table(const char* name, std::initializer_list<TableRowsRegistrar> rows);

ScriptObject register_script_class(const ScriptObject& container, const char* name, const ScriptObject* base_class,
                                   SQUserPointer type_tag, SQInteger user_data_size);
// Registers a record's script class in the root table, deriving from the
// parent record's class (GameObject-family roots have no base).
ScriptObject register_engine_class(ClassRecord& record, SQInteger user_data_size);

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
// The same for T's record, inline: the instance check of every method call.
// Heap objects are bound together with their pointer, so a set pointer is a
// built object; the user data of an in-place object exists from the start,
// so its release hook tells whether its constructor ran.
template <typename T>
inline T* get_instance(HSQUIRRELVM v, SQInteger index) {
    // `this` (index 1) is always there and sq_getinstanceup refuses a
    // non-instance; other indices (negative ones count from the top) are
    // checked first.
    if (index != 1) {
        const SQInteger top = sq_gettop(v);
        if (index < 0) index += top + 1;
        if (index < 1 || index > top || sq_gettype(v, index) != OT_INSTANCE) return nullptr;
    }
    SQUserPointer p = nullptr;
    if (SQ_FAILED(sq_getinstanceup(v, index, &p, T::class_record.type_tag())) || !p) return nullptr;
    if constexpr (std::is_base_of_v<GameObject, T>) {
        if (!sq_getreleasehook(v, index)) return nullptr;
    }
    return static_cast<T*>(static_cast<HeaderObject*>(p));
}

// Constructors. A constructor run again on an instance that already holds its
// engine object changes nothing: a second object would leave the first
// pointing at an instance that no longer owns it. Every engine object is
// bound together with its release hook, so the hook tells whether `this`
// holds one.
inline bool is_constructed(HSQUIRRELVM v) {
    return sq_gettype(v, 1) == OT_INSTANCE && sq_getreleasehook(v, 1) != nullptr;
}

// The constructor of a class whose object lives on the heap: a new T bound to
// `this`, once.
template <typename T>
SQInteger construct_on_heap(HSQUIRRELVM v) {
    if (is_constructed(v)) return 0;
    set_instance_pointer(v, 1, new T());
    return 0;
}

// In-place construction for the GameObject family: builds T inside the
// instance's user data, sets a release hook that runs the destructor without
// freeing, and links the instance. Use as the class's `constructor` native.
// A `this` that is no instance takes the fatal "sq_getinstanceup" path.
void fail_getinstanceup();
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
    if (is_constructed(v)) return 0;
    T* object = new (p) T();
    bind_in_place(v, object, &destroy_in_place<T>);
    return 0;
}
// For a constructor that goes on to set its object up from its arguments:
// the in-place T of `this`, built now or already there; null when `this` is
// an instance of another class (its user data is not sized for T).
template <typename T>
T* construct_in_place_object(HSQUIRRELVM v) {
    if (sq_gettype(v, 1) == OT_INSTANCE) {
        SQUserPointer p = nullptr;
        if (SQ_FAILED(sq_getinstanceup(v, 1, &p, T::class_record.type_tag())) || !p) return nullptr;
    }
    construct_in_place<T>(v);
    return get_instance<T>(v, 1);
}

// ---------------------------------------------------------------------------
// Errors

// The canonical argument errors.
extern const char k_expecting_integer[];  // "Expecting integer."
extern const char k_expecting_float[];    // "Expecting float."
extern const char k_expecting_string[];   // "Expecting string."

// Argument errors: set the VM's error text, return -1.
inline SQInteger script_error(HSQUIRRELVM v, const char* text) { return sq_throwerror(v, text); }
inline SQInteger script_error(HSQUIRRELVM v, const String& text) { return sq_throwerror(v, text.c_str()); }

// ---------------------------------------------------------------------------
// Argument readers
//
// Index 2 is the first argument after `this`. Each reader checks and reads
// its argument once, from one look at the stack slot; an index past the last
// argument reads as null (the VM does not bound-check stack reads) and fails
// like a value of the wrong type.

// The number of arguments after `this`.
inline SQInteger arg_count(HSQUIRRELVM v) { return sq_gettop(v) - 1; }

// The argument as a raw object; null past the last argument.
inline HSQOBJECT arg_object(HSQUIRRELVM v, SQInteger index) {
    HSQOBJECT o;
    if (index >= 1 && index <= sq_gettop(v)) sq_getstackobj(v, index, &o);
    else sq_resetobject(&o);
    return o;
}
// A number object as a float; false for anything else.
inline bool number_to_float(const HSQOBJECT& o, float* out) {
    if (o._type == OT_FLOAT) *out = static_cast<float>(o._unVal.fFloat);
    else if (o._type == OT_INTEGER) *out = static_cast<float>(o._unVal.nInteger);
    else return false;
    return true;
}
inline SQObjectType arg_type(HSQUIRRELVM v, SQInteger index) { return arg_object(v, index)._type; }
inline bool arg_is_number(HSQUIRRELVM v, SQInteger index) {
    const SQObjectType t = arg_type(v, index);
    return t == OT_INTEGER || t == OT_FLOAT;
}

// Integer type only, narrowed to 32 bits.
inline bool read_int(HSQUIRRELVM v, SQInteger index, int32_t* out) {
    const HSQOBJECT o = arg_object(v, index);
    if (o._type != OT_INTEGER) return false;
    *out = static_cast<int32_t>(static_cast<uint32_t>(o._unVal.nInteger));
    return true;
}
// Integer type only.
inline bool read_int64(HSQUIRRELVM v, SQInteger index, int64_t* out) {
    const HSQOBJECT o = arg_object(v, index);
    if (o._type != OT_INTEGER) return false;
    *out = o._unVal.nInteger;
    return true;
}
// A number as a 32-bit integer: integers narrowed, floats truncated toward
// zero and saturated (NaN gives 0).
inline bool read_number_as_int(HSQUIRRELVM v, SQInteger index, int32_t* out) {
    const HSQOBJECT o = arg_object(v, index);
    if (o._type == OT_INTEGER) *out = static_cast<int32_t>(static_cast<uint32_t>(o._unVal.nInteger));
    else if (o._type == OT_FLOAT) *out = saturate_float_to_int32(o._unVal.fFloat);
    else return false;
    return true;
}
// A number as a 32-bit word (seeds, bit sets): the same as
// read_number_as_int, taken as unsigned.
inline bool read_number_as_word(HSQUIRRELVM v, SQInteger index, uint32_t* out) {
    int32_t i = 0;
    if (!read_number_as_int(v, index, &i)) return false;
    *out = static_cast<uint32_t>(i);
    return true;
}
// A number as a 64-bit integer: floats truncated toward zero and saturated.
inline bool read_number_as_int64(HSQUIRRELVM v, SQInteger index, int64_t* out) {
    const HSQOBJECT o = arg_object(v, index);
    if (o._type == OT_INTEGER) *out = o._unVal.nInteger;
    else if (o._type == OT_FLOAT) *out = saturate_float_to_int64(o._unVal.fFloat);
    else return false;
    return true;
}
// A number as a float (integers converted).
inline bool read_float(HSQUIRRELVM v, SQInteger index, float* out) {
    return number_to_float(arg_object(v, index), out);
}
// A string; its text lives as long as the argument.
inline bool read_string(HSQUIRRELVM v, SQInteger index, const char** out, SQInteger* len = nullptr) {
    if (arg_type(v, index) != OT_STRING) return false;
    sq_getstring(v, index, out);
    if (len) *len = sq_getsize(v, index);
    return true;
}
// A string argument as a handle; null for anything else.
inline ScriptObject read_string_object(HSQUIRRELVM v, SQInteger index) {
    if (arg_type(v, index) != OT_STRING) return ScriptObject();
    return ScriptObject::from_stack(v, index);
}
// Bool type only.
inline bool read_bool(HSQUIRRELVM v, SQInteger index, bool* out) {
    const HSQOBJECT o = arg_object(v, index);
    if (o._type != OT_BOOL) return false;
    *out = o._unVal.nInteger != 0;
    return true;
}
// Truth value: null, false, 0 and 0.0 are false, anything else true.
inline bool read_truth(HSQUIRRELVM v, SQInteger index) {
    const HSQOBJECT o = arg_object(v, index);
    switch (o._type) {
        case OT_NULL: return false;
        case OT_BOOL:
        case OT_INTEGER: return o._unVal.nInteger != 0;
        case OT_FLOAT: return o._unVal.fFloat != 0;
        default: return true;
    }
}

// Vector arguments. `position` is the stack index to read from and advances
// past what was read. A vector is either one array of exactly N numbers or N
// numeric arguments in a row, so natives can read several vectors in
// sequence, each in either form. Return 0, or -1 with the VM error text set
// ("Vector array doesn't have right size.", "Vector array element is not
// numeric.", "Expecting numeric."); a native returns that -1 as it is.
SQInteger read_vector_argument(HSQUIRRELVM v, float* out, int n, SQInteger* position);
// The common case, two numbers in a row, read with one look at the stack top
// and without the general walk.
inline bool read_two_numbers(HSQUIRRELVM v, SQInteger pos, float* x, float* y) {
    if (pos < 1 || pos + 1 > sq_gettop(v)) return false;
    HSQOBJECT a, b;
    sq_getstackobj(v, pos, &a);
    sq_getstackobj(v, pos + 1, &b);
    return number_to_float(a, x) && number_to_float(b, y);
}
inline SQInteger read_vec2_argument(HSQUIRRELVM v, float* out, SQInteger* position) {
    if (read_two_numbers(v, *position, &out[0], &out[1])) {
        *position += 2;
        return 0;
    }
    return read_vector_argument(v, out, 2, position);
}
inline SQInteger read_vec3_argument(HSQUIRRELVM v, float* out, SQInteger* position) {
    return read_vector_argument(v, out, 3, position);
}
inline SQInteger read_vec4_argument(HSQUIRRELVM v, float* out, SQInteger* position) {
    return read_vector_argument(v, out, 4, position);
}
// The same, into the math types (a quaternion and a colour are Vec4s in
// x, y, z, w and r, g, b, a order).
inline SQInteger read_vec2_argument(HSQUIRRELVM v, Vec2* out, SQInteger* position) {
    if (read_two_numbers(v, *position, &out->x, &out->y)) {
        *position += 2;
        return 0;
    }
    float f[2];
    if (read_vector_argument(v, f, 2, position) < 0) return -1;
    *out = Vec2(f[0], f[1]);
    return 0;
}
SQInteger read_vec3_argument(HSQUIRRELVM v, Vec3* out, SQInteger* position);
SQInteger read_vec4_argument(HSQUIRRELVM v, Vec4* out, SQInteger* position);
SQInteger read_vec4_argument(HSQUIRRELVM v, Quaternion* out, SQInteger* position);
SQInteger read_vec4_argument(HSQUIRRELVM v, Color* out, SQInteger* position);
// A pair of 16.16 values: integers only ("Vector array doesn't have right
// size.", "Vector array element is not integer (fixed-point).", "Expecting
// integer (fixed-point)."). Script integers are narrowed to 32 bits.
SQInteger read_fixed2_argument(HSQUIRRELVM v, int32_t* out, SQInteger* position);

// The text forms of every argument from `first` on, joined without a
// separator (the VM's to-string conversion, metamethods included). False
// when a conversion raised an error.
bool join_arguments(HSQUIRRELVM v, SQInteger first, String* out);
// True when an engine string can hold `length` bytes; otherwise sets the
// script error "Text too long: %1 bytes, at most %2." and returns false.
bool text_length_fits(HSQUIRRELVM v, int64_t length);

// ---------------------------------------------------------------------------
// Results: each pushes one value and returns 1, the native's result.

inline SQInteger push_bool(HSQUIRRELVM v, bool b) {
    sq_pushbool(v, b ? SQTrue : SQFalse);
    return 1;
}
inline SQInteger push_int(HSQUIRRELVM v, int64_t i) {
    sq_pushinteger(v, static_cast<SQInteger>(i));
    return 1;
}
inline SQInteger push_float(HSQUIRRELVM v, float f) {
    sq_pushfloat(v, f);
    return 1;
}
inline SQInteger push_string(HSQUIRRELVM v, const String& s) {
    sq_pushstring(v, s.c_str(), s.length());
    return 1;
}
SQInteger push_float_array(HSQUIRRELVM v, const float* values, int count);
inline SQInteger push_pair(HSQUIRRELVM v, float a, float b) {
    const float values[2] = {a, b};
    return push_float_array(v, values, 2);
}
SQInteger push_vec2(HSQUIRRELVM v, const Vec2& value);
SQInteger push_vec3(HSQUIRRELVM v, const Vec3& value);
SQInteger push_vec4(HSQUIRRELVM v, const Vec4& value);
SQInteger push_quaternion(HSQUIRRELVM v, const Quaternion& value);

// The shared native that does nothing (absent services, placeholders).
SQInteger native_do_nothing(HSQUIRRELVM v);

}  // namespace me
