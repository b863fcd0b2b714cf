// Script classes of the engine object roots: EngineObject (ownership) and
// ResourceObject (a bare resource).
#include "core/resource.h"
#include "script/api.h"
#include "script/binding.h"

namespace me {

namespace {

// ---------------------------------------------------------------------------
// EngineObject

SQInteger engine_object_set_owner(HSQUIRRELVM v) {
    EngineObject* object = get_instance<EngineObject>(v, 1);
    if (!object) return script_error(v, "Expecting T");
    // Only an engine object can own one; null, or anything else, clears the owner.
    EngineObject* owner = arg_type(v, 2) == OT_INSTANCE ? get_instance<EngineObject>(v, 2) : nullptr;
    HeaderObject::set_owner(object, owner);
    return 0;
}

SQInteger engine_object_get_owner(HSQUIRRELVM v) {
    EngineObject* object = get_instance<EngineObject>(v, 1);
    if (!object) return script_error(v, "Expecting T");
    push_script_instance(v, object->owner);
    return 1;
}

const NativeDef k_engine_object_natives[] = {
    {"set_owner", engine_object_set_owner, -1, "x"},
    {"get_owner", engine_object_get_owner, -1, "x"},
};

// ---------------------------------------------------------------------------
// ResourceObject

SQInteger resource_object_constructor(HSQUIRRELVM v) {
    // A second constructor call on a bound instance changes nothing.
    if (sq_getreleasehook(v, 1)) return 0;
    set_instance_pointer(v, 1, new ResourceObject());
    return 0;
}

const NativeDef k_resource_object_natives[] = {
    {"constructor", resource_object_constructor, 1, "x"},
};

}  // namespace

void register_engine_object_class() {
    // The root of the engine classes has no script base class.
    ScriptObject cls = register_script_class(root_table(), EngineObject::class_record.script_name, nullptr,
                                             EngineObject::class_record.type_tag(), 0);
    EngineObject::class_record.script_class = cls;
    register_natives(cls, k_engine_object_natives);
}

void register_resource_object_class() {
    register_natives(register_engine_class(ResourceObject::class_record, 0), k_resource_object_natives);
}

}  // namespace me
