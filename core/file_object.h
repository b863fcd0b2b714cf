// `me::File`: a line-oriented text file in the data folder or the save
// folder, for scripts. Reading loads the whole file and hands it out line by
// line; writing appends lines ending in carriage return and line feed.
#pragma once
#include <cstdint>

#include "core/atomic_file.h"
#include "core/byte_buffer.h"
#include "core/std_file.h"
#include "core/object.h"
#include "core/string.h"

namespace me {

class File : public EngineObject {
    ME_DECLARE_CLASS()
public:
    enum Mode : int32_t { CLOSED = 0, READING = 1, WRITING = 2 };

    int32_t mode = CLOSED;
    ByteBlock buffer;           // the whole file while reading
    int32_t read_position = 0;  // byte index into `buffer`
    // Lines go to a temporary file that replaces the named one at close
    // (or at a normal exit when the script never closed it): a crash or a
    // kill while writing leaves the previous file intact.
    AtomicFileWriter writer;

    File() = default;
    ~File() override;

    // Closes what was open, then opens `path` in the save folder (folder tag
    // "save" or "home") or the data folder (any other tag, or none). Mode "r"
    // reads the whole file; mode "w" creates the folders on the way and
    // replaces the file when it is closed. Any other mode, or a failure, gives false.
    bool open(const String& path, const String& open_mode, const char* folder_tag);
    // True unless closing a written file failed ("Error closing file. Disk
    // full?"). The file is closed afterwards in every case.
    bool close();
    // The next line without its line feed and one trailing carriage return;
    // false when not reading or at the end.
    bool read_line(String* line);
    // Writes the text and a carriage return and line feed. True on success;
    // false when not open for writing or a write failed.
    bool write_line(const char* text, int length);
};

}  // namespace me
