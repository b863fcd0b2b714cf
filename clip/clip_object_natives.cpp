// Script class "ClipObject": the tree, transform, colour, z order and
// sprite of clip objects. ClipTextObject and Clip inherit these natives.
#include "clip/clip_object.h"
#include "clip/natives.h"
#include "core/name.h"
#include "render/view2d.h"
#include "core/binding.h"

namespace me {

namespace clip {
// The single definition of the message that natives.h declares. The resource natives return it
// when a call has too few arguments.
const char k_more_parameters_expected[] = "Wrong number of parameters: more parameters expected.";
}  // namespace clip

using clip::ClipObject;

namespace {

// read_string only checks that argument 2 is a string. The stored Name is the name table's id for
// that script string object. Without a name table, the object gets a default Name.
SQInteger clip_object_set_name(HSQUIRRELVM v) {
    ClipObject* o = check_self<ClipObject>(v);
    if (!o) return SQ_ERROR;
    const char* text = nullptr;
    if (!read_string(v, 2, &text)) return script_error(v, k_expecting_string);
    o->name = g_names ? Name(g_names->get_id_of_object(ScriptObject::from_stack(v, 2))) : Name();
    return 0;
}

// The refusal is checked here so the script sees its exact reason as the error. Once adopt_refusal
// passes, add_child has nothing left to refuse, so its result is not checked.
SQInteger clip_object_add_child(HSQUIRRELVM v) {
    ClipObject* o = check_self<ClipObject>(v);
    if (!o) return SQ_ERROR;
    ClipObject* child = check_instance<ClipObject>(v, 2);
    if (!child) return SQ_ERROR;
    if (const char* refusal = o->adopt_refusal(child)) return script_error(v, refusal);
    o->add_child(child);
    return 0;
}

// The range is judged after the child leaves its old parent. For example, re-adding one of a
// parent's three children to that same parent leaves two in the list, so indices 0 to 2 pass and 3
// fails with "Child index out of range."
SQInteger clip_object_add_child_at_index(HSQUIRRELVM v) {
    ClipObject* o = check_self<ClipObject>(v);
    if (!o) return SQ_ERROR;
    ClipObject* child = check_instance<ClipObject>(v, 2);
    if (!child) return SQ_ERROR;
    int64_t index = 0;
    if (!read_int64(v, 3, &index)) return script_error(v, k_expecting_integer);
    if (const char* refusal = o->adopt_refusal(child)) return script_error(v, refusal);
    if (!o->add_child_at_index(child, index)) return script_error(v, "Child index out of range.");
    return 0;
}

SQInteger clip_object_get_parent(HSQUIRRELVM v) {
    ClipObject* o = check_self<ClipObject>(v);
    if (!o) return SQ_ERROR;
    push_script_instance(v, o->parent);
    return 1;
}

// The string's id is looked up with find_id, where set_name uses get_id_of_object. The search runs
// pre-order from this object, so the object itself can be the match.
SQInteger clip_object_find_object_by_name(HSQUIRRELVM v) {
    ClipObject* o = check_self<ClipObject>(v);
    if (!o) return SQ_ERROR;
    const char* text = nullptr;
    if (!read_string(v, 2, &text)) return script_error(v, k_expecting_string);
    const Name wanted = g_names ? Name(g_names->find_id(ScriptObject::from_stack(v, 2))) : Name();
    push_script_instance(v, o->find_object_by_name(wanted));
    return 1;
}

// get_world rebuilds any invalid cached transform, parents first, so reading this can refresh
// ancestors' transforms too.
Vec2 get_absolute_position(ClipObject& o) { return o.get_world().translation; }
// Alpha is the fourth component of `color`, so set_color and set_alpha write the same value.
void set_alpha(ClipObject& o, float alpha) { o.color.a = alpha; }
float get_alpha(ClipObject& o) { return o.color.a; }

// Draws at once, in one batch pass on the given view, rather than through a clip's gather list.
SQInteger clip_object_render_to_view(HSQUIRRELVM v) {
    ClipObject* o = check_self<ClipObject>(v);
    if (!o) return SQ_ERROR;
    View2d* view = check_instance<View2d>(v, 2);
    if (!view) return SQ_ERROR;
    o->render_to_view(*view);
    return 0;
}

// set_z_order writes `z_order` as given, and k_inherit_z means "inherit". get_real_z_order
// resolves that, stopping at a clip, and yields 0 when nothing on the way is set.
const NativeDef k_clip_object_natives[] = {
    {"constructor", construct_in_place<ClipObject>, 1, "x"},
    {"set_name", clip_object_set_name, 0, nullptr},
    {"get_child_count", get_int<ClipObject, &ClipObject::child_count>, 0, nullptr},
    {"add_child", clip_object_add_child, 0, nullptr},
    {"add_child_at_index", clip_object_add_child_at_index, 0, nullptr},
    {"get_parent", clip_object_get_parent, 0, nullptr},
    {"remove_from_parent", call_method<ClipObject, &ClipObject::remove_from_parent>, 0, nullptr},
    {"find_object_by_name", clip_object_find_object_by_name, 0, nullptr},
    {"set_position", set_vec2<ClipObject, &ClipObject::set_position>, 0, nullptr},
    {"get_position", get_vec2<ClipObject, &ClipObject::position>, 0, nullptr},
    {"get_absolute_position", get_vec2<ClipObject, &get_absolute_position>, 0, nullptr},
    {"set_rotation", set_float<ClipObject, &ClipObject::set_rotation>, 0, nullptr},
    {"get_rotation", get_float<ClipObject, &ClipObject::rotation>, 0, nullptr},
    {"set_scale", set_vec2<ClipObject, &ClipObject::set_scale>, 0, nullptr},
    {"get_scale", get_vec2<ClipObject, &ClipObject::scale>, 0, nullptr},
    {"set_color", set_color<ClipObject, &ClipObject::color>, 0, nullptr},
    {"get_color", get_color<ClipObject, &ClipObject::color>, 0, nullptr},
    {"set_alpha", set_float<ClipObject, &set_alpha>, 0, nullptr},
    {"get_alpha", get_float<ClipObject, &get_alpha>, 0, nullptr},
    {"set_z_order", set_int<ClipObject, &ClipObject::z_order>, 0, nullptr},
    {"get_z_order", get_int<ClipObject, &ClipObject::z_order>, 0, nullptr},
    {"get_real_z_order", get_int<ClipObject, &ClipObject::get_real_z_order>, 0, nullptr},
    {"set_sprite", set_resource<ClipObject, &ClipObject::sprite, get_sprite_by_script_name>, 0, nullptr},
    {"render_to_view", clip_object_render_to_view, 0, nullptr},
};

}  // namespace

// The instance size is registered because the constructor builds the object in place in the script
// instance. ClipResource instead passes 0 and builds on the heap.
void register_clip_object_class() {
    register_natives(register_engine_class(ClipObject::class_record, sizeof(ClipObject)), k_clip_object_natives);
}

}  // namespace me
