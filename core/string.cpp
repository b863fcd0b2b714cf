/*
 * A byte string whose storage is shared and reference-counted. A heap Block holds a count, a
 * 32-bit capacity and the characters, and copies of a String point at the same Block. text_ points
 * either at those characters or at the static one-byte k_empty. Every write goes through resize(),
 * which writes in place only when the block is unshared and large enough. Otherwise it allocates a
 * new block, copies the kept prefix and releases the old one, so other copies never change.
 * append, arg and format build on resize, and each checks lengths against the 32-bit limit with
 * fits() before allocating.
 */
#include "core/string.h"

#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <utility>

namespace me {

// A String without a block points here, so its text always reads as an empty zero-terminated
// string.
const char String::k_empty[1] = {0};

// The capacity counts the terminating zero too, since resize asks for n + 1. The count starts at 1
// for the calling owner.
String::Block* String::new_block(int64_t capacity) {
    Block* b = static_cast<Block*>(std::malloc(offsetof(Block, chars) + static_cast<size_t>(capacity)));
    if (!b) throw std::bad_alloc();
    b->refcount = 1;
    b->capacity = static_cast<int32_t>(capacity);
    return b;
}

[[noreturn]] static void refuse_length() {
    throw std::length_error("me::String longer than its 32-bit capacity");
}

// A null block is accepted and ignored.
void String::release_block(Block* b) {
    if (b && --b->refcount == 0) std::free(b);
}

// A null pointer gives an empty string; a negative length is measured with strlen.
String::String(const char* bytes, int len) {
    if (!bytes) return;
    if (len < 0) {
        const size_t n = std::strlen(bytes);
        if (!fits(static_cast<int64_t>(n))) refuse_length();
        len = static_cast<int>(n);
    }
    if (len == 0) return;
    char* dst = resize(len);
    std::memcpy(dst, bytes, len);
}

// Shares the block and raises its count; no characters are copied.
String::String(const String& other) : length_(other.length_), block_(other.block_), text_(other.text_) {
    if (block_) ++block_->refcount;
}

String::String(String&& other) noexcept : length_(other.length_), block_(other.block_), text_(other.text_) {
    other.length_ = 0;
    other.block_ = nullptr;
    other.text_ = const_cast<char*>(k_empty);
}

// The other block's count is raised before our own is released, so assigning a String that shares
// our block never frees it in between.
String& String::operator=(const String& other) {
    if (this == &other) return *this;
    if (other.block_) ++other.block_->refcount;
    release_block(block_);
    length_ = other.length_;
    block_ = other.block_;
    text_ = other.text_;
    return *this;
}

String& String::operator=(String&& other) noexcept {
    if (this == &other) return *this;
    release_block(block_);
    length_ = other.length_;
    block_ = other.block_;
    text_ = other.text_;
    other.length_ = 0;
    other.block_ = nullptr;
    other.text_ = const_cast<char*>(k_empty);
    return *this;
}

void String::clear() {
    release_block(block_);
    block_ = nullptr;
    length_ = 0;
    text_ = const_cast<char*>(k_empty);
}

// Returns a writable buffer of n bytes plus a terminator, keeping the first min(old length, n)
// bytes; any new bytes are uninitialised. Example: an unshared block of capacity 24 holding 5
// bytes grows to 10 in place, because n < capacity leaves room for the zero.
char* String::resize(int n) {
    const bool unshared = block_ && block_->refcount == 1;
    if (unshared && n >= length_ && n < block_->capacity) {
        length_ = n;
        text_[n] = 0;
        return text_;
    }
    // A shared block of the same length is not returned here; it falls through and gets a private
    // copy, so writing through the result never changes other Strings.
    if (n == length_ && (!block_ || unshared)) return text_;
    if (n <= 0) {
        clear();
        return text_;
    }
    if (!fits(n)) refuse_length();
    // Sizes are counted in 64 bits: half again of a length near the limit
    // does not fit the 32-bit capacity, which then stops at its maximum.
    const int64_t needed = n + int64_t(1) > 16 ? n + int64_t(1) : 16;
    // An unshared block is reused while the text still needs more than half of it. With capacity
    // 48, n = 30 needs 31 > 24 and stays in place, but n = 10 needs 16 and gets a new block.
    if (unshared && needed <= block_->capacity && needed > block_->capacity / 2) {
        length_ = n;
        text_[n] = 0;
        return text_;
    }
    // Example: n = 20 needs 21 bytes and is given 31, leaving room for later appends.
    const int64_t grown = needed * 3 / 2;
    Block* b = new_block(grown < INT32_MAX ? grown : INT32_MAX);
    const int keep = length_ < n ? length_ : n;
    if (keep > 0) std::memcpy(b->chars, text_, keep);
    release_block(block_);
    block_ = b;
    text_ = b->chars;
    length_ = n;
    text_[n] = 0;
    return text_;
}

// Starts on a cache line: where code elsewhere moved it by 16 bytes, one-byte
// appends took 1.5 times as long with the same instructions
// (bench_string_append).
__attribute__((aligned(64))) String& String::append(const char* bytes, int64_t len) {
    // A null pointer appends nothing; a negative length is measured with strlen.
    if (!bytes) return *this;
    if (len < 0) len = static_cast<int64_t>(std::strlen(bytes));
    if (len == 0) return *this;
    const int64_t total = length_ + len;
    if (!fits(total)) refuse_length();
    // A source inside our own text would move (or be freed) when the block
    // is replaced: copy it out first. Other appends leave the block unshared,
    // so it grows by half at a time and the appends stay amortised O(1).
    const uintptr_t at = reinterpret_cast<uintptr_t>(bytes);
    const uintptr_t own = block_ ? reinterpret_cast<uintptr_t>(block_->chars) : 0;
    // The copy lives in a separate block, so the recursive call never takes this branch again.
    if (block_ && at >= own && at < own + static_cast<uint32_t>(block_->capacity)) {
        const String copy(bytes, static_cast<int>(len));
        return append(copy.c_str(), len);
    }
    // The old length is read before resize() changes length_.
    const int old = length_;
    char* dst = resize(static_cast<int>(total));
    std::memcpy(dst + old, bytes, static_cast<size_t>(len));
    return *this;
}

// Replaces the first occurrence of the lowest single-digit marker: "a %2 b %1" with "x" becomes "a
// %2 b x". Because the byte after each '%' is skipped, "%%1" holds no marker. The result is built
// in a new String and moved in, and the inserted text is only scanned by later calls.
String& String::arg(const char* text, int len) {
    int pos = -1;
    int lowest = 10;
    for (int i = 0; i + 1 < length_; ++i) {
        if (text_[i] != '%') continue;
        const char c = text_[i + 1];
        if (c >= '0' && c <= '9' && c - '0' < lowest) {
            lowest = c - '0';
            pos = i;
        }
        ++i;  // the byte after '%' is skipped whatever it is
    }
    if (pos < 0) return *this;
    // A null text inserts nothing, so the marker is simply removed.
    int64_t fill = len;
    if (!text) fill = 0;
    else if (fill < 0) fill = static_cast<int64_t>(std::strlen(text));
    const int64_t total = length_ - 2 + fill;
    if (!fits(total)) refuse_length();
    len = static_cast<int>(fill);
    String out;
    out.resize(static_cast<int>(total));
    char* o = out.text_;
    std::memcpy(o, text_, pos);
    if (len) std::memcpy(o + pos, text, len);
    std::memcpy(o + pos + len, text_ + pos + 2, length_ - pos - 2);
    *this = std::move(out);
    return *this;
}

String& String::arg_int(int64_t value) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(value));
    return arg(buf);
}

