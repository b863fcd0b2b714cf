// Script class "ResourceObject" (derived from "EngineObject"): the
// constructor of a bare resource.
#include "core/natives.h"
#include "core/resource.h"
#include "core/binding.h"

namespace me {

namespace {

const NativeDef k_resource_object_natives[] = {
    {"constructor", construct_on_heap<ResourceObject>, 1, "x"},
};

}  // namespace

void register_resource_object_class() {
    register_natives(register_engine_class(ResourceObject::class_record, 0), k_resource_object_natives);
}

}  // namespace me
