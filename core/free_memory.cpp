#include "core/free_memory.h"

#include <malloc.h>

#include "core/sanitizers.h"

// An AddressSanitizer build allocates from the sanitizer's own heap, which
// malloc_trim does not reach; that heap has its own call for the same thing.
#ifdef ME_ADDRESS_SANITIZER
extern "C" void __sanitizer_purge_allocator(void);
#endif

namespace me {

void release_free_memory() {
#ifdef ME_ADDRESS_SANITIZER
    __sanitizer_purge_allocator();
#else
    malloc_trim(0);
#endif
}

}  // namespace me
