// Script class "SoundChannel".
#include "platform/sound_channel.h"
#include "platform/natives.h"
#include "core/binding.h"

namespace me {

namespace {

const char k_expecting[] = "Expecting SoundChannel";

SQInteger sound_channel_set_sound(HSQUIRRELVM v) {
    SoundChannel* channel = get_instance<SoundChannel>(v, 1);
    if (!channel) return script_error(v, k_expecting);
    const SQObjectType t = arg_type(v, 2);
    if (t != OT_STRING && t != OT_NULL) return script_error(v, "Expecting resource name or null.");
    channel->set_sound(t == OT_STRING ? ScriptObject::from_stack(v, 2) : ScriptObject());
    return 0;
}

SQInteger sound_channel_set_looping(HSQUIRRELVM v) {
    SoundChannel* channel = get_instance<SoundChannel>(v, 1);
    if (!channel) return script_error(v, k_expecting);
    int32_t value = 0;
    if (!read_int(v, 2, &value)) return script_error(v, "Expecting integer.");
    channel->set_looping(value);
    return 0;
}

SQInteger sound_channel_set_category(HSQUIRRELVM v) {
    SoundChannel* channel = get_instance<SoundChannel>(v, 1);
    if (!channel) return script_error(v, k_expecting);
    int32_t value = 0;
    if (!read_int(v, 2, &value)) return script_error(v, "Expecting integer.");
    channel->set_category(value);
    return 0;
}

SQInteger sound_channel_set_volume(HSQUIRRELVM v) {
    SoundChannel* channel = get_instance<SoundChannel>(v, 1);
    if (!channel) return script_error(v, k_expecting);
    float value = 0.0f;
    if (!read_float(v, 2, &value)) return script_error(v, "Expecting float.");
    channel->set_volume(value);
    return 0;
}

SQInteger sound_channel_set_panning(HSQUIRRELVM v) {
    SoundChannel* channel = get_instance<SoundChannel>(v, 1);
    if (!channel) return script_error(v, k_expecting);
    float value = 0.0f;
    if (!read_float(v, 2, &value)) return script_error(v, "Expecting float.");
    channel->set_panning(value);
    return 0;
}

SQInteger sound_channel_stop_on_release(HSQUIRRELVM v) {
    SoundChannel* channel = get_instance<SoundChannel>(v, 1);
    if (!channel) return script_error(v, k_expecting);
    channel->set_stop_on_release();
    return 0;
}

SQInteger sound_channel_play(HSQUIRRELVM v) {
    SoundChannel* channel = get_instance<SoundChannel>(v, 1);
    if (!channel) return script_error(v, k_expecting);
    channel->play();
    return 0;
}

SQInteger sound_channel_is_playing(HSQUIRRELVM v) {
    SoundChannel* channel = get_instance<SoundChannel>(v, 1);
    if (!channel) return script_error(v, k_expecting);
    sq_pushbool(v, channel->is_playing() ? SQTrue : SQFalse);
    return 1;
}

const NativeDef k_sound_channel_natives[] = {
    {"constructor", construct_on_heap<SoundChannel>, 1, "x"},
    {"set_sound", sound_channel_set_sound, 0, nullptr},
    {"set_looping", sound_channel_set_looping, 2, "xi"},
    {"set_category", sound_channel_set_category, 2, "xi"},
    {"set_volume", sound_channel_set_volume, 2, "xf|i"},
    {"set_panning", sound_channel_set_panning, 2, "xf|i"},
    {"stop_on_release", sound_channel_stop_on_release, 1, "x"},
    {"play", sound_channel_play, 1, "x"},
    {"is_playing", sound_channel_is_playing, 1, "x"},
};

}  // namespace

void register_sound_channel_class() {
    register_natives(register_engine_class(SoundChannel::class_record, 0), k_sound_channel_natives);
}

}  // namespace me
