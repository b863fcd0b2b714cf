// The global math natives and the vector argument readers. The natives are
// plain functions of the root table registered without a parameter check:
// each checks its own arguments and hands the work to the math types.
#include "script/math_natives.h"

#include "core/log.h"
#include "core/string.h"
#include "script/binding.h"

namespace me {

namespace {

// Integer or float (integers converted).
bool arg_float(HSQUIRRELVM v, SQInteger index, float* out) {
    // The type is tested before reading, so a string or null fails here without read_float being
    // tried on it.
    return arg_is_number(v, index) && read_float(v, index, out);
}

// Integer type only, narrowed to 32 bits (fixed-point values).
bool arg_fixed(HSQUIRRELVM v, SQInteger index, int32_t* out) {
    // Only the type test makes this stricter than arg_float: a float such as 1.5 is refused, not
    // truncated, so a fixed-point native never receives a float by accident.
    return arg_type(v, index) == OT_INTEGER && read_int(v, index, out);
}

// Integer or float; a float is truncated toward zero, saturated at the
// 32-bit range of the engine's integers.
bool arg_number_as_int64(HSQUIRRELVM v, SQInteger index, int64_t* out) {
    const SQObjectType t = arg_type(v, index);
    if (t == OT_INTEGER) return read_int64(v, index, out);
    // Bool, string, null or any other non-number fails here; the callers report that as "Expecting
    // integer."
    if (t != OT_FLOAT) return false;
    SQFloat f = 0;
    sq_getfloat(v, index, &f);
    *out = saturate_float_to_int32(f);
    return true;
}

// Shared error texts, so natives that fail the same way report the same wording.
const char kArraySize[] = "Vector array doesn't have right size.";
const char kExpectingFixed[] = "Expecting integer (fixed-point).";
const char kExpectingInteger[] = "Expecting integer.";
const char kExpectingFloat[] = "Expecting float.";
const char kDivisionByZero[] = "Division by zero.";

// Reads element `i` of the array at absolute index `array_index` into a
// number; false when the element is not of an accepted type.
bool array_element(HSQUIRRELVM v, SQInteger array_index, SQInteger i, bool integers_only, SQFloat* f,
                   SQInteger* n) {
    // The index is pushed as the key and sq_rawget replaces it with the element, reading the array
    // without consulting delegates.
    sq_pushinteger(v, i);
    if (SQ_FAILED(sq_rawget(v, array_index))) return false;
    const SQObjectType t = sq_gettype(v, -1);
    bool ok = false;
    // An integer fills whichever outputs were given, so one helper serves the float readers (f)
    // and the fixed reader (n).
    if (t == OT_INTEGER) {
        SQInteger value = 0;
        sq_getinteger(v, -1, &value);
        if (n) *n = value;
        if (f) *f = static_cast<SQFloat>(value);
        ok = true;
    } else if (t == OT_FLOAT && !integers_only) {
        // Reached only when integers_only is false, and the one caller passing false always gives
        // a non-null f.
        sq_getfloat(v, -1, f);
        ok = true;
    }
    // The element is popped whether or not its type was accepted, so the stack is back at its
    // entry height and `array_index` stays valid for the next element.
    sq_pop(v, 1);
    return ok;
}

SQInteger read_float_vector(HSQUIRRELVM v, float* out, int n, SQInteger* position) {
    const SQInteger top = sq_gettop(v);
    SQInteger pos = *position;
    // A negative position is made absolute because array_element pushes onto the stack, which
    // would shift a relative index; with top 5, -1 becomes 5.
    if (pos < 0) pos = top + pos + 1;
    if (arg_type(v, pos) == OT_ARRAY) {
        // The array must hold exactly n values: [1, 2] passed where a vec3 is read fails here
        // rather than padding with zero.
        if (sq_getsize(v, pos) != n) return script_error(v, kArraySize);
        for (int i = 0; i < n; ++i) {
            SQFloat f = 0;
            if (!array_element(v, pos, i, false, &f, nullptr))
                return script_error(v, "Vector array element is not numeric.");
            out[i] = f;
        }
        *position = pos + 1;
        return 0;
    }
    // The numeric form reads n consecutive slots, each integer or float; the first one that is not
    // a number stops the read with an error.
    for (int i = 0; i < n; ++i) {
        if (!arg_float(v, pos + i, &out[i])) return script_error(v, "Expecting numeric.");
    }
    *position = pos + n;
    return 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// Readers and pushers

SQInteger read_vec2_argument(HSQUIRRELVM v, float* out, SQInteger* position) {
    return read_float_vector(v, out, 2, position);
}
SQInteger read_vec3_argument(HSQUIRRELVM v, float* out, SQInteger* position) {
    return read_float_vector(v, out, 3, position);
}
SQInteger read_vec4_argument(HSQUIRRELVM v, float* out, SQInteger* position) {
    return read_float_vector(v, out, 4, position);
}

SQInteger read_vec2_argument(HSQUIRRELVM v, Vec2* out, SQInteger* position) {
    float f[2];
    // Values go through a local array so `out` is only written after all components were read; on
    // failure the caller's value is unchanged.
    if (read_float_vector(v, f, 2, position) < 0) return -1;
    *out = {f[0], f[1]};
    return 0;
}
SQInteger read_vec3_argument(HSQUIRRELVM v, Vec3* out, SQInteger* position) {
    float f[3];
    if (read_float_vector(v, f, 3, position) < 0) return -1;
    *out = {f[0], f[1], f[2]};
    return 0;
}
SQInteger read_vec4_argument(HSQUIRRELVM v, Vec4* out, SQInteger* position) {
    float f[4];
    if (read_float_vector(v, f, 4, position) < 0) return -1;
    *out = {f[0], f[1], f[2], f[3]};
    return 0;
}
SQInteger read_vec4_argument(HSQUIRRELVM v, Quaternion* out, SQInteger* position) {
    float f[4];
    if (read_float_vector(v, f, 4, position) < 0) return -1;
    *out = {f[0], f[1], f[2], f[3]};
    return 0;
}
SQInteger read_vec4_argument(HSQUIRRELVM v, Color* out, SQInteger* position) {
    float f[4];
    if (read_float_vector(v, f, 4, position) < 0) return -1;
    *out = {f[0], f[1], f[2], f[3]};
    return 0;
}

SQInteger read_fixed2_argument(HSQUIRRELVM v, int32_t* out, SQInteger* position) {
    // Same two forms and position rules as read_float_vector, but every element must be an
    // integer.
    const SQInteger top = sq_gettop(v);
    SQInteger pos = *position;
    if (pos < 0) pos = top + pos + 1;
    if (arg_type(v, pos) == OT_ARRAY) {
        if (sq_getsize(v, pos) != 2) return script_error(v, kArraySize);
        for (int i = 0; i < 2; ++i) {
            SQInteger n = 0;
            if (!array_element(v, pos, i, true, nullptr, &n))
                return script_error(v, "Vector array element is not integer (fixed-point).");
            // Going through uint32_t keeps the low 32 bits of the script integer, so 4294967297
            // becomes 1.
            out[i] = static_cast<int32_t>(static_cast<uint32_t>(n));
        }
        *position = pos + 1;
        return 0;
    }
    for (int i = 0; i < 2; ++i) {
        if (!arg_fixed(v, pos + i, &out[i])) return script_error(v, kExpectingFixed);
    }
    *position = pos + 2;
    return 0;
}

void push_vec2(HSQUIRRELVM v, const Vec2& value) {
    const float f[2] = {value.x, value.y};
    push_float_array(v, f, 2);
}
void push_vec3(HSQUIRRELVM v, const Vec3& value) {
    const float f[3] = {value.x, value.y, value.z};
    push_float_array(v, f, 3);
}
void push_vec4(HSQUIRRELVM v, const Vec4& value) {
    const float f[4] = {value.x, value.y, value.z, value.w};
    push_float_array(v, f, 4);
}
void push_quaternion(HSQUIRRELVM v, const Quaternion& value) {
    const float f[4] = {value.x, value.y, value.z, value.w};
    push_float_array(v, f, 4);
}

// ---------------------------------------------------------------------------
// Vectors

namespace {

// vec2() / vec3(): no argument gives zeros; exactly N numbers build the vector.
SQInteger make_vector(HSQUIRRELVM v, int n) {
    // Slot 1 is `this`, so the count excludes it.
    const SQInteger args = sq_gettop(v) - 1;
    // Three slots so vec2 and vec3 share the buffer; vec2 pushes only the first two, and with no
    // arguments the zeros are pushed as they are.
    float f[3] = {0.0f, 0.0f, 0.0f};
    if (args != 0) {
        // Any count other than zero or exactly n is refused; vec3(1, 2) fails here.
        if (args != n) return script_error(v, String("Invalid number of v%1() parameters.").arg_int(n));
        for (int i = 0; i < n; ++i) {
            // Script arguments begin at slot 2; the message counts from 1, so a bad third argument
            // reports "parameter 3".
            if (!arg_float(v, 2 + i, &f[i]))
                return script_error(v, String("Expecting float as parameter %1.").arg_int(i + 1));
        }
    }
    push_float_array(v, f, n);
    return 1;
}

SQInteger native_vec2(HSQUIRRELVM v) { return make_vector(v, 2); }
SQInteger native_vec3(HSQUIRRELVM v) { return make_vector(v, 3); }

// The template flag picks addition or subtraction at compile time, so add and sub share one reader
// path.
template <bool kAdd>
SQInteger native_vec2_combine(HSQUIRRELVM v) {
    SQInteger pos = 2;
    Vec2 a, b;
    // Both reads share `pos`, so the second vector starts where the first ended: vec3_add([1,2,3],
    // 4, 5, 6) reads the array at 2, then slots 3 to 5.
    if (read_vec2_argument(v, &a, &pos) < 0 || read_vec2_argument(v, &b, &pos) < 0) return -1;
    push_vec2(v, kAdd ? a + b : a - b);
    return 1;
}

template <bool kAdd>
SQInteger native_vec3_combine(HSQUIRRELVM v) {
    SQInteger pos = 2;
    Vec3 a, b;
    if (read_vec3_argument(v, &a, &pos) < 0 || read_vec3_argument(v, &b, &pos) < 0) return -1;
    push_vec3(v, kAdd ? a + b : a - b);
    return 1;
}

SQInteger native_vec2_length(HSQUIRRELVM v) {
    SQInteger pos = 2;
    Vec2 a;
    if (read_vec2_argument(v, &a, &pos) < 0) return -1;
    sq_pushfloat(v, a.length());
    return 1;
}

SQInteger native_vec3_length(HSQUIRRELVM v) {
    SQInteger pos = 2;
    Vec3 a;
    if (read_vec3_argument(v, &a, &pos) < 0) return -1;
    sq_pushfloat(v, a.length());
    return 1;
}

SQInteger native_vec2_safe_normalize(HSQUIRRELVM v) {
    SQInteger pos = 2;
    Vec2 a;
    if (read_vec2_argument(v, &a, &pos) < 0) return -1;
    push_vec2(v, a.safe_normalized());
    return 1;
}

SQInteger native_vec3_safe_normalize(HSQUIRRELVM v) {
    SQInteger pos = 2;
    Vec3 a;
    if (read_vec3_argument(v, &a, &pos) < 0) return -1;
    push_vec3(v, a.safe_normalized());
    return 1;
}

// ---------------------------------------------------------------------------
// Quaternions

SQInteger native_quaternion(HSQUIRRELVM v) {
    // A top of 1 means only `this`: quat() takes no arguments and always pushes a default
    // Quaternion.
    if (sq_gettop(v) != 1) return script_error(v, "Invalid number of quat() parameters.");
    push_quaternion(v, Quaternion());
    return 1;
}

// One helper for the three direction natives; they differ only in the fixed axis that the
// quaternion read from slot 2 rotates.
SQInteger push_rotated_axis(HSQUIRRELVM v, const Vec3& axis) {
    SQInteger pos = 2;
    Quaternion q;
    if (read_vec4_argument(v, &q, &pos) < 0) return -1;
    push_vec3(v, quaternion_rotate_vector(q, axis));
    return 1;
}

// Forward is the +Y axis, right +X and up +Z, as passed here.
SQInteger native_quaternion_get_forward_vector(HSQUIRRELVM v) { return push_rotated_axis(v, {0.0f, 1.0f, 0.0f}); }
SQInteger native_quaternion_get_right_vector(HSQUIRRELVM v) { return push_rotated_axis(v, {1.0f, 0.0f, 0.0f}); }
SQInteger native_quaternion_get_up_vector(HSQUIRRELVM v) { return push_rotated_axis(v, {0.0f, 0.0f, 1.0f}); }

SQInteger native_quaternion_from_euler_angles(HSQUIRRELVM v) {
    SQInteger pos = 2;
    Vec3 a;
    if (read_vec3_argument(v, &a, &pos) < 0) return -1;
    // The vector's x, y and z are passed as the three angles, in that order.
    push_quaternion(v, quaternion_from_euler_turns(a.x, a.y, a.z));
    return 1;
}

SQInteger native_quaternion_transform_quaternion(HSQUIRRELVM v) {
    SQInteger pos = 2;
    Quaternion q1, q2;
    // The two quaternions are read in script order and passed to quaternion_product in that order.
    if (read_vec4_argument(v, &q1, &pos) < 0 || read_vec4_argument(v, &q2, &pos) < 0) return -1;
    push_quaternion(v, quaternion_product(q1, q2));
    return 1;
}

SQInteger native_quaternion_from_forward_vector(HSQUIRRELVM v) {
    SQInteger pos = 2;
    Vec3 d;
    if (read_vec3_argument(v, &d, &pos) < 0) return -1;
    push_quaternion(v, quaternion_from_forward_vector(d));
    return 1;
}

// ---------------------------------------------------------------------------
// Fixed point

void push_int32(HSQUIRRELVM v, int32_t value) { sq_pushinteger(v, static_cast<SQInteger>(value)); }

SQInteger native_fixed_from_int(HSQUIRRELVM v) {
    int64_t n = 0;
    // Integer or float is accepted here, unlike the other fixed natives, which take integers only.
    if (!arg_number_as_int64(v, 2, &n)) return script_error(v, kExpectingInteger);
    push_int32(v, Fixed::from_int(n));
    return 1;
}

SQInteger native_fixed_from_float(HSQUIRRELVM v) {
    float x = 0.0f;
    // An integer argument is accepted too and converted by arg_float.
    if (!arg_float(v, 2, &x)) return script_error(v, kExpectingFloat);
    push_int32(v, Fixed::from_float(x));
    return 1;
}

SQInteger native_fixed_to_float(HSQUIRRELVM v) {
    int32_t f = 0;
    // A fixed value must be a script integer; fixed_to_float(1.5) fails with "Expecting integer
    // (fixed-point)."
    if (!arg_fixed(v, 2, &f)) return script_error(v, kExpectingFixed);
    sq_pushfloat(v, Fixed::to_float(f));
    return 1;
}

SQInteger native_fixed_to_int(HSQUIRRELVM v) {
    int32_t f = 0;
    if (!arg_fixed(v, 2, &f)) return script_error(v, kExpectingFixed);
    push_int32(v, Fixed::to_int(f));
    return 1;
}

SQInteger native_fixed_from_int_division(HSQUIRRELVM v) {
    int64_t a = 0, b = 0;
    // Either argument failing gives the same message, without saying which one.
    if (!arg_number_as_int64(v, 2, &a) || !arg_number_as_int64(v, 3, &b)) return script_error(v, kExpectingInteger);
    int32_t result = 0;
    // Any false result from Fixed::from_int_division is reported as division by zero.
    if (!Fixed::from_int_division(a, b, &result)) return script_error(v, kDivisionByZero);
    push_int32(v, result);
    return 1;
}

SQInteger native_fixed_mul(HSQUIRRELVM v) {
    int32_t a = 0, b = 0;
    if (!arg_fixed(v, 2, &a) || !arg_fixed(v, 3, &b)) return script_error(v, kExpectingFixed);
    push_int32(v, Fixed::mul(a, b));
    return 1;
}

SQInteger native_fixed_div(HSQUIRRELVM v) {
    int32_t a = 0, b = 0;
    if (!arg_fixed(v, 2, &a) || !arg_fixed(v, 3, &b)) return script_error(v, kExpectingFixed);
    int32_t result = 0;
    // As with from_int_division, a false return is reported as division by zero, and nothing is
    // pushed.
    if (!Fixed::div(a, b, &result)) return script_error(v, kDivisionByZero);
    push_int32(v, result);
    return 1;
}

SQInteger native_fixed_lerp(HSQUIRRELVM v) {
    int32_t a = 0, b = 0, t = 0;
    if (!arg_fixed(v, 2, &a) || !arg_fixed(v, 3, &b) || !arg_fixed(v, 4, &t)) return script_error(v, kExpectingFixed);
    push_int32(v, Fixed::lerp(a, b, t));
    return 1;
}

SQInteger native_fixed2_dot_product_sign(HSQUIRRELVM v) {
    SQInteger pos = 2;
    int32_t a[2], b[2];
    // Each pair may be an array of two integers or two integer arguments, so
    // fixed2_dot_product_sign([a, b], c, d) is accepted.
    if (read_fixed2_argument(v, a, &pos) < 0 || read_fixed2_argument(v, b, &pos) < 0) return -1;
    push_int32(v, Fixed::dot_product_sign(a[0], a[1], b[0], b[1]));
    return 1;
}

SQInteger native_fixed_length3(HSQUIRRELVM v) {
    int32_t x = 0, y = 0, z = 0;
    if (!arg_fixed(v, 2, &x) || !arg_fixed(v, 3, &y) || !arg_fixed(v, 4, &z)) return script_error(v, kExpectingFixed);
    push_int32(v, Fixed::length3(x, y, z));
    return 1;
}

// Script names bound to the natives. Only vec2, vec3 and quaternion check their argument count;
// the others read the slots they need and leave extra trailing arguments unread.
const NativeDef k_math_natives[] = {
    {"vec2", native_vec2, 0, nullptr},
    {"vec3", native_vec3, 0, nullptr},
    {"vec2_add", native_vec2_combine<true>, 0, nullptr},
    {"vec2_sub", native_vec2_combine<false>, 0, nullptr},
    {"vec3_add", native_vec3_combine<true>, 0, nullptr},
    {"vec3_sub", native_vec3_combine<false>, 0, nullptr},
    {"vec2_length", native_vec2_length, 0, nullptr},
    {"vec3_length", native_vec3_length, 0, nullptr},
    {"vec2_safe_normalize", native_vec2_safe_normalize, 0, nullptr},
    {"vec3_safe_normalize", native_vec3_safe_normalize, 0, nullptr},
    {"quaternion", native_quaternion, 0, nullptr},
    {"quaternion_get_forward_vector", native_quaternion_get_forward_vector, 0, nullptr},
    {"quaternion_get_right_vector", native_quaternion_get_right_vector, 0, nullptr},
    {"quaternion_get_up_vector", native_quaternion_get_up_vector, 0, nullptr},
    {"quaternion_from_euler_angles", native_quaternion_from_euler_angles, 0, nullptr},
    {"quaternion_transform_quaternion", native_quaternion_transform_quaternion, 0, nullptr},
    {"quaternion_from_forward_vector", native_quaternion_from_forward_vector, 0, nullptr},
    {"fixed_from_int", native_fixed_from_int, 0, nullptr},
    {"fixed_from_float", native_fixed_from_float, 0, nullptr},
    {"fixed_to_float", native_fixed_to_float, 0, nullptr},
    {"fixed_to_int", native_fixed_to_int, 0, nullptr},
    {"fixed_from_int_division", native_fixed_from_int_division, 0, nullptr},
    {"fixed_mul", native_fixed_mul, 0, nullptr},
    {"fixed_div", native_fixed_div, 0, nullptr},
    {"fixed_lerp", native_fixed_lerp, 0, nullptr},
    {"fixed2_dot_product_sign", native_fixed2_dot_product_sign, 0, nullptr},
    {"fixed_length3", native_fixed_length3, 0, nullptr},
};

}  // namespace

// Registered in the root table, so scripts call these as global functions.
void register_math_natives() { register_natives(root_table(), k_math_natives); }

}  // namespace me
