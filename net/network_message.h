// One framed node-to-node message: the frame buffer and the cursor that
// reads or writes it. A frame is a big-endian header (type, kind and total
// length, then id for requests and responses, then code for responses)
// followed by the payload; the whole frame is at most 1024 bytes.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/string.h"

namespace me {

class Socket;

enum MessageKind : int32_t { KIND_ONESHOT = 0, KIND_REQUEST = 1, KIND_RESPONSE = 2 };

enum MessageState : int32_t {
    MSG_EMPTY = 0,
    MSG_READING_HEADER = 1,
    MSG_READING_BODY = 2,
    MSG_RECEIVED = 3,
    MSG_READ_OVERFLOW = 4,
    MSG_RECEIVE_FAILED = 5,
    MSG_COMPOSING = 6,
    MSG_READY_TO_SEND = 7,
    MSG_SENT = 8,
    MSG_OVERFLOW = 9,
    MSG_SEND_FAILED = 10,
};

constexpr int k_max_frame_size = 1024;
constexpr int k_base_header_size = 6;
constexpr int k_max_varint_bytes = 5;

// Header size of a kind: 6, 8 or 10 bytes.
int header_size(int32_t kind);
// The four-character code of the first up to four bytes of `text` (spaces
// fill the rest), first character in the least significant byte.
uint32_t pack_type_code(const char* text, int len = -1);
// The four characters of a code, least significant byte first.
String type_code_text(uint32_t type);

constexpr uint32_t k_type_helo = 0x4F4C4548u;  // "HELO"
constexpr uint32_t k_type_stat = 0x54415453u;  // "STAT"

class NetworkMessage {
public:
    int32_t state = MSG_EMPTY;
    uint32_t created = 0;
    int32_t kind = 0;
    uint32_t type = 0;
    uint16_t length = 0;
    uint16_t id = 0;
    uint16_t code = 0;
    uint8_t buffer[k_max_frame_size];
    int32_t position = 0;
    int32_t limit = 0;

    NetworkMessage();

    // Outgoing: Composing with the header written; position after it.
    void create_oneshot(uint32_t type);
    void create_request(uint32_t type, uint16_t id);
    void create_response(uint32_t type, uint16_t id, uint16_t code);
    // Composing -> ReadyToSend with the final length in the header.
    bool finish();

    // Incoming: ready for the next frame (ReadingHeader, limit 6).
    void reset_incoming();

    String type_text() const { return type_code_text(type); }
    int32_t remaining() const { return limit - position; }

    bool write_u8(uint8_t value);
    bool write_u16(uint16_t value);
    bool write_u32(uint32_t value);
    bool write_varint(uint32_t value);
    bool write_bytes(const void* data, size_t count);

    bool read_u8(uint8_t* out);
    bool read_u16(uint16_t* out);
    bool read_u32(uint32_t* out);
    // At most five bytes; a longer one fails the read like an overrun.
    bool read_varint(uint32_t* out);
    bool read_bytes(void* out, size_t count);
    bool read_string(String* out);
    bool skip(size_t count);

    // 1 progress (call again), 0 nothing to do now, -1 failed.
    int receive_step(Socket& socket);
    bool send_step(Socket& socket);

private:
    bool can_access(size_t count) const;
    void fail_bounds(const String& warning);
    bool check_write(size_t count, const char* what);
    bool check_read(size_t count, const char* what);
    void write_header();
    bool complete_frame();
};

// The encoding scripts use for signed varints: the 32 bits rotated left by
// one, so the sign bit travels as bit 0 (a rotation, not a zigzag: -1 takes
// five bytes).
inline uint32_t rotate_for_varint(uint32_t v) { return (v << 1) | (v >> 31); }
inline uint32_t rotate_from_varint(uint32_t v) { return (v >> 1) | (v << 31); }

}  // namespace me
