// Byte string with a shared, reference-counted block and the engine's
// numbered-placeholder formatting ("%1" .. "%9").
#pragma once
#include <cstdint>
#include <stdexcept>

namespace me {

class String {
public:
    // The longest text a string can hold: its capacity (terminator included)
    // is a 32-bit count. Operations asked to go past it throw
    // std::length_error and leave the string as it was; code that builds
    // text from outside input checks fits() first and reports the refusal.
    static constexpr int64_t k_max_length = INT32_MAX - 1;
    static bool fits(int64_t length) { return length >= 0 && length <= k_max_length; }

    String() = default;
    String(const char* bytes, int len = -1);
    String(const String& other);
    String(String&& other) noexcept;
    String& operator=(const String& other);
    String& operator=(String&& other) noexcept;
    ~String() { clear(); }

    int length() const { return length_; }
    int capacity() const { return block_ ? block_->capacity : 0; }
    bool empty() const { return length_ == 0; }
    const char* c_str() const { return text_; }
    // True when this string and another use the same block (copies share it).
    bool shares_block_with(const String& other) const { return block_ && block_ == other.block_; }

    void clear();
    // Sets the length to n and returns the writable text.
    char* resize(int n);
    // Amortised constant time per appended byte while the block is unshared.
    String& append(const char* bytes, int64_t len = -1);
    String& append(const String& s) { return append(s.c_str(), s.length()); }

    // Fill the lowest-numbered placeholder still present.
    String& arg(const char* text, int len = -1);
    String& arg(const String& s) { return arg(s.c_str(), s.length()); }
    String& arg_int(int64_t value);
    String& arg_uint(uint64_t value);
    String& arg_float(double value);

    static String from_int(int64_t value);
    static String from_float(double value);
    // printf-style formatting into a new string.
    static String format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

    bool operator==(const String& o) const { return compare_runs(text_, length_, o.text_, o.length_) == 0; }
    bool operator==(const char* o) const { return compare_runs(text_, length_, o, -1) == 0; }
    bool operator!=(const String& o) const { return !(*this == o); }
    bool operator!=(const char* o) const { return !(*this == o); }
    bool operator<(const String& o) const { return compare_runs(text_, length_, o.text_, o.length_) < 0; }

    // Three-way comparison of two byte runs (len -1 = zero-terminated); a null
    // run sorts first, bytes compare as signed chars, a prefix sorts first.
    static int compare_runs(const char* a, int alen, const char* b, int blen);

private:
    struct Block {
        int32_t refcount;
        int32_t capacity;
        char chars[1];
    };
    static Block* new_block(int64_t capacity);
    static void release_block(Block* b);

    int length_ = 0;
    Block* block_ = nullptr;
    char* text_ = const_cast<char*>(k_empty);
    static const char k_empty[1];
};

}  // namespace me
