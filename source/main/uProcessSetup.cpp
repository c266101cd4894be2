#include "uProcessSetup.h"

#include "uOpenFileLimit.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdlib>

namespace {

constexpr std::uintptr_t kHugePage = std::uintptr_t(2) << 20;
// Room the heap keeps at its end from now on; address space, not memory, until it is used.
constexpr int kHeapReserve = 256 << 20;
constexpr int kLargestHeapBlock = 32 << 20;
// The C library's own pad: what a heap grows by beyond a request and keeps when trimmed.
constexpr int kDefaultTopPad = 128 << 10;
// After the load: blocks from this size on are mapped on their own.
constexpr int kSmallestMappedBlock = 1 << 20;
// Requests that malloc serves from the heap, never by a mapping of their own.
constexpr std::size_t kProbeBlock = 64 << 10;

std::uintptr_t programBreak() { return reinterpret_cast<std::uintptr_t>(sbrk(0)); }

} // namespace

namespace ProcessSetup {

bool ReserveMainHeap()
{
    // From here on each growth of the heap takes the reserve with it, and a trim keeps it. Setting
    // the pad stops the C library from raising its threshold for mapping large blocks on their
    // own (each such block faults page by page); it is set to the highest value that the library
    // would raise it to (32 MiB), so that the buffers of a load or a save come from the heap too.
    if (mallopt(M_TOP_PAD, kHeapReserve) != 1 || mallopt(M_MMAP_THRESHOLD, kLargestHeapBlock) != 1)
        return false;
    // Grow it now: a few blocks use up what the heap has left and make it grow once.
    const std::uintptr_t start = programBreak();
    std::array<void *, 8> blocks{};
    for (void *&block : blocks) {
        block = std::malloc(kProbeBlock);
        if (programBreak() != start)
            break;
    }
    for (void *block : blocks)
        std::free(block);
    const std::uintptr_t end = programBreak();
    const std::uintptr_t first = (start + kHugePage - 1) & ~(kHugePage - 1);
    const std::uintptr_t last = end & ~(kHugePage - 1);
    return last > first && madvise(reinterpret_cast<void *>(first), last - first, MADV_HUGEPAGE) == 0;
}

void ReleaseMainHeapReserve()
{
    mallopt(M_TOP_PAD, kDefaultTopPad);
    mallopt(M_MMAP_THRESHOLD, kSmallestMappedBlock);
    // What the reserve holds unused goes back now, not at some later free.
    malloc_trim(0);
}

void PrepareProcess()
{
    RaiseOpenFileLimit();
    ReserveMainHeap();
}

} // namespace ProcessSetup
