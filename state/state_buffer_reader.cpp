// The state-buffer readers: the checks of a buffer's framing against the
// current world, the validation that reads a whole buffer without changing
// anything, the world-object load and the rollback that rebuilds the world
// from a slot (the framing and the values: state/state_value.cpp).
#include "state/world_state.h"

#include "core/log.h"
#include "core/binding.h"
#include "script/script_host.h"
#include "state/state_buffer.h"
#include "state/state_value.h"

namespace me {

// Hands out a slot's state only if the index is in range, the slot holds a state, its buffer is
// finished and its CRC check did not fail. Each refusal logs a warning and returns null.
// invalid_text receives the slot as %1, so slot -1 with "Invalid slot index %1" logs "Invalid slot
// index -1".
std::shared_ptr<SavedState> WorldStateManager::loadable_slot(int64_t slot, const char* invalid_text) {
    if (slot < 0 || slot >= save_slots_.count() || !save_slots_[static_cast<int>(slot)]) {
        log_warning(String(invalid_text).arg_int(slot));
        return nullptr;
    }
    std::shared_ptr<SavedState> saved = save_slots_[static_cast<int>(slot)];
    if (!is_finished(saved->buffer)) {
        log_warning(String("Saved buffer at slot index %1 is not finished").arg_int(slot));
        return nullptr;
    }
    if (saved->crc_failed) {
        log_warning(String("Saved buffer at slot index %1 failed its CRC check").arg_int(slot));
        return nullptr;
    }
    return saved;
}

// Works only while the map is being created; any other state ends the process. The header is
// checked against the current world, the first object section is scanned dry, then it is restored
// with require_all false. The sections that follow, belonging to other saved objects, are left
// unread.
bool WorldStateManager::load_world_object(int64_t slot) {
    if (state_ != WORLD_CREATING_MAP)
        state_misuse(String("Can load world object only in creating map state, not in %1").arg(state_name(state_)));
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
    // The count starts at 1 because restore_objects reserves string-table entry 0 for an empty
    // object.
    int strings = 1;
    // The bound passed for object references is objects_.count(), which check_world_header has
    // just required to be 1.
    const bool readable = scan_object_section(buffer, objects_[0]->class_code, objects_.count(), &strings);
    // The position is rewound and the failure flag cleared, so the real read starts at the same
    // section with a clean buffer.
    buffer.read_position = section;
    buffer.read_failed = false;
    if (!readable || !restore_objects(buffer, false)) {
        log_warning("Failed to load the world object");
        return false;
    }
    return true;
}

// Accepts a header only while the world object is the sole live object. The saved counts must fit,
// and only type entry 0 is compared with the world's class. The other entries merely have to be
// readable. A buffer with a total of 0 passes as soon as its counts are read.
bool WorldStateManager::check_world_header(ByteBuffer& buffer) {
    if (objects_.count() != 1) {
        log_warning(String("%1 state objects exist, the world object should be the only one created at this point")
                        .arg_int(objects_.count()));
        return false;
    }
    int saved_static = 0, total = 0;
    if (!read_state_header(buffer, &saved_static, &total) || !state_counts_fit(saved_static, total)) return false;
    if (total == 0) return true;
    return read_type_section(buffer, 0, total, k_whole_type_section, [&](int i, int code) {
        if (i == 0 && code != objects_[0]->class_code) {
            log_warning(String("Mismatching world saved in state buffer, saved world object has type %1, while current "
                            "world object has type %2")
                            .arg_int(code)
                            .arg_int(objects_[0]->class_code));
            return false;
        }
        return true;
    });
}

// *total is set by read_state_header even when a later check fails. The saved static count must
// equal static_count_; for example, 3 saved against 4 current gives a warning and false. After
// that, each static type entry must equal the class of the current object at the same index.
bool WorldStateManager::check_static_header(ByteBuffer& buffer, int* total) {
    int saved_static = 0;
    if (!read_state_header(buffer, &saved_static, total)) return false;
    if (saved_static != static_count_) {
        log_warning(
            String("Mismatching world saved in state buffer, saved world has %1 static objects, current world has "
                   "%2 static objects")
                .arg_int(saved_static)
                .arg_int(static_count_));
        return false;
    }
    if (!state_counts_fit(saved_static, *total)) return false;
    if (saved_static == 0) return true;
    return read_type_section(buffer, 0, saved_static, k_static_type_section, [&](int i, int code) {
        // -1 stands for an index beyond the object list or a null entry, so that the comparison
        // rejects it.
        const int current = i < objects_.count() && objects_[i] ? objects_[i]->class_code : -1;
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

// Reads one class code and requires it to equal the expected code, and the expected code to name a
// known class. The members are then read through scan_state_members without storing anything.
bool WorldStateManager::scan_object_section(ByteBuffer& buffer, int code, int ref_bound, int* string_count) {
    const int read_code = read_class_code(buffer);
    if (buffer.read_failed || read_code != code || code >= classes_.count()) return false;
    return scan_state_members(buffer, *classes_[code], ref_bound, string_count);
}

// Builds the full list of class codes. Static entries come from the live objects and dynamic
// entries from the buffer, and a class marked static at a dynamic index is refused. Every object
// section is then scanned, and no byte may remain. On success the read position is put back at the
// first section for restore_objects. On failure it is left where the failing check stopped.
bool WorldStateManager::validate_rollback_buffer(ByteBuffer& buffer, int total, Array<uint8_t>* codes) {
    // The static objects' types were checked against the world already.
    codes->resize(total);
    for (int i = 0; i < static_count_; ++i) (*codes)[i] = objects_[i]->class_code;
    const TypeSectionPart dynamic = dynamic_type_section(classes_.count());
    const bool types_fit = read_type_section(buffer, static_count_, total, dynamic, [&](int i, int code) {
        if (classes_[code]->static_class) {
            log_warning(String("Invalid state buffer, saved object at index %1 has type %2, which the current world "
                               "cannot hold there")
                            .arg_int(i)
                            .arg_int(code));
            return false;
        }
        (*codes)[i] = static_cast<uint8_t>(code);
        return true;
    });
    if (!types_fit) return false;
    const int32_t sections = buffer.read_position;
    int strings = 1;
    for (int i = 0; i < total; ++i) {
        // References in any section may name any index below total, including objects that do not
        // exist yet.
        if (!scan_object_section(buffer, (*codes)[i], total, &strings)) {
            log_warning(String("Invalid state buffer, the data of object %1 of type %2 cannot be read")
                            .arg_int(i)
                            .arg(classes_[(*codes)[i]]->name));
            return false;
        }
    }
    // For example, a buffer that scans cleanly but has 5 trailing bytes is refused with "5 bytes
    // of unused data…".
    if (buffer.remaining() != 0) {
        log_warning(
            String("%1 bytes of unused data still remaining in state buffer after all objects have been restored")
                .arg_int(buffer.remaining()));
        return false;
    }
    buffer.read_position = sections;
    return true;
}

// Runs in strict order: check the header, validate the whole buffer, destroy the dynamic objects,
// pin the static objects, create the saved dynamic objects, restore all members, drop the
// temporary references, then run the post-rollback callbacks. state_ marks each phase. Any failure
// after destruction cannot be undone and ends the process.
bool WorldStateManager::rollback(int64_t slot) {
    if (state_ != WORLD_GAME) state_misuse(String("Can rollback only in game state, not in %1").arg(state_name(state_)));
    // Held for the whole rollback: scripts that run in between may replace or
    // delete the slot without pulling the buffer from under the readers.
    std::shared_ptr<SavedState> saved = loadable_slot(slot, "Invalid rollback slot index %1");
    if (!saved) return false;
    ByteBuffer& buffer = saved->buffer;
    buffer.rewind();
    int total = 0;
    if (!check_static_header(buffer, &total)) {
        log_warning(String("Saved buffer at slot index %1 does not match current world seed").arg_int(slot));
        return false;
    }
    // Nothing is destroyed before the whole buffer is known to fit.
    Array<uint8_t> codes;
    if (!validate_rollback_buffer(buffer, total, &codes)) {
        // After a failed validation the buffer is rewound, so the slot is left positioned at its
        // start.
        buffer.rewind();
        log_warning(String("Saved buffer at slot index %1 holds malformed state data").arg_int(slot));
        return false;
    }

    state_ = WORLD_ROLLBACK_DESTROY;
    destroy_dynamic_objects();
    // The extra references keep each static object alive while dynamic objects are created and
    // loaded. They are dropped together with the new objects' temporary references.
    for (int i = 0; i < static_count_; ++i) take_temporary_reference(objects_[i]);
    state_ = WORLD_ROLLBACK_CREATE;
    create_dynamic_objects(codes);
    state_ = WORLD_ROLLBACK_LOAD;
    // With require_all true, leftover bytes also count as a failure. The dynamic objects are
    // cleaned up before the fatal exit.
    if (!restore_objects(buffer, true)) {
        state_ = WORLD_DESTROYING_MAP;
        release_temporary_references();
        destroy_dynamic_objects();
        state_misuse("Failed to load object state");
    }
    // The count is taken while the temporary references are still held. Afterwards, any new object
    // that nothing else in the game referenced dies, and that is fatal. For example, 10 live
    // before and 9 after reports both numbers.
    const int live = live_object_count();
    state_ = WORLD_ROLLBACK_FINALIZE;
    release_temporary_references();
    const int after = live_object_count();
    if (after < live)
        state_misuse(
            String(
                "Some dynamic objects created during rollback got never referenced from the game and died ; %1 total "
                "live after create, %2 after discarding temporary references")
                .arg_int(live)
                .arg_int(after));
    if (!run_post_rollback()) state_misuse("Post-rollback callback failed");
    state_ = WORLD_GAME;
    return true;
}

// Each static object whose class names a destroy_dynamic_objects method has it called through the
// script host. This is skipped when no host exists. After compact_objects, only the static objects
// may remain in the list. Each survivor beyond them is logged by type, then the process ends.
void WorldStateManager::destroy_dynamic_objects() {
    for (int i = 0; i < static_count_ && i < objects_.count(); ++i) {
        StateObject* object = objects_[i];
        if (!object) continue;
        const StateClassRecord* record = class_of(object);
        if (record && !record->fn_destroy_dynamic_objects.empty() && g_script_host)
            g_script_host->call_script_method(object, nullptr, record->fn_destroy_dynamic_objects.c_str());
    }
    compact_objects();
    if (objects_.count() > static_count_) {
        for (int i = static_count_; i < objects_.count(); ++i)
            log_warning(String("dynamic state object still alive after destroy_dynamic_objects() of type %1")
                            .arg(class_of(objects_[i])->name));
        state_misuse(
            String(
                "%1 dynamic state object(s) still alive after destroy_dynamic_objects(), one of them of type %2 (more "
                "object types in log).")
                .arg_int(objects_.count() - static_count_)
                .arg(class_of(objects_[static_count_])->name));
    }
}

// One instance is created for each saved dynamic code, in index order, and each one is recorded
// for release after loading. A failed creation is skipped.
void WorldStateManager::create_dynamic_objects(const Array<uint8_t>& codes) {
    for (int i = static_count_; i < codes.count(); ++i)
        if (StateObject* object = create_instance(*classes_[codes[i]])) temporary_refs_.push_back(object);
}

// Bundles the buffer, the VM, the string table and the object list as the source the member reader
// draws values from.
bool WorldStateManager::read_object_members(ByteBuffer& buffer, StateObject* object, const StateClassRecord& record) {
    StateValueSource values{buffer, g_vm, string_table_, objects_};
    return read_state_members(values, *object, record);
}

// Reads the class code and then the members of each non-null object, in list order, which must
// match the order of the buffer. require_all additionally demands that the buffer end exactly
// after the last object.
bool WorldStateManager::restore_objects(ByteBuffer& buffer, bool require_all) {
    string_table_.clear();
    // Entry 0 holds an empty object, which matches the scans counting strings from 1.
    string_table_.push_back(ScriptObject());
    for (int i = 0; i < objects_.count(); ++i) {
        StateObject* object = objects_[i];
        if (!object) continue;
        const int code = read_class_code(buffer);
        if (buffer.read_failed || code != object->class_code) {
            log_warning(String("Sync error while loading state of object %1. The object has type %2, but serialized "
                            "stream says %3")
                            .arg_int(i)
                            .arg_int(object->class_code)
                            .arg_int(code));
            return false;
        }
        const StateClassRecord& record = *classes_[code];
        // A member that cannot be read (a bad string or object index included)
        // fails the restoration.
        if (!read_object_members(buffer, object, record) || buffer.read_failed) {
            log_warning(String("Error restoring state of script object %1 of type %2").arg_int(i).arg(record.name));
            return false;
        }
    }
    // The table is emptied so that it holds no script strings between loads.
    string_table_.clear();
    if (buffer.read_failed) {
        log_warning("State buffer read error while restoring object state");
        return false;
    }
    if (require_all && buffer.remaining() != 0) {
        log_warning(
            String("%1 bytes of unused data still remaining in state buffer after all objects have been restored")
                .arg_int(buffer.remaining()));
        return false;
    }
    return true;
}

// The added reference is recorded so that release_temporary_references can undo it.
void WorldStateManager::take_temporary_reference(StateObject* object) {
    object->add_ref();
    temporary_refs_.push_back(object);
}

// The list is moved out before any release, so temporary_refs_ is already empty if a release runs
// code that reaches it.
void WorldStateManager::release_temporary_references() {
    // Only the references this rollback took: an object that a constructor
    // made on its own holds none.
    Array<StateObject*> held = std::move(temporary_refs_);
    temporary_refs_ = Array<StateObject*>();
    for (StateObject* object : held) object->release_ref();
}

// Calls each object's post-rollback method, if its class names one. A failure is logged and the
// loop goes on, so every callback runs and the result is false if any one failed.
bool WorldStateManager::run_post_rollback() {
    bool ok = true;
    for (int i = 0; i < objects_.count(); ++i) {
        StateObject* object = objects_[i];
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
