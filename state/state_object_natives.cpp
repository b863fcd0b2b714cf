// Script class "StateObject": the base of every class whose instances make
// up the saved world.
#include "core/binding.h"
#include "state/natives.h"
#include "state/state_object.h"
#include "state/world_state.h"

namespace me {

namespace {

SQInteger state_object_constructor(HSQUIRRELVM v) {
    // A second call on a built instance changes nothing: no second registration.
    return construct_in_place<StateObject>(v);
}

SQInteger state_object_is_static(HSQUIRRELVM v) {
    StateObject* self = check_self<StateObject>(v);
    if (!self) return SQ_ERROR;
    const StateClassRecord* record = g_world_state ? g_world_state->class_of(self) : nullptr;
    return push_bool(v, record && record->static_class);
}

const NativeDef k_state_object_natives[] = {
    {"constructor", state_object_constructor, 1, "x"},
    {"is_static", state_object_is_static, 0, nullptr},
};

}  // namespace

void register_state_object_class() {
    register_natives(register_engine_class(StateObject::class_record, sizeof(StateObject)), k_state_object_natives);
}

}  // namespace me
