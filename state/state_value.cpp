// Each member type's value format, one struct per kind of type with its
// write, scan, read and dump side by side, and the dispatch from a
// type code to it that the four paths of state/state_value.h share.
#include "state/state_value.h"

#include <cstdint>

#include "core/binding.h"
#include "core/log.h"
#include "core/math.h"
#include "state/state_buffer.h"
#include "state/state_dump.h"
#include "state/world_state.h"

namespace me {

namespace {

// What every path of one value needs beside the value itself.
struct WriteTo {
    ByteBuffer& buffer;
    StateWriterStrings& strings;
    HSQUIRRELVM v;
};
using ReadFrom = StateValueSource;
struct ScanOf {
    ByteBuffer& buffer;
    int ref_bound;
    int* string_count;
};

// How the dump shows an integer.
enum class IntegerText { SIGNED, UNSIGNED, FIXED };

// An integer type: its bytes in a buffer, how they read back, the range the
// writer holds a value to (named in its message) and the dump's text.
struct IntegerLayout {
    int width;
    bool sign_extended;
    int64_t low, high;
    const char* range_name;
    IntegerText text;
};

constexpr IntegerLayout integer_layout(int type) {
    switch (type) {
        case STATE_UINT8: return {1, false, 0, 255, "UINT8", IntegerText::UNSIGNED};
        case STATE_UINT16: return {2, false, 0, 65535, "UINT16", IntegerText::UNSIGNED};
        case STATE_UINT32: return {4, false, 0, 4294967295LL, "UINT32", IntegerText::UNSIGNED};
        case STATE_SINT8: return {1, true, -128, 127, "SINT8", IntegerText::SIGNED};
        case STATE_SINT16: return {2, true, -32768, 32767, "SINT16", IntegerText::SIGNED};
        case STATE_SINT32: return {4, true, INT32_MIN, INT32_MAX, "SINT32", IntegerText::SIGNED};
        default: return {4, true, INT32_MIN, INT32_MAX, "FIXED", IntegerText::FIXED};
    }
}

// Steps over `width` bytes.
bool skip_bytes(ScanOf& from, int width) {
    if (from.buffer.remaining() < width) return false;
    from.buffer.read_position += width;
    return true;
}

// An integer value: an integer, or a float truncated toward zero.
int64_t integer_of(const HSQOBJECT& o, const StateMemberRecord& member, const StateClassRecord& record) {
    if (o._type == OT_INTEGER) return o._unVal.nInteger;
    if (o._type == OT_FLOAT) return saturate_float_to_int64(o._unVal.fFloat);
    state_misuse(String("Failed to get integer %1 of class %2").arg(member.name).arg(record.name));
}

// Integers (codes 1 to 7).
template <int k_type>
struct IntegerValue {
    static constexpr IntegerLayout k_layout = integer_layout(k_type);
    static constexpr int k_width = k_layout.width;

    static void write(WriteTo& to, const HSQOBJECT& o, const StateMemberRecord& member,
                      const StateClassRecord& record) {
        const int64_t value = integer_of(o, member, record);
        if (value < k_layout.low || value > k_layout.high)
            state_misuse(String("Value %1 of integer %2 of class %3 is out of %4 range")
                             .arg_int(value)
                             .arg(member.name)
                             .arg(record.name)
                             .arg(k_layout.range_name));
        const uint32_t bits = static_cast<uint32_t>(value);
        if constexpr (k_width == 1) to.buffer.write_u8(static_cast<uint8_t>(bits));
        else if constexpr (k_width == 2) to.buffer.write_u16(static_cast<uint16_t>(bits));
        else to.buffer.write_u32(bits);
    }

    static bool scan(ScanOf& from) { return skip_bytes(from, k_width); }

    static bool read(ReadFrom& from, const StateMemberRecord&, const StateClassRecord&) {
        ByteBuffer& buffer = from.buffer;
        int64_t value = 0;
        if constexpr (k_width == 1) {
            const uint8_t bits = buffer.read_u8();
            value = k_layout.sign_extended ? static_cast<int8_t>(bits) : bits;
        } else if constexpr (k_width == 2) {
            const uint16_t bits = buffer.read_u16();
            value = k_layout.sign_extended ? static_cast<int16_t>(bits) : bits;
        } else {
            const uint32_t bits = buffer.read_u32();
            value = k_layout.sign_extended ? static_cast<int32_t>(bits) : static_cast<int64_t>(bits);
        }
        if (buffer.read_failed) {
            log_warning("Stream error while reading integer value");
            return false;
        }
        sq_pushinteger(from.v, static_cast<SQInteger>(value));
        return true;
    }

