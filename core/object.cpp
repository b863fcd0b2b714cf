#include "core/object.h"

namespace me {

ClassRecord RTTIObject::class_record("RTTIObject", "RTTIObject", nullptr);
ME_DEFINE_CLASS(RefCountedObject, "RefCountedObject", "RefCountedObject", &RTTIObject::class_record);
ME_DEFINE_CLASS(EngineObject, "EngineObject", "EngineObject", &RTTIObject::class_record);
ME_DEFINE_CLASS(GameObject, "GameObject", "GameObject", nullptr);

HeaderObject::HeaderObject() { sq_resetobject(&script_instance); }

HeaderObject::~HeaderObject() {
    clear_weak_refs();
    release_owned_objects();
    unlink_from_owner();
}

void HeaderObject::set_script_instance_handle(const HSQOBJECT& instance) { script_instance = instance; }

ScriptObject HeaderObject::get_script_instance() const {
    if (!has_script_instance()) return ScriptObject();
    return ScriptObject(script_instance);
}

void HeaderObject::add_ref() {
    if (refcount++ == 0 && has_script_instance() && g_vm) sq_addref(g_vm, &script_instance);
}

void HeaderObject::release_ref() {
    if (--refcount > 0) return;
    if (has_script_instance()) {
        // The instance's release hook destroys the object once the script side
        // lets go too; that may happen inside this call.
        HSQOBJECT instance = script_instance;
        if (g_vm) sq_release(g_vm, &instance);
    } else {
        on_unreferenced();
    }
}

void HeaderObject::unlink_from_owner() {
    if (!owner) return;
    if (prev_owned) prev_owned->next_owned = next_owned;
    else owner->first_owned = next_owned;
    if (next_owned) next_owned->prev_owned = prev_owned;
    else owner->last_owned = prev_owned;
    owner = nullptr;
    prev_owned = next_owned = nullptr;
}

void HeaderObject::set_owner(HeaderObject* object, HeaderObject* new_owner) {
    if (!object || object->owner == new_owner) return;
    const bool had_owner = object->owner != nullptr;
    object->unlink_from_owner();
    if (new_owner) {
        object->owner = new_owner;
        object->prev_owned = new_owner->last_owned;
        object->next_owned = nullptr;
        if (new_owner->last_owned) new_owner->last_owned->next_owned = object;
        else new_owner->first_owned = object;
        new_owner->last_owned = object;
        if (!had_owner) object->add_ref();
    } else if (had_owner) {
        object->release_ref();
    }
}

void HeaderObject::release_owned_objects() {
    while (HeaderObject* o = first_owned) {
        first_owned = o->next_owned;
        if (first_owned) first_owned->prev_owned = nullptr;
        else last_owned = nullptr;
        o->owner = nullptr;
        o->prev_owned = o->next_owned = nullptr;
        o->release_ref();
    }
}

void HeaderObject::clear_weak_refs() {
    WeakRefNode* n = weak_refs;
    weak_refs = nullptr;
    while (n) {
        WeakRefNode* next = n->next;
        n->target = nullptr;
        n->next = nullptr;
        n = next;
    }
}

EngineObject::~EngineObject() = default;
GameObject::~GameObject() = default;

}  // namespace me
