// Script class "SoundChannel".
#include "platform/sound_channel.h"
#include "platform/natives.h"
#include "core/binding.h"

namespace me {

namespace {

// Written out instead of through a setter template because argument 2 goes through
// check_resource_name. A failed check returns a script error before the channel is touched.
SQInteger sound_channel_set_sound(HSQUIRRELVM v) {
    SoundChannel* channel = check_self<SoundChannel>(v);
    if (!channel) return SQ_ERROR;
    ScriptObject name;
    if (!check_resource_name(v, 2, &name)) return SQ_ERROR;
    channel->set_sound(name);
    return 0;
}

// The counts include the instance itself and the masks use Squirrel's letters: x an instance, i an
// integer, f a float. So set_volume and set_panning also accept an integer. set_sound's 0 and
// nullptr leave the argument check to its own function.
const NativeDef k_sound_channel_natives[] = {
    {"constructor", construct_on_heap<SoundChannel>, 1, "x"},
    {"set_sound", sound_channel_set_sound, 0, nullptr},
    {"set_looping", set_int<SoundChannel, &SoundChannel::set_looping>, 2, "xi"},
    {"set_category", set_int<SoundChannel, &SoundChannel::set_category>, 2, "xi"},
    {"set_volume", set_float<SoundChannel, &SoundChannel::set_volume>, 2, "xf|i"},
    {"set_panning", set_float<SoundChannel, &SoundChannel::set_panning>, 2, "xf|i"},
    {"stop_on_release", call_method<SoundChannel, &SoundChannel::set_stop_on_release>, 1, "x"},
    {"play", call_method<SoundChannel, &SoundChannel::play>, 1, "x"},
    {"is_playing", get_bool<SoundChannel, &SoundChannel::is_playing>, 1, "x"},
};

}  // namespace

void register_sound_channel_class() {
    register_natives(register_engine_class(SoundChannel::class_record, 0), k_sound_channel_natives);
}

}  // namespace me
