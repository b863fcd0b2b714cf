// The binding layer: publishing natives and classes, handing engine objects to
// scripts, and the shared readers natives use to check their arguments.
//
// A native is a thin adapter: check `this` and the arguments with these
// readers, call the engine class, push the result. Each file that exposes a
// class ends in one table of NativeDef rows registered with register_natives.
// A method that only sets or gets one value of `this` needs no function of
// its own: the adapters at the end of this file are whole natives.
#pragma once
#include <squirrel.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <new>
#include <type_traits>
#include <utility>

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

// ---------------------------------------------------------------------------
// Errors

// The argument errors natives of several modules raise. A text that only one
// module raises stays with that module.
extern const char k_expecting_integer[];        // "Expecting integer."
extern const char k_expecting_float[];          // "Expecting float."
extern const char k_expecting_string[];         // "Expecting string."
extern const char k_expecting_array[];          // "Expecting array."
extern const char k_expecting_resource_name[];  // "Expecting resource name or null."
extern const char k_expecting_fixed[];          // "Expecting integer (fixed-point)."
// The random-range natives' error when the range is reversed:
// "Expecting get_random_float( min, max ), min must be < max."
extern const char k_expecting_ordered_range[];

// Argument errors: set the VM's error text, return -1.
inline SQInteger script_error(HSQUIRRELVM v, const char* text) { return sq_throwerror(v, text); }
inline SQInteger script_error(HSQUIRRELVM v, const String& text) { return sq_throwerror(v, text.c_str()); }
// The error of a value that is no instance of `record`'s class: "Expecting
// <class name>", the engine's name of the class (RandomGeneratorObject for
// the script class RandomGenerator). The methods of the engine-object root
// serve every engine class and say "Expecting T". Returns -1.
SQInteger expecting_instance_error(HSQUIRRELVM v, const ClassRecord& record);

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

