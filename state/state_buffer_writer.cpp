// The state-buffer writer: the header, the type runs and every object's
// native part and saved members, closed by the CRC-32. A script value that
// does not fit its declared type stops the engine with an error naming the
// member and its class.
#include "state/world_state.h"

#include <unordered_map>

#include "core/log.h"
#include "core/math.h"
#include "core/binding.h"
#include "script/script_host.h"
#include "state/state_buffer.h"

namespace me {

namespace {

struct IntRange {
    int64_t low, high;
    const char* name;
};

IntRange int_range(int type) {
    switch (type) {
        case STATE_UINT8: return {0, 255, "UINT8"};
        case STATE_UINT16: return {0, 65535, "UINT16"};
        case STATE_UINT32: return {0, 4294967295LL, "UINT32"};
        case STATE_SINT8: return {-128, 127, "SINT8"};
        case STATE_SINT16: return {-32768, 32767, "SINT16"};
        case STATE_SINT32: return {INT32_MIN, INT32_MAX, "SINT32"};
        default: return {INT32_MIN, INT32_MAX, "FIXED"};
    }
}

// The string table of one write pass, keyed by the VM's string object (the
// VM interns strings, so one text is one object).
struct WriterStrings {
    std::unordered_map<const void*, int> index;
    int count = 1;  // entry 0 is null
};

}  // namespace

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

// Resolves the value at the stack top to an object reference (index + 1, 0 for null).
int reference_of(HSQUIRRELVM v, const StateMemberRecord& member, const StateClassRecord& record) {
    const SQObjectType t = sq_gettype(v, -1);
    if (t == OT_NULL) return 0;
    StateObject* target = nullptr;
    if (t != OT_INSTANCE) {
        log_warning("Squirrel object is not an instance while parsing object reference");
    } else if (!(target = get_instance<StateObject>(v, -1)) || !target->registered()) {
        target = nullptr;
        log_warning("Failed to get instance user pointer while parsing object reference");
    }
    if (!target)
        state_misuse(String("Can't find object referenced by %1 of class %2").arg(member.name).arg(record.name));
    return target->index + 1;
}

// Writes the scalar at the stack top; `o` is that value.
void write_scalar(ByteBuffer& buffer, WriterStrings& strings, HSQUIRRELVM v, const HSQOBJECT& o, int type,
                  const StateMemberRecord& member, const StateClassRecord& record) {
    if (is_integer_type(type)) {
        int64_t value = 0;
        if (o._type == OT_INTEGER) value = o._unVal.nInteger;
        else if (o._type == OT_FLOAT) value = saturate_float_to_int64(o._unVal.fFloat);
        else state_misuse(String("Failed to get integer %1 of class %2").arg(member.name).arg(record.name));
        const IntRange range = int_range(type);
        if (value < range.low || value > range.high)
            state_misuse(String("Value %1 of integer %2 of class %3 is out of %4 range")
                     .arg_int(value)
                     .arg(member.name)
                     .arg(record.name)
                     .arg(range.name));
        const uint32_t bits = static_cast<uint32_t>(value);
        switch (state_int_width(type)) {
            case 1: buffer.write_u8(static_cast<uint8_t>(bits)); break;
            case 2: buffer.write_u16(static_cast<uint16_t>(bits)); break;
            default: buffer.write_u32(bits); break;
        }
        return;
    }
    switch (type) {
        case STATE_BOOL: {
            if (o._type != OT_BOOL)
                state_misuse(String("Failed to get boolean %1 of class %2").arg(member.name).arg(record.name));
            buffer.write_u8(o._unVal.nInteger ? 1 : 0);
            return;
        }
        case STATE_STRING: {
            const SQObjectType t = o._type;
            if (t == OT_NULL) {
                buffer.write_u8(0);
                return;
            }
            if (t != OT_STRING)
                state_misuse(
                    String("Value of %1 in class %2 is neither string nor null").arg(member.name).arg(record.name));
            auto found = strings.index.find(o._unVal.pString);
            if (found != strings.index.end()) {
                write_varint15(buffer, found->second);
                return;
            }
            if (strings.count > 32767) state_misuse("Too many strings in a single state save!");
            const SQChar* text = nullptr;
            sq_getstring(v, -1, &text);
            const SQInteger length = sq_getsize(v, -1);
            if (length > 32767)
                state_misuse(String("Failed to write string %1 of class %2, invalid value %3")
                         .arg(member.name)
                         .arg(record.name)
                         .arg(text, static_cast<int>(length)));
            const int index = strings.count++;
            strings.index.emplace(o._unVal.pString, index);
            write_varint15(buffer, index);
            write_varint15(buffer, static_cast<int>(length));
            buffer.write_bytes(text, static_cast<int>(length));
            return;
        }
        case STATE_REF:
        case STATE_WEAKREF: {
            SQObjectType t = o._type;
            // A weak reference held in a member reads back as its target (or
            // null once the target is gone), so the target is what arrives here.
            if (type == STATE_WEAKREF && t == OT_WEAKREF) {
                if (SQ_FAILED(sq_getweakrefval(v, -1)))
                    state_misuse(
                        String("Failed to derefence weakref %1 of class %2").arg(member.name).arg(record.name));
                sq_remove(v, -2);
                t = sq_gettype(v, -1);
            }
            if (t != OT_NULL && t != OT_INSTANCE)
                state_misuse(String("Type of %1 of class %2 is %3, not %4")
                         .arg(member.name)
                         .arg(record.name)
                         .arg(script_type_name(t))
                         .arg(type == STATE_REF ? "instance" : "weakref"));
            buffer.write_u16(static_cast<uint16_t>(reference_of(v, member, record)));
            return;
        }
        default: break;
    }
}

// The buffer writer's visitor of walk_state_members.
struct MemberWriter {
    ByteBuffer& buffer;
    WriterStrings& strings;
    HSQUIRRELVM v;

    void nullable(const StateMemberRecord&, bool is_null) { buffer.write_u8(is_null ? 0 : 1); }
    void scalar(int type, const HSQOBJECT& value, const StateMemberRecord& member, const StateClassRecord& record) {
        write_scalar(buffer, strings, v, value, type, member, record);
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
    WriterStrings strings;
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
