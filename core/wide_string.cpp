/*
 * Holds UTF-16 text in a malloc'd buffer that copies share by reference count, and converts it to
 * and from UTF-8. Copying only raises the count. resize() is the one place that allocates: it
 * trades a shared buffer for a private one, so append() and normalize_path() go through it before
 * writing units. append() keeps a source that lies inside the buffer valid across that move. The
 * path methods append or resolve text and then finish with normalize_path().
 */
#include "core/wide_string.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>

#include "core/paths.h"

namespace me {

const char16_t WideString::k_empty[1] = {0};

// The header holds the count and the capacity, and the units follow it: capacity of them,
// terminator included, left unset. A failed allocation throws std::bad_alloc instead of returning
// null.
WideString::Buffer* WideString::new_buffer(int capacity) {
    const size_t bytes = offsetof(Buffer, units) + static_cast<size_t>(capacity) * sizeof(char16_t);
    Buffer* b = static_cast<Buffer*>(std::malloc(bytes));
    if (!b) throw std::bad_alloc();
    b->refcount = 1;
    b->capacity = capacity;
    return b;
}

// A null buffer is accepted; the memory is freed when its last holder lets go.
void WideString::release_buffer(Buffer* b) {
    if (b && --b->refcount == 0) std::free(b);
}

// A copy shares the buffer and only raises its count; the units are duplicated later, by resize(),
// when either side writes.
WideString::WideString(const WideString& other)
    : length_(other.length_), buffer_(other.buffer_), text_(other.text_) {
    if (buffer_) ++buffer_->refcount;
}

// The source is left empty with no buffer, so its destructor releases nothing.
WideString::WideString(WideString&& other) noexcept
    : length_(other.length_), buffer_(other.buffer_), text_(other.text_) {
    other.length_ = 0;
    other.buffer_ = nullptr;
    other.text_ = const_cast<char16_t*>(k_empty);
}

WideString& WideString::operator=(const WideString& other) {
    // Both sides already hold the same buffer, or both hold none, so no count changes and only the
    // length and text pointer are taken.
    if (this == &other || buffer_ == other.buffer_) {
        length_ = other.length_;
        text_ = other.text_;
        return *this;
    }
    // The other buffer's count is raised before ours is released.
    if (other.buffer_) ++other.buffer_->refcount;
    release_buffer(buffer_);
    length_ = other.length_;
    buffer_ = other.buffer_;
    text_ = other.text_;
    return *this;
}

WideString& WideString::operator=(WideString&& other) noexcept {
    if (this != &other) {
        release_buffer(buffer_);
        length_ = other.length_;
        buffer_ = other.buffer_;
        text_ = other.text_;
        other.length_ = 0;
        other.buffer_ = nullptr;
        other.text_ = const_cast<char16_t*>(k_empty);
    }
    return *this;
}

void WideString::clear() {
    release_buffer(buffer_);
    buffer_ = nullptr;
    length_ = 0;
    text_ = const_cast<char16_t*>(k_empty);
}

char16_t* WideString::resize(int n) {
    const bool unshared = buffer_ && buffer_->refcount == 1;
    // Growing inside an unshared buffer only moves the terminator; the new units keep whatever
    // they held.
    if (unshared && n >= length_ && n < buffer_->capacity) {
        length_ = n;
        text_[n] = 0;
        return text_;
    }
    // The same length on an unshared or empty string needs nothing. A shared buffer at the same
    // length falls through and is copied, which is how normalize_path() unshares.
    if (n == length_ && (unshared || !buffer_)) return text_;
    // Zero or a negative length drops the buffer, even a shared one, and points at the static
    // empty text.
    if (n < 1) {
        clear();
        return text_;
    }
    // The needed capacity with its terminator, at least 16: n = 20 gives m = 21.
    const int64_t m = n + 1 > 16 ? int64_t(n) + 1 : 16;
    // An unshared buffer that shrinks stays in place while it is at most twice m. Capacity 31 cut
    // to n = 15 (m = 16) stays; capacity 100 cut to n = 10 is reallocated at 24.
    if (unshared && buffer_->capacity >= m && buffer_->capacity / 2 < m) {
        length_ = n;
        text_[n] = 0;
        return text_;
    }
    // Half again as much room: m = 21 gives 31 units. When that would pass the 32-bit capacity,
    // exactly m is taken.
    int64_t capacity = m * 3 / 2;
    if (capacity > INT32_MAX) capacity = m;
    Buffer* fresh = new_buffer(static_cast<int>(capacity));
    // Only the units that survive the new length are copied. The old buffer is released after the
    // copy, so a shared one stays intact for its other holders.
    const int keep = length_ < n ? length_ : n;
    if (keep > 0) std::memcpy(fresh->units, text_, static_cast<size_t>(keep) * sizeof(char16_t));
    release_buffer(buffer_);
    buffer_ = fresh;
    text_ = fresh->units;
    length_ = n;
    text_[n] = 0;
    return text_;
}

WideString& WideString::append(const char16_t* units, int n) {
    if (!units) return *this;
    if (n < 0) {
        // A negative n counts the units up to the terminator.
        n = 0;
        while (units[n]) ++n;
    }
    if (n == 0) return *this;
    // The source may be part of our own buffer, which resize() can move.
    const bool inside = buffer_ && units >= text_ && units < text_ + length_;
    // An offset is kept because resize() may replace the buffer the pointer refers to. resize()
    // copies the old length, so the same units sit at that offset in the new text.
    const ptrdiff_t offset = inside ? units - text_ : 0;
    const int old_length = length_;
    char16_t* dst = resize(old_length + n);
    const char16_t* src = inside ? dst + offset : units;
    // memmove, because a source taken from this buffer may run into the units being written.
    std::memmove(dst + old_length, src, static_cast<size_t>(n) * sizeof(char16_t));
    return *this;
}

WideString& WideString::append_utf8(const char* text, int len) {
    if (!text) return *this;
    // A negative len is measured with strlen, so the text must then be zero-terminated.
    if (len < 0) len = static_cast<int>(std::strlen(text));
    utf8_to_utf16(text, len, *this);
    return *this;
}

WideString WideString::from_utf8(const char* text, int len) {
    WideString w;
    w.append_utf8(text, len);
    return w;
}

String WideString::to_utf8() const { return utf16_to_utf8(text_, length_); }

bool WideString::operator==(const WideString& o) const {
    // The lengths are compared first, so memcmp never reads past the shorter text.
    return length_ == o.length_ && std::memcmp(text_, o.text_, static_cast<size_t>(length_) * sizeof(char16_t)) == 0;
}

WideString& WideString::normalize_path() {
    int n = length_;
    bool has_backslash = false;
    // The buffer is written to, and so unshared, only when a backslash is present.
    for (int i = 0; i < n; ++i) has_backslash |= text_[i] == u'\\';
    if (has_backslash) {
        char16_t* p = resize(n);  // unshares
        for (int i = 0; i < n; ++i)
            if (p[i] == u'\\') p[i] = u'/';
    }
    // Up to two leading slashes are protected: "///" ends as "//", "/a//" ends as "/a", and "/"
    // stays as it is.
    int leading = 0;
    while (leading < n && leading < 2 && text_[leading] == u'/') ++leading;
    int end = n;
    while (end > leading && text_[end - 1] == u'/') --end;
    if (end != n) resize(end);
    return *this;
}

WideString& WideString::append_path(const WideString& component) {
    // A separator is added only between two non-empty parts, and only when the path does not
    // already end in one. "a\" plus "b" gives "a\b", which normalize_path() turns into "a/b".
    if (!empty() && !component.empty() && text_[length_ - 1] != u'/' && text_[length_ - 1] != u'\\') {
        const char16_t slash = u'/';
        append(&slash, 1);
    }
    append(component);
    return normalize_path();
}

WideString& WideString::resolve_path() {
    // The prefix is resolved on UTF-8 text, so the path goes through utf16_to_utf8 and back, and
    // unpaired surrogates come back as "?".
    const String resolved = resolve_path_prefix(to_utf8());
    *this = from_string(resolved);
    return normalize_path();
}

void utf8_to_utf16(const char* text, int len, WideString& out) {
    if (!text || len <= 0) return;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    const unsigned char* end = p + len;
    // Decode into a local run first, so the output grows once per chunk.
    char16_t chunk[256];
    int count = 0;
    // put() hands a full chunk of 256 units to out before it stores the next one.
    auto put = [&](char16_t u) {
        if (count == 256) {
            out.append(chunk, count);
            count = 0;
        }
        chunk[count++] = u;
    };
    while (p < end) {
        const unsigned lead = *p++;
        if (lead < 0x80) {
            put(static_cast<char16_t>(lead));
            continue;
        }
        int need;
        uint32_t cp;
        uint32_t min;
        // The lead bytes 0xC0 and 0xC1 pass this test, but their values always fall below min, so
        // they become "?".
        if (lead >= 0xC0 && lead < 0xE0) { need = 1; cp = lead & 0x1F; min = 0x80; }
        else if (lead >= 0xE0 && lead < 0xF0) { need = 2; cp = lead & 0x0F; min = 0x800; }
        else if (lead >= 0xF0 && lead < 0xF8) { need = 3; cp = lead & 0x07; min = 0x10000; }
        else {
            // A stray continuation byte or a lead byte of 0xF8 or more.
            put(u'?');
            continue;
        }
        bool ok = true;
        for (int i = 0; i < need; ++i) {
            // The offending byte is not consumed: E2 82 41 gives "?" and then "A".
            if (p == end || (*p & 0xC0) != 0x80) {
                ok = false;  // cut off, or a byte that starts something else
                break;
            }
            cp = (cp << 6) | (*p++ & 0x3F);
        }
        if (!ok || cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            put(u'?');
            continue;
        }
        if (cp >= 0x10000) {
            // Above 0xFFFF a surrogate pair is written: U+1F600 minus 0x10000 is 0xF600, which
            // gives 0xD83D and 0xDE00.
            cp -= 0x10000;
            put(static_cast<char16_t>(0xD800 + (cp >> 10)));
            put(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            put(static_cast<char16_t>(cp));
        }
    }
    if (count) out.append(chunk, count);
}

String utf16_to_utf8(const char16_t* units, int n) {
    String out;
    if (!units || n <= 0) return out;
    char chunk[256];
    int count = 0;
    auto flush = [&]() {
        out.append(chunk, count);
        count = 0;
    };
    for (int i = 0; i < n; ++i) {
        uint32_t cp = units[i];
        // A high surrogate is joined only with a low one right after it: 0xD83D followed by 0xDE00
        // gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < n && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (units[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = '?';
        }
        // A code point takes at most four bytes, so flushing above 252 keeps count + 4 within the
        // 256-byte chunk.
        if (count > 252) flush();
        if (cp < 0x80) {
            chunk[count++] = static_cast<char>(cp);
        } else if (cp < 0x800) {
            chunk[count++] = static_cast<char>(0xC0 | (cp >> 6));
            chunk[count++] = static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            chunk[count++] = static_cast<char>(0xE0 | (cp >> 12));
            chunk[count++] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            chunk[count++] = static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            chunk[count++] = static_cast<char>(0xF0 | (cp >> 18));
            chunk[count++] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            chunk[count++] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            chunk[count++] = static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    if (count) flush();
    return out;
}

}  // namespace me
