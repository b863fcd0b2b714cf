// Typed readers of script tables, arrays, classes and instances. Every
// resource class reads its definition with these.
//
// None of them fails: a missing slot, or a value of the wrong type, yields
// the caller's default. All of them leave the VM stack as they found it, and
// all of them do nothing (default results) while no VM is running.
#pragma once
#include <squirrel.h>

#include <cstdint>

#include "core/array.h"
#include "core/math.h"
#include "core/script_object.h"
#include "core/string.h"

namespace me {

// True when a get of the slot succeeds (delegates included).
bool has_slot(const ScriptObject& obj, const char* name);

// The value of a slot as a handle (null handle when absent).
ScriptObject get_slot(const ScriptObject& obj, const char* name);
// Element `index` of an array (or the slot with that integer key).
ScriptObject get_slot_at(const ScriptObject& obj, SQInteger index);
// The value of the index-th slot in iteration order (tables, arrays, classes).
ScriptObject get_slot_by_index(const ScriptObject& obj, SQInteger index);

// The text of a string slot; null when absent. The text lives as long as the
// string stays in the container.
const char* get_string_slot(const ScriptObject& obj, const char* name);
String get_string_slot_or(const ScriptObject& obj, const char* name, const char* default_text);
// String element of an array as an engine string ("" when absent) / as a handle.
String get_string_at(const ScriptObject& obj, SQInteger index);
ScriptObject get_string_object_at(const ScriptObject& obj, SQInteger index);

// Truth value: null, false, integer 0 and float 0.0 are false, anything else true.
bool get_bool_slot(const ScriptObject& obj, const char* name, bool default_value);
// Integers narrowed to 32 bits; floats truncated toward zero (saturated).
int32_t get_int_slot(const ScriptObject& obj, const char* name, int32_t default_value);
int32_t get_int_at(const ScriptObject& obj, SQInteger index);
// Floats; integers converted.
float get_float_slot(const ScriptObject& obj, const char* name, float default_value);
float get_float_at(const ScriptObject& obj, SQInteger index, float default_value);

// The handle when the slot holds a value of that type, else a null handle.
ScriptObject get_table_slot(const ScriptObject& obj, const char* name);
ScriptObject get_table_at(const ScriptObject& obj, SQInteger index);
ScriptObject get_array_slot(const ScriptObject& obj, const char* name);
ScriptObject get_container_slot(const ScriptObject& obj, const char* name);  // table or array
ScriptObject get_class_slot(const ScriptObject& obj, const char* name);

// Element count of an array (or slot count of a table); 0 otherwise.
int get_array_size(const ScriptObject& obj);

// The first two numbers of the array slot `name`; elements that are missing
// or not numbers keep the default's.
Vec2 get_vec2_slot(const char* name, const ScriptObject& obj, const Vec2& default_value);
// The array "border" of four numbers, element by element over the default.
void get_border_slot(const ScriptObject& obj, const float default_value[4], float out[4]);
// The array "color" [r, g, b, a, k] of numbers 0 to 255 (255 for a missing
// element) as (r*a, g*a, b*a, a*k), every factor divided by 255.
// (1, 1, 1, 1) without "color".
Color get_color_slot(const ScriptObject& obj);

// The class of an instance (null handle otherwise).
ScriptObject get_class_of(const ScriptObject& instance);
// The attributes of a class member, or of the class itself for a null name.
ScriptObject get_member_attributes(const ScriptObject& cls, const char* name);
// A member handle of a class; false when the member does not exist.
bool get_member_handle(const ScriptObject& cls, const char* name, HSQMEMBERHANDLE* handle);

// The string keys of a table as engine strings (other keys skipped).
Array<String> get_table_keys(const ScriptObject& table);
// The string keys of a class (its members and methods), the same way.
Array<String> get_class_keys(const ScriptObject& cls);
// The text of the key whose value is exactly `value` (same handle); null
// when there is none.
const char* find_table_key(const ScriptObject& table, const ScriptObject& value);

// A weak reference to a reference-counted value (other values as they are)
// and the value behind a weak reference (other values as they are).
ScriptObject make_weak_ref(const ScriptObject& value);
ScriptObject resolve_weak_ref(const ScriptObject& value);

// Setting a slot is `set_slot` (core/script_object.h).

}  // namespace me
