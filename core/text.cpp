// Text services.
#include "core/text.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace me {

// Only ASCII letters and digits pass unescaped; every other byte, including any above 127, is
// escaped.
static bool stays_in_url(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Each escaped byte adds two to its own one: "a b" gives 3 + 2 = 5, matching "a%20b".
int64_t url_encoded_length(const char* bytes, int64_t len) {
    int64_t n = len;
    for (int64_t i = 0; i < len; ++i)
        if (!stays_in_url(static_cast<unsigned char>(bytes[i]))) n += 2;
    return n;
}

String encode_for_url(const char* bytes, int len) {
    static const char k_hex[] = "0123456789abcdef";
    String out;
    for (int i = 0; i < len; ++i) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (stays_in_url(c)) {
            out.append(reinterpret_cast<const char*>(&c), 1);
        } else {
            // The high and low nibbles index the lower-case digit table: "/" (0x2F) becomes "%2f".
            const char escaped[3] = {'%', k_hex[c >> 4], k_hex[c & 15]};
            out.append(escaped, 3);
        }
    }
    return out;
}

int64_t parse_leading_integer(const char* text) {
    if (!text) return 0;
    // errno is cleared so that an ERANGE found afterwards comes from this conversion, which is the
    // case where strtoll saturates at the 64-bit limits.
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
    // A sign or point with no digits is not a number: "-.e5" gives 0.
    if (digits == 0) return 0.0f;
    if (*p == 'e' || *p == 'E') {
        const char* e = p + 1;
        if (*e == '+' || *e == '-') ++e;
        // An exponent counts only when a digit follows it: "2e+" is read as 2.
        if (*e >= '0' && *e <= '9') {
            while (*e >= '0' && *e <= '9') ++e;
            p = e;
        }
    }
    // Only the scanned run reaches strtod, so strtod never sees "inf", "nan" or hexadecimal:
    // "0x1p3" stops at "x" and yields 0.
    const std::string number(start, p);
    return static_cast<float>(std::strtod(number.c_str(), nullptr));
}

// ---------------------------------------------------------------------------
// Text file helpers

String trim_text(const char* begin, const char* end) {
    while (begin < end && static_cast<unsigned char>(*begin) <= 32) ++begin;
    while (end > begin && static_cast<unsigned char>(end[-1]) <= 32) --end;
    return String(begin, static_cast<int>(end - begin));
}

String trim_unquote_text(const char* begin, const char* end) {
    while (begin < end && static_cast<unsigned char>(*begin) <= 32) ++begin;
    while (end > begin && static_cast<unsigned char>(end[-1]) <= 32) --end;
    // Quotes are removed only after trimming and only as a pair, so a lone '"' stays.
    if (end - begin >= 2 && *begin == '"' && end[-1] == '"') {
        ++begin;
        --end;
    }
    return String(begin, static_cast<int>(end - begin));
}

Array<String> split_string(const char* begin, const char* end, const char* delimiters) {
    Array<String> out;
    const size_t ndelim = delimiters ? std::strlen(delimiters) : 0;
    const char* start = begin;
    // The loop goes one step past the last byte to close the final piece, and reads nothing at p
    // == end. With ",", "a,,b," gives "a" and "b"; null or empty delimiters give the whole range
    // as one piece.
    for (const char* p = begin; p <= end; ++p) {
        if (p == end || (ndelim && std::memchr(delimiters, *p, ndelim))) {
            if (p > start) out.push_back(String(start, static_cast<int>(p - start)));
            start = p + 1;
        }
    }
    return out;
}

String format_integer(int64_t value, int base, bool is_signed) {
    char buf[32];
    // 32 bytes hold any 64-bit value in these forms. Read as unsigned, -1 prints as
    // 18446744073709551615 or as ffffffffffffffff.
    if (base == 10 && is_signed) std::snprintf(buf, sizeof buf, "%" PRId64, value);
    else if (base == 10) std::snprintf(buf, sizeof buf, "%" PRIu64, static_cast<uint64_t>(value));
    else std::snprintf(buf, sizeof buf, "%" PRIx64, static_cast<uint64_t>(value));
    return String(buf);
}

String& append_line_end(String& s) { return s.append("\r\n", 2); }

int utf8_prefix_length(const char* text, int length, int max_bytes) {
    if (length <= max_bytes) return length;
    if (max_bytes <= 0) return 0;
    // Step back over continuation bytes to the start of the sequence the cut
    // falls in; a sequence is at most four bytes, so more than three in a
    // row is no sequence and is cut anywhere.
    int n = max_bytes;
    // text[max_bytes] lies within the text because length is larger here, and it is the first byte
    // cut off. In "aé" (61 C3 A9) cut at 2, A9 is a continuation byte, so n steps back to 1.
    for (int back = 0; back < 3 && n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80; ++back) --n;
    // When the step-back ends on a continuation byte, after more than three in a row or at the
    // start, the cut stays at max_bytes.
    return (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80 ? max_bytes : n;
}

}  // namespace me
