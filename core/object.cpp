#include "core/object.h"

#include <algorithm>
#include <vector>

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

void HeaderObject::bind_script_instance(HSQUIRRELVM v, const HSQOBJECT& instance) {
    set_script_instance_handle(instance);
    if (refcount_ >= 1) sq_addref(v, &script_instance);
}

void HeaderObject::script_instance_released() {
    clear_script_instance();
    if (refcount_ <= 0) on_unreferenced();
}

ScriptObject HeaderObject::get_script_instance() const {
    if (!has_script_instance()) return ScriptObject();
    return ScriptObject(script_instance);
}

void HeaderObject::add_ref() {
    if (refcount_++ == 0 && has_script_instance() && g_vm) sq_addref(g_vm, &script_instance);
}

void HeaderObject::release_ref() {
    if (--refcount_ > 0) return;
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
    if (!owner_) return;
    if (prev_owned_) prev_owned_->next_owned_ = next_owned_;
    else owner_->first_owned_ = next_owned_;
    if (next_owned_) next_owned_->prev_owned_ = prev_owned_;
    else owner_->last_owned_ = prev_owned_;
    owner_ = nullptr;
    prev_owned_ = next_owned_ = nullptr;
}

void HeaderObject::set_owner(HeaderObject* object, HeaderObject* new_owner) {
    if (!object || object->owner_ == new_owner) return;
    const bool had_owner = object->owner_ != nullptr;
    object->unlink_from_owner();
    if (new_owner) {
        object->owner_ = new_owner;
        object->prev_owned_ = new_owner->last_owned_;
        object->next_owned_ = nullptr;
        if (new_owner->last_owned_) new_owner->last_owned_->next_owned_ = object;
        else new_owner->first_owned_ = object;
        new_owner->last_owned_ = object;
        if (!had_owner) object->add_ref();
    } else if (had_owner) {
        object->release_ref();
    }
}

namespace {

// Owned objects of the owners being destroyed, waiting for their release; the
// next one is at the back. Never freed: objects may still die in static
// destructors at exit.
std::vector<HeaderObject*>& pending_releases() {
    static std::vector<HeaderObject*>* pending = new std::vector<HeaderObject*>();
    return *pending;
}
bool g_releasing_owned = false;

}  // namespace

// Releasing an owned object may destroy it, and its destructor releases what
// it owns in turn: done by recursion, a long owner chain would take one
// stack frame set per link. Instead only the outermost call releases; a call
// made inside it (from a destructor) detaches its list and leaves it on the
// worklist. The objects are still released in the order the recursion would
// take: an object's owned objects (and theirs) right after it, before its
// later siblings, and the lists detached while one object was released in
// the order they were detached.
void HeaderObject::release_owned_objects() {
    // Most objects own nothing: their destruction skips the worklist.
    if (!first_owned_) return;
    std::vector<HeaderObject*>& pending = pending_releases();
    const size_t mark = pending.size();
    for (HeaderObject* o = first_owned_; o;) {
        HeaderObject* next = o->next_owned_;
        o->owner_ = nullptr;
        o->prev_owned_ = o->next_owned_ = nullptr;
        pending.push_back(o);
        o = next;
    }
    first_owned_ = last_owned_ = nullptr;
    if (g_releasing_owned) return;
    g_releasing_owned = true;
    std::reverse(pending.begin() + mark, pending.end());
    while (pending.size() > mark) {
        HeaderObject* o = pending.back();
        pending.pop_back();
        const size_t before = pending.size();
        o->release_ref();
        std::reverse(pending.begin() + before, pending.end());
    }
    g_releasing_owned = false;
}

void HeaderObject::clear_weak_refs() {
    WeakRefNode* n = weak_refs_;
    weak_refs_ = nullptr;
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
