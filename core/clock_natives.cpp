// "System" rows of the clocks.
#include "core/clock.h"
#include "core/natives.h"
#include "core/binding.h"

namespace me {

namespace {

SQInteger system_get_system_milliseconds(HSQUIRRELVM v) {
    // The u32 count is reinterpreted as int32, so scripts see negative values once it passes 2^31
    // ms; differences between readings still wrap correctly.
    return push_int(v, static_cast<int32_t>(clock_ms()));
}

SQInteger system_get_system_profile_time(HSQUIRRELVM v) {
    // Only the low 32 bits of the microsecond counter reach scripts, so the value wraps every 2^32
    // µs, about 71.6 minutes, and may read negative.
    return push_int(v, static_cast<int32_t>(static_cast<uint32_t>(clock_us())));
}

SQInteger system_sleep(HSQUIRRELVM v) {
    float seconds = 0.0f;
    if (!read_float(v, 2, &seconds)) return script_error(v, k_expecting_float);
    return 0;
}

const NativeDef k_clock_system_rows[] = {
    {"get_system_milliseconds", system_get_system_milliseconds, 0, nullptr},
    {"get_system_profile_time", system_get_system_profile_time, 0, nullptr},
    {"sleep", system_sleep, 0, nullptr},
};

}  // namespace

void register_clock_system_rows(const ScriptObject& system) { register_natives(system, k_clock_system_rows); }

}  // namespace me
