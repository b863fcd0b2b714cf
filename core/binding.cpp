/*
 * Implements the binding layer's out-of-line parts: publishing natives and classes, binding engine
 * objects to script instances, reading vector and fixed-point arguments, and pushing results. Each
 * registration reads the stack top first and resets to it, so callers see a balanced stack, and a
 * failed VM call during registration goes to fail_vm_call. An engine object is bound through three
 * links set together: the instance's user pointer, its release hook and the object's own reference
 * to the instance. get_instance_object and the header's readers treat a pointer without its hook
 * as unbuilt.
 */
#include "core/binding.h"

#include <cmath>
#include <cstring>
#include <utility>

#include "core/log.h"

namespace me {

// The VM does not bound-check stack reads: an argument that was not passed
// must not read a stale slot.
static bool has_slot(HSQUIRRELVM v, SQInteger index) {
    // Positive indices count up from the bottom and negative ones down from the top; 0 is never a
    // slot. With top 3, both 3 and -3 pass, but 4 and -4 fail.
    const SQInteger top = sq_gettop(v);
    return index > 0 ? index <= top : (index < 0 && -index <= top);
}

ScriptObject register_native_function(const ScriptObject& container, const char* name, SQFUNCTION function,
                                      SQInteger param_count, const char* type_mask) {
    HSQUIRRELVM v = g_vm;
    // After the pushes, top+1 holds the container, top+2 the name and top+3 the closure;
    // sq_newslot at top+1 moves name and closure into the container.
    const SQInteger top = sq_gettop(v);
    container.push(v);
    sq_pushstring(v, name, -1);
    sq_newclosure(v, function, 0);
    // The parameter check and the closure name must be set while the closure is on top, before
    // newslot takes it.
    if (SQ_FAILED(sq_setparamscheck(v, param_count, type_mask)))
        fail_vm_call("sq_setparamscheck( v, num_params_check, params_typemask )");
    if (SQ_FAILED(sq_setnativeclosurename(v, -1, name)))
        fail_vm_call("sq_setnativeclosurename( v, -1, name )");
    // The handle is taken before newslot pops the closure, so the closure returned is the one
    // stored.
    ScriptObject closure = ScriptObject::from_stack(v, -1);
    if (SQ_FAILED(sq_newslot(v, top + 1, SQFalse))) fail_vm_call("sq_newslot( v, top + 1, SQFalse )");
    // Also drops the container, leaving the caller's stack as it was.
    sq_settop(v, top);
    return closure;
}

void register_natives(const ScriptObject& container, const NativeDef* defs, size_t count) {
    for (size_t i = 0; i < count; ++i)
        register_native_function(container, defs[i].name, defs[i].function, defs[i].param_count, defs[i].type_mask);
}

ScriptObject register_composed_table(const char* name, std::initializer_list<TableRowsRegistrar> rows) {
    ScriptObject table = get_or_create_root_table(name);
    for (TableRowsRegistrar add_rows : rows) add_rows(table);
    return table;
}

ScriptObject register_script_class(const ScriptObject& container, const char* name, const ScriptObject* base_class,
                                   SQUserPointer type_tag, SQInteger user_data_size) {
    HSQUIRRELVM v = g_vm;
    const SQInteger top = sq_gettop(v);
    container.push(v);
    sq_pushstring(v, name, -1);
    // A base handle holding null counts as no base.
    const bool has_base = base_class && !base_class->is_null();
    if (has_base) base_class->push(v);
    // With a base, sq_newclass pops it and pushes the class, so the class sits at top+3 in both
    // cases.
    if (SQ_FAILED(sq_newclass(v, has_base ? SQTrue : SQFalse))) fail_vm_call("sq_newclass( v, hasbase )");
    if (SQ_FAILED(sq_settypetag(v, top + 3, type_tag)))
        fail_vm_call("sq_settypetag( v, top + 3, type_tag )");
    // This reserves storage inside each instance; the in-place GameObject constructors build their
    // object there.
    if (SQ_FAILED(sq_setclassudsize(v, top + 3, user_data_size)))
        fail_vm_call("sq_setclassudsize( v, top + 3, udsize )");
    ScriptObject cls = ScriptObject::from_stack(v, -1);
    if (SQ_FAILED(sq_newslot(v, top + 1, SQFalse))) fail_vm_call("sq_newslot( v, top + 1, SQFalse )");
    sq_settop(v, top);
    return cls;
}

ScriptObject register_engine_class(ClassRecord& record, SQInteger user_data_size) {
    // Parents must be registered first: an unregistered parent's script_class is null, and the
    // class is then made without a base.
    const ScriptObject* base = record.parent ? &record.parent->script_class : nullptr;
    ScriptObject cls = register_script_class(root_table(), record.script_name, base, record.type_tag(), user_data_size);
    record.script_class = cls;
    return cls;
}

SQInteger release_engine_object(SQUserPointer p, SQInteger) {
    // Runs when the VM frees the instance; the object itself decides what losing its instance
    // means.
    static_cast<HeaderObject*>(p)->script_instance_released();
    return 1;
}

void set_instance_pointer(HSQUIRRELVM v, SQInteger index, HeaderObject* object) {
    // The pointer is set before the hook, so a set pointer always comes with its hook, which
    // get_instance_object relies on.
    if (sq_gettype(v, index) != OT_INSTANCE || SQ_FAILED(sq_setinstanceup(v, index, object))) {
        sq_throwerror(v, "the object is not a class instance");
        fail_vm_call("sq_setinstanceup( v, idx, o )");
    }
    sq_setreleasehook(v, index, release_engine_object);
    HSQOBJECT instance;
    sq_getstackobj(v, index, &instance);
    object->bind_script_instance(v, instance);
}

void push_script_instance(HSQUIRRELVM v, HeaderObject* object) {
    if (!object) {
        sq_pushnull(v);
        return;
    }
    // An object that is already bound reuses its instance, so scripts see one identity per engine
    // object.
    if (object->has_script_instance()) {
        sq_pushobject(v, object->script_instance);
        return;
    }
    // The class is looked up by script name in the root table at top+1. The instance is then
    // created without running the constructor.
    const SQInteger top = sq_gettop(v);
    sq_pushroottable(v);
    sq_pushstring(v, object->get_class_record()->script_name, -1);
    if (SQ_FAILED(sq_get(v, top + 1))) fail_vm_call("sq_get( v, top + 1 )");
    if (SQ_FAILED(sq_createinstance(v, top + 2))) fail_vm_call("sq_createinstance( v, top + 2 )");
    set_instance_pointer(v, -1, object);
    HSQOBJECT instance;
    sq_getstackobj(v, -1, &instance);
    // A reference is held across settop, which pops the stack's copy of the instance, and is
    // released once the instance is pushed again.
    sq_addref(v, &instance);
    sq_settop(v, top);
    sq_pushobject(v, instance);
    sq_release(v, &instance);
}

ScriptObject to_script_object(HeaderObject* object) {
    if (!object) return ScriptObject();
    // The value is taken from the stack before the pop, so the stack ends as it began.
    push_script_instance(g_vm, object);
    ScriptObject o = ScriptObject::from_stack(g_vm, -1);
    sq_pop(g_vm, 1);
    return o;
}

HeaderObject* get_instance_object(HSQUIRRELVM v, SQInteger index, const ClassRecord& record) {
    // The slot is checked first, since the VM would read a stale value past the top.
    if (!has_slot(v, index)) return nullptr;
    if (sq_gettype(v, index) != OT_INSTANCE) return nullptr;
    SQUserPointer p = nullptr;
    // The type-tag check accepts the record's class and its subclasses; a mismatch gives null
    // without raising an error.
    if (SQ_FAILED(sq_getinstanceup(v, index, &p, record.type_tag()))) return nullptr;
    // Objects are bound together with their release hook.
    if (!p || !sq_getreleasehook(v, index)) return nullptr;
    return static_cast<HeaderObject*>(p);
}

void fail_getinstanceup() {
    sq_throwerror(g_vm, "the object is not a class instance");
    fail_vm_call("sq_getinstanceup( v, stack_index, &p, 0 )");
}

// In-place objects live in `this` (index 1); setting the hook is what makes is_constructed and
// get_instance see the object as built.
void bind_in_place(HSQUIRRELVM v, GameObject* object, SQRELEASEHOOK hook) {
    sq_setreleasehook(v, 1, hook);
    HSQOBJECT instance;
    sq_getstackobj(v, 1, &instance);
    object->set_script_instance(instance);
}

// Shared argument error texts; natives pass these arrays to script_error.
const char k_expecting_integer[] = "Expecting integer.";
const char k_expecting_float[] = "Expecting float.";
const char k_expecting_string[] = "Expecting string.";
const char k_expecting_array[] = "Expecting array.";
const char k_expecting_resource_name[] = "Expecting resource name or null.";
const char k_expecting_fixed[] = "Expecting integer (fixed-point).";
const char k_expecting_ordered_range[] = "Expecting get_random_float( min, max ), min must be < max.";

SQInteger expecting_instance_error(HSQUIRRELVM v, const ClassRecord& record) {
    // The engine-object root is recognised by address and gets the fixed text, since it stands for
    // every engine class; other classes are named by record.name.
    if (&record == &EngineObject::class_record) return script_error(v, "Expecting T");
    return script_error(v, String("Expecting %1").arg(record.name));
}

bool check_resource_name(HSQUIRRELVM v, SQInteger index, ScriptObject* name) {
    const SQObjectType t = arg_type(v, index);
    if (t != OT_STRING && t != OT_NULL) {
        script_error(v, k_expecting_resource_name);
        return false;
    }
    *name = t == OT_STRING ? ScriptObject::from_stack(v, index) : ScriptObject();
    return true;
}

namespace {

const char k_array_size[] = "Vector array doesn't have right size.";

// Reads element `i` of the array at absolute index `array_index` into a
// number; false when the element is not of an accepted type.
bool array_element(HSQUIRRELVM v, SQInteger array_index, SQInteger i, bool integers_only, SQFloat* f,
                   SQInteger* n) {
    sq_pushinteger(v, i);
    // sq_rawget replaces the pushed index with the element and skips metamethods.
    if (SQ_FAILED(sq_rawget(v, array_index))) return false;
    const SQObjectType t = sq_gettype(v, -1);
    bool ok = false;
    if (t == OT_INTEGER) {
        SQInteger value = 0;
        sq_getinteger(v, -1, &value);
        // An integer fills whichever outputs are given, but a float fills only f, so a caller that
        // accepts floats must pass f.
        if (n) *n = value;
        if (f) *f = static_cast<SQFloat>(value);
        ok = true;
    } else if (t == OT_FLOAT && !integers_only) {
        sq_getfloat(v, -1, f);
        ok = true;
    }
    // Pops the element so the stack is as it was on entry.
    sq_pop(v, 1);
    return ok;
}

}  // namespace

SQInteger read_vector_argument(HSQUIRRELVM v, float* out, int n, SQInteger* position) {
    const SQInteger top = sq_gettop(v);
    SQInteger pos = *position;
    // A negative position counts from the top: with top 5, -1 becomes 5.
    if (pos < 0) pos = top + pos + 1;
    // Reading three components from position 2: an array at 2 moves position to 3, while three
    // numbers at 2..4 move it to 5.
    if (arg_type(v, pos) == OT_ARRAY) {
        if (sq_getsize(v, pos) != n) return script_error(v, k_array_size);
        for (int i = 0; i < n; ++i) {
            SQFloat f = 0;
            if (!array_element(v, pos, i, false, &f, nullptr))
                return script_error(v, "Vector array element is not numeric.");
            out[i] = f;
        }
        *position = pos + 1;
        return 0;
    }
    for (int i = 0; i < n; ++i) {
        // A failure partway leaves the earlier elements of out already written.
        if (!read_float(v, pos + i, &out[i])) return script_error(v, "Expecting numeric.");
    }
    *position = pos + n;
    return 0;
}

namespace {

// A vector of N floats read into a math type built from its N components.
template <typename V, size_t... I>
SQInteger read_vector_into(HSQUIRRELVM v, V* out, SQInteger* position, std::index_sequence<I...>) {
    float f[sizeof...(I)];
    // The index pack has one entry per component, so V is built from f[0] to f[N-1] in order.
    if (read_vector_argument(v, f, static_cast<int>(sizeof...(I)), position) < 0) return -1;
    *out = V(f[I]...);
    return 0;
}

}  // namespace

SQInteger read_vec3_argument(HSQUIRRELVM v, Vec3* out, SQInteger* position) {
    return read_vector_into(v, out, position, std::make_index_sequence<3>());
}
SQInteger read_vec4_argument(HSQUIRRELVM v, Quaternion* out, SQInteger* position) {
    return read_vector_into(v, out, position, std::make_index_sequence<4>());
}
SQInteger read_vec4_argument(HSQUIRRELVM v, Color* out, SQInteger* position) {
    return read_vector_into(v, out, position, std::make_index_sequence<4>());
}

// This is the same walk as read_vector_argument, but only integers are accepted, in either form.
SQInteger read_fixed2_argument(HSQUIRRELVM v, int32_t* out, SQInteger* position) {
    const SQInteger top = sq_gettop(v);
    SQInteger pos = *position;
    if (pos < 0) pos = top + pos + 1;
    if (arg_type(v, pos) == OT_ARRAY) {
        if (sq_getsize(v, pos) != 2) return script_error(v, k_array_size);
        for (int i = 0; i < 2; ++i) {
            SQInteger n = 0;
            if (!array_element(v, pos, i, true, nullptr, &n))
                return script_error(v, "Vector array element is not integer (fixed-point).");
            // Only the low 32 bits of a wider script integer are kept: 0x100000005 becomes 5.
            out[i] = static_cast<int32_t>(static_cast<uint32_t>(n));
        }
        *position = pos + 1;
        return 0;
    }
    for (int i = 0; i < 2; ++i) {
        if (arg_type(v, pos + i) != OT_INTEGER || !read_int(v, pos + i, &out[i]))
            return script_error(v, k_expecting_fixed);
    }
    *position = pos + 2;
    return 0;
}

SQInteger push_vec2(HSQUIRRELVM v, const Vec2& value) {
    // Vectors go back to scripts as arrays of floats, the array form the vector readers accept.
    const float f[2] = {value.x, value.y};
    return push_float_array(v, f, 2);
}
SQInteger push_vec3(HSQUIRRELVM v, const Vec3& value) {
    const float f[3] = {value.x, value.y, value.z};
    return push_float_array(v, f, 3);
}
SQInteger push_quaternion(HSQUIRRELVM v, const Quaternion& value) {
    const float f[4] = {value.x, value.y, value.z, value.w};
    return push_float_array(v, f, 4);
}
SQInteger push_color(HSQUIRRELVM v, const Color& value) {
    const float f[4] = {value.r, value.g, value.b, value.a};
    return push_float_array(v, f, 4);
}

bool text_length_fits(HSQUIRRELVM v, int64_t length) {
    if (String::fits(length)) return true;
    // Returns false rather than -1, so the caller must return the error itself.
    const String message = String("Text too long: %1 bytes, at most %2.").arg_int(length).arg_int(String::k_max_length);
    sq_throwerror(v, message.c_str());
    return false;
}

bool join_arguments(HSQUIRRELVM v, SQInteger first, String* out) {
    const SQInteger top = sq_gettop(v);
    for (SQInteger i = first; i <= top; ++i) {
        // sq_tostring pushes the converted text, metamethods included, and the text is popped
        // after it is appended.
        if (SQ_FAILED(sq_tostring(v, i))) return false;
        const SQChar* s = nullptr;
        sq_getstring(v, -1, &s);
        const int64_t size = sq_getsize(v, -1);
        // The running total is checked before each append, so the join stops at the first piece
        // that would overflow.
        if (!text_length_fits(v, out->length() + size)) return false;
        out->append(s, size);
        sq_pop(v, 1);
    }
    return true;
}

SQInteger push_float_array(HSQUIRRELVM v, const float* values, int count) {
    sq_newarray(v, 0);
    for (int i = 0; i < count; ++i) {
        sq_pushfloat(v, values[i]);
        // The array sits at -2, under the pushed float; it is left on the stack as the single
        // result.
        sq_arrayappend(v, -2);
    }
    return 1;
}

// Returning 0 pushes nothing, so scripts receive null.
SQInteger native_do_nothing(HSQUIRRELVM) { return 0; }

}  // namespace me
