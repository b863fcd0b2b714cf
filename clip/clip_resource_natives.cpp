// Script class "ClipResource" (derived from "ResourceObject"): scripts build
// clip resources with these natives.
#include "clip/clip_resource.h"
#include "clip/natives.h"
#include "core/binding.h"

namespace me {

using clip::ClipResource;

namespace {

// Out-of-range values are not errors: the setter saturates them, so a negative ms gives duration
// 0.
SQInteger clip_resource_set_duration_in_milliseconds(HSQUIRRELVM v) {
    ClipResource* r = check_self<ClipResource>(v);
    if (!r) return SQ_ERROR;
    int64_t ms = 0;
    if (!read_int64(v, 2, &ms)) return script_error(v, k_expecting_integer);
    r->set_duration_in_milliseconds(ms);
    return 0;
}

// init_channels' reason string becomes the script error, and the resource is left unchanged.
SQInteger clip_resource_init_channels(HSQUIRRELVM v) {
    ClipResource* r = check_self<ClipResource>(v);
    if (!r) return SQ_ERROR;
    int64_t frames = 0, channels = 0, columns = 0;
    if (!read_int64(v, 2, &frames) || !read_int64(v, 3, &channels) || !read_int64(v, 4, &columns))
        return script_error(v, k_expecting_integer);
    String error;
    if (!r->init_channels(frames, channels, columns, &error)) return script_error(v, error);
    return 0;
}

// The data of one column of a channel, in the channel kind's values.
template <int32_t k_kind>
SQInteger clip_resource_set_channel_data(HSQUIRRELVM v) {
    ClipResource* r = check_self<ClipResource>(v);
    if (!r) return SQ_ERROR;
    if (arg_count(v) < 3) return script_error(v, clip::k_more_parameters_expected);
    int64_t channel = 0, column = 0;
    if (!read_int64(v, 2, &channel) || !read_int64(v, 3, &column)) return script_error(v, k_expecting_integer);
    // One template serves the float, int and fixed natives. The kind comes from the table and is
    // stored on the channel.
    if (arg_type(v, 4) != OT_ARRAY) return script_error(v, k_expecting_array);
    String error;
    if (!r->set_channel_data(k_kind, channel, column, ScriptObject::from_stack(v, 4), &error))
        return script_error(v, error);
    return 0;
}

// Returns whether every string named a sprite. The new lists are stored either way.
SQInteger clip_resource_set_sprite_names(HSQUIRRELVM v) {
    ClipResource* r = check_self<ClipResource>(v);
    if (!r) return SQ_ERROR;
    if (arg_type(v, 2) != OT_ARRAY) return script_error(v, k_expecting_array);
    return push_bool(v, r->set_sprite_names(ScriptObject::from_stack(v, 2)));
}

// Builds a new array of the stored entries in order, including the empty slots left for non-string
// names.
SQInteger clip_resource_get_sprite_names(HSQUIRRELVM v) {
    ClipResource* r = check_self<ClipResource>(v);
    if (!r) return SQ_ERROR;
    sq_newarray(v, 0);
    for (int i = 0; i < r->sprite_names.count(); ++i) {
        r->sprite_names[i].push(v);
        if (SQ_FAILED(sq_arrayappend(v, -2))) fail_vm_call("sq_set( v, -3 )");
    }
    return 1;
}

SQInteger clip_resource_set_commands(HSQUIRRELVM v) {
    ClipResource* r = check_self<ClipResource>(v);
    if (!r) return SQ_ERROR;
    if (arg_type(v, 2) != OT_ARRAY) return script_error(v, k_expecting_array);
    r->set_commands(ScriptObject::from_stack(v, 2));
    return 0;
}

// Any value is stored unchecked. instantiate_clip later calls it as a closure and fails if the
// call fails.
SQInteger clip_resource_set_instantiator(HSQUIRRELVM v) {
    ClipResource* r = check_self<ClipResource>(v);
    if (!r) return SQ_ERROR;
    if (arg_count(v) < 1) return script_error(v, clip::k_more_parameters_expected);
    r->instantiator = ScriptObject::from_stack(v, 2);
    return 0;
}

SQInteger clip_resource_get_instantiator(HSQUIRRELVM v) {
    ClipResource* r = check_self<ClipResource>(v);
    if (!r) return SQ_ERROR;
    r->instantiator.push(v);
    return 1;
}

// get_duration_in_milliseconds reports ticks divided by 100, truncated. The resource is built on
// the heap, not inside the script instance.
const NativeDef k_clip_resource_natives[] = {
    {"constructor", construct_on_heap<ClipResource>, 1, "x"},
    {"get_duration_in_milliseconds", get_int<ClipResource, &ClipResource::duration_in_milliseconds>, 0, nullptr},
    {"set_duration_in_milliseconds", clip_resource_set_duration_in_milliseconds, 0, nullptr},
    {"init_channels", clip_resource_init_channels, 0, nullptr},
    {"set_float_channel_data", clip_resource_set_channel_data<clip::CHANNEL_FLOAT>, 0, nullptr},
    {"set_int_channel_data", clip_resource_set_channel_data<clip::CHANNEL_INT>, 0, nullptr},
    {"set_fixed_channel_data", clip_resource_set_channel_data<clip::CHANNEL_FIXED>, 0, nullptr},
    {"set_sprite_names", clip_resource_set_sprite_names, 0, nullptr},
    {"get_sprite_names", clip_resource_get_sprite_names, 0, nullptr},
    {"set_commands", clip_resource_set_commands, 0, nullptr},
    {"set_instantiator", clip_resource_set_instantiator, 0, nullptr},
    {"get_instantiator", clip_resource_get_instantiator, 0, nullptr},
    {"finish", call_method<ClipResource, &ClipResource::finish>, 0, nullptr},
};

}  // namespace

// The size is 0 because construct_on_heap does not place the resource in the instance's memory.
void register_clip_resource_class() {
    register_natives(register_engine_class(ClipResource::class_record, 0), k_clip_resource_natives);
}

}  // namespace me
