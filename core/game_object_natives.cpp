// Script class "GameObject": objects of this family are built inside the
// user data of their script instance.
#include "core/object.h"
#include "core/natives.h"
#include "core/binding.h"

namespace me {

static SQInteger game_object_set_owner(HSQUIRRELVM v) {
    GameObject* self = check_self<GameObject>(v);
    if (!self) return SQ_ERROR;
    GameObject* owner = sq_gettop(v) >= 2 ? get_instance<GameObject>(v, 2) : nullptr;
    GameObject::set_owner(self, owner);
    return 0;
}

static const NativeDef k_game_object_natives[] = {
    {"constructor", construct_in_place<GameObject>, 0, nullptr},
    {"set_owner", game_object_set_owner, -1, nullptr},
};

void register_game_object_class() {
    const ScriptObject cls = register_engine_class(GameObject::class_record, sizeof(GameObject));
    register_natives(cls, k_game_object_natives);
}

}  // namespace me
