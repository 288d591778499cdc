#include "HeapMemory.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace tavlo {

bool releaseFreeHeap() {
    // A walk over the free lists, without a system call.
    if (mallinfo2().fordblks < kFreeHeapWorthReleasing) return false;
    malloc_trim(0);
    return true;
}

const char* releasePages(const void* begin, const void* end) {
    static const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    const uintptr_t from = (reinterpret_cast<uintptr_t>(begin) + page - 1) & ~(page - 1);
    const uintptr_t to = reinterpret_cast<uintptr_t>(end) & ~(page - 1);
    // Advice only: pages it does not drop stay as they are.
    if (from < to) madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED);
    return reinterpret_cast<const char*>(from < to ? to : reinterpret_cast<uintptr_t>(begin));
}

} // namespace tavlo
