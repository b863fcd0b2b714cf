// The world state's value format: what a member value of each type is in a
// state buffer and in a dump. The writer, the buffer check (the scan), the
// readers and the dump all go through the four functions here, and
// state/state_value.cpp holds each type's write, scan, read and dump side
// by side. For the state module's own sources.
//
// In a buffer, big-endian: integers take 1, 2 or 4 bytes by type; a bool
// 1 byte; a string a varint15 index into the pass's string table (0 is
// null), followed by a varint15 length and the bytes where the index is the
// next new entry; a reference 2 bytes, the target's index + 1 (0 is null).
// An array is a 16-bit element count followed by its elements.
#pragma once
#include <squirrel.h>

#include <unordered_map>

#include "core/array.h"
#include "core/byte_buffer.h"
#include "core/script_object.h"
#include "state/state_object.h"

namespace me {

class StateDumpWriter;

// The string table of one write pass, keyed by the VM's string object (the
// VM interns strings, so one text is one object).
struct StateWriterStrings {
    std::unordered_map<const void*, int> index;
    int count = 1;  // entry 0 is null
};

// Writes the scalar at the VM stack top (`value` is that value) as a value
// of `type`. A value that does not fit its type ends the process with an
// error naming the member and its class.
void write_state_value(ByteBuffer& buffer, StateWriterStrings& strings, HSQUIRRELVM v, const HSQOBJECT& value,
                       int type, const StateMemberRecord& member, const StateClassRecord& record);

// Steps over the members of an object of `record`'s class (each nullable
// one's flag byte, then the value) without changing anything: false where
// the buffer cannot hold them. A reference must be at most `ref_bound`;
// `string_count` is the string table's size so far.
bool scan_state_members(ByteBuffer& buffer, const StateClassRecord& record, int ref_bound, int* string_count);

// Where a reader's values come from and go: the buffer, the VM whose stack
// takes them, the pass's string table (new texts are appended) and the
// object table that references resolve through.
struct StateValueSource {
    ByteBuffer& buffer;
    HSQUIRRELVM v;
    Array<ScriptObject>& strings;
    const Array<StateObject*>& objects;
};

// Reads a value of `type` (an array included) and pushes it on the VM stack;
// false after a warning.
bool read_state_value(StateValueSource& from, int type, const StateMemberRecord& member,
                      const StateClassRecord& record);

// Writes the scalar at the VM stack top (`value` is that value) as an entry
// (or array element) of the dump. The values are checked as the writer does,
// with the same messages but for a string's; no range checks: the dump shows
// values as they are.
void dump_state_value(StateDumpWriter& out, HSQUIRRELVM v, const HSQOBJECT& value, int type,
                      const StateMemberRecord& member, const StateClassRecord& record);

}  // namespace me
