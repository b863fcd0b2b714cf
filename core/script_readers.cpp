/*
 * Reads typed values out of script containers for the engine. Each public reader checks for a VM
 * and a suitable container type, pushes the container and a key, and asks the VM with sq_get, so
 * delegates and metamethods take part. A StackGuard puts the stack top back on every return path,
 * and results come back as referenced ScriptObjects. The typed readers build on get_slot and
 * get_slot_at, filtering by type or narrowing numbers and falling back to the caller's default.
 * The iteration helpers walk containers with sq_next, popping each key/value pair before the next
 * step.
 */
#include "core/script_readers.h"

#include <cmath>
#include <cstring>

namespace me {

namespace {

// The types a get is attempted on; strings, numbers and the rest yield defaults without touching
// the VM.
bool is_container(const ScriptObject& obj) {
    switch (obj.type()) {
        case OT_TABLE:
        case OT_ARRAY:
        case OT_CLASS:
        case OT_INSTANCE:
        case OT_USERDATA:
            return true;
        default:
            return false;
    }
}

// Pushes nothing; a get through the VM (delegates and metamethods included).
ScriptObject get_by_pushed_key(const ScriptObject& obj) {
    // The key is on top of the stack; the container below it.
    ScriptObject result;
    // On success the value sits at the top of the stack; on failure the result stays null. Either
    // way the caller's StackGuard removes what is left.
    if (SQ_SUCCEEDED(sq_get(g_vm, -2))) result = ScriptObject::from_stack(g_vm, -1);
    return result;
}

// Integers keep their low 32 bits: 4294967297 gives 1. Floats go through single precision: NaN
// gives 0, 3e9 clamps to INT32_MAX, and -7.9 truncates to -7.
int32_t number_to_int32(const ScriptObject& o) {
    if (o.type() == OT_INTEGER) return static_cast<int32_t>(static_cast<uint32_t>(o.to_int()));
    const double f = o.to_float();
    if (std::isnan(f)) return 0;
    if (f >= 2147483647.0) return INT32_MAX;
    if (f <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(f);
}

// Only the four listed cases can be false; strings (empty ones included), tables and all other
// types count as true.
bool truth_of(const ScriptObject& o) {
    switch (o.type()) {
        case OT_NULL: return false;
        case OT_BOOL: return o.to_bool();
        case OT_INTEGER: return o.to_int() != 0;
        case OT_FLOAT: return o.to_float() != 0.0f;
        default: return true;
    }
}

ScriptObject of_type(ScriptObject o, SQObjectType t) { return o.type() == t ? o : ScriptObject(); }

}  // namespace

// The StackGuard discards the fetched value, so only success is reported.
bool has_slot(const ScriptObject& obj, const char* name) {
    if (!g_vm || !name || !is_container(obj)) return false;
    StackGuard guard(g_vm);
    obj.push(g_vm);
    sq_pushstring(g_vm, name, -1);
    return SQ_SUCCEEDED(sq_get(g_vm, -2));
}

ScriptObject get_slot(const ScriptObject& obj, const char* name) {
    if (!g_vm || !name || !is_container(obj)) return ScriptObject();
    StackGuard guard(g_vm);
    obj.push(g_vm);
    sq_pushstring(g_vm, name, -1);
    return get_by_pushed_key(obj);
}

// Arrays are bounds-checked before sq_get, so index 2 of a two-element array gives a null handle
// instead of a VM error; other containers look up the integer key.
ScriptObject get_slot_at(const ScriptObject& obj, SQInteger index) {
    if (!g_vm || !is_container(obj)) return ScriptObject();
    if (obj.is_array() && (index < 0 || index >= get_array_size(obj))) return ScriptObject();
    StackGuard guard(g_vm);
    obj.push(g_vm);
    sq_pushinteger(g_vm, index);
    return get_by_pushed_key(obj);
}

// Walks the pairs with sq_next, which pushes a key and a value each step; both are popped before
// the next step. The cost is linear in index. On an early return the StackGuard pops the pair and
// the iterator.
ScriptObject get_slot_by_index(const ScriptObject& obj, SQInteger index) {
    if (!g_vm || index < 0) return ScriptObject();
    if (!obj.is_table() && !obj.is_array() && !obj.is_class()) return ScriptObject();
    StackGuard guard(g_vm);
    obj.push(g_vm);
    sq_pushnull(g_vm);
    for (SQInteger i = 0; SQ_SUCCEEDED(sq_next(g_vm, -2)); ++i) {
        if (i == index) return ScriptObject::from_stack(g_vm, -1);
        sq_pop(g_vm, 2);
    }
    return ScriptObject();
}

const char* get_string_slot(const ScriptObject& obj, const char* name) {
    ScriptObject s = get_slot(obj, name);
    // The container keeps the string alive after this handle goes.
    return s.is_string() ? s.c_str() : nullptr;
}

// Copies with the VM's length so embedded zero bytes survive; a null default gives an empty
// string.
String get_string_slot_or(const ScriptObject& obj, const char* name, const char* default_text) {
    ScriptObject s = get_slot(obj, name);
    if (!s.is_string()) return String(default_text ? default_text : "");
    return String(s.c_str(), s.string_length());
}

String get_string_at(const ScriptObject& obj, SQInteger index) {
    ScriptObject s = get_slot_at(obj, index);
    if (!s.is_string()) return String();
    return String(s.c_str(), s.string_length());
}

ScriptObject get_string_object_at(const ScriptObject& obj, SQInteger index) {
    return of_type(get_slot_at(obj, index), OT_STRING);
}

// The has_slot check makes a slot that holds null read as false, while an absent slot gives the
// default. This costs two lookups.
bool get_bool_slot(const ScriptObject& obj, const char* name, bool default_value) {
    if (!has_slot(obj, name)) return default_value;
    return truth_of(get_slot(obj, name));
}

// Bools and other non-numbers give the default rather than being converted.
int32_t get_int_slot(const ScriptObject& obj, const char* name, int32_t default_value) {
    ScriptObject o = get_slot(obj, name);
    return o.is_number() ? number_to_int32(o) : default_value;
}

int32_t get_int_at(const ScriptObject& obj, SQInteger index) {
    ScriptObject o = get_slot_at(obj, index);
    return o.is_number() ? number_to_int32(o) : 0;
}

float get_float_slot(const ScriptObject& obj, const char* name, float default_value) {
    ScriptObject o = get_slot(obj, name);
    return o.is_number() ? o.to_float() : default_value;
}

float get_float_at(const ScriptObject& obj, SQInteger index, float default_value) {
    ScriptObject o = get_slot_at(obj, index);
    return o.is_number() ? o.to_float() : default_value;
}

ScriptObject get_table_slot(const ScriptObject& obj, const char* name) { return of_type(get_slot(obj, name), OT_TABLE); }
ScriptObject get_table_at(const ScriptObject& obj, SQInteger index) { return of_type(get_slot_at(obj, index), OT_TABLE); }
ScriptObject get_array_slot(const ScriptObject& obj, const char* name) { return of_type(get_slot(obj, name), OT_ARRAY); }
ScriptObject get_class_slot(const ScriptObject& obj, const char* name) { return of_type(get_slot(obj, name), OT_CLASS); }

ScriptObject get_container_slot(const ScriptObject& obj, const char* name) {
    ScriptObject o = get_slot(obj, name);
    return o.is_table() || o.is_array() ? o : ScriptObject();
}

// For a table, sq_getsize gives the number of slots.
int get_array_size(const ScriptObject& obj) {
    if (!g_vm || (!obj.is_array() && !obj.is_table())) return 0;
    StackGuard guard(g_vm);
    obj.push(g_vm);
    return static_cast<int>(sq_getsize(g_vm, -1));
}

// The name comes first, unlike the other readers. A slot that is not an array keeps the whole
// default; [3] gives x = 3 and keeps the default y.
Vec2 get_vec2_slot(const char* name, const ScriptObject& obj, const Vec2& default_value) {
    ScriptObject a = get_array_slot(obj, name);
    Vec2 v = default_value;
    if (a.is_null()) return v;
    v.x = get_float_at(a, 0, v.x);
    v.y = get_float_at(a, 1, v.y);
    return v;
}

// Without the array, a is null and get_float_at returns each default, so out becomes a copy of the
// default.
void get_border_slot(const ScriptObject& obj, const float default_value[4], float out[4]) {
    ScriptObject a = get_array_slot(obj, "border");
    for (int i = 0; i < 4; ++i) out[i] = get_float_at(a, i, default_value[i]);
}

// A non-number element also reads as 255. Example: [255, 0, 0, 128] gives r = 1, a ≈ 0.502 and k =
// 1, so the colour is (0.502, 0, 0, 0.502): the colour is multiplied by alpha.
Color get_color_slot(const ScriptObject& obj) {
    ScriptObject a = get_array_slot(obj, "color");
    if (a.is_null()) return Color(1.0f, 1.0f, 1.0f, 1.0f);
    float c[5];
    for (int i = 0; i < 5; ++i) c[i] = get_float_at(a, i, 255.0f) / 255.0f;
    return Color(c[0] * c[3], c[1] * c[3], c[2] * c[3], c[3] * c[4]);
}

// sq_getclass leaves the class at the top, where from_stack takes its reference.
ScriptObject get_class_of(const ScriptObject& instance) {
    if (!g_vm || !instance.is_instance()) return ScriptObject();
    StackGuard guard(g_vm);
    instance.push(g_vm);
    if (SQ_FAILED(sq_getclass(g_vm, -1))) return ScriptObject();
    return ScriptObject::from_stack(g_vm, -1);
}

// A null key pushed in place of a name asks for the attributes of the class itself.
ScriptObject get_member_attributes(const ScriptObject& cls, const char* name) {
    if (!g_vm || !cls.is_class()) return ScriptObject();
    StackGuard guard(g_vm);
    cls.push(g_vm);
    if (name) sq_pushstring(g_vm, name, -1);
    else sq_pushnull(g_vm);
    if (SQ_FAILED(sq_getattributes(g_vm, -2))) return ScriptObject();
    return ScriptObject::from_stack(g_vm, -1);
}

bool get_member_handle(const ScriptObject& cls, const char* name, HSQMEMBERHANDLE* handle) {
    if (!g_vm || !cls.is_class() || !name) return false;
    StackGuard guard(g_vm);
    cls.push(g_vm);
    sq_pushstring(g_vm, name, -1);
    return SQ_SUCCEEDED(sq_getmemberhandle(g_vm, -2, handle));
}

// The string keys of a table or class, in the VM's iteration order.
static Array<String> string_keys_of(const ScriptObject& container) {
    // Callers check for the VM and the container type before calling.
    Array<String> keys;
    StackGuard guard(g_vm);
    container.push(g_vm);
    sq_pushnull(g_vm);
    // Keys that are not strings are skipped. The length comes from sq_getsize, so embedded zero
    // bytes are kept.
    while (SQ_SUCCEEDED(sq_next(g_vm, -2))) {
        if (sq_gettype(g_vm, -2) == OT_STRING) {
            const SQChar* s = nullptr;
            sq_getstring(g_vm, -2, &s);
            keys.push_back(String(s, static_cast<int>(sq_getsize(g_vm, -2))));
        }
        sq_pop(g_vm, 2);
    }
    return keys;
}

Array<String> get_table_keys(const ScriptObject& table) {
    if (!g_vm || !table.is_table()) return Array<String>();
    return string_keys_of(table);
}

Array<String> get_class_keys(const ScriptObject& cls) {
    if (!g_vm || !cls.is_class()) return Array<String>();
    return string_keys_of(cls);
}

// Matches on type plus raw value bits, so this is an identity test: an equal-looking but different
// table never matches, while equal integers do. The returned text is valid while that key stays in
// the table.
const char* find_table_key(const ScriptObject& table, const ScriptObject& value) {
    if (!g_vm || !table.is_table()) return nullptr;
    StackGuard guard(g_vm);
    table.push(g_vm);
    sq_pushnull(g_vm);
    while (SQ_SUCCEEDED(sq_next(g_vm, -2))) {
        HSQOBJECT v;
        // The value is taken without a reference; it is only compared and never kept.
        sq_getstackobj(g_vm, -1, &v);
        if (v._type == value.type() && v._unVal.raw == value.handle()._unVal.raw && sq_gettype(g_vm, -2) == OT_STRING) {
            const SQChar* s = nullptr;
            sq_getstring(g_vm, -2, &s);
            return s;  // the table keeps its key alive
        }
        sq_pop(g_vm, 2);
    }
    return nullptr;
}

// Values that are not reference-counted come back as a copy of the same handle.
ScriptObject make_weak_ref(const ScriptObject& value) {
    if (!g_vm || !value.is_ref_counted()) return value;
    StackGuard guard(g_vm);
    value.push(g_vm);
    sq_weakref(g_vm, -1);
    return ScriptObject::from_stack(g_vm, -1);
}

// When the VM cannot give the value behind the weak reference, the result is a null handle.
ScriptObject resolve_weak_ref(const ScriptObject& value) {
    if (!g_vm || value.type() != OT_WEAKREF) return value;
    StackGuard guard(g_vm);
    value.push(g_vm);
    if (SQ_FAILED(sq_getweakrefval(g_vm, -1))) return ScriptObject();
    return ScriptObject::from_stack(g_vm, -1);
}

}  // namespace me
