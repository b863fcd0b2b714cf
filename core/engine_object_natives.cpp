// Script class of the engine object root: EngineObject (ownership).
#include "core/natives.h"
#include "core/object.h"
#include "core/binding.h"

namespace me {

namespace {

// ---------------------------------------------------------------------------
// EngineObject

SQInteger engine_object_set_owner(HSQUIRRELVM v) {
    EngineObject* object = check_self<EngineObject>(v);
    if (!object) return SQ_ERROR;
    // Only an engine object can own one; null, or anything else, clears the owner.
    EngineObject* owner = arg_type(v, 2) == OT_INSTANCE ? get_instance<EngineObject>(v, 2) : nullptr;
    HeaderObject::set_owner(object, owner);
    return 0;
}

SQInteger engine_object_get_owner(HSQUIRRELVM v) {
    EngineObject* object = check_self<EngineObject>(v);
    if (!object) return SQ_ERROR;
    push_script_instance(v, object->owner());
    return 1;
}

const NativeDef k_engine_object_natives[] = {
    {"set_owner", engine_object_set_owner, -1, "x"},
    {"get_owner", engine_object_get_owner, -1, "x"},
};

}  // namespace

void register_engine_object_class() {
    // The root of the engine classes has no script base class.
    ScriptObject cls = register_script_class(root_table(), EngineObject::class_record.script_name, nullptr,
                                             EngineObject::class_record.type_tag(), 0);
    EngineObject::class_record.script_class = cls;
    register_natives(cls, k_engine_object_natives);
}

}  // namespace me
