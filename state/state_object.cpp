/*
 * Ties a StateObject to the world-state manager: it registers once its script instance is stored
 * and, if still indexed, unregisters on destruction.
 */
#include "state/state_object.h"

#include "state/world_state.h"

namespace me {

ME_DEFINE_CLASS(StateObject, "StateObject", "StateObject", &GameObject::class_record);

StateObject::~StateObject() {
    if (registered() && g_world_state) g_world_state->unregister_object(this);
}

void StateObject::set_script_instance(const HSQOBJECT& instance) {
    set_script_instance_handle(instance);
    if (g_world_state) g_world_state->register_object(this);
}

}  // namespace me