    static void dump(StateDumpWriter& out, HSQUIRRELVM, const HSQOBJECT& o, const StateMemberRecord& member,
                     const StateClassRecord& record) {
        const int64_t value = integer_of(o, member, record);
        const char* name = member.name.c_str();
        if constexpr (k_layout.text == IntegerText::FIXED) out.write_fixed(name, static_cast<int32_t>(value));
        else if constexpr (k_layout.text == IntegerText::UNSIGNED) out.write_uint(name, static_cast<uint32_t>(value));
        else out.write_int(name, value);
    }
};

// A bool value (an integer is refused).
bool bool_of(const HSQOBJECT& o, const StateMemberRecord& member, const StateClassRecord& record) {
    if (o._type != OT_BOOL)
        state_misuse(String("Failed to get boolean %1 of class %2").arg(member.name).arg(record.name));
    return o._unVal.nInteger != 0;
}

// Bools (code 8): one byte, any non-zero value true.
struct BoolValue {
    static void write(WriteTo& to, const HSQOBJECT& o, const StateMemberRecord& member,
                      const StateClassRecord& record) {
        to.buffer.write_u8(bool_of(o, member, record) ? 1 : 0);
    }

    static bool scan(ScanOf& from) {
        from.buffer.read_u8();
        return !from.buffer.read_failed;
    }

    static bool read(ReadFrom& from, const StateMemberRecord&, const StateClassRecord&) {
        const uint8_t b = from.buffer.read_u8();
        if (from.buffer.read_failed) {
            log_warning("Stream error while reading bool value");
            return false;
        }
        sq_pushbool(from.v, b != 0);
        return true;
    }

    static void dump(StateDumpWriter& out, HSQUIRRELVM, const HSQOBJECT& o, const StateMemberRecord& member,
                     const StateClassRecord& record) {
        out.write_text(member.name.c_str(), bool_of(o, member, record) ? "true" : "false");
    }
};

// Strings (code 9): a varint15 index into the pass's table, and the text
// after the index of a new entry.
struct StringValue {
    static constexpr int k_most_strings = 32767;
    static constexpr int k_longest_text = 32767;

    static void write(WriteTo& to, const HSQOBJECT& o, const StateMemberRecord& member,
                      const StateClassRecord& record) {
        if (o._type == OT_NULL) {
            to.buffer.write_u8(0);
            return;
        }
        // The writer and the dump word this refusal each their own way.
        if (o._type != OT_STRING)
            state_misuse(String("Value of %1 in class %2 is neither string nor null").arg(member.name).arg(record.name));
        auto found = to.strings.index.find(o._unVal.pString);
        if (found != to.strings.index.end()) {
            write_varint15(to.buffer, found->second);
            return;
        }
        if (to.strings.count > k_most_strings) state_misuse("Too many strings in a single state save!");
        const SQChar* text = nullptr;
        sq_getstring(to.v, -1, &text);
        const SQInteger length = sq_getsize(to.v, -1);
        if (length > k_longest_text)
            state_misuse(String("Failed to write string %1 of class %2, invalid value %3")
                             .arg(member.name)
                             .arg(record.name)
                             .arg(text, static_cast<int>(length)));
        const int index = to.strings.count++;
        to.strings.index.emplace(o._unVal.pString, index);
        write_varint15(to.buffer, index);
        write_varint15(to.buffer, static_cast<int>(length));
        to.buffer.write_bytes(text, static_cast<int>(length));
    }

    static bool scan(ScanOf& from) {
        const int index = read_varint15(from.buffer);
        if (index < 0 || index > *from.string_count) return false;
        if (index < *from.string_count) return true;
        const int length = read_varint15(from.buffer);
        if (length < 0 || !skip_bytes(from, length)) return false;
        ++*from.string_count;
        return true;
    }

    static bool read(ReadFrom& from, const StateMemberRecord&, const StateClassRecord&) {
        ByteBuffer& buffer = from.buffer;
        const int index = read_varint15(buffer);
        if (index < 0 || index > from.strings.count()) {
            log_warning("Stream error while reading string index");
            return false;
        }
        if (index < from.strings.count()) {
            from.strings[index].push(from.v);
            return true;
        }
        const int32_t text_start = buffer.read_position;
        const int length = read_varint15(buffer);
        if (length < 0 || buffer.remaining() < length) {
            buffer.read_position = text_start;
            buffer.read_failed = true;
            log_warning("Stream error while reading string data");
            return false;
        }
        sq_pushstring(from.v, reinterpret_cast<const SQChar*>(buffer.data.data() + buffer.read_position), length);
        buffer.read_position += length;
        from.strings.push_back(ScriptObject::from_stack(from.v, -1));
        return true;
    }

