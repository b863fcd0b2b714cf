#include "clip/clip_controller.h"

#include "clip/clip.h"
#include "core/math.h"

namespace me::clip {

ME_DEFINE_CLASS(ClipController, "ClipController", "ClipController", &GameObject::class_record);
ME_DEFINE_CLASS(ClipTransformChannelController, "ClipTransformChannelController", "ClipTransformChannelController",
                &ClipController::class_record);
ME_DEFINE_CLASS(ClipSpriteChannelController, "ClipSpriteChannelController", "ClipSpriteChannelController",
                &ClipController::class_record);
ME_DEFINE_CLASS(ClipColorChannelController, "ClipColorChannelController", "ClipColorChannelController",
                &ClipController::class_record);
ME_DEFINE_CLASS(ClipZOrderChannelController, "ClipZOrderChannelController", "ClipZOrderChannelController",
                &ClipController::class_record);
ME_DEFINE_CLASS(ClipCommandsChannelController, "ClipCommandsChannelController", "ClipCommandsChannelController",
                &ClipController::class_record);

ClipController::ClipController() = default;
ClipController::~ClipController() = default;

bool ClipController::apply(Clip&, int32_t) { return false; }

// Channel values of a property that spans `count` consecutive channels; false
// when any of them is missing (a stale index is ignored).
static bool read_floats(const Clip& clip, int32_t first, int count, float* out) {
    if (first < 0) return false;
    for (int i = 0; i < count; ++i)
        if (int64_t(first) + i > INT32_MAX || !clip.float_value(first + i, &out[i])) return false;
    return true;
}

void ClipTransformChannelController::setup(Clip& clip, ClipObject* target_object, int32_t position, int32_t rot,
                                           int32_t scl) {
    target = target_object;
    position_channel = position;
    rotation_channel = rot;
    scale_channel = scl;
    const ClipChannel* c = position >= 0 && clip.resource ? clip.resource->channel(position) : nullptr;
    fixed_position = c && c->kind == CHANNEL_FIXED;
}

bool ClipTransformChannelController::apply(Clip& clip, int32_t) {
    ClipObject* t = target.get();
    if (!t) return false;
    if (position_channel >= 0 && position_channel < INT32_MAX) {
        uint32_t x, y;
        if (clip.value(position_channel, &x) && clip.value(position_channel + 1, &y)) {
            if (fixed_position) {
                last_fixed_x = int32_t(x);
                last_fixed_y = int32_t(y);
                t->set_position(Vec2(Fixed::to_float(last_fixed_x), Fixed::to_float(last_fixed_y)));
            } else {
                t->set_position(Vec2(bits_float(x), bits_float(y)));
            }
        }
    }
    float r;
    if (rotation_channel >= 0 && clip.float_value(rotation_channel, &r)) t->set_rotation(r);
    float s[2];
    if (read_floats(clip, scale_channel, 2, s)) t->set_scale(Vec2(s[0], s[1]));
    return true;
}

bool ClipSpriteChannelController::apply(Clip& clip, int32_t) {
    ClipObject* t = target.get();
    if (!t) return false;
    uint32_t raw;
    if (!clip.value(sprite_channel, &raw)) return true;
    const int32_t index = int32_t(raw);
    if (index < 0) {
        t->sprite.reset();
        return true;
    }
    Ref<Sprite> s;
    if (clip.sprite_for_index(index, &s)) t->sprite = s;
    return true;
}

bool ClipColorChannelController::apply(Clip& clip, int32_t) {
    ClipObject* t = target.get();
    if (!t) return false;
    float rgb[3];
    if (read_floats(clip, color_channel, 3, rgb)) {
        t->color.r = rgb[0];
        t->color.g = rgb[1];
        t->color.b = rgb[2];
    }
    float a;
    if (alpha_channel >= 0 && clip.float_value(alpha_channel, &a)) t->color.a = a;
    return true;
}

bool ClipZOrderChannelController::apply(Clip& clip, int32_t) {
    ClipObject* t = target.get();
    if (!t) return false;
    uint32_t raw;
    if (clip.value(z_order_channel, &raw)) t->z_order = int32_t(raw);
    return true;
}

bool ClipCommandsChannelController::apply(Clip& clip, int32_t) {
    if (!target.get()) return false;
    // The frames this step passed. Commands may re-init the clip, change its
    // resource or move its time: the range is taken once, the resource is
    // held, and every read is checked against the resource as it is now. A
    // re-init ends the step (this controller is no longer the clip's), and
    // frames past a table rebuilt smaller are stale.
    const Ref<ClipResource> resource = clip.resource;
    const uint32_t generation = clip.generation();
    const int32_t start = clip.command_start;
    const int32_t end = clip.command_end;
    for (int32_t frame = start; frame < end; ++frame) {
        if (clip.generation() != generation || clip.resource != resource || !resource ||
            !resource->channel(command_channel) || frame >= resource->frame_count)
            break;
        const int32_t command = int32_t(resource->channel_cell(command_channel, frame));
        if (command < 0) continue;
        clip.run_command(command);
        // The command advanced the clip: the frames that advance passed go
        // first, this step's later ones after them.
        if (clip.has_waiting_runs()) {
            clip.resume_commands_at(frame + 1);
            break;
        }
    }
    return true;
}

}  // namespace me::clip
