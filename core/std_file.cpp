/*
 * Wraps a C stdio stream for binary file access, logging every failure and reporting it as false
 * or -1. open() checks the mode bits, converts the path to UTF-8 and gets the stream from
 * open_file_stream, logging any refusal it reports. The other methods work on the single FILE*
 * handle_ and log "Invalid file handle." when nothing is open. size() is built from tell() and
 * seek() and returns the position to where it was.
 */
#include "core/std_file.h"

#include "core/file_open.h"
#include "core/log.h"
#include "core/text.h"

namespace me {

// Any open file is closed first. Only modes 1, 2 and 3 are accepted; a mode such as 4 is logged in
// hexadecimal.
bool StdFile::open(const WideString& path, int mode) {
    close();
    if (mode != READ && mode != WRITE && mode != (READ | WRITE)) {
        log_error(String("Invalid StdFile open mode %1.").arg(format_integer(static_cast<uint32_t>(mode), 16, false)));
        return false;
    }
    const String utf8 = path.to_utf8();
    // "rb", "r+b" or "wb"; only a regular file is read (a named pipe would
    // wait for a writer).
    const FileAccess access = mode == READ ? FileAccess::READ : mode == WRITE ? FileAccess::WRITE : FileAccess::READ_WRITE;
    String refusal;
    handle_ = open_file_stream(utf8, access, &refusal);
    // A refusal is logged whenever one is reported, and the failure message follows it when no
    // stream came back.
    if (!refusal.empty()) log_error(refusal);
    if (!handle_) {
        log_error(String("Can't open file '%1' for %2.").arg(utf8).arg((mode & WRITE) ? "writing" : "reading"));
        return false;
    }
    return true;
}

// The handle is cleared before the result is checked, so a failed close still leaves the object
// closed. fclose flushes buffered writes, which is where a full disk shows up.
bool StdFile::close() {
    if (!handle_) return true;
    const int r = std::fclose(handle_);
    handle_ = nullptr;
    if (r != 0) {
        log_error("Error closing file. Disk full?");
        return false;
    }
    return true;
}

// A zero-byte read succeeds even with no file open. A short read, such as one that hits end of
// file, fails, and so does a negative count.
bool StdFile::read(void* buffer, int64_t n) {
    if (n == 0) return true;
    if (!handle_) {
        log_error("Invalid file handle.");
        return false;
    }
    if (n < 0 || static_cast<int64_t>(std::fread(buffer, 1, static_cast<size_t>(n), handle_)) != n) {
        log_error(String("Error reading %1 bytes from the file.").arg_int(n));
        return false;
    }
    return true;
}

// The handle is checked before the zero-length case, so a zero-byte write to a closed file fails,
// unlike read.
bool StdFile::write(const void* bytes, int64_t n) {
    if (!handle_) {
        log_error("Invalid file handle.");
        return false;
    }
    if (n == 0) return true;
    if (n < 0 || static_cast<int64_t>(std::fwrite(bytes, 1, static_cast<size_t>(n), handle_)) != n) {
        log_error(String("Error writing %1 bytes to the file.").arg_int(n));
        return false;
    }
    return true;
}

int64_t StdFile::tell() {
    if (!handle_) {
        log_error("Invalid file handle.");
        return -1;
    }
    const off_t p = ftello(handle_);
    if (p < 0) {
        log_error("Can't get current file position.");
        return -1;
    }
    return p;
}

bool StdFile::seek(int64_t offset) {
    if (!handle_) {
        log_error("Invalid file handle.");
        return false;
    }
    if (offset >= (int64_t(1) << 31)) {
        log_error("Error seeking the file, invalid offset.");
        return false;
    }
    // A negative offset seeks to the end with SEEK_END; any other offset is measured from the
    // start.
    const int r = offset < 0 ? fseeko(handle_, 0, SEEK_END) : fseeko(handle_, static_cast<off_t>(offset), SEEK_SET);
    if (r != 0) {
        log_error("Error seeking the file.");
        return false;
    }
    return true;
}

// Example: at position 10 in a 100-byte file, start is 10, the seek to the end gives end = 100,
// and the seek back to 10 restores the position before 100 is returned. If that last seek fails,
// -1 is returned.
int64_t StdFile::size() {
    const int64_t start = tell();
    if (start < 0 || !seek(-1)) return -1;
    const int64_t end = tell();
    if (end < 0 || !seek(start)) return -1;
    return end;
}

}  // namespace me
