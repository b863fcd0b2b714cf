#include "state/world_state.h"

#include <zlib.h>

#include <cmath>
#include <unordered_map>

#include "core/log.h"
#include "core/math.h"
#include "core/script_readers.h"
#include "core/text.h"
#include "core/binding.h"
#include "script/script_host.h"
#include "state/state_dump.h"

namespace me {

WorldStateManager* g_world_state = nullptr;

namespace {

[[noreturn]] void fail(const String& text) { fatal_error(text.c_str()); }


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

int int_width(int type) {
    switch (type) {
        case STATE_UINT8: case STATE_SINT8: return 1;
        case STATE_UINT16: case STATE_SINT16: return 2;
        default: return 4;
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
    switch (t) {
        case OT_NULL: return "null";
        case OT_INTEGER: return "integer";
        case OT_FLOAT: return "float";
        case OT_BOOL: return "bool";
        case OT_STRING: return "string";
        case OT_TABLE: return "table";
        case OT_ARRAY: return "array";
        case OT_USERDATA: return "userdata";
        case OT_CLOSURE: return "function";
        case OT_NATIVECLOSURE: return "native function";
        case OT_GENERATOR: return "generator";
        case OT_USERPOINTER: return "userpointer";
        case OT_THREAD: return "thread";
        case OT_CLASS: return "class";
        case OT_INSTANCE: return "instance";
        case OT_WEAKREF: return "weakref";
        default: return "unknown";
    }
}

void push_state_member(HSQUIRRELVM v, SQInteger instance, const StateMemberRecord& member,
                       const StateClassRecord& record) {
    if (SQ_FAILED(sq_getbyhandle(v, instance, &member.handle)))
        fail(String("Failed to get member %1 of class %2").arg(member.name).arg(record.name));
}

int state_array_size(HSQUIRRELVM v, const StateMemberRecord& member, const StateClassRecord& record) {
    const SQObjectType t = sq_gettype(v, -1);
    if (t != OT_ARRAY)
        fail(String("Tried to save member %1 of class %2 as an array, but its type is %3")
                 .arg(member.name)
                 .arg(record.name)
                 .arg(script_type_name(t)));
    const SQInteger size = sq_getsize(v, -1);
    if (size > 65535)
        fail(String("Invalid size %1 of array %2 of class %3").arg_int(size).arg(member.name).arg(record.name));
    return static_cast<int>(size);
}

void push_state_array_item(HSQUIRRELVM v, SQInteger array, SQInteger i, const StateMemberRecord& member,
                           const StateClassRecord& record) {
    sq_pushinteger(v, i);
    if (SQ_FAILED(sq_get(v, array)))
        fail(String("Failed to read array %1 of class %2 at index %3").arg(member.name).arg(record.name).arg_int(i));
}

// ---------------------------------------------------------------------------
// Buffer primitives.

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

static uint32_t crc_of(const uint8_t* bytes, int length) {
    return static_cast<uint32_t>(crc32(0L, bytes, static_cast<uInt>(length)));
}

void finish_crc(ByteBuffer& buffer) {
    buffer.crc = crc_of(buffer.data.data(), buffer.length());
    buffer.write_u32(buffer.crc);
    buffer.read_tail = 4;
}

bool check_crc(ByteBuffer& buffer) {
    const int n = buffer.length();
    if (n < 4) {
        buffer.read_failed = true;
        return false;
    }
    buffer.crc = crc_of(buffer.data.data(), n - 4);
    const uint8_t* t = buffer.data.data() + n - 4;
    const uint32_t stored = (uint32_t(t[0]) << 24) | (uint32_t(t[1]) << 16) | (uint32_t(t[2]) << 8) | t[3];
    buffer.read_position = 0;
    buffer.read_tail = 4;
    if (stored != buffer.crc) {
        buffer.read_failed = true;
        return false;
    }
    buffer.read_failed = false;
    return true;
}

// ---------------------------------------------------------------------------
// Manager basics.

WorldStateManager::WorldStateManager() = default;

WorldStateManager::~WorldStateManager() {
    for (StateClassRecord* r : classes) delete r;
}

const char* WorldStateManager::state_name(int32_t s) {
    static const char* const names[] = {"menu",          "creating_map",    "game",
                                        "rollback_destroy", "rollback_create", "rollback_load",
                                        "rollback_finalize", "destroying_map"};
    if (s < 0 || s > WORLD_DESTROYING_MAP) return "unknown_state";
    return names[s];
}

StateClassRecord* WorldStateManager::find_class(const String& name) const {
    for (StateClassRecord* r : classes)
        if (r->name == name) return r;
    return nullptr;
}

const StateClassRecord* WorldStateManager::class_of(const StateObject* object) const {
    if (!object || object->class_code >= classes.count()) return nullptr;
    return classes[object->class_code];
}

int WorldStateManager::live_object_count() const {
    int n = 0;
    for (StateObject* o : objects) n += o != nullptr;
    return n;
}

void WorldStateManager::register_state_class(const char* name_text) {
    const String name(name_text ? name_text : "");
    if (classes.count() >= MAX_CLASSES) fail("Too many serializable classes registered.");
    if (find_class(name)) fail(String("Class %1 registered multiple times.").arg(name));

    auto record = std::make_unique<StateClassRecord>();
    record->name = name;
    record->code = static_cast<uint8_t>(classes.count());
    const ScriptObject cls = get_class_slot(root_table(), name.c_str());
    if (cls.is_class()) {
        record->script_class = cls;
        record->class_identity = cls.handle()._unVal.pClass;
        const ScriptObject attributes = get_member_attributes(cls, nullptr);
        if (attributes.is_table()) {
            record->static_class = get_bool_slot(attributes, "static_class", false);
            record->world_seed = get_bool_slot(attributes, "world_seed", false);
            if (const char* f = get_string_slot(attributes, "fn_destroy_dynamic_objects"))
                record->fn_destroy_dynamic_objects = f;
            if (const char* f = get_string_slot(attributes, "fn_post_rollback")) record->fn_post_rollback = f;
            if (record->world_seed) record->static_class = true;
        }
        // The members, in the VM's iteration order over the class.
        const Array<String> keys = get_class_keys(cls);
        for (const String& key : keys) {
            const ScriptObject attrs = get_member_attributes(cls, key.c_str());
            if (!attrs.is_table()) continue;
            const char* type_text = get_string_slot(attrs, "type");
            if (!type_text) continue;
            const int code = type_code_of(type_text);
            if (code == STATE_NONE) fail(String("Unknown type '%1' of %2").arg(type_text).arg(key));
            StateMemberRecord member;
            member.name = key;
            if (!get_member_handle(cls, key.c_str(), &member.handle)) continue;
            member.type = static_cast<uint8_t>(code);
            member.nullable = get_bool_slot(attrs, "nullable", false);
            record->members.push_back(member);
        }
    }
    if (!record->class_identity) fail(String("Failed to register class %1 as serializable state class type.").arg(name));
    classes.push_back(record.release());
}

const StateClassRecord* WorldStateManager::find_class_of_instance(const HSQOBJECT& instance) const {
    StackGuard keep(g_vm);
    sq_pushobject(g_vm, instance);
    if (SQ_FAILED(sq_getclass(g_vm, -1))) return nullptr;
    HSQOBJECT cls;
    sq_getstackobj(g_vm, -1, &cls);
    for (StateClassRecord* r : classes)
        if (r->class_identity == cls._unVal.pClass) return r;
    return nullptr;
}

void WorldStateManager::register_object(StateObject* object) {
    const StateClassRecord* record = find_class_of_instance(object->script_instance);
    if (!record) {
        String class_name("unknown");
        {
            StackGuard keep(g_vm);
            sq_pushobject(g_vm, object->script_instance);
            if (SQ_SUCCEEDED(sq_getclass(g_vm, -1))) {
                const ScriptObject cls = ScriptObject::from_stack(g_vm, -1);
                if (const char* n = find_table_key(root_table(), cls)) class_name = n;
            }
        }
        fail(String("Tried to create state object of unregistered type %1.").arg(class_name));
    }
    switch (state) {
        case WORLD_CREATING_MAP:
            if (!record->static_class)
                fail(String("Tried to create state object of dynamic type %1 while creating the map.").arg(record->name));
            break;
        case WORLD_GAME:
        case WORLD_ROLLBACK_CREATE:
            if (record->static_class)
                fail(String("Tried to create state object of static type %1 during gameplay.").arg(record->name));
            break;
        default:
            fail(String("Tried to create state object in state %1").arg(state_name(state)));
    }
    if (record->world_seed) {
        if (objects.count() != 0)
            fail(String("Tried to create multiple world seeds (object with index %1 of type %2.")
                     .arg_int(objects.count())
                     .arg(record->name));
    } else if (objects.count() == 0) {
        fail(String("Tried to create instance of %1 as the first object, but the class is not a world seed.")
                 .arg(record->name));
    }
    if (objects.count() >= MAX_OBJECTS) fail("Too many objects registed");
    object->class_code = record->code;
    object->index = static_cast<uint16_t>(objects.count());
    objects.push_back(object);
}

void WorldStateManager::unregister_object(StateObject* object) {
    if (object->class_code >= classes.count())
        fail(String("Tried to destroy state object of unsupported type %1").arg_int(object->class_code));
    const StateClassRecord* record = classes[object->class_code];
    // A rollback's release of its temporary references may end any object;
    // the rollback then reports the loss itself.
    if (state != WORLD_DESTROYING_MAP && state != WORLD_ROLLBACK_FINALIZE) {
        if (!record->static_class) {
            if (state != WORLD_GAME && state != WORLD_ROLLBACK_DESTROY)
                fail(String("Tried to destroy state object of dynamic type %1 in invalid state %2")
                         .arg(record->name)
                         .arg(state_name(state)));
        } else {
            if (state != WORLD_CREATING_MAP)
                fail(String("Tried to destroy state object of static type %1 in invalid state %2")
                         .arg(record->name)
                         .arg(state_name(state)));
            if (!first_destroyed_static_class) first_destroyed_static_class = record;
        }
    }
    if (object->index >= objects.count())
        fail(String("Tried to destroy unregistered state object ; object id = %1, number of registered objects = %2")
                 .arg_int(object->index)
                 .arg_int(objects.count()));
    if (objects[object->index] != object)
        fail(String("Tried to destroy state object with invalid object id %1, different object registered at that index")
                 .arg_int(object->index));
    objects[object->index] = nullptr;
    object->index = StateObject::NO_INDEX;
    has_holes = true;
}

StateObject* WorldStateManager::create_instance(const StateClassRecord& record) {
    HSQUIRRELVM v = g_vm;
    StackGuard keep(v);
    record.script_class.push(v);
    sq_pushroottable(v);
    if (SQ_FAILED(sq_call(v, 1, SQTrue, SQTrue))) {
        const String error = g_script_host ? g_script_host->get_script_error_text() : String();
        log_warning(String("Failed to create instance of type %1: %2").arg(record.name).arg(error));
        return nullptr;
    }
    StateObject* object = get_instance<StateObject>(v, -1);
    if (!object) {
        log_warning(String("Failed to get C++ pointer to instance of type %1").arg(record.name));
        return nullptr;
    }
    object->add_ref();
    return object;
}

// ---------------------------------------------------------------------------
// Transitions.

void WorldStateManager::creating_map() {
    if (state != WORLD_MENU) fail(String("Can't start creating map in state %1").arg(state_name(state)));
    static_count = 0;
    // A new map starts without the previous map's history.
    first_destroyed_static_class = nullptr;
    state = WORLD_CREATING_MAP;
}

void WorldStateManager::map_created() {
    if (state != WORLD_CREATING_MAP) fail(String("Called map_created while in state %1").arg(state_name(state)));
    if (first_destroyed_static_class)
        fail(String("Tried to start gameplay after at least one object of static type %1 has been destroyed while "
                 "creating map")
                 .arg(first_destroyed_static_class->name));
    compact_objects();
    static_count = objects.count();
    if (static_count < 1) fail("No static objects created during map creation");
    state = WORLD_GAME;
    log_plain(String("%1 static objects created during map creation, advancing to game").arg_int(static_count));
}

void WorldStateManager::destroying_map() {
    if (state != WORLD_CREATING_MAP && state != WORLD_GAME)
        fail(String("Can't destroy map in state %1").arg(state_name(state)));
    state = WORLD_DESTROYING_MAP;
}

void WorldStateManager::map_destroyed() {
    if (state != WORLD_DESTROYING_MAP) fail(String("Can't finish destroying map in state %1").arg(state_name(state)));
    compact_objects();
    if (objects.count() > 0) {
        const StateClassRecord* r = class_of(objects[0]);
        fail(String("%1 state object(s) still alive in end_destroy_map(), one of them of type %2")
                 .arg_int(objects.count())
                 .arg(r ? r->name : String("unknown")));
    }
    state = WORLD_MENU;
}

void WorldStateManager::tick_postgame() {
    compact_objects();
    in_tick = false;
}

void WorldStateManager::compact_objects() {
    if (!has_holes) return;
    int count = objects.count();
    while (count > 0 && !objects[count - 1]) --count;
    for (int i = 0; i < count; ++i) {
        if (objects[i]) continue;
        StateObject* last = objects[count - 1];
        objects[i] = last;
        last->index = static_cast<uint16_t>(i);
        objects[count - 1] = nullptr;
        --count;
        while (count > i + 1 && !objects[count - 1]) --count;
    }
    objects.resize(count);
    has_holes = false;
}

// ---------------------------------------------------------------------------
// Save slots.

const SavedState* WorldStateManager::slot_at(int64_t slot) const {
    if (slot < 0 || slot >= save_slots.count()) return nullptr;
    return save_slots[static_cast<int>(slot)].get();
}

std::shared_ptr<SavedState>* WorldStateManager::grow_slots_for(int64_t slot, const char* operation) {
    if (slot < 0 || slot > MAX_SLOT_INDEX) {
        log_error(String("%1: save slot index %2 is outside 0 to %3")
                      .arg(operation)
                      .arg_int(slot)
                      .arg_int(MAX_SLOT_INDEX));
        return nullptr;
    }
    const int index = static_cast<int>(slot);
    if (index >= save_slots.count()) save_slots.resize(index + 1);
    return &save_slots[index];
}

void WorldStateManager::save_state(int64_t slot, int64_t dump_level) {
    std::shared_ptr<SavedState>* entry = grow_slots_for(slot, "save_state");
    if (!entry) return;
    compact_objects();
    entry->reset();
    if (dump_level > 1) {
        std::unique_ptr<StateDumpWriter> dump = write_state_dump();
        write_text_dump_file(dump->text, static_cast<int>(slot));
    }
    auto saved = std::make_shared<SavedState>();
    std::unique_ptr<ByteBuffer> buffer = write_state_buffer();
    saved->buffer = std::move(*buffer);
    // The dump callbacks may have grown the table: look the slot up again.
    save_slots[static_cast<int>(slot)] = saved;
    if (dump_level > 0) {
        write_buffer_dump_file(saved->buffer, static_cast<int>(slot));
        log_plain(String("State saved to slot index %1, size %2, CRC 0x%3")
                      .arg_int(slot)
                      .arg_int(saved->buffer.length() - 4)
                      .arg(format_integer(saved->buffer.crc, 16, false)));
    }
}

bool WorldStateManager::is_state(int64_t slot) const {
    const SavedState* s = slot_at(slot);
    return s && s->buffer.read_tail == 4;
}

int64_t WorldStateManager::get_state_crc(int64_t slot) const {
    const SavedState* s = slot_at(slot);
    if (!s || s->buffer.read_tail != 4) return 0;
    return static_cast<int32_t>(s->buffer.crc);
}

void WorldStateManager::delete_state(int64_t slot) {
    if (slot < 0 || slot >= save_slots.count()) return;
    save_slots[static_cast<int>(slot)].reset();
}

void WorldStateManager::delete_all_states() {
    for (auto& s : save_slots) s.reset();
}

bool WorldStateManager::copy_to_slot(int64_t slot, const uint8_t* bytes, int length) {
    if (length < 0 || (!bytes && length > 0)) return false;
    auto saved = std::make_shared<SavedState>();
    saved->buffer.write_bytes(bytes, length);
    // Checked before the slot is touched: a bad copy leaves a good slot alone.
    if (!check_crc(saved->buffer)) return false;
    std::shared_ptr<SavedState>* entry = grow_slots_for(slot, "copy_to_slot");
    if (!entry) return false;
    *entry = saved;
    return true;
}

bool WorldStateManager::store_received_state(int64_t slot, const uint8_t* bytes, int length) {
    if (length < 4 || !bytes) return false;
    std::shared_ptr<SavedState>* entry = grow_slots_for(slot, "store_received_state");
    if (!entry) return false;
    auto saved = std::make_shared<SavedState>();
    saved->buffer.write_bytes(bytes, length);
    const bool ok = check_crc(saved->buffer);
    saved->crc_failed = !ok;
    saved->buffer.read_tail = 4;
    *entry = saved;
    return ok;
}

// ---------------------------------------------------------------------------
// Writer.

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
    if (!target) fail(String("Can't find object referenced by %1 of class %2").arg(member.name).arg(record.name));
    return target->index + 1;
}

// Writes the scalar at the stack top; `o` is that value.
void write_scalar(ByteBuffer& buffer, WriterStrings& strings, HSQUIRRELVM v, const HSQOBJECT& o, int type,
                  const StateMemberRecord& member, const StateClassRecord& record) {
    if (is_integer_type(type)) {
        int64_t value = 0;
        if (o._type == OT_INTEGER) value = o._unVal.nInteger;
        else if (o._type == OT_FLOAT) value = saturate_float_to_int64(o._unVal.fFloat);
        else fail(String("Failed to get integer %1 of class %2").arg(member.name).arg(record.name));
        const IntRange range = int_range(type);
        if (value < range.low || value > range.high)
            fail(String("Value %1 of integer %2 of class %3 is out of %4 range")
                     .arg_int(value)
                     .arg(member.name)
                     .arg(record.name)
                     .arg(range.name));
        const uint32_t bits = static_cast<uint32_t>(value);
        switch (int_width(type)) {
            case 1: buffer.write_u8(static_cast<uint8_t>(bits)); break;
            case 2: buffer.write_u16(static_cast<uint16_t>(bits)); break;
            default: buffer.write_u32(bits); break;
        }
        return;
    }
    switch (type) {
        case STATE_BOOL: {
            if (o._type != OT_BOOL)
                fail(String("Failed to get boolean %1 of class %2").arg(member.name).arg(record.name));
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
                fail(String("Value of %1 in class %2 is neither string nor null").arg(member.name).arg(record.name));
            auto found = strings.index.find(o._unVal.pString);
            if (found != strings.index.end()) {
                write_varint15(buffer, found->second);
                return;
            }
            if (strings.count > 32767) fail("Too many strings in a single state save!");
            const SQChar* text = nullptr;
            sq_getstring(v, -1, &text);
            const SQInteger length = sq_getsize(v, -1);
            if (length > 32767)
                fail(String("Failed to write string %1 of class %2, invalid value %3")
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
        case STATE_REF: {
            const SQObjectType t = o._type;
            if (t != OT_NULL && t != OT_INSTANCE)
                fail(String("Type of %1 of class %2 is %3, not instance")
                         .arg(member.name)
                         .arg(record.name)
                         .arg(script_type_name(t)));
            buffer.write_u16(static_cast<uint16_t>(reference_of(v, member, record)));
            return;
        }
        case STATE_WEAKREF: {
            // A weak reference held in a member reads back as its target (or
            // null once the target is gone), so the target is what arrives here.
            SQObjectType t = o._type;
            if (t == OT_WEAKREF) {
                if (SQ_FAILED(sq_getweakrefval(v, -1)))
                    fail(String("Failed to derefence weakref %1 of class %2").arg(member.name).arg(record.name));
                sq_remove(v, -2);
                t = sq_gettype(v, -1);
            }
            if (t != OT_NULL && t != OT_INSTANCE)
                fail(String("Type of %1 of class %2 is %3, not weakref")
                         .arg(member.name)
                         .arg(record.name)
                         .arg(script_type_name(t)));
            buffer.write_u16(static_cast<uint16_t>(reference_of(v, member, record)));
            return;
        }
        default: break;
    }
}

void write_object_members(ByteBuffer& buffer, WriterStrings& strings, StateObject* object,
                          const StateClassRecord& record) {
    HSQUIRRELVM v = g_vm;
    StackGuard keep(v);
    sq_pushobject(v, object->script_instance);
    const SQInteger instance = sq_gettop(v);
    for (const StateMemberRecord& member : record.members) {
        push_state_member(v, instance, member, record);
        HSQOBJECT value;
        sq_getstackobj(v, -1, &value);
        if (member.nullable) {
            if (value._type == OT_NULL) {
                buffer.write_u8(0);
                sq_poptop(v);
                continue;
            }
            buffer.write_u8(1);
        }
        if (!is_array_type(member.type)) {
            write_scalar(buffer, strings, v, value, member.type, member, record);
        } else {
            const int size = state_array_size(v, member, record);
            buffer.write_u16(static_cast<uint16_t>(size));
            const SQInteger array = sq_gettop(v);
            const int element = element_type_of(member.type);
            for (SQInteger i = 0; i < size; ++i) {
                push_state_array_item(v, array, i, member, record);
                HSQOBJECT item;
                sq_getstackobj(v, -1, &item);
                write_scalar(buffer, strings, v, item, element, member, record);
                sq_settop(v, array);
            }
        }
        sq_settop(v, instance);
    }
}

}  // namespace

std::unique_ptr<ByteBuffer> WorldStateManager::write_state_buffer() {
    compact_objects();
    auto buffer = std::make_unique<ByteBuffer>();
    // Worlds change little between saves: start at the last size.
    buffer->data.reserve(last_buffer_length_ + 64);
    WriterStrings strings;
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
        write_object_members(*buffer, strings, o, record);
    }
    finish_crc(*buffer);
    last_buffer_length_ = buffer->length();
    return buffer;
}


// ---------------------------------------------------------------------------
// Readers.

std::shared_ptr<SavedState> WorldStateManager::loadable_slot(int64_t slot, const char* invalid_text) {
    if (slot < 0 || slot >= save_slots.count() || !save_slots[static_cast<int>(slot)]) {
        log_warning(String(invalid_text).arg_int(slot));
        return nullptr;
    }
    std::shared_ptr<SavedState> saved = save_slots[static_cast<int>(slot)];
    if (saved->buffer.read_tail != 4) {
        log_warning(String("Saved buffer at slot index %1 is not finished").arg_int(slot));
        return nullptr;
    }
    if (saved->crc_failed) {
        log_warning(String("Saved buffer at slot index %1 failed its CRC check").arg_int(slot));
        return nullptr;
    }
    return saved;
}

bool WorldStateManager::load_world_object(int64_t slot) {
    if (state != WORLD_CREATING_MAP)
        fail(String("Can load world object only in creating map state, not in %1").arg(state_name(state)));
    std::shared_ptr<SavedState> saved = loadable_slot(slot, "Invalid slot index %1");
    if (!saved) return false;
    ByteBuffer& buffer = saved->buffer;
    buffer.rewind();
    if (!check_world_header(buffer)) {
        log_warning(String("Saved buffer at slot index %1 does not match current world type").arg_int(slot));
        return false;
    }
    // The world object's section is read once without storing anything, so
    // that a malformed one leaves the object as it was.
    const int32_t section = buffer.read_position;
    int strings = 1;
    const bool readable = scan_object_section(buffer, objects[0]->class_code, objects.count(), &strings);
    buffer.read_position = section;
    buffer.read_failed = false;
    if (!readable || !restore_objects(buffer, false)) {
        log_warning("Failed to load the world object");
        return false;
    }
    return true;
}

// Reads the types of `count` objects, stored as runs of (length, type) bytes,
// and hands each to `check(index, type)`. False (after a warning) when a run
// can't be read, `check` refuses a type, or the last run reaches past the
// section (`section` names it in the warning).
template <class Check>
static bool read_type_runs(ByteBuffer& buffer, int count, const char* section, Check check) {
    int run = 0, code = 0;
    for (int i = 0; i < count; ++i) {
        if (run == 0) {
            run = buffer.read_u8();
            code = buffer.read_u8();
            if (buffer.read_failed || run == 0) {
                log_warning("Invalid state buffer, error while reading static object types");
                return false;
            }
        }
        if (!check(i, code)) return false;
        --run;
    }
    if (run != 0) {
        log_warning(String("Invalid state buffer, %1 RLE-compressed types left at the end of the %2")
                        .arg_int(run)
                        .arg(section));
        return false;
    }
    return true;
}

bool WorldStateManager::check_world_header(ByteBuffer& buffer) {
    if (objects.count() != 1) {
        log_warning(String("%1 state objects exist, the world object should be the only one created at this point")
                        .arg_int(objects.count()));
        return false;
    }
    const int saved_static = buffer.read_u16();
    const int total = buffer.read_u16();
    if (buffer.read_failed) {
        log_warning("Invalid state buffer, error while reading object counts");
        return false;
    }
    if (total < saved_static) {
        log_warning(String("Invalid state buffer, total count %1 < static count %2").arg_int(total).arg_int(saved_static));
        return false;
    }
    if (total == 0) return true;
    return read_type_runs(buffer, total, "type section", [&](int i, int code) {
        if (i == 0 && code != objects[0]->class_code) {
            log_warning(String("Mismatching world saved in state buffer, saved world object has type %1, while current "
                            "world object has type %2")
                            .arg_int(code)
                            .arg_int(objects[0]->class_code));
            return false;
        }
        return true;
    });
}

bool WorldStateManager::check_static_header(ByteBuffer& buffer) {
    const int saved_static = buffer.read_u16();
    const int total = buffer.read_u16();
    if (buffer.read_failed) {
        log_warning("Invalid state buffer, error while reading object counts");
        return false;
    }
    if (saved_static != static_count) {
        log_warning(String("Mismatching world saved in state buffer, saved world has %1 static objects, current world has "
                        "%2 static objects")
                        .arg_int(saved_static)
                        .arg_int(static_count));
        return false;
    }
    if (total < saved_static) {
        log_warning(String("Invalid state buffer, total count %1 < static count %2").arg_int(total).arg_int(saved_static));
        return false;
    }
    if (saved_static == 0) return true;
    return read_type_runs(buffer, saved_static, "static type section", [&](int i, int code) {
        const int current = i < objects.count() && objects[i] ? objects[i]->class_code : -1;
        if (code != current) {
            log_warning(String("Mismatching world saved in state buffer, saved object at index %1 has type %2, while "
                            "current world's object at that index has type %3")
                            .arg_int(i)
                            .arg_int(code)
                            .arg_int(current));
            return false;
        }
        return true;
    });
}

bool WorldStateManager::scan_value(ByteBuffer& buffer, int type, int ref_bound, int* string_count) {
    if (is_array_type(type)) {
        const int count = buffer.read_u16();
        if (buffer.read_failed) return false;
        const int element = element_type_of(type);
        for (int i = 0; i < count; ++i)
            if (!scan_value(buffer, element, ref_bound, string_count)) return false;
        return true;
    }
    if (is_integer_type(type)) {
        const int width = int_width(type);
        if (buffer.remaining() < width) return false;
        buffer.read_position += width;
        return true;
    }
    switch (type) {
        case STATE_BOOL:
            buffer.read_u8();
            return !buffer.read_failed;
        case STATE_STRING: {
            const int index = read_varint15(buffer);
            if (index < 0 || index > *string_count) return false;
            if (index < *string_count) return true;
            const int length = read_varint15(buffer);
            if (length < 0 || buffer.remaining() < length) return false;
            buffer.read_position += length;
            ++*string_count;
            return true;
        }
        case STATE_REF:
        case STATE_WEAKREF: {
            const int value = buffer.read_u16();
            return !buffer.read_failed && value <= ref_bound;
        }
        default: return false;
    }
}

bool WorldStateManager::scan_object_section(ByteBuffer& buffer, int code, int ref_bound, int* string_count) {
    const int read_code = buffer.read_u8();
    if (buffer.read_failed || read_code != code || code >= classes.count()) return false;
    for (const StateMemberRecord& member : classes[code]->members) {
        if (member.nullable) {
            const int flag = buffer.read_u8();
            if (buffer.read_failed) return false;
            if (flag == 0) continue;
        }
        if (!scan_value(buffer, member.type, ref_bound, string_count)) return false;
    }
    return true;
}

bool WorldStateManager::validate_rollback_buffer(ByteBuffer& buffer) {
    buffer.rewind();
    struct Rewind {
        ByteBuffer& b;
        ~Rewind() { b.rewind(); }
    } rewind_at_end{buffer};
    const int saved_static = buffer.read_u16();
    const int total = buffer.read_u16();
    if (buffer.read_failed || saved_static != static_count || total < saved_static) return false;
    Array<uint8_t> codes;
    codes.resize(total);
    int i = 0;
    while (i < total) {
        const int run = buffer.read_u8();
        const int code = buffer.read_u8();
        if (buffer.read_failed || run == 0 || code >= classes.count()) {
            log_warning("Invalid state buffer, error while reading dynamic object types");
            return false;
        }
        if (i < saved_static && i + run > saved_static) {
            log_warning(String("Invalid state buffer, %1 RLE-compressed types left at the end of the static type section")
                            .arg_int(i + run - saved_static));
            return false;
        }
        if (run > total - i) {
            log_warning(String("Invalid state buffer, %1 RLE-compressed types left at the end of the type section")
                            .arg_int(run - (total - i)));
            return false;
        }
        for (int k = 0; k < run; ++k, ++i) {
            if (i < saved_static ? (i >= objects.count() || !objects[i] || objects[i]->class_code != code)
                                 : classes[code]->static_class) {
                log_warning(String("Invalid state buffer, saved object at index %1 has type %2, which the current world "
                                "cannot hold there")
                                .arg_int(i)
                                .arg_int(code));
                return false;
            }
            codes[i] = static_cast<uint8_t>(code);
        }
    }
    int strings = 1;
    for (i = 0; i < total; ++i) {
        if (!scan_object_section(buffer, codes[i], total, &strings)) {
            log_warning(String("Invalid state buffer, the data of object %1 of type %2 cannot be read")
                            .arg_int(i)
                            .arg(classes[codes[i]]->name));
            return false;
        }
    }
    if (buffer.remaining() != 0) {
        log_warning(String("%1 bytes of unused data still remaining in state buffer after all objects have been restored")
                        .arg_int(buffer.remaining()));
        return false;
    }
    return true;
}

bool WorldStateManager::rollback(int64_t slot) {
    if (state != WORLD_GAME) fail(String("Can rollback only in game state, not in %1").arg(state_name(state)));
    // Held for the whole rollback: scripts that run in between may replace or
    // delete the slot without pulling the buffer from under the readers.
    std::shared_ptr<SavedState> saved = loadable_slot(slot, "Invalid rollback slot index %1");
    if (!saved) return false;
    ByteBuffer& buffer = saved->buffer;
    buffer.rewind();
    if (!check_static_header(buffer)) {
        log_warning(String("Saved buffer at slot index %1 does not match current world seed").arg_int(slot));
        return false;
    }
    // Nothing is destroyed before the whole buffer is known to fit.
    const int32_t dynamic_types = buffer.read_position;
    if (!validate_rollback_buffer(buffer)) {
        log_warning(String("Saved buffer at slot index %1 holds malformed state data").arg_int(slot));
        return false;
    }
    buffer.read_position = dynamic_types;

    state = WORLD_ROLLBACK_DESTROY;
    destroy_dynamic_objects();
    for (int i = 0; i < static_count; ++i) take_temporary_reference(objects[i]);
    state = WORLD_ROLLBACK_CREATE;
    if (!create_dynamic_objects(buffer)) {
        state = WORLD_DESTROYING_MAP;
        release_temporary_references();
        fail("Failed to create dynamic objects");
    }
    state = WORLD_ROLLBACK_LOAD;
    if (!restore_objects(buffer, true)) {
        state = WORLD_DESTROYING_MAP;
        release_temporary_references();
        destroy_dynamic_objects();
        fail("Failed to load object state");
    }
    const int live = live_object_count();
    state = WORLD_ROLLBACK_FINALIZE;
    release_temporary_references();
    const int after = live_object_count();
    if (after < live)
        fail(String("Some dynamic objects created during rollback got never referenced from the game and died ; %1 total "
                 "live after create, %2 after discarding temporary references")
                 .arg_int(live)
                 .arg_int(after));
    if (!run_post_rollback()) fail("Post-rollback callback failed");
    state = WORLD_GAME;
    return true;
}

void WorldStateManager::destroy_dynamic_objects() {
    for (int i = 0; i < static_count && i < objects.count(); ++i) {
        StateObject* object = objects[i];
        if (!object) continue;
        object->on_destroy();
        const StateClassRecord* record = class_of(object);
        if (record && !record->fn_destroy_dynamic_objects.empty() && g_script_host)
            g_script_host->call_script_method(object, nullptr, record->fn_destroy_dynamic_objects.c_str());
    }
    compact_objects();
    if (objects.count() > static_count) {
        for (int i = static_count; i < objects.count(); ++i)
            log_warning(String("dynamic state object still alive after destroy_dynamic_objects() of type %1")
                            .arg(class_of(objects[i])->name));
        fail(String("%1 dynamic state object(s) still alive after destroy_dynamic_objects(), one of them of type %2 (more "
                 "object types in log).")
                 .arg_int(objects.count() - static_count)
                 .arg(class_of(objects[static_count])->name));
    }
}

bool WorldStateManager::create_dynamic_objects(ByteBuffer& buffer) {
    const int total = buffer.length() >= 4 ? (buffer.data[2] << 8) | buffer.data[3] : 0;
    int run = 0, code = 0;
    for (int i = static_count; i < total; ++i) {
        if (run == 0) {
            run = buffer.read_u8();
            code = buffer.read_u8();
            if (buffer.read_failed || run == 0 || code >= classes.count()) {
                log_warning("Invalid state buffer, error while reading dynamic object types");
                return false;
            }
        }
        --run;
        if (StateObject* object = create_instance(*classes[code])) temporary_refs_.push_back(object);
    }
    return true;
}

bool WorldStateManager::read_value(ByteBuffer& buffer, int type, const StateMemberRecord& member,
                                   const StateClassRecord& record) {
    HSQUIRRELVM v = g_vm;
    if (is_array_type(type)) {
        const int count = buffer.read_u16();
        if (buffer.read_failed) {
            log_warning("Stream error while reading array size");
            return false;
        }
        sq_newarray(v, count);
        const SQInteger array = sq_gettop(v);
        const int element = element_type_of(type);
        for (int i = 0; i < count; ++i) {
            sq_pushinteger(v, i);
            if (!read_value(buffer, element, member, record)) {
                log_warning(String("Failed to load element %1 of array %2 of class %3")
                                .arg_int(i)
                                .arg(member.name)
                                .arg(record.name));
                sq_settop(v, array - 1);
                return false;
            }
            if (SQ_FAILED(sq_set(v, array))) {
                log_warning(String("Failed to set element %1 of array %2 of class %3")
                                .arg_int(i)
                                .arg(member.name)
                                .arg(record.name));
                sq_settop(v, array - 1);
                return false;
            }
        }
        return true;
    }
    if (is_integer_type(type)) {
        int64_t value = 0;
        switch (type) {
            case STATE_UINT8: value = buffer.read_u8(); break;
            case STATE_SINT8: value = static_cast<int8_t>(buffer.read_u8()); break;
            case STATE_UINT16: value = buffer.read_u16(); break;
            case STATE_SINT16: value = static_cast<int16_t>(buffer.read_u16()); break;
            case STATE_UINT32: value = buffer.read_u32(); break;
            default: value = static_cast<int32_t>(buffer.read_u32()); break;
        }
        if (buffer.read_failed) {
            log_warning("Stream error while reading integer value");
            return false;
        }
        sq_pushinteger(v, static_cast<SQInteger>(value));
        return true;
    }
    switch (type) {
        case STATE_BOOL: {
            const uint8_t b = buffer.read_u8();
            if (buffer.read_failed) {
                log_warning("Stream error while reading bool value");
                return false;
            }
            sq_pushbool(v, b != 0);
            return true;
        }
        case STATE_STRING: {
            const int index = read_varint15(buffer);
            if (index < 0 || index > string_table.count()) {
                log_warning("Stream error while reading string index");
                return false;
            }
            if (index < string_table.count()) {
                string_table[index].push(v);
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
            sq_pushstring(v, reinterpret_cast<const SQChar*>(buffer.data.data() + buffer.read_position), length);
            buffer.read_position += length;
            string_table.push_back(ScriptObject::from_stack(v, -1));
            return true;
        }
        case STATE_REF:
        case STATE_WEAKREF: {
            const int value = buffer.read_u16();
            if (buffer.read_failed) {
                log_warning("Stream error while reading object index");
                return false;
            }
            if (value > objects.count()) {
                log_warning(String("Invalid object index %1 read from buffer while loading reference value, there are "
                                "only %2 objects")
                                .arg_int(value)
                                .arg_int(objects.count()));
                return false;
            }
            StateObject* target = value ? objects[value - 1] : nullptr;
            if (!target || !target->has_script_instance()) {
                sq_pushnull(v);
                return true;
            }
            sq_pushobject(v, target->script_instance);
            if (type == STATE_WEAKREF) {
                sq_weakref(v, -1);
                sq_remove(v, -2);
            }
            return true;
        }
        default: return false;
    }
}

bool WorldStateManager::read_object_members(ByteBuffer& buffer, StateObject* object, const StateClassRecord& record) {
    HSQUIRRELVM v = g_vm;
    StackGuard keep(v);
    sq_pushobject(v, object->script_instance);
    const SQInteger instance = sq_gettop(v);
    for (const StateMemberRecord& member : record.members) {
        bool has_value = true;
        if (member.nullable) {
            const uint8_t flag = buffer.read_u8();
            if (buffer.read_failed) {
                log_warning(String("Error while reading the null flag of member %1 of class %2")
                                .arg(member.name)
                                .arg(record.name));
                return false;
            }
            has_value = flag != 0;
        }
        if (!has_value) {
            sq_pushnull(v);
        } else if (!read_value(buffer, member.type, member, record)) {
            log_warning(String("Failed to load member %1 of class %2, type %3")
                            .arg(member.name)
                            .arg(record.name)
                            .arg(type_name_of(member.type)));
            return false;
        }
        // The store pops the value.
        if (SQ_FAILED(sq_setbyhandle(v, instance, &member.handle)))
            fail(String("Failed to set member %1 of class %2").arg(member.name).arg(record.name));
    }
    return true;
}

bool WorldStateManager::restore_objects(ByteBuffer& buffer, bool require_all) {
    string_table.clear();
    string_table.push_back(ScriptObject());
    for (int i = 0; i < objects.count(); ++i) {
        StateObject* object = objects[i];
        if (!object) continue;
        const int code = buffer.read_u8();
        if (buffer.read_failed || code != object->class_code) {
            log_warning(String("Sync error while loading state of object %1. The object has type %2, but serialized "
                            "stream says %3")
                            .arg_int(i)
                            .arg_int(object->class_code)
                            .arg_int(code));
            return false;
        }
        const StateClassRecord& record = *classes[code];
        if (!object->read_state(buffer) || buffer.read_failed) {
            log_warning(String("Error restoring state of object %1 of type %2").arg_int(i).arg(record.name));
            return false;
        }
        // A member that cannot be read (a bad string or object index included)
        // fails the restoration.
        if (!read_object_members(buffer, object, record) || buffer.read_failed) {
            log_warning(String("Error restoring state of script object %1 of type %2").arg_int(i).arg(record.name));
            return false;
        }
    }
    string_table.clear();
    if (buffer.read_failed) {
        log_warning("State buffer read error while restoring object state");
        return false;
    }
    if (require_all && buffer.remaining() != 0) {
        log_warning(String("%1 bytes of unused data still remaining in state buffer after all objects have been restored")
                        .arg_int(buffer.remaining()));
        return false;
    }
    return true;
}

void WorldStateManager::take_temporary_reference(StateObject* object) {
    object->add_ref();
    temporary_refs_.push_back(object);
}

void WorldStateManager::release_temporary_references() {
    // Only the references this rollback took: an object that a constructor
    // made on its own holds none.
    Array<StateObject*> held = std::move(temporary_refs_);
    temporary_refs_ = Array<StateObject*>();
    for (StateObject* object : held) object->release_ref();
}

bool WorldStateManager::run_post_rollback() {
    bool ok = true;
    for (int i = 0; i < objects.count(); ++i) {
        StateObject* object = objects[i];
        const StateClassRecord* record = class_of(object);
        if (!record || record->fn_post_rollback.empty()) continue;
        if (!g_script_host || !g_script_host->call_script_method(object, nullptr, record->fn_post_rollback.c_str())) {
            log_warning(String("Post-rollback callback on object %1 of type %2 failed: %3")
                            .arg_int(i)
                            .arg(record->name)
                            .arg(String::format("the object has no method %s", record->fn_post_rollback.c_str())));
            ok = false;
        }
    }
    return ok;
}

}  // namespace me
