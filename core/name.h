// Interned names: each distinct name string gets a small integer id, so
// engine code stores and compares ids and turns them back into script strings
// without building strings. One NameRegistry holds the mapping in a script
// table (name -> id) and an array (id -> name string).
//
// Ids 4 to 47 and 54 are fixed at build time (shader parameter names and
// script callback names); 0 to 3 and 48 to 53 have no name, 55 to 154 are
// reserved, and names interned at run time get ids from 155 upward in the
// order in which they are first asked for.
#pragma once
#include <cstdint>

#include "core/array.h"
#include "core/script_object.h"
#include "core/string.h"

namespace me {

// The fixed ids.
enum FixedName : int32_t {
    NAME_COLOR = 4,
    NAME_NORMAL = 5,
    NAME_CUSTOM1 = 6,
    NAME_CUSTOM2 = 7,
    NAME_CUSTOM3 = 8,
    NAME_CUSTOM4 = 9,
    NAME_CUBE_MAP = 10,
    NAME_CUBE_MAP2 = 11,
    NAME_DIFFUSE_TEXTURE = 12,
    NAME_NORMAL_TEXTURE = 13,
    NAME_SPECULAR_TEXTURE = 14,
    NAME_FOG_PARAMS = 15,
    NAME_FOG_COLOR = 16,
    NAME_GLOSS = 17,
    NAME_LIGHT_IN_EYE = 18,
    NAME_LIGHT_COLOR = 19,
    NAME_LIGHT_RADIUS = 20,
    NAME_VIEW_TO_LIGHT = 21,
    NAME_NORMAL_BUFFER = 22,
    NAME_DISTANCE_BUFFER = 23,
    NAME_PROJECTION_TEXTURE = 24,
    NAME_FALLOFF_TEXTURE = 25,
    NAME_LIGHT_BUFFER = 26,
    NAME_SSAO_BUFFER = 27,
    NAME_COLOR_BUFFER = 28,
    NAME_GLOW_BUFFER = 29,
    NAME_SSAO_NOISE_TEXTURE = 30,
    NAME_DISTORTION_TEXTURE = 31,
    NAME_GLOW_SHRINK_SOURCE = 32,
    NAME_GLOW_HBLUR_SOURCE = 33,
    NAME_GLOW_VBLUR_SOURCE = 34,
    NAME_AMBIENT_CUBE_MAP = 35,
    NAME_AMBIENT_SPECULAR_CUBE_MAP = 36,
    NAME_WIREFRAME_COLOR = 37,
    NAME_DUMMY_SOLID_COLOR = 38,
    NAME_DUMMY_XRAY_WIREFRAME_COLOR = 39,
    NAME_ROOT = 40,
    NAME_UPDATE = 41,
    NAME_INIT = 42,
    NAME_PREINIT = 43,
    NAME_RENDER = 44,
    NAME_PREINIT_RENDER = 45,
    NAME_KEY_DOWN = 46,
    NAME_KEY_UP = 47,
    NAME_HANDLE_XBUTTON = 54,
};

constexpr int32_t k_first_runtime_name_id = 155;

// An interned name id; -1 means no name.
struct Name {
    int32_t id = -1;

    constexpr Name() = default;
    constexpr Name(int32_t id_) : id(id_) {}
    constexpr operator int32_t() const { return id; }
    constexpr bool valid() const { return id >= 0; }

    // The text of the name; "" when the id is negative, out of range, or has
    // no name.
    const char* c_str() const;
    // A new handle on the name string; null when the id has no name.
    ScriptObject to_script_string() const;
    // The fixed id of "color" without a lookup.
    static constexpr Name color() { return Name(NAME_COLOR); }
};

// A name with a fixed id, in static storage, linked into one list before
// main() runs; publish() gives it its id. A record made with fixed_id -1 is
// interned at publish() time with the next free id.
struct InternedNameRecord {
    int32_t id = -1;
    InternedNameRecord* next = nullptr;
    const char* text;
    int32_t fixed_id;

    InternedNameRecord(const char* text, int32_t fixed_id);
    InternedNameRecord(const InternedNameRecord&) = delete;
    InternedNameRecord& operator=(const InternedNameRecord&) = delete;
};
InternedNameRecord*& interned_name_record_list();

class NameRegistry {
public:
    HSQUIRRELVM vm = nullptr;
    ScriptObject table;
    Array<ScriptObject> names;

    // With the VM running: a new table, 155 entries in `names`, then each
    // record's fixed id. Calling it again (a new VM) starts over.
    void publish();
    bool published() const { return table.is_table(); }

    // The id of the name, adding it when absent. -1 for a null or non-string
    // handle, or before publish().
    int32_t get_id(const char* text);
    int32_t get_id_of_string(const String& s);
    int32_t get_id_of_object(const ScriptObject& name);
    // The id without adding; -1 for a null handle or a name never interned.
    int32_t find_id(const ScriptObject& name) const;
    int32_t find_id(const char* text) const;

    // Stores a name under a given id (publish() uses it for the fixed names).
    void intern_fixed(const char* text, int32_t id);

    const char* c_str(int32_t id) const;
    ScriptObject to_script_string(int32_t id) const;

private:
    void store_id(HSQUIRRELVM v, const ScriptObject& name, int32_t id);
};

extern NameRegistry* g_names;

}  // namespace me
