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

// The bytes an integer member of `type` takes in a buffer.
inline int state_int_width(int type) {
    switch (type) {
        case STATE_UINT8: case STATE_SINT8: return 1;
        case STATE_UINT16: case STATE_SINT16: return 2;
        default: return 4;
    }
}

// The name a script value's type prints under in the writer's messages.
const char* script_type_name(SQObjectType type);
// The writers' steps over an object's saved members (the buffer writer and
// the dump); each stops the engine with an error naming the member and its
// class when the script value does not fit. Pushes the member's value (the
// instance is at `instance`).
void push_state_member(HSQUIRRELVM v, SQInteger instance, const StateMemberRecord& member,
                       const StateClassRecord& record);
// The length of the array member on the top of the stack, at most 65535.
int state_array_size(HSQUIRRELVM v, const StateMemberRecord& member, const StateClassRecord& record);
// Pushes item `i` of the array member at `array`.
void push_state_array_item(HSQUIRRELVM v, SQInteger array, SQInteger i, const StateMemberRecord& member,
                           const StateClassRecord& record);

// The CRC-32 that ends a buffer, over the content before it.
inline uint32_t state_buffer_crc(const uint8_t* bytes, int length) {
    return static_cast<uint32_t>(crc32(0L, bytes, static_cast<uInt>(length)));
}

}  // namespace me
