// Script class "ResourceObject" (derived from "EngineObject"): the
// constructor of a bare resource.
#include "core/natives.h"
#include "core/resource.h"
#include "script/binding.h"

namespace me {

namespace {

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

void register_resource_object_class() {
    register_natives(register_engine_class(ResourceObject::class_record, 0), k_resource_object_natives);
}

}  // namespace me
