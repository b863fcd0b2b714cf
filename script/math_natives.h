// The global math natives (vec2, vec3_add, fixed_mul, quaternion_*, ...) and
// the readers with which every native takes vectors, quaternions and colours.
#pragma once
#include <squirrel.h>

#include <cstdint>

#include "core/math.h"

namespace me {

// Registers the math natives as plain functions of the root table.
void register_math_natives();

// Vector argument readers. `position` is the stack index to read from (the
// first script argument is 2, after `this`) and advances past what was read.
// A vector is either one array of exactly N numbers or N numeric arguments in
// a row, so natives can read several vectors in sequence, each in either
// form. Return 0, or -1 with the VM error text set ("Vector array doesn't
// have right size.", "Vector array element is not numeric.", "Expecting
// numeric."); a native returns that -1 as it is.
SQInteger read_vec2_argument(HSQUIRRELVM v, float* out, SQInteger* position);
SQInteger read_vec3_argument(HSQUIRRELVM v, float* out, SQInteger* position);
SQInteger read_vec4_argument(HSQUIRRELVM v, float* out, SQInteger* position);
// The same, into the math types (a quaternion and a colour are Vec4s in
// x, y, z, w and r, g, b, a order).
SQInteger read_vec2_argument(HSQUIRRELVM v, Vec2* out, SQInteger* position);
SQInteger read_vec3_argument(HSQUIRRELVM v, Vec3* out, SQInteger* position);
SQInteger read_vec4_argument(HSQUIRRELVM v, Vec4* out, SQInteger* position);
SQInteger read_vec4_argument(HSQUIRRELVM v, Quaternion* out, SQInteger* position);
SQInteger read_vec4_argument(HSQUIRRELVM v, Color* out, SQInteger* position);
// A pair of 16.16 values: integers only ("Vector array doesn't have right
// size.", "Vector array element is not integer (fixed-point).", "Expecting
// integer (fixed-point)."). Script integers are narrowed to 32 bits.
SQInteger read_fixed2_argument(HSQUIRRELVM v, int32_t* out, SQInteger* position);

// Results as new arrays of floats.
void push_vec2(HSQUIRRELVM v, const Vec2& value);
void push_vec3(HSQUIRRELVM v, const Vec3& value);
void push_vec4(HSQUIRRELVM v, const Vec4& value);
void push_quaternion(HSQUIRRELVM v, const Quaternion& value);

}  // namespace me
