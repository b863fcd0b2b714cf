#include "state/state_object.h"

#include <cstring>

#include "state/world_state.h"

namespace me {

ME_DEFINE_CLASS(StateObject, "StateObject", "StateObject", &GameObject::class_record);

namespace {

const char* const k_type_names[] = {
    "unknown", "uint8",   "uint16",   "uint32",   "sint8",   "sint16", "sint32", "fixed",
    "bool",    "string",  "ref",      "weakref",  "uint8[]", "uint16[]", "uint32[]", "sint8[]",
    "sint16[]", "sint32[]", "fixed[]", "bool[]",  "string[]", "ref[]", "weakref[]",
};

}  // namespace

int type_code_of(const char* name) {
    if (!name) return STATE_NONE;
    for (int code = 1; code <= STATE_LAST_TYPE; ++code)
        if (std::strcmp(k_type_names[code], name) == 0) return code;
    return STATE_NONE;
}

const char* type_name_of(int code) {
    if (code < 1 || code > STATE_LAST_TYPE) return k_type_names[0];
    return k_type_names[code];
}

StateObject::~StateObject() {
    if (registered() && g_world_state) g_world_state->unregister_object(this);
}

void StateObject::set_script_instance(const HSQOBJECT& instance) {
    set_script_instance_handle(instance);
    if (g_world_state) g_world_state->register_object(this);
}

}  // namespace me
