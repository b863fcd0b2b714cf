// StdFile: a binary file handle that logs every failure.
#pragma once
#include <cstdint>
#include <cstdio>

#include "core/string.h"
#include "core/wide_string.h"

namespace me {

class StdFile {
public:
    enum Mode { READ = 1, WRITE = 2 };
    StdFile() = default;
    ~StdFile() { close(); }
    StdFile(const StdFile&) = delete;
    StdFile& operator=(const StdFile&) = delete;

    // Bit 1 read, bit 2 write: both "r+b", read "rb", write "wb" (truncates).
    // Opened through open_file(): what is not a regular file is not read
    // (its refusal is logged before "Can't open file ..."), and a named pipe
    // that nothing reads is not written.
    bool open(const WideString& path, int mode);
    bool open(const String& path, int mode) { return open(WideString::from_string(path), mode); }
    // Closing a closed file succeeds; the handle is null afterwards.
    bool close();
    bool read(void* buffer, int64_t n);
    bool write(const void* bytes, int64_t n);
    int64_t tell();
    // A negative offset seeks to the end. Offsets of 2^31 or more are refused
    // without moving.
    bool seek(int64_t offset);
    int64_t size();
    bool is_open() const { return handle_ != nullptr; }

private:
    FILE* handle_ = nullptr;
};

}  // namespace me
