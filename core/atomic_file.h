// Rewriting a file so that it is never left half written: the new contents
// go to a temporary file in the same folder, which is flushed to the disk and
// then renamed over the old file. A failure (or a kill) at any point leaves
// the old file as it was; only a stray temporary file may remain. What is
// not a regular file (a device, a pipe) is written in place; a named pipe
// that nothing reads is refused, as waiting for a reader would stop the
// engine.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>

#include "core/string.h"

namespace me {

class AtomicFileWriter {
public:
    AtomicFileWriter() = default;
    // Discards the temporary file unless commit() succeeded.
    ~AtomicFileWriter() { discard(); }
    AtomicFileWriter(const AtomicFileWriter&) = delete;
    AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

    // Creates the temporary file beside `path` (UTF-8). Logs "Can't open file
    // '%1' for writing." and returns false when it cannot be created.
    bool open(const String& path);
    // Appends bytes; logs and returns false on a failed write, after which
    // commit() fails too.
    bool write(const void* bytes, int64_t n);
    // Which "<name>.<pid>.tmp" files a commit may sweep, given the name and
    // its length.
    using TemporaryNames = std::function<bool(const char* name, size_t length)>;

    // Flushes, syncs and renames the temporary file over the target. False
    // (after an error line) when anything failed; the old file is kept then.
    // After a success it removes the temporary files beside the target whose
    // process no longer runs: those of the target's own name, or those of
    // every name `stale` accepts. Files whose names change from save to save
    // need that wider match (which must accept the target's own name too).
    bool commit(const TemporaryNames& stale = nullptr);
    // Removes the temporary file and forgets the target.
    void discard();
    bool is_open() const { return stream_ != nullptr; }
    const String& target() const { return target_; }

    // Simulated failures for tests: the temporary file can't be created, or
    // the next writes, sync or rename fail as a full disk or a kill would
    // leave them.
    enum class Fault { NONE, OPEN, WRITE, SYNC, RENAME };
    static void set_fault(Fault fault);

private:
    FILE* stream_ = nullptr;
    bool direct_ = false;  // a device or pipe, written in place
    bool failed_ = false;
    String target_;
    String temp_;
};

// The whole file at once; false (after an error line) when it was not replaced.
bool write_file_atomically(const String& path, const void* bytes, int64_t n);

}  // namespace me
