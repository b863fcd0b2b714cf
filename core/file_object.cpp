/*
 * Backs the script File class. Opening for reading loads the whole file into a byte block that
 * read_line walks; opening for writing starts an atomic writer whose lines reach the named file
 * when it is committed at close. Files being written are kept in a process-wide list, so a handler
 * run at normal exit closes any that scripts left open. open and the destructor both call close
 * first.
 */
#include "core/file_object.h"

#include <cstdlib>
#include <cstring>

#include "core/array.h"
#include "core/file_read.h"
#include "core/paths.h"

namespace me {

ME_DEFINE_CLASS(File, "File", "File", &EngineObject::class_record);

// Files open for writing. The C runtime used to flush a file a script left
// open when the process ended normally; the replacement happens then too.
static Array<File*>& files_writing() {
    // Built on first use, before atexit is called, so it is destroyed only after
    // close_files_at_exit has run.
    static Array<File*> files;
    return files;
}

static void close_files_at_exit() {
    // Each close erases the file from this list through track_writing; without that removal this
    // loop would never end.
    Array<File*>& files = files_writing();
    while (!files.empty()) files[files.count() - 1]->close();
}

static void track_writing(File* file, bool writing) {
    Array<File*>& files = files_writing();
    // The lookup keeps a file from being listed twice and makes removing an unlisted file do
    // nothing.
    const int at = files.index_of(file);
    if (writing && at < 0) {
        static bool hooked = false;
        if (!hooked) {
            hooked = true;
            std::atexit(close_files_at_exit);
        }
        files.push_back(file);
    } else if (!writing && at >= 0) {
        files.erase(at);
    }
}

File::~File() { close(); }

static bool is_save_folder_tag(const char* tag) {
    return tag && (std::strcmp(tag, "save") == 0 || std::strcmp(tag, "home") == 0);
}

bool File::open(const String& path, const String& open_mode, const char* folder_tag) {
    close();
    const bool in_save_folder = is_save_folder_tag(folder_tag);
    if (open_mode == "r") {
        bool ok;
        if (in_save_folder) ok = read_file_bytes(save_path_wide(path), buffer);
        else ok = read_data_file(path, buffer);
        if (!ok) return false;
        mode = READING;
        read_position = 0;
        return true;
    }
    if (open_mode == "w") {
        WideString full;
        if (in_save_folder) {
            full = save_path_wide(path);
        } else {
            full = WideString::from_string(data_folder());
            full.append_path(WideString::from_string(path));
        }
        // The folders must exist before the writer opens its file in them.
        create_parent_directories(full);
        if (!writer.open(full.to_utf8())) return false;
        mode = WRITING;
        track_writing(this, true);
        return true;
    }
    return false;
}

bool File::close() {
    bool ok = true;
    if (mode == WRITING) {
        // Removed before the commit, so the exit loop ends even when the commit fails.
        track_writing(this, false);
        ok = writer.commit();
    }
    buffer.free();
    read_position = 0;
    mode = CLOSED;
    return ok;
}

bool File::read_line(String* line) {
    // An empty file gives false on the first call.
    if (mode != READING || read_position >= buffer.size) return false;
    const char* data = reinterpret_cast<const char*>(buffer.data);
    const char* start = data + read_position;
    const char* end = data + buffer.size;
    const char* feed = static_cast<const char*>(std::memchr(start, '\n', static_cast<size_t>(end - start)));
    const char* line_end = feed ? feed : end;
    // For "ab\r\ncd" (6 bytes): the first call finds the feed at 3, sets the position to 4 and
    // drops the '\r', giving "ab". The second finds no feed, takes "cd" and moves to 6. The third
    // returns false. A final feed yields no empty last line.
    read_position = static_cast<int32_t>((feed ? feed + 1 : end) - data);
    if (line_end > start && line_end[-1] == '\r') --line_end;
    *line = String(start, static_cast<int>(line_end - start));
    return true;
}

bool File::write_line(const char* text, int length) {
    if (mode != WRITING) return false;
    // A negative length means the text is zero-terminated; null text writes an empty line.
    if (length < 0) length = text ? static_cast<int>(std::strlen(text)) : 0;
    return writer.write(text, length) && writer.write("\r\n", 2);
}

}  // namespace me
