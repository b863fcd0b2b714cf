/*
 * Keeps script VM values alive from C++ code. Each ScriptObject holds one HSQOBJECT; for
 * reference-counted types it holds one VM reference, taken in set() and dropped by release() or
 * when assign() replaces the value. Each handle also records the g_vm_generation in force when it
 * took its reference, and the reference is only released while that generation is current and a VM
 * is set. The free functions build values by pushing them, wrapping the stack top with from_stack
 * and popping it again, and set_slot writes into tables, classes and other containers.
 */
#include "core/script_object.h"

#include "core/log.h"
#include "core/string.h"

namespace me {

HSQUIRRELVM g_vm = nullptr;
// Starts at 1, so the generation 0 held by a handle that never went through set() can never match
// a live VM.
uint32_t g_vm_generation = 1;

// Stamps the current generation but does not release what obj_ held before, so callers must
// release first or keep the old value as assign() does. Without a VM no reference can be taken, so
// a reference-counted value becomes null instead of an unowned pointer.
void ScriptObject::set(const HSQOBJECT& obj) {
    obj_ = obj;
    generation_ = g_vm_generation;
    if (ISREFCOUNTED(obj_._type)) {
        if (g_vm) sq_addref(g_vm, &obj_);
        else sq_resetobject(&obj_);
    }
}

// Steals o's reference; resetting o to null stops o's destructor from dropping the reference that
// now belongs here.
ScriptObject& ScriptObject::operator=(ScriptObject&& o) noexcept {
    if (this != &o) {
        release();
        obj_ = o.obj_;
        generation_ = o.generation_;
        sq_resetobject(&o.obj_);
    }
    return *this;
}

void ScriptObject::assign(const ScriptObject& o) {
    if (this == &o) return;
    assign(o.obj_);
}

// The new reference is taken before the old one is dropped, so assigning a value the handle
// already holds never reaches zero in between: table T at count 1 goes to 2 in set(), then back to
// 1.
void ScriptObject::assign(const HSQOBJECT& obj) {
    HSQOBJECT old = obj_;
    const uint32_t old_generation = generation_;
    set(obj);
    if (ISREFCOUNTED(old._type) && g_vm && old_generation == g_vm_generation) sq_release(g_vm, &old);
}

// Always leaves a null handle, so a second release() or the destructor afterwards does nothing.
void ScriptObject::release() {
    if (ISREFCOUNTED(obj_._type) && g_vm && generation_ == g_vm_generation) sq_release(g_vm, &obj_);
    sq_resetobject(&obj_);
}

// sq_getstackobj takes no reference; the ScriptObject constructor takes it. A bad index gives a
// null handle.
ScriptObject ScriptObject::from_stack(HSQUIRRELVM v, SQInteger index) {
    HSQOBJECT o;
    sq_resetobject(&o);
    if (SQ_FAILED(sq_getstackobj(v, index, &o))) return ScriptObject();
    return ScriptObject(o);
}

const char* ScriptObject::c_str() const {
    if (obj_._type != OT_STRING) return "";
    return sq_objtostring(&obj_);
}

// Asks the VM for the size instead of scanning for a zero, so embedded zero bytes are counted; the
// push and pop leave the stack as it was.
int ScriptObject::string_length() const {
    if (obj_._type != OT_STRING || !g_vm) return 0;
    sq_pushobject(g_vm, obj_);
    const SQInteger n = sq_getsize(g_vm, -1);
    sq_pop(g_vm, 1);
    return static_cast<int>(n);
}

// Floats truncate toward zero: -2.7 gives -2.
int64_t ScriptObject::to_int() const {
    if (obj_._type == OT_INTEGER) return obj_._unVal.nInteger;
    if (obj_._type == OT_FLOAT) return static_cast<int64_t>(obj_._unVal.fFloat);
    return 0;
}

float ScriptObject::to_float() const {
    if (obj_._type == OT_INTEGER) return static_cast<float>(obj_._unVal.nInteger);
    if (obj_._type == OT_FLOAT) return obj_._unVal.fFloat;
    return 0.0f;
}

void* ScriptObject::to_user_pointer() const {
    if (obj_._type != OT_USERPOINTER) return nullptr;
    return obj_._unVal.pUserPointer;
}

// Saving the top and restoring it with sq_settop leaves the stack unchanged whether sq_get
// succeeded or not. The lookup goes through sq_get, so delegates take part.
ScriptObject ScriptObject::get_named_slot(const char* name) const {
    if (!g_vm || !name) return ScriptObject();
    if (obj_._type != OT_TABLE && obj_._type != OT_INSTANCE && obj_._type != OT_CLASS) return ScriptObject();
    const SQInteger top = sq_gettop(g_vm);
    sq_pushobject(g_vm, obj_);
    sq_pushstring(g_vm, name, -1);
    ScriptObject result;
    if (SQ_SUCCEEDED(sq_get(g_vm, -2))) result = from_stack(g_vm, -1);
    sq_settop(g_vm, top);
    return result;
}

// A length of -1 lets the VM measure up to the first zero byte; a null text becomes an empty
// string. The reference from from_stack keeps the string alive after the pop.
ScriptObject make_script_string(const char* text, int len) {
    if (!g_vm) return ScriptObject();
    if (!text) text = "";
    sq_pushstring(g_vm, text, len);
    ScriptObject o = ScriptObject::from_stack(g_vm, -1);
    sq_pop(g_vm, 1);
    return o;
}

ScriptObject to_script_string(const String& s) { return make_script_string(s.c_str(), s.length()); }

// Integers, floats and bools are not reference-counted, so these builders need no VM and work
// while g_vm is null.
ScriptObject make_script_int(int64_t value) {
    HSQOBJECT o;
    sq_resetobject(&o);
    o._type = OT_INTEGER;
    o._unVal.nInteger = value;
    return ScriptObject(o);
}

ScriptObject make_script_float(float value) {
    HSQOBJECT o;
    sq_resetobject(&o);
    o._type = OT_FLOAT;
    o._unVal.fFloat = value;
    return ScriptObject(o);
}

ScriptObject make_script_bool(bool value) {
    HSQOBJECT o;
    sq_resetobject(&o);
    o._type = OT_BOOL;
    o._unVal.nInteger = value ? 1 : 0;
    return ScriptObject(o);
}

ScriptObject make_script_table() {
    if (!g_vm) return ScriptObject();
    sq_newtable(g_vm);
    ScriptObject o = ScriptObject::from_stack(g_vm, -1);
    sq_pop(g_vm, 1);
    return o;
}

void fail_vm_call(const char* call) {
    String text(call);
    text.append(" unpexpectly failed.");
    fatal_error(text.c_str());
}

// Requires a running VM: g_vm is used without a check here and in const_table().
ScriptObject root_table() {
    sq_pushroottable(g_vm);
    ScriptObject o = ScriptObject::from_stack(g_vm, -1);
    sq_pop(g_vm, 1);
    return o;
}

ScriptObject const_table() {
    sq_pushconsttable(g_vm);
    ScriptObject o = ScriptObject::from_stack(g_vm, -1);
    sq_pop(g_vm, 1);
    return o;
}

// After the three pushes the container is at top + 1, the key at top + 2 and the value at top + 3.
// Tables and classes get sq_newslot, which adds the slot when missing; other containers use
// sq_set. The stack is restored before the fatal path runs.
void set_slot(const ScriptObject& container, const char* name, const ScriptObject& value) {
    HSQUIRRELVM v = g_vm;
    const SQInteger top = sq_gettop(v);
    container.push(v);
    sq_pushstring(v, name, -1);
    value.push(v);
    bool ok;
    if (container.is_table() || container.is_class()) ok = SQ_SUCCEEDED(sq_newslot(v, top + 1, SQFalse));
    else ok = SQ_SUCCEEDED(sq_set(v, top + 1));
    sq_settop(v, top);
    if (!ok) fail_vm_call("sq_newslot( v, top + 1, SQFalse )");
}

void set_constant(const char* name, int64_t value) { set_slot(const_table(), name, make_script_int(value)); }

// A slot that exists but holds something other than a table is replaced by a new, empty table.
ScriptObject get_or_create_root_table(const char* name) {
    ScriptObject root = root_table();
    ScriptObject t = root.get_named_slot(name);
    if (!t.is_table()) {
        t = make_script_table();
        set_slot(root, name, t);
    }
    return t;
}

}  // namespace me
