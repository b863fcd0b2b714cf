#include "core/atomic_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/file_open.h"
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

// Temporary files left by processes that no longer run (a kill during a
// save) are removed; those of running processes are theirs.
// Removes, from the folder of `path`, the temporary files "<name>.<pid>.tmp"
// whose process no longer runs, for every <name> that `matches` accepts.
static void remove_stale_temporaries(const String& path, const AtomicFileWriter::TemporaryNames& matches) {
    DIR* d = ::opendir(folder_of(path).c_str());
    if (!d) return;
    while (dirent* e = ::readdir(d)) {
        // "<name>.<pid>.tmp"
        const char* entry = e->d_name;
        const size_t length = std::strlen(entry);
        if (length < 4 || std::strcmp(entry + length - 4, ".tmp") != 0) continue;
        const size_t digits_end = length - 4;
        size_t digits = digits_end;
        while (digits > 0 && entry[digits - 1] >= '0' && entry[digits - 1] <= '9') --digits;
        if (digits == digits_end || digits_end - digits > 9 || digits < 2 || entry[digits - 1] != '.') continue;
        const long pid = std::strtol(entry + digits, nullptr, 10);
        if (pid <= 0 || !matches(entry, digits - 1)) continue;
        if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
        ::unlinkat(::dirfd(d), entry, 0);
    }
    ::closedir(d);
}

static void remove_stale_temporaries_of(const String& target) {
    const char* slash = std::strrchr(target.c_str(), '/');
    const char* name = slash ? slash + 1 : target.c_str();
    const size_t name_length = std::strlen(name);
    remove_stale_temporaries(target, [&](const char* entry, size_t length) {
        return length == name_length && std::strncmp(entry, name, length) == 0;
    });
}

bool AtomicFileWriter::open(const String& path) {
    discard();
    failed_ = false;
    direct_ = false;
    target_ = path;
    struct stat target_stat;
    if (::stat(path.c_str(), &target_stat) == 0) {
        if (S_ISDIR(target_stat.st_mode)) {
            log_error(String("Can't open file '%1' for %2.").arg(path).arg("writing"));
            target_.clear();
            return false;
        }
        if (!S_ISREG(target_stat.st_mode)) {
            // A device or a pipe can't be replaced (and must not be): it
            // is written as it is. A named pipe that nothing reads is
            // refused rather than waited on.
            direct_ = true;
            String refusal;
            stream_ = open_file_stream(path, FileAccess::WRITE, &refusal);
            if (stream_) return true;
            if (!refusal.empty()) log_error(refusal);
            log_error(String("Can't open file '%1' for %2.").arg(path).arg("writing"));
            target_.clear();
            return false;
        }
        // A link is followed: the file it names is replaced, the link stays.
        if (char* real = ::realpath(path.c_str(), nullptr)) {
            target_ = String(real);
            std::free(real);
        }
    }
    // The process id keeps two engines saving the same file apart; a stale
    // file of that name (left by a killed process) is replaced.
    temp_ = String(target_).append(String::format(".%ld.tmp", static_cast<long>(getpid())));
    // Without blocking: something other than a file under the temporary
    // name (a named pipe) is neither waited on nor written.
    int fd = g_fault == Fault::OPEN
                 ? -1
                 : ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0666);
    struct stat temp_stat;
    if (fd >= 0 && (::fstat(fd, &temp_stat) != 0 || !S_ISREG(temp_stat.st_mode))) {
        ::close(fd);
        fd = -1;
    }
    if (fd >= 0) {
        // Keep the permissions of the file being replaced.
        struct stat st;
        if (::stat(target_.c_str(), &st) == 0 && S_ISREG(st.st_mode)) (void)fchmod(fd, st.st_mode & 07777);
        stream_ = fdopen(fd, "wb");
        if (stream_) return true;
        ::close(fd);
        ::unlink(temp_.c_str());
    }
    log_error(String("Can't open file '%1' for %2.").arg(path).arg("writing"));
    target_.clear();
    temp_.clear();
    return false;
}

bool AtomicFileWriter::write(const void* bytes, int64_t n) {
    if (!stream_) {
        log_error("Invalid file handle.");
        return false;
    }
    if (failed_) return false;
    if (n == 0) return true;
    const bool ok = n > 0 && g_fault != Fault::WRITE &&
                    std::fwrite(bytes, 1, static_cast<size_t>(n), stream_) == static_cast<size_t>(n);
    if (!ok) {
        failed_ = true;
        log_error(String("Error writing %1 bytes to the file.").arg_int(n));
    }
    return ok;
}

bool AtomicFileWriter::commit(const TemporaryNames& stale) {
    if (!stream_) {
        log_error("Invalid file handle.");
        return false;
    }
    bool ok = !failed_;
    // Everything must be on the disk before the new file takes the old
    // one's name.
    if (ok && (g_fault == Fault::SYNC || std::fflush(stream_) != 0 || (!direct_ && ::fsync(fileno(stream_)) != 0))) {
        log_error("Error closing file. Disk full?");
        ok = false;
    }
    if (std::fclose(stream_) != 0 && ok) {
        log_error("Error closing file. Disk full?");
        ok = false;
    }
    stream_ = nullptr;
    if (direct_) {
        target_.clear();
        return ok;
    }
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
        if (stale)
            remove_stale_temporaries(target_, stale);
        else
            remove_stale_temporaries_of(target_);
    }
    target_.clear();
    temp_.clear();
    return ok;
}

void AtomicFileWriter::discard() {
    if (stream_) {
        std::fclose(stream_);
        stream_ = nullptr;
        if (!direct_) ::unlink(temp_.c_str());
    }
    direct_ = false;
    target_.clear();
    temp_.clear();
    failed_ = false;
}

bool write_file_atomically(const String& path, const void* bytes, int64_t n) {
    AtomicFileWriter w;
    return w.open(path) && w.write(bytes, n) && w.commit();
}

}  // namespace me
