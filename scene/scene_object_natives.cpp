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

const char k_expecting[] = "Expecting SceneObject";
const char k_expecting_resource[] = "Expecting resource name or null.";

SQInteger object_constructor(HSQUIRRELVM v) {
    if (sq_getreleasehook(v, 1)) return 0;
    set_instance_pointer(v, 1, new SceneObject());
    return 0;
}

// The instance check every method starts with.
#define SELF()                                      \
    SceneObject* self = get_instance<SceneObject>(v, 1); \
    if (!self) return script_error(v, k_expecting)

SQInteger object_set_enabled(HSQUIRRELVM v) {
    SELF();
    self->enabled = read_truth(v, 2);
    return 0;
}

SQInteger object_set_auto_destroy(HSQUIRRELVM v) {
    SELF();
    self->auto_destroy = read_truth(v, 2);
    return 0;
}

SQInteger object_is_enabled(HSQUIRRELVM v) {
    SELF();
    return push_bool(v, self->enabled);
}

SQInteger object_set_scene(HSQUIRRELVM v) {
    SELF();
    Scene* scene = get_instance<Scene>(v, 2);
    if (!scene) return script_error(v, "Expecting Scene");
    self->set_scene(scene);
    return 0;
}

// A resource named by the string argument (looked up by `get`), or null
// for a null argument; -1 after the error for anything else. A name that
// names nothing gives null.
template <typename T>
SQInteger read_resource_argument(HSQUIRRELVM v, Ref<T> (*get)(const ScriptObject&), Ref<T>* out) {
    const SQObjectType t = arg_type(v, 2);
    if (t == OT_NULL) return 0;
    if (t != OT_STRING) return script_error(v, k_expecting_resource);
    *out = get(ScriptObject::from_stack(v, 2));
    return 0;
}

SQInteger object_set_sprite(HSQUIRRELVM v) {
    SELF();
    Ref<Sprite> sprite;
    if (read_resource_argument(v, &get_sprite_by_script_name, &sprite) < 0) return SQ_ERROR;
    self->set_sprite(sprite.get());
    return 0;
}

SQInteger object_set_texture(HSQUIRRELVM v) {
    SELF();
    Ref<Texture> texture;
    if (read_resource_argument(v, &get_texture_by_script_name, &texture) < 0) return SQ_ERROR;
    self->set_texture(texture.get());
    return 0;
}

SQInteger object_set_font(HSQUIRRELVM v) {
    SELF();
    Ref<Font> font;
    if (read_resource_argument(v, &get_font_by_script_name, &font) < 0) return SQ_ERROR;
    self->set_font(font.get());
    return 0;
}

SQInteger object_set_emitter(HSQUIRRELVM v) {
    SELF();
    const char* name;
    if (!read_string(v, 2, &name)) return script_error(v, k_expecting_string);
    self->set_emitter(name);
    return 0;
}

SQInteger object_set_line(HSQUIRRELVM v) {
    SELF();
    Vec2 end;
    SQInteger position = 2;
    if (read_vec2_argument(v, &end, &position) < 0) return SQ_ERROR;
    self->set_line(end);
    return 0;
}

SQInteger object_set_text(HSQUIRRELVM v) {
    SELF();
    const char* text;
    SQInteger len;
    if (!read_string(v, 2, &text, &len)) return script_error(v, k_expecting_string);
    self->set_text(text, static_cast<int>(len));
    return 0;
}

template <void (SceneObject::*Set)(float)>
SQInteger object_set_float(HSQUIRRELVM v) {
    SELF();
    float value;
    if (!read_float(v, 2, &value)) return script_error(v, k_expecting_float);
    (self->*Set)(value);
    return 0;
}

SQInteger object_set_text_align(HSQUIRRELVM v) {
    SELF();
    const char* text;
    if (!read_string(v, 2, &text)) return script_error(v, k_expecting_string);
    int32_t align = ALIGN_LEFT;
    if (std::strcmp(text, "c") == 0) align = ALIGN_CENTER;
    else if (std::strcmp(text, "r") == 0) align = ALIGN_RIGHT;
    self->set_text_align(align);
    return 0;
}

SQInteger object_set_frame(HSQUIRRELVM v) {
    SELF();
    int32_t index;
    if (!read_int(v, 2, &index)) return script_error(v, k_expecting_integer);
    self->set_frame(index);
    return 0;
}

