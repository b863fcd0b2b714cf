#include "core/free_memory.h"

#include <malloc.h>

#include "core/sanitizers.h"

// An AddressSanitizer build allocates from the sanitizer's own heap, which
// malloc_trim does not reach; that heap has its own call for the same thing.
#ifdef ME_ADDRESS_SANITIZER
extern "C" void __sanitizer_purge_allocator(void);
#endif

namespace me {

bool keep_frame_memory(const HeapLimits& limits) {
    // mallopt takes ints; every limit here is far below INT_MAX.
    bool ok = mallopt(M_MMAP_THRESHOLD, int(limits.mmap_threshold)) == 1;
    ok = mallopt(M_TRIM_THRESHOLD, int(limits.trim_threshold)) == 1 && ok;
    ok = mallopt(M_TOP_PAD, int(limits.top_pad)) == 1 && ok;
    return ok;
}

void release_free_memory() {
#ifdef ME_ADDRESS_SANITIZER
    __sanitizer_purge_allocator();
#else
    // Trims the top of the heap and hands back every free page inside it,
    // below the trim threshold too.
    malloc_trim(0);
#endif
}

}  // namespace me
