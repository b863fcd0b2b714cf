// The world-state manager's registry of state classes and objects, the
// world's phase transitions and the save slots. The buffers themselves are
// written in state_buffer_writer.cpp and read in state_buffer_reader.cpp.
#include "state/world_state.h"

#include "core/log.h"
#include "core/script_readers.h"
#include "core/text.h"
#include "core/binding.h"
#include "script/script_host.h"
#include "state/state_buffer.h"
#include "state/state_dump.h"
#include "state/state_value.h"

namespace me {

WorldStateManager* g_world_state = nullptr;

WorldStateManager::WorldStateManager() = default;

// Each record in classes_ was handed over by release() in register_state_class, so the table owns
// them and this is the only place they are freed.
WorldStateManager::~WorldStateManager() {
    for (const StateClassRecord* r : classes_) delete r;
}

// The table is indexed by the state value, so its eight names must follow the state numbering from
// 0 up to WORLD_DESTROYING_MAP; any value outside that range gets "unknown_state" instead of
// reading past the table.
const char* WorldStateManager::state_name(int32_t s) {
    static const char* const names[] = {"menu",          "creating_map",    "game",
                                        "rollback_destroy", "rollback_create", "rollback_load",
                                        "rollback_finalize", "destroying_map"};
    if (s < 0 || s > WORLD_DESTROYING_MAP) return "unknown_state";
    return names[s];
}

// A linear search by name, used by registration to refuse a second class of the same name.
const StateClassRecord* WorldStateManager::find_class(const String& name) const {
    for (const StateClassRecord* r : classes_)
        if (r->name == name) return r;
    return nullptr;
}

const StateClassRecord* WorldStateManager::class_of(const StateObject* object) const {
    // Null for a null object or for a class code at or past the number of registered classes;
    // otherwise the code is the index into classes_, because register_state_class gives each class
    // its position there.
    if (!object || object->class_code >= classes_.count()) return nullptr;
    return classes_[object->class_code];
}

int WorldStateManager::live_object_count() const {
    int n = 0;
    // Entries emptied by unregister_object stay as null holes until compact_objects runs, so they
    // are not counted here.
    for (StateObject* o : objects_) n += o != nullptr;
    return n;
}

// A class's code is its registration order, and its saved members are those carrying a "type"
// attribute. Members without an attribute table, without "type", or whose handle cannot be fetched
// are skipped without a message; an unknown type name is reported as misuse.
void WorldStateManager::register_state_class(const char* name_text) {
    const String name(name_text ? name_text : "");
    if (classes_.count() >= k_max_classes) state_misuse("Too many serializable classes registered.");
    if (find_class(name)) state_misuse(String("Class %1 registered multiple times.").arg(name));

    auto record = std::make_unique<StateClassRecord>();
    record->name = name;
    // The code is the table size before the push; for example, the third class registered gets
    // code 2 and is stored at classes_[2], which is what class_of and unregister_object index by.
    record->code = static_cast<uint8_t>(classes_.count());
    // When the root table has no class under this name, class_identity stays null and the check
    // after the block reports the failed registration.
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
            // A world seed is always treated as a static class, even if its attributes say
            // otherwise.
            if (record->world_seed) record->static_class = true;
        }
        // The members, in the VM's iteration order over the class.
        const Array<String> keys = get_class_keys(cls);
        // The members are taken in this order, and that order is the member order used for the
        // class's values.
        for (const String& key : keys) {
            const ScriptObject attrs = get_member_attributes(cls, key.c_str());
            if (!attrs.is_table()) continue;
            const char* type_text = get_string_slot(attrs, "type");
            if (!type_text) continue;
            const int code = type_code_of(type_text);
            if (code == STATE_NONE) state_misuse(String("Unknown type '%1' of %2").arg(type_text).arg(key));
            StateMemberRecord member;
            member.name = key;
            if (!get_member_handle(cls, key.c_str(), &member.handle)) continue;
            member.type = static_cast<uint8_t>(code);
            member.nullable = get_bool_slot(attrs, "nullable", false);
            record->members.push_back(member);
        }
    }
    if (!record->class_identity)
        state_misuse(String("Failed to register class %1 as serializable state class type.").arg(name));
    classes_.push_back(record.release());
}

// Compares the instance's class against each record by class pointer identity, not by name. Null
// when the value has no class or its class was never registered. The StackGuard restores the VM
// stack on every return.
const StateClassRecord* WorldStateManager::find_class_of_instance(const HSQOBJECT& instance) const {
    StackGuard keep(g_vm);
    sq_pushobject(g_vm, instance);
    if (SQ_FAILED(sq_getclass(g_vm, -1))) return nullptr;
    HSQOBJECT cls;
    sq_getstackobj(g_vm, -1, &cls);
    for (const StateClassRecord* r : classes_)
        if (r->class_identity == cls._unVal.pClass) return r;
    return nullptr;
}

