// Checks of the invariants that keep the engine's own structures whole (not
// of outside input, which gets an error in the log or a script error).
//
// A checked build, one with assertions (no NDEBUG) or with AddressSanitizer
// (the build the tests, benchmarks and fuzz targets run in), stops at a
// broken invariant at once: the message and the place go to stderr and the
// process aborts. Elsewhere the check costs nothing and the caller's
// fallback runs.
#pragma once
#include <cstdio>
#include <cstdlib>

#include "core/sanitizers.h"

#if !defined(NDEBUG) || defined(ME_ADDRESS_SANITIZER)
#define ME_CHECKED_BUILD 1
#endif

namespace me {

[[noreturn]] inline void invariant_broken(const char* message, const char* file, int line) {
    std::fprintf(stderr, "%s:%d: invariant broken: %s\n", file, line, message);
    std::fflush(stderr);
    std::abort();
}

}  // namespace me

#if defined(ME_CHECKED_BUILD)
#define ME_INVARIANT(condition, message) ((condition) ? (void)0 : ::me::invariant_broken(message, __FILE__, __LINE__))
#else
#define ME_INVARIANT(condition, message) ((void)0)
#endif
