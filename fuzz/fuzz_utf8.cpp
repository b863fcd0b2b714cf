// UTF-8 <-> UTF-16 conversions and the path rules on arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/wide_string.h"

static void check(bool ok) {
    if (!ok) std::abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 16)) return 0;
    const char* text = reinterpret_cast<const char*>(data);
    const int n = static_cast<int>(size);

    // Decoding gives well-formed UTF-16, so one round trip is stable.
    const me::WideString wide = me::WideString::from_utf8(text, n);
    const me::String utf8 = wide.to_utf8();
    const me::WideString again = me::WideString::from_utf8(utf8.c_str(), utf8.length());
    check(again == wide);
    check(again.to_utf8() == utf8);

    // Arbitrary units encode to valid UTF-8.
    char16_t* aligned = static_cast<char16_t*>(std::malloc(size + 2));
    std::memcpy(aligned, data, size);
    me::WideString units(aligned, n / 2);
    std::free(aligned);
    const me::String encoded = units.to_utf8();
    check(me::WideString::from_utf8(encoded.c_str(), encoded.length()).to_utf8() == encoded);

    // Normalised paths have no "\" and no trailing "/" beyond a leading "//".
    me::WideString path = wide;
    path.normalize_path();
    for (int i = 0; i < path.length(); ++i) check(path[i] != u'\\');
    const int len = path.length();
    if (len > 0 && path[len - 1] == u'/') {
        for (int i = 0; i < len; ++i) check(path[i] == u'/');
        check(len <= 2);
    }
    // Appending the string's own text to itself doubles it.
    me::WideString doubled = wide;
    doubled.append(doubled.c_str(), doubled.length());
    check(doubled.length() == 2 * wide.length());
    check(std::memcmp(doubled.c_str() + wide.length(), wide.c_str(), wide.length() * sizeof(char16_t)) == 0);
    return 0;
}
