// Script class "GameObject": objects of this family are built inside the
// user data of their script instance.
#include "core/object.h"
#include "core/natives.h"
#include "script/binding.h"

namespace me {

// The GameObject inside the instance at `index`, or null. An instance whose
// constructor never ran holds raw memory, not an object: it has no release
// hook yet.
static GameObject* get_game_object(HSQUIRRELVM v, SQInteger index) {
    if (sq_gettype(v, index) != OT_INSTANCE || !sq_getreleasehook(v, index)) return nullptr;
    return get_instance<GameObject>(v, index);
}

static SQInteger game_object_constructor(HSQUIRRELVM v) {
    // Building a second object over a live one would lose its owner links
    // and references.
    if (sq_gettype(v, 1) == OT_INSTANCE && sq_getreleasehook(v, 1)) return 0;
    return construct_in_place<GameObject>(v);
}

static SQInteger game_object_set_owner(HSQUIRRELVM v) {
    GameObject* self = get_game_object(v, 1);
    if (!self) return script_error(v, "Expecting GameObject");
    GameObject* owner = sq_gettop(v) >= 2 ? get_game_object(v, 2) : nullptr;
    GameObject::set_owner(self, owner);
    return 0;
}

static const NativeDef k_game_object_natives[] = {
    {"constructor", game_object_constructor, 0, nullptr},
    {"set_owner", game_object_set_owner, -1, nullptr},
};

void register_game_object_class() {
    const ScriptObject cls = register_engine_class(GameObject::class_record, sizeof(GameObject));
    register_natives(cls, k_game_object_natives);
}

}  // namespace me
