#include "platform/foundation/GrowableBlock.h"
#include "platform/foundation/HeapMemory.h"
#include "platform/foundation/PageArena.h"
#include "platform/foundation/PiecedArray.h"
#include "support/ResidentMemory.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tavlo {
namespace {

using test::residentKiB;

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

// A release asked for runs on a thread of its own; once it has, the memory is back with the system.
TEST(HeapMemory, FreeHeapGoesBackOnAThreadOfItsOwnWhenAskedFor) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizer's allocator keeps its own heap";
#endif
    const std::unique_ptr<char[]> last = heapLeftFreeBelow(64); // 64 MB in small blocks
    const long kept = residentKiB();
    releaseFreeHeapLater();
    waitForHeapRelease();
    EXPECT_LT(residentKiB(), kept - 32 * 1024) << "at least half of the 64 MB given back";
    waitForHeapRelease(); // nothing asked: returns at once
}

// What a large store load leaves free (some 30 MB after one of 100,000 items) is worth giving back.
TEST(HeapMemory, TheFreeHeapALargeLoadLeavesGoesBack) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizer's allocator keeps its own heap";
#endif
    const std::unique_ptr<char[]> last = heapLeftFreeBelow(24); // 24 MB in small blocks
    const long kept = residentKiB();
    EXPECT_TRUE(releaseFreeHeap());
    EXPECT_LT(residentKiB(), kept - 12 * 1024) << "at least half of the 24 MB given back";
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

// A block grown from a few bytes in the heap to tens of megabytes mapped on its own keeps every
// byte it held at each step.
TEST(GrowableBlock, KeepsItsBytesAsItGrowsOutOfTheHeap) {
    GrowableBlock block;
    size_t filled = 0;
    for (size_t size : {size_t{100}, size_t{60} << 10, size_t{1} << 20, size_t{3} << 20, size_t{24} << 20}) {
        block.reserve(size);
        ASSERT_GE(block.capacity(), size);
        auto* bytes = static_cast<uint8_t*>(block.data());
        for (size_t i = 0; i < filled; ++i)
            ASSERT_EQ(bytes[i], static_cast<uint8_t>(i * 7)) << "at " << i << " of " << size;
        for (size_t i = filled; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 7);
        filled = size;
    }
    // Room it has already is no reason to move.
    void* at = block.data();
    block.reserve(filled / 2);
    EXPECT_EQ(block.data(), at);

    GrowableBlock moved(std::move(block));
    EXPECT_EQ(moved.data(), at);
    EXPECT_EQ(block.data(), nullptr);
    EXPECT_EQ(block.capacity(), 0u);
}

// A large block's memory goes back to the system the moment it is let go, with no release of the
// heap.
TEST(GrowableBlock, ALargeBlockGoesBackToTheSystemWhenLetGo) {
    constexpr size_t kBytes = size_t{64} << 20;
    const long before = residentKiB();
    {
        GrowableBlock block;
        block.reserve(kBytes);
        auto* bytes = static_cast<char*>(block.data());
        for (size_t i = 0; i < kBytes; i += 4096) bytes[i] = 1;
        EXPECT_GT(residentKiB(), before + 48 * 1024);
    }
    EXPECT_LT(residentKiB(), before + 16 * 1024);
}

// A block of one large page, partly written (the last block of a table's held rows), costs the
// pages written, not the whole large page, even where the system hands large pages out.
TEST(GrowableBlock, ABlockOfOneLargePageCostsThePagesWritten) {
    constexpr size_t kBlock = size_t{2} << 20, kWritten = size_t{256} << 10;
    GrowableBlock block;
    block.reserve(kBlock);
    ASSERT_EQ(block.capacity(), kBlock);
    const long before = residentKiB();
    auto* bytes = static_cast<char*>(block.data());
    for (size_t i = 0; i < kWritten; i += 4096) bytes[i] = 1;
    EXPECT_LT(residentKiB(), before + 1024);
}

