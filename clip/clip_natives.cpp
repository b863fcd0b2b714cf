// Script class "Clip" (derived from "ClipObject"): playback, skins and
// controllers.
#include "clip/clip.h"
#include "clip/clip_controller.h"
#include "clip/natives.h"
#include "core/binding.h"

namespace me {

using clip::Clip;
using clip::ClipResource;

namespace {

// A tick count: integers only, below 0 taken as 0 and beyond 32 bits as the
// largest tick count.
bool read_ticks(HSQUIRRELVM v, SQInteger index, uint32_t* out) {
    int64_t ticks = 0;
    // A non-integer returns false, which callers report as k_expecting_integer.
    if (!read_int64(v, index, &ticks)) return false;
    *out = ticks < 0 ? 0u : ticks > int64_t(UINT32_MAX) ? UINT32_MAX : uint32_t(ticks);
    return true;
}

SQInteger clip_init(HSQUIRRELVM v) {
    Clip* c = check_self<Clip>(v);
    if (!c) return SQ_ERROR;
    ClipResource* resource = check_instance<ClipResource>(v, 2);
    if (!resource) return SQ_ERROR;
    // init changes the clip's generation, which running commands check to stop.
    c->init(resource);
    return 0;
}

SQInteger clip_set_command_handler(HSQUIRRELVM v) {
    Clip* c = check_self<Clip>(v);
    if (!c) return SQ_ERROR;
    // The handler is required, but any value type is accepted.
    if (arg_count(v) < 1) return script_error(v, clip::k_more_parameters_expected);
    c->set_command_handler(ScriptObject::from_stack(v, 2));
    return 0;
}

// Integer division truncates: a duration of 2550 reports 25.
int64_t get_duration_in_milliseconds(Clip& c) { return c.get_duration() / 100; }

SQInteger clip_reset_skin(HSQUIRRELVM v) {
    Clip* c = check_self<Clip>(v);
    if (!c) return SQ_ERROR;
    c->reset_skin(read_truth(v, 2));
    return 0;
}

SQInteger clip_apply_skin(HSQUIRRELVM v) {
    Clip* c = check_self<Clip>(v);
    if (!c) return SQ_ERROR;
    if (arg_count(v) < 1) return script_error(v, clip::k_more_parameters_expected);
    // The skin names must be an array; the optional next argument is the refresh flag.
    if (arg_type(v, 2) != OT_ARRAY) return script_error(v, k_expecting_array);
    c->apply_skin(ScriptObject::from_stack(v, 2), read_truth(v, 3));
    return 0;
}

// Runs every controller once with CODE_REFRESH (-4) and an empty command range.
void refresh_controllers(Clip& c) { c.run_controllers(Clip::CODE_REFRESH); }

SQInteger clip_add_controller(HSQUIRRELVM v) {
    Clip* c = check_self<Clip>(v);
    if (!c) return SQ_ERROR;
    clip::ClipController* controller = check_instance<clip::ClipController>(v, 2);
    if (!controller) return SQ_ERROR;
    // The result is not passed on: when the first apply with CODE_ADDED fails the controller is
    // not kept, and script sees no error.
    c->add_controller(controller);
    return 0;
}

SQInteger clip_advance_in_time(HSQUIRRELVM v) {
    Clip* c = check_self<Clip>(v);
    if (!c) return SQ_ERROR;
    uint32_t ticks = 0;
    if (!read_ticks(v, 2, &ticks)) return script_error(v, k_expecting_integer);
    // False means the queued runs met their limit and nothing moved; script gets the native stack
    // overflow error.
    if (!c->advance_in_time(ticks)) return script_error(v, clip::k_native_stack_overflow);
    return 0;
}

SQInteger clip_jump_to_time(HSQUIRRELVM v) {
    Clip* c = check_self<Clip>(v);
    if (!c) return SQ_ERROR;
    uint32_t ticks = 0;
    if (!read_ticks(v, 2, &ticks)) return script_error(v, k_expecting_integer);
    // A jump has no failure to report.
    c->jump_to_time(ticks);
    return 0;
}

// Getters and the looping setter bind fields and const members directly; no other checks are done.
const NativeDef k_clip_natives[] = {
    {"constructor", construct_in_place<Clip>, 1, "x"},
    {"init", clip_init, 0, nullptr},
    {"set_command_handler", clip_set_command_handler, 0, nullptr},
    {"get_duration", get_int<Clip, &Clip::get_duration>, 0, nullptr},
    {"get_duration_in_milliseconds", get_int<Clip, &get_duration_in_milliseconds>, 0, nullptr},
    {"reset_skin", clip_reset_skin, 0, nullptr},
    {"apply_skin", clip_apply_skin, 0, nullptr},
    {"refresh_controllers", call_method<Clip, &refresh_controllers>, 0, nullptr},
    {"set_looping", set_bool<Clip, &Clip::looping>, 0, nullptr},
    {"get_clip_time", get_int<Clip, &Clip::time>, 0, nullptr},
    {"is_at_end", get_bool<Clip, &Clip::is_at_end>, 0, nullptr},
    {"add_controller", clip_add_controller, 0, nullptr},
    {"advance_in_time", clip_advance_in_time, 0, nullptr},
    {"jump_to_time", clip_jump_to_time, 0, nullptr},
};

}  // namespace

void register_clip_class() {
    register_natives(register_engine_class(Clip::class_record, sizeof(Clip)), k_clip_natives);
}

}  // namespace me
