// The world-state manager: the world's phase, the tables of state classes and
// state objects, the save slots, and the state-buffer writer and readers.
// The buffer format is described in state/state_value.h.
#pragma once
#include <cstdint>
#include <memory>

#include "core/array.h"
#include "core/byte_buffer.h"
#include "core/script_object.h"
#include "core/string.h"
#include "state/state_object.h"

namespace me {

class StateDumpWriter;
namespace test {
struct WorldStateProbe;
}

enum WorldState : int32_t {
    WORLD_MENU = 0,
    WORLD_CREATING_MAP = 1,
    WORLD_GAME = 2,
    WORLD_ROLLBACK_DESTROY = 3,
    WORLD_ROLLBACK_CREATE = 4,
    WORLD_ROLLBACK_LOAD = 5,
    WORLD_ROLLBACK_FINALIZE = 6,
    WORLD_DESTROYING_MAP = 7,
};

// One save slot's content: a finished buffer, and whether it came from a
// transfer whose CRC did not check (such a buffer is reported but never loaded).
struct SavedState {
    ByteBuffer buffer;
    bool crc_failed = false;
};

class WorldStateManager {
public:
    static constexpr int k_max_classes = 256;
    static constexpr int k_max_objects = 65535;
    // Slot indices from 0 to k_max_slot_index; saving beyond is refused.
    static constexpr int64_t k_max_slot_index = 65535;

    WorldStateManager();
    ~WorldStateManager();
    WorldStateManager(const WorldStateManager&) = delete;
    WorldStateManager& operator=(const WorldStateManager&) = delete;

    // The world's phase (a WorldState), which only the transitions and the
    // rollback change.
    int32_t state() const { return state_; }
    // The registered classes, by class code.
    const Array<const StateClassRecord*>& classes() const { return classes_; }
    // The registered objects, by index; an entry is empty (a hole) from its
    // object's destruction until the next compaction.
    const Array<StateObject*>& objects() const { return objects_; }
    // The number of static objects, fixed when the map is created.
    int32_t static_count() const { return static_count_; }
    bool has_holes() const { return has_holes_; }
    bool in_tick() const { return in_tick_; }

    static const char* state_name(int32_t state);

    // Classes and objects.
    void register_state_class(const char* name);
    void register_object(StateObject* object);
    void unregister_object(StateObject* object);
    // A new instance of a registered class holding one native reference; null
    // (after a warning) when the constructor fails.
    StateObject* create_instance(const StateClassRecord& record);
    const StateClassRecord* class_of(const StateObject* object) const;
    int live_object_count() const;

    // Transitions.
    void creating_map();
    void map_created();
    void destroying_map();
    void map_destroyed();
    void tick_pregame() { in_tick_ = true; }
    void tick_postgame();
    void compact_objects();

    // Save slots. Indices arrive from scripts as full 64-bit values.
    void save_state(int64_t slot, int64_t dump_level);
    bool is_state(int64_t slot) const;
    int64_t get_state_crc(int64_t slot) const;
    void delete_state(int64_t slot);
    void delete_all_states();
    // Stores a copy of `bytes` (content + CRC trailer) when its CRC checks.
    bool copy_to_slot(int64_t slot, const uint8_t* bytes, int length);
    // Stores a received buffer whatever its CRC; a mismatch marks the slot so
    // that it is reported but refused by the loaders. Result: the CRC checked.
    bool store_received_state(int64_t slot, const uint8_t* bytes, int length);
    // The slot's content, or null.
    const SavedState* slot_at(int64_t slot) const;
    // The same, shared: the state-transfer receiver follows the buffer it fills.
    std::shared_ptr<SavedState> shared_slot(int64_t slot) const;
    int slot_count() const { return save_slots_.count(); }
    // Grows the table to hold the slot (new entries empty). False, after an
    // error naming `operation`, for an index outside 0 to k_max_slot_index.
    bool reserve_slot(int64_t slot, const char* operation);
    // Puts a new unfinished buffer of `length` zero bytes into the slot in
    // place of what it held (the table grows to hold it), for the
    // state-transfer receiver to fill; null for an index outside the bounds.
    std::shared_ptr<SavedState> open_slot(int64_t slot, int length);

    // Writer (compacts the table first).
    std::unique_ptr<ByteBuffer> write_state_buffer();
    // Dump of the current world (same member reads as the writer).
    std::unique_ptr<StateDumpWriter> write_state_dump();

    // Readers.
    bool load_world_object(int64_t slot);
    bool rollback(int64_t slot);

private:
    // Tests put the world into a phase directly.
    friend struct test::WorldStateProbe;

    // The readers' steps.
    bool check_world_header(ByteBuffer& buffer);
    // Reads the object counts (the total into `total`) and the static
    // objects' types, which must be the current world's.
    bool check_static_header(ByteBuffer& buffer, int* total);
    void destroy_dynamic_objects();
    // One instance of each dynamic object's class, in object order.
    void create_dynamic_objects(const Array<uint8_t>& codes);
    bool restore_objects(ByteBuffer& buffer, bool require_all);
    void release_temporary_references();
    bool run_post_rollback();
    // Reads the rest of the buffer after check_static_header without
    // changing anything: the layout must match what a rollback would
    // rebuild, to the trailer. On success `codes` holds every object's class
    // code and the buffer stands at the first object's section.
    bool validate_rollback_buffer(ByteBuffer& buffer, int total, Array<uint8_t>* codes);
    const StateClassRecord* find_class(const String& name) const;
    const StateClassRecord* find_class_of_instance(const HSQOBJECT& instance) const;
    bool read_object_members(ByteBuffer& buffer, StateObject* object, const StateClassRecord& record);
    bool scan_object_section(ByteBuffer& buffer, int code, int ref_bound, int* string_count);
    // Null (after a warning) unless the slot can be read by the loaders.
    std::shared_ptr<SavedState> loadable_slot(int64_t slot, const char* invalid_text);
    std::shared_ptr<SavedState>* grow_slots_for(int64_t slot, const char* operation);
    void take_temporary_reference(StateObject* object);

    int32_t state_ = WORLD_MENU;
    // Owned; at most k_max_classes, each at the position of its code.
    Array<const StateClassRecord*> classes_;
    // Not owned; at most k_max_objects entries, each object at its index.
    Array<StateObject*> objects_;
    int32_t static_count_ = 0;
    const StateClassRecord* first_destroyed_static_class_ = nullptr;
    // Set by every unregistration, cleared by compaction.
    bool has_holes_ = false;
    bool in_tick_ = false;
    // Shared so that a rollback keeps reading its buffer even when a script
    // replaces or deletes the slot while it runs. The table only grows.
    Array<std::shared_ptr<SavedState>> save_slots_;
    // The objects holding a rollback's temporary reference.
    Array<StateObject*> temporary_refs_;
    // The strings of the buffer being restored, by index (0 is null): only
    // restore_objects fills it, starting afresh for each buffer, and the
    // member reads it calls add to it in the buffer's order.
    Array<ScriptObject> string_table_;
    int last_buffer_length_ = 0;
};

extern WorldStateManager* g_world_state;

}  // namespace me
