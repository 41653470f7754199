// A look at every block before operator delete gives it back to the heap, for
// tests that check what is left in freed memory. The replacement operators
// are defined here, so exactly one file of a test program includes this
// header. Under a sanitizer, whose allocator owns operator delete, nothing is
// replaced and ZELVO_SCAN_FREED is 0.
#ifndef ZELVO_TESTS_COMMON_FREEDBLOCKS_H
#define ZELVO_TESTS_COMMON_FREEDBLOCKS_H

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

#include <malloc.h>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ZELVO_SCAN_FREED 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define ZELVO_SCAN_FREED 0
#endif
#endif
#ifndef ZELVO_SCAN_FREED
#define ZELVO_SCAN_FREED 1
#endif

// Called with every block and its usable size while set; it must not allocate.
using FreedBlockScan = void (*)(const void* p, size_t nSize) noexcept;
inline std::atomic<FreedBlockScan> freedBlockScan{nullptr};

inline void ScanFreedBlock(void* p) noexcept
{
    const FreedBlockScan scan = freedBlockScan.load(std::memory_order_relaxed);
    if (scan != nullptr && p != nullptr) scan(p, malloc_usable_size(p));
}

#if ZELVO_SCAN_FREED
// The default operator new takes its blocks from malloc, so free gives them
// back; the compiler cannot know that and would warn at every inlined delete
// of the including file.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept
{
    ScanFreedBlock(p);
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    ScanFreedBlock(p);
    std::free(p);
}
void operator delete[](void* p) noexcept
{
    ScanFreedBlock(p);
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept
{
    ScanFreedBlock(p);
    std::free(p);
}
#endif

#endif // ZELVO_TESTS_COMMON_FREEDBLOCKS_H
