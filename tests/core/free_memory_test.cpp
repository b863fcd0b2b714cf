// The heap keeps a frame's memory mapped between frames, and still gives a
// burst back when asked. The C library's own heap only: a sanitizer build
// allocates from the sanitizer's heap, which neither setting reaches.
#include <gtest/gtest.h>
#include <malloc.h>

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
    // queue's sizes, below the trim threshold, so kept until then.
    void* burst[64];
    for (void*& b : burst) ASSERT_NE(b = touched_block(size_t(1) << 20), nullptr);
    const size_t heap_with = mallinfo2().arena;
    for (void* b : burst) std::free(b);
    const size_t heap_kept = mallinfo2().arena;
    EXPECT_EQ(heap_kept, heap_with);
    me::release_free_memory();
    EXPECT_LT(mallinfo2().arena + (size_t(16) << 20), heap_kept);
}

}  // namespace
