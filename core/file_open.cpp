#include "core/file_open.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace me {

String not_a_file_reason(const String& path, mode_t mode) {
    const char* what = S_ISDIR(mode)                    ? "a folder"
                       : S_ISFIFO(mode)                 ? "a named pipe"
                       : S_ISCHR(mode) || S_ISBLK(mode) ? "a device"
                       : S_ISSOCK(mode)                 ? "a socket"
                                                        : nullptr;
    if (!what) return String("'%1' is not a regular file.").arg(path);
    return String("'%1' is %2, not a file.").arg(path).arg(what);
}

// Closes `fd` keeping the errno of the failure that led here.
static int close_keeping_errno(int fd) {
    const int error = errno;
    ::close(fd);
    errno = error;
    return -1;
}

int open_file(const String& path, FileAccess access, String* refusal) {
    if (refusal) refusal->clear();
    int flags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    if (access == FileAccess::READ) flags |= O_RDONLY;
    else if (access == FileAccess::READ_WRITE) flags |= O_RDWR;
    else flags |= O_WRONLY | O_CREAT;
    const int fd = ::open(path.c_str(), flags, 0666);
    if (fd < 0) {
        // Without blocking, a named pipe that no process reads (or a socket)
        // can't be opened for writing at all.
        const int error = errno;
        struct stat st;
        if (error == ENXIO && refusal && ::stat(path.c_str(), &st) == 0) {
            *refusal = S_ISFIFO(st.st_mode) ? String("'%1' is a named pipe that nothing reads.").arg(path)
                                            : not_a_file_reason(path, st.st_mode);
        }
        errno = error;
        return -1;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0) return close_keeping_errno(fd);
    const bool regular = S_ISREG(st.st_mode);
    if (!regular && access != FileAccess::WRITE) {
        if (refusal) *refusal = not_a_file_reason(path, st.st_mode);
        errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        return close_keeping_errno(fd);
    }
    // Emptied only now that it is known to be a regular file: a device or a
    // pipe is written in place.
    if (regular && access == FileAccess::WRITE && st.st_size != 0 && ::ftruncate(fd, 0) != 0)
        return close_keeping_errno(fd);
    // The descriptor blocks again: a pipe that is read takes what is written
    // at its reader's pace instead of failing when it is full.
    const int status = ::fcntl(fd, F_GETFL);
    if (status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) return close_keeping_errno(fd);
    return fd;
}

FILE* open_file_stream(const String& path, FileAccess access, String* refusal) {
    const int fd = open_file(path, access, refusal);
    if (fd < 0) return nullptr;
    const char* mode = access == FileAccess::READ ? "rb" : access == FileAccess::READ_WRITE ? "r+b" : "wb";
    FILE* stream = ::fdopen(fd, mode);
    if (!stream) close_keeping_errno(fd);
    return stream;
}

}  // namespace me
