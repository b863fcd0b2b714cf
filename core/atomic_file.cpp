#include "core/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/log.h"

namespace me {

static AtomicFileWriter::Fault g_fault = AtomicFileWriter::Fault::NONE;

void AtomicFileWriter::set_fault(Fault fault) { g_fault = fault; }

static String folder_of(const String& path) {
    const char* s = path.c_str();
    const char* slash = std::strrchr(s, '/');
    if (!slash) return String(".");
    if (slash == s) return String("/");
    return String(s, static_cast<int>(slash - s));
}

bool AtomicFileWriter::open(const String& path) {
    discard();
    target_ = path;
    failed_ = false;
    // The process id keeps two engines saving the same file apart; a stale
    // file of that name (left by a killed process) is replaced.
    temp_ = String(path).append(String::format(".%ld.tmp", static_cast<long>(getpid())));
    fd_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd_ >= 0) {
        // Keep the permissions of the file being replaced.
        struct stat st;
        if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) (void)fchmod(fd_, st.st_mode & 07777);
        return true;
    }
    log_error(String("Can't open file '%1' for %2.").arg(temp_).arg("writing"));
    target_.clear();
    temp_.clear();
    return false;
}

bool AtomicFileWriter::write(const void* bytes, int64_t n) {
    if (fd_ < 0) {
        log_error("Invalid file handle.");
        return false;
    }
    if (failed_) return false;
    const char* p = static_cast<const char*>(bytes);
    int64_t left = n;
    while (left > 0) {
        ssize_t w = g_fault == Fault::WRITE ? (errno = ENOSPC, -1) : ::write(fd_, p, static_cast<size_t>(left));
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            failed_ = true;
            log_error(String("Error writing %1 bytes to the file.").arg_int(n));
            return false;
        }
        p += w;
        left -= w;
    }
    return true;
}

bool AtomicFileWriter::commit() {
    if (fd_ < 0) {
        log_error("Invalid file handle.");
        return false;
    }
    bool ok = !failed_;
    if (ok && (g_fault == Fault::SYNC || ::fsync(fd_) != 0)) {
        log_error("Error closing file. Disk full?");
        ok = false;
    }
    if (::close(fd_) != 0 && ok) {
        log_error("Error closing file. Disk full?");
        ok = false;
    }
    fd_ = -1;
    if (ok && (g_fault == Fault::RENAME || std::rename(temp_.c_str(), target_.c_str()) != 0)) {
        log_error(String("Can't replace file '%1': %2.").arg(target_).arg(std::strerror(g_fault == Fault::RENAME ? EIO : errno)));
        ok = false;
    }
    if (!ok) {
        ::unlink(temp_.c_str());
    } else {
        // Make the rename itself durable; a folder that can't be synced
        // changes nothing about the result.
        const int dir = ::open(folder_of(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir >= 0) {
            (void)::fsync(dir);
            ::close(dir);
        }
    }
    target_.clear();
    temp_.clear();
    return ok;
}

void AtomicFileWriter::discard() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
        ::unlink(temp_.c_str());
    }
    target_.clear();
    temp_.clear();
    failed_ = false;
}

bool write_file_atomically(const String& path, const void* bytes, int64_t n) {
    AtomicFileWriter w;
    return w.open(path) && w.write(bytes, n) && w.commit();
}

}  // namespace me
