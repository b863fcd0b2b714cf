// Script class "ClipObject": the tree, transform, colour, z order and
// sprite of clip objects. ClipTextObject and Clip inherit these natives.
#include "clip/clip_object.h"
#include "clip/clip_resource.h"
#include "clip/natives.h"
#include "core/name.h"
#include "render/view2d.h"
#include "core/binding.h"

namespace me {

namespace clip {
const char k_more_parameters_expected[] = "Wrong number of parameters: more parameters expected.";
}  // namespace clip

using clip::ClipObject;

namespace {

const char k_expecting[] = "Expecting ClipObject";

#define THIS_OBJECT()                                  \
    ClipObject* o = get_instance<ClipObject>(v, 1);    \
    if (!o) return script_error(v, k_expecting)

SQInteger clip_object_set_name(HSQUIRRELVM v) {
    THIS_OBJECT();
    const char* text = nullptr;
    if (!read_string(v, 2, &text)) return script_error(v, k_expecting_string);
    o->name = g_names ? Name(g_names->get_id_of_object(ScriptObject::from_stack(v, 2))) : Name();
    return 0;
}

SQInteger clip_object_get_child_count(HSQUIRRELVM v) {
    THIS_OBJECT();
    return push_int(v, o->child_count());
}

SQInteger clip_object_add_child(HSQUIRRELVM v) {
    THIS_OBJECT();
    ClipObject* child = get_instance<ClipObject>(v, 2);
    if (!child) return script_error(v, k_expecting);
    if (const char* refusal = o->adopt_refusal(child)) return script_error(v, refusal);
    o->add_child(child);
    return 0;
}

SQInteger clip_object_add_child_at_index(HSQUIRRELVM v) {
    THIS_OBJECT();
    ClipObject* child = get_instance<ClipObject>(v, 2);
    if (!child) return script_error(v, k_expecting);
    int64_t index = 0;
    if (!read_int64(v, 3, &index)) return script_error(v, k_expecting_integer);
    if (const char* refusal = o->adopt_refusal(child)) return script_error(v, refusal);
    if (!o->add_child_at_index(child, index)) return script_error(v, "Child index out of range.");
    return 0;
}

SQInteger clip_object_get_parent(HSQUIRRELVM v) {
    THIS_OBJECT();
    push_script_instance(v, o->parent);
    return 1;
}

SQInteger clip_object_remove_from_parent(HSQUIRRELVM v) {
    THIS_OBJECT();
    o->remove_from_parent();
    return 0;
}

SQInteger clip_object_find_object_by_name(HSQUIRRELVM v) {
    THIS_OBJECT();
    const char* text = nullptr;
    if (!read_string(v, 2, &text)) return script_error(v, k_expecting_string);
    const Name wanted = g_names ? Name(g_names->find_id(ScriptObject::from_stack(v, 2))) : Name();
    push_script_instance(v, o->find_object_by_name(wanted));
    return 1;
}

SQInteger clip_object_set_position(HSQUIRRELVM v) {
    THIS_OBJECT();
    Vec2 p;
    SQInteger position = 2;
    if (read_vec2_argument(v, &p, &position) < 0) return SQ_ERROR;
    o->set_position(p);
    return 0;
}

SQInteger clip_object_get_position(HSQUIRRELVM v) {
    THIS_OBJECT();
    return push_vec2(v, o->position);
}

SQInteger clip_object_get_absolute_position(HSQUIRRELVM v) {
    THIS_OBJECT();
    return push_vec2(v, o->get_world().translation);
}

SQInteger clip_object_set_rotation(HSQUIRRELVM v) {
    THIS_OBJECT();
    float turns = 0.0f;
    if (!read_float(v, 2, &turns)) return script_error(v, k_expecting_float);
    o->set_rotation(turns);
    return 0;
}

SQInteger clip_object_get_rotation(HSQUIRRELVM v) {
    THIS_OBJECT();
    return push_float(v, o->rotation);
}

SQInteger clip_object_set_scale(HSQUIRRELVM v) {
    THIS_OBJECT();
    Vec2 s;
    SQInteger position = 2;
    if (read_vec2_argument(v, &s, &position) < 0) return SQ_ERROR;
    o->set_scale(s);
    return 0;
}

SQInteger clip_object_get_scale(HSQUIRRELVM v) {
    THIS_OBJECT();
    return push_vec2(v, o->scale);
}

SQInteger clip_object_set_color(HSQUIRRELVM v) {
    THIS_OBJECT();
    Color c;
    SQInteger position = 2;
    if (read_vec4_argument(v, &c, &position) < 0) return SQ_ERROR;
    o->color = c;
    return 0;
}

SQInteger clip_object_get_color(HSQUIRRELVM v) {
    THIS_OBJECT();
    const float c[4] = {o->color.r, o->color.g, o->color.b, o->color.a};
    return push_float_array(v, c, 4);
}

SQInteger clip_object_set_alpha(HSQUIRRELVM v) {
    THIS_OBJECT();
    float a = 0.0f;
    if (!read_float(v, 2, &a)) return script_error(v, k_expecting_float);
    o->color.a = a;
    return 0;
}

SQInteger clip_object_get_alpha(HSQUIRRELVM v) {
    THIS_OBJECT();
    return push_float(v, o->color.a);
}

SQInteger clip_object_set_z_order(HSQUIRRELVM v) {
    THIS_OBJECT();
    int32_t z = 0;
    if (!read_int(v, 2, &z)) return script_error(v, k_expecting_integer);
    o->z_order = z;
    return 0;
}

SQInteger clip_object_get_z_order(HSQUIRRELVM v) {
    THIS_OBJECT();
    return push_int(v, o->z_order);
}

SQInteger clip_object_get_real_z_order(HSQUIRRELVM v) {
    THIS_OBJECT();
    return push_int(v, o->get_real_z_order());
}

SQInteger clip_object_set_sprite(HSQUIRRELVM v) {
    THIS_OBJECT();
    const SQObjectType t = arg_type(v, 2);
    if (t != OT_STRING && t != OT_NULL) return script_error(v, "Expecting resource name or null.");
    o->sprite = clip::find_sprite(ScriptObject::from_stack(v, 2));
    return 0;
}

SQInteger clip_object_render_to_view(HSQUIRRELVM v) {
    THIS_OBJECT();
    View2d* view = get_instance<View2d>(v, 2);
    if (!view) return script_error(v, "Expecting View2d");
    o->render_to_view(*view);
    return 0;
}

#undef THIS_OBJECT

const NativeDef k_clip_object_natives[] = {
    {"constructor", construct_in_place<ClipObject>, 1, "x"},
    {"set_name", clip_object_set_name, 0, nullptr},
    {"get_child_count", clip_object_get_child_count, 0, nullptr},
    {"add_child", clip_object_add_child, 0, nullptr},
    {"add_child_at_index", clip_object_add_child_at_index, 0, nullptr},
    {"get_parent", clip_object_get_parent, 0, nullptr},
    {"remove_from_parent", clip_object_remove_from_parent, 0, nullptr},
    {"find_object_by_name", clip_object_find_object_by_name, 0, nullptr},
    {"set_position", clip_object_set_position, 0, nullptr},
    {"get_position", clip_object_get_position, 0, nullptr},
    {"get_absolute_position", clip_object_get_absolute_position, 0, nullptr},
    {"set_rotation", clip_object_set_rotation, 0, nullptr},
    {"get_rotation", clip_object_get_rotation, 0, nullptr},
    {"set_scale", clip_object_set_scale, 0, nullptr},
    {"get_scale", clip_object_get_scale, 0, nullptr},
    {"set_color", clip_object_set_color, 0, nullptr},
    {"get_color", clip_object_get_color, 0, nullptr},
    {"set_alpha", clip_object_set_alpha, 0, nullptr},
    {"get_alpha", clip_object_get_alpha, 0, nullptr},
    {"set_z_order", clip_object_set_z_order, 0, nullptr},
    {"get_z_order", clip_object_get_z_order, 0, nullptr},
    {"get_real_z_order", clip_object_get_real_z_order, 0, nullptr},
    {"set_sprite", clip_object_set_sprite, 0, nullptr},
    {"render_to_view", clip_object_render_to_view, 0, nullptr},
};

}  // namespace

void register_clip_object_class() {
    register_natives(register_engine_class(ClipObject::class_record, sizeof(ClipObject)), k_clip_object_natives);
}

}  // namespace me
