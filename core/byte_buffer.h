// Big-endian byte buffer with bounds-checked reads and a sticky failure flag,
// and the raw memory block that whole-file reads fill.
#pragma once
#include <cstdint>

#include "core/array.h"

namespace me {

class ByteBuffer {
public:
    Array<uint8_t> data;
    uint32_t crc = 0;
    int32_t read_position = 0;
    int32_t read_tail = 0;
    bool read_failed = false;

    int length() const { return data.count(); }
    void write_u8(uint8_t v) { data.push_back(v); }
    void write_u16(uint16_t v);
    void write_u32(uint32_t v);
    void write_bytes(const void* bytes, int n);

    uint8_t read_u8();
    uint16_t read_u16();
    uint32_t read_u32();
    int remaining() const { return data.count() - read_tail - read_position; }
    void rewind() { read_position = 0; read_failed = false; }
    void clear() { data.clear(); crc = 0; read_position = 0; read_tail = 0; read_failed = false; }

private:
    bool can_read(int n);
};

// Owns malloc'd memory: the whole contents of a file.
struct ByteBlock {
    uint8_t* data = nullptr;
    int32_t size = 0;

    ByteBlock() = default;
    ByteBlock(const ByteBlock&) = delete;
    ByteBlock& operator=(const ByteBlock&) = delete;
    ByteBlock(ByteBlock&& o) noexcept : data(o.data), size(o.size) { o.data = nullptr; o.size = 0; }
    ByteBlock& operator=(ByteBlock&& o) noexcept;
    ~ByteBlock() { free(); }
    void free();
    // Replaces the contents with n bytes of fresh (uninitialised) memory.
    bool allocate(int32_t n);
};

}  // namespace me
