// A handle on one value of the script VM. Copying a reference-counted value
// takes a reference on it; releasing drops it.
#pragma once
#include <squirrel.h>

#include <cstdint>

namespace me {

class String;

// The process-wide VM (null before the VM starts and after it is closed).
extern HSQUIRRELVM g_vm;
// Bumped each time a VM is closed, so handles that outlived their VM (static
// records in tests that open several VMs) are dropped without touching it.
extern uint32_t g_vm_generation;

class ScriptObject {
public:
    ScriptObject() { sq_resetobject(&obj_); }
    // Takes a reference on the value.
    explicit ScriptObject(const HSQOBJECT& obj) { set(obj); }
    ScriptObject(const ScriptObject& o) { set(o.obj_); }
    ScriptObject(ScriptObject&& o) noexcept : obj_(o.obj_), generation_(o.generation_) { sq_resetobject(&o.obj_); }
    ScriptObject& operator=(const ScriptObject& o) { assign(o); return *this; }
    ScriptObject& operator=(ScriptObject&& o) noexcept;
    ~ScriptObject() { release(); }

    void assign(const ScriptObject& o);
    void assign(const HSQOBJECT& obj);
    void release();

    // The value at a VM stack position, with a reference (negative = from the top).
    static ScriptObject from_stack(HSQUIRRELVM v, SQInteger index);
    void push(HSQUIRRELVM v) const { sq_pushobject(v, obj_); }

    const HSQOBJECT& handle() const { return obj_; }
    SQObjectType type() const { return obj_._type; }
    bool is_null() const { return obj_._type == OT_NULL; }
    bool is_string() const { return obj_._type == OT_STRING; }
    bool is_table() const { return obj_._type == OT_TABLE; }
    bool is_array() const { return obj_._type == OT_ARRAY; }
    bool is_instance() const { return obj_._type == OT_INSTANCE; }
    bool is_class() const { return obj_._type == OT_CLASS; }
    bool is_closure() const { return obj_._type == OT_CLOSURE || obj_._type == OT_NATIVECLOSURE; }
    bool is_number() const { return obj_._type == OT_INTEGER || obj_._type == OT_FLOAT; }
    bool is_ref_counted() const { return ISREFCOUNTED(obj_._type); }

    // The text of a string handle; "" for any other type.
    const char* c_str() const;
    int string_length() const;
    // Number conversions: integers and floats convert, anything else gives 0.
    int64_t to_int() const;
    float to_float() const;
    bool to_bool() const { return sq_objtobool(&obj_) != 0; }
    void* to_user_pointer() const;

    // The slot of a table or instance by name; null when absent.
    ScriptObject get_named_slot(const char* name) const;

    bool operator==(const ScriptObject& o) const {
        return obj_._type == o.obj_._type && obj_._unVal.raw == o.obj_._unVal.raw;
    }
    bool operator!=(const ScriptObject& o) const { return !(*this == o); }

private:
    void set(const HSQOBJECT& obj);
    HSQOBJECT obj_;
    uint32_t generation_ = 0;
};

// Script strings made from text.
ScriptObject make_script_string(const char* text, int len = -1);
ScriptObject to_script_string(const String& s);
ScriptObject make_script_int(int64_t value);
ScriptObject make_script_float(float value);
ScriptObject make_script_bool(bool value);
ScriptObject make_script_table();

// Restores the VM stack top when it goes out of scope.
class StackGuard {
public:
    explicit StackGuard(HSQUIRRELVM v = g_vm) : v_(v), top_(sq_gettop(v)) {}
    ~StackGuard() { sq_settop(v_, top_); }
    StackGuard(const StackGuard&) = delete;
    StackGuard& operator=(const StackGuard&) = delete;

private:
    HSQUIRRELVM v_;
    SQInteger top_;
};

// Ends the process through the fatal path for a VM call the engine expects
// to succeed: logs and shows "<call> unpexpectly failed.".
[[noreturn]] void fail_vm_call(const char* call);

// The root table of the running VM, as a handle.
ScriptObject root_table();
// The constant table of the running VM.
ScriptObject const_table();
// New slot in a table or class, plain set otherwise. Fatal when the VM refuses.
void set_slot(const ScriptObject& container, const char* name, const ScriptObject& value);
// A constant (integer) in the VM's constant table.
void set_constant(const char* name, int64_t value);
// Finds or creates a table in the root table.
ScriptObject get_or_create_root_table(const char* name);

}  // namespace me
