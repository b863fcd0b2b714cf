/*
 * Reads the monotonic clock in two units: a u32 millisecond count that goes through a replaceable
 * function pointer, and a microsecond count that is always read directly.
 */
#include "core/clock.h"

#include <ctime>

namespace me {

static uint32_t system_clock_ms() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint32_t>(static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u);
}

static ClockFn g_clock = system_clock_ms;

uint32_t clock_ms() { return g_clock(); }
// Null reinstalls system_clock_ms, so g_clock is never null when clock_ms calls it.
void set_clock(ClockFn fn) { g_clock = fn ? fn : system_clock_ms; }

uint64_t clock_us() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000u + static_cast<uint64_t>(ts.tv_nsec) / 1000u;
}

}  // namespace me
