/*
 * Exercises NetworkMessage at the level of frame bytes. Type codes are packed from text, and
 * headers are built and checked against their exact big-endian layout. Varints are encoded with
 * sign rotation and read back, and failed reads leave the message in a state that refuses later
 * reads. Per-kind payload limits are checked, along with reception through receive_step over a
 * socket pair in arbitrary splits, header validation, and the state rules that gate sending,
 * receiving and reading.
 */
#include "net/network_message.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "net/socket.h"
#include "net_fixture.h"

namespace me {
namespace {

using test::Bytes;

class NetworkMessageTest : public test::ScriptFixture {};

// Copies the whole frame from offset 0 to length, header included.
Bytes frame_bytes(const NetworkMessage& m) { return Bytes(m.buffer, m.buffer + m.length); }

TEST_F(NetworkMessageTest, TypeCodesKeepTheFirstCharacterLowest) {
    // The first character goes into the lowest byte: in "HELO", 'H' (0x48) is the low byte and 'O'
    // (0x4F) the high byte. Short text is padded with spaces (0x20), and text beyond four
    // characters is ignored.
    EXPECT_EQ(pack_type_code("HELO"), 0x4F4C4548u);
    EXPECT_EQ(pack_type_code("STAT"), 0x54415453u);
    EXPECT_EQ(pack_type_code(""), 0x20202020u);
    EXPECT_EQ(pack_type_code("AB"), 0x20204241u);
    EXPECT_EQ(pack_type_code("ABCDEF"), pack_type_code("ABCD"));
    // Bytes above 0x7F are packed as they are, without touching the others.
    EXPECT_EQ(pack_type_code("\xC3", 1), 0x202020C3u);
    EXPECT_EQ(type_code_text(0x4F4C4548u), "HELO");
}

TEST_F(NetworkMessageTest, HeadersTravelBigEndianWithKindAndTotalLength) {
    NetworkMessage m;
    m.create_oneshot(pack_type_code("AB"));
    ASSERT_TRUE(m.finish());
    // On the wire, the type code goes most significant byte first, so 0x20204241 travels as 20 20
    // 42 41. It is followed by a 16-bit word holding kind << 14 | total length, which is 0x0006
    // for an empty oneshot.
    EXPECT_EQ(frame_bytes(m), (Bytes{0x20, 0x20, 0x42, 0x41, 0x00, 0x06}));

    m.create_request(0x4F4C4548u, 1);
    m.write_u32(1);
    m.write_u16(1);
    m.write_u16(3);
    ASSERT_TRUE(m.finish());
    // The word 0x4010 is kind 1 (0x4000) with length 16: an 8-byte header plus an 8-byte payload.
    // Next comes id 1, then the u32 1 and the u16 values 1 and 3, all big-endian.
    EXPECT_EQ(frame_bytes(m), (Bytes{0x4F, 0x4C, 0x45, 0x48, 0x40, 0x10, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00,
                                     0x01, 0x00, 0x03}));

    m.create_response(0x4F4C4548u, 1, 0);
    m.write_u32(2);
    ASSERT_TRUE(m.finish());
    // The word 0x800E is kind 2 with length 14: a 10-byte header plus a 4-byte payload. Next come
    // id 1, code 0 and the u32 2.
    EXPECT_EQ(frame_bytes(m),
              (Bytes{0x4F, 0x4C, 0x45, 0x48, 0x80, 0x0E, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02}));
    EXPECT_EQ(m.state, MSG_READY_TO_SEND);
    // finish rewinds position to 0 so that sending starts at the first header byte.
    EXPECT_EQ(m.position, 0);
}

TEST_F(NetworkMessageTest, VarintsUseSevenBitGroupsAndScriptsRotateTheSign) {
    struct Case {
        int32_t script_value;
        Bytes wire;
    } cases[] = {
        {0, {0x00}},
        {5, {0x0A}},
        {-1, {0xFF, 0xFF, 0xFF, 0xFF, 0x0F}},
        {63, {0x7E}},
        {64, {0x80, 0x01}},
        {-65, {0xFF, 0xFE, 0xFF, 0xFF, 0x0F}},
        {INT32_MAX, {0xFE, 0xFF, 0xFF, 0xFF, 0x0F}},
        {INT32_MIN, {0x01}},
    };
    for (const Case& c : cases) {
        NetworkMessage m;
        m.create_oneshot(1);
        ASSERT_TRUE(m.write_varint(rotate_for_varint(static_cast<uint32_t>(c.script_value))));
        ASSERT_TRUE(m.finish());
        // The first 6 bytes are the oneshot header, so the payload starts at byte 6.
        EXPECT_EQ(Bytes(m.buffer + 6, m.buffer + m.length), c.wire) << c.script_value;
        // Read back as a received frame.
        m.state = MSG_RECEIVED;
        // Marking the same buffer as received, with position just past the header, lets the bytes
        // that were written be read back.
        m.position = 6;
        uint32_t raw = 0;
        ASSERT_TRUE(m.read_varint(&raw));
        EXPECT_EQ(static_cast<int32_t>(rotate_from_varint(raw)), c.script_value);
    }
}

// A frame handed over as if received, for the read paths.
NetworkMessage received(const Bytes& payload) {
    // Builds a real oneshot with this payload, then switches it to the received state with
    // position just after the 6-byte header.
    NetworkMessage m;
    m.create_oneshot(pack_type_code("TEST"));
    m.write_bytes(payload.data(), payload.size());
    m.finish();
    m.state = MSG_RECEIVED;
    m.position = 6;
    return m;
}

TEST_F(NetworkMessageTest, PayloadFaultsFailTheReadAndEveryLaterRead) {
    struct Case {
        const char* name;
        Bytes payload;
        std::function<bool(NetworkMessage&)> read;
        const char* warning;
    } cases[] = {
        {"six-byte varint", {0x80, 0x80, 0x80, 0x80, 0x80, 0x01},
         [](NetworkMessage& m) { uint32_t v; return m.read_varint(&v); }, "Malformed varint"},
        {"varint past the end", {0x80, 0x80},
         [](NetworkMessage& m) { uint32_t v; return m.read_varint(&v); },
         "Buffer overflow while reading uint8 from message of kind 0 and type TEST"},
        {"string past the end", {0x05, 'a', 'b'},
         [](NetworkMessage& m) { String s; return m.read_string(&s); },
         "Buffer overflow while reading 5 bytes of string from message of kind 0 and type TEST"},
        {"huge string length", {0xFF, 0xFF, 0xFF, 0xFF, 0x0F},
         [](NetworkMessage& m) { String s; return m.read_string(&s); },
         "Buffer overflow while reading 4294967295 bytes of string"},
        {"uint32 past the end", {1, 2, 3}, [](NetworkMessage& m) { uint32_t v; return m.read_u32(&v); },
         "Buffer overflow while reading uint32 from message of kind 0 and type TEST"},
        {"skip that wraps", {1}, [](NetworkMessage& m) { return m.skip(SIZE_MAX); },
         "Buffer overflow while reading 18446744073709551615 bytes of data"},
    };
    for (const Case& c : cases) {
        // new_log returns only what was logged since this mark, so each case checks its own
        // warning.
        mark_log();
        NetworkMessage m = received(c.payload);
        EXPECT_FALSE(c.read(m)) << c.name;
        EXPECT_EQ(m.state, MSG_READ_OVERFLOW) << c.name;
        EXPECT_NE(new_log().find(c.warning), std::string::npos) << c.name << ": " << new_log();
        uint8_t b = 0;
        // After the failure, even a one-byte read is refused, whether or not bytes remain in the
        // payload.
        EXPECT_FALSE(m.read_u8(&b)) << c.name;
    }
}

TEST_F(NetworkMessageTest, PayloadLimitsPerKind) {
    struct Case {
        int kind;
        int limit;
    } cases[] = {{KIND_ONESHOT, 1018}, {KIND_REQUEST, 1016}, {KIND_RESPONSE, 1014}};
    const Bytes big(1100, 0xAB);
    for (const Case& c : cases) {
        NetworkMessage m;
        if (c.kind == KIND_ONESHOT) m.create_oneshot(1);
        else if (c.kind == KIND_REQUEST) m.create_request(1, 9);
        else m.create_response(1, 9, 0);
        EXPECT_EQ(m.remaining(), c.limit);
        ASSERT_TRUE(m.write_bytes(big.data(), c.limit));
        // The copy is finished to prove that a payload filling the limit makes a 1024-byte frame.
        // The original is kept in the composing state, so the one-byte overflow write below can
        // still be tried on it.
        NetworkMessage full = m;
        ASSERT_TRUE(full.finish());
        EXPECT_EQ(full.length, 1024);
        mark_log();
        EXPECT_FALSE(m.write_u8(1));
        EXPECT_EQ(m.state, MSG_OVERFLOW);
        EXPECT_NE(new_log().find("Buffer overflow while writing uint8 to message of kind " + std::to_string(c.kind)),
                  std::string::npos);
        // Once a write has overflowed, finish refuses the message.
        EXPECT_FALSE(m.finish());
    }
}

// Feeds `bytes` through a socket pair in pieces of `piece` bytes and runs
// the receive steps after each piece.
struct Received {
    int result = 0;  // last step result
    NetworkMessage m;
};
// Sends the bytes over a socket pair in pieces of the given size. After each piece it calls
// receive_step while the step returns 1. It stops on a negative result, on a received frame, or
// once everything is sent and no close is pending, so a frame may be left incomplete.
Received feed(const Bytes& bytes, size_t piece, bool close_after = false) {
    int fds[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    Socket* s = Socket::adopt(fds[0]);
    Received r;
    r.m.reset_incoming();
    size_t sent = 0;
    while (true) {
        if (sent < bytes.size()) {
            const size_t n = std::min(piece, bytes.size() - sent);
            EXPECT_EQ(::send(fds[1], bytes.data() + sent, n, 0), static_cast<ssize_t>(n));
            sent += n;
        } else if (close_after) {
            ::close(fds[1]);
            fds[1] = -1;
            close_after = false;
        }
        do {
            r.result = r.m.receive_step(*s);
        } while (r.result == 1);
        if (r.result < 0 || r.m.state == MSG_RECEIVED) break;
        if (sent >= bytes.size() && !close_after) break;
    }
    if (fds[1] >= 0) ::close(fds[1]);
    Socket::close(s);
    return r;
}

TEST_F(NetworkMessageTest, FramesArriveInAnySplit) {
    Bytes payload;
    for (int i = 0; i < 1014; ++i) payload.push_back(static_cast<uint8_t>(i));
    // This is the largest response: a 10-byte header plus 1014 bytes of payload makes 1024, the
    // limit. The values 0x1234 and 0x0FFF check that the id and code survive as 16-bit values.
    const Bytes frame = test::raw_frame(0x41424344u, 2, payload, 0x1234, 0x0FFF);
    // Pieces of 1, 5 and 7 bytes cut through the header fields and the payload at varied offsets,
    // while 1024 delivers the whole frame at once.
    for (size_t piece : {size_t(1), size_t(5), size_t(7), size_t(1024)}) {
        Received r = feed(frame, piece);
        ASSERT_EQ(r.m.state, MSG_RECEIVED) << piece;
        EXPECT_EQ(r.m.kind, KIND_RESPONSE);
        EXPECT_EQ(r.m.type, 0x41424344u);
        EXPECT_EQ(r.m.id, 0x1234);
        EXPECT_EQ(r.m.code, 0x0FFF);
        EXPECT_EQ(r.m.length, 1024);
        EXPECT_EQ(r.m.position, 10);
        EXPECT_EQ(Bytes(r.m.buffer + 10, r.m.buffer + 1024), payload);
    }
}

TEST_F(NetworkMessageTest, HeaderChecks) {
    struct Case {
        const char* name;
        Bytes bytes;
        bool ok;
    } cases[] = {
        {"kind 3", {0x41, 0x41, 0x41, 0x41, 0xC0, 0x06}, false},
        {"length 1025", {0x41, 0x41, 0x41, 0x41, 0x04, 0x01}, false},
        {"length below the fixed header", {0x41, 0x41, 0x41, 0x41, 0x00, 0x03}, false},
        {"length 0", {0x41, 0x41, 0x41, 0x41, 0x00, 0x00}, false},
        {"request of length 7", {0x41, 0x41, 0x41, 0x41, 0x40, 0x07, 0x00}, false},
        {"response of length 9", {0x41, 0x41, 0x41, 0x41, 0x80, 0x09, 0x00, 0x01, 0x00}, false},
        {"empty oneshot", {0x41, 0x41, 0x41, 0x41, 0x00, 0x06}, true},
        {"empty request", {0x41, 0x41, 0x41, 0x41, 0x40, 0x08, 0x00, 0x05}, true},
    };
    for (const Case& c : cases) {
        Received r = feed(c.bytes, 1);
        if (c.ok) {
            EXPECT_EQ(r.m.state, MSG_RECEIVED) << c.name;
            EXPECT_EQ(r.m.remaining(), 0) << c.name;
        } else {
            EXPECT_EQ(r.result, -1) << c.name;
            EXPECT_EQ(r.m.state, MSG_RECEIVE_FAILED) << c.name;
        }
    }
    // A oneshot at exactly the 1018-byte payload limit, fed in 100-byte pieces, is accepted.
    Bytes exact = test::raw_frame(1, 0, Bytes(1018, 7));
    EXPECT_EQ(feed(exact, 100).m.state, MSG_RECEIVED);
}

TEST_F(NetworkMessageTest, ClosedStreamFailsTheReceiveWithoutLoggingAnError) {
    mark_log();
    // Only three header bytes arrive before the close, so the receive fails, but the closed stream
    // is not logged as a read error.
    Received r = feed({0x41, 0x41, 0x41}, 3, true);
    EXPECT_EQ(r.result, -1);
    EXPECT_EQ(r.m.state, MSG_RECEIVE_FAILED);
    EXPECT_EQ(new_log().find("Read operation"), std::string::npos);
}

TEST_F(NetworkMessageTest, StepsRefuseWrongStates) {
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    Socket* s = Socket::adopt(fds[0]);
    NetworkMessage m;
    // A message in the Empty state refuses both receiving and sending.
    EXPECT_EQ(m.receive_step(*s), -1);  // Empty
    EXPECT_FALSE(m.send_step(*s));
    m.create_oneshot(1);
    EXPECT_FALSE(m.send_step(*s));  // still Composing
    ASSERT_TRUE(m.finish());
    // A second finish is refused because the message is no longer being composed.
    EXPECT_FALSE(m.finish());
    EXPECT_TRUE(m.send_step(*s));
    EXPECT_EQ(m.state, MSG_SENT);
    // Once the message is sent, another send_step still returns true.
    EXPECT_TRUE(m.send_step(*s));
    uint8_t b;
    EXPECT_FALSE(m.read_u8(&b));  // Sent allows no reads
    ::close(fds[1]);
    Socket::close(s);
}

}  // namespace
}  // namespace me
