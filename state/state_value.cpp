// The world state's buffer format (described in state/state_value.h): the
// framing around the objects, the type table, each member type's value with
// its write, read and dump side by side, the dispatch from a type code to
// it, the member framing of the writers' walk and of the readers' walk, and
// the varint15. Adding a member type touches this file and the type enum of
// state/state_object.h.
#include "state/state_value.h"

#include <zlib.h>

#include <cctype>
#include <cstdint>
#include <cstring>
#include <iterator>

#include "core/binding.h"
#include "core/invariant.h"
#include "core/log.h"
#include "core/math.h"
#include "script/script_host.h"
#include "state/state_buffer.h"
#include "state/state_dump.h"

// The dispatch from a member type to its value switches over the type enum
// without a default: a member type without its case does not build.
#pragma GCC diagnostic error "-Wswitch"

namespace me {

namespace {

// ---------------------------------------------------------------------------
// The type table.

// How the dump shows an integer.
enum class IntegerText { SIGNED, UNSIGNED, FIXED };

// An integer type: its bytes in a buffer, how they read back, the range the
// writer holds a value to and the dump's text.
struct IntegerLayout {
    int width = 0;
    bool sign_extended = false;
    int64_t low = 0, high = 0;
    IntegerText text = IntegerText::SIGNED;
};

// One row per type code: the name that a member declares and that messages
// print, and an integer type's layout.
struct TypeRow {
    const char* name;
    IntegerLayout integer;
};

constexpr TypeRow k_types[] = {
    {"unknown", {}},
    {"uint8", {1, false, 0, 255, IntegerText::UNSIGNED}},
    {"uint16", {2, false, 0, 65535, IntegerText::UNSIGNED}},
    {"uint32", {4, false, 0, 4294967295LL, IntegerText::UNSIGNED}},
    {"sint8", {1, true, -128, 127, IntegerText::SIGNED}},
    {"sint16", {2, true, -32768, 32767, IntegerText::SIGNED}},
    {"sint32", {4, true, INT32_MIN, INT32_MAX, IntegerText::SIGNED}},
    {"fixed", {4, true, INT32_MIN, INT32_MAX, IntegerText::FIXED}},
    {"bool", {}},
    {"string", {}},
    {"ref", {}},
    {"weakref", {}},
    {"uint8[]", {}},
    {"uint16[]", {}},
    {"uint32[]", {}},
    {"sint8[]", {}},
    {"sint16[]", {}},
    {"sint32[]", {}},
    {"fixed[]", {}},
    {"bool[]", {}},
    {"string[]", {}},
    {"ref[]", {}},
    {"weakref[]", {}},
};
static_assert(std::size(k_types) == STATE_LAST_TYPE + 1, "one row per member type code");

// The range an integer type's out-of-range message names: its name in
// capitals ("UINT8").
String range_name(int type) {
    char upper[16] = {};
    const char* name = k_types[type].name;
    for (size_t i = 0; name[i] && i + 1 < sizeof upper; ++i)
        upper[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[i])));
    return String(upper);
}

// ---------------------------------------------------------------------------
// The values. Each struct below is one kind of type:
//   write(to, value, member, record)  the scalar at the VM stack top
//                                     (`value` is that value) into a buffer
//   read(buffer, sink)                one value out of a buffer, handed to
//                                     the sink of the readers' walk (below);
//                                     false where it cannot be read
//   dump(out, v, value, member, record)  the scalar at the stack top as an
//                                     entry of the dump

struct WriteTo {
    ByteBuffer& buffer;
    StateWriterStrings& strings;
    HSQUIRRELVM v;
};

// An integer value: an integer, or a float truncated toward zero.
int64_t integer_of(const HSQOBJECT& o, const StateMemberRecord& member, const StateClassRecord& record) {
    if (o._type == OT_INTEGER) return o._unVal.nInteger;
    if (o._type == OT_FLOAT) return saturate_float_to_int64(o._unVal.fFloat);
    state_misuse(String("Failed to get integer %1 of class %2").arg(member.name).arg(record.name));
}

