/*
 * Writes integers most-significant byte first into a growable array and reads them back the same
 * way; every read passes can_read, whose failure flag stays set until rewind or clear, so a run of
 * reads can be checked once at the end.
 */
#include "core/byte_buffer.h"

#include <cstdlib>

namespace me {

void ByteBuffer::write_u16(uint16_t v) {
    write_u8(static_cast<uint8_t>(v >> 8));
    write_u8(static_cast<uint8_t>(v));
}

void ByteBuffer::write_u32(uint32_t v) {
    write_u8(static_cast<uint8_t>(v >> 24));
    write_u8(static_cast<uint8_t>(v >> 16));
    write_u8(static_cast<uint8_t>(v >> 8));
    write_u8(static_cast<uint8_t>(v));
}

void ByteBuffer::write_bytes(const void* bytes, int n) {
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    if (n <= 0) return;
    const int needed = data.count() + n;
    // Grows to 1.5 times the current count or to exactly what is needed, whichever is larger: with
    // 10 bytes held at full capacity and 2 more to write, 15 is reserved.
    if (needed > data.capacity()) {
        int grown = data.count() * 3 / 2;
        data.reserve(grown > needed ? grown : needed);
    }
    for (int i = 0; i < n; ++i) data.push_back(p[i]);
}

// Also holds the read position and the tail inside the bytes, so that a read
// it allows reaches data() + read_position.. without an index check a byte.
bool ByteBuffer::can_read(int n) {
    // Once a read has failed, every later read also fails, returning 0 without moving the read
    // position.
    if (read_failed || read_position < 0 || read_tail < 0 || remaining() < n) {
        read_failed = true;
        return false;
    }
    return true;
}

uint8_t ByteBuffer::read_u8() {
    if (!can_read(1)) return 0;
    return data.data()[read_position++];
}

uint16_t ByteBuffer::read_u16() {
    if (!can_read(2)) return 0;
    const uint8_t* p = data.data() + read_position;
    read_position += 2;
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}

uint32_t ByteBuffer::read_u32() {
    if (!can_read(4)) return 0;
    const uint8_t* p = data.data() + read_position;
    read_position += 4;
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
}

ByteBlock& ByteBlock::operator=(ByteBlock&& o) noexcept {
    if (this != &o) {
        free();
        data = o.data;
        size = o.size;
        o.data = nullptr;
        o.size = 0;
    }
    return *this;
}

void ByteBlock::free() {
    std::free(data);
    data = nullptr;
    size = 0;
}

bool ByteBlock::allocate(int32_t n) {
    free();
    if (n < 0) return false;
    // A request for zero bytes still gets one byte, so a null pointer means only that malloc
    // failed; size stays 0.
    data = static_cast<uint8_t*>(std::malloc(n > 0 ? n : 1));
    if (!data) return false;
    size = n;
    return true;
}

}  // namespace me
