// Script class "File".
#include "core/file_object.h"
#include "core/natives.h"
#include "core/binding.h"

namespace me {

// Reads the path and mode as strings with their lengths kept, so the String copies carry the full
// text. An optional fourth argument gives the folder tag that File::open uses to choose the save
// folder. Without it, the tag stays null and the data folder is used.
static SQInteger file_open(HSQUIRRELVM v) {
    File* self = check_self<File>(v);
    if (!self) return SQ_ERROR;
    const char* path = nullptr;
    const char* mode = nullptr;
    SQInteger path_length = 0, mode_length = 0;
    if (!read_string(v, 2, &path, &path_length) || !read_string(v, 3, &mode, &mode_length))
        return script_error(v, k_expecting_string);
    const char* tag = nullptr;
    if (sq_gettop(v) >= 4) read_string(v, 4, &tag);
    const bool ok = self->open(String(path, static_cast<int>(path_length)), String(mode, static_cast<int>(mode_length)), tag);
    sq_pushbool(v, ok ? SQTrue : SQFalse);
    return 1;
}

// Pushes null both at the end of the file and when the file is not open for reading, so a script
// reads until it gets null.
static SQInteger file_read_line(HSQUIRRELVM v) {
    File* self = check_self<File>(v);
    if (!self) return SQ_ERROR;
    String line;
    if (self->read_line(&line)) push_string(v, line);
    else sq_pushnull(v);
    return 1;
}

static SQInteger file_write_line(HSQUIRRELVM v) {
    File* self = check_self<File>(v);
    if (!self) return SQ_ERROR;
    const char* text = nullptr;
    SQInteger length = 0;
    if (!read_string(v, 2, &text, &length)) return script_error(v, k_expecting_string);
    sq_pushbool(v, self->write_line(text, static_cast<int>(length)) ? SQTrue : SQFalse);
    return 1;
}

// In Squirrel's parameter check, -3 means at least three parameters (instance, path, mode), which
// leaves the tag optional. close reports the bool that File::close returns.
static const NativeDef k_file_natives[] = {
    {"constructor", construct_on_heap<File>, 1, "x"},
    {"open", file_open, -3, "xss"},
    {"close", get_bool<File, &File::close>, 1, "x"},
    {"read_line", file_read_line, 1, "x"},
    {"write_line", file_write_line, 2, "xs"},
};

void register_file_class() {
    const ScriptObject cls = register_engine_class(File::class_record, 0);
    register_natives(cls, k_file_natives);
}

}  // namespace me
