// Checks of the invariants that keep the engine's own structures whole (not
// of outside input, which gets an error in the log or a script error).
//
// Two tiers, both stopping the process at a broken invariant: the message
// and the place go to stderr and the process aborts.
//   ME_RELEASE_INVARIANT  checked in every build, the one players get
//                         included: the guards of memory (an Array index
//                         outside its elements), whose breach would read or
//                         write memory that is not the structure's. A hot
//                         loop that cannot afford one compare per element
//                         walks a range that cannot leave the elements
//                         (Array's begin() and end()) instead.
//   ME_INVARIANT          checked in a checked build only, one with
//                         assertions (no NDEBUG) or with AddressSanitizer
//                         (the build the tests, benchmarks and fuzz targets
//                         run in). Elsewhere the check costs nothing, so the
//                         caller follows it with a fallback that leaves its
//                         structures whole (`if (!ok) return;`).
#pragma once
#include <cstdio>
#include <cstdlib>

#include "core/sanitizers.h"

#if !defined(NDEBUG) || defined(ME_ADDRESS_SANITIZER)
#define ME_CHECKED_BUILD 1
#endif

namespace me {

// Out of line and cold, so a check costs its caller one compare and a jump
// not taken.
[[noreturn]] __attribute__((cold, noinline)) inline void invariant_broken(const char* message, const char* file,
                                                                         int line) {
    std::fprintf(stderr, "%s:%d: invariant broken: %s\n", file, line, message);
    std::fflush(stderr);
    std::abort();
}

}  // namespace me

#define ME_RELEASE_INVARIANT(condition, message) \
    (__builtin_expect(!!(condition), 1) ? (void)0 : ::me::invariant_broken(message, __FILE__, __LINE__))

#if defined(ME_CHECKED_BUILD)
#define ME_INVARIANT(condition, message) ME_RELEASE_INVARIANT(condition, message)
#else
#define ME_INVARIANT(condition, message) ((void)0)
#endif