// Integers (codes 1 to 7).
template <int k_type>
struct IntegerValue {
    static constexpr IntegerLayout k_layout = k_types[k_type].integer;
    static constexpr int k_width = k_layout.width;
    static_assert(k_width == 1 || k_width == 2 || k_width == 4, "an integer type has a layout");

    static void write(WriteTo& to, const HSQOBJECT& o, const StateMemberRecord& member,
                      const StateClassRecord& record) {
        const int64_t value = integer_of(o, member, record);
        if (value < k_layout.low || value > k_layout.high)
            state_misuse(String("Value %1 of integer %2 of class %3 is out of %4 range")
                             .arg_int(value)
                             .arg(member.name)
                             .arg(record.name)
                             .arg(range_name(k_type)));
        const uint32_t bits = static_cast<uint32_t>(value);
        if constexpr (k_width == 1) to.buffer.write_u8(static_cast<uint8_t>(bits));
        else if constexpr (k_width == 2) to.buffer.write_u16(static_cast<uint16_t>(bits));
        else to.buffer.write_u32(bits);
    }

    template <class Sink>
    static bool read(ByteBuffer& buffer, Sink& sink) {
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
            if constexpr (Sink::k_reports) log_warning("Stream error while reading integer value");
            return false;
        }
        sink.integer(value);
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

