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
    if (needed > data.capacity()) {
        int grown = data.count() * 3 / 2;
        data.reserve(grown > needed ? grown : needed);
    }
    for (int i = 0; i < n; ++i) data.push_back(p[i]);
}

bool ByteBuffer::can_read(int n) {
    if (read_failed || remaining() < n) {
        read_failed = true;
        return false;
    }
    return true;
}

uint8_t ByteBuffer::read_u8() {
    if (!can_read(1)) return 0;
    return data[read_position++];
}

uint16_t ByteBuffer::read_u16() {
    if (!can_read(2)) return 0;
    const uint16_t v = static_cast<uint16_t>((data[read_position] << 8) | data[read_position + 1]);
    read_position += 2;
    return v;
}

uint32_t ByteBuffer::read_u32() {
    if (!can_read(4)) return 0;
    const uint32_t v = (static_cast<uint32_t>(data[read_position]) << 24) |
                       (static_cast<uint32_t>(data[read_position + 1]) << 16) |
                       (static_cast<uint32_t>(data[read_position + 2]) << 8) |
                       static_cast<uint32_t>(data[read_position + 3]);
    read_position += 4;
    return v;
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
    data = static_cast<uint8_t*>(std::malloc(n > 0 ? n : 1));
    if (!data) return false;
    size = n;
    return true;
}

}  // namespace me
