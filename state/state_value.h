// The world state's buffer format, in one place: the member type table,
// each type's value, the member framing around the values and the varint15.
// The writer, the buffer check (the scan), the readers and the dump all go
// through the functions here; state/state_value.cpp holds the format itself.
// For the state module's own sources.
//
// A state buffer, field by field (all integers big-endian):
//   u16 static count, u16 object count,
//   type section: (u8 run 1..255, u8 class code) pairs covering every object,
//   per object: u8 class code, the script members,
//   u32 CRC-32 of everything before it.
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
#include "core/script_object.h"
#include "state/state_object.h"

namespace me {

class StateDumpWriter;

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