    template <class Sink>
    static bool read(ByteBuffer& buffer, Sink& sink) {
        const uint8_t b = buffer.read_u8();
        if (buffer.read_failed) {
            if constexpr (Sink::k_reports) log_warning("Stream error while reading bool value");
            return false;
        }
        sink.boolean(b != 0);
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

    template <class Sink>
    static bool read(ByteBuffer& buffer, Sink& sink) {
        const int index = read_varint15(buffer);
        if (index < 0 || index > sink.string_count()) {
            if constexpr (Sink::k_reports) log_warning("Stream error while reading string index");
            return false;
        }
        if (index < sink.string_count()) {
            sink.string(index);
            return true;
        }
        const int32_t text_start = buffer.read_position;
        const int length = read_varint15(buffer);
        if (length < 0 || buffer.remaining() < length) {
            buffer.read_position = text_start;
            buffer.read_failed = true;
            if constexpr (Sink::k_reports) log_warning("Stream error while reading string data");
            return false;
        }
        sink.new_string(buffer.data.data() + buffer.read_position, length);
        buffer.read_position += length;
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

// The state object that the reference at the stack top names, null for
// null; `expected` is the script type the member holds ("instance",
// "weakref"). A weak reference is followed to its target (null once the
// target is gone). Anything else ends the process naming the member.
StateObject* reference_target(HSQUIRRELVM v, const char* expected, const StateMemberRecord& member,
                              const StateClassRecord& record) {
    SQObjectType t = sq_gettype(v, -1);
    if (t == OT_WEAKREF) {
        if (SQ_FAILED(sq_getweakrefval(v, -1)))
            state_misuse(String("Failed to derefence weakref %1 of class %2").arg(member.name).arg(record.name));
        sq_remove(v, -2);
        t = sq_gettype(v, -1);
    }
    if (t == OT_NULL) return nullptr;
    if (t != OT_INSTANCE)
        state_misuse(String("Type of %1 of class %2 is %3, not %4")
                         .arg(member.name)
                         .arg(record.name)
                         .arg(script_type_name(t))
                         .arg(expected));
    StateObject* target = get_instance<StateObject>(v, -1);
    if (!target || !target->registered()) {
        log_warning("Failed to get instance user pointer while parsing object reference");
        state_misuse(String("Can't find object referenced by %1 of class %2").arg(member.name).arg(record.name));
    }
    return target;
}

// References (code 10) and weak references (code 11): 16 bits, the target's
// index + 1, 0 for null. A weak reference is saved, read back and shown
// through its target.
template <int k_type>
struct ReferenceValue {
    static constexpr bool k_weak = k_type == STATE_WEAKREF;

    static void write(WriteTo& to, const HSQOBJECT&, const StateMemberRecord& member,
                      const StateClassRecord& record) {
        const StateObject* target = reference_target(to.v, k_weak ? "weakref" : "instance", member, record);
        to.buffer.write_u16(static_cast<uint16_t>(target ? target->index + 1 : 0));
    }

    template <class Sink>
    static bool read(ByteBuffer& buffer, Sink& sink) {
        const int value = buffer.read_u16();
        if (buffer.read_failed) {
            if constexpr (Sink::k_reports) log_warning("Stream error while reading object index");
            return false;
        }
        if (value > sink.object_count()) {
            if constexpr (Sink::k_reports)
                log_warning(String("Invalid object index %1 read from buffer while loading reference value, there are "
                                   "only %2 objects")
                                .arg_int(value)
                                .arg_int(sink.object_count()));
            return false;
        }
        sink.template reference<k_weak>(value);
        return true;
    }

    static void dump(StateDumpWriter& out, HSQUIRRELVM v, const HSQOBJECT&, const StateMemberRecord& member,
                     const StateClassRecord& record) {
        out.write_ref(member.name.c_str(), reference_target(v, "instance", member, record));
    }
};

// Calls `use` with the value struct of a scalar type code: a member's type,
// or an array member's element type.
template <class Use>
decltype(auto) with_value_type(int type, Use&& use) {
    switch (static_cast<StateType>(type)) {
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
        // Bounds of the enum, not scalar types.
        case STATE_NONE:
        case STATE_LAST_TYPE: break;
    }
    // Registration keeps only codes of the table, and arrays hand on their
    // element type: no other code gets here.
    invariant_broken("with_value_type: not a scalar member type", __FILE__, __LINE__);
}

// ---------------------------------------------------------------------------
// The writers' walk over an object's saved members (the buffer writer and
// the dump), in member order. Each step stops the engine with an error
// naming the member and its class when the script value does not fit. The
// value in question is on the stack top at each call of the visitor:
//   visit.nullable(member, is_null)   first, for a nullable member (a null
//                                     one ends there)
//   visit.scalar(type, value, member, record)  a value, or an item of an
//                                     array (`value` is the stack top)
//   visit.open_array(member, size), visit.close_array()  around the items

void push_member(HSQUIRRELVM v, SQInteger instance, const StateMemberRecord& member,
                 const StateClassRecord& record) {
    if (SQ_FAILED(sq_getbyhandle(v, instance, &member.handle)))
        state_misuse(String("Failed to get member %1 of class %2").arg(member.name).arg(record.name));
}

// The length of the array member on the top of the stack, at most 65535.
int array_size(HSQUIRRELVM v, const StateMemberRecord& member, const StateClassRecord& record) {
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

void push_array_item(HSQUIRRELVM v, SQInteger array, SQInteger i, const StateMemberRecord& member,
                     const StateClassRecord& record) {
    sq_pushinteger(v, i);
    if (SQ_FAILED(sq_get(v, array)))
        state_misuse(
            String("Failed to read array %1 of class %2 at index %3").arg(member.name).arg(record.name).arg_int(i));
}

template <class Visitor>
void walk_members(HSQUIRRELVM v, const StateObject& object, const StateClassRecord& record, Visitor& visit) {
    StackGuard keep(v);
    sq_pushobject(v, object.script_instance);
    const SQInteger instance = sq_gettop(v);
    for (const StateMemberRecord& member : record.members) {
        push_member(v, instance, member, record);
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
            const int size = array_size(v, member, record);
            visit.open_array(member, size);
            const SQInteger array = sq_gettop(v);
            const int element = element_type_of(member.type);
            for (SQInteger i = 0; i < size; ++i) {
                push_array_item(v, array, i, member, record);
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

// The buffer writer's visitor: the framing is a flag byte before a nullable
// member's value and a 16-bit count before an array's elements.
struct MemberWriter {
    WriteTo to;

    void nullable(const StateMemberRecord&, bool is_null) { to.buffer.write_u8(is_null ? 0 : 1); }
    void scalar(int type, const HSQOBJECT& value, const StateMemberRecord& member, const StateClassRecord& record) {
        with_value_type(type, [&](auto format) { format.write(to, value, member, record); });
    }
    void open_array(const StateMemberRecord&, int size) { to.buffer.write_u16(static_cast<uint16_t>(size)); }
    void close_array() {}
};

// The dump's visitor: a null member shows as null, an array on one line.
struct MemberDumper {
    StateDumpWriter& out;
    HSQUIRRELVM v;

    void nullable(const StateMemberRecord& member, bool is_null) {
        if (is_null) out.write_text(member.name.c_str(), nullptr);
    }
    void scalar(int type, const HSQOBJECT& value, const StateMemberRecord& member, const StateClassRecord& record) {
        with_value_type(type, [&](auto format) { format.dump(out, v, value, member, record); });
    }
    void open_array(const StateMemberRecord& member, int size) { out.open_array(member.name.c_str(), size); }
    void close_array() { out.close_array(); }
};

// ---------------------------------------------------------------------------
// The readers' walk over an object's members in a buffer, which the scan and
// the reader share. The sink takes what is read:
//   k_reports                  whether failures are warned about
//   string_count(), object_count()  the bounds of string and object indices
//   integer(v), boolean(b), string(index), new_string(bytes, length),
//   reference<k_weak>(value), null()   one value
//   open_array(count) -> a token, element(i) before each element,
//   store_element(token) -> false where the element cannot be kept,
//   drop_array(token) after a failed element
//   store(member, record)      the member's value is complete

// One scalar value of `type`, handed to the sink.
template <class Sink>
bool read_scalar(ByteBuffer& buffer, int type, Sink& sink) {
    return with_value_type(type, [&](auto format) { return format.read(buffer, sink); });
}

template <class Sink>
bool read_array(ByteBuffer& buffer, int element, Sink& sink, const StateMemberRecord& member,
                const StateClassRecord& record) {
    const int count = buffer.read_u16();
    if (buffer.read_failed) {
        if constexpr (Sink::k_reports) log_warning("Stream error while reading array size");
        return false;
    }
    const auto array = sink.open_array(count);
    for (int i = 0; i < count; ++i) {
        sink.element(i);
        const bool loaded = read_scalar(buffer, element, sink);
        if (!loaded || !sink.store_element(array)) {
            if constexpr (Sink::k_reports)
                log_warning(String("Failed to %1 element %2 of array %3 of class %4")
                                .arg(loaded ? "set" : "load")
                                .arg_int(i)
                                .arg(member.name)
                                .arg(record.name));
            sink.drop_array(array);
            return false;
        }
    }
    return true;
}

template <class Sink>
bool read_members(ByteBuffer& buffer, const StateClassRecord& record, Sink& sink) {
    for (const StateMemberRecord& member : record.members) {
        bool has_value = true;
        if (member.nullable) {
            const uint8_t flag = buffer.read_u8();
            if (buffer.read_failed) {
                if constexpr (Sink::k_reports)
                    log_warning(String("Error while reading the null flag of member %1 of class %2")
                                    .arg(member.name)
                                    .arg(record.name));
                return false;
            }
            has_value = flag != 0;
        }
        const int type = member.type;
        if (!has_value) {
            sink.null();
        } else if (!(is_array_type(type) ? read_array(buffer, element_type_of(type), sink, member, record)
                                         : read_scalar(buffer, type, sink))) {
            if constexpr (Sink::k_reports)
                log_warning(String("Failed to load member %1 of class %2, type %3")
                                .arg(member.name)
                                .arg(record.name)
                                .arg(type_name_of(type)));
            return false;
        }
        sink.store(member, record);
    }
    return true;
}

// The scan's sink: keeps only the string count, and stays silent (the
// caller names the object whose section cannot be read).
struct ScanSink {
    static constexpr bool k_reports = false;
    int ref_bound;
    int& strings;

    int string_count() const { return strings; }
    int object_count() const { return ref_bound; }
    void integer(int64_t) {}
    void boolean(bool) {}
    void string(int) {}
    void new_string(const uint8_t*, int) { ++strings; }
    template <bool k_weak>
    void reference(int) {}
    void null() {}
    int open_array(int) { return 0; }
    void element(int) {}
    bool store_element(int) { return true; }
    void drop_array(int) {}
    void store(const StateMemberRecord&, const StateClassRecord&) {}
};

// The reader's sink: pushes each value on the VM stack and stores it into
// the member of the instance at `instance`.
struct RestoreSink {
    static constexpr bool k_reports = true;
    HSQUIRRELVM v;
    Array<ScriptObject>& strings;
    const Array<StateObject*>& objects;
    SQInteger instance;

    int string_count() const { return strings.count(); }
    int object_count() const { return objects.count(); }
    void integer(int64_t value) { sq_pushinteger(v, static_cast<SQInteger>(value)); }
    void boolean(bool value) { sq_pushbool(v, value); }
    void string(int index) { strings[index].push(v); }
    void new_string(const uint8_t* text, int length) {
        sq_pushstring(v, reinterpret_cast<const SQChar*>(text), length);
        strings.push_back(ScriptObject::from_stack(v, -1));
    }
    template <bool k_weak>
    void reference(int value) {
        StateObject* target = value ? objects[value - 1] : nullptr;
        if (!target || !target->has_script_instance()) {
            sq_pushnull(v);
            return;
        }
        sq_pushobject(v, target->script_instance);
        if (k_weak) {
            sq_weakref(v, -1);
            sq_remove(v, -2);
        }
    }
    void null() { sq_pushnull(v); }
    SQInteger open_array(int count) {
        sq_newarray(v, count);
        return sq_gettop(v);
    }
    void element(int i) { sq_pushinteger(v, i); }
    bool store_element(SQInteger array) { return SQ_SUCCEEDED(sq_set(v, array)); }
    void drop_array(SQInteger array) { sq_settop(v, array - 1); }
    // The store pops the value.
    void store(const StateMemberRecord& member, const StateClassRecord& record) {
        if (SQ_FAILED(sq_setbyhandle(v, instance, &member.handle)))
            state_misuse(String("Failed to set member %1 of class %2").arg(member.name).arg(record.name));
    }
};

}  // namespace

// ---------------------------------------------------------------------------
// The framing around the objects.

void write_state_header(ByteBuffer& buffer, int static_count, int count) {
    buffer.write_u16(static_cast<uint16_t>(static_count));
    buffer.write_u16(static_cast<uint16_t>(count));
}

bool read_state_header(ByteBuffer& buffer, int* static_count, int* count) {
    *static_count = buffer.read_u16();
    *count = buffer.read_u16();
    if (buffer.read_failed) {
        log_warning("Invalid state buffer, error while reading object counts");
        return false;
    }
    return true;
}

bool state_counts_fit(int static_count, int count) {
    if (count >= static_count) return true;
    log_warning(String("Invalid state buffer, total count %1 < static count %2").arg_int(count).arg_int(static_count));
    return false;
}

void write_type_section(ByteBuffer& buffer, const Array<StateObject*>& objects) {
    for_each_type_run(objects, [&](int code, int run) {
        buffer.write_u8(static_cast<uint8_t>(run));
        buffer.write_u8(static_cast<uint8_t>(code));
    });
}

namespace {

constexpr char k_static_types_unreadable[] = "Invalid state buffer, error while reading static object types";
constexpr int k_any_code = 256;

}  // namespace

const TypeSectionPart k_whole_type_section{"type section", k_static_types_unreadable, k_any_code, false};
const TypeSectionPart k_static_type_section{"static type section", k_static_types_unreadable, k_any_code, false};

TypeSectionPart dynamic_type_section(int class_count) {
    return {"type section", "Invalid state buffer, error while reading dynamic object types", class_count, true};
}

void warn_type_runs_left(int left, const TypeSectionPart& part) {
    log_warning(
        String("Invalid state buffer, %1 RLE-compressed types left at the end of the %2").arg_int(left).arg(part.name));
}

namespace {

uint32_t content_crc(const uint8_t* bytes, int length) {
    return static_cast<uint32_t>(crc32(0L, bytes, static_cast<uInt>(length)));
}

}  // namespace

void finish_crc(ByteBuffer& buffer) {
    buffer.crc = content_crc(buffer.data.data(), buffer.length());
    buffer.write_u32(buffer.crc);
    buffer.read_tail = k_trailer_bytes;
}

bool check_crc(ByteBuffer& buffer) {
    const int n = buffer.length();
    if (n < k_trailer_bytes) {
        buffer.read_failed = true;
        return false;
    }
    buffer.crc = content_crc(buffer.data.data(), n - k_trailer_bytes);
    const uint8_t* t = buffer.data.data() + n - k_trailer_bytes;
    const uint32_t stored = (uint32_t(t[0]) << 24) | (uint32_t(t[1]) << 16) | (uint32_t(t[2]) << 8) | t[3];
    buffer.read_position = 0;
    buffer.read_tail = k_trailer_bytes;
    if (stored != buffer.crc) {
        buffer.read_failed = true;
        return false;
    }
    buffer.read_failed = false;
    return true;
}

// ---------------------------------------------------------------------------
// The type table's two directions, the varint15 and the walks' entry points.

int type_code_of(const char* name) {
    if (!name) return STATE_NONE;
    for (int code = 1; code <= STATE_LAST_TYPE; ++code)
        if (std::strcmp(k_types[code].name, name) == 0) return code;
    return STATE_NONE;
}

const char* type_name_of(int code) {
    if (code < 1 || code > STATE_LAST_TYPE) return k_types[0].name;
    return k_types[code].name;
}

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

void write_varint15(ByteBuffer& buffer, int value) {
    if (value < 128) {
        buffer.write_u8(static_cast<uint8_t>(value));
    } else {
        buffer.write_u8(static_cast<uint8_t>(0x80 | ((value >> 8) & 0x7F)));
        buffer.write_u8(static_cast<uint8_t>(value));
    }
}

int read_varint15(ByteBuffer& buffer) {
    if (buffer.read_failed || buffer.remaining() < 1) {
        buffer.read_failed = true;
        return -1;
    }
    const uint8_t first = buffer.data[buffer.read_position];
    if (!(first & 0x80)) {
        ++buffer.read_position;
        return first;
    }
    if (buffer.remaining() < 2) {
        buffer.read_failed = true;
        return -1;
    }
    const int value = ((first & 0x7F) << 8) | buffer.data[buffer.read_position + 1];
    buffer.read_position += 2;
    return value;
}

void write_state_members(ByteBuffer& buffer, StateWriterStrings& strings, HSQUIRRELVM v, const StateObject& object,
                         const StateClassRecord& record) {
    MemberWriter visit{{buffer, strings, v}};
    walk_members(v, object, record, visit);
}

void dump_state_members(StateDumpWriter& out, HSQUIRRELVM v, const StateObject& object,
                        const StateClassRecord& record) {
    MemberDumper visit{out, v};
    walk_members(v, object, record, visit);
}

bool scan_state_members(ByteBuffer& buffer, const StateClassRecord& record, int ref_bound, int* string_count) {
    ScanSink sink{ref_bound, *string_count};
    return read_members(buffer, record, sink);
}

bool read_state_members(StateValueSource& from, const StateObject& object, const StateClassRecord& record) {
    HSQUIRRELVM v = from.v;
    StackGuard keep(v);
    sq_pushobject(v, object.script_instance);
    RestoreSink sink{v, from.strings, from.objects, sq_gettop(v)};
    return read_members(from.buffer, record, sink);
}

}  // namespace me
