// The CLIP_TICKS_* constants of the root table: clip time in ticks of 10
// microseconds.
#include "clip/clip_resource.h"
#include "clip/natives.h"
#include "core/binding.h"

namespace me {

namespace {

struct TickConstant {
    const char* name;
    int32_t value;
};

const TickConstant k_clip_tick_constants[] = {
    {"CLIP_TICKS_PER_SECOND", clip::CLIP_TICKS_PER_SECOND},
    {"CLIP_TICKS_PER_MILLISECOND", clip::CLIP_TICKS_PER_MILLISECOND},
    {"CLIP_TICKS_PER_MINUTE", clip::CLIP_TICKS_PER_MINUTE},
    {"CLIP_TICKS_PER_HOUR", clip::CLIP_TICKS_PER_HOUR},
};

}  // namespace

void register_clip_tick_constants() {
    const ScriptObject root = root_table();
    for (const TickConstant& c : k_clip_tick_constants) set_slot(root, c.name, make_script_int(c.value));
}

}  // namespace me
