// The engine object model: the class tree roots, the object header with its
// native reference count and its link to the script instance, owner lists,
// weak references and the smart pointers.
//
// Reference rule: while `refcount` > 0 and the object has a script instance,
// the object holds one reference on that instance (taken when the count goes
// 0 -> 1). When the count returns to 0, an object without a script instance
// deletes itself (EngineObject family) or does nothing (GameObject family,
// whose memory belongs to the instance); one with an instance drops its
// reference, and the instance's release hook destroys the native object when
// the script side lets go. Being owned counts as one native reference.
#pragma once
#include <cstdint>

#include "core/class_record.h"
#include "core/script_object.h"

namespace me {

// Declares the static class record of an engine class and overrides the
// record accessor. Define the record with ME_DEFINE_CLASS in one .cpp file.
#define ME_DECLARE_CLASS()                    \
public:                                       \
    static ::me::ClassRecord class_record;    \
    const ::me::ClassRecord* get_class_record() const override { return &class_record; }

#define ME_DEFINE_CLASS(Type, name, script_name, parent_record, ...) \
    ::me::ClassRecord Type::class_record(name, script_name, parent_record, ##__VA_ARGS__)

class RTTIObject {
public:
    virtual const ClassRecord* get_class_record() const { return &class_record; }
    virtual ~RTTIObject() = default;
    static ClassRecord class_record;
    bool is_a(const ClassRecord* r) const { return get_class_record()->is_a(r); }
};

// The light base: a reference count and nothing else.
class RefCountedObject : public RTTIObject {
    ME_DECLARE_CLASS()
public:
    RefCountedObject() = default;
    // A copy is a new object that nothing references yet, and an assignment
    // copies the value but keeps the references the object already has.
    RefCountedObject(const RefCountedObject&) : RTTIObject() {}
    RefCountedObject& operator=(const RefCountedObject&) { return *this; }

    void add_ref() { ++refcount_; }
    // Drops one reference; the last one deletes the object.
    void release_ref() {
        if (--refcount_ == 0) delete this;
    }

private:
    int32_t refcount_ = 0;
};

struct WeakRefNode {
    class HeaderObject* target = nullptr;
    WeakRefNode* next = nullptr;
};

// The header shared by the EngineObject and GameObject families. The count,
// the owner links and the weak references change only through the operations
// below, which keep them consistent with each other and with the instance.
class HeaderObject : public RTTIObject {
public:
    HSQOBJECT script_instance;  // weak link; the one counted reference is taken by add_ref

    HeaderObject();
    ~HeaderObject() override;
    HeaderObject(const HeaderObject&) = delete;
    HeaderObject& operator=(const HeaderObject&) = delete;

    // Native references.
    int32_t refcount() const { return refcount_; }
    HeaderObject* owner() const { return owner_; }
    // The objects this one owns, in the order they were given to it.
    HeaderObject* first_owned() const { return first_owned_; }
    HeaderObject* next_owned() const { return next_owned_; }

    bool has_script_instance() const { return script_instance._type != OT_NULL; }
    // Stores the instance link (no reference is taken here; see bind_script_instance).
    void set_script_instance_handle(const HSQOBJECT& instance);
    void clear_script_instance() { sq_resetobject(&script_instance); }
    // A counted handle on the script instance (null when there is none).
    ScriptObject get_script_instance() const;
    // Links a heap object to its new instance; an object that native code
    // already references takes its one reference on the instance now.
    void bind_script_instance(HSQUIRRELVM v, const HSQOBJECT& instance);
    // The release hook of that instance: the link goes, and an object that no
    // native reference holds ends. One still referenced (the VM itself is
    // being closed) dies with its last native reference instead.
    void script_instance_released();

    void add_ref();
    // Drops one native reference (may destroy the object).
    void release_ref();

    // Owner lists. Being owned holds one native reference.
    static void set_owner(HeaderObject* object, HeaderObject* new_owner);

protected:
    // What happens when the last native reference goes and no instance holds
    // the object: EngineObjects delete themselves, GameObjects do nothing.
    virtual void on_unreferenced() = 0;

private:
    template <typename T> friend class WeakRef;

    void unlink_from_owner();
    void release_owned_objects();
    void clear_weak_refs();
    void add_weak_ref(WeakRefNode* node) {
        node->next = weak_refs_;
        weak_refs_ = node;
    }
    void remove_weak_ref(WeakRefNode* node) {
        for (WeakRefNode** n = &weak_refs_; *n; n = &(*n)->next) {
            if (*n == node) {
                *n = node->next;
                break;
            }
        }
    }

    int32_t refcount_ = 0;
    HeaderObject* owner_ = nullptr;
    HeaderObject* first_owned_ = nullptr;
    HeaderObject* last_owned_ = nullptr;
    HeaderObject* prev_owned_ = nullptr;
    HeaderObject* next_owned_ = nullptr;
    WeakRefNode* weak_refs_ = nullptr;
};

class EngineObject : public HeaderObject {
    ME_DECLARE_CLASS()
public:
    ~EngineObject() override;

protected:
    void on_unreferenced() override { delete this; }
};

// Objects of this family live inside the user data of their script instance.
class GameObject : public HeaderObject {
    ME_DECLARE_CLASS()
public:
    ~GameObject() override;
    virtual void set_script_instance(const HSQOBJECT& instance) { set_script_instance_handle(instance); }

protected:
    void on_unreferenced() override {}
};

// Strong pointer by the native count, for either family: both take a
// reference with add_ref and drop it with release_ref.
template <typename T>
class Ref {
public:
    Ref() = default;
    Ref(T* p) : p_(p) { if (p_) p_->add_ref(); }
    Ref(const Ref& o) : Ref(o.p_) {}
    template <typename U> Ref(const Ref<U>& o) : Ref(static_cast<T*>(o.get())) {}
    Ref(Ref&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
    ~Ref() { reset(); }
    Ref& operator=(const Ref& o) { assign(o.p_); return *this; }
    Ref& operator=(Ref&& o) noexcept {
        if (this != &o) { T* old = p_; p_ = o.p_; o.p_ = nullptr; if (old) old->release_ref(); }
        return *this;
    }
    Ref& operator=(T* p) { assign(p); return *this; }
    void assign(T* p) {
        if (p == p_) return;
        if (p) p->add_ref();
        T* old = p_;
        p_ = p;
        if (old) old->release_ref();
    }
    void reset() { T* old = p_; p_ = nullptr; if (old) old->release_ref(); }
    T* get() const { return p_; }
    T* operator->() const { return p_; }
    T& operator*() const { return *p_; }
    explicit operator bool() const { return p_ != nullptr; }
    bool operator==(const Ref& o) const { return p_ == o.p_; }
    bool operator!=(const Ref& o) const { return p_ != o.p_; }

private:
    T* p_ = nullptr;
};

using GameObjectRef = Ref<GameObject>;

// Intrusive weak pointer, cleared by the target's destructor.
template <typename T>
class WeakRef {
public:
    WeakRef() = default;
    explicit WeakRef(T* p) { set(p); }
    WeakRef(const WeakRef& o) { set(o.get()); }
    WeakRef& operator=(const WeakRef& o) { set(o.get()); return *this; }
    WeakRef& operator=(T* p) { set(p); return *this; }
    ~WeakRef() { unlink(); }
    T* get() const { return static_cast<T*>(node_.target); }
    T* operator->() const { return get(); }
    explicit operator bool() const { return node_.target != nullptr; }
    void set(T* p) {
        if (p == get()) return;
        unlink();
        if (p) {
            node_.target = p;
            static_cast<HeaderObject*>(p)->add_weak_ref(&node_);
        }
    }
    void reset() { unlink(); }

private:
    void unlink() {
        HeaderObject* t = node_.target;
        if (!t) return;
        t->remove_weak_ref(&node_);
        node_.target = nullptr;
        node_.next = nullptr;
    }
    WeakRefNode node_;
};

}  // namespace me
