// Giving the heap's free memory back to the system, and keeping it. The C
// heap keeps what is freed for later allocations, so a burst that is over (a
// large queue sent or dropped) would otherwise stay in the process's
// resident memory; a frame's own buffers, on the other hand, are freed and
// allocated again every frame and should stay mapped between frames.
#pragma once

#include <cstddef>

namespace me {

// How much freed memory the heap keeps mapped for the next frame. A frame's
// working set (the quad batch's buffers, the GL driver's per-draw bins and
// vertex copies) is allocated and freed again every frame; with the C
// library's defaults the top of the heap goes back to the kernel after every
// frame, large blocks are mapped and unmapped each time, and the next frame
// pays a page fault for every page again.
struct HeapLimits {
    // Free memory at the top of the heap below this stays mapped.
    size_t trim_threshold = size_t(128) << 20;
    // Blocks up to this size come from the heap (reused), not from mmap
    // (unmapped on free). 32 MiB is the C library's own ceiling.
    size_t mmap_threshold = size_t(32) << 20;
    // Extra memory taken whenever the heap grows, so a frame that needs a
    // little more does not grow it page by page.
    size_t top_pad = size_t(16) << 20;
};

// Sets the heap's limits for a frame loop; called once at start-up. A
// sanitizer build has a heap of its own and ignores them. False when the C
// library refused a value.
bool keep_frame_memory(const HeapLimits& limits = HeapLimits());

// Returns the heap's free pages to the system, whatever the limits above.
// Costs a walk over the heap: call it after large frees, not after every one.
void release_free_memory();

}  // namespace me
