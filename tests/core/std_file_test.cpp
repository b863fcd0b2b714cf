/*
 * Exercises StdFile inside the script fixture, which provides a working directory through dir()
 * and a captured log through log_has and log_text. Each step checks both the boolean result and
 * the exact error line that was logged. The cases cover invalid open modes, missing paths and
 * directories, size() keeping the position, the seek limit below 2^31, every call on a handle that
 * was never opened, and a flush failure that only shows up at close.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "core/std_file.h"
#include "support/script_fixture.h"

using me::String;

class StdFileTest : public me::test::ScriptFixture {};

TEST_F(StdFileTest, StdFileOpenModes) {
    me::StdFile f;
    // Modes 0 and 0x1c are refused before any file is touched, and the log prints the mode in hex.
    EXPECT_FALSE(f.open(String("x.bin"), 0));
    EXPECT_TRUE(log_has("error: Invalid StdFile open mode 0.\n"));
    EXPECT_FALSE(f.open(String("x.bin"), 0x1c));
    EXPECT_TRUE(log_has("error: Invalid StdFile open mode 1c.\n"));
    EXPECT_FALSE(f.open(String("missing.bin"), me::StdFile::READ));
    EXPECT_TRUE(log_has("error: Can't open file 'missing.bin' for reading.\n"));
    EXPECT_FALSE(f.open(String("missing/x.bin"), me::StdFile::WRITE));
    EXPECT_TRUE(log_has("error: Can't open file 'missing/x.bin' for writing.\n"));
    mkdir("folder", 0777);
    EXPECT_FALSE(f.open(String("folder"), me::StdFile::READ));
    EXPECT_TRUE(log_has("error: Can't open file 'folder' for reading.\n"));

    ASSERT_TRUE(f.open(String("x.bin"), me::StdFile::WRITE));
    EXPECT_TRUE(f.write("hello", 5));
    EXPECT_TRUE(f.close());
    EXPECT_TRUE(f.close());  // closing a closed file succeeds
    ASSERT_TRUE(f.open(String("x.bin"), me::StdFile::READ | me::StdFile::WRITE));
    // seek(-1) moves to the end of the file. After the 5 bytes of "hello", the "!" lands at offset
    // 5, so the size becomes 6.
    EXPECT_TRUE(f.seek(-1));
    EXPECT_TRUE(f.write("!", 1));
    EXPECT_EQ(f.size(), 6);
    EXPECT_TRUE(f.close());
    EXPECT_EQ(dir().read("x.bin"), "hello!");
}

TEST_F(StdFileTest, StdFileReadSeekTell) {
    dir().write("d.bin", "0123456789");
    me::StdFile f;
    ASSERT_TRUE(f.open(String("d.bin"), me::StdFile::READ));
    EXPECT_EQ(f.size(), 10);
    EXPECT_EQ(f.tell(), 0) << "size() seeks back";
    char buf[16] = {};
    EXPECT_TRUE(f.read(buf, 0));
    EXPECT_TRUE(f.seek(4));
    EXPECT_TRUE(f.read(buf, 3));
    EXPECT_EQ(std::string(buf, 3), "456");
    EXPECT_EQ(f.tell(), 7);
    // From offset 7 only 3 of the 10 bytes remain, so the read fails and the log names the
    // requested count.
    EXPECT_FALSE(f.read(buf, 10));
    EXPECT_TRUE(log_has("error: Error reading 10 bytes from the file.\n"));
}

TEST_F(StdFileTest, SeekBeyondTwoGigabytesFailsWithoutMoving) {
    dir().write("d.bin", "0123456789");
    me::StdFile f;
    ASSERT_TRUE(f.open(String("d.bin"), me::StdFile::READ));
    ASSERT_TRUE(f.seek(3));
    // 2^31 is the first offset refused, and a failed seek leaves the position at 3.
    EXPECT_FALSE(f.seek(int64_t(1) << 31));
    EXPECT_TRUE(log_has("error: Error seeking the file, invalid offset.\n"));
    EXPECT_EQ(f.tell(), 3);
    EXPECT_FALSE(f.seek(int64_t(1) << 40));
    EXPECT_EQ(f.tell(), 3);
    EXPECT_TRUE(f.seek((int64_t(1) << 31) - 1));  // the largest offset allowed
}

TEST_F(StdFileTest, StdFileOnAClosedHandle) {
    me::StdFile f;
    char c = 0;
    EXPECT_TRUE(f.read(&c, 0));
    EXPECT_FALSE(f.read(&c, 1));
    EXPECT_FALSE(f.write(&c, 1));
    EXPECT_EQ(f.tell(), -1);
    EXPECT_FALSE(f.seek(0));
    EXPECT_EQ(f.size(), -1);
    const std::string log = log_text();
    size_t count = 0;
    // The six calls log "Invalid file handle." five times in all.
    for (size_t at = log.find("Invalid file handle."); at != std::string::npos; at = log.find("Invalid file handle.", at + 1))
        ++count;
    EXPECT_EQ(count, 5u);
}

TEST_F(StdFileTest, CloseReportsAFailedFlush) {
    // /dev/full opens for writing, but every write that reaches it fails for lack of space; the
    // test is skipped where the device is absent.
    if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
    me::StdFile f;
    ASSERT_TRUE(f.open(String("/dev/full"), me::StdFile::WRITE));
    EXPECT_TRUE(f.write("x", 1));  // buffered
    // The byte was only buffered, so the failure appears when close flushes it, and the handle
    // still ends up closed.
    EXPECT_FALSE(f.close());
    EXPECT_TRUE(log_has("error: Error closing file. Disk full?\n"));
    EXPECT_FALSE(f.is_open());
}
