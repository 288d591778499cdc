#include "platform/foundation/HeapMemory.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace tavlo {
namespace {

// The whole pages inside the range read as zeros from then on; the bytes of the pages it only
// partly covers, and every byte outside it, stay. It answers where the pages it gave back end,
// so that a block let go from its start piece by piece loses every page.
TEST(HeapMemory, ReleasedPagesReadAsZerosAndTheBytesAroundThemStay) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const size_t size = 16 * page;
    auto block = std::make_unique<char[]>(size + page);
    char* base = reinterpret_cast<char*>((reinterpret_cast<uintptr_t>(block.get()) + page - 1) & ~(page - 1));
    std::fill(base, base + size, 'x');

    const char* to = releasePages(base + 2 * page + 100, base + 6 * page + 100);
    EXPECT_EQ(to, base + 6 * page);
    for (size_t i = 0; i < size; ++i) {
        const bool released = i >= 3 * page && i < 6 * page;
        ASSERT_EQ(base[i], released ? '\0' : 'x') << i;
    }
    // Let go from the start, piece by piece of less than a page: every page goes in the end.
    std::fill(base, base + size, 'y');
    const char* begin = base;
    for (size_t at = 0; at < size;) {
        at += std::min(size - at, page / 3);
        begin = releasePages(begin, base + at);
    }
    EXPECT_EQ(begin, base + size);
    EXPECT_TRUE(std::all_of(base, base + size, [](char c) { return c == '\0'; }));
    // A range within one page gives nothing back.
    base[0] = 'z';
    EXPECT_EQ(releasePages(base + 1, base + page - 1), base + 1);
    EXPECT_EQ(base[0], 'z');
}

long residentKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return 0;
}

// Fills that many MB of heap in small blocks and frees all but the last, which it answers: the
// heap's top cannot shrink past it, so the free blocks go back only by a release.
std::unique_ptr<char[]> heapLeftFreeBelow(size_t megabytes) {
    constexpr size_t kBlockSize = 1024;
    std::vector<std::unique_ptr<char[]>> blocks;
    for (size_t i = 0; i < megabytes * 1024; ++i) {
        blocks.push_back(std::make_unique<char[]>(kBlockSize));
        std::fill(blocks.back().get(), blocks.back().get() + kBlockSize, 'x');
    }
    return std::move(blocks.back());
}

// Memory a large job let go, which the allocator keeps for later, goes back to the system.
TEST(HeapMemory, FreeHeapGoesBackToTheSystem) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizer's allocator keeps its own heap";
#endif
    const std::unique_ptr<char[]> last = heapLeftFreeBelow(64); // 64 MB in small blocks
    const long kept = residentKiB();
    EXPECT_TRUE(releaseFreeHeap());
    EXPECT_LT(residentKiB(), kept - 32 * 1024) << "at least half of the 64 MB given back";
}

// Less free heap than is worth a release's cost is kept for the next allocations.
TEST(HeapMemory, ASmallFreeHeapIsKept) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizer's allocator keeps its own heap";
#endif
    releaseFreeHeap();                                         // whatever earlier tests left
    const std::unique_ptr<char[]> last = heapLeftFreeBelow(8); // 8 MB in small blocks
    const long kept = residentKiB();
    EXPECT_FALSE(releaseFreeHeap());
    EXPECT_GT(residentKiB(), kept - 4 * 1024) << "the 8 MB stay";
}

} // namespace
} // namespace tavlo
