// The engine's millisecond clock (u32, wraps) and a finer tick counter.
// Tests inject their own clock so timing is checked without sleeping.
#pragma once
#include <cstdint>

namespace me {

using ClockFn = uint32_t (*)();
// Milliseconds on a monotonic clock, kept as u32 (differences wrap correctly).
uint32_t clock_ms();
// Installs a replacement clock (null restores the system clock).
void set_clock(ClockFn fn);
// Microseconds on the monotonic clock (the performance counter's unit here).
uint64_t clock_us();

}  // namespace me
