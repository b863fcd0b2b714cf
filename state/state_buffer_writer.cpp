// The state-buffer writer: the header, the type runs and every object's
// native part and saved members, closed by the CRC-32. A script value that
// does not fit its declared type stops the engine with an error naming the
// member and its class (the values themselves: state/state_value.cpp).
#include "state/world_state.h"

#include "core/log.h"
#include "core/binding.h"
#include "script/script_host.h"
#include "state/state_buffer.h"
#include "state/state_value.h"

namespace me {

const char* script_type_name(SQObjectType t) {
    // The writer's messages speak of functions as scripts do and keep the
    // compiler's inner types unnamed; every other type goes by the VM's name.
    switch (t) {
        case OT_CLOSURE: return "function";
        case OT_NATIVECLOSURE: return "native function";
        case OT_FUNCPROTO: case OT_OUTER: return "unknown";
        default: return vm_type_name(t);
    }
}

void push_state_member(HSQUIRRELVM v, SQInteger instance, const StateMemberRecord& member,
                       const StateClassRecord& record) {
    if (SQ_FAILED(sq_getbyhandle(v, instance, &member.handle)))
        state_misuse(String("Failed to get member %1 of class %2").arg(member.name).arg(record.name));
}

int state_array_size(HSQUIRRELVM v, const StateMemberRecord& member, const StateClassRecord& record) {
    const SQObjectType t = sq_gettype(v, -1);
    if (t != OT_ARRAY)
        state_misuse(String("Tried to save member %1 of class %2 as an array, but its type is %3")
                 .arg(member.name)
                 .arg(record.name)
                 .arg(script_type_name(t)));
    const SQInteger size = sq_getsize(v, -1);
    if (size > 65535)
        state_misuse(String("Invalid size %1 of array %2 of class %3").arg_int(size).arg(member.name).arg(record.name));
    return static_cast<int>(size);
}

void push_state_array_item(HSQUIRRELVM v, SQInteger array, SQInteger i, const StateMemberRecord& member,
                           const StateClassRecord& record) {
    sq_pushinteger(v, i);
    if (SQ_FAILED(sq_get(v, array)))
        state_misuse(
            String("Failed to read array %1 of class %2 at index %3").arg(member.name).arg(record.name).arg_int(i));
}

void write_varint15(ByteBuffer& buffer, int value) {
    if (value < 128) {
        buffer.write_u8(static_cast<uint8_t>(value));
    } else {
        buffer.write_u8(static_cast<uint8_t>(0x80 | ((value >> 8) & 0x7F)));
        buffer.write_u8(static_cast<uint8_t>(value));
    }
}

void finish_crc(ByteBuffer& buffer) {
    buffer.crc = state_buffer_crc(buffer.data.data(), buffer.length());
    buffer.write_u32(buffer.crc);
    buffer.read_tail = 4;
}

namespace {

// The buffer writer's visitor of walk_state_members.
struct MemberWriter {
    ByteBuffer& buffer;
    StateWriterStrings& strings;
    HSQUIRRELVM v;

    void nullable(const StateMemberRecord&, bool is_null) { buffer.write_u8(is_null ? 0 : 1); }
    void scalar(int type, const HSQOBJECT& value, const StateMemberRecord& member, const StateClassRecord& record) {
        write_state_value(buffer, strings, v, value, type, member, record);
    }
    void open_array(const StateMemberRecord&, int size) { buffer.write_u16(static_cast<uint16_t>(size)); }
    void close_array() {}
};

}  // namespace

std::unique_ptr<ByteBuffer> WorldStateManager::write_state_buffer() {
    compact_objects();
    auto buffer = std::make_unique<ByteBuffer>();
    // Worlds change little between saves: start at the last size.
    buffer->data.reserve(last_buffer_length_ + 64);
    StateWriterStrings strings;
    MemberWriter members{*buffer, strings, g_vm};
    buffer->write_u16(static_cast<uint16_t>(static_count));
    buffer->write_u16(static_cast<uint16_t>(objects.count()));
    for_each_class_run([&](int code, int run) {
        buffer->write_u8(static_cast<uint8_t>(run));
        buffer->write_u8(static_cast<uint8_t>(code));
    });
    for (int i = 0; i < objects.count(); ++i) {
        StateObject* o = objects[i];
        const StateClassRecord& record = *classes[o->class_code];
        buffer->write_u8(o->class_code);
        o->write_state(*buffer);
        walk_state_members(g_vm, *o, record, members);
    }
    finish_crc(*buffer);
    last_buffer_length_ = buffer->length();
    return buffer;
}

}  // namespace me
