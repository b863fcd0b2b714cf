// UTF-16 string (char16_t units) in which paths are held before they reach
// the operating system, with the UTF-8 conversions and the path rules of the
// file layer (separator "/", trailing separators dropped, a leading "/" or
// "//" kept).
//
// Storage: a length and a shared copy-on-write buffer {refcount, capacity,
// units}; an empty string holds no buffer and points at a static empty text.
// The text is always zero-terminated.
#pragma once
#include <cstdint>

#include "core/string.h"

namespace me {

class WideString {
public:
    WideString() = default;
    WideString(const char16_t* units, int n = -1) { append(units, n); }
    WideString(const WideString& other);
    WideString(WideString&& other) noexcept;
    WideString& operator=(const WideString& other);
    WideString& operator=(WideString&& other) noexcept;
    ~WideString() { clear(); }

    int length() const { return length_; }
    bool empty() const { return length_ == 0; }
    int capacity() const { return buffer_ ? buffer_->capacity : 0; }
    const char16_t* c_str() const { return text_; }
    const char16_t* data() const { return text_; }
    char16_t operator[](int i) const { return text_[i]; }
    bool shares_buffer_with(const WideString& o) const { return buffer_ && buffer_ == o.buffer_; }

    void clear();
    // Sets the length to n (the units beyond the old length are unset) and
    // returns the writable units. Reallocates when the buffer is shared or too
    // small, and shrinks a buffer more than twice as large as needed.
    char16_t* resize(int n);
    // Appends n units, or a zero-terminated run when n < 0. The source may lie
    // inside this string's own buffer.
    WideString& append(const char16_t* units, int n = -1);
    WideString& append(const WideString& s) { return append(s.text_, s.length_); }
    // Appends UTF-8 text decoded to UTF-16 (len -1 = zero-terminated).
    WideString& append_utf8(const char* text, int len = -1);

    static WideString from_utf8(const char* text, int len = -1);
    static WideString from_string(const String& s) { return from_utf8(s.c_str(), s.length()); }
    String to_utf8() const;
    String to_string() const { return to_utf8(); }

    // Path rules.
    // "\" becomes "/", then trailing "/" are removed, except that a leading
    // "/" or "//" (one or two characters) is kept.
    WideString& normalize_path();
    // Inserts one "/" between a non-empty path not ending in "/" and a
    // non-empty component, then normalises.
    WideString& append_path(const WideString& component);
    WideString& append_path(const char* utf8_component) { return append_path(from_utf8(utf8_component)); }
    // Resolves a "user:" or "root:" prefix (see resolve_path_prefix), then
    // normalises.
    WideString& resolve_path();

    bool operator==(const WideString& o) const;
    bool operator!=(const WideString& o) const { return !(*this == o); }

private:
    struct Buffer {
        int32_t refcount;
        int32_t capacity;  // in units, terminator included
        char16_t units[1];
    };
    static Buffer* new_buffer(int capacity);
    static void release_buffer(Buffer* b);

    int length_ = 0;
    Buffer* buffer_ = nullptr;
    char16_t* text_ = const_cast<char16_t*>(k_empty);
    static const char16_t k_empty[1];
};

// Decodes UTF-8 to UTF-16 units, appending to `out`. A malformed sequence (a
// stray continuation byte, a lead byte of 0xF8 or more, a missing
// continuation byte, an overlong form, a surrogate or a value above 0x10FFFF)
// becomes one "?"; decoding resumes at the first byte that does not belong
// to the sequence. A sequence cut off by the end of the text becomes "?".
void utf8_to_utf16(const char* text, int len, WideString& out);
// Encodes UTF-16 units as UTF-8 in the shortest form; surrogate pairs are
// joined and unpaired surrogates become "?".
String utf16_to_utf8(const char16_t* units, int n);

}  // namespace me
