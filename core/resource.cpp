/*
 * Keeps the resource kinds and the lookup of resources by kind and name. Each kind record links
 * itself into a static list, and create_kind_tables then gives every kind a definitions table, a
 * cache table and a failure table, and links its implementing classes. A ResourceObject with a
 * name puts a raw pointer to itself into its kind's cache under that name and removes it on rename
 * or destruction. get_resource returns a cache hit, or else has load_named pick the class from the
 * definition and call its factory. Failures are recorded so that repeated requests do not repeat
 * their log lines.
 */
#include "core/resource.h"

#include <cstring>
#include <optional>

#include "core/log.h"
#include "core/script_readers.h"

namespace me {

ME_DEFINE_CLASS(ResourceObject, "ResourceObject", "ResourceObject", &EngineObject::class_record);

// While this is null, hold_in_resource_cache does nothing.
Array<Ref<EngineObject>>* g_resource_cache = nullptr;

ResourceTypeRecord*& resource_type_list() {
    // A function-local static, so records constructed during static initialization in any
    // translation unit find the list already initialized.
    static ResourceTypeRecord* head = nullptr;
    return head;
}

ResourceTypeRecord::ResourceTypeRecord(ClassRecord* class_record_, const char* type_name_,
                                       const char* defs_table_name_)
    : class_record(class_record_), type_name(type_name_), defs_table_name(defs_table_name_) {
    // Records are prepended, so the list runs in reverse order of construction.
    next = resource_type_list();
    resource_type_list() = this;
}

int ResourceTypeRecord::implementer_count() const {
    int n = 0;
    for (const ClassRecord* r = implementers; r; r = r->next_implementer) ++n;
    return n;
}


namespace {


// table[key] without delegates; null when absent.
ScriptObject raw_lookup(const ScriptObject& table, const ScriptObject& key) {
    if (!g_vm || !table.is_table() || key.is_null()) return ScriptObject();
    StackGuard guard;
    table.push(g_vm);
    key.push(g_vm);
    if (SQ_FAILED(sq_rawget(g_vm, -2))) return ScriptObject();
    return ScriptObject::from_stack(g_vm, -1);
}

bool raw_contains(const ScriptObject& table, const ScriptObject& key) {
    if (!g_vm || !table.is_table() || key.is_null()) return false;
    StackGuard guard;
    table.push(g_vm);
    key.push(g_vm);
    // Success means the slot exists, even when its value is null.
    return SQ_SUCCEEDED(sq_rawget(g_vm, -2));
}

// table[key] = value, creating the slot; a refusal of the VM is fatal.
void raw_store(const ScriptObject& table, const ScriptObject& key, const HSQOBJECT& value) {
    StackGuard guard;
    table.push(g_vm);
    key.push(g_vm);
    sq_pushobject(g_vm, value);
    if (SQ_FAILED(sq_rawset(g_vm, -3))) fail_vm_call("sq_rawset( v, top + 1 )");
}

void raw_remove(const ScriptObject& table, const ScriptObject& key) {
    // Only a present slot is deleted.
    if (!raw_contains(table, key)) return;
    StackGuard guard;
    table.push(g_vm);
    key.push(g_vm);
    sq_rawdeleteslot(g_vm, -2, SQFalse);
}

// The engine's resource cache keeps every resource it is given for the life
// of the process.
void hold_in_resource_cache(ResourceObject* object) {
    // The flag keeps an object from being appended twice. The stored Ref keeps the object alive.
    if (!object || (object->flags & ResourceObject::HELD_BY_CACHE) || !g_resource_cache) return;
    object->flags |= ResourceObject::HELD_BY_CACHE;
    g_resource_cache->push_back(Ref<EngineObject>(object));
}

}  // namespace

// ---------------------------------------------------------------------------
// ResourceObject

ResourceObject::~ResourceObject() {
    // The cache entry is removed first, because leave_cache finds it by name.
    leave_cache();
    name.release();
    def.release();
}

ResourceTypeRecord* ResourceObject::resource_type() const {
    // The first record up the parent chain that names a kind wins, so subclasses share their
    // base's kind.
    for (const ClassRecord* r = get_class_record(); r; r = r->parent)
        if (r->resource_type) return r->resource_type;
    return nullptr;
}

bool ResourceObject::ensure_loaded() {
    switch (load_state()) {
        case LOADED: return true;
        case FAILED: return false;
        default: break;
    }
    if (load()) {
        // Only the two load-state bits are replaced, so HELD_BY_CACHE survives.
        flags = (flags & ~LOAD_STATE_MASK) | LOADED;
        return true;
    }
    flags = (flags & ~LOAD_STATE_MASK) | FAILED;
    String text("%1 '%2' failed to load.");
    text.arg(get_class_record()->script_name).arg(get_name());
    log_error(text);
    return false;
}

String ResourceObject::get_name() const {
    if (!name.is_string()) return String();
    return String(name.c_str(), name.string_length());
}

ScriptObject ResourceObject::get_def() const {
    // Without an explicit definition, the kind's table is read on each call, so a later
    // redefinition there is seen.
    if (!def.is_null()) return def;
    if (name.is_null()) return ScriptObject();
    ResourceTypeRecord* kind = resource_type();
    if (!kind) return ScriptObject();
    return raw_lookup(kind->defs, name);
}

void ResourceObject::set_name(const ScriptObject& new_name) {
    // Copy first: the argument may be one of our own handles.
    ScriptObject keep(new_name);
    // The entry under the old name is removed before that name is released.
    leave_cache();
    name.release();
    def.release();
    name = keep;
    // A null name leaves the object outside the cache.
    if (!name.is_null()) enter_cache();
}

void ResourceObject::set_name_and_def(const ScriptObject& new_name, const ScriptObject& new_def) {
    ScriptObject keep_name(new_name);
    ScriptObject keep_def(new_def);
    leave_cache();
    name.release();
    def.release();
    name = keep_name;
    def = keep_def;
    if (!name.is_null()) enter_cache();
}

// The cache stores a plain user pointer, not a reference, so it does not keep the object alive. A
// second object with the same name overwrites the entry.
void ResourceObject::enter_cache() {
    ResourceTypeRecord* kind = resource_type();
    if (!g_vm || !kind || !kind->cache.is_table()) return;
    HSQOBJECT pointer;
    sq_resetobject(&pointer);
    pointer._type = OT_USERPOINTER;
    pointer._unVal.pUserPointer = this;
    raw_store(kind->cache, name, pointer);
    cache_entry = &kind->cache;
    // The VM generation is recorded so that leave_cache can skip tables of a VM replaced since.
    cache_generation_ = g_vm_generation;
}

void ResourceObject::leave_cache() {
    ScriptObject* entry = cache_entry;
    // The pointer is cleared first, so a second call does nothing.
    cache_entry = nullptr;
    // The tables of a VM that is gone (or going) are left alone.
    if (!entry || !g_vm || cache_generation_ != g_vm_generation || !entry->is_table() || name.is_null()) return;
    StackGuard guard;
    entry->push(g_vm);
    name.push(g_vm);
    if (SQ_FAILED(sq_rawget(g_vm, -2))) return;
    SQUserPointer p = nullptr;
    // A cache value that is not a user pointer is fatal.
    if (SQ_FAILED(sq_getuserpointer(g_vm, -1, &p))) fail_vm_call("sq_getuserpointer( v, top + 2, &ptr )");
    // Another object now owns this name, so its entry is kept.
    if (p != this) return;
    // Popping the fetched value leaves the table on top again, so after the name is pushed the
    // table sits at -2 for the delete.
    sq_pop(g_vm, 1);
    name.push(g_vm);
    sq_rawdeleteslot(g_vm, -2, SQFalse);
}

// ---------------------------------------------------------------------------
// Kinds

void reset_kind_tables() {
    for (ResourceTypeRecord* k = resource_type_list(); k; k = k->next) {
        k->defs.release();
        k->cache.release();
        k->failed.release();
        k->implementers = nullptr;
    }
    // Clears the link of every class record, not only the implementers.
    for (ClassRecord* r = class_record_list(); r; r = r->next) r->next_implementer = nullptr;
}

void create_kind_tables() {
    // Implementers are linked afresh each time, so a second call (a new VM)
    // cannot link a record twice.
    for (ResourceTypeRecord* k = resource_type_list(); k; k = k->next) k->implementers = nullptr;
    // Several classes can share one kind. Its tables are created only for the first of them, and
    // each class with a factory is prepended to the implementer list.
    for (ClassRecord* r = class_record_list(); r; r = r->next) {
        ResourceTypeRecord* kind = r->resource_type;
        if (!kind) continue;
        if (kind->defs.is_null()) {
            kind->defs = make_script_table();
            // Publishing the table under defs_table_name in the root table lets scripts fill it.
            raw_store(root_table(), make_script_string(kind->defs_table_name), kind->defs.handle());
        }
        if (kind->cache.is_null()) kind->cache = make_script_table();
        if (kind->failed.is_null()) kind->failed = make_script_table();
        if (r->factory) {
            r->next_implementer = kind->implementers;
            kind->implementers = r;
        }
    }
}

ResourceTypeRecord* find_kind(const ScriptObject& name) {
    if (!name.is_string()) return nullptr;
    const char* text = name.c_str();
    const int len = name.string_length();
    for (ResourceTypeRecord* k = resource_type_list(); k; k = k->next)
        if (String::compare_runs(k->type_name, -1, text, len) == 0) return k;
    return nullptr;
}

ResourceTypeRecord* find_kind(const char* name) {
    if (!name) return nullptr;
    for (ResourceTypeRecord* k = resource_type_list(); k; k = k->next)
        if (std::strcmp(k->type_name, name) == 0) return k;
    return nullptr;
}

// ---------------------------------------------------------------------------
// Lookup

namespace {

// Builds and loads the resource named in the kind's definitions.
Ref<ResourceObject> load_named(ResourceTypeRecord& kind, const ScriptObject& name) {
    // Used only in messages. A non-string name prints as empty.
    const String name_text = name.is_string() ? String(name.c_str(), name.string_length()) : String();
    if (!raw_contains(kind.defs, name)) {
        String text("Can't load %1 '%2', def not found.");
        text.arg(kind.type_name).arg(name_text);
        log_error(text);
        return Ref<ResourceObject>();
    }
    ScriptObject def = raw_lookup(kind.defs, name);
    // An absent "_class" slot reads as "", which selects the sole implementer.
    const String class_name = get_string_slot_or(def, "_class", "");
    ClassRecord* cls = nullptr;
    if (class_name.empty()) {
        const int count = kind.implementer_count();
        // With no implementers, cls stays null and the "not found" message is written with an
        // empty class name.
        if (count == 1) {
            cls = kind.implementers;
        } else if (count > 1) {
            String text(
                "Can't load %1 '%2', class can be omit if there is only one implementation class. Please contant the "
                "programmer.");
            text.arg(kind.type_name).arg(name_text);
            log_error(text);
            return Ref<ResourceObject>();
        }
    } else {
        for (ClassRecord* r = kind.implementers; r && !cls; r = r->next_implementer)
            if (class_name == r->script_name) cls = r;
    }
    if (!cls) {
        String text("Can't load %1 '%2', class '%3' implementing this resource was not found.");
        text.arg(kind.type_name).arg(name_text).arg(class_name);
        log_error(text);
        return Ref<ResourceObject>();
    }
    // The factory gets both the name and the definition, and returns null when building or loading
    // failed.
    Ref<ResourceObject> object = cls->factory(name, def);
    if (!object) {
        String text("Can't load %1 '%2'.");
        text.arg(kind.type_name).arg(name_text);
        log_error(text);
        return object;
    }
    hold_in_resource_cache(object.get());
    return object;
}

}  // namespace

Ref<ResourceObject> get_resource(ResourceTypeRecord& kind, const ScriptObject& name) {
    if (!g_vm) return Ref<ResourceObject>();
    ScriptObject cached = raw_lookup(kind.cache, name);
    if (!cached.is_null()) {
        // A cached value that is not a user pointer is fatal.
        if (cached.type() != OT_USERPOINTER) fail_vm_call("sq_getuserpointer( v, top + 2, &ptr )");
        return Ref<ResourceObject>(static_cast<ResourceObject*>(cached.to_user_pointer()));
    }
    // A missing file asked for by every spawned object would otherwise write
    // its lines every frame, and the log would grow with play time. A name
    // given a new definition since it failed writes its lines again.
    if (!name.is_string() || !kind.failed.is_table()) return load_named(kind, name);
    // The definition, or false when there is none, is what a failure is recorded against.
    const ScriptObject def = raw_contains(kind.defs, name) ? raw_lookup(kind.defs, name) : make_script_bool(false);
    const bool failed_before = raw_contains(kind.failed, name);
    std::optional<LogMute> mute;
    // Logging is muted only when the last failure was recorded against an equal definition.
    // Example: a failure against definition D records D, and the next request with D writes
    // nothing. If the script installs D2, the next request logs again.
    if (failed_before && raw_lookup(kind.failed, name) == def) mute.emplace();
    Ref<ResourceObject> object = load_named(kind, name);
    // The mute ends as soon as the load returns, so only lines written during load_named are
    // suppressed.
    mute.reset();
    // A failure records the definition, and a success after a failure drops the record.
    if (!object) raw_store(kind.failed, name, def.handle());
    else if (failed_before) raw_remove(kind.failed, name);
    return object;
}

Ref<ResourceObject> get_resource(ResourceTypeRecord& kind, const char* name) {
    return get_resource(kind, make_script_string(name));
}

void cache_resource(const ScriptObject& kind_name, const ScriptObject& name) {
    ResourceTypeRecord* kind = find_kind(kind_name);
    if (!kind) {
        String text("Can't cache resource '%1', unknown resource type '%2'.");
        text.arg(String(name.c_str(), name.string_length())).arg(String(kind_name.c_str(), kind_name.string_length()));
        log_error(text);
        return;
    }
    Ref<ResourceObject> object = get_resource(*kind, name);
    // This also holds a resource that came from the kind's cache without passing through
    // load_named. The flag prevents a second hold.
    hold_in_resource_cache(object.get());
}

ScriptObject add_resource_def(ResourceTypeRecord& kind, const ScriptObject& name) {
    // Returns null when there is no VM, the kind's table is missing, or the name is null.
    if (!g_vm || !kind.defs.is_table() || name.is_null()) return ScriptObject();
    if (raw_contains(kind.defs, name)) {
        String text("Overriding %1 def '%1'.");
        text.arg(kind.type_name).arg(String(name.c_str(), name.string_length()));
        log_warning(text);
    }
    ScriptObject def = make_script_table();
    // The new table carries its own name in "_name" and is returned for the caller to fill.
    raw_store(def, make_script_string("_name"), name.handle());
    raw_store(kind.defs, name, def.handle());
    return def;
}

ScriptObject add_resource_def(ResourceTypeRecord& kind, const char* name) {
    return add_resource_def(kind, make_script_string(name));
}

}  // namespace me
