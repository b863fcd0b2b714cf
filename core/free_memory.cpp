#include "core/free_memory.h"

#include <malloc.h>

// An AddressSanitizer build allocates from the sanitizer's own heap, which
// malloc_trim does not reach; that heap has its own call for the same thing.
#if defined(__SANITIZE_ADDRESS__)
#define ME_SANITIZER_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ME_SANITIZER_HEAP 1
#endif
#endif

#ifdef ME_SANITIZER_HEAP
extern "C" void __sanitizer_purge_allocator(void);
#endif

namespace me {

void release_free_memory() {
#ifdef ME_SANITIZER_HEAP
    __sanitizer_purge_allocator();
#else
    malloc_trim(0);
#endif
}

}  // namespace me
