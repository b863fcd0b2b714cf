// Holds the leak checker off while third-party code runs whose start-up keeps
// allocations that nothing reaches at exit. The GL libraries that SDL loads
// for an OpenGL window are built without frame pointers, so a fast unwind of
// their allocations cannot name the library a suppression would match; the
// only reliable place to ignore them is where they are made. Allocations on
// other threads, and ours before and after, are still checked.
#pragma once
#include "core/sanitizers.h"

#ifdef ME_LEAK_CHECKER
#include <sanitizer/lsan_interface.h>
#endif

namespace me {

class LeakCheckPause {
public:
#ifdef ME_LEAK_CHECKER
    LeakCheckPause() { __lsan_disable(); }
    ~LeakCheckPause() { __lsan_enable(); }
#else
    LeakCheckPause() {}
#endif
    LeakCheckPause(const LeakCheckPause&) = delete;
    LeakCheckPause& operator=(const LeakCheckPause&) = delete;
};

}  // namespace me
