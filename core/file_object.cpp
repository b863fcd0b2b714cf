#include "core/file_object.h"

#include <cstring>

#include "core/file_read.h"
#include "core/paths.h"

namespace me {

ME_DEFINE_CLASS(File, "File", "File", &EngineObject::class_record);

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
        create_parent_directories(full);
        if (!writer.open(full, StdFile::WRITE)) return false;
        mode = WRITING;
        return true;
    }
    return false;
}

bool File::close() {
    bool ok = true;
    if (mode == WRITING) ok = writer.close();
    buffer.free();
    read_position = 0;
    mode = CLOSED;
    return ok;
}

bool File::read_line(String* line) {
    if (mode != READING || read_position >= buffer.size) return false;
    const char* data = reinterpret_cast<const char*>(buffer.data);
    const char* start = data + read_position;
    const char* end = data + buffer.size;
    const char* feed = static_cast<const char*>(std::memchr(start, '\n', static_cast<size_t>(end - start)));
    const char* line_end = feed ? feed : end;
    read_position = static_cast<int32_t>((feed ? feed + 1 : end) - data);
    if (line_end > start && line_end[-1] == '\r') --line_end;
    *line = String(start, static_cast<int>(line_end - start));
    return true;
}

bool File::write_line(const char* text, int length) {
    if (mode != WRITING) return false;
    if (length < 0) length = text ? static_cast<int>(std::strlen(text)) : 0;
    return writer.write(text, length) && writer.write("\r\n", 2);
}

}  // namespace me
