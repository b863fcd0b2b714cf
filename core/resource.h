// Loadable resources: the resource kinds with their definition tables and
// caches, the base class of every resource, and lookup by kind and name.
//
// Scripts define resources as entries of global tables named after the kind
// (`g_texture_defs`, `g_sprite_defs`, ...). Engine code asks for a resource
// by kind and name; the kind's cache gives the live object when there is one,
// otherwise the definition picks the implementing class, whose factory builds
// and loads the object. Every resource obtained that way is also held by the
// engine's resource cache until the process ends.
#pragma once
#include <cstdint>

#include "core/array.h"
#include "core/class_record.h"
#include "core/object.h"
#include "core/script_object.h"
#include "core/string.h"

namespace me {

// One resource kind. Records link themselves into one list before main().
struct ResourceTypeRecord {
    ClassRecord* class_record;      // the kind's base class
    const char* type_name;          // "texture"
    const char* defs_table_name;    // "g_texture_defs"
    uint32_t reserved = 0;
    ClassRecord* implementers = nullptr;  // linked through next_implementer
    ScriptObject defs;   // the definitions table (also in the root table)
    ScriptObject cache;  // resource name -> live object (user pointer)
    ScriptObject failed;  // resource name -> its definition (false: none) while its last request failed
    ResourceTypeRecord* next = nullptr;

    ResourceTypeRecord(ClassRecord* class_record, const char* type_name, const char* defs_table_name);
    ResourceTypeRecord(const ResourceTypeRecord&) = delete;
    ResourceTypeRecord& operator=(const ResourceTypeRecord&) = delete;

    int implementer_count() const;
};

ResourceTypeRecord*& resource_type_list();

// A kind is defined beside the class that is its base, in that class's
// module, as a static record next to the class record:
//     ResourceTypeRecord Texture::kind(&Texture::class_record, "texture", "g_texture_defs");
//     ME_DEFINE_CLASS(Texture, "Texture", "Texture", &ResourceObject::class_record, &Texture::kind,
//                     &make_resource<Texture>);
// The kind's tables exist once the script API is registered (create_kind_tables).

class ResourceObject : public EngineObject {
    ME_DECLARE_CLASS()
public:
    enum Flags : uint32_t {
        LOAD_STATE_MASK = 3,
        NOT_TRIED = 0,
        LOADED = 1,
        FAILED = 2,
        HELD_BY_CACHE = 4,  // referenced by the engine's resource cache
    };

    ScriptObject name;  // a script string, or null
    ScriptObject def;   // an explicit definition table, or null
    ScriptObject* cache_entry = nullptr;  // the kind's cache the object is entered in
    uint32_t flags = 0;

    ResourceObject() = default;
    ~ResourceObject() override;

    // Builds the resource from its definition.
    virtual bool load() { return true; }

    // Loads once: a loaded resource stays loaded, a failed one stays failed
    // ("%1 '%2' failed to load." is written the one time it fails).
    bool ensure_loaded();
    uint32_t load_state() const { return flags & LOAD_STATE_MASK; }
    bool is_loaded() const { return load_state() == LOADED; }

    // The name text ("" when unnamed).
    String get_name() const;
    const char* name_text() const { return name.c_str(); }
    // The explicit definition, else the kind's definition of this name, else null.
    ScriptObject get_def() const;
    // The kind this object's class belongs to (null for the bare base class).
    ResourceTypeRecord* resource_type() const;

    // Leaves the kind's cache, takes the new name and enters the cache under it.
    void set_name(const ScriptObject& new_name);
    void set_name_and_def(const ScriptObject& new_name, const ScriptObject& new_def);

private:
    void enter_cache();
    void leave_cache();
    uint32_t cache_generation_ = 0;  // the VM whose cache holds the entry
};

// Creates each kind's definitions table (published in the root table) and its
// cache table, and links the implementing classes of every kind. Runs once
// the script API is registered.
void create_kind_tables();
// Drops every kind's tables and implementer links (a new VM starts afresh).
void reset_kind_tables();

ResourceTypeRecord* find_kind(const ScriptObject& name);
ResourceTypeRecord* find_kind(const char* name);

// The live or newly loaded resource of that kind and name; null (after an
// error line) when it cannot be had. A name that failed is tried again on
// every request, but its lines (the loader's, the file layer's) are written
// once, until a request for it succeeds or it gets another definition.
Ref<ResourceObject> get_resource(ResourceTypeRecord& kind, const ScriptObject& name);
Ref<ResourceObject> get_resource(ResourceTypeRecord& kind, const char* name);

// Loads a resource and keeps it for the rest of the run (System.cache_resource).
void cache_resource(const ScriptObject& kind_name, const ScriptObject& name);

// A new definition table named `name` in the kind's definitions (replacing an
// existing one with a warning).
ScriptObject add_resource_def(ResourceTypeRecord& kind, const ScriptObject& name);
ScriptObject add_resource_def(ResourceTypeRecord& kind, const char* name);

// Every resource obtained by kind and name stays here until the process ends
// (reserved to 1000 entries at start-up).
extern Array<Ref<EngineObject>>* g_resource_cache;

// The factory of an implementing class: creates T, names it, loads it, and
// returns it when loading succeeded (a failed object is released, which
// takes it out of the kind's cache again).
template <typename T>
Ref<ResourceObject> make_resource(const ScriptObject& name, const ScriptObject& def) {
    Ref<ResourceObject> object(new T());
    object->set_name_and_def(name, def);
    if (!object->ensure_loaded()) return Ref<ResourceObject>();
    return object;
}

}  // namespace me
