// Opening outside files without waiting: what each kind of thing at a path
// gives for reading and for writing.
#include "core/file_open.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "support/temp_dir.h"

namespace me {
namespace {

using test::TempDir;

// Outcome of one open attempt: the descriptor (-1 on failure), errno right after the call, and the
// refusal text open_file gave.
struct Opened {
    int fd = -1;
    int error = 0;
    std::string refusal;
};

Opened open_path(const std::string& path, FileAccess access) {
    Opened o;
    String refusal;
    // errno is cleared first so that a stale value cannot pass for this call's error.
    errno = 0;
    o.fd = open_file(String(path.c_str()), access, &refusal);
    o.error = errno;
    o.refusal = std::string(refusal.c_str(), refusal.length());
    return o;
}

TEST(FileOpen, EachKindOfPathForReadingAndWriting) {
    TempDir dir;
    dir.write("file.txt", "old contents");
    dir.write("folder/inside", "");
    const std::string pipe = dir.file("pipe");
    // mkfifo makes a named pipe with no reader or writer attached.
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    const std::string socket_path = dir.file("socket");
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(sock, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Copying at most one byte less than sun_path keeps the zero from the value-initialised
    // address as the terminator.
    std::strncpy(address.sun_path, socket_path.c_str(), sizeof address.sun_path - 1);
    // Binding the socket creates a socket node at the path.
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

    // For each path and access: whether a descriptor comes back, and the refusal text. A pipe
    // opened for writing with no reader cannot open without waiting, hence its own message;
    // /dev/null is refused only for reading.
    const struct {
        std::string path;
        FileAccess access;
        bool opens;
        std::string refusal;  // "" when refused for an error of the system
    } cases[] = {
        {dir.file("file.txt"), FileAccess::READ, true, ""},
        {dir.file("file.txt"), FileAccess::READ_WRITE, true, ""},
        {dir.file("missing.txt"), FileAccess::READ, false, ""},
        {dir.file("folder"), FileAccess::READ, false, "'" + dir.file("folder") + "' is a folder, not a file."},
        {dir.file("folder"), FileAccess::WRITE, false, ""},  // the system refuses it (EISDIR)
        {pipe, FileAccess::READ, false, "'" + pipe + "' is a named pipe, not a file."},
        {pipe, FileAccess::READ_WRITE, false, "'" + pipe + "' is a named pipe, not a file."},
        {pipe, FileAccess::WRITE, false, "'" + pipe + "' is a named pipe that nothing reads."},
        {socket_path, FileAccess::READ, false, "'" + socket_path + "' is a socket, not a file."},
        {socket_path, FileAccess::WRITE, false, "'" + socket_path + "' is a socket, not a file."},
        {"/dev/null", FileAccess::READ, false, "'/dev/null' is a device, not a file."},
        {"/dev/null", FileAccess::WRITE, true, ""},
        {dir.file("new.txt"), FileAccess::WRITE, true, ""},
    };
    for (const auto& c : cases) {
        // Labels failures with the path and access mode, since one loop runs every case.
        SCOPED_TRACE(c.path + (c.access == FileAccess::READ ? " read" : c.access == FileAccess::WRITE ? " write" : " rw"));
        const Opened o = open_path(c.path, c.access);
        EXPECT_EQ(o.fd >= 0, c.opens);
        EXPECT_EQ(o.refusal, c.refusal);
        if (o.fd >= 0) {
            // Blocking again: a pipe that is read takes writes at its pace.
            EXPECT_EQ(::fcntl(o.fd, F_GETFL) & O_NONBLOCK, 0);
            ::close(o.fd);
        } else {
            // Every failure leaves errno set, with or without a refusal text.
            EXPECT_NE(o.error, 0);
        }
    }
    // A missing file reports the system's ENOENT and no refusal text.
    EXPECT_EQ(open_path(dir.file("missing.txt"), FileAccess::READ).error, ENOENT);
    EXPECT_TRUE(dir.exists("new.txt"));
    ::close(sock);
}

// Opening an existing file for writing truncates it, so "old contents" becomes "new".
TEST(FileOpen, WritingEmptiesAFileAndWritesAPipeThatIsReadInPlace) {
    TempDir dir;
    dir.write("file.txt", "old contents");
    FILE* f = open_file_stream(String(dir.file("file.txt").c_str()), FileAccess::WRITE, nullptr);
    ASSERT_NE(f, nullptr);
    std::fputs("new", f);
    std::fclose(f);
    EXPECT_EQ(dir.read("file.txt"), "new");

    const std::string pipe = dir.file("pipe");
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    // Opening the read end first, without waiting, gives the pipe a reader, so the write-side open
    // is allowed.
    const int reader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    String refusal;
    f = open_file_stream(String(pipe.c_str()), FileAccess::WRITE, &refusal);
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(refusal.empty());
    std::fputs("through", f);
    // fclose flushes the 7 bytes into the pipe before the reader drains it; the zeroed buffer then
    // terminates the string for STREQ.
    std::fclose(f);
    char buffer[16] = {};
    EXPECT_EQ(::read(reader, buffer, sizeof buffer), 7);
    EXPECT_STREQ(buffer, "through");
    ::close(reader);
    struct stat st;
    ASSERT_EQ(::lstat(pipe.c_str(), &st), 0);
    // The pipe is written in place, not replaced by a regular file.
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

}  // namespace
}  // namespace me