    static void dump(StateDumpWriter& out, HSQUIRRELVM v, const HSQOBJECT& o, const StateMemberRecord& member,
                     const StateClassRecord& record) {
        if (o._type == OT_NULL) {
            out.write_text(member.name.c_str(), nullptr);
            return;
        }
        if (o._type != OT_STRING)
            state_misuse(String("Failed to get string %1 of class %2").arg(member.name).arg(record.name));
        const SQChar* s = nullptr;
        sq_getstring(v, -1, &s);
        out.write_text(member.name.c_str(), s, static_cast<int>(sq_getsize(v, -1)));
    }
};

// The object a reference at the stack top names: its index + 1, 0 for null.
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

// References (code 10) and weak references (code 11): 16 bits, the target's
// index + 1, 0 for null. A weak reference is saved, read back and shown
// through its target.
template <int k_type>
struct ReferenceValue {
    static constexpr bool k_weak = k_type == STATE_WEAKREF;

    static void write(WriteTo& to, const HSQOBJECT& o, const StateMemberRecord& member,
                      const StateClassRecord& record) {
        HSQUIRRELVM v = to.v;
        SQObjectType t = o._type;
        // A weak reference held in a member reads back as its target (or
        // null once the target is gone), so the target is what arrives here.
        if (k_weak && t == OT_WEAKREF) {
            if (SQ_FAILED(sq_getweakrefval(v, -1)))
                state_misuse(String("Failed to derefence weakref %1 of class %2").arg(member.name).arg(record.name));
            sq_remove(v, -2);
            t = sq_gettype(v, -1);
        }
        if (t != OT_NULL && t != OT_INSTANCE)
            state_misuse(String("Type of %1 of class %2 is %3, not %4")
                             .arg(member.name)
                             .arg(record.name)
                             .arg(script_type_name(t))
                             .arg(k_weak ? "weakref" : "instance"));
        to.buffer.write_u16(static_cast<uint16_t>(reference_of(v, member, record)));
    }

    static bool scan(ScanOf& from) {
        const int value = from.buffer.read_u16();
        return !from.buffer.read_failed && value <= from.ref_bound;
    }

    static bool read(ReadFrom& from, const StateMemberRecord&, const StateClassRecord&) {
        HSQUIRRELVM v = from.v;
        const int value = from.buffer.read_u16();
        if (from.buffer.read_failed) {
            log_warning("Stream error while reading object index");
            return false;
        }
        if (value > from.objects.count()) {
            log_warning(String("Invalid object index %1 read from buffer while loading reference value, there are "
                               "only %2 objects")
                            .arg_int(value)
                            .arg_int(from.objects.count()));
            return false;
        }
        StateObject* target = value ? from.objects[value - 1] : nullptr;
        if (!target || !target->has_script_instance()) {
            sq_pushnull(v);
            return true;
        }
        sq_pushobject(v, target->script_instance);
        if (k_weak) {
            sq_weakref(v, -1);
            sq_remove(v, -2);
        }
        return true;
    }