// Vec2 setters and getters.
void set_position(SceneObject* o, const Vec2& p) { o->set_position(p.x, p.y); }
void set_scale(SceneObject* o, const Vec2& p) { o->set_scale(p.x, p.y, true); }
void set_local_scale(SceneObject* o, const Vec2& p) { o->local_scale = p; }
void set_shear(SceneObject* o, const Vec2& p) { o->set_shear(p); }
Vec2 get_position(SceneObject* o) { return Vec2(o->x, o->y); }
Vec2 get_scale(SceneObject* o) { return Vec2(o->scale_x, o->scale_y); }
Vec2 get_local_scale(SceneObject* o) { return o->local_scale; }
Vec2 get_shear(SceneObject* o) { return o->shear; }
Vec2 get_pivot(SceneObject* o) { return o->get_pivot(); }
Vec2 get_zero(SceneObject*) { return Vec2(0.0f, 0.0f); }
Vec2 get_size(SceneObject* o) { return o->get_size(); }
Vec2 get_text_size(SceneObject* o) { return o->get_text_size(); }

template <void (*Set)(SceneObject*, const Vec2&)>
SQInteger object_set_vec2(HSQUIRRELVM v) {
    SELF();
    Vec2 p;
    SQInteger position = 2;
    if (read_vec2_argument(v, &p, &position) < 0) return SQ_ERROR;
    Set(self, p);
    return 0;
}

template <Vec2 (*Get)(SceneObject*)>
SQInteger object_get_vec2(HSQUIRRELVM v) {
    SELF();
    return push_vec2(v, Get(self));
}

void set_rotation_turns(SceneObject* o, float turns) { o->set_rotation(turns); }
void set_angle_degrees(SceneObject* o, float degrees) { o->set_rotation(degrees / 360.0f); }
void set_occlusion(SceneObject* o, float value) { o->occlusion = value; }
void spin_degrees(SceneObject* o, float speed) { o->spin(speed / 360.0f); }
void set_playing_speed(SceneObject* o, float speed) { o->playing_speed = speed; }

template <void (*Set)(SceneObject*, float)>
SQInteger object_set_number(HSQUIRRELVM v) {
    SELF();
    float value;
    if (!read_float(v, 2, &value)) return script_error(v, k_expecting_float);
    Set(self, value);
    return 0;
}

SQInteger object_get_rotation(HSQUIRRELVM v) {
    SELF();
    return push_float(v, self->rotation);
}

SQInteger object_get_angle(HSQUIRRELVM v) {
    SELF();
    return push_float(v, self->rotation * 360.0f);
}

SQInteger object_set_layer(HSQUIRRELVM v) {
    SELF();
    int32_t layer;
    if (!read_int(v, 2, &layer)) return script_error(v, k_expecting_integer);
    self->set_layer(layer);
    return 0;
}

SQInteger object_get_layer(HSQUIRRELVM v) {
    SELF();
    return push_int(v, self->layer);
}

SQInteger object_set_color(HSQUIRRELVM v) {
    SELF();
    Color c;
    SQInteger position = 2;
    if (read_vec4_argument(v, &c, &position) < 0) return SQ_ERROR;
    self->color = c;
    return 0;
}

SQInteger object_get_color(HSQUIRRELVM v) {
    SELF();
    const float values[4] = {self->color.r, self->color.g, self->color.b, self->color.a};
    return push_float_array(v, values, 4);
}

SQInteger object_set_repeating(HSQUIRRELVM v) {
    SELF();
    bool rx = false, ry = false;
    read_bool(v, 2, &rx);
    read_bool(v, 3, &ry);
    self->repeat_x = rx;
    self->repeat_y = ry;
    return 0;
}

SQInteger object_set_parent(HSQUIRRELVM v) {
    SELF();
    if (arg_type(v, 2) == OT_NULL) {
        Entity2d::bind_to(nullptr, self);
        return 0;
    }
    // Only entities take part in the hierarchy: a scene, a view or a plain
    // engine instance is refused.
    HeaderObject* object = get_instance_object(v, 2, EngineObject::class_record);
    if (!object || !object->is_a(&Entity2d::class_record)) return script_error(v, "Expecting Entity2d or null");
    Entity2d::bind_to(static_cast<Entity2d*>(object), self);
    return 0;
}

SQInteger object_fade_alpha_to(HSQUIRRELVM v) {
    SELF();
    float target, duration;
    if (!read_float(v, 2, &target) || !read_float(v, 3, &duration)) return script_error(v, k_expecting_float);
    self->fade_to(target, duration);
    return 0;
}

SQInteger object_stop_fade_alpha(HSQUIRRELVM v) {
    SELF();
    self->fade_duration = -1.0f;
    return 0;
}

SQInteger object_rotate_to(HSQUIRRELVM v) {
    SELF();
    float angle, speed;
    if (!read_float(v, 2, &angle) || !read_float(v, 3, &speed)) return script_error(v, k_expecting_float);
    return push_float(v, self->rotate_to(angle / 360.0f, speed / 360.0f) * 360.0f);
}

