/*
 * Renders the world state as indented text and writes dump files into the save folder.
 * write_state_dump prints the counts and a line for each run of one class, then a block for each
 * object. dump_state_members fills each block through the writer's entry methods.
 * StateDumpWriter's flags in_object, in_array and at_line_start decide where newlines and
 * indentation go. File names carry a stamp from an injectable clock. Files are written through the
 * atomic writer, whose commit also sweeps away leftover dump temporaries.
 */
#include "state/state_dump.h"

#include <cstdio>
#include <string_view>

#include "core/log.h"
#include "core/paths.h"
#include "core/atomic_file.h"
#include "state/state_value.h"
#include "state/world_state.h"

namespace me {

namespace {

StateDumpClock& dump_clock() {
    // A function-local static, so the clock exists from its first use.
    static StateDumpClock clock;
    return clock;
}

String fixed_text(int32_t value) {
    // The high 16 bits are printed signed and the low 16 bits unsigned. So 0x00018000 prints
    // "1:32768", and -1 prints "-1:65535" because of the arithmetic shift.
    return String::format("%d:%u", static_cast<int>(value >> 16), static_cast<unsigned>(value & 0xFFFF));
}

// "save_<stamp>_<slot>.bin" or "save_debug_<stamp>_<slot>.txt", the stamp
// being the digits of "%Y%m%d_%H%M%S".
bool is_dump_file_name(const char* name, size_t length) {
    // Each helper consumes what it matches from rest. "save_12345678_123456_7.bin" passes, and so
    // does "save_12345678_123456_-7.bin", since %d prints a negative slot with a leading '-'. The
    // slot may have 1 to 10 digits, and the suffix must end the name exactly.
    std::string_view rest(name, length);
    const auto take = [&](std::string_view literal) {
        if (rest.substr(0, literal.size()) != literal) return false;
        rest.remove_prefix(literal.size());
        return true;
    };
    const auto digits = [&](size_t least, size_t most) {
        size_t n = 0;
        while (n < rest.size() && n < most && rest[n] >= '0' && rest[n] <= '9') ++n;
        rest.remove_prefix(n);
        return n >= least;
    };
    const bool text = take("save_debug_");
    if (!text && !take("save_")) return false;
    if (!digits(8, 8) || !take("_") || !digits(6, 6) || !take("_")) return false;
    take("-");
    return digits(1, 10) && rest == (text ? ".txt" : ".bin");
}

// The path is resolved in the save folder and its parent folders are created. Commit runs even
// after a failed write, so the temporary is still handled. Either failure logs the full path.
bool write_dump_file(const String& file_name, const void* bytes, int length) {
    const String path = save_path(file_name.c_str());
    create_parent_directories(path);
    AtomicFileWriter file;
    if (!file.open(path)) return false;  // the file layer logs why
    const bool written = file.write(bytes, length);
    // A kill during an earlier dump leaves its temporary file, and as dump
    // names change every second no later dump of the same name removes it:
    // the commit sweeps every dump name. Only dump temporaries go, as the
    // game's own files use the same suffix.
    if (!file.commit(is_dump_file_name) || !written) {
        log_error(String("Failed to write %1").arg(path));
        return false;
    }
    return true;
}

}  // namespace

// First ends a pending object header line with a newline, then indents if the output is at the
// start of a line.
void StateDumpWriter::begin_line() {
    if (in_object) {
        text.append("\n", 1);
        in_object = false;
        at_line_start = true;
    }
    if (at_line_start) {
        for (int i = 0; i < indent; ++i) text.append(" ", 1);
        at_line_start = false;
    }
}

void StateDumpWriter::entry(const char* name, const String& value) {
    // Inside an array the name is ignored, and the value is appended after a space on the array's
    // line.
    if (in_array) {
        text.append(" ", 1).append(value);
        return;
    }
    begin_line();
    text.append(name).append(" = ", 3).append(value).append("\n", 1);
    at_line_start = true;
}

void StateDumpWriter::write_int(const char* name, int64_t value) { entry(name, String::from_int(value)); }
void StateDumpWriter::write_uint(const char* name, uint32_t value) { entry(name, String::from_int(value)); }
void StateDumpWriter::write_fixed(const char* name, int32_t value) { entry(name, fixed_text(value)); }

void StateDumpWriter::write_text(const char* name, const char* value, int length) {
    entry(name, value ? String(value, length) : String("null"));
}

// Prints "index(ClassName)", or "null" when the object or its class record is missing.
void StateDumpWriter::write_ref(const char* name, const StateObject* object) {
    const StateClassRecord* record = object && g_world_state ? g_world_state->class_of(object) : nullptr;
    if (!object || !record) {
        entry(name, String("null"));
        return;
    }
    entry(name, String("%1(%2)").arg_int(object->index).arg(record->name));
}

void StateDumpWriter::open_object(const char* class_name, int index) {
    begin_line();
    text.append(String("%1 %2 {").arg(class_name).arg_int(index));
    indent += 2;
    in_object = true;
}

// If nothing was written since open_object, the brace closes the header line, as in "Foo 3 {}".
// Otherwise it is indented at the outer level.
void StateDumpWriter::close_object() {
    indent -= 2;
    if (in_object) {
        in_object = false;
    } else if (at_line_start) {
        for (int i = 0; i < indent; ++i) text.append(" ", 1);
    }
    text.append("}\n", 2);
    at_line_start = true;
}

// Writes "name = count[". Elements then follow as " value", and close_array ends the line, as in
// "xs = 3[ 1 2 3 ]".
void StateDumpWriter::open_array(const char* name, int count) {
    begin_line();
    text.append(String("%1 = %2[").arg(name).arg_int(count));
    in_array = true;
}

void StateDumpWriter::close_array() {
    text.append(" ]\n", 3);
    in_array = false;
    at_line_start = true;
}

std::unique_ptr<StateDumpWriter> WorldStateManager::write_state_dump() {
    // Compacts the object list first, as write_state_buffer does, so both walk the same list.
    compact_objects();
    auto out = std::make_unique<StateDumpWriter>();
    out->write_int("static_count", static_count_);
    out->write_int("count", objects_.count());
    // One line for each run of objects of one class, named by the class and giving the run's
    // length.
    for_each_type_run(objects_, [&](int code, int run) { out->write_int(classes_[code]->name.c_str(), run); });

    for (StateObject* o : objects_) {
        const StateClassRecord& record = *classes_[o->class_code];
        out->open_object(record.name.c_str(), o->index);
        dump_state_members(*out, g_vm, *o, record);
        out->close_object();
    }
    return out;
}

void set_state_dump_clock(StateDumpClock clock) { dump_clock() = std::move(clock); }

String state_dump_time_stamp() {
    std::tm tm{};
    if (dump_clock()) {
        tm = dump_clock()();
    } else {
        const std::time_t now = std::time(nullptr);
        localtime_r(&now, &tm);
    }
    char stamp[64];
    // strftime returns 0 if the text does not fit, and the stamp is then empty.
    if (std::strftime(stamp, sizeof stamp, "%Y%m%d_%H%M%S", &tm) == 0) stamp[0] = 0;
    return String(stamp);
}

String text_dump_file_name(int slot) {
    return String::format("save_debug_%s_%d.txt", state_dump_time_stamp().c_str(), slot);
}

String buffer_dump_file_name(int slot) {
    return String::format("save_%s_%d.bin", state_dump_time_stamp().c_str(), slot);
}

bool write_text_dump_file(const String& text, int slot) {
    return write_dump_file(text_dump_file_name(slot), text.c_str(), text.length());
}

bool write_buffer_dump_file(const ByteBuffer& buffer, int slot) {
    return write_dump_file(buffer_dump_file_name(slot), buffer.data.data(), buffer.length());
}

}  // namespace me
