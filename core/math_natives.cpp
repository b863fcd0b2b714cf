// The global math natives. They are plain functions of the root table
// registered without a parameter check: each checks its own arguments and
// hands the work to the math types.
#include "core/log.h"
#include "core/math.h"
#include "core/natives.h"
#include "core/string.h"
#include "core/binding.h"

namespace me {

namespace {

// Script error message raised by both fixed-point division natives when the divisor is 0; nothing
// is pushed in that case.
const char k_division_by_zero[] = "Division by zero.";

}  // namespace

// ---------------------------------------------------------------------------
// Vectors

namespace {

// vec2() / vec3(): no argument gives zeros; exactly N numbers build the vector.
SQInteger make_vector(HSQUIRRELVM v, int n) {
    // Stack slot 1 holds the environment object, so this counts only the script arguments, which
    // start at index 2.
    const SQInteger args = sq_gettop(v) - 1;
    // Zero-filled so that a call with no arguments pushes n zeros. For vec2 the third slot is
    // never read or pushed.
    float f[3] = {0.0f, 0.0f, 0.0f};
    if (args != 0) {
        // Any argument count other than 0 or n is an error. The message names the vector size
        // through %1.
        if (args != n) return script_error(v, String("Invalid number of v%1() parameters.").arg_int(n));
        for (int i = 0; i < n; ++i) {
            // Argument i sits at stack index 2 + i, while the message reports its 1-based position
            // i + 1.
            if (!read_float(v, 2 + i, &f[i]))
                return script_error(v, String("Expecting float as parameter %1.").arg_int(i + 1));
        }
    }
    // Returning 1 tells Squirrel that the native leaves one value (the float array) on the stack.
    push_float_array(v, f, n);
    return 1;
}

SQInteger native_vec2(HSQUIRRELVM v) { return make_vector(v, 2); }
SQInteger native_vec3(HSQUIRRELVM v) { return make_vector(v, 3); }

// The vector readers and writers by type, for natives written once for Vec2
// and Vec3.
SQInteger read_vector(HSQUIRRELVM v, Vec2* out, SQInteger* pos) { return read_vec2_argument(v, out, pos); }
// The reader overload is chosen by the type of `out`, so the templates below compile for both
// vector types. The shared `pos` lets a second read continue after the argument that the first one
// consumed.
SQInteger read_vector(HSQUIRRELVM v, Vec3* out, SQInteger* pos) { return read_vec3_argument(v, out, pos); }
SQInteger push_vector(HSQUIRRELVM v, const Vec2& value) { return push_vec2(v, value); }
SQInteger push_vector(HSQUIRRELVM v, const Vec3& value) { return push_vec3(v, value); }

// k_add is fixed at compile time, so one body serves as add or sub for either vector type. A
// negative reader result means the error is already raised, and -1 passes it on. Short-circuiting
// skips reading b when a fails.
template <typename V, bool k_add>
SQInteger native_vector_combine(HSQUIRRELVM v) {
    SQInteger pos = 2;
    V a, b;
    if (read_vector(v, &a, &pos) < 0 || read_vector(v, &b, &pos) < 0) return -1;
    return push_vector(v, k_add ? a + b : a - b);
}

template <typename V>
SQInteger native_vector_length(HSQUIRRELVM v) {
    SQInteger pos = 2;
    V a;
    if (read_vector(v, &a, &pos) < 0) return -1;
    return push_float(v, a.length());
}

// A vector whose length is at most 1/65536 comes back as zeros instead of dividing by a near-zero
// length; (3, 4) gives (0.6, 0.8).
template <typename V>
SQInteger native_vector_safe_normalize(HSQUIRRELVM v) {
    SQInteger pos = 2;
    V a;
    if (read_vector(v, &a, &pos) < 0) return -1;
    return push_vector(v, a.safe_normalized());
}

// ---------------------------------------------------------------------------
// Quaternions

SQInteger native_quaternion(HSQUIRRELVM v) {
    // quat() takes no script arguments (only the environment slot is on the stack) and always
    // returns the identity (0, 0, 0, 1).
    if (sq_gettop(v) != 1) return script_error(v, "Invalid number of quat() parameters.");
    push_quaternion(v, Quaternion());
    return 1;
}

// The quaternion is read as a four-number argument into x, y, z, w, and the fixed local axis is
// rotated by it.
SQInteger push_rotated_axis(HSQUIRRELVM v, const Vec3& axis) {
    SQInteger pos = 2;
    Quaternion q;
    if (read_vec4_argument(v, &q, &pos) < 0) return -1;
    push_vec3(v, quaternion_rotate_vector(q, axis));
    return 1;
}

// Local +y is forward, +x is right and +z is up; the identity quaternion returns each axis
// unchanged.
SQInteger native_quaternion_get_forward_vector(HSQUIRRELVM v) { return push_rotated_axis(v, {0.0f, 1.0f, 0.0f}); }
SQInteger native_quaternion_get_right_vector(HSQUIRRELVM v) { return push_rotated_axis(v, {1.0f, 0.0f, 0.0f}); }
SQInteger native_quaternion_get_up_vector(HSQUIRRELVM v) { return push_rotated_axis(v, {0.0f, 0.0f, 1.0f}); }

// The vec3 holds Euler angles in turns: x turns about z, y about x and z about y. For example,
// (0.25, 0, 0) is a quarter turn about z.
SQInteger native_quaternion_from_euler_angles(HSQUIRRELVM v) {
    SQInteger pos = 2;
    Vec3 a;
    if (read_vec3_argument(v, &a, &pos) < 0) return -1;
    push_quaternion(v, quaternion_from_euler_turns(a.x, a.y, a.z));
    return 1;
}

// Uses the plain Hamilton product q1 (x) q2, not quaternion_multiply with its swapped operands, so
// q2's rotation is applied first and q1's second.
SQInteger native_quaternion_transform_quaternion(HSQUIRRELVM v) {
    SQInteger pos = 2;
    Quaternion q1, q2;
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


SQInteger native_fixed_from_int(HSQUIRRELVM v) {
    // Read as 64 bits and then wrapped by from_int: 32768 becomes 2^31, which wraps to -2^31.
    int64_t n = 0;
    if (!read_number_as_int64(v, 2, &n)) return script_error(v, k_expecting_integer);
    push_int(v, Fixed::from_int(n));
    return 1;
}

// from_float truncates toward zero and saturates at the 32-bit range; 1.5 gives 98304.
SQInteger native_fixed_from_float(HSQUIRRELVM v) {
    float x = 0.0f;
    if (!read_float(v, 2, &x)) return script_error(v, k_expecting_float);
    push_int(v, Fixed::from_float(x));
    return 1;
}

// Fixed values reach scripts as plain integers, so a fixed argument is read as an int. 98304 gives
// 1.5.
SQInteger native_fixed_to_float(HSQUIRRELVM v) {
    int32_t f = 0;
    if (!read_int(v, 2, &f)) return script_error(v, k_expecting_fixed);
    sq_pushfloat(v, Fixed::to_float(f));
    return 1;
}

// Rounds toward minus infinity: -98304 (-1.5) gives -2, not -1.
SQInteger native_fixed_to_int(HSQUIRRELVM v) {
    int32_t f = 0;
    if (!read_int(v, 2, &f)) return script_error(v, k_expecting_fixed);
    push_int(v, Fixed::to_int(f));
    return 1;
}

// Both operands are whole numbers. (1 x 65536) / 3 gives 21845, and b = 0 raises the error before
// anything is pushed.
SQInteger native_fixed_from_int_division(HSQUIRRELVM v) {
    int64_t a = 0, b = 0;
    if (!read_number_as_int64(v, 2, &a) || !read_number_as_int64(v, 3, &b)) return script_error(v, k_expecting_integer);
    int32_t result = 0;
    if (!Fixed::from_int_division(a, b, &result)) return script_error(v, k_division_by_zero);
    push_int(v, result);
    return 1;
}

// 98304 (1.5) x 131072 (2.0) = 12884901888 in 64 bits; >> 16 gives 196608 (3.0).
SQInteger native_fixed_mul(HSQUIRRELVM v) {
    int32_t a = 0, b = 0;
    if (!read_int(v, 2, &a) || !read_int(v, 3, &b)) return script_error(v, k_expecting_fixed);
    push_int(v, Fixed::mul(a, b));
    return 1;
}

// 65536 (1.0) / 131072 (2.0) is (65536 x 65536) / 131072 = 32768 (0.5).
SQInteger native_fixed_div(HSQUIRRELVM v) {
    int32_t a = 0, b = 0;
    if (!read_int(v, 2, &a) || !read_int(v, 3, &b)) return script_error(v, k_expecting_fixed);
    int32_t result = 0;
    if (!Fixed::div(a, b, &result)) return script_error(v, k_division_by_zero);
    push_int(v, result);
    return 1;
}

// With a = 0, b = 655360 (10.0) and t = 32768 (0.5), the result is 0 + (655360 x 32768 >> 16) =
// 327680 (5.0).
SQInteger native_fixed_lerp(HSQUIRRELVM v) {
    int32_t a = 0, b = 0, t = 0;
    if (!read_int(v, 2, &a) || !read_int(v, 3, &b) || !read_int(v, 4, &t)) return script_error(v, k_expecting_fixed);
    push_int(v, Fixed::lerp(a, b, t));
    return 1;
}

// Each fixed2 argument fills two raw 16.16 values, and the result is -1, 0 or 1, never a
// magnitude.
SQInteger native_fixed2_dot_product_sign(HSQUIRRELVM v) {
    SQInteger pos = 2;
    int32_t a[2], b[2];
    if (read_fixed2_argument(v, a, &pos) < 0 || read_fixed2_argument(v, b, &pos) < 0) return -1;
    push_int(v, Fixed::dot_product_sign(a[0], a[1], b[0], b[1]));
    return 1;
}

// For (3.0, 4.0, 0) the squares sum to 25.0 in 16.16 (1638400 raw) before the square root.
SQInteger native_fixed_length3(HSQUIRRELVM v) {
    int32_t x = 0, y = 0, z = 0;
    if (!read_int(v, 2, &x) || !read_int(v, 3, &y) || !read_int(v, 4, &z)) return script_error(v, k_expecting_fixed);
    push_int(v, Fixed::length3(x, y, z));
    return 1;
}

// Script name to native function. The template natives are instantiated here, once per vector type
// and operation. The 0 and nullptr fields leave argument checking to each native.
const NativeDef k_math_natives[] = {
    {"vec2", native_vec2, 0, nullptr},
    {"vec3", native_vec3, 0, nullptr},
    {"vec2_add", native_vector_combine<Vec2, true>, 0, nullptr},
    {"vec2_sub", native_vector_combine<Vec2, false>, 0, nullptr},
    {"vec3_add", native_vector_combine<Vec3, true>, 0, nullptr},
    {"vec3_sub", native_vector_combine<Vec3, false>, 0, nullptr},
    {"vec2_length", native_vector_length<Vec2>, 0, nullptr},
    {"vec3_length", native_vector_length<Vec3>, 0, nullptr},
    {"vec2_safe_normalize", native_vector_safe_normalize<Vec2>, 0, nullptr},
    {"vec3_safe_normalize", native_vector_safe_normalize<Vec3>, 0, nullptr},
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

// Registered in the root table, so scripts call these as globals.
void register_math_natives() { register_natives(root_table(), k_math_natives); }

}  // namespace me
