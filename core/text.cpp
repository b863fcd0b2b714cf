// Text services behind the "System" table: URL escaping and number parsing.
#include "core/text.h"

#include <cerrno>
#include <cstdlib>
#include <string>

namespace me {

String encode_for_url(const char* bytes, int len) {
    static const char k_hex[] = "0123456789abcdef";
    String out;
    for (int i = 0; i < len; ++i) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
            out.append(reinterpret_cast<const char*>(&c), 1);
        } else {
            const char escaped[3] = {'%', k_hex[c >> 4], k_hex[c & 15]};
            out.append(escaped, 3);
        }
    }
    return out;
}

int64_t parse_leading_integer(const char* text) {
    if (!text) return 0;
    errno = 0;
    return std::strtoll(text, nullptr, 10);
}

float parse_leading_float(const char* text) {
    if (!text) return 0.0f;
    // Only the decimal form is taken (no "inf", "nan" or hexadecimal).
    const char* p = text;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
    const char* start = p;
    if (*p == '+' || *p == '-') ++p;
    int digits = 0;
    while (*p >= '0' && *p <= '9') ++p, ++digits;
    if (*p == '.') {
        ++p;
        while (*p >= '0' && *p <= '9') ++p, ++digits;
    }
    if (digits == 0) return 0.0f;
    if (*p == 'e' || *p == 'E') {
        const char* e = p + 1;
        if (*e == '+' || *e == '-') ++e;
        if (*e >= '0' && *e <= '9') {
            while (*e >= '0' && *e <= '9') ++e;
            p = e;
        }
    }
    const std::string number(start, p);
    return static_cast<float>(std::strtod(number.c_str(), nullptr));
}

}  // namespace me