TEST(BlockArray, HoldsValuesAcrossGrowth) {
    struct Pair {
        int64_t key;
        uint32_t value;
    };
    BlockArray<Pair> pairs;
    EXPECT_TRUE(pairs.empty());
    constexpr size_t kCount = 300'000; // 4.8 MB: out of the heap on the way
    for (size_t i = 0; i < kCount; ++i) pairs.push_back({static_cast<int64_t>(i), static_cast<uint32_t>(i * 3)});
    ASSERT_EQ(pairs.size(), kCount);
    for (size_t i = 0; i < kCount; ++i) ASSERT_EQ(pairs[i].value, i * 3);

    // assign: that many values, each as a new one, whatever was held, and whether the block
    // grows in the heap, out of it, or not at all.
    for (size_t count : {size_t{1000}, size_t{16}, size_t{20'000}, size_t{400'000}}) {
        for (size_t i = 0; i < pairs.size(); ++i) pairs[i] = {1, 1};
        pairs.assign(count);
        ASSERT_EQ(pairs.size(), count);
        for (const Pair& p : pairs) ASSERT_TRUE(p.key == 0 && p.value == 0) << count;
    }

    BlockArray<char> text;
    const std::string word = "Caesar salad";
    for (int i = 0; i < 100'000; ++i) text.append(word.data(), word.size());
    text.append(nullptr, 0);
    ASSERT_EQ(text.size(), 100'000 * word.size());
    EXPECT_EQ(std::string(text.data() + 12 * 99'999, word.size()), word);

    BlockArray<char> other;
    other.swap(text);
    EXPECT_TRUE(text.empty());
    EXPECT_EQ(other.size(), 100'000 * word.size());
    other.clear();
    EXPECT_TRUE(other.empty());
    EXPECT_EQ(other.data(), nullptr);
}

// Values added one by one keep their place as the pieces are added, across the pieces' ends and
// the arena's mappings; a shortened array takes new values where the dropped ones were.
TEST(PiecedArray, HoldsEachValueWhereItWasAddedAsItGrows) {
    struct Entry {
        int64_t key;
        int64_t row;
    };
    PageArena arena;
    PiecedArray<Entry> entries(arena);
    constexpr size_t kCount = 300'000; // 4.8 MB
    for (size_t i = 0; i < kCount; ++i) entries.push_back({static_cast<int64_t>(i), static_cast<int64_t>(i * 7)});
    ASSERT_EQ(entries.size(), kCount);
    for (size_t i = 0; i < kCount; ++i)
        ASSERT_TRUE(entries[i].key == static_cast<int64_t>(i) && entries[i].row == static_cast<int64_t>(i * 7)) << i;

    entries.truncate(1000);
    ASSERT_EQ(entries.size(), 1000u);
    for (size_t i = 1000; i < 5000; ++i) entries.push_back({-static_cast<int64_t>(i), 0});
    ASSERT_EQ(entries.size(), 5000u);
    EXPECT_EQ(entries[999].key, 999);
    EXPECT_EQ(entries[1000].key, -1000);
    EXPECT_EQ(entries[4999].key, -4999);
    entries.truncate(kCount); // no longer than it is
    EXPECT_EQ(entries.size(), 5000u);
}

// Pieces of every size lie apart, each on its own cache line, across the arena's chunks (a piece
// larger than any chunk included); a piece given back serves the next that fit in it; and the
// first pieces of a small job touch a few small pages, not a large one.
TEST(PageArena, PiecesLieApartAndRoomGivenBackServesTheNext) {
    PageArena arena;
    const long before = residentKiB();
    std::vector<std::pair<char*, size_t>> pieces;
    for (size_t i = 0; i < 60; ++i) pieces.emplace_back(static_cast<char*>(arena.take(128)), 128);
    for (auto& [at, bytes] : pieces) std::fill(at, at + bytes, 'x');
    EXPECT_LT(residentKiB() - before, 512) << "a small job's pieces lie in small pages";

    for (size_t bytes : {size_t{1}, size_t{100}, size_t{70'000}, size_t{3} << 20, size_t{12} << 20, size_t{40} << 20})
        pieces.emplace_back(static_cast<char*>(arena.take(bytes)), bytes);
    for (size_t i = 0; i < pieces.size(); ++i) {
        auto [at, bytes] = pieces[i];
        ASSERT_EQ(reinterpret_cast<uintptr_t>(at) % 64, 0u) << i;
        std::fill(at, at + bytes, static_cast<char>('a' + i % 26));
    }
    for (size_t i = 0; i < pieces.size(); ++i) {
        auto [at, bytes] = pieces[i];
        ASSERT_TRUE(std::all_of(at, at + bytes, [&](char c) { return c == static_cast<char>('a' + i % 26); })) << i;
    }

    char* const room = pieces[8].first; // 70,000 bytes
    arena.giveBack(room, 70'000);
    auto inRoom = [&](void* piece) { return piece >= room && static_cast<char*>(piece) < room + 70'000; };
    char* const a = static_cast<char*>(arena.take(40'000));
    char* const b = static_cast<char*>(arena.take(20'000));
    EXPECT_EQ(a, room);
    EXPECT_TRUE(inRoom(b) && b >= a + 40'000);
    EXPECT_FALSE(inRoom(arena.take(20'000))) << "the room left is smaller";
}

} // namespace
} // namespace tavlo