// The self reader every method starts with: `this` as a T, or null when it
// is none, with T's "Expecting <Class>" error already raised:
//     Camera* camera = check_self<Camera>(v);
//     if (!camera) return SQ_ERROR;
// check_instance does the same for an argument that must be a T.
template <typename T>
inline T* check_instance(HSQUIRRELVM v, SQInteger index) {
    T* object = get_instance<T>(v, index);
    if (!object) expecting_instance_error(v, T::class_record);
    return object;
}
template <typename T>
inline T* check_self(HSQUIRRELVM v) {
    return check_instance<T>(v, 1);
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
// the in-place T of `this`, built now or already there; null, with T's
// "Expecting <Class>" error raised, when `this` is an instance of another
// class (its user data is not sized for T).
template <typename T>
T* construct_in_place_object(HSQUIRRELVM v) {
    if (sq_gettype(v, 1) == OT_INSTANCE) {
        SQUserPointer p = nullptr;
        if (SQ_FAILED(sq_getinstanceup(v, 1, &p, T::class_record.type_tag())) || !p) {
            expecting_instance_error(v, T::class_record);
            return nullptr;
        }
    }
    construct_in_place<T>(v);
    return check_self<T>(v);
}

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
// A resource-name argument: a string, or null for none. False for anything
// else, with "Expecting resource name or null." raised; `name` is the
// string or null.
bool check_resource_name(HSQUIRRELVM v, SQInteger index, ScriptObject* name);
// The same, looked up by `get` (which loads the resource on first use): a
// name that names nothing, and null, give no resource. 0, or -1 with the
// error raised.
template <typename R>
SQInteger read_resource_argument(HSQUIRRELVM v, SQInteger index, Ref<R> (*get)(const ScriptObject&), Ref<R>* out) {
    ScriptObject name;
    if (!check_resource_name(v, index, &name)) return -1;
    *out = name.is_null() ? Ref<R>() : get(name);
    return 0;
}
// Truth value: null, false, 0 and 0.0 are false, anything else true. This is
// the one bool reader; what a bool argument accepts is the type mask's
// business. A native registered with "b" for it (SceneObject.set_looping,
// "xb") is only entered with a bool, so it reads exactly that bool; one
// registered with "b|f|i" (SceneObject.set_enabled) also takes numbers, and
// the natives without a mask (clips, widgets) take any value, both by truth.
// A missing argument reads as false.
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
SQInteger push_quaternion(HSQUIRRELVM v, const Quaternion& value);
SQInteger push_color(HSQUIRRELVM v, const Color& value);  // r, g, b, a

// The shared native that does nothing (absent services, placeholders).
SQInteger native_do_nothing(HSQUIRRELVM v);

// ---------------------------------------------------------------------------
// Method adapters
//
// Whole natives for the methods that only check `this` and hand one value to
// the engine object or take one from it. A table row names the class and the
// member:
//     {"set_near_plane", set_float<Camera, &Camera::set_near_plane>, 2, "xf|i"},
//     {"get_near_plane", get_float<Camera, &Camera::near_plane>, 1, "x"},
// The member is a data member, a member function, or a free function taking
// T& first (for a value the class keeps in another form). T is named rather
// than deduced: it is the class `this` must be an instance of (the "Expecting
// <Class>" error), and a member declared in a base class would name the base.
//
// A setter reads argument 2 with the reader of its kind and raises that
// reader's error ("Expecting float.", "Expecting integer.", "Expecting
// string.", the vector readers' texts); set_bool reads by truth and raises
// nothing. A getter pushes what the member gives.

namespace binding_detail {

template <auto Member, typename T, typename V>
inline void store(T& self, V&& value) {
    if constexpr (std::is_member_object_pointer_v<decltype(Member)>) self.*Member = std::forward<V>(value);
    else std::invoke(Member, self, std::forward<V>(value));
}

template <auto Member, typename T>
inline decltype(auto) fetch(T& self) {
    return std::invoke(Member, self);
}

template <typename T, auto Member, auto Push>
inline SQInteger get_value(HSQUIRRELVM v) {
    T* self = check_self<T>(v);
    if (!self) return SQ_ERROR;
    return Push(v, fetch<Member>(*self));
}

// A number: Read is read_float or read_int, Error its text.
template <typename T, auto Member, typename V, auto Read, const char* Error>
inline SQInteger set_number(HSQUIRRELVM v) {
    T* self = check_self<T>(v);
    if (!self) return SQ_ERROR;
    V value;
    if (!Read(v, 2, &value)) return script_error(v, Error);
    store<Member>(*self, value);
    return 0;
}

// The vector readers by the type they fill.
inline SQInteger read_value(HSQUIRRELVM v, Vec2* out, SQInteger* position) {
    return read_vec2_argument(v, out, position);
}
inline SQInteger read_value(HSQUIRRELVM v, Vec3* out, SQInteger* position) {
    return read_vec3_argument(v, out, position);
}
inline SQInteger read_value(HSQUIRRELVM v, Quaternion* out, SQInteger* position) {
    return read_vec4_argument(v, out, position);
}
inline SQInteger read_value(HSQUIRRELVM v, Color* out, SQInteger* position) {
    return read_vec4_argument(v, out, position);
}

template <typename T, auto Member, typename V>
inline SQInteger set_vector(HSQUIRRELVM v) {
    T* self = check_self<T>(v);
    if (!self) return SQ_ERROR;
    V value;
    SQInteger position = 2;
    if (read_value(v, &value, &position) < 0) return SQ_ERROR;
    // Setters that take the two coordinates apart.
    if constexpr (std::is_invocable_v<decltype(Member), T&, float, float>) std::invoke(Member, *self, value.x, value.y);
    else store<Member>(*self, value);
    return 0;
}

}  // namespace binding_detail

// A method without arguments or result.
template <typename T, auto Member>
SQInteger call_method(HSQUIRRELVM v) {
    T* self = check_self<T>(v);
    if (!self) return SQ_ERROR;
    std::invoke(Member, *self);
    return 0;
}

template <typename T, auto Member>
SQInteger set_float(HSQUIRRELVM v) {
    return binding_detail::set_number<T, Member, float, read_float, k_expecting_float>(v);
}
template <typename T, auto Member>
SQInteger get_float(HSQUIRRELVM v) {
    return binding_detail::get_value<T, Member, push_float>(v);
}

// Integers only, narrowed to 32 bits.
template <typename T, auto Member>
SQInteger set_int(HSQUIRRELVM v) {
    return binding_detail::set_number<T, Member, int32_t, read_int, k_expecting_integer>(v);
}
template <typename T, auto Member>
SQInteger get_int(HSQUIRRELVM v) {
    return binding_detail::get_value<T, Member, push_int>(v);
}

template <typename T, auto Member>
SQInteger set_bool(HSQUIRRELVM v) {
    T* self = check_self<T>(v);
    if (!self) return SQ_ERROR;
    binding_detail::store<Member>(*self, read_truth(v, 2));
    return 0;
}
template <typename T, auto Member>
SQInteger get_bool(HSQUIRRELVM v) {
    return binding_detail::get_value<T, Member, push_bool>(v);
}

// The member takes the text and its length in bytes (zero bytes included),
// or a zero-terminated text alone.
template <typename T, auto Member>
SQInteger set_string(HSQUIRRELVM v) {
    T* self = check_self<T>(v);
    if (!self) return SQ_ERROR;
    const char* text;
    SQInteger length;
    if (!read_string(v, 2, &text, &length)) return script_error(v, k_expecting_string);
    if constexpr (std::is_invocable_v<decltype(Member), T&, const char*, int>)
        std::invoke(Member, *self, text, static_cast<int>(length));
    else
        binding_detail::store<Member>(*self, text);
    return 0;
}
template <typename T, auto Member>
SQInteger get_string(HSQUIRRELVM v) {
    return binding_detail::get_value<T, Member, push_string>(v);
}

// A resource named by its script name, or null for none (read as
// read_resource_argument does, through `Get`, such as
// get_font_by_script_name), handed to a setter taking the raw pointer or
// stored in a Ref member.
template <typename T, auto Member, auto Get>
SQInteger set_resource(HSQUIRRELVM v) {
    T* self = check_self<T>(v);
    if (!self) return SQ_ERROR;
    decltype(Get(std::declval<const ScriptObject&>())) resource;
    if (read_resource_argument(v, 2, Get, &resource) < 0) return SQ_ERROR;
    if constexpr (std::is_member_function_pointer_v<decltype(Member)>)
        std::invoke(Member, *self, resource.get());
    else
        (*self).*Member = resource;
    return 0;
}

// A Vec2 member, or a member function taking (x, y) or a Vec2.
template <typename T, auto Member>
SQInteger set_vec2(HSQUIRRELVM v) {
    return binding_detail::set_vector<T, Member, Vec2>(v);
}
template <typename T, auto Member>
SQInteger get_vec2(HSQUIRRELVM v) {
    return binding_detail::get_value<T, Member, push_vec2>(v);
}

template <typename T, auto Member>
SQInteger set_vec3(HSQUIRRELVM v) {
    return binding_detail::set_vector<T, Member, Vec3>(v);
}
template <typename T, auto Member>
SQInteger get_vec3(HSQUIRRELVM v) {
    return binding_detail::get_value<T, Member, push_vec3>(v);
}

// Four numbers in x, y, z, w order.
template <typename T, auto Member>
SQInteger set_quaternion(HSQUIRRELVM v) {
    return binding_detail::set_vector<T, Member, Quaternion>(v);
}
template <typename T, auto Member>
SQInteger get_quaternion(HSQUIRRELVM v) {
    return binding_detail::get_value<T, Member, push_quaternion>(v);
}

// Four numbers in r, g, b, a order, taken as they are.
template <typename T, auto Member>
SQInteger set_color(HSQUIRRELVM v) {
    return binding_detail::set_vector<T, Member, Color>(v);
}
template <typename T, auto Member>
SQInteger get_color(HSQUIRRELVM v) {
    return binding_detail::get_value<T, Member, push_color>(v);
}

// ---------------------------------------------------------------------------
// Service adapters
//
// Natives of an engine service reached through its global pointer
// (g_replay, g_world_state, ...), a method without arguments:
//     {"map_created", service_call<g_world_state, &WorldStateManager::map_created>, 0, nullptr},
// Without the service the call does nothing, and a result reads false or 0.

template <auto& Service, auto Method>
SQInteger service_call(HSQUIRRELVM) {
    if (Service) std::invoke(Method, *Service);
    return 0;
}

template <auto& Service, auto Method>
SQInteger service_bool(HSQUIRRELVM v) {
    return push_bool(v, Service && std::invoke(Method, *Service));
}

template <auto& Service, auto Method>
SQInteger service_int(HSQUIRRELVM v) {
    return push_int(v, Service ? static_cast<int64_t>(std::invoke(Method, *Service)) : 0);
}

}  // namespace me
