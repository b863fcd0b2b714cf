// The world state's buffer format, in one place: the framing around the
// objects (header, type section, class codes, CRC trailer), the member type
// table, each type's value, the member framing around the values and the
// varint15. The writer, the buffer check (the scan), the readers, the dump,
// the state transfer and the replays all go through the functions here;
// state/state_value.cpp holds the format itself. For the state module's own
// sources.
//
// A state buffer, field by field (all integers big-endian):
//   u16 static count, u16 object count,
//   type section: (u8 run 1..255, u8 class code) pairs covering every object
//     in table order; a run ends at a change of class or at 255 objects,
//   per object: u8 class code, the script members,
//   u32 CRC-32 of everything before it (the trailer).
// A buffer is finished once it holds its trailer, which reads never reach.
// The script members come in the class's member order. A nullable member
// starts with a flag byte (0 null, and nothing follows; 1 a value follows);
// an array member is a u16 element count followed by the elements, which
// carry no flag bytes. The values by type:
//   uint8, sint8          1 byte
//   uint16, sint16        2 bytes
//   uint32, sint32, fixed 4 bytes
//   bool                  1 byte, 0 or 1
//   string                a varint15 index into the buffer's string table
//                         (0 is null); the next new index is followed by the
//                         text, a varint15 length and the bytes
//   ref, weakref          2 bytes, the target's index + 1 (0 is null)
// A varint15 holds 0..127 in one byte and up to 32767 in two, the first with
// its top bit set.
#pragma once
#include <squirrel.h>

#include <unordered_map>

#include "core/array.h"
#include "core/byte_buffer.h"
#include "core/log.h"
#include "core/script_object.h"
#include "state/state_object.h"

namespace me {

class StateDumpWriter;

// ---------------------------------------------------------------------------
// The framing around the objects.

// The header: the static count and the object count.
void write_state_header(ByteBuffer& buffer, int static_count, int count);
// False (after a warning) when the counts cannot be read.
bool read_state_header(ByteBuffer& buffer, int* static_count, int* count);
// False (after a warning) when the object count is below the static count.
bool state_counts_fit(int static_count, int count);

// The type section. Calls `emit(code, run)` for each run of neighbouring
// objects of one class, in table order (the dump lists the same runs).
constexpr int k_longest_type_run = 255;
template <class Emit>
void for_each_type_run(const Array<StateObject*>& objects, Emit emit) {
    int run = 0, code = -1;
    for (const StateObject* o : objects) {
        if (o->class_code == code && run < k_longest_type_run) {
            ++run;
            continue;
        }
        if (run) emit(code, run);
        code = o->class_code;
        run = 1;
    }
    if (run) emit(code, run);
}
void write_type_section(ByteBuffer& buffer, const Array<StateObject*>& objects);

// How a reader takes its part of the type section.
struct TypeSectionPart {
    // What the warning about a run left over at its end calls the part.
    const char* name;
    // The warning for a pair that cannot be read, a run of 0 or a code from
    // `code_bound` up.
    const char* read_error;
    int code_bound;
    // Each run is taken whole, so one that reaches past the part is refused
    // as soon as it is read; otherwise the objects of the part are checked
    // first and what is left of the last run is refused after them.
    bool whole_runs;
};
// The parts that the readers take: the whole section, checked against the
// world object alone; the static objects' runs, checked against the world's;
// the dynamic objects' runs, each of which makes that many objects of its
// class, so their codes must name registered classes.
extern const TypeSectionPart k_whole_type_section;
extern const TypeSectionPart k_static_type_section;
TypeSectionPart dynamic_type_section(int class_count);
void warn_type_runs_left(int left, const TypeSectionPart& part);

// Reads the class codes of objects `first` to `count` - 1 from the type
// section and hands each to `check(index, code)`, which warns itself when it
// refuses one. False (after a warning) when the part cannot be read, `check`
// refuses a code, or the last run reaches past the part.
template <class Check>
bool read_type_section(ByteBuffer& buffer, int first, int count, const TypeSectionPart& part, Check check) {
    int run = 0, code = 0;
    for (int i = first; i < count; ++i) {
        if (run == 0) {
            run = buffer.read_u8();
            code = buffer.read_u8();
            if (buffer.read_failed || run == 0 || code >= part.code_bound) {
                log_warning(part.read_error);
                return false;
            }
            if (part.whole_runs && run > count - i) {
                warn_type_runs_left(run - (count - i), part);
                return false;
            }
        }
        if (!check(i, code)) return false;
        --run;
    }
    if (run != 0) {
        warn_type_runs_left(run, part);
        return false;
    }
    return true;
}

// The class code that opens each object's section.
inline void write_class_code(ByteBuffer& buffer, uint8_t code) { buffer.write_u8(code); }
inline uint8_t read_class_code(ByteBuffer& buffer) { return buffer.read_u8(); }

// The trailer: the CRC-32 (zlib's, initial value 0) of the bytes before it.
constexpr int k_trailer_bytes = 4;
// Appends the CRC-32 of the content and reserves it from reading: the buffer
// is finished.
void finish_crc(ByteBuffer& buffer);
// Checks the trailing CRC-32 of a buffer that came from outside. A buffer of
// at least 4 bytes is rewound and its trailer reserved, whether or not the
// CRC matches; false, with the failure flag set, on a mismatch or for fewer
// than 4 bytes.
bool check_crc(ByteBuffer& buffer);
// The buffer holds its trailer (finish_crc or check_crc ran): only such a
// buffer is loaded, rolled back to, sent or reported.
inline bool is_finished(const ByteBuffer& buffer) { return buffer.read_tail == k_trailer_bytes; }

// ---------------------------------------------------------------------------
// The values.

// The variable-length count of state buffers and replays.
void write_varint15(ByteBuffer& buffer, int value);
// -1 (with the failure flag set and the position kept) on a stream failure.
int read_varint15(ByteBuffer& buffer);

// The string table of one write pass, keyed by the VM's string object (the
// VM interns strings, so one text is one object).
struct StateWriterStrings {
    std::unordered_map<const void*, int> index;
    int count = 1;  // entry 0 is null
};

// Writes the saved members of `object`, of `record`'s class. A script value
// that does not fit its member's type ends the process with an error naming
// the member and its class.
void write_state_members(ByteBuffer& buffer, StateWriterStrings& strings, HSQUIRRELVM v, const StateObject& object,
                         const StateClassRecord& record);

// The same members as entries of the dump. The values are checked as the
// writer does, with the same messages but for a string's; no range checks:
// the dump shows values as they are.
void dump_state_members(StateDumpWriter& out, HSQUIRRELVM v, const StateObject& object,
                        const StateClassRecord& record);

// Steps over the members of an object of `record`'s class without changing
// anything: false where the buffer cannot hold them. A reference must be at
// most `ref_bound`; `string_count` is the string table's size so far.
bool scan_state_members(ByteBuffer& buffer, const StateClassRecord& record, int ref_bound, int* string_count);

// Where a reader's values come from and go: the buffer, the VM that stores
// them, the pass's string table (new texts are appended) and the object
// table that references resolve through.
struct StateValueSource {
    ByteBuffer& buffer;
    HSQUIRRELVM v;
    Array<ScriptObject>& strings;
    const Array<StateObject*>& objects;
};

// Reads the members of `object`, of `record`'s class, into its script
// instance; false after a warning, and the members after the one that
// failed are left as they were.
bool read_state_members(StateValueSource& from, const StateObject& object, const StateClassRecord& record);

}  // namespace me