SQInteger object_stop_rotate(HSQUIRRELVM v) {
    SELF();
    self->rotate_mode = 0;
    return 0;
}

SQInteger object_move_to(HSQUIRRELVM v) {
    SELF();
    Vec2 target;
    SQInteger position = 2;
    if (read_vec2_argument(v, &target, &position) < 0) return SQ_ERROR;
    float speed;
    if (!read_float(v, position, &speed)) return script_error(v, k_expecting_float);
    self->move_to(target, speed);
    return 0;
}

SQInteger object_move_to2(HSQUIRRELVM v) {
    SELF();
    Vec2 target;
    SQInteger position = 2;
    if (read_vec2_argument(v, &target, &position) < 0) return SQ_ERROR;
    float duration, accel, decel;
    if (!read_float(v, position, &duration) || !read_float(v, position + 1, &accel) ||
        !read_float(v, position + 2, &decel))
        return script_error(v, k_expecting_float);
    self->move_to2(target, duration, accel, decel);
    return 0;
}

SQInteger object_stop_move(HSQUIRRELVM v) {
    SELF();
    self->stop_move();
    return 0;
}

SQInteger object_set_area(HSQUIRRELVM v) {
    SELF();
    Vec2 min, max;
    SQInteger position = 2;
    if (read_vec2_argument(v, &min, &position) < 0) return SQ_ERROR;
    if (read_vec2_argument(v, &max, &position) < 0) return SQ_ERROR;
    self->set_area(min, max);
    return 0;
}

template <bool Backward, bool Random>
SQInteger object_play(HSQUIRRELVM v) {
    SELF();
    self->play(Backward, Random);
    return 0;
}

SQInteger object_stop(HSQUIRRELVM v) {
    SELF();
    self->stop_playing();
    return 0;
}

SQInteger object_is_playing(HSQUIRRELVM v) {
    SELF();
    return push_bool(v, (self->playback.flags & SpritePlayback::PLAYING) != 0);
}

SQInteger object_is_clip_at_end(HSQUIRRELVM v) {
    SELF();
    return push_bool(v, self->is_clip_at_end());
}

SQInteger object_set_looping(HSQUIRRELVM v) {
    SELF();
    bool looping = false;
    read_bool(v, 2, &looping);
    self->set_looping(looping);
    return 0;
}

SQInteger object_get_clip(HSQUIRRELVM v) {
    SELF();
    push_script_instance(v, self->clip.get());
    return 1;
}

SQInteger object_play_clip(HSQUIRRELVM v) {
    SELF();
    const char* name;
    if (!read_string(v, 2, &name)) return script_error(v, k_expecting_string);
    return push_bool(v, self->play_clip(name, read_truth(v, 3)));
}

SQInteger object_play_clip_to(HSQUIRRELVM v) {
    SELF();
    const char* name;
    if (!read_string(v, 2, &name)) return script_error(v, k_expecting_string);
    float fraction;
    if (!read_float(v, 3, &fraction)) return script_error(v, k_expecting_float);
    return push_bool(v, self->play_clip_to(name, fraction));
}

SQInteger object_add_collision_circle(HSQUIRRELVM v) {
    SELF();
    Vec2 centre;
    SQInteger position = 2;
    if (read_vec2_argument(v, &centre, &position) < 0) return SQ_ERROR;
    float radius;
    if (!read_float(v, position, &radius)) return script_error(v, k_expecting_float);
    self->add_collision_circle(centre, radius);
    return 0;
}

SQInteger object_remove_all_collisions(HSQUIRRELVM v) {
    SELF();
    self->remove_all_collisions();
    return 0;
}

SQInteger object_test_collision_with_point(HSQUIRRELVM v) {
    SELF();
    Vec2 p;
    SQInteger position = 2;
    if (read_vec2_argument(v, &p, &position) < 0) return SQ_ERROR;
    return push_bool(v, self->test_point(p));
}

SQInteger object_set_collision_bits(HSQUIRRELVM v) {
    SELF();
    int32_t bits, mask;
    if (!read_int(v, 2, &bits) || !read_int(v, 3, &mask)) return script_error(v, k_expecting_integer);
    self->set_collision_bits(bits, mask);
    return 0;
}

#undef SELF

