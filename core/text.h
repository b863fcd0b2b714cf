// Text services behind the "System" table: URL escaping and number parsing.
#pragma once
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

}  // namespace me
