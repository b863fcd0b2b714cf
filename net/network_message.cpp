/*
 * Builds and parses one framed message in a 1024-byte buffer: a 6-byte big-endian header (type,
 * then a word with the kind in its top two bits and the total frame length in the low 14), an id
 * for requests and responses, a code for responses, then payload. Outgoing frames go create_* →
 * write_* → finish → send_step, and incoming ones go reset_incoming → receive_step until Received
 * → read_*. Every access is checked against position and limit. The first failed check moves the
 * message to an overflow state in which all later accesses fail.
 */
#include "net/network_message.h"

#include <cstring>

#include "core/clock.h"
#include "core/log.h"
#include "net/socket.h"

namespace me {

// 6 fixed bytes, plus 2 for the id of requests, plus 2 more for the code of responses; unknown
// kinds count as 6.
int header_size(int32_t kind) {
    switch (kind) {
        case KIND_REQUEST: return 8;
        case KIND_RESPONSE: return 10;
        default: return k_base_header_size;
    }
}

// First character in the low byte, spaces filling the rest: "AB" gives 0x41 | 0x42 << 8 | 0x20 <<
// 16 | 0x20 << 24 = 0x20204241. A null text packs four spaces; a negative len uses strlen.
uint32_t pack_type_code(const char* text, int len) {
    if (!text) len = 0;
    else if (len < 0) len = static_cast<int>(std::strlen(text));
    uint32_t code = 0;
    for (int i = 0; i < 4; ++i) {
        const uint32_t c = i < len ? static_cast<uint8_t>(text[i]) : 0x20u;
        code |= c << (8 * i);
    }
    return code;
}

String type_code_text(uint32_t type) {
    char chars[4];
    for (int i = 0; i < 4; ++i) chars[i] = static_cast<char>((type >> (8 * i)) & 0xFF);
    return String(chars, 4);
}

NetworkMessage::NetworkMessage() { std::memset(buffer, 0, sizeof buffer); }

// Writes the header with length 0 in the kind word; finish rewrites bytes 0–5 once the length is
// known. Position ends at the payload start, header_size(kind).
void NetworkMessage::write_header() {
    position = 0;
    write_u32(type);
    write_u16(static_cast<uint16_t>(kind << 14));
    if (kind != KIND_ONESHOT) write_u16(id);
    if (kind == KIND_RESPONSE) write_u16(code);
}

// Must run before write_header, whose bounds checks need the Composing state and the full-frame
// limit set here.
static void begin(NetworkMessage& m, int32_t kind, uint32_t type, uint16_t id, uint16_t code) {
    m.state = MSG_COMPOSING;
    m.created = clock_ms();
    m.kind = kind;
    m.type = type;
    m.length = 0;
    m.id = id;
    m.code = code;
    m.position = 0;
    m.limit = k_max_frame_size;
}

void NetworkMessage::create_oneshot(uint32_t t) {
    begin(*this, KIND_ONESHOT, t, 0, 0);
    write_header();
}

void NetworkMessage::create_request(uint32_t t, uint16_t request_id) {
    begin(*this, KIND_REQUEST, t, request_id, 0);
    write_header();
}

void NetworkMessage::create_response(uint32_t t, uint16_t request_id, uint16_t response_code) {
    begin(*this, KIND_RESPONSE, t, request_id, response_code);
    write_header();
}

// A message in Overflow returns false and stays unsendable. The length counts the header: a
// request with 3 payload bytes ends at position 11, so the word is (1 << 14) | 11 = 0x400B. Limit
// becomes the length and position 0, ready for send_step.
bool NetworkMessage::finish() {
    if (state != MSG_COMPOSING) return false;
    length = static_cast<uint16_t>(position);
    limit = length;
    const uint16_t word = static_cast<uint16_t>((kind << 14) | length);
    buffer[0] = static_cast<uint8_t>(type >> 24);
    buffer[1] = static_cast<uint8_t>(type >> 16);
    buffer[2] = static_cast<uint8_t>(type >> 8);
    buffer[3] = static_cast<uint8_t>(type);
    buffer[4] = static_cast<uint8_t>(word >> 8);
    buffer[5] = static_cast<uint8_t>(word);
    position = 0;
    state = MSG_READY_TO_SEND;
    return true;
}

// Limit 6 makes receive_step read just the fixed header, because the total length is only known
// once it arrives.
void NetworkMessage::reset_incoming() {
    state = MSG_READING_HEADER;
    created = clock_ms();
    kind = 0;
    type = 0;
    length = 0;
    id = 0;
    code = 0;
    position = 0;
    limit = k_base_header_size;
}

// ---------------------------------------------------------------------------
// Bounds

bool NetworkMessage::can_access(size_t count) const {
    // Every other state, the overflow, ready, sent and failed ones included, refuses all access.
    switch (state) {
        case MSG_READING_HEADER:
        case MSG_READING_BODY:
        case MSG_RECEIVED:
        case MSG_COMPOSING: break;
        default: return false;
    }
    // position <= limit always holds here, so the subtraction cannot wrap.
    if (position < 0 || position > limit) return false;
    return count <= static_cast<size_t>(limit - position);
}

void NetworkMessage::fail_bounds(const String& warning) {
    // A received message becomes ReadOverflow and any other becomes Overflow; can_access refuses
    // both.
    state = state == MSG_RECEIVED ? MSG_READ_OVERFLOW : MSG_OVERFLOW;
    log_warning(warning);
}

// what names the value in the warning; null means a raw byte count, which is reported as a number
// instead.
bool NetworkMessage::check_write(size_t count, const char* what) {
    if (can_access(count)) return true;
    if (what) {
        fail_bounds(String("Buffer overflow while writing %1 to message of kind %2 and type %3")
                        .arg(what)
                        .arg_int(kind)
                        .arg(type_text()));
    } else {
        fail_bounds(String("Buffer overflow while writing %1 bytes of data to message of kind %2 and type %3")
                        .arg_uint(count)
                        .arg_int(kind)
                        .arg(type_text()));
    }
    return false;
}

bool NetworkMessage::check_read(size_t count, const char* what) {
    if (can_access(count)) return true;
    if (what) {
        fail_bounds(String("Buffer overflow while reading %1 from message of kind %2 and type %3")
                        .arg(what)
                        .arg_int(kind)
                        .arg(type_text()));
    } else {
        fail_bounds(String("Buffer overflow while reading %1 bytes of data from message of kind %2 and type %3")
                        .arg_uint(count)
                        .arg_int(kind)
                        .arg(type_text()));
    }
    return false;
}

// ---------------------------------------------------------------------------
// Writing

bool NetworkMessage::write_u8(uint8_t value) {
    if (!check_write(1, "uint8")) return false;
    buffer[position++] = value;
    return true;
}

bool NetworkMessage::write_u16(uint16_t value) {
    if (!check_write(2, "uint16")) return false;
    buffer[position] = static_cast<uint8_t>(value >> 8);
    buffer[position + 1] = static_cast<uint8_t>(value);
    position += 2;
    return true;
}

bool NetworkMessage::write_u32(uint32_t value) {
    if (!check_write(4, "uint32")) return false;
    for (int i = 0; i < 4; ++i) buffer[position + i] = static_cast<uint8_t>(value >> (24 - 8 * i));
    position += 4;
    return true;
}

// Seven bits per byte, low bits first, with 0x80 marking that more bytes follow: 300 (0x12C)
// becomes 0xAC, 0x02. A failed byte leaves the earlier ones written.
bool NetworkMessage::write_varint(uint32_t value) {
    while (value >= 0x80) {
        if (!write_u8(static_cast<uint8_t>((value & 0x7F) | 0x80))) return false;
        value >>= 7;
    }
    return write_u8(static_cast<uint8_t>(value));
}

bool NetworkMessage::write_bytes(const void* data, size_t count) {
    if (!check_write(count, nullptr)) return false;
    if (count) std::memcpy(buffer + position, data, count);
    position += static_cast<int32_t>(count);
    return true;
}

// ---------------------------------------------------------------------------
// Reading

bool NetworkMessage::read_u8(uint8_t* out) {
    if (!check_read(1, "uint8")) return false;
    *out = buffer[position++];
    return true;
}

bool NetworkMessage::read_u16(uint16_t* out) {
    if (!check_read(2, "uint16")) return false;
    *out = static_cast<uint16_t>((buffer[position] << 8) | buffer[position + 1]);
    position += 2;
    return true;
}

bool NetworkMessage::read_u32(uint32_t* out) {
    if (!check_read(4, "uint32")) return false;
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = (v << 8) | buffer[position + i];
    *out = v;
    position += 4;
    return true;
}

bool NetworkMessage::read_varint(uint32_t* out) {
    uint32_t value = 0;
    // Byte i supplies bits 7i to 7i+6: 0xAC, 0x02 give 0x2C | 2 << 7 = 300.
    for (int i = 0; i < k_max_varint_bytes; ++i) {
        uint8_t b = 0;
        if (!read_u8(&b)) return false;
        value |= static_cast<uint32_t>(b & 0x7F) << (7 * i);
        if (b < 0x80) {
            *out = value;
            return true;
        }
    }
    // A sixth byte would shift past 32 bits: the value is malformed.
    fail_bounds(String("Malformed varint (more than 5 bytes) while reading from message of kind %1 and type %2")
                    .arg_int(kind)
                    .arg(type_text()));
    return false;
}

bool NetworkMessage::read_bytes(void* out, size_t count) {
    if (!check_read(count, nullptr)) return false;
    if (count) std::memcpy(out, buffer + position, count);
    position += static_cast<int32_t>(count);
    return true;
}

bool NetworkMessage::read_string(String* out) {
    uint32_t count = 0;
    if (!read_varint(&count)) return false;
    // The length prefix is checked against the bytes left before a String is built, so an
    // oversized prefix fails inside the frame.
    if (!can_access(count)) {
        fail_bounds(String("Buffer overflow while reading %1 bytes of string from message of kind %2 and type %3")
                        .arg_uint(count)
                        .arg_int(kind)
                        .arg(type_text()));
        return false;
    }
    *out = String(reinterpret_cast<const char*>(buffer + position), static_cast<int>(count));
    position += static_cast<int32_t>(count);
    return true;
}

bool NetworkMessage::skip(size_t count) {
    if (!check_read(count, nullptr)) return false;
    position += static_cast<int32_t>(count);
    return true;
}

// ---------------------------------------------------------------------------
// Socket steps

bool NetworkMessage::complete_frame() {
    // The whole frame is present; the header's id and code follow the
    // 6 fixed bytes when the kind has them.
    if (length < header_size(kind)) {
        // For example, a response whose header claims length 8 is too short for its code.
        state = MSG_RECEIVE_FAILED;
        return false;
    }
    position = k_base_header_size;
    if (kind != KIND_ONESHOT) {
        id = static_cast<uint16_t>((buffer[6] << 8) | buffer[7]);
        position = 8;
    }
    if (kind == KIND_RESPONSE) {
        code = static_cast<uint16_t>((buffer[8] << 8) | buffer[9]);
        position = 10;
    }
    state = MSG_RECEIVED;
    return true;
}

int NetworkMessage::receive_step(Socket& socket) {
    // Returns 0 when the frame is already complete or nothing has arrived yet. Each read asks for
    // at most limit - position bytes, so bytes of the next frame stay in the socket.
    if (state == MSG_RECEIVED) return 0;
    if (state != MSG_READING_HEADER && state != MSG_READING_BODY) return -1;
    if (position < limit) {
        const ssize_t n = socket.receive(buffer + position, static_cast<size_t>(limit - position));
        // A zero result means the peer closed; that classifies as Closed and fails the message.
        if (n <= 0) {
            if (socket.classify_receive_result(n) == Socket::WOULD_BLOCK) return 0;
            state = MSG_RECEIVE_FAILED;
            return -1;
        }
        position += static_cast<int32_t>(n);
        if (position < limit) return 1;
    }
    if (state == MSG_READING_HEADER) {
        type = (static_cast<uint32_t>(buffer[0]) << 24) | (static_cast<uint32_t>(buffer[1]) << 16) |
               (static_cast<uint32_t>(buffer[2]) << 8) | buffer[3];
        const uint16_t word = static_cast<uint16_t>((buffer[4] << 8) | buffer[5]);
        // Word 0x400B gives kind 1 and length 11.
        const int32_t k = word >> 14;
        const int32_t len = word & 0x3FFF;
        // A length below the fixed header would leave a negative rest.
        if (k == 3 || len > k_max_frame_size || len < k_base_header_size) {
            state = MSG_RECEIVE_FAILED;
            return -1;
        }
        kind = k;
        length = static_cast<uint16_t>(len);
        // The header bytes already read count toward the length, so the loop now fetches only the
        // rest.
        limit = len;
        state = MSG_READING_BODY;
        // A frame with nothing after the fixed header is complete now.
        if (position < limit) return 1;
    }
    if (!complete_frame()) return -1;
    return 1;
}

bool NetworkMessage::send_step(Socket& socket) {
    // Returns true while sending is complete or merely paused by a full socket; position then
    // keeps the first unsent byte for the next call. False means the message was not ready or the
    // send failed.
    if (state == MSG_SENT) return true;
    if (state != MSG_READY_TO_SEND) return false;
    while (position < limit) {
        const ssize_t n = socket.send(buffer + position, static_cast<size_t>(limit - position));
        if (n > 0) {
            position += static_cast<int32_t>(n);
            continue;
        }
        switch (socket.classify_send_result(n)) {
            case Socket::WOULD_BLOCK: return true;
            case Socket::ZERO_WRITTEN: return true;  // retried on the next write event
            default: state = MSG_SEND_FAILED; return false;
        }
    }
    state = MSG_SENT;
    return true;
}

}  // namespace me