void WorldStateManager::register_object(StateObject* object) {
    const StateClassRecord* record = find_class_of_instance(object->script_instance);
    if (!record) {
        // Used only for the message: the class's name is found by searching the root table for the
        // key whose value is that class.
        String class_name("unknown");
        {
            StackGuard keep(g_vm);
            sq_pushobject(g_vm, object->script_instance);
            if (SQ_SUCCEEDED(sq_getclass(g_vm, -1))) {
                const ScriptObject cls = ScriptObject::from_stack(g_vm, -1);
                if (const char* n = find_table_key(root_table(), cls)) class_name = n;
            }
        }
        state_misuse(String("Tried to create state object of unregistered type %1.").arg(class_name));
    }
    // Static classes may be created only while the map is being created; dynamic classes only in
    // game or during a rollback's create phase. Creating any object in any other phase is misuse.
    switch (state_) {
        case WORLD_CREATING_MAP:
            if (!record->static_class)
                state_misuse(String("Tried to create state object of dynamic type %1 while creating the map.")
                                 .arg(record->name));
            break;
        case WORLD_GAME:
        case WORLD_ROLLBACK_CREATE:
            if (record->static_class)
                state_misuse(
                    String("Tried to create state object of static type %1 during gameplay.").arg(record->name));
            break;
        default:
            state_misuse(String("Tried to create state object in state %1").arg(state_name(state_)));
    }
    // The world seed must be object 0 and only object 0, so the first registered object is always
    // a world seed.
    if (record->world_seed) {
        if (objects_.count() != 0)
            state_misuse(String("Tried to create multiple world seeds (object with index %1 of type %2.")
                     .arg_int(objects_.count())
                     .arg(record->name));
    } else if (objects_.count() == 0) {
        state_misuse(String("Tried to create instance of %1 as the first object, but the class is not a world seed.")
                 .arg(record->name));
    }
    if (objects_.count() >= k_max_objects) state_misuse("Too many objects registed");
    object->class_code = record->code;
    // The index is the object's position in objects_; the k_max_objects check above comes first so
    // that the cast to 16 bits is reached only within that limit.
    object->index = static_cast<uint16_t>(objects_.count());
    objects_.push_back(object);
}

// Leaves a null hole at the object's index and sets has_holes_; the table is closed up later by
// compact_objects, not here.
void WorldStateManager::unregister_object(StateObject* object) {
    if (object->class_code >= classes_.count())
        state_misuse(String("Tried to destroy state object of unsupported type %1").arg_int(object->class_code));
    const StateClassRecord* record = classes_[object->class_code];
    // A rollback's release of its temporary references may end any object;
    // the rollback then reports the loss itself.
    if (state_ != WORLD_DESTROYING_MAP && state_ != WORLD_ROLLBACK_FINALIZE) {
        if (!record->static_class) {
            if (state_ != WORLD_GAME && state_ != WORLD_ROLLBACK_DESTROY)
                state_misuse(String("Tried to destroy state object of dynamic type %1 in invalid state %2")
                         .arg(record->name)
                         .arg(state_name(state_)));
        } else {
            if (state_ != WORLD_CREATING_MAP)
                state_misuse(String("Tried to destroy state object of static type %1 in invalid state %2")
                         .arg(record->name)
                         .arg(state_name(state_)));
            // Only the first static class destroyed during map creation is kept; map_created
            // refuses to start gameplay while it is set.
            if (!first_destroyed_static_class_) first_destroyed_static_class_ = record;
        }
    }
    if (object->index >= objects_.count())
        state_misuse(
            String("Tried to destroy unregistered state object ; object id = %1, number of registered objects = %2")
                .arg_int(object->index)
                .arg_int(objects_.count()));
    // The slot must still hold this very object, so a stale or reused index is refused rather than
    // clearing another object's entry.
    if (objects_[object->index] != object)
        state_misuse(
            String("Tried to destroy state object with invalid object id %1, different object registered at that index")
                .arg_int(object->index));
    objects_[object->index] = nullptr;
    object->index = StateObject::k_no_index;
    has_holes_ = true;
}

