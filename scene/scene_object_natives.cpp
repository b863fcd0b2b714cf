// Script class "SceneObject".
#include <cstring>

#include "core/resource.h"
#include "render/texture.h"
#include "scene/natives.h"
#include "scene/scene.h"
#include "scene/scene_object.h"
#include "core/binding.h"

namespace me {

namespace {

// Exposes SceneObject to scripts as a class made of native methods. Each hand-written native
// checks `this` with check_self, reads its arguments with the shared readers, converts script-side
// forms (degrees, alignment letters, play modes) into what the object keeps, and calls the object;
// simple accessors are built from the binding templates instead. All of them are listed in
// k_scene_object_natives, whose parameter counts and type masks let the VM reject bad calls before
// a native runs, while rows with count 0 leave checking to the native itself.
// register_scene_object_class creates the class under EngineObject, which must already be
// registered, and publishes the table.
SQInteger object_set_scene(HSQUIRRELVM v) {
    SceneObject* self = check_self<SceneObject>(v);
    if (!self) return SQ_ERROR;
    Scene* scene = check_instance<Scene>(v, 2);
    if (!scene) return SQ_ERROR;
    self->set_scene(scene);
    return 0;
}

// Alignment comes as a one-letter string: "c" selects centre, "r" selects right, and any other
// text falls back to left.
SQInteger object_set_text_align(HSQUIRRELVM v) {
    SceneObject* self = check_self<SceneObject>(v);
    if (!self) return SQ_ERROR;
    const char* text;
    if (!read_string(v, 2, &text)) return script_error(v, k_expecting_string);
    int32_t align = ALIGN_LEFT;
    if (std::strcmp(text, "c") == 0) align = ALIGN_CENTER;
    else if (std::strcmp(text, "r") == 0) align = ALIGN_RIGHT;
    self->set_text_align(align);
    return 0;
}

// The values scripts see in another form than the object keeps them.
void set_scale(SceneObject& o, const Vec2& p) { o.set_scale(p.x, p.y, true); }
Vec2 get_position(SceneObject& o) { return Vec2(o.x(), o.y()); }
Vec2 get_scale(SceneObject& o) { return Vec2(o.scale_x, o.scale_y); }
Vec2 get_zero(SceneObject&) { return Vec2(0.0f, 0.0f); }
// The object keeps rotation as a fraction of a full turn, so degrees divide by 360 on the way in
// and multiply on the way out: 90 degrees becomes 0.25.
void set_angle_degrees(SceneObject& o, float degrees) { o.set_rotation(degrees / 360.0f); }
float get_angle_degrees(SceneObject& o) { return o.rotation() * 360.0f; }
// The spin speed converts with the same factor, 360 degrees to one turn.
void spin_degrees(SceneObject& o, float speed) { o.spin(speed / 360.0f); }
// play takes two flags; play_forward passes neither, and the other three wrappers set the first,
// the second or both, so each pairing is a parameterless script method.
void play_forward(SceneObject& o) { o.play(false, false); }
void play_backward(SceneObject& o) { o.play(true, false); }
void play_random(SceneObject& o) { o.play(false, true); }
void play_backward_random(SceneObject& o) { o.play(true, true); }
// Only the PLAYING bit of the playback flags counts; any other bits set there are ignored.
bool is_playing(SceneObject& o) { return (o.playback.flags & SpritePlayback::PLAYING) != 0; }

SQInteger object_set_repeating(HSQUIRRELVM v) {
    SceneObject* self = check_self<SceneObject>(v);
    if (!self) return SQ_ERROR;
    // read_truth turns a missing or null argument into false, though the table row's mask already
    // asks for two booleans.
    self->repeat_x = read_truth(v, 2);
    self->repeat_y = read_truth(v, 3);
    return 0;
}

SQInteger object_set_parent(HSQUIRRELVM v) {
    SceneObject* self = check_self<SceneObject>(v);
    if (!self) return SQ_ERROR;
    // A null argument detaches the object from any parent it has.
    if (arg_type(v, 2) == OT_NULL) {
        Entity2d::bind_to(nullptr, self);
        return 0;
    }
    // Only entities take part in the hierarchy: a scene, a view or a plain
    // engine instance is refused.
    HeaderObject* object = get_instance_object(v, 2, EngineObject::class_record);
    // The lookup goes through EngineObject's record, so any engine instance passes the tag check;
    // is_a then narrows it to entities, and a non-instance or an unbuilt instance also lands here
    // as null.
    if (!object || !object->is_a(&Entity2d::class_record)) return script_error(v, "Expecting Entity2d or null");
    Entity2d::bind_to(static_cast<Entity2d*>(object), self);
    return 0;
}

SQInteger object_fade_alpha_to(HSQUIRRELVM v) {
    SceneObject* self = check_self<SceneObject>(v);
    if (!self) return SQ_ERROR;
    float target, duration;
    // Either argument may be an integer or a float, since read_float converts both.
    if (!read_float(v, 2, &target) || !read_float(v, 3, &duration)) return script_error(v, k_expecting_float);
    self->fade_to(target, duration);
    return 0;
}

SQInteger object_rotate_to(HSQUIRRELVM v) {
    SceneObject* self = check_self<SceneObject>(v);
    if (!self) return SQ_ERROR;
    float angle, speed;
    if (!read_float(v, 2, &angle) || !read_float(v, 3, &speed)) return script_error(v, k_expecting_float);
    // Angle and speed go in as turns and the value rotate_to returns comes back in degrees: 180
    // and 90 become 0.5 and 0.25.
    return push_float(v, self->rotate_to(angle / 360.0f, speed / 360.0f) * 360.0f);
}

SQInteger object_move_to(HSQUIRRELVM v) {
    SceneObject* self = check_self<SceneObject>(v);
    if (!self) return SQ_ERROR;
    Vec2 target;
    SQInteger position = 2;
    // read_vec2_argument advances position past the slots the vector took, so the speed is read
    // from whichever slot follows; a negative result means the reader already raised the script
    // error.
    if (read_vec2_argument(v, &target, &position) < 0) return SQ_ERROR;
    float speed;
    if (!read_float(v, position, &speed)) return script_error(v, k_expecting_float);
    self->move_to(target, speed);
    return 0;
}

SQInteger object_move_to2(HSQUIRRELVM v) {
    SceneObject* self = check_self<SceneObject>(v);
    if (!self) return SQ_ERROR;
    Vec2 target;
    SQInteger position = 2;
    if (read_vec2_argument(v, &target, &position) < 0) return SQ_ERROR;
    float duration, accel, decel;
    // The three floats sit in consecutive slots right after the vector, however many slots the
    // vector used.
    if (!read_float(v, position, &duration) || !read_float(v, position + 1, &accel) ||
        !read_float(v, position + 2, &decel))
        return script_error(v, k_expecting_float);
    self->move_to2(target, duration, accel, decel);
    return 0;
}

SQInteger object_set_area(HSQUIRRELVM v) {
    SceneObject* self = check_self<SceneObject>(v);
    if (!self) return SQ_ERROR;
    Vec2 min, max;
    SQInteger position = 2;
    if (read_vec2_argument(v, &min, &position) < 0) return SQ_ERROR;
    // The second vector is read from where the first one ended, because both reads share position.
    if (read_vec2_argument(v, &max, &position) < 0) return SQ_ERROR;
    self->set_area(min, max);
    return 0;
}

SQInteger object_get_clip(HSQUIRRELVM v) {
    SceneObject* self = check_self<SceneObject>(v);
    if (!self) return SQ_ERROR;
    // A clip that is missing pushes null; either way exactly one value is returned.
    push_script_instance(v, self->clip.get());
    return 1;
}

SQInteger object_play_clip(HSQUIRRELVM v) {
    SceneObject* self = check_self<SceneObject>(v);
    if (!self) return SQ_ERROR;
    const char* name;
    if (!read_string(v, 2, &name)) return script_error(v, k_expecting_string);
    // An omitted third argument reads as false through read_truth.
    return push_bool(v, self->play_clip(name, read_truth(v, 3)));
}

SQInteger object_play_clip_to(HSQUIRRELVM v) {
    SceneObject* self = check_self<SceneObject>(v);
    if (!self) return SQ_ERROR;
    const char* name;
    if (!read_string(v, 2, &name)) return script_error(v, k_expecting_string);
    float fraction;
    if (!read_float(v, 3, &fraction)) return script_error(v, k_expecting_float);
    // The fraction may be given as an integer or a float; the clip call's outcome is pushed as a
    // bool.
    return push_bool(v, self->play_clip_to(name, fraction));
}

SQInteger object_add_collision_circle(HSQUIRRELVM v) {
    SceneObject* self = check_self<SceneObject>(v);
    if (!self) return SQ_ERROR;
    Vec2 centre;
    SQInteger position = 2;
    if (read_vec2_argument(v, &centre, &position) < 0) return SQ_ERROR;
    float radius;
    if (!read_float(v, position, &radius)) return script_error(v, k_expecting_float);
    self->add_collision_circle(centre, radius);
    return 0;
}

SQInteger object_test_collision_with_point(HSQUIRRELVM v) {
    SceneObject* self = check_self<SceneObject>(v);
    if (!self) return SQ_ERROR;
    Vec2 p;
    SQInteger position = 2;
    if (read_vec2_argument(v, &p, &position) < 0) return SQ_ERROR;
    // The point may take any form read_vec2_argument accepts; the hit test's outcome is pushed as
    // a bool.
    return push_bool(v, self->test_point(p));
}

SQInteger object_set_collision_bits(HSQUIRRELVM v) {
    SceneObject* self = check_self<SceneObject>(v);
    if (!self) return SQ_ERROR;
    int32_t bits, mask;
    // Only integer arguments pass, as read_int rejects floats, and values wider than 32 bits keep
    // just their low 32 bits.
    if (!read_int(v, 2, &bits) || !read_int(v, 3, &mask)) return script_error(v, k_expecting_integer);
    self->set_collision_bits(bits, mask);
    return 0;
}

// Each row gives the script name, the native, the VM parameter count including `this`, and the VM
// type mask; in the masks x is an instance, b a bool, f a float, i an integer, s a string, o null,
// and | separates alternatives, while a count of 0 with a null mask leaves all checking to the
// native.
const NativeDef k_scene_object_natives[] = {
    {"constructor", construct_on_heap<SceneObject>, 1, "x"},
    {"set_enabled", set_bool<SceneObject, &SceneObject::enabled>, 2, "xb|f|i"},
    {"set_auto_destroy", set_bool<SceneObject, &SceneObject::auto_destroy>, 2, "xb|f|i"},
    {"is_enabled", get_bool<SceneObject, &SceneObject::enabled>, 1, "x"},
    {"set_scene", object_set_scene, 2, "xx"},
    {"set_sprite", set_resource<SceneObject, &SceneObject::set_sprite, get_sprite_by_script_name>, 2, "xx|s|o"},
    {"set_emitter", set_string<SceneObject, &SceneObject::set_emitter>, 2, "xs"},
    {"set_line", set_vec2<SceneObject, &SceneObject::set_line>, 0, nullptr},
    {"set_texture", set_resource<SceneObject, &SceneObject::set_texture, get_texture_by_script_name>, 2, "xx|s|o"},
    {"set_font", set_resource<SceneObject, &SceneObject::set_font, get_font_by_script_name>, 2, "xx|s|o"},
    {"set_text", set_string<SceneObject, &SceneObject::set_text>, 2, "xs"},
    {"set_text_width", set_float<SceneObject, &SceneObject::set_text_width>, 2, "xf|i"},
    {"set_font_scale", set_float<SceneObject, &SceneObject::set_font_scale>, 2, "xf|i"},
    {"set_text_align", object_set_text_align, 2, "xs"},
    {"set_frame", set_int<SceneObject, &SceneObject::set_frame>, 2, "xi"},
    {"set_position", set_vec2<SceneObject, &SceneObject::set_position>, 0, nullptr},
    {"get_position", get_vec2<SceneObject, &get_position>, 1, "x"},
    {"set_scale", set_vec2<SceneObject, &set_scale>, 0, nullptr},
    {"get_scale", get_vec2<SceneObject, &get_scale>, 1, "x"},
    {"set_local_scale", set_vec2<SceneObject, &SceneObject::local_scale>, 0, nullptr},
    {"get_local_scale", get_vec2<SceneObject, &SceneObject::local_scale>, 1, "x"},
    {"set_shear", set_vec2<SceneObject, &SceneObject::set_shear>, 0, nullptr},
    {"get_shear", get_vec2<SceneObject, &SceneObject::shear>, 1, "x"},
    {"get_pivot", get_vec2<SceneObject, &SceneObject::get_pivot>, 1, "x"},
    {"get_pivot_in_texture_image", get_vec2<SceneObject, &get_zero>, 1, "x"},
    {"get_size", get_vec2<SceneObject, &SceneObject::get_size>, 1, "x"},
    {"get_text_size", get_vec2<SceneObject, &SceneObject::get_text_size>, 1, "x"},
    {"set_rotation", set_float<SceneObject, &SceneObject::set_rotation>, 2, "xf|i"},
    {"set_angle", set_float<SceneObject, &set_angle_degrees>, 2, "xf|i"},
    {"get_rotation", get_float<SceneObject, &SceneObject::rotation>, 1, "x"},
    {"get_angle", get_float<SceneObject, &get_angle_degrees>, 1, "x"},
    {"set_layer", set_int<SceneObject, &SceneObject::set_layer>, 2, "xi"},
    {"get_layer", get_int<SceneObject, &SceneObject::layer>, 1, "x"},
    {"set_color", set_color<SceneObject, &SceneObject::color>, 0, nullptr},
    {"get_color", get_color<SceneObject, &SceneObject::color>, 1, "x"},
    {"set_occlusion", set_float<SceneObject, &SceneObject::occlusion>, 2, "xf|i"},
    {"set_repeating", object_set_repeating, 3, "xbb"},
    {"set_parent", object_set_parent, 2, "xx|o"},
    {"fade_alpha_to", object_fade_alpha_to, 0, nullptr},
    {"stop_fade_alpha", call_method<SceneObject, &SceneObject::stop_fade>, 1, "x"},
    {"rotate", set_float<SceneObject, &spin_degrees>, 0, nullptr},
    {"rotate_to", object_rotate_to, 0, nullptr},
    {"stop_rotate", call_method<SceneObject, &SceneObject::stop_rotate>, 1, "x"},
    {"move_to", object_move_to, 0, nullptr},
    {"move_to2", object_move_to2, 0, nullptr},
    {"stop_move", call_method<SceneObject, &SceneObject::stop_move>, 1, "x"},
    {"set_area", object_set_area, 0, nullptr},
    {"play", call_method<SceneObject, &play_forward>, 1, "x"},
    {"play_backward", call_method<SceneObject, &play_backward>, 1, "x"},
    {"play_random", call_method<SceneObject, &play_random>, 1, "x"},
    {"play_backward_random", call_method<SceneObject, &play_backward_random>, 1, "x"},
    {"set_playing_speed", set_float<SceneObject, &SceneObject::playing_speed>, 0, nullptr},
    {"stop", call_method<SceneObject, &SceneObject::stop_playing>, 1, "x"},
    {"is_playing", get_bool<SceneObject, &is_playing>, 1, "x"},
    {"is_clip_at_end", get_bool<SceneObject, &SceneObject::is_clip_at_end>, 1, "x"},
    {"set_looping", set_bool<SceneObject, &SceneObject::set_looping>, 2, "xb"},
    {"get_clip", object_get_clip, 1, "x"},
    {"play_clip", object_play_clip, 0, nullptr},
    {"play_clip_to", object_play_clip_to, 0, nullptr},
    {"add_collision_circle", object_add_collision_circle, 0, nullptr},
    {"remove_all_collisions", call_method<SceneObject, &SceneObject::remove_all_collisions>, 1, "x"},
    {"test_collision_with_point", object_test_collision_with_point, 0, nullptr},
    {"set_collision_bits", object_set_collision_bits, 3, "xii"},
};

}  // namespace

// The user data size of 0 means an instance holds only a pointer to the heap object that
// construct_on_heap builds.
void register_scene_object_class() {
    // A script subclass of EngineObject: the entity layer has no script class.
    ScriptObject cls = register_script_class(root_table(), SceneObject::class_record.script_name,
                                             &EngineObject::class_record.script_class,
                                             SceneObject::class_record.type_tag(), 0);
    // Keeping the class handle in the record lets classes registered later through
    // register_engine_class derive from SceneObject.
    SceneObject::class_record.script_class = cls;
    register_natives(cls, k_scene_object_natives);
}

}  // namespace me