    static void dump(StateDumpWriter& out, HSQUIRRELVM v, const HSQOBJECT&, const StateMemberRecord& member,
                     const StateClassRecord& record) {
        const char* name = member.name.c_str();
        SQObjectType t = sq_gettype(v, -1);
        if (t == OT_WEAKREF) {
            if (SQ_SUCCEEDED(sq_getweakrefval(v, -1))) sq_remove(v, -2);
            else sq_pushnull(v);
            t = sq_gettype(v, -1);
        }
        if (t == OT_NULL) {
            out.write_ref(name, nullptr);
            return;
        }
        if (t != OT_INSTANCE)
            state_misuse(String("Type of %1 of class %2 is %3, not instance")
                             .arg(member.name)
                             .arg(record.name)
                             .arg(script_type_name(t)));
        StateObject* target = get_instance<StateObject>(v, -1);
        if (!target || !target->registered())
            state_misuse(String("Can't find object referenced by %1 of class %2").arg(member.name).arg(record.name));
        out.write_ref(name, target);
    }
};

// A code that names no scalar type: nothing is written or shown, and no
// buffer holds one.
struct NoValue {
    static void write(WriteTo&, const HSQOBJECT&, const StateMemberRecord&, const StateClassRecord&) {}
    static bool scan(ScanOf&) { return false; }
    static bool read(ReadFrom&, const StateMemberRecord&, const StateClassRecord&) { return false; }
    static void dump(StateDumpWriter&, HSQUIRRELVM, const HSQOBJECT&, const StateMemberRecord&,
                     const StateClassRecord&) {}
};

// Calls `use` with the value struct of a scalar type code.
template <class Use>
decltype(auto) with_value_type(int type, Use&& use) {
    switch (type) {
        case STATE_UINT8: return use(IntegerValue<STATE_UINT8>());
        case STATE_UINT16: return use(IntegerValue<STATE_UINT16>());
        case STATE_UINT32: return use(IntegerValue<STATE_UINT32>());
        case STATE_SINT8: return use(IntegerValue<STATE_SINT8>());
        case STATE_SINT16: return use(IntegerValue<STATE_SINT16>());
        case STATE_SINT32: return use(IntegerValue<STATE_SINT32>());
        case STATE_FIXED: return use(IntegerValue<STATE_FIXED>());
        case STATE_BOOL: return use(BoolValue());
        case STATE_STRING: return use(StringValue());
        case STATE_REF: return use(ReferenceValue<STATE_REF>());
        case STATE_WEAKREF: return use(ReferenceValue<STATE_WEAKREF>());
        default: return use(NoValue());
    }
}

// The arrays' elements. A scalar member is the common case: its own dispatch
// below stays in the entry functions, and these are called only for arrays.
bool scan_array(ScanOf& from, int type) {
    ByteBuffer& buffer = from.buffer;
    const int count = buffer.read_u16();
    if (buffer.read_failed) return false;
    for (int i = 0; i < count; ++i)
        if (!with_value_type(type, [&](auto format) { return format.scan(from); })) return false;
    return true;
}

bool read_array(ReadFrom& from, int type, const StateMemberRecord& member, const StateClassRecord& record) {
    ByteBuffer& buffer = from.buffer;
    HSQUIRRELVM v = from.v;
    const int count = buffer.read_u16();
    if (buffer.read_failed) {
        log_warning("Stream error while reading array size");
        return false;
    }
    sq_newarray(v, count);
    const SQInteger array = sq_gettop(v);
    for (int i = 0; i < count; ++i) {
        sq_pushinteger(v, i);
        if (!with_value_type(type, [&](auto format) { return format.read(from, member, record); })) {
            log_warning(String("Failed to load element %1 of array %2 of class %3")
                            .arg_int(i)
                            .arg(member.name)
                            .arg(record.name));
            sq_settop(v, array - 1);
            return false;
        }
        if (SQ_FAILED(sq_set(v, array))) {
            log_warning(
                String("Failed to set element %1 of array %2 of class %3").arg_int(i).arg(member.name).arg(record.name));
            sq_settop(v, array - 1);
            return false;
        }
    }
    return true;
}

}  // namespace

void write_state_value(ByteBuffer& buffer, StateWriterStrings& strings, HSQUIRRELVM v, const HSQOBJECT& value,
                       int type, const StateMemberRecord& member, const StateClassRecord& record) {
    WriteTo to{buffer, strings, v};
    with_value_type(type, [&](auto format) { format.write(to, value, member, record); });
}

void dump_state_value(StateDumpWriter& out, HSQUIRRELVM v, const HSQOBJECT& value, int type,
                      const StateMemberRecord& member, const StateClassRecord& record) {
    with_value_type(type, [&](auto format) { format.dump(out, v, value, member, record); });
}

bool scan_state_members(ByteBuffer& buffer, const StateClassRecord& record, int ref_bound, int* string_count) {
    ScanOf from{buffer, ref_bound, string_count};
    for (const StateMemberRecord& member : record.members) {
        if (member.nullable) {
            const int flag = buffer.read_u8();
            if (buffer.read_failed) return false;
            if (flag == 0) continue;
        }
        const int type = member.type;
        const bool readable = is_array_type(type)
                                  ? scan_array(from, element_type_of(type))
                                  : with_value_type(type, [&](auto format) { return format.scan(from); });
        if (!readable) return false;
    }
    return true;
}

bool read_state_value(StateValueSource& from, int type, const StateMemberRecord& member,
                      const StateClassRecord& record) {
    if (is_array_type(type)) return read_array(from, element_type_of(type), member, record);
    return with_value_type(type, [&](auto format) { return format.read(from, member, record); });
}

}  // namespace me
