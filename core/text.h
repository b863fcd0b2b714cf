// Text services: URL escaping and number parsing behind the "System" table,
// and the trimming, splitting and formatting that readers of text files use.
#pragma once
#include <cstdint>

#include "core/array.h"
#include "core/string.h"

namespace me {

// Letters and digits stay; every other byte becomes "%" and two lower-case
// hexadecimal digits of its value.
String encode_for_url(const char* bytes, int len);
// The length of that encoding, counted in 64 bits.
int64_t url_encoded_length(const char* bytes, int64_t len);
// The leading decimal integer (optional white space and sign); 0 when there
// is none. Saturates at the 64-bit range.
int64_t parse_leading_integer(const char* text);
// The leading decimal floating-point number (optional white space, sign,
// fraction and exponent); 0 when there is none.
float parse_leading_float(const char* text);

// Without leading and trailing bytes of value 32 or less.
String trim_text(const char* begin, const char* end);
// Trimmed, and without one pair of enclosing double quotes.
String trim_unquote_text(const char* begin, const char* end);
// Splits at any of the delimiter bytes, dropping empty pieces.
Array<String> split_string(const char* begin, const char* end, const char* delimiters);
// A 64-bit value as signed decimal (base 10, is_signed), unsigned decimal
// (base 10) or lower-case hexadecimal without leading zeros (other bases).
String format_integer(int64_t value, int base, bool is_signed);
// Appends a carriage return and a line feed.
String& append_line_end(String& s);
// The length of the longest start of `text` that is at most `max_bytes`
// long and does not end inside a UTF-8 sequence.
int utf8_prefix_length(const char* text, int length, int max_bytes);

}  // namespace me