const NativeDef k_scene_object_natives[] = {
    {"constructor", object_constructor, 1, "x"},
    {"set_enabled", object_set_enabled, 2, "xb|f|i"},
    {"set_auto_destroy", object_set_auto_destroy, 2, "xb|f|i"},
    {"is_enabled", object_is_enabled, 1, "x"},
    {"set_scene", object_set_scene, 2, "xx"},
    {"set_sprite", object_set_sprite, 2, "xx|s|o"},
    {"set_emitter", object_set_emitter, 2, "xs"},
    {"set_line", object_set_line, 0, nullptr},
    {"set_texture", object_set_texture, 2, "xx|s|o"},
    {"set_font", object_set_font, 2, "xx|s|o"},
    {"set_text", object_set_text, 2, "xs"},
    {"set_text_width", object_set_float<&SceneObject::set_text_width>, 2, "xf|i"},
    {"set_font_scale", object_set_float<&SceneObject::set_font_scale>, 2, "xf|i"},
    {"set_text_align", object_set_text_align, 2, "xs"},
    {"set_frame", object_set_frame, 2, "xi"},
    {"set_position", object_set_vec2<&set_position>, 0, nullptr},
    {"get_position", object_get_vec2<&get_position>, 1, "x"},
    {"set_scale", object_set_vec2<&set_scale>, 0, nullptr},
    {"get_scale", object_get_vec2<&get_scale>, 1, "x"},
    {"set_local_scale", object_set_vec2<&set_local_scale>, 0, nullptr},
    {"get_local_scale", object_get_vec2<&get_local_scale>, 1, "x"},
    {"set_shear", object_set_vec2<&set_shear>, 0, nullptr},
    {"get_shear", object_get_vec2<&get_shear>, 1, "x"},
    {"get_pivot", object_get_vec2<&get_pivot>, 1, "x"},
    {"get_pivot_in_texture_image", object_get_vec2<&get_zero>, 1, "x"},
    {"get_size", object_get_vec2<&get_size>, 1, "x"},
    {"get_text_size", object_get_vec2<&get_text_size>, 1, "x"},
    {"set_rotation", object_set_number<&set_rotation_turns>, 2, "xf|i"},
    {"set_angle", object_set_number<&set_angle_degrees>, 2, "xf|i"},
    {"get_rotation", object_get_rotation, 1, "x"},
    {"get_angle", object_get_angle, 1, "x"},
    {"set_layer", object_set_layer, 2, "xi"},
    {"get_layer", object_get_layer, 1, "x"},
    {"set_color", object_set_color, 0, nullptr},
    {"get_color", object_get_color, 1, "x"},
    {"set_occlusion", object_set_number<&set_occlusion>, 2, "xf|i"},
    {"set_repeating", object_set_repeating, 3, "xbb"},
    {"set_parent", object_set_parent, 2, "xx|o"},
    {"fade_alpha_to", object_fade_alpha_to, 0, nullptr},
    {"stop_fade_alpha", object_stop_fade_alpha, 1, "x"},
    {"rotate", object_set_number<&spin_degrees>, 0, nullptr},
    {"rotate_to", object_rotate_to, 0, nullptr},
    {"stop_rotate", object_stop_rotate, 1, "x"},
    {"move_to", object_move_to, 0, nullptr},
    {"move_to2", object_move_to2, 0, nullptr},
    {"stop_move", object_stop_move, 1, "x"},
    {"set_area", object_set_area, 0, nullptr},
    {"play", object_play<false, false>, 1, "x"},
    {"play_backward", object_play<true, false>, 1, "x"},
    {"play_random", object_play<false, true>, 1, "x"},
    {"play_backward_random", object_play<true, true>, 1, "x"},
    {"set_playing_speed", object_set_number<&set_playing_speed>, 0, nullptr},
    {"stop", object_stop, 1, "x"},
    {"is_playing", object_is_playing, 1, "x"},
    {"is_clip_at_end", object_is_clip_at_end, 1, "x"},
    {"set_looping", object_set_looping, 2, "xb"},
    {"get_clip", object_get_clip, 1, "x"},
    {"play_clip", object_play_clip, 0, nullptr},
    {"play_clip_to", object_play_clip_to, 0, nullptr},
    {"add_collision_circle", object_add_collision_circle, 0, nullptr},
    {"remove_all_collisions", object_remove_all_collisions, 1, "x"},
    {"test_collision_with_point", object_test_collision_with_point, 0, nullptr},
    {"set_collision_bits", object_set_collision_bits, 3, "xii"},
};

}  // namespace

void register_scene_object_class() {
    // A script subclass of EngineObject: the entity layer has no script class.
    ScriptObject cls = register_script_class(root_table(), SceneObject::class_record.script_name,
                                             &EngineObject::class_record.script_class,
                                             SceneObject::class_record.type_tag(), 0);
    SceneObject::class_record.script_class = cls;
    register_natives(cls, k_scene_object_natives);
}

}  // namespace me
