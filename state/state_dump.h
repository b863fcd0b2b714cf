// Readable dumps of the world state and the files that save_state leaves
// beside a slot: "save_debug_<time>_<slot>.txt" and "save_<time>_<slot>.bin".
#pragma once
#include <cstdint>
#include <ctime>
#include <functional>

#include "core/byte_buffer.h"
#include "core/string.h"

namespace me {

class StateObject;

// Builds the text of one dump, line by line. An object block's opening line
// stays open until its first entry (an empty block closes on the same line);
// array elements are appended to the array's line.
class StateDumpWriter {
public:
    String text;
    bool in_object = false;
    bool in_array = false;
    bool at_line_start = true;
    int32_t indent = 0;

    void begin_line();
    void write_int(const char* name, int64_t value);
    void write_uint(const char* name, uint32_t value);
    void write_fixed(const char* name, int32_t value);
    // A null text is written as "null".
    void write_text(const char* name, const char* text, int length = -1);
    void write_ref(const char* name, const StateObject* object);
    void open_object(const char* class_name, int index);
    void close_object();
    void open_array(const char* name, int count);
    void close_array();

private:
    void entry(const char* name, const String& value);
};

// The local time the dump file names carry; tests inject a fixed one.
using StateDumpClock = std::function<std::tm()>;
void set_state_dump_clock(StateDumpClock clock);  // empty: the system's local time
// "%Y%m%d_%H%M%S" of the dump clock.
String state_dump_time_stamp();
String text_dump_file_name(int slot);    // "save_debug_%s_%d.txt"
String buffer_dump_file_name(int slot);  // "save_%s_%d.bin"
// Write to the save folder; a failure is logged and leaves the save alone.
bool write_text_dump_file(const String& text, int slot);
bool write_buffer_dump_file(const ByteBuffer& buffer, int slot);

}  // namespace me
