// Opening outside files so that no path can make the engine wait.
//
// Opening a named pipe (a FIFO) waits until another process opens its other
// end, and reading one waits until that process writes: a FIFO in place of a
// configuration file, a script or a picture would stop the engine for ever.
// Every reader and writer of outside files opens them here. The path is
// opened without blocking and then looked at: for reading, only a regular
// file is taken (a named pipe, a device, a socket or a folder is refused with
// a sentence naming it); for writing, a named pipe that no process reads is
// refused, while a device or a pipe that is read is written in place.
#pragma once
#include <sys/types.h>

#include <cstdio>

#include "core/string.h"

namespace me {

enum class FileAccess {
    READ,        // an existing regular file, read
    READ_WRITE,  // an existing regular file, read and written
    WRITE,       // created when missing, emptied when it is a regular file
};

// Opens `path` (UTF-8) and returns the descriptor (close-on-exec, in blocking
// mode), or -1. When the path was refused for what it is, `refusal` gets one
// sentence naming it ("'data/a.png' is a named pipe, not a file."); otherwise
// it is left empty and errno tells why the open failed.
int open_file(const String& path, FileAccess access, String* refusal);
// The same as a C stream ("rb", "r+b" or "wb"); null on failure.
FILE* open_file_stream(const String& path, FileAccess access, String* refusal);

// The sentence for what is at `path` when its mode (st_mode) is not a
// regular file's: "'%1' is a folder, not a file.", "... a named pipe, ...",
// "... a device, ..." or "... a socket, ...".
String not_a_file_reason(const String& path, mode_t mode);

}  // namespace me