String& String::arg_uint(uint64_t value) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%llu", static_cast<unsigned long long>(value));
    return arg(buf);
}

String& String::arg_float(double value) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%g", value);
    return arg(buf);
}

String String::from_int(int64_t value) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(value));
    return String(buf);
}

String String::from_float(double value) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%g", value);
    return String(buf);
}

// A va_list cannot be used twice, so the copy ap2 does the second, writing pass. The first pass
// only measures; n + 1 leaves room for the terminator. A zero or negative measure gives an empty
// string.
String String::format(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    va_list ap2;
    va_copy(ap2, ap);
    const int n = std::vsnprintf(nullptr, 0, fmt, ap);
    va_end(ap);
    String s;
    if (n > 0) {
        char* dst = s.resize(n);
        std::vsnprintf(dst, n + 1, fmt, ap2);
    }
    va_end(ap2);
    return s;
}

// A null run sorts before any non-null one, and negative lengths are measured with strlen. Bytes
// compare as signed char, so a byte of 0x80 or above sorts before ASCII letters. When one run is a
// prefix of the other, the shorter comes first: "ab" before "abc".
int String::compare_runs(const char* a, int alen, const char* b, int blen) {
    if (!a || !b) {
        if (!a && !b) return 0;
        return a ? 1 : -1;
    }
    if (alen < 0) alen = static_cast<int>(std::strlen(a));
    if (blen < 0) blen = static_cast<int>(std::strlen(b));
    if (a == b && alen == blen) return 0;
    const int n = alen < blen ? alen : blen;
    for (int i = 0; i < n; ++i) {
        const signed char ca = static_cast<signed char>(a[i]);
        const signed char cb = static_cast<signed char>(b[i]);
        if (ca != cb) return ca < cb ? -1 : 1;
    }
    if (alen == blen) return 0;
    return alen < blen ? -1 : 1;
}

}  // namespace me
