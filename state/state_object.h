// Serialisable state classes: the member type table, the class and member
// records built when a script registers a class, and StateObject, the engine
// side of every object that takes part in the saved world.
#pragma once
#include <squirrel.h>

#include <cstdint>

#include "core/array.h"
#include "core/object.h"
#include "core/script_object.h"
#include "core/string.h"

namespace me {

// Member type codes. Codes 12 to 22 are arrays of the type (code - 11). Each
// code's name and format: state/state_value.cpp.
enum StateType : uint8_t {
    STATE_NONE = 0,
    STATE_UINT8 = 1,
    STATE_UINT16 = 2,
    STATE_UINT32 = 3,
    STATE_SINT8 = 4,
    STATE_SINT16 = 5,
    STATE_SINT32 = 6,
    STATE_FIXED = 7,
    STATE_BOOL = 8,
    STATE_STRING = 9,
    STATE_REF = 10,
    STATE_WEAKREF = 11,
    STATE_ARRAY_OFFSET = 11,
    STATE_LAST_TYPE = 22,
};

inline bool is_array_type(int code) { return code > STATE_ARRAY_OFFSET && code <= STATE_LAST_TYPE; }
inline int element_type_of(int code) { return is_array_type(code) ? code - STATE_ARRAY_OFFSET : code; }

// The two directions of the type table. Exact, case-sensitive lookup; 0 for
// a name that is not in the table.
int type_code_of(const char* name);
// "unknown" for a code that is not in the table.
const char* type_name_of(int code);

struct StateMemberRecord {
    String name;
    HSQMEMBERHANDLE handle;
    uint8_t type = STATE_NONE;
    bool nullable = false;
};

struct StateClassRecord {
    String name;
    uint8_t code = 0;
    ScriptObject script_class;
    // The class's raw VM object, by which an instance's class is recognised.
    void* class_identity = nullptr;
    bool static_class = false;
    bool world_seed = false;
    String fn_destroy_dynamic_objects;  // empty: none
    String fn_post_rollback;            // empty: none
    Array<StateMemberRecord> members;
};

// The engine side of a script object of the saved world. Its whole state is
// in its registered script members.
class StateObject : public GameObject {
    ME_DECLARE_CLASS()
public:
    static constexpr uint8_t k_no_class = 255;
    static constexpr uint16_t k_no_index = 65535;
    uint8_t class_code = k_no_class;
    uint16_t index = k_no_index;

    StateObject() = default;
    ~StateObject() override;
    // Stores the instance, then registers the object with the world-state manager.
    void set_script_instance(const HSQOBJECT& instance) override;
    bool registered() const { return index != k_no_index; }
};

}  // namespace me
