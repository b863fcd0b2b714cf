/*
 * Checks the whole-file readers: read_data_file looks under data, read_file_bytes fills a
 * ByteBlock and read_file_text fills a String. The size limits are crossed with sparse files, so
 * large sizes cost no data writes.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "core/file_read.h"
#include "support/script_fixture.h"

using me::String;
using me::test::str;

namespace {


// A sparse file of `size` bytes.
void make_sized_file(const std::string& path, off_t size) {
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    // ftruncate extends the empty file to size without writing data; a failed ASSERT returns from
    // this helper only, not from the test.
    ASSERT_EQ(ftruncate(fileno(f), size), 0);
    std::fclose(f);
}

}  // namespace

class FileReadTest : public me::test::ScriptFixture {};

TEST_F(FileReadTest, WholeFileReads) {
    // The zero byte in the middle survives, and "sub/a.bin" given to read_data_file reaches the
    // same file as the full path.
    dir().write("data/sub/a.bin", std::string("a\0b", 3));
    me::ByteBlock block;
    ASSERT_TRUE(me::read_data_file(String("sub/a.bin"), block));
    ASSERT_EQ(block.size, 3);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(block.data), 3), std::string("a\0b", 3));
    ASSERT_TRUE(me::read_file_bytes(String("data/sub/a.bin"), block));
    EXPECT_EQ(block.size, 3);

    dir().write("empty.txt", "");
    ASSERT_TRUE(me::read_file_bytes(String("empty.txt"), block));
    EXPECT_EQ(block.size, 0);

    dir().write("t.txt", "text");
    String text;
    ASSERT_TRUE(me::read_file_text(String("t.txt"), text));
    EXPECT_EQ(str(text), "text");
    // The failed read also empties a String that still held "text".
    EXPECT_FALSE(me::read_file_text(String("nope.txt"), text));
    EXPECT_EQ(str(text), "") << "a failed read leaves no text behind";
    EXPECT_TRUE(log_has("error: Can't open file 'nope.txt' for reading.\nerror: Can't read file 'nope.txt'.\n"));

    // A failed byte read leaves the block empty, with size 0 and a null pointer.
    EXPECT_FALSE(me::read_file_bytes(String("nope.bin"), block));
    EXPECT_EQ(block.size, 0);
    EXPECT_EQ(block.data, nullptr);
}

// Text is allowed up to 0x2000000 bytes (32 MiB) and bytes up to 0x4000000 (64 MiB), each limit
// inclusive; one byte over fails and leaves nothing read.
TEST_F(FileReadTest, SizeLimits) {
    struct Case {
        off_t size;
        bool bytes_ok;
        bool text_ok;
    } cases[] = {
        {0x2000000, true, true},
        {0x2000001, true, false},
        {0x4000000, true, false},
        {0x4000001, false, false},
    };
    for (const Case& c : cases) {
        make_sized_file(dir().file("big.bin"), c.size);
        me::ByteBlock block;
        EXPECT_EQ(me::read_file_bytes(String("big.bin"), block), c.bytes_ok) << c.size;
        EXPECT_EQ(block.size, c.bytes_ok ? c.size : 0);
        block.free();
        String text;
        EXPECT_EQ(me::read_file_text(String("big.bin"), text), c.text_ok) << c.size;
        EXPECT_EQ(text.length(), c.text_ok ? c.size : 0);
    }
    EXPECT_TRUE(log_has("error: File too big.\nerror: Can't read file 'big.bin'.\n"));
}
