/*
 * Tests for ByteBuffer, which writes big-endian integers and reads them back from read_position,
 * and for ByteBlock allocation, moves and release.
 */
#include <gtest/gtest.h>

#include "core/byte_buffer.h"

TEST(ByteBuffer, BigEndianRoundTrip) {
    me::ByteBuffer b;
    b.write_u8(0x12);
    b.write_u16(0x3456);
    b.write_u32(0x789abcde);
    ASSERT_EQ(b.length(), 7);
    // Big-endian: the high byte 0x34 of 0x3456 comes first, at index 1 after the single u8.
    EXPECT_EQ(b.data[1], 0x34);
    EXPECT_EQ(b.data[3], 0x78);
    EXPECT_EQ(b.read_u8(), 0x12);
    EXPECT_EQ(b.read_u16(), 0x3456);
    EXPECT_EQ(b.read_u32(), 0x789abcdeu);
    EXPECT_FALSE(b.read_failed);
}

TEST(ByteBuffer, ShortReadFailsStickilyWithoutMoving) {
    me::ByteBuffer b;
    b.write_u8(1);
    b.write_u16(2);
    // Three bytes are stored and a u32 needs four, so the read fails and returns 0.
    EXPECT_EQ(b.read_u32(), 0u);
    EXPECT_TRUE(b.read_failed);
    EXPECT_EQ(b.read_position, 0);
    EXPECT_EQ(b.read_u8(), 0) << "once failed, every read yields 0";
    EXPECT_EQ(b.read_position, 0);
}

TEST(ByteBuffer, ReadTailIsLeftAlone) {
    me::ByteBuffer b;
    b.write_u32(0xdeadbeef);
    b.write_u32(0x01020304);
    // read_tail keeps the last four bytes out of reach, so only the first u32 can be read.
    b.read_tail = 4;
    EXPECT_EQ(b.read_u32(), 0xdeadbeefu);
    EXPECT_EQ(b.read_u8(), 0);
    EXPECT_TRUE(b.read_failed);
}

TEST(ByteBlock, AllocateFreeAndMove) {
    me::ByteBlock a;
    ASSERT_TRUE(a.allocate(16));
    EXPECT_EQ(a.size, 16);
    me::ByteBlock b(std::move(a));
    // A move leaves the source without its buffer.
    EXPECT_EQ(a.data, nullptr);
    EXPECT_EQ(b.size, 16);
    // Allocating zero bytes succeeds and records size 0.
    ASSERT_TRUE(b.allocate(0));
    EXPECT_EQ(b.size, 0);
    b.free();
    EXPECT_EQ(b.data, nullptr);
}
