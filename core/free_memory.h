// Giving the heap's free memory back to the system. The C heap keeps what
// is freed for later allocations, so a burst that is over (a large queue
// sent or dropped) would otherwise stay in the process's resident memory.
#pragma once

namespace me {

// Returns the heap's free pages to the system. Costs a walk over the heap:
// call it after large frees, not after every one.
void release_free_memory();

}  // namespace me
