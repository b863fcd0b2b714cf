// The heap keeps a frame's memory mapped between frames, and still gives a
// burst back when asked. The C library's own heap only: a sanitizer build
// allocates from the sanitizer's heap, which neither setting reaches.
#include <gtest/gtest.h>
#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/free_memory.h"
#include "core/sanitizers.h"

namespace {

#if defined(ME_ADDRESS_SANITIZER) || defined(__SANITIZE_THREAD__)
constexpr bool k_own_heap = false;
#else
constexpr bool k_own_heap = true;
#endif

// Touches every page, so the block is really resident. The pointer escapes
// through an empty asm, or the compiler may drop the malloc and free pair.
void* touched_block(size_t size) {
    void* p = std::malloc(size);
    if (p) std::memset(p, 1, size);
    asm volatile("" : : "r"(p) : "memory");
    return p;
}

size_t resident_bytes() {
    size_t pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%zu %zu", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return resident * size_t(sysconf(_SC_PAGESIZE));
}

TEST(FreeMemory, AFramesBlocksStayMappedUntilReleased) {
    if (!k_own_heap) GTEST_SKIP() << "a sanitizer's heap ignores the C library's limits";
    // The library takes the limits as they are: the heap then keeps to them
    // up to their edges (a limit that did not fit mallopt's int, or one the
    // library clamped, would move the edge).
    const me::HeapLimits limits;
    ASSERT_TRUE(me::keep_frame_memory(limits));
    // Blocks of a frame's sizes, up to the mmap threshold, come from the
    // heap rather than from mmap, and freeing them leaves the heap mapped.
    for (size_t size : {size_t(256) << 10, size_t(4) << 20, limits.mmap_threshold - 4096}) {
        SCOPED_TRACE(size);
        const size_t mapped_before = mallinfo2().hblkhd;
        void* block = touched_block(size);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(mallinfo2().hblkhd, mapped_before) << "the block was mapped on its own";
        const size_t heap_with = mallinfo2().arena;
        std::free(block);
        EXPECT_EQ(mallinfo2().arena, heap_with) << "freeing the block shrank the heap";
    }

    // Asked to, the heap hands a freed burst back: 64 MiB in blocks of a
    // queue's sizes, below the trim threshold, so kept resident until then.
    // Resident memory, not the heap's size: what earlier tests left
    // allocated may lie above the burst, and the pages come back all the same.
    void* burst[64];
    for (void*& b : burst) ASSERT_NE(b = touched_block(size_t(1) << 20), nullptr);
    const size_t resident_with = resident_bytes();
    for (void* b : burst) std::free(b);
    const size_t resident_kept = resident_bytes();
    EXPECT_GT(resident_kept + (size_t(8) << 20), resident_with) << "the burst went back before it was asked to";
    me::release_free_memory();
    EXPECT_LT(resident_bytes() + (size_t(48) << 20), resident_kept);
}

}  // namespace
