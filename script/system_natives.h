// The services behind the "System" script table that are more than a field
// read: URL escaping, number parsing, rotation conversions and script loading.
#pragma once
#include <squirrel.h>

#include <cstdint>

#include "core/string.h"

namespace me {

// Letters and digits stay; every other byte becomes "%" and two lower-case
// hexadecimal digits of its value.
String encode_for_url(const char* bytes, int len);
// The leading decimal integer (optional white space and sign); 0 when there
// is none. Saturates at the 64-bit range.
int64_t parse_leading_integer(const char* text);
// The leading decimal floating-point number (optional white space, sign,
// fraction and exponent); 0 when there is none.
float parse_leading_float(const char* text);

// Rotations are measured in turns.
float degrees_to_rotation(float degrees);
float radians_to_rotation(float radians);
float rotation_to_radians(float turns);
float rotation_to_degrees(float turns);
float radians_to_degrees(float radians);
float degrees_to_radians(float degrees);
// x - floor(x), in [0, 1).
float normalize_rotation(float turns);

// Loads the script at `path` (relative to the working directory): the text
// file, compiled, or else `path` + ".bin", a closure written by this VM
// build. Pushes the closure and returns 1, or sets the VM error text and
// returns -1.
SQInteger load_script(HSQUIRRELVM v, const char* path);

}  // namespace me