// Calls the script class with the root table as its only argument to construct an instance, then
// takes the C++ object behind it. The added reference belongs to the caller. Null, after a
// warning, when the call fails or the instance has no C++ object.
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
    if (state_ != WORLD_MENU) state_misuse(String("Can't start creating map in state %1").arg(state_name(state_)));
    // The static count is only valid from map_created on, when it is set to the number of objects
    // then registered.
    static_count_ = 0;
    // A new map starts without the previous map's history.
    first_destroyed_static_class_ = nullptr;
    state_ = WORLD_CREATING_MAP;
}

void WorldStateManager::map_created() {
    if (state_ != WORLD_CREATING_MAP)
        state_misuse(String("Called map_created while in state %1").arg(state_name(state_)));
    // Checked before compaction, so gameplay never starts with a static object missing from the
    // map's set.
    if (first_destroyed_static_class_)
        state_misuse(
            String("Tried to start gameplay after at least one object of static type %1 has been destroyed while "
                   "creating map")
                .arg(first_destroyed_static_class_->name));
    compact_objects();
    // After compaction the static objects fill indices 0 to static_count_ - 1, and objects created
    // later are appended after them. There must be at least one, the world seed.
    static_count_ = objects_.count();
    if (static_count_ < 1) state_misuse("No static objects created during map creation");
    state_ = WORLD_GAME;
    log_plain(String("%1 static objects created during map creation, advancing to game").arg_int(static_count_));
}

void WorldStateManager::destroying_map() {
    if (state_ != WORLD_CREATING_MAP && state_ != WORLD_GAME)
        state_misuse(String("Can't destroy map in state %1").arg(state_name(state_)));
    state_ = WORLD_DESTROYING_MAP;
}

void WorldStateManager::map_destroyed() {
    if (state_ != WORLD_DESTROYING_MAP)
        state_misuse(String("Can't finish destroying map in state %1").arg(state_name(state_)));
    // Compaction drops the holes first, so only objects still alive count. The class named in the
    // message is that of whatever object ends up at index 0.
    compact_objects();
    if (objects_.count() > 0) {
        const StateClassRecord* r = class_of(objects_[0]);
        state_misuse(String("%1 state object(s) still alive in end_destroy_map(), one of them of type %2")
                 .arg_int(objects_.count())
                 .arg(r ? r->name : String("unknown")));
    }
    state_ = WORLD_MENU;
}

void WorldStateManager::tick_postgame() {
    // Holes left by objects destroyed during the tick are closed once the tick is over.
    compact_objects();
    in_tick_ = false;
}

// Closes holes by moving the last live entry into each one and updating its index, after trimming
// trailing nulls. Example: [A, -, B, -, C, -] trims to five entries; the hole at 1 takes C, and
// the trim drops the null now at 3, giving [A, C, B] with C's index now 1. The moved objects get
// new indices, and the table no longer follows creation order.
void WorldStateManager::compact_objects() {
    if (!has_holes_) return;
    int count = objects_.count();
    while (count > 0 && !objects_[count - 1]) --count;
    for (int i = 0; i < count; ++i) {
        if (objects_[i]) continue;
        StateObject* last = objects_[count - 1];
        objects_[i] = last;
        last->index = static_cast<uint16_t>(i);
        objects_[count - 1] = nullptr;
        --count;
        while (count > i + 1 && !objects_[count - 1]) --count;
    }
    objects_.resize(count);
    has_holes_ = false;
}

// ---------------------------------------------------------------------------
// Save slots.

const SavedState* WorldStateManager::slot_at(int64_t slot) const {
    // Null both for an index outside the table and for a slot that is empty or was deleted.
    if (slot < 0 || slot >= save_slots_.count()) return nullptr;
    return save_slots_[static_cast<int>(slot)].get();
}

// Slot indices range from 0 to k_max_slot_index; outside that range, an error naming the operation
// is logged. The table grows with empty entries up to the slot. The returned pointer points into
// the table and stays valid only until the table grows again.
std::shared_ptr<SavedState>* WorldStateManager::grow_slots_for(int64_t slot, const char* operation) {
    if (slot < 0 || slot > k_max_slot_index) {
        log_error(String("%1: save slot index %2 is outside 0 to %3")
                      .arg(operation)
                      .arg_int(slot)
                      .arg_int(k_max_slot_index));
        return nullptr;
    }
    const int index = static_cast<int>(slot);
    if (index >= save_slots_.count()) save_slots_.resize(index + 1);
    return &save_slots_[index];
}

// Returns a shared copy of the pointer, so the caller keeps the saved state even if the slot is
// later replaced or deleted.
std::shared_ptr<SavedState> WorldStateManager::shared_slot(int64_t slot) const {
    if (slot < 0 || slot >= save_slots_.count()) return nullptr;
    return save_slots_[static_cast<int>(slot)];
}

