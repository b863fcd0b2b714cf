// Script classes "ClipController" and the five channel controllers derived
// from it. A channel controller's constructor takes the clip whose values it
// reads, the target object and its channel indices.
#include "clip/clip.h"
#include "clip/clip_controller.h"
#include "clip/natives.h"
#include "core/binding.h"

namespace me {

using namespace clip;

namespace {

// Raised by read_channel when an index is negative (other than an allowed -1), leaves no room for
// its width in 32 bits, or runs past the resource's channel count.
const char k_channel_range[] = "Clip channel index out of range.";

// The clip and target arguments of a channel controller's constructor.
SQInteger read_clip_and_target(HSQUIRRELVM v, Clip** clip, ClipObject** target) {
    *clip = check_instance<Clip>(v, 2);
    // Slot 1 is the instance under construction, so the clip is argument 2 and the target argument
    // 3.
    if (!*clip) return SQ_ERROR;
    *target = check_instance<ClipObject>(v, 3);
    if (!*target) return SQ_ERROR;
    // Callers test for a negative result, so 0 is success and SQ_ERROR failure.
    return 0;
}

// Channel indices: -1 (unused, when allowed) or a channel of the clip's
// resource; `width` consecutive channels make the property. A clip without
// a resource has no channels to compare with yet.
SQInteger read_channel(HSQUIRRELVM v, SQInteger index, const Clip& clip, int width, bool optional, int32_t* out) {
    int64_t channel = 0;
    if (!read_int64(v, index, &channel)) return script_error(v, k_expecting_integer);
    // Only optional properties take -1; the single-channel controllers pass false, so their -1
    // fails the range check below.
    if (optional && channel == -1) {
        *out = -1;
        return 0;
    }
    // The bound keeps the last channel of the span within int32, so a controller's first + i never
    // overflows: with width 2 the highest first channel is INT32_MAX - 2.
    if (channel < 0 || channel > INT32_MAX - width) return script_error(v, k_channel_range);
    // The whole span must fit the resource: channel 5 with width 3 needs at least 8 channels. The
    // sum is taken in 64 bits.
    if (clip.resource && channel + width > clip.resource->channels.count()) return script_error(v, k_channel_range);
    *out = int32_t(channel);
    return 0;
}

SQInteger transform_constructor(HSQUIRRELVM v) {
    // The controller exists before any argument is read; when a read fails it keeps its defaults
    // (channels -1, no target).
    auto* c = construct_in_place_object<ClipTransformChannelController>(v);
    if (!c) return SQ_ERROR;
    Clip* clip;
    ClipObject* target;
    int32_t position, rotation, scale;
    // The || chain stops at the first failure, so *clip is dereferenced only after
    // read_clip_and_target has set it. Position and scale span 2 channels, rotation 1.
    if (read_clip_and_target(v, &clip, &target) < 0 || read_channel(v, 4, *clip, 2, true, &position) < 0 ||
        read_channel(v, 5, *clip, 1, true, &rotation) < 0 || read_channel(v, 6, *clip, 2, true, &scale) < 0)
        return SQ_ERROR;
    // Unlike the other constructors, setup also reads the position channel's kind from the clip's
    // current resource.
    c->setup(*clip, target, position, rotation, scale);
    return 0;
}

// The controllers that drive one single-column channel of one object.
template <typename T, int32_t T::*Channel>
SQInteger construct_single_channel(HSQUIRRELVM v) {
    auto* c = construct_in_place_object<T>(v);
    if (!c) return SQ_ERROR;
    Clip* clip;
    ClipObject* target;
    int32_t channel = -1;
    if (read_clip_and_target(v, &clip, &target) < 0 || read_channel(v, 4, *clip, 1, false, &channel) < 0)
        return SQ_ERROR;
    c->target = target;
    c->*Channel = channel;
    return 0;
}

SQInteger sprite_constructor(HSQUIRRELVM v) {
    return construct_single_channel<ClipSpriteChannelController, &ClipSpriteChannelController::sprite_channel>(v);
}

SQInteger color_constructor(HSQUIRRELVM v) {
    auto* c = construct_in_place_object<ClipColorChannelController>(v);
    if (!c) return SQ_ERROR;
    Clip* clip;
    ClipObject* target;
    int32_t color, alpha;
    // The color spans 3 channels (red, green, blue) and alpha 1; both may be -1.
    if (read_clip_and_target(v, &clip, &target) < 0 || read_channel(v, 4, *clip, 3, true, &color) < 0 ||
        read_channel(v, 5, *clip, 1, true, &alpha) < 0)
        return SQ_ERROR;
    c->target = target;
    c->color_channel = color;
    c->alpha_channel = alpha;
    return 0;
}

SQInteger z_order_constructor(HSQUIRRELVM v) {
    return construct_single_channel<ClipZOrderChannelController, &ClipZOrderChannelController::z_order_channel>(v);
}

SQInteger commands_constructor(HSQUIRRELVM v) {
    return construct_single_channel<ClipCommandsChannelController, &ClipCommandsChannelController::command_channel>(v);
}

using TransformController = ClipTransformChannelController;

const NativeDef k_clip_controller_natives[] = {
    {"constructor", construct_in_place<ClipController>, 1, "x"},
};
const NativeDef k_transform_natives[] = {
    {"constructor", transform_constructor, 0, nullptr},
    {"has_fixed_position", get_bool<TransformController, &TransformController::fixed_position>, 0, nullptr},
};
const NativeDef k_sprite_natives[] = {{"constructor", sprite_constructor, 0, nullptr}};
const NativeDef k_color_natives[] = {{"constructor", color_constructor, 0, nullptr}};
const NativeDef k_z_order_natives[] = {{"constructor", z_order_constructor, 0, nullptr}};
const NativeDef k_commands_natives[] = {{"constructor", commands_constructor, 0, nullptr}};

template <typename T, size_t N>
void register_controller(const NativeDef (&natives)[N]) {
    register_natives(register_engine_class(T::class_record, sizeof(T)), natives);
}

}  // namespace

// The base class is registered before its five derived classes.
void register_clip_controller_classes() {
    register_controller<ClipController>(k_clip_controller_natives);
    register_controller<ClipTransformChannelController>(k_transform_natives);
    register_controller<ClipSpriteChannelController>(k_sprite_natives);
    register_controller<ClipColorChannelController>(k_color_natives);
    register_controller<ClipZOrderChannelController>(k_z_order_natives);
    register_controller<ClipCommandsChannelController>(k_commands_natives);
}

}  // namespace me
