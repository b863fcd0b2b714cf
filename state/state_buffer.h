// What the state-buffer writer, the readers and the dump share beyond the
// manager's interface (the format itself is described in world_state.h). For
// the state module's own sources.
#pragma once
#include <squirrel.h>
#include <zlib.h>

#include <cstdint>

#include "core/log.h"
#include "core/string.h"
#include "state/state_object.h"

namespace me {

// A script's misuse of the world state ends the process through the fatal
// path; data that does not fit is only a warning.
[[noreturn]] inline void state_misuse(const String& text) { fatal_error(text.c_str()); }

// The name a script value's type prints under in the writer's messages.
const char* script_type_name(SQObjectType type);
// The steps of walk_state_members; each stops the engine with an error
// naming the member and its class when the script value does not fit.
// Pushes the member's value (the instance is at `instance`).
void push_state_member(HSQUIRRELVM v, SQInteger instance, const StateMemberRecord& member,
                       const StateClassRecord& record);
// The length of the array member on the top of the stack, at most 65535.
int state_array_size(HSQUIRRELVM v, const StateMemberRecord& member, const StateClassRecord& record);
// Pushes item `i` of the array member at `array`.
void push_state_array_item(HSQUIRRELVM v, SQInteger array, SQInteger i, const StateMemberRecord& member,
                           const StateClassRecord& record);

// The writers' walk over an object's saved members (the buffer writer and
// the dump), in member order. The value in question is on the stack top at
// each call of the visitor:
//   visit.nullable(member, is_null)   first, for a nullable member (a null
//                                     one ends there)
//   visit.scalar(type, value, member, record)  a value, or an item of an
//                                     array (`value` is the stack top)
//   visit.open_array(member, size), visit.close_array()  around the items
template <class Visitor>
void walk_state_members(HSQUIRRELVM v, const StateObject& object, const StateClassRecord& record,
                        Visitor& visit) {
    StackGuard keep(v);
    sq_pushobject(v, object.script_instance);
    const SQInteger instance = sq_gettop(v);
    for (const StateMemberRecord& member : record.members) {
        push_state_member(v, instance, member, record);
        HSQOBJECT value;
        sq_getstackobj(v, -1, &value);
        if (member.nullable) {
            const bool is_null = value._type == OT_NULL;
            visit.nullable(member, is_null);
            if (is_null) {
                sq_settop(v, instance);
                continue;
            }
        }
        if (!is_array_type(member.type)) {
            visit.scalar(member.type, value, member, record);
        } else {
            const int size = state_array_size(v, member, record);
            visit.open_array(member, size);
            const SQInteger array = sq_gettop(v);
            const int element = element_type_of(member.type);
            for (SQInteger i = 0; i < size; ++i) {
                push_state_array_item(v, array, i, member, record);
                HSQOBJECT item;
                sq_getstackobj(v, -1, &item);
                visit.scalar(element, item, member, record);
                sq_settop(v, array);
            }
            visit.close_array();
        }
        sq_settop(v, instance);
    }
}

// The CRC-32 that ends a buffer, over the content before it.
inline uint32_t state_buffer_crc(const uint8_t* bytes, int length) {
    return static_cast<uint32_t>(crc32(0L, bytes, static_cast<uInt>(length)));
}

}  // namespace me