bool WorldStateManager::reserve_slot(int64_t slot, const char* operation) {
    return grow_slots_for(slot, operation) != nullptr;
}

// Replaces the slot with a zero-filled buffer of the given length. No trailer is reserved on it,
// so is_state reports it as not a state.
std::shared_ptr<SavedState> WorldStateManager::open_slot(int64_t slot, int length) {
    std::shared_ptr<SavedState>* entry = grow_slots_for(slot, "open_slot");
    if (!entry) return nullptr;
    auto fresh = std::make_shared<SavedState>();
    fresh->buffer.data.resize(length);  // zero bytes
    *entry = fresh;
    return fresh;
}

void WorldStateManager::save_state(int64_t slot, int64_t dump_level) {
    std::shared_ptr<SavedState>* entry = grow_slots_for(slot, "save_state");
    if (!entry) return;
    // Compacted first so that the written object table has no holes.
    compact_objects();
    // The old state is dropped before writing, so the slot is empty while the dump and the buffer
    // are being made.
    entry->reset();
    // Level 2 and up also writes the text dump; level 1 and up writes the buffer dump and logs the
    // size without the 4-byte trailer.
    if (dump_level > 1) {
        std::unique_ptr<StateDumpWriter> dump = write_state_dump();
        write_text_dump_file(dump->text, static_cast<int>(slot));
    }
    auto saved = std::make_shared<SavedState>();
    std::unique_ptr<ByteBuffer> buffer = write_state_buffer();
    saved->buffer = std::move(*buffer);
    // The dump callbacks may have grown the table: look the slot up again.
    save_slots_[static_cast<int>(slot)] = saved;
    if (dump_level > 0) {
        write_buffer_dump_file(saved->buffer, static_cast<int>(slot));
        log_plain(String("State saved to slot index %1, size %2, CRC 0x%3")
                      .arg_int(slot)
                      .arg_int(saved->buffer.length() - k_trailer_bytes)
                      .arg(format_integer(saved->buffer.crc, 16, false)));
    }
}

bool WorldStateManager::is_state(int64_t slot) const {
    const SavedState* s = slot_at(slot);
    // True only for a stored buffer that holds its trailer, either written by save_state or taken
    // from outside by a CRC check.
    return s && is_finished(s->buffer);
}

int64_t WorldStateManager::get_state_crc(int64_t slot) const {
    const SavedState* s = slot_at(slot);
    if (!s || !is_finished(s->buffer)) return 0;
    // Zero for a missing or unfinished slot. Otherwise the CRC goes through int32 first, so a CRC
    // above 0x7FFFFFFF comes back negative; for example, 0xFFFFFFFF becomes -1.
    return static_cast<int32_t>(s->buffer.crc);
}

void WorldStateManager::delete_state(int64_t slot) {
    // An index outside the table is ignored, and the table never shrinks; the slot is only
    // emptied.
    if (slot < 0 || slot >= save_slots_.count()) return;
    save_slots_[static_cast<int>(slot)].reset();
}

void WorldStateManager::delete_all_states() {
    for (auto& s : save_slots_) s.reset();
}

bool WorldStateManager::copy_to_slot(int64_t slot, const uint8_t* bytes, int length) {
    // A negative length, or a null pointer with a positive length, is refused. A length of zero
    // gets through to check_crc, which fails it because it is shorter than 4 bytes.
    if (length < 0 || (!bytes && length > 0)) return false;
    auto saved = std::make_shared<SavedState>();
    saved->buffer.write_bytes(bytes, length);
    // Checked before the slot is touched: a bad copy leaves a good slot alone.
    if (!check_crc(saved->buffer)) return false;
    // The slot's range is checked only after the CRC, so a bad index is logged only for a copy
    // that passed its check.
    std::shared_ptr<SavedState>* entry = grow_slots_for(slot, "copy_to_slot");
    if (!entry) return false;
    *entry = saved;
    return true;
}

bool WorldStateManager::store_received_state(int64_t slot, const uint8_t* bytes, int length) {
    // At least 4 bytes are needed, the trailer's size.
    if (length < 4 || !bytes) return false;
    std::shared_ptr<SavedState>* entry = grow_slots_for(slot, "store_received_state");
    if (!entry) return false;
    auto saved = std::make_shared<SavedState>();
    saved->buffer.write_bytes(bytes, length);
    // The trailer is reserved either way.
    const bool ok = check_crc(saved->buffer);
    // The buffer is stored even when the CRC does not match. Because its trailer is reserved
    // either way, is_state still reports it as a state, and only crc_failed marks the mismatch.
    saved->crc_failed = !ok;
    *entry = saved;
    return ok;
}

}  // namespace me
